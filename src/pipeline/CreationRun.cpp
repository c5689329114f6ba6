/*
 * Runs one disc job from its checks to its result on a worker thread and reports to a TRunHost.
 * Start resets every per-run field, makes the plan on the calling thread, then starts the worker,
 * which runs Work (prepare, convert, author, burn) and then WrapUp. Every ending goes through
 * Decide or Succeed, which record the outcome once and wake WrapUp. WrapUp waits for the encoder
 * and the burner, completes the outcome, frees the folder claims and posts EndOnHost to the
 * object's thread. Host calls go through ToHost: direct before the worker starts, queued in order
 * afterwards.
 */
#include "pipeline/CreationRun.h"

#include "pipeline/CreationRunParts.h"
#include "project/Estimate.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <iterator>

namespace creationrun {

using namespace burner; // TMedium and its values

QString TitleLabel(int index, const TVideoFile& title) {
    // The index is zero-based but shown one-based; index 0 with the name "Trip" gives: Title 1
    // "Trip": .
    return QStringLiteral("Title %1 \"%2\": ").arg(index + 1).arg(title.DestinationTitle);
}

QString DiscKindText(TMedium m) {
    static const char* const names[] = {
        "unknown disc", "CD-ROM",     "CD-R",     "CD-RW",  "DVD-ROM", "DVD-R",
        "DVD-RAM",      "DVD-RW",     "DVD-RW",   "DVD-RW", "DVD+RW",  "DVD+R",
        "DVD+R DL",     "BD-ROM",     "BD-R",     "BD-R",   "BD-RE",   "HD DVD-ROM",
        "HD DVD-R",     "HD DVD-RAM", "DDCD-ROM", "DDCD-R", "DDCD-RW"};
    // Compilation fails unless the table has exactly one name for each medium up to mtDDCDRW, so a
    // new kind must be named here.
    static_assert(std::size(names) == mtDDCDRW + 1, "one name for each kind of disc");
    // A value past the table gets the burner's own MediumName text.
    return size_t(m) < std::size(names) ? QString::fromLatin1(names[m])
                                        : QString::fromLatin1(MediumName(m));
}

QStringList StopBeforeWriteLines(const TDiscBurner& burner) {
    QStringList lines{QStringLiteral("Burning cancelled before the first write: nothing was "
                                     "written to the disc.")};
    if (burner.FormatLeftRunning())
        lines << QStringLiteral("The drive goes on formatting the disc by itself; that cannot "
                                "be stopped.");
    return lines;
}

void TTicker::Start(int intervalMs, std::function<void()> tick) {
    // Any previous ticker thread is stopped and joined first, so at most one thread ticks at a
    // time.
    Stop();
    FStopping = false;
    FThread = std::thread([this, intervalMs, tick = std::move(tick)] {
        std::unique_lock lock(FLock);
        // wait_for returns true only once FStopping is set, which ends the loop; each timeout
        // calls tick. The lock is held during tick, so Stop waits for a running tick to finish.
        while (!FWake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                               [this] { return FStopping; }))
            tick();
    });
}

void TTicker::Stop() {
    if (!FThread.joinable())
        return;
    {
        // The flag is set under the lock, so the waiting thread cannot check it and then miss the
        // notify.
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
}

} // namespace creationrun

using namespace creationrun;

namespace {

// What a cancel stopped: the conversion, or in the last step what that step writes.
QString CancelledText(TRunStep step, TDestinationKind destination) {
    // Every step before burning is reported as a cancelled conversion.
    if (step != TRunStep::Burning)
        return QStringLiteral("Conversion cancelled.");
    switch (destination) {
    case TDestinationKind::ImageFile:
        return QStringLiteral("Writing the image cancelled.");
    case TDestinationKind::Folder:
        return QStringLiteral("Writing the DVD folder cancelled.");
    case TDestinationKind::Drive:
        break;
    }
    return QStringLiteral("Burning cancelled.");
}

} // namespace

TCreationRun::TCreationRun(TFFEncoder& encoder, burner::TDiscBurner& burner,
                           const QString& programFolder, QObject* parent)
    : QObject(parent), FEncoder(encoder), FBurner(burner), FProgramFolder(programFolder) {}

