#pragma once
// One transcoder task per title, and the menu video task after them.
#include "media/FFEncoder.h"
#include "model/DiscJob.h"
#include "model/VideoFile.h"
#include <QImage>
#include <vector>

class QPainter;

// Appends a filter element: an empty element changes nothing, others join with ",".
void AppendFilter(QString& filters, const QString& element);
// The options of title i (1-based) of a run into work folder W. The sound is the title's chosen
// tracks (PlanAudio); a title whose streams were never probed takes the source's best audio stream.
void TitleTaskOptions(const TVideoFile& title, int index, const TVideoStandard& standard,
                      const QString& workFolder, TInputOptions* input, TOutputOptions* output);

struct TTitleTasks {
    std::vector<TInputOptions> Inputs;
    std::vector<TOutputOptions> Outputs;
    // For the run's log: each title's audio tracks and what is done to them, and each audio
    // stream left out and why ("Title 1 \"Holiday\": Audio track 1: stream 2 (...) copied
    // unchanged").
    QStringList Log;
};

// What the run's log says of title i's (1-based) tracks: the audio plan, and every subtitle stream
// left out with the reason; empty for a title never probed.
QStringList TitleTracksLog(const TVideoFile& title, int index);

// Why a task could not be registered: the report's message and code line mark, and the title
// (0-based) it was about, or -1 for the menu.
struct TTaskError {
    QString Message;
    QString Mark;
    int Title = -1;
};

// Registers every title in list order (task i-1 for title i) and fills tasks.Log. A refused task fills `error`
// ("CLM_FFAddTaskToMeged" / "CLM_SetOutputFile") and false is returned; nothing is started.
bool BuildTitleTasks(TFFEncoder& encoder, const TVideoFiles& files, const TVideoStandard& standard,
                     const QString& workFolder, TTitleTasks& tasks, TTaskError* error);

// The menu video: the background drawn into 100 frames at 15 fps, encoded to W/premenu.mpg; with
// pages of their own (pictures of the titles), one video per page (premenu.mpg, premenu2.mpg...)
// and premenu-plain.mpg of the background alone for any other page.
class TMenuTask {
public:
    static constexpr int FrameCount = 100;

    // Registers the task (one per page) after the title tasks, its frames painted from the
    // page's picture on the converting thread; a refusal fills `error` and false is returned.
    bool Add(TFFEncoder& encoder, const TVideoStandard& standard, const QString& workFolder,
             TTaskError* error);
    // One frame of the menu video: the background stretched over the frame; frame 101 ends the
    // input.
    static int32_t PaintFrame(QPainter& canvas, int64_t frameNumber, const QImage& background);

    QImage Background; // loaded at the start of each run
    // Frame-sized pictures of each page; empty: one video of Background for every page.
    std::vector<QImage> Pages;
    bool Wide = false; // a 16:9 menu
    TInputOptions Input;
    TOutputOptions Output;  // the first page's
    QStringList OutputFiles; // every page's video, as registered
};
