#include "media/FFEncoder.h"

#include "media/TranscodeTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Smaller of the "-R" and "+R" capacities, in 2048-byte sectors.
constexpr int64_t kDvd5Sectors = 2295104;
constexpr int64_t kDvd9Sectors = 4171712;
constexpr int64_t kMinVideoRate = 2000000;
constexpr int64_t kMaxVideoRate = 8000000;
// Pack and packet headers, navigation packs and the encoder's deviation from its average.
constexpr double kMuxOverhead = 1.06;
// Kept free for the menu, the IFO/BUP files, the file system and a safety margin.
constexpr double kDiscUse = 0.96;
constexpr int64_t kDiscReserve = 24LL * 1024 * 1024;

} // namespace

TFFEncoder::TFFEncoder(QObject* parent) : QObject(parent), FProbes(std::make_shared<TProbeMemo>()) {
    Decoder.Probes = FProbes;
}

TFFEncoder::~TFFEncoder() {
    Stop();
    WaitForEnd();
}

void TFFEncoder::ClearTasks() {
    if (TaskListFixed())
        return;
    FTasks.clear();
}

int TFFEncoder::AddTask(const QString& fileName, const TInputOptions* options) {
    if (TaskListFixed())
        return -1;
    auto task = std::make_shared<TTranscodeTaskEntry>();
    task->InputName = fileName;
    if (options)
        task->Input = *options;
    QString err;
    if (!ProbeSource(fileName, task->Input, &task->Probe, &err, FProbes.get())) {
        FLastErrMsg = err;
        return -1;
    }
    FTasks.push_back(task);
    return static_cast<int>(FTasks.size()) - 1;
}

// True (with the reason as the last error) while a run holds the task list.
bool TFFEncoder::TaskListFixed() {
    if (!FWorking)
        return false;
    FLastErrMsg = QStringLiteral("The task list cannot change while the transcoder works");
    return true;
}

bool TFFEncoder::CanChangeTask(int taskIndex) {
    if (TaskListFixed())
        return false;
    if (taskIndex < 0 || taskIndex >= TasksCount()) {
        FLastErrMsg = QStringLiteral("There is no task %1").arg(taskIndex);
        return false;
    }
    return true;
}

bool TFFEncoder::SetOutputFile(int taskIndex, const QString& fileName, const TOutputOptions* options) {
    if (!CanChangeTask(taskIndex))
        return false;
    TTranscodeTaskEntry candidate = *FTasks[taskIndex];
    candidate.OutputName = fileName;
    candidate.Output = options ? *options : TOutputOptions();
    QString err;
    if (!ResolveOutput(candidate, &err)) {
        FLastErrMsg = err;
        return false;
    }
    candidate.HasOutput = true;
    *FTasks[taskIndex] = candidate;
    return true;
}

bool TFFEncoder::RemoveTask(int taskIndex) {
    if (!CanChangeTask(taskIndex))
        return false;
    FTasks.erase(FTasks.begin() + taskIndex);
    return true;
}

int TFFEncoder::TasksCount() const {
    return static_cast<int>(FTasks.size());
}

QString TFFEncoder::PictureLog(int taskIndex) const {
    if (taskIndex < 0 || taskIndex >= TasksCount() || !FTasks[taskIndex]->HasOutput)
        return {};
    const TTranscodeTaskEntry& task = *FTasks[taskIndex];
    return DescribeSourcePicture(task.Probe, task.Target.Pal,
                                 double(task.Target.RateNum) / task.Target.RateDen);
}

double TFFEncoder::TaskContentAspect(int taskIndex) const {
    if (taskIndex < 0 || taskIndex >= TasksCount() || !FTasks[taskIndex]->HasOutput)
        return 0;
    return FTasks[taskIndex]->Target.ContentAspect;
}

TDiscAspect TFFEncoder::DecideDiscAspect() const {
    for (const auto& task : FTasks)
        if (task->HasOutput && !task->Probe.FrameInput && task->Target.ContentAspect > 1.55)
            return TDiscAspect::Aspect16x9;
    return TDiscAspect::Aspect4x3;
}

int64_t TFFEncoder::DiscCapacityBytes(TDiscType type) {
    return (type == TDiscType::DVD9 ? kDvd9Sectors : kDvd5Sectors) * 2048;
}

