#pragma once
// Transcoder of the media pack: converts registered tasks, one after another on a worker thread,
// into DVD-Video MPEG-2 program streams. The decoder member probes files for the title list.
#include "media/AVLib.h"
#include "media/FFDecoder.h"
#include "media/TranscodeOptions.h"
#include "model/DiscType.h"
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TProgressInfo {
    int TaskIndex = 0;
    int64_t CurrentDuration = 0; // microseconds of output written
    int64_t TotalDuration = 0;   // microseconds expected; 0 when the input has no known length
};

struct TTerminateInfo {
    int TaskIndex = -1;    // -1: the event that ends all tasks
    bool Finished = false; // task: it ran to its end; all tasks: the worker has finished
    bool Exception = false;
    QString ExceptionMsg;
};

struct TTranscodeTaskEntry; // one registered task (TranscodeTask.h)

class TFFEncoder : public QObject {
    Q_OBJECT
public:
    explicit TFFEncoder(QObject* parent = nullptr);
    ~TFFEncoder() override;

    bool LoadAVLib(const QString& folder) { return AVLib::Load(folder, &FLastErrMsg); }
    bool AVLibLoaded() const { return AVLib::Loaded(); }
    QString LastErrMsg() const { return FLastErrMsg; }

    // Probes files for the title list; what it learns goes into Probes for the conversion.
    TFFDecoder Decoder;
    // What is known of the files probed lately, shared with Decoder and with any other decoder
    // that reads files for this encoder's titles.
    const std::shared_ptr<TProbeMemo>& Probes() const { return FProbes; }

    // Task list. Registration checks the input (it is opened and probed) and the options, and
    // answers failures with a negative index or false and the reason in LastErrMsg.
    void ClearTasks();
    int AddTask(const QString& fileName, const TInputOptions* options);
    bool SetOutputFile(int taskIndex, const QString& fileName, const TOutputOptions* options);
    bool RemoveTask(int taskIndex);
    int TasksCount() const;
    // What the conversion of a task with its output set does to the source's picture (turning,
    // tone mapping, colour conversion, interlacing), for the run's log; "" when nothing.
    QString PictureLog(int taskIndex) const;

    // Values of the whole run, read by Start. The video bit rate is chosen to fill the disc from
    // the total trimmed length of the titles (0: the sum of the registered title tasks).
    void SetDiscType(TDiscType type) { FDiscType = type; }
    void SetTotalTitleLength(int64_t microseconds) { FTotalTitleLength = microseconds; }
    void SetDiscAspect(TDiscAspect aspect) { FDiscAspect = aspect; }
    void SetQuality(TQuality quality) { FQuality = quality; }
    TQuality Quality() const { return FQuality; }
    // The display shape (width / height) of a task's converted picture; 0 when unknown.
    double TaskContentAspect(int taskIndex) const;
    // 16:9 when any title's picture is wider than about 1.55:1, else 4:3 (frame-input tasks,
    // the menu, do not count: they are 16:9 when their output's FrameAspectRatio says "16:9").
    TDiscAspect DecideDiscAspect() const;
    // sideRate: bits per second of the sound and subpictures, averaged over the titles' lengths
    // (one AC-3 track of 448 kbit/s when not given).
    static int64_t FitVideoBitRate(int64_t totalMicroseconds, TDiscType type,
                                   int64_t sideRate = kAc3SurroundRate);
    // The rate every title gets: the disc filled by titles of these lengths (microseconds) and
    // rates of sound and subpictures, the side rates averaged by length. total > 0 stands for the
    // sum of the lengths (the trim windows the run gives). Start chooses the rate this way, and
    // the run's size plan asks it the same.
    struct TTitleLoad {
        int64_t Microseconds = 0;
        int64_t SideRate = kAc3SurroundRate;
    };
    static int64_t DiscVideoBitRate(const std::vector<TTitleLoad>& titles, TDiscType type,
                                    int64_t total = 0);
    static int64_t DiscCapacityBytes(TDiscType type);
    // Bytes a title of this length takes on the disc at this video rate and this rate of sound
    // and subpictures, muxing included.
    static int64_t PlannedTitleBytes(int64_t microseconds, int64_t videoBitRate,
                                     int64_t sideRate = kAc3SurroundRate);

