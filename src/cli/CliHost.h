#pragma once
// The command line's host of a creation run: what the terminal or a script sees of it.
#include "pipeline/RunHost.h"

#include <QJsonObject>
#include <QString>
#include <cstdio>

// The run on the terminal: a bar rewritten in place (plain percentage lines when the output is
// not a terminal), or one JSON object per line for scripts. Reports and the events log go to the
// error stream; questions are answered by --yes.
class TCliHost : public TRunHost {
public:
    TCliHost(FILE* out, FILE* err, bool json, bool yes);

    TRunControl* Control = nullptr;
    bool Erase = false; // --erase

    void Started(TRunControl& control) override { Control = &control; }
    void Progress(const TRunProgress& p) override;
    void LogLine(const QString& line) override;
    void ReportError(const QString& message, const QString& mark) override;

    bool AskOverCapacity(const QString& question) override { return Answer(question, FYes); }
    // Nobody is at the drive: the run stops with its own status.
    bool AskInsertDisc(const QString& question) override { return Answer(question, false); }
    bool AskDeleteUnburned(const QString& question) override { return Answer(question, FYes); }
    // Only --erase agrees: --yes answers questions about work files, never about the disc.
    bool AskEraseDisc(const QString& question) override;

    void Finished(const TRunOutcome& o) override;

    // A line of the command line's own (files added, the estimate).
    void Note(const QString& text);

private:
    bool Answer(const QString& question, bool answer);
    void Emit(const QJsonObject& o);
    void EndLine();
    // The bar has a line of its own at the bottom: whatever else is printed takes its place
    // (the line is wiped), and the bar is drawn again below.
    void ClearBar();
    void DrawBar();

    FILE* FOut;
    FILE* FErr;
    bool FJson, FYes, FTty;
    bool FOpenLine = false;
    QString FCaption, FLastKey;
    QString FBar; // the bar as last drawn; empty when there is none to draw again
    int FLastPrinted = -1;
};