int64_t TFFEncoder::PlannedTitleBytes(int64_t microseconds, int64_t videoBitRate,
                                      int64_t sideRate) {
    return static_cast<int64_t>(std::ceil(double(videoBitRate + sideRate) * kMuxOverhead / 8.0 *
                                          double(microseconds) / 1e6));
}

int64_t TFFEncoder::FitVideoBitRate(int64_t totalMicroseconds, TDiscType type, int64_t sideRate) {
    if (totalMicroseconds <= 0)
        return kMaxVideoRate;
    const double usable = double(DiscCapacityBytes(type)) * kDiscUse - double(kDiscReserve);
    const double seconds = double(totalMicroseconds) / 1e6;
    const double muxed = usable * 8.0 / seconds / kMuxOverhead;
    const auto video = static_cast<int64_t>(muxed) - sideRate;
    // Round down to whole kbit/s so that the figure reads well in logs.
    return std::clamp<int64_t>(video / 1000 * 1000, kMinVideoRate, kMaxVideoRate);
}

int64_t TFFEncoder::DiscVideoBitRate(const std::vector<TTitleLoad>& titles, TDiscType type,
                                     int64_t total) {
    int64_t sum = 0;
    // The sound and subpictures of each title, weighted by its length: every title gets the same
    // video rate, so what one title's tracks take comes out of all of them.
    double sideBits = 0;
    for (const TTitleLoad& t : titles) {
        sum += t.Microseconds;
        sideBits += double(t.SideRate) * double(t.Microseconds);
    }
    const int64_t side = sum > 0 ? static_cast<int64_t>(std::llround(sideBits / double(sum)))
                                 : kAc3SurroundRate;
    return FitVideoBitRate(total > 0 ? total : sum, type, side);
}

bool TFFEncoder::Start(int threads) {
    if (FWorking) {
        FLastErrMsg = QStringLiteral("The transcoder is already working");
        return false;
    }
    for (int i = 0; i < TasksCount(); ++i)
        if (!FTasks[i]->HasOutput) {
            FLastErrMsg = QStringLiteral("Task %1 has no output file").arg(i);
            return false;
        }
    if (FWorker.joinable()) {
        if (FWorker.get_id() == std::this_thread::get_id())
            FWorker.detach();
        else
            FWorker.join();
    }
    std::vector<TTitleLoad> loads;
    for (const auto& task : FTasks)
        if (!task->Probe.FrameInput)
            loads.push_back({task->ExpectedLength(), task->SideRate()});
    const int64_t rate = DiscVideoBitRate(loads, FDiscType, FTotalTitleLength);
    const TDiscAspect aspect = FDiscAspect == TDiscAspect::Auto ? DecideDiscAspect() : FDiscAspect;
    FStopRequested = false;
    {
        std::lock_guard lock(FPauseLock);
        FPaused = false;
    }
    FWorking = true;
    if (threads <= 0) {
        RunAll(FTasks, rate, aspect, FQuality, false, 1, true);
    } else {
        FWorker = std::thread(&TFFEncoder::RunAll, this, FTasks, rate, aspect, FQuality, true,
                              threads, FProgressOnWorkers);
    }
    return true;
}

void TFFEncoder::Pause() {
    std::lock_guard lock(FPauseLock);
    FPaused = true;
}

void TFFEncoder::Resume() {
    std::lock_guard lock(FPauseLock);
    FPaused = false;
    FPauseChanged.notify_all();
}

void TFFEncoder::Stop() {
    std::lock_guard lock(FPauseLock);
    FStopRequested = true;
    FPauseChanged.notify_all();
}

bool TFFEncoder::WaitWhilePaused() {
    std::unique_lock lock(FPauseLock);
    FPauseChanged.wait(lock, [this] { return !FPaused || FStopRequested; });
    return FStopRequested;
}

int TFFEncoder::TasksAtOnce() {
    // Two titles at once keep both cores of a small machine busy: one title alone leaves gaps
    // where its decoder waits for the encoder or the other way round. More than two gains little
    // on bigger machines (each title already threads its codecs) and costs a title's memory each.
    return QThread::idealThreadCount() >= 2 ? 2 : 1;
}

