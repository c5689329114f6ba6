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
// The options of title i (1-based) of a run into work folder W.
void TitleTaskOptions(const TVideoFile& title, int index, const TVideoStandard& standard,
                      const QString& workFolder, TInputOptions* input, TOutputOptions* output);

struct TTitleTasks {
    std::vector<TInputOptions> Inputs;
    std::vector<TOutputOptions> Outputs;
};

// Why a task could not be registered: the report's message and code line mark, and the title
// (0-based) it was about, or -1 for the menu.
struct TTaskError {
    QString Message;
    QString Mark;
    int Title = -1;
};

// Registers every title in list order (task i-1 for title i). A refused task fills `error`
// ("CLM_FFAddTaskToMeged" / "CLM_SetOutputFile") and false is returned; nothing is started.
bool BuildTitleTasks(TFFEncoder& encoder, const TVideoFiles& files, const TVideoStandard& standard,
                     const QString& workFolder, TTitleTasks& tasks, TTaskError* error);

// The menu video: the background drawn into 100 frames at 15 fps, encoded to W/premenu.mpg.
class TMenuTask {
public:
    static constexpr int FrameCount = 100;

    // Registers the task after the title tasks, its frames painted from Background on the
    // converting thread; a refusal fills `error` and false is returned.
    bool Add(TFFEncoder& encoder, const TVideoStandard& standard, const QString& workFolder,
             TTaskError* error);
    // One frame of the menu video: the background stretched over the frame; frame 101 ends the
    // input.
    static int32_t PaintFrame(QPainter& canvas, int64_t frameNumber, const QImage& background);

    QImage Background; // loaded at the start of each run
    TInputOptions Input;
    TOutputOptions Output;
};