TCreationRun::~TCreationRun() {
    if (FWorker.joinable()) {
        // The window or the program goes while the run works: it stops as a cancel stops it.
        Cancel();
        FWorker.join();
    }
    // The callbacks capture this run, so they are cleared before it goes.
    FEncoder.OnProgress = nullptr;
    FEncoder.OnTerminate = nullptr;
    FBurner.OnWriteDone = nullptr;
}

QString TCreationRun::StepCaption(int number, int steps, const QString& text) {
    return QStringLiteral("Step %1 of %2: %3").arg(number).arg(steps).arg(text);
}

QString TCreationRun::BurnStatusText(uint64_t done, uint64_t total) {
    const QLocale c = QLocale::c();
    // A block is 2048 bytes; for example 1,048,576 blocks read "2048.00".
    auto mb = [&c](uint64_t blocks) {
        return c.toString(double(blocks) * 2048 / 1024 / 1024, 'f', 2);
    };
    QString text = mb(done) + QLatin1Char('/') + mb(total) + QStringLiteral(" MB");
    if (done == 0 || total == 0)
        return text;
    return text + QStringLiteral(" (") + c.toString(double(done) / double(total) * 100, 'f', 2) +
           QStringLiteral("%)");
}

QString TCreationRun::AuthoredRoot(const QString& path) {
    if (path.isEmpty())
        return QString();
    // Either the folder or its VIDEO_TS is accepted. "/x/DVD/VIDEO_TS" with no VIDEO_TS inside it
    // becomes "/x/DVD"; without VIDEO_TS/VIDEO_TS.IFO the result is empty.
    QString root = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(root).fileName().compare(QStringLiteral("VIDEO_TS"), Qt::CaseInsensitive) == 0 &&
        !QFileInfo::exists(root + QStringLiteral("/VIDEO_TS")))
        root = QFileInfo(root).absolutePath();
    return QFileInfo(root + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO")).isFile() ? root : QString();
}

int TCreationRun::FolderSizeMB(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    // A megabyte here is 1024000 bytes, rounded up: 1 byte gives 1, 1024000 gives 1 and 1024001
    // gives 2.
    return static_cast<int>((bytes + 1023999) / 1024000);
}

QString TCreationRun::DriveName() const {
    return QString::fromStdString(FBurner.GetDeviceName(FJob.DeviceIndex)).trimmed();
}

QString TCreationRun::DoneText(const TRunOutcome& o) {
    QString made;
    switch (o.MadeKind) {
    case TDestinationKind::Drive:
        made = QStringLiteral("the disc was burned in the drive %1").arg(o.Made);
        break;
    case TDestinationKind::ImageFile:
        made = QStringLiteral("the disc image is %1").arg(o.Made);
        break;
    case TDestinationKind::Folder:
        made = QStringLiteral("the DVD folder is %1").arg(o.Made);
        break;
    }
    return QStringLiteral("Done: %1 (in %2).").arg(made, FormatDuration(o.ElapsedMs * 1000));
}

// ---- the run ----