double TFFEncoder::ConversionWork(const TTranscodeTaskEntry& task) {
    const double seconds = std::max<int64_t>(0, task.ExpectedLength()) / 1e6;
    const double out = double(task.Target.Width) * task.Target.Height * task.Target.RateNum /
                       std::max(1, task.Target.RateDen);
    if (task.Probe.FrameInput)
        return seconds * out;
    const TSourceProbe& p = task.Probe;
    const double fps = p.RateNum > 0 ? double(p.RateNum) / std::max(1, p.RateDen) : 25.0;
    // Interlaced pictures cost half as much again: field-coded decoding, field-aware encoding.
    const double in = double(p.Width) * p.Height * fps * (p.Interlaced ? 1.5 : 1.0);
    return seconds * (in + out);
}

void TFFEncoder::SendProgress(int index, int64_t current, int64_t total, bool threaded,
                              bool direct) {
    TProgressInfo info;
    info.TaskIndex = index;
    info.CurrentDuration = total > 0 ? std::min(current, total) : current;
    info.TotalDuration = total;
    if (!threaded) {
        if (OnProgress)
            OnProgress(this, info);
        return;
    }
    if (direct) {
        std::lock_guard lock(FProgressLock);
        if (OnProgress)
            OnProgress(this, info);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, info] {
            if (OnProgress)
                OnProgress(this, info);
        },
        Qt::QueuedConnection);
}

TTerminateInfo TFFEncoder::RunOne(const TTranscodeTaskEntry& task, int index, int64_t videoRate,
                                  TDiscAspect aspect, TQuality quality, bool threaded, bool direct,
                                  const std::atomic<int>* oldest, bool sharedCores,
                                  std::atomic<int64_t>* reached) {
    const int64_t total = task.ExpectedLength();
    TTranscodeJob job;
    // A title with many tracks keeps its average well below the peak its tracks leave the
    // picture (an average at the peak leaves the encoder no room to vary).
    job.VideoBitRate = task.Output.VideoBitrate > 0
                           ? task.Output.VideoBitrate
                           : std::min(videoRate, task.PeakVideoRate() * 9 / 10);
    // A frame input (the menu) is 16:9 only when its output asks for it.
    job.Wide = task.Probe.FrameInput
                   ? task.Output.FrameAspectRatio.trimmed() == QLatin1String("16:9")
                   : aspect == TDiscAspect::Aspect16x9;
    job.Quality = quality;
    job.SharedCores = sharedCores;
    job.WaitIfPaused = [this] { return WaitWhilePaused(); };
    job.StopRequested = [this] { return FStopRequested.load(); };
    job.Progress = [this, index, total, threaded, direct, oldest, reached](int64_t current) {
        if (reached)
            reached->store(current);
        // With tasks side by side, only the oldest one moves the gauges, so that they never go
        // back; a later task that is ahead shows its progress once the ones before it have ended.
        // A run that takes the progress on the workers hears every task: it counts each one's
        // share of the work itself.
        if (!oldest || direct || oldest->load() == index)
            SendProgress(index, current, total, threaded, direct);
    };
    job.Progress(0);
    const TTranscodeResult result = RunTranscodeTask(task, job);
    TTerminateInfo info;
    info.TaskIndex = index;
    info.Finished = result.Ok;
    info.Exception = !result.Error.isEmpty();
    info.ExceptionMsg = result.Error;
    return info;
}