    // threads > 0: tasks run on worker threads, up to `threads` of them at once (taken in
    // registration order), terminate events on short-lived threads, raised in registration order
    // whatever order the tasks end in. Progress events come from the oldest running task.
    // threads == 0: everything runs on the calling thread before Start returns.
    // A task that fails stops the run as Stop does: no task starts after it, and those under way
    // end early (a title without the others makes no disc, and the cause, a full disk for one,
    // would fail them too).
    bool Start(int threads);
    // How many tasks a run converts at once on this machine.
    static int TasksAtOnce();
    // A rough measure of the processor time a conversion takes: the source pixels it decodes and
    // the DVD pixels it scales and encodes, over its length.
    static double ConversionWork(const TTranscodeTaskEntry& task);
    void Pause();
    void Resume();
    void Stop(); // does not wait
    bool Working() const { return FWorking; }
    // Waits until the worker and every terminate handler have ended (tests and shutdown only:
    // it must not be called from a handler).
    void WaitForEnd();

    // Delivered on the thread that owns the transcoder (the GUI thread), never more often than
    // about ten times a second per task; with progress on the workers, on the converting thread
    // itself (one handler call at a time, the gauges' order kept).
    std::function<void(TFFEncoder* sender, const TProgressInfo& info)> OnProgress;
    // A creation run that works on a thread of its own takes the progress where it is made,
    // instead of through the owner's event queue, and from every task under way, not only the
    // oldest. Read by Start.
    void SetProgressOnWorkers(bool onWorkers) { FProgressOnWorkers = onWorkers; }
    // Delivered on a short-lived thread (threads > 0). Each handler starts only after the one
    // before it has returned, so the all-tasks event comes after every task's event is handled.
    std::function<void(TFFEncoder* sender, const TTerminateInfo& info)> OnTerminate;

private:
    bool TaskListFixed();
    bool CanChangeTask(int taskIndex);
    // direct: progress handlers run on the converting threads (SetProgressOnWorkers).
    void RunAll(std::vector<std::shared_ptr<TTranscodeTaskEntry>> tasks, int64_t videoRate, TDiscAspect aspect,
                TQuality quality, bool threaded, int atOnce, bool direct);
    void SendProgress(int index, int64_t current, int64_t total, bool threaded, bool direct);
    // Converts one task; oldest (when tasks run side by side) names the task whose progress is
    // shown, and sharedCores says the work beside it keeps the other cores busy. reached, when
    // given, follows the task's progress in microseconds of output.
    TTerminateInfo RunOne(const TTranscodeTaskEntry& task, int index, int64_t videoRate,
                          TDiscAspect aspect, TQuality quality, bool threaded, bool direct,
                          const std::atomic<int>* oldest, bool sharedCores,
                          std::atomic<int64_t>* reached = nullptr);
    void RaiseTerminate(const TTerminateInfo& info, bool threaded);
    bool WaitWhilePaused(); // true when stopped

    std::shared_ptr<TProbeMemo> FProbes;
    std::vector<std::shared_ptr<TTranscodeTaskEntry>> FTasks; // GUI thread only
    QString FLastErrMsg;
    TDiscType FDiscType = TDiscType::DVD5;
    int64_t FTotalTitleLength = 0;
    TDiscAspect FDiscAspect = TDiscAspect::Auto;
    TQuality FQuality = TQuality::Fast;
    bool FProgressOnWorkers = false;

    std::atomic<bool> FWorking{false};
    std::mutex FProgressLock; // one progress handler at a time when they run on the workers
    std::atomic<bool> FStopRequested{false};
    std::mutex FPauseLock;
    std::condition_variable FPauseChanged;
    std::atomic<bool> FPaused{false}; // changed under FPauseLock so that the waiting worker wakes
    std::thread FWorker;
    std::mutex FTerminateLock;
    std::thread FLastTerminate; // guarded by FTerminateLock; each terminate thread joins its predecessor
};
