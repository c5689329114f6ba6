#pragma once
// ordavine-cli: the creation run without a window, through the same run as the program.
#include "model/DiscJob.h"
#include <QString>
#include <QStringList>
#include <cstdio>

// What the command line gives besides the job.
struct TCliOptions {
    // The job as the options give it. Each title holds the file (Source), the name
    // (DestinationTitle, empty for the file name), the trim window (TimeEnd -1: no trim), the crop
    // margins and the aspect choice; the rest is filled when the file is probed.
    TDiscJob Job;
    // The track options given with each of Job.Titles, by position.
    QVector<TTrackRequest> TitleTracks;
    bool MenuGiven[3] = {false, false, false}; // background, colours, font given
    // --thumbnail N:TIME: title N's menu picture at TIME (µs into the title), in the order given.
    QVector<QPair<int, int64_t>> Thumbnails;
    QString Device;                            // --device N|PATH
    bool Yes = false; // answers the over-capacity and delete-unburned questions with yes
    bool Erase =
        false; // --erase: a rewritable disc holding data may be erased (not implied by Yes)
    bool Strict = false;
    bool JsonProgress = false; // --progress json
    bool ListDrives = false;
    bool Help = false;
    bool Version = false;
    // --project FILE: its titles (already probed) come before the files given, and its values
    // are in Job until options after it override them.
    QString ProjectFile;
    TVideoFiles ProjectTitles;
    QString SaveProject; // --save-project FILE: write the project instead of running it
    bool Plan = false;   // --plan: print the size plan as JSON instead of running
};

// --project FILE: reads the project into the options (false with a message naming the field).
bool ApplyProjectOption(const QString& file, TCliOptions& options, QString* error);

// Parses the arguments (without the program name). False with a message on a bad option.
bool ParseCommandLine(const QStringList& args, TCliOptions& options, QString* error);
// "hh:mm:ss[.fff]" (also "mm:ss" and "ss") in microseconds; -1 when not a time.
int64_t ParseClock(const QString& text);
QString CliUsage();

// Runs the job; progress to `out`, messages and reports to `err`. Returns the exit status.
int RunCommandLine(const TCliOptions& options, FILE* out, FILE* err);
