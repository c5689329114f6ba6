/*
 * Presents a creation run's progress, log, errors, questions and outcome in one of two forms: one
 * compact JSON object per line for scripts, or text for a person. In text mode on a terminal, a
 * progress bar sits on the last line. Every other print first wipes it with ClearBar, writes its
 * own line, and then DrawBar redraws the bar saved in FBar. FOpenLine records whether the cursor
 * sits at the end of an unterminated bar line. When standard output is not a terminal, the bar
 * gives way to a percentage line at each new tenth. Questions are never read from input: each is
 * printed with the answer the options already fixed.
 */
#include "cli/CliHost.h"

#include "model/VideoFile.h"
#include "pipeline/CreationRun.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <unistd.h>

namespace {

// Text for the C stdio streams is converted to the locale's 8-bit encoding.
QByteArray Local(const QString& s) {
    return s.toLocal8Bit();
}

// Replaces each CR LF pair by one space so a message prints on one line; a lone LF is left as it
// is.
QString Flat(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

// Failed shares the fallback return, so any result value outside the two named ones also reads as
// "failed".
QString ResultName(TRunOutcome::TResult r) {
    switch (r) {
    case TRunOutcome::Done:
        return QStringLiteral("done");
    case TRunOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case TRunOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

// FTty is false in JSON mode even on a terminal, so no escape sequences are mixed into the JSON
// lines.
TCliHost::TCliHost(FILE* out, FILE* err, bool json, bool yes)
    : FOut(out), FErr(err), FJson(json), FYes(yes), FTty(!json && isatty(fileno(out)) != 0) {}

void TCliHost::Progress(const TRunProgress& p) {
    if (FJson) {
        // A negative remaining time means unknown and is written as JSON null; both times are
        // converted from milliseconds to seconds.
        QJsonObject o{
            {QStringLiteral("type"), QStringLiteral("progress")},
            {QStringLiteral("step"), RunStepName(p.Step)},
            {QStringLiteral("caption"), p.Caption},
            {QStringLiteral("stepNumber"), p.StepNumber},
            {QStringLiteral("steps"), p.Steps},
            {QStringLiteral("task"), p.Task},
            {QStringLiteral("tasks"), p.Tasks},
            {QStringLiteral("percent"), p.TotalPercent},
            {QStringLiteral("stepPercent"), p.StepPercent},
            {QStringLiteral("elapsed"), double(p.ElapsedMs) / 1000.0},
            {QStringLiteral("remaining"),
             p.RemainingMs < 0 ? QJsonValue() : QJsonValue(double(p.RemainingMs) / 1000.0)}};
        // Only what changed a script's view: the gauges and the step, not every timer tick.
        const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                                .arg(RunStepName(p.Step))
                                .arg(p.Task)
                                .arg(p.TotalPercent)
                                .arg(p.StepPercent)
                                .arg(p.Caption);
        // Elapsed and remaining times are left out of the key, so an event that only moves them is
        // not emitted.
        if (key != FLastKey) {
            FLastKey = key;
            Emit(o);
        }
        return;
    }
    if (p.Caption != FCaption) {
        // A new step's caption goes above the bar, which is drawn again below it.
        ClearBar();
        FCaption = p.Caption;
        std::fprintf(FOut, "%s\n", Local(p.Caption).constData());
        // Resetting FLastPrinted lets the non-terminal branch count tenths afresh for the new
        // step.
        FLastPrinted = -1;
    }
    const int percent = std::clamp(p.TotalPercent, 0, 100);
    if (FTty) {
        const int width = 30;
        // Example: 45 percent fills 45*30/100 = 13 cells with '#' and leaves 17 as '.'.
        const int filled = percent * width / 100;
        // RemainingMs is scaled by 1000, the microsecond scale in which the command line's parsed
        // times are also formatted.
        const QString eta = p.RemainingMs < 0 ? QStringLiteral("--:--:--")
                                              : FormatDuration(p.RemainingMs * 1000);
        FBar = QStringLiteral("[%1%2] %3%  ETA %4")
                   .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                   .arg(percent, 3)
                   .arg(eta);
        DrawBar();
    } else if (percent / 10 != FLastPrinted / 10) {
        std::fprintf(FOut, "%d%%\n", percent);
        FLastPrinted = percent;
    }
    std::fflush(FOut);
}

void TCliHost::LogLine(const QString& line) {
    if (FJson) {
        Emit({{QStringLiteral("type"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
        return;
    }
    // In text mode empty lines are dropped; in JSON they still go out as log events.
    if (line.isEmpty())
        return;
    ClearBar();
    std::fprintf(FErr, "log: %s\n", Local(line).constData());
    std::fflush(FErr);
    DrawBar();
}

// In JSON mode the error object is emitted and the text line is also written to the error stream.
void TCliHost::ReportError(const QString& message, const QString& mark) {
    if (FJson)
        Emit({{QStringLiteral("type"), QStringLiteral("error")},
              {QStringLiteral("message"), message},
              {QStringLiteral("mark"), mark}});
    ClearBar();
    std::fprintf(FErr, "error: %s [%s]\n", Local(Flat(message)).constData(),
                 Local(mark).constData());
    std::fflush(FErr);
    DrawBar();
}

// The hint about --erase is added only when Erase is off, which is when the answer is no.
bool TCliHost::AskEraseDisc(const QString& question) {
    return Answer(question + (Erase ? QString() : QStringLiteral(" (--erase agrees)")), Erase);
}

void TCliHost::Finished(const TRunOutcome& o) {
    // Control, set by Started, goes back to null once the run has ended.
    Control = nullptr;
    // Ends the bar's open line so the verdict starts on a fresh line; clearing FBar keeps later
    // prints from drawing the bar again.
    EndLine();
    QString last;
    switch (o.Result) {
    case TRunOutcome::Done:
        last = TCreationRun::DoneText(o);
        break;
    case TRunOutcome::Cancelled:
        last = QStringLiteral("Cancelled: ") + Flat(o.Message);
        break;
    case TRunOutcome::Failed:
        // A capacity stop gets its own text pointing at --yes, in place of the run's message.
        last =
            o.ExitStatus == esCapacity
                ? QStringLiteral("Stopped: the titles may not fit on the disc (--yes goes on).")
                : QStringLiteral("Failed: ") + Flat(o.Message);
        break;
    }
    // The authored folder is mentioned in preference to the work folder, and neither is mentioned
    // after success.
    if (o.Result != TRunOutcome::Done && !o.AuthoredFolder.isEmpty())
        last += QStringLiteral(" The authored disc is kept in %1 (--from-folder burns it).")
                    .arg(o.AuthoredFolder);
    else if (o.Result != TRunOutcome::Done && !o.WorkFolder.isEmpty())
        last += QStringLiteral(" The work files are kept in %1.").arg(o.WorkFolder);
    // The JSON outcome carries the raw message; its text field holds the same verdict line that
    // text mode prints.
    if (FJson) {
        Emit({{QStringLiteral("type"), QStringLiteral("outcome")},
              {QStringLiteral("result"), ResultName(o.Result)},
              {QStringLiteral("step"), RunStepName(o.Step)},
              {QStringLiteral("message"), o.Message},
              {QStringLiteral("mark"), o.Mark},
              {QStringLiteral("exitStatus"), o.ExitStatus},
              {QStringLiteral("made"), o.Made},
              {QStringLiteral("elapsed"), double(o.ElapsedMs) / 1000.0},
              {QStringLiteral("workFolder"), o.WorkFolder},
              {QStringLiteral("authoredFolder"), o.AuthoredFolder},
              {QStringLiteral("text"), last}});
        return;
    }
    std::fprintf(FOut, "%s\n", Local(last).constData());
    std::fflush(FOut);
}

void TCliHost::Note(const QString& text) {
    if (FJson)
        Emit(
            {{QStringLiteral("type"), QStringLiteral("note")}, {QStringLiteral("text"), text}});
    else
        std::fprintf(FOut, "%s\n", Local(text).constData());
}

// Shared by the Ask methods: prints the question with the fixed answer and returns that answer
// unchanged; in JSON mode the question event is emitted as well.
bool TCliHost::Answer(const QString& question, bool answer) {
    if (FJson)
        Emit({{QStringLiteral("type"), QStringLiteral("question")},
              {QStringLiteral("text"), question},
              {QStringLiteral("answer"), answer}});
    ClearBar();
    std::fprintf(FErr, "%s %s\n", Local(Flat(question)).constData(), answer ? "yes" : "no");
    std::fflush(FErr);
    DrawBar();
    return answer;
}

void TCliHost::Emit(const QJsonObject& o) {
    // Compact output keeps each object on a single line, which is how a reader tells one event
    // from the next.
    std::fprintf(FOut, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(FOut);
}

void TCliHost::EndLine() {
    if (FTty && FOpenLine)
        std::fprintf(FOut, "\n");
    FOpenLine = false;
    FBar.clear();
}

void TCliHost::ClearBar() {
    if (!FTty || !FOpenLine)
        return;
    // A carriage return, then the ANSI erase-whole-line sequence, leave the cursor at column 0 of
    // an empty line.
    std::fprintf(FOut, "\r\033[2K");
    std::fflush(FOut);
    FOpenLine = false;
}

void TCliHost::DrawBar() {
    if (!FTty || FBar.isEmpty())
        return;
    // No newline follows the bar, so the cursor stays on its line; FOpenLine records this for the
    // next ClearBar or EndLine.
    std::fprintf(FOut, "\r\033[2K%s", Local(FBar).constData());
    std::fflush(FOut);
    FOpenLine = true;
}