void TFFEncoder::RunAll(std::vector<std::shared_ptr<TTranscodeTaskEntry>> tasks, int64_t videoRate,
                        TDiscAspect aspect, TQuality quality, bool threaded, int atOnce,
                        bool direct) {
    const size_t n = tasks.size();
    if (!threaded || atOnce <= 1 || n < 2) {
        for (size_t i = 0; i < n; ++i) {
            if (FStopRequested)
                break;
            const TTerminateInfo info = RunOne(*tasks[i], static_cast<int>(i), videoRate, aspect,
                                               quality, threaded, direct, nullptr, false);
            if (info.Exception)
                Stop();
            RaiseTerminate(info, threaded);
        }
    } else {
        // Tasks are taken in registration order by whichever runner is free. Their ends are
        // raised in that order too: a task that ends before an earlier one waits for it, so the
        // handlers see the same sequence of events as with one task at a time.
        std::atomic<size_t> next{0};
        std::atomic<int> oldest{0};
        std::mutex endLock; // guards ended and raised
        std::vector<std::optional<TTerminateInfo>> ended(n);
        size_t raised = 0;
        // A title decodes on one thread when it shares the cores with the work beside it: the
        // rest of the tasks under way and those still to come. A title with more work than all
        // of that will spend most of its time alone, so its decoder gets threads of its own.
        std::vector<double> work(n);
        std::vector<int64_t> lengths(n);
        for (size_t i = 0; i < n; ++i) {
            work[i] = ConversionWork(*tasks[i]);
            lengths[i] = tasks[i]->ExpectedLength();
        }
        std::vector<std::atomic<int64_t>> reached(n); // zero to start with
        std::vector<std::atomic<bool>> done(n);
        const auto workBeside = [&](size_t i, size_t started) {
            double beside = 0;
            for (size_t j = 0; j < n; ++j) {
                if (j == i || done[j])
                    continue;
                double left = 1.0;
                if (j < started && lengths[j] > 0)
                    left = std::max(0.0, 1.0 - double(reached[j].load()) / lengths[j]);
                beside += work[j] * left;
            }
            return beside;
        };
        const auto runner = [&] {
            for (;;) {
                if (FStopRequested)
                    return;
                const size_t i = next++;
                if (i >= n)
                    return;
                const bool title = !tasks[i]->Probe.FrameInput;
                const bool shared = title && workBeside(i, next.load()) >= work[i];
                TTerminateInfo info = RunOne(*tasks[i], static_cast<int>(i), videoRate, aspect,
                                             quality, true, direct, &oldest, shared, &reached[i]);
                // At once, not when the event's turn comes: that may wait for a long title
                // beside this one, while the next titles would start on a disk that is full.
                if (info.Exception)
                    Stop();
                done[i] = true;
                std::lock_guard lock(endLock);
                ended[i] = std::move(info);
                while (raised < n && ended[raised]) {
                    RaiseTerminate(*ended[raised], true);
                    ++raised;
                }
                oldest = static_cast<int>(raised);
                // Later tasks that ended while this one ran never showed their progress: the
                // gauges catch up with the newest of them.
                if (raised > i + 1) {
                    const TTranscodeTaskEntry& last = *tasks[raised - 1];
                    if (ended[raised - 1]->Finished)
                        SendProgress(static_cast<int>(raised - 1), last.ExpectedLength(),
                                     last.ExpectedLength(), true, direct);
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int k = 1; k < atOnce && size_t(k) < n; ++k)
            helpers.emplace_back(runner);
        runner();
        for (std::thread& t : helpers)
            t.join();
    }
    FWorking = false;
    TTerminateInfo all;
    all.TaskIndex = -1;
    all.Finished = true;
    RaiseTerminate(all, threaded);
}

void TFFEncoder::RaiseTerminate(const TTerminateInfo& info, bool threaded) {
    if (!threaded) {
        if (OnTerminate)
            OnTerminate(this, info);
        return;
    }
    std::lock_guard lock(FTerminateLock);
    std::thread previous = std::move(FLastTerminate);
    FLastTerminate = std::thread([this, info, previous = std::move(previous)]() mutable {
        // Handlers run one after another, in the order of the events.
        if (previous.joinable())
            previous.join();
        if (OnTerminate)
            OnTerminate(this, info);
    });
}

void TFFEncoder::WaitForEnd() {
    // On the owning thread, events keep flowing while we wait: frame requests and anything a
    // terminate handler hands to this thread would otherwise wait for us forever.
    const bool pump = QThread::currentThread() == thread() && QCoreApplication::instance();
    auto joinPumping = [pump](std::thread& t) {
        if (!t.joinable())
            return;
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
            return;
        }
        if (!pump) {
            t.join();
            return;
        }
        // std::thread has no timed join; a helper thread joins it and flags the end.
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            t.join();
            done = true;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        joiner.join();
    };
    joinPumping(FWorker);
    std::thread last;
    {
        std::lock_guard lock(FTerminateLock);
        last = std::move(FLastTerminate);
    }
    joinPumping(last);
}