bool TCreationRun::Start(const TDiscJob& job, TRunHost& host) {
    if (FRunning)
        return false;
    // The previous worker has posted its end but may not be joined yet; joining it lets FWorker be
    // reused.
    if (FWorker.joinable())
        FWorker.join(); // the last run's thread, which has posted its end already
    FRunning = true;
    // Until the worker starts, host calls made while checking go straight to the host.
    FPosting = false;
    FJob = job;
    FPlan = TRunPlan();
    FSizePlan = TSizePlan();
    FHost = &host;
    FOutcome = TRunOutcome();
    FProgress = TRunProgress();
    FClockRunning = false;
    FWorkFolder.clear();
    FAuthored.clear();
    FImageFile.clear();
    FDiscTouched = false;
    FDriveBurn = false;
    FDiscAtStake = false;
    FWritingLogged = false;
    FCancelled = false;
    FDecided = false;
    FStep = TRunStep::Checking;
    FConversionEnded = FWriteEnded = FWriteFailed = false;
    FCommitGate.Reset();
    FElapsed.start();
    host.Started(*this);
    // MakePlan runs on the calling thread; a refusal or a cancel during it decides the run, and
    // then no work is done.
    MakePlan();
    if (FPlan.Accepted && !FDecided) {
        // The numbered steps: converting, building the disc and writing it; a job that burns an
        // authored folder only writes, and one whose result is the authored folder writes
        // nothing.
        std::lock_guard lock(FProgressLock);
        // For example a job from an authored folder has 1 step, an authored folder kept in the
        // work folder has 2, and every other job has 3.
        FProgress.Steps = !FJob.FromFolder.isEmpty() ? 1
                          : FJob.Destination == TDestinationKind::Folder && FJob.TargetPath.isEmpty()
                              ? 2
                              : 3;
        FProgress.Tasks = FJob.FromFolder.isEmpty() ? int(FJob.Titles.size()) : 0;
        // The plan's estimate is in megabytes of 1024000 bytes, turned into bytes for the clock.
        FClock.Start(TRunWork::ForJob(FJob, qint64(FPlan.EstimateMB) * 1024000),
                     FElapsed.elapsed());
        FClockRunning = true;
    }
    // From here on the host hears from the run's thread, through its event queue. A refusal in
    // the checks, or a cancel while they asked, goes straight to the end there.
    FPosting = true;
    FWorker = std::thread([this] {
        // WrapUp runs even when the plan was refused, so every run, refused ones included, ends
        // through EndOnHost.
        if (FPlan.Accepted && !FDecided)
            Work();
        WrapUp();
    });
    return true;
}

TRunOutcome TCreationRun::Run(const TDiscJob& job, TRunHost& host) {
    if (FRunning) {
        // A busy run is left untouched and the caller gets a usage failure.
        TRunOutcome busy;
        busy.Message = QStringLiteral("A run is already going on.");
        busy.ExitStatus = esUsage;
        return busy;
    }
    QEventLoop loop;
    FWaitLoop = &loop;
    Start(job, host);
    // FRunning stays true until EndOnHost, which quits this loop, so exec returns only once the
    // outcome is final.
    if (FRunning)
        loop.exec();
    FWaitLoop = nullptr;
    return FOutcome;
}

void TCreationRun::Work() {
    // When burning an existing folder, FAuthored is expected to be set already, and the steps
    // before the burn are skipped.
    if (!FJob.FromFolder.isEmpty()) {
        Burn(FAuthored);
        return;
    }
    // The short circuit stops at the first step that returns false; that step is expected to have
    // decided the run.
    if (Prepare() && Convert() && Author())
        Burn(FAuthored);
}

void TCreationRun::WrapUp() {
    // The run ends on its decision: a cancel that set the flag decides right after.
    if (!FDecided && !FCancelled)
        Fail(FStep, esUsage, QStringLiteral("The run stopped without a result."));
    {
        std::unique_lock lock(FSignalLock);
        // This waits for Decide or Succeed, which may still come from a burner completion on
        // another thread.
        FSignal.wait(lock, [this] { return FDecided.load(); });
    }
    // Every part has stopped: the encoder's threads and the burn have returned.
    FEncoder.WaitForEnd();
    FEncoder.OnProgress = nullptr;
    FEncoder.OnTerminate = nullptr;
    FEncoder.SetProgressOnWorkers(false);
    FBurner.WaitIdle();
    FBurner.OnWriteDone = nullptr;

    FOutcome.ElapsedMs = FElapsed.elapsed();
    // Only a run that succeeded reports 100% and cleans up; failed or cancelled runs keep their
    // work folder.
    if (FOutcome.Result == TRunOutcome::Done) {
        {
            std::lock_guard lock(FProgressLock);
            FProgress.Step = TRunStep::Done;
            FClock.Enter(TRunClock::Finished, FElapsed.elapsed());
            FProgress.StepPercent = 100;
            FProgress.TotalPercent = 100;
            SendProgress();
        }
        const bool resultInWork =
            FJob.Destination == TDestinationKind::Folder && FJob.TargetPath.isEmpty();
        // The work folder is deleted only when asked, when it was made by this run and when it
        // does not hold the result. Otherwise only the marker file is removed.
        if (FJob.DeleteTemp && !FWorkFolder.isEmpty() && FJob.FromFolder.isEmpty() && !resultInWork)
            CleanFolder(FWorkFolder, true, false, true);
        else if (!FWorkFolder.isEmpty())
            QFile::remove(FWorkFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
    }
    if (!QFileInfo::exists(FWorkFolder))
        FWorkFolder.clear();
    FOutcome.WorkFolder = FWorkFolder;
    FOutcome.AuthoredFolder = AuthoredRoot(FAuthored);
    // Cancelled drive burns get a message that says whether the disc was touched and names the
    // drive.
    if (FOutcome.Result == TRunOutcome::Cancelled && FDiscTouched)
        FOutcome.Message =
            QStringLiteral(
                "Burning cancelled. The disc in the drive %1 was partly written and cannot be "
                "used any more; the authored disc is kept for another burn.")
                .arg(DriveName());
    else if (FOutcome.Result == TRunOutcome::Cancelled && FDriveBurn)
        FOutcome.Message =
            QStringLiteral("Burning cancelled before anything was written to the disc in the "
                           "drive %1%2; the authored disc is kept for another burn.")
                .arg(DriveName(), FBurner.FormatLeftRunning()
                                      ? QStringLiteral(" (the drive finishes formatting it)")
                                      : QString());
    // The folders are free for the next run before the host hears of the end.
    FWorkClaim.Release();
    FAuthoredClaim.Release();
    const TRunOutcome outcome = FOutcome;
    // The outcome is copied, so the posted call does not read FOutcome while a new run may be
    // resetting it.
    QMetaObject::invokeMethod(
        this, [this, outcome] { EndOnHost(outcome); }, Qt::QueuedConnection);
}

void TCreationRun::EndOnHost(const TRunOutcome& outcome) {
    if (FWorker.joinable())
        FWorker.join(); // it has nothing left to do but return
    TRunHost* host = FHost;
    FHost = nullptr;
    // FRunning is cleared and FHost taken before Finished, so the host may start the next run from
    // inside that call.
    FRunning = false;
    if (host)
        host->Finished(outcome);
    if (FWaitLoop)
        FWaitLoop->quit();
}

void TCreationRun::Cancel() {
    // Once a decision exists, a cancel changes nothing.
    if (!FRunning || FDecided)
        return;
    // Once every sector is written the drive closes the disc: stopping now would only lose the
    // check of a disc that is good. The burn goes on, and the run ends as it does.
    if (CancelRisk() == TCancelRisk::TooLate) {
        Log(QStringLiteral("Too late to cancel: every sector is written and the drive is closing "
                           "the disc, which cannot be stopped; the burn goes on to its end."));
        return;
    }
    // The image or the DVD folder is already in place of the user's old one: the run is done.
    if (!FCommitGate.Cancel()) {
        Log(QStringLiteral("Too late to cancel: the result was already in place."));
        return;
    }
    // Seen by spumux and dvdauthor (they are killed and waited for) and by the burn start, which
    // honours a cancel that came before the burner was busy.
    FCancelled = true;
    FEncoder.Stop();
    FBurner.AbortOperation();
    // The current step and the destination choose the message, for example "Writing the image
    // cancelled." in the burning step.
    Decide(TRunOutcome::Cancelled, FStep, esCancelled, CancelledText(FStep, FJob.Destination),
           QString());
}

TCancelRisk TCreationRun::CancelRisk() const {
    // Until the disc is at stake a cancel costs nothing; after that it spoils the disc, unless
    // writing has ended.
    if (!FDiscAtStake)
        return TCancelRisk::None;
    return FBurner.WritingEnded() ? TCancelRisk::TooLate : TCancelRisk::SpoilsDisc;
}

void TCreationRun::SetPaused(bool paused) {
    // Pausing acts only on the encoder, so it is ignored outside conversion.
    if (!FRunning || FStep != TRunStep::Converting)
        return;
    if (paused)
        FEncoder.Pause();
    else
        FEncoder.Resume();
}

bool TCreationRun::Decide(TRunOutcome::TResult result, TRunStep step, int exitStatus,
                          const QString& message, const QString& mark) {
    {
        std::lock_guard lock(FEndLock);
        // The first decision wins; later ones return false and change nothing.
        if (FDecided)
            return false;
        FOutcome.Result = result;
        FOutcome.Step = step;
        FOutcome.ExitStatus = exitStatus;
        FOutcome.Message = message;
        FOutcome.Mark = mark;
        {
            // FDecided is set under FSignalLock, so WrapUp's wait cannot test it and then miss the
            // notify.
            std::lock_guard signal(FSignalLock);
            FDecided = true;
        }
    }
    FSignal.notify_all();
    return true;
}

void TCreationRun::Fail(TRunStep step, int exitStatus, const QString& message, const QString& mark,
                        const QStringList& logLines) {
    // After a decision even the log lines are dropped, so a cancel is not followed by failure
    // noise.
    if (FDecided)
        return;
    for (const QString& line : logLines)
        Log(line);
    if (!Decide(TRunOutcome::Failed, step, exitStatus, message, mark))
        return;
    // An empty mark fails quietly; a non-empty one is also reported to the host as an error.
    if (!mark.isEmpty())
        ToHost([message, mark](TRunHost& host) { host.ReportError(message, mark); });
    FEncoder.Stop();
}

void TCreationRun::Succeed(TDestinationKind madeKind, const QString& made) {
    // This mirrors Decide but also records what was made, and it ignores a success that comes
    // after a cancel or a failure.
    std::lock_guard lock(FEndLock);
    if (FDecided)
        return;
    FOutcome.MadeKind = madeKind;
    FOutcome.Made = made;
    FOutcome.Result = TRunOutcome::Done;
    FOutcome.Step = TRunStep::Done;
    FOutcome.ExitStatus = esOk;
    {
        std::lock_guard signal(FSignalLock);
        FDecided = true;
    }
    FSignal.notify_all();
}

void TCreationRun::SetStep(TRunStep step, const QString& caption, int stepPercent,
                           int totalPercent) {
    // The percentages are set directly; the remaining time -1 means unknown until the clock gives
    // one.
    std::lock_guard lock(FProgressLock);
    FStep = step;
    FProgress.Step = step;
    FProgress.Caption = caption;
    FProgress.StepPercent = stepPercent;
    FProgress.TotalPercent = totalPercent;
    FProgress.Status.clear();
    FProgress.RemainingMs = -1;
    SendProgress();
}

void TCreationRun::EnterStep(TRunStep step, TRunClock::TPart part, const QString& text) {
    std::lock_guard lock(FProgressLock);
    FStep = step;
    const qint64 now = FElapsed.elapsed();
    FClock.Enter(part, now);
    FProgress.Step = step;
    // Writing is the last step, whatever the steps before it.
    FProgress.StepNumber = part == TRunClock::Writing ? FProgress.Steps
                                                      : std::min(int(part) + 1, FProgress.Steps);
    FProgress.Caption = StepCaption(FProgress.StepNumber, FProgress.Steps, text);
    FProgress.Status.clear();
    SendProgress();
}

void TCreationRun::SendProgress() {
    // Every caller holds FProgressLock, which also guards FProgress as it is copied below.
    const qint64 now = FElapsed.elapsed();
    FProgress.ElapsedMs = now;
    // Before the clock runs or a numbered step begins, the percentages passed in stay as they are.
    if (FClockRunning && FProgress.StepNumber > 0) {
        FProgress.TotalPercent = FClock.Percent(now);
        FProgress.StepPercent = FClock.PartPercent(now);
        FProgress.RemainingMs = FClock.RemainingMs(now);
        if (FClock.Part() == TRunClock::Converting)
            FProgress.Task = std::min(FProgress.Tasks, FClock.TitlesDone() + 1);
    }
    // A copy of the progress is sent, so later changes do not reach a call that is still queued.
    ToHost([progress = FProgress](TRunHost& host) { host.Progress(progress); });
}

void TCreationRun::Log(const QString& line) {
    // OnLogged is called at once on the calling thread, before the host's queued copy arrives.
    if (OnLogged)
        OnLogged(line);
    ToHost([line](TRunHost& host) { host.LogLine(line); });
}

void TCreationRun::ToHost(std::function<void(TRunHost&)> call) {
    if (!FPosting) {
        if (FHost)
            call(*FHost);
        return;
    }
    // Calls posted to the run's own object run on the host's thread in the order they were
    // posted, and are dropped with the object.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (FHost)
                call(*FHost);
        },
        Qt::QueuedConnection);
}
