#include "pipeline/CreationRun.h"

#include "pipeline/Authoring.h"
#include "pipeline/CellStarts.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/DvdFolder.h"
#include "pipeline/Subpictures.h"
#include "pipeline/WorkFolder.h"
#include "project/Estimate.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTime>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace burner; // TMedium and its values

QString Clock(qint64 ms) {
    return FormatDuration(ms * 1000);
}

// What a cancel stopped: the conversion, or in the last step what that step writes.
QString CancelledText(TRunStep step, TDestinationKind destination) {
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

// Why nothing can be made in the folder, with the OS reason; empty when something can.
QString FolderWriteProblem(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return OsReason(errno);
    if (!S_ISDIR(st.st_mode))
        return OsReason(ENOTDIR);
    if (::access(name.constData(), W_OK | X_OK) != 0)
        return OsReason(errno);
    return QString();
}

// `Title 3 "Birthday": ` — how a report names the title it is about.
QString TitleLabel(int index, const TVideoFile& title) {
    return QStringLiteral("Title %1 \"%2\": ").arg(index + 1).arg(title.DestinationTitle);
}

// Why a title's editing values cannot be converted; empty when they can.
QString TitleProblem(const TVideoFile& t) {
    if (t.TimeEnd <= t.TimeStart)
        return QStringLiteral("the trim window ends at or before its start.");
    if (t.CropLeft < 0 || t.CropTop < 0 || t.CropRight < 0 || t.CropBottom < 0 ||
        (t.SourceWidth > 0 && t.CropLeft + t.CropRight >= t.SourceWidth) ||
        (t.SourceHeight > 0 && t.CropTop + t.CropBottom >= t.SourceHeight))
        return QStringLiteral("the crop rectangle is not inside the picture.");
    return QString();
}

bool IsReadOnlyMedium(TMedium m) {
    return m == mtCDROM || m == mtDVDROM || m == mtBDROM || m == mtHDDVDROM || m == mtDDCDROM;
}

// How the user knows the disc: "DVD-ROM", "DVD+R DL", "CD-RW".
QString DiscKindText(TMedium m) {
    static const char* const names[] = {
        "unknown disc", "CD-ROM",     "CD-R",     "CD-RW",  "DVD-ROM", "DVD-R",
        "DVD-RAM",      "DVD-RW",     "DVD-RW",   "DVD-RW", "DVD+RW",  "DVD+R",
        "DVD+R DL",     "BD-ROM",     "BD-R",     "BD-R",   "BD-RE",   "HD DVD-ROM",
        "HD DVD-R",     "HD DVD-RAM", "DDCD-ROM", "DDCD-R", "DDCD-RW"};
    static_assert(std::size(names) == mtDDCDRW + 1, "one name for each kind of disc");
    return size_t(m) < std::size(names) ? QString::fromLatin1(names[m])
                                        : QString::fromLatin1(MediumName(m));
}

bool IsDvdMedium(TMedium m) {
    return m >= mtDVDROM && m <= mtDVDPLUSRDL;
}

// What the log says of a burn cancelled before its first write.
QStringList StopBeforeWriteLines(const burner::TDiscBurner& burner) {
    QStringList lines{QStringLiteral("Burning cancelled before the first write: nothing was "
                                     "written to the disc.")};
    if (burner.FormatLeftRunning())
        lines << QStringLiteral("The drive goes on formatting the disc by itself; that cannot "
                                "be stopped.");
    return lines;
}

} // namespace

burner::TDispatcher GuiDispatcher(QObject* context) {
    QPointer<QObject> target(context);
    return [target](std::function<void()> call) {
        if (target)
            QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
    };
}

TCreationRun::TCreationRun(TFFEncoder& encoder, TFrameInputAdapter& adapter,
                           burner::TDiscBurner& burner, QObject* parent)
    : QObject(parent), FEncoder(encoder), FAdapter(adapter), FBurner(burner) {
    FAuthoringTimer.setObjectName(QStringLiteral("DVDAuthorTimer"));
    connect(&FAuthoringTimer, &QTimer::timeout, this, &TCreationRun::AuthoringTick);
    FWriteTimer.setObjectName(QStringLiteral("tmrWrite"));
    FWriteTimer.setInterval(50);
    connect(&FWriteTimer, &QTimer::timeout, this, &TCreationRun::tmrWriteTimer);
}

TCreationRun::~TCreationRun() {
    FAdapter.OnReadFrameCanvas = nullptr;
    FEncoder.OnProgress = nullptr;
    FEncoder.OnTerminate = nullptr;
    FBurner.OnWriteDone = nullptr;
}

bool TCreationRun::ProgressValues(int tasks, int k, int64_t c, int64_t t, int* currentGauge,
                                  int* totalGauge) {
    if (tasks <= 0 || t <= 0)
        return false;
    const double fraction = double(c) / double(t);
    *currentGauge = static_cast<int>(RoundHalfEven(100.0 / tasks * fraction + 100.0 / tasks * k));
    *totalGauge = static_cast<int>(RoundHalfEven(60.0 / tasks * fraction + 60.0 / tasks * k));
    return true;
}

qint64 TCreationRun::RemainingMs(double fraction, qint64 elapsedMs) {
    if (fraction <= 0.001 || fraction > 1)
        return -1;
    return static_cast<qint64>(elapsedMs / fraction - elapsedMs);
}

QString TCreationRun::BurnStatusText(uint64_t done, uint64_t total) {
    const QLocale c = QLocale::c();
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
    return static_cast<int>((bytes + 1023999) / 1024000);
}

void TCreationRun::OnGui(const std::function<void()>& change) {
    if (QThread::currentThread() == thread())
        change();
    else
        QMetaObject::invokeMethod(this, change, Qt::BlockingQueuedConnection);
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

TRunOutcome TCreationRun::Run(const TDiscJob& job, TRunHost& host) {
    if (FRunning) {
        TRunOutcome busy;
        busy.Message = QStringLiteral("A run is already going on.");
        busy.ExitStatus = esUsage;
        return busy;
    }
    FRunning = true;
    FJob = job;
    FHost = &host;
    FOutcome = TRunOutcome();
    FProgress = TRunProgress();
    FWorkFolder.clear();
    FAuthored.clear();
    FImageFile.clear();
    FEstimateMB = 0;
    FEncoderActive = false;
    FBurnActive = false;
    FDiscTouched = false;
    FDriveBurn = false;
    FDiscAtStake = false;
    FEraseAgreed.clear();
    FWritingLogged = false;
    FCancelled = false;
    FDecided = false;
    FCommitGate.Reset();
    FElapsed.start();
    host.Started(*this);
    SetStep(TRunStep::Checking, QStringLiteral("Checking..."), 0, 0);
    RemoveLeftovers();

    // A cancel while the checks ran (they may ask the user) ends the run before it starts.
    if (Checks() && Prepare() && !FDecided) {
        if (FJob.FromFolder.isEmpty()) {
            StartConversion();
        } else {
            FStarterActive = true;
            FStarter = std::thread([this, authored = FAuthored] {
                StartBurn(authored);
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        FStarterActive = false;
                        WorkerEnded();
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    if (!FDecided || FEncoderActive || FBurnActive || FStarterActive)
        FLoop.exec();
    if (FStarter.joinable())
        FStarter.join();

    // Every part has stopped: the encoder's last handler and the burn have returned.
    FAuthoringTimer.stop();
    FWriteTimer.stop();
    FEncoder.WaitForEnd();
    FAdapter.OnReadFrameCanvas = nullptr;
    FEncoder.OnProgress = nullptr;
    FEncoder.OnTerminate = nullptr;
    FBurner.OnWriteDone = nullptr;

    FOutcome.ElapsedMs = FElapsed.elapsed();
    if (FOutcome.Result == TRunOutcome::Done) {
        FProgress.Step = TRunStep::Done;
        FProgress.StepPercent = 100;
        FProgress.TotalPercent = 100;
        SendProgress();
        const bool resultInWork =
            FJob.Destination == TDestinationKind::Folder && FJob.TargetPath.isEmpty();
        if (FJob.DeleteTemp && !FWorkFolder.isEmpty() && FJob.FromFolder.isEmpty() && !resultInWork)
            CleanFolder(FWorkFolder, true, false, true);
        else if (!FWorkFolder.isEmpty())
            QFile::remove(FWorkFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
    }
    if (!QFileInfo::exists(FWorkFolder))
        FWorkFolder.clear();
    FOutcome.WorkFolder = FWorkFolder;
    FOutcome.AuthoredFolder = AuthoredRoot(FAuthored);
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
    host.Finished(FOutcome);
    FHost = nullptr;
    FWorkClaim.Release();
    FAuthoredClaim.Release();
    FRunning = false;
    return FOutcome;
}

void TCreationRun::Cancel() {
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
    Decide(TRunOutcome::Cancelled, FStep, esCancelled, CancelledText(FStep, FJob.Destination),
           QString());
}

TCancelRisk TCreationRun::CancelRisk() const {
    if (!FDiscAtStake)
        return TCancelRisk::None;
    return FBurner.WritingEnded() ? TCancelRisk::TooLate : TCancelRisk::SpoilsDisc;
}

void TCreationRun::SetPaused(bool paused) {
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
        if (FDecided)
            return false;
        FOutcome.Result = result;
        FOutcome.Step = step;
        FOutcome.ExitStatus = exitStatus;
        FOutcome.Message = message;
        FOutcome.Mark = mark;
        FDecided = true;
    }
    QMetaObject::invokeMethod(this, &TCreationRun::MaybeQuit, Qt::QueuedConnection);
    return true;
}

void TCreationRun::Fail(TRunStep step, int exitStatus, const QString& message, const QString& mark,
                        const QStringList& logLines) {
    if (FDecided)
        return;
    for (const QString& line : logLines)
        Log(line);
    if (!Decide(TRunOutcome::Failed, step, exitStatus, message, mark))
        return;
    if (!mark.isEmpty())
        OnGui([this, message, mark] { FHost->ReportError(message, mark); });
    FEncoder.Stop();
}

void TCreationRun::Succeed() {
    Decide(TRunOutcome::Done, TRunStep::Done, esOk, QString(), QString());
}

void TCreationRun::MaybeQuit() {
    if (FDecided && !FEncoderActive && !FBurnActive && !FStarterActive)
        FLoop.quit();
}

void TCreationRun::WorkerEnded() {
    MaybeQuit();
}

void TCreationRun::SetStep(TRunStep step, const QString& caption, int stepPercent,
                           int totalPercent) {
    OnGui([=, this] {
        FStep = step;
        FProgress.Step = step;
        FProgress.Caption = caption;
        FProgress.StepPercent = stepPercent;
        FProgress.TotalPercent = totalPercent;
        FProgress.Status.clear();
        FProgress.RemainingMs = -1;
        SendProgress();
    });
}

void TCreationRun::SendProgress() {
    FProgress.ElapsedMs = FElapsed.elapsed();
    if (FHost)
        FHost->Progress(FProgress);
}

void TCreationRun::Log(const QString& line) {
    OnGui([this, line] {
        if (FHost)
            FHost->LogLine(line);
    });
}

// ---- checks before anything is written ----

bool TCreationRun::Checks() {
    if (!CheckDestination())
        return false;
    const int discIndex = FJob.DiscType == TDiscType::DVD9 ? 1 : 0;
    if (FJob.FromFolder.isEmpty()) {
        if (FJob.Titles.isEmpty()) {
            Fail(TRunStep::Checking, esUsage,
                 QStringLiteral("There are no titles to put on the disc. Add video files first."));
            return false;
        }
        for (int i = 0; i < FJob.Titles.size(); ++i) {
            const QString problem = TitleProblem(FJob.Titles[i]);
            if (!problem.isEmpty()) {
                Fail(TRunStep::Checking, esChecks, TitleLabel(i, FJob.Titles[i]) + problem);
                return false;
            }
        }
        FEstimateMB = EstimateOutputSize(FJob.Titles, discIndex).Size;
        if (DiscCapacity[discIndex] < FEstimateMB &&
            !FHost->AskOverCapacity(QStringLiteral(
                "The ouput size may be over the selected disk.\r\nWould you like to continue?"))) {
            Decide(TRunOutcome::Failed, TRunStep::Checking, esCapacity, QString(), QString());
            return false;
        }
        if (!FJob.SkipMenu) {
            FMenuTask.Background = QImage(FJob.Menu.BackgroundImage);
            if (FMenuTask.Background.isNull()) {
                Fail(TRunStep::Checking, esChecks,
                     QStringLiteral("Cannot load the menu background picture \"%1\".")
                         .arg(FJob.Menu.BackgroundImage));
                return false;
            }
        }
    } else {
        FAuthored = AuthoredRoot(FJob.FromFolder);
        if (FAuthored.isEmpty()) {
            Fail(TRunStep::Checking, esNotAuthored,
                 QStringLiteral(
                     "The folder \"%1\" holds no authored DVD (VIDEO_TS with VIDEO_TS.IFO).")
                     .arg(FJob.FromFolder));
            return false;
        }
        if (!ClaimAuthored())
            return false;
        // A folder from elsewhere, or one whose files were damaged since: it is played through
        // as the run checks its own before burning, so that no coaster is made of it.
        TDiscPlan plan;
        TDiscCheckResult check;
        if (DiscPlanOfFolder(FAuthored, &plan, &check.Failure))
            check = CheckAuthoredDisc(FAuthored, plan, &FCancelled);
        if (!check.Ok) {
            FAuthored.clear(); // nothing of ours to keep: the folder is the user's own
            Fail(TRunStep::Checking, esNotAuthored,
                 QStringLiteral("The DVD structure failed its check: ") + check.Failure,
                 QStringLiteral("CLM_disccheck"), check.Notes);
            return false;
        }
        for (const QString& line : check.Notes)
            Log(line);
        FEstimateMB = FolderSizeMB(FAuthored + QStringLiteral("/VIDEO_TS"));
    }
    // The files of a folder are laid out as the burn lays them out, with the file system and
    // every file's last sector, which the sum of their sizes leaves out.
    qint64 needBlocks = qint64(FEstimateMB) * 1024000 / 2048;
    if (!FJob.FromFolder.isEmpty()) {
        if (const qint64 blocks = LayoutBlocks(FAuthored); blocks > 0) {
            needBlocks = blocks;
            FEstimateMB =
                std::max(FEstimateMB, static_cast<int>((blocks * 2048 + 1023999) / 1024000));
        }
    }
    if (!CheckFreeSpace(FEstimateMB))
        return false;
    if (FJob.Destination == TDestinationKind::Drive && !CheckDrive(FEstimateMB, needBlocks))
        return false;
    return true;
}

qint64 TCreationRun::LayoutBlocks(const QString& authored) {
    FBurner.ClearAll();
    FBurner.SetUDFBridge(true);
    FBurner.CreateDir("\\", "AUDIO_TS");
    FBurner.CreateDir("\\", "VIDEO_TS");
    const QByteArray source = QFile::encodeName(authored + QStringLiteral("/VIDEO_TS"));
    qint64 blocks = 0;
    if (FBurner.InsertDir("\\VIDEO_TS", source.toStdString(), "*.*", true, false)) {
        FBurner.Prepare();
        blocks = FBurner.ImageSize();
    }
    FBurner.ClearAll();
    return blocks;
}

bool TCreationRun::CheckDestination() {
    if (FJob.TargetPath.isEmpty() || FJob.Destination == TDestinationKind::Drive)
        return true;
    const QString path = QFileInfo(FJob.TargetPath).absoluteFilePath();
    QString problem;
    if (FJob.Destination == TDestinationKind::ImageFile) {
        if (QFileInfo(path).isDir())
            problem = OsReason(EISDIR);
        else
            problem = FolderWriteProblem(QFileInfo(path).absolutePath());
        if (problem.isEmpty())
            return true;
        Fail(TRunStep::Checking, esDestination,
             QStringLiteral("Cannot write the disc image to %1: %2").arg(path, problem));
        return false;
    }
    // The folder is made when it is not there yet: the nearest folder above it that is there
    // must take it.
    QString existing = path;
    struct stat st {};
    while (::stat(QFile::encodeName(existing).constData(), &st) != 0 && errno == ENOENT &&
           existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    problem = FolderWriteProblem(existing);
    if (problem.isEmpty())
        return true;
    Fail(TRunStep::Checking, esDestination,
         QStringLiteral("Cannot write the DVD folder into %1: %2").arg(path, problem));
    return false;
}

bool TCreationRun::CheckFreeSpace(int e) {
    struct TNeed {
        QString Folder;
        double MB;
    };
    QList<TNeed> needs;
    const bool convert = FJob.FromFolder.isEmpty();
    if (convert)
        needs << TNeed{FJob.TempFolder, 2.0 * e + 20};
    // What the run writes besides its work folder: the image or the folder copy; the virtual
    // recorder's image goes into the temporary folder.
    QString target;
    if (FJob.Destination == TDestinationKind::ImageFile ||
        FJob.Destination == TDestinationKind::Folder)
        target = FJob.TargetPath;
    else if (FBurner.VirtualRecorder() && FJob.DeviceIndex == FBurner.DeviceCount() - 1)
        target = FJob.TempFolder;
    if (!target.isEmpty())
        needs << TNeed{target, double(e)};
    for (int i = 0; i < needs.size(); ++i) {
        const TFreeSpace space = FreeSpaceOf(needs[i].Folder);
        double need = needs[i].MB;
        bool shared = false;
        for (int k = 0; k < needs.size(); ++k)
            if (k != i && FreeSpaceOf(needs[k].Folder).MountPoint == space.MountPoint &&
                !space.MountPoint.isEmpty()) {
                need += needs[k].MB;
                shared = true;
            }
        if (space.MB >= need)
            continue;
        QString drive = space.MountPoint;
        if (!drive.isEmpty() && !drive.endsWith(QLatin1Char('/')))
            drive += QLatin1Char('/');
        const bool tempOnly = convert && i == 0 && !shared;
        const QString what =
            tempOnly  ? QStringLiteral(" MB required for temporary files to continue.")
            : convert ? QStringLiteral(" MB required for temporary files and the disc to continue.")
                      : QStringLiteral(" MB required for the disc to continue.");
        Fail(TRunStep::Checking, esChecks,
             QStringLiteral("Not enough free space on drive ") + drive + QStringLiteral("\r\n") +
                 QString::number(static_cast<qint64>(std::ceil(need))) + what);
        return false;
    }
    return true;
}

bool TCreationRun::CheckDrive(int e, qint64 needBlocks) {
    if (FJob.DeviceIndex < 0 || FJob.DeviceIndex >= FBurner.DeviceCount() ||
        !FBurner.SelectDevice(FJob.DeviceIndex)) {
        Fail(TRunStep::Checking, esDriveCannotWrite,
             QStringLiteral("There is no drive %1 in the drive list.").arg(FJob.DeviceIndex));
        return false;
    }
    const QString drive = DriveName();
    if (!FBurner.DeviceIsBurner()) {
        Fail(TRunStep::Checking, esDriveCannotWrite,
             QStringLiteral("The drive %1 cannot write discs.").arg(drive));
        return false;
    }
    TMedium medium = FBurner.DiscIs();
    while (medium == mtUNKNOWN) {
        if (!FHost->AskInsertDisc(
                QStringLiteral(
                    "There is no disc in the drive %1.\r\nInsert a blank DVD and press OK.")
                    .arg(drive))) {
            Fail(TRunStep::Checking, esNoDisc,
                 QStringLiteral("There is no disc in the drive %1.").arg(drive));
            return false;
        }
        FBurner.LoadMedium(false);
        medium = FBurner.DiscIs();
    }
    const QString kind = DiscKindText(medium);
    if (IsReadOnlyMedium(medium)) {
        Fail(TRunStep::Checking, esDriveCannotWrite,
             QStringLiteral(
                 "The disc in the drive %1 is read-only (%2). Insert a blank recordable DVD.")
                 .arg(drive, kind));
        return false;
    }
    if (!IsDvdMedium(medium)) {
        Fail(TRunStep::Checking, esDiscNotBlank,
             QStringLiteral(
                 "The disc in the drive %1 is a %2; a DVD-Video disc needs a recordable DVD.")
                 .arg(drive, kind));
        return false;
    }
    if (!AcceptDiscContents(TRunStep::Checking, kind))
        return false;
    const bool writable = FBurner.Writable();
    const bool erasable = FBurner.Erasable();
    if (!writable && !erasable) {
        Fail(TRunStep::Checking, esDiscNotBlank,
             QStringLiteral("The disc in the drive %1 is not blank and cannot be erased.")
                 .arg(drive));
        return false;
    }
    const qint64 freeBlocks = writable ? FBurner.FreeBlocksOnDisc() : FBurner.TotalBlocksOnDisc();
    if (freeBlocks < needBlocks) {
        Fail(TRunStep::Checking, esDiscTooSmall,
             QStringLiteral(
                 "The disc in the drive %1 has room for %2 MB; the disc needs about %3 MB.")
                 .arg(drive)
                 .arg(freeBlocks * 2048 / 1024000)
                 .arg(e));
        return false;
    }
    return true;
}

bool TCreationRun::AcceptDiscContents(TRunStep step, const QString& kind) {
    const burner::TDiscContents c = FBurner.DiscContents();
    if (!c.Read || c.Blank)
        return true;
    const QString drive = DriveName();
    const QString what =
        c.VolumeRead
            ? QStringLiteral("the volume \"%1\" (%2 MB)")
                  .arg(QString::fromStdString(c.Label))
                  .arg(QLocale::c().toString(double(c.VolumeBytes) / (1024 * 1024), 'f', 0))
            : QStringLiteral("data that cannot be read");
    if (FBurner.Erasable()) {
        // The disc the user already agreed to erase (the question is not asked twice).
        if (what == FEraseAgreed)
            return true;
        bool erase = false;
        OnGui([&] {
            erase = FHost->AskEraseDisc(
                QStringLiteral("The %1 in the drive %2 is not blank: it holds %3.\r\nErase it "
                               "and write the video over it? Everything on it will be lost.")
                    .arg(kind, drive, what));
        });
        if (!erase) {
            Fail(step, esDiscNotBlank,
                 QStringLiteral("The %1 in the drive %2 holds %3 and was not erased. Insert a "
                                "blank DVD, or agree to erase this one.")
                     .arg(kind, drive, what));
            return false;
        }
        FEraseAgreed = what;
        Log(QStringLiteral("The %1 in the drive %2 holds %3; it is erased and written over, as "
                           "the user agreed.")
                .arg(kind, drive, what));
        return true;
    }
    if (c.Appendable) {
        Fail(step, esDiscNotBlank,
             QStringLiteral("The %1 in the drive %2 already holds a session (%3) and was left "
                            "open for another. Set-top players do not read a second session: "
                            "insert a blank DVD.")
                 .arg(kind, drive, what));
        return false;
    }
    return true; // closed for good: refused as a disc that cannot be written
}

// ---- preparing ----

bool TCreationRun::ClaimAuthored() {
    // An authored folder of ours lies in a work folder, which a conversion would clean.
    const QFileInfo authored(FAuthored);
    const QString around =
        authored.fileName() == QLatin1String("dvd_out") ? authored.absolutePath() : QString();
    for (const auto& [claim, folder] :
         {std::pair{&FWorkClaim, around}, std::pair{&FAuthoredClaim, FAuthored}}) {
        if (folder.isEmpty())
            continue;
        switch (claim->Claim(folder)) {
        case TFolderClaim::Claimed:
            break;
        case TFolderClaim::Taken:
            FAuthored.clear(); // another run's, not ours to name as kept
            Fail(TRunStep::Checking, esWorkFolder,
                 QStringLiteral("The folder %1 is in use by another run; try again when that run "
                                "has ended.")
                     .arg(folder));
            return false;
        case TFolderClaim::Failed:
            Log(claim->Error() +
                QStringLiteral("; another run at the same time could use this folder too."));
            break;
        }
    }
    return true;
}

bool TCreationRun::Prepare() {
    if (!FJob.FromFolder.isEmpty())
        return true;
    SetStep(TRunStep::Preparing, QStringLiteral("Preparing..."), 0, 0);
    // An authored disc that was never burned is the user's work: ask before it goes.
    const QString base = QDir::cleanPath(FJob.TempFolder) + QStringLiteral("/parvenor_temp");
    QStringList keep;
    for (int n = 0; n <= 20; ++n) {
        const QString folder = n == 0 ? base : base + QLatin1Char('/') + QString::number(n);
        // A folder another run holds is that run's, and no one else's to delete.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(NotBurnedMarker)) ||
            TFolderClaim::IsTaken(folder))
            continue;
        if (!FHost->AskDeleteUnburned(
                QStringLiteral("The folder %1 holds an authored disc that was never burned.\r\n"
                               "Delete it? (No keeps it and uses another folder.)")
                    .arg(folder)))
            keep << folder;
    }
    if (!PrepareWorkFolder(FJob.TempFolder, &FWorkFolder, keep, &FWorkClaim)) {
        Fail(TRunStep::Preparing, esWorkFolder,
             QStringLiteral("Cannot create temporary directory ") + FJob.TempFolder,
             QStringLiteral("CLM_TempDirCreate"));
        return false;
    }
    if (!FWorkClaim.Held())
        Log(FWorkClaim.Error() +
            QStringLiteral("; another run at the same time could use this work folder too."));
    TTaskError error;
    if (!BuildTitleTasks(FEncoder, FJob.Titles, FJob.Standard, FWorkFolder, FTasks, &error)) {
        const QString who = error.Title >= 0 && error.Title < FJob.Titles.size()
                                ? TitleLabel(error.Title, FJob.Titles[error.Title])
                                : QString();
        Fail(TRunStep::Preparing, esConversion, who + error.Message, error.Mark);
        return false;
    }
    if (!FJob.SkipMenu) {
        FAdapter.OnReadFrameCanvas = [this](TFrameInputAdapter*, QPainter& canvas,
                                            const TInputFrameInfo& info) {
            return FMenuTask.FIAReadFrameCanvas(canvas, info.FrameNumber);
        };
        if (!FMenuTask.Add(FEncoder, FAdapter, FJob.Standard, FWorkFolder, &error)) {
            Fail(TRunStep::Preparing, esConversion, error.Message, error.Mark);
            return false;
        }
    }
    // What only the whole run knows: the length to fit on the disc and the disc's frame shape.
    int64_t total = 0;
    for (const TVideoFile& f : FJob.Titles)
        total += std::max<int64_t>(0, f.TimeEnd - f.TimeStart);
    FEncoder.SetTotalTitleLength(total);
    FEncoder.SetDiscType(FJob.DiscType);
    FEncoder.SetQuality(FJob.Quality);
    FEncoder.SetDiscAspect(FEncoder.DecideDiscAspect());
    return true;
}

// ---- Step 1 ----

void TCreationRun::StartConversion() {
    FEncoder.OnProgress = [this](TFFEncoder*, const TProgressInfo& info) {
        FFEncoderProgress(info);
    };
    FEncoder.OnTerminate = [this](TFFEncoder*, const TTerminateInfo& info) {
        FFEncoderTerminate(info);
    };
    FProgress.Tasks = FEncoder.TasksCount();
    FProgress.Task = 1;
    SetStep(TRunStep::Converting,
            QStringLiteral("Step 1: Converting videos to DVD-compatible format..."), 0, 0);
    FConversionStart = QDateTime::currentDateTime();
    FTaskOutputs.clear();
    for (const TOutputOptions& o : FTasks.Outputs)
        FTaskOutputs << o.FileName;
    if (!FJob.SkipMenu)
        FTaskOutputs << FMenuTask.Output.FileName;
    FTaskFinished.assign(size_t(FTaskOutputs.size()), false);
    FTaskFailed = false;
    if (!FEncoder.Start(TFFEncoder::TasksAtOnce())) {
        Fail(TRunStep::Converting, esConversion,
             QStringLiteral("Conversion terminated with error: ") + FEncoder.LastErrMsg(),
             QStringLiteral("CLM_Terminate"));
        return;
    }
    FEncoderActive = true;
}

void TCreationRun::FFEncoderProgress(const TProgressInfo& info) {
    if (FStep != TRunStep::Converting || FDecided)
        return;
    int current = 0, totalGauge = 0;
    if (!ProgressValues(FEncoder.TasksCount(), info.TaskIndex, info.CurrentDuration,
                        info.TotalDuration, &current, &totalGauge))
        return; // unknown length: the gauges stay as they are
    const qint64 elapsed = FElapsed.elapsed();
    const double fraction = (info.TaskIndex + double(info.CurrentDuration) / info.TotalDuration) /
                            std::max(1, FEncoder.TasksCount());
    const qint64 left = RemainingMs(fraction, elapsed);
    FProgress.Task = info.TaskIndex + 1;
    FProgress.StepPercent = std::clamp(current, 0, 100);
    FProgress.TotalPercent = std::clamp(totalGauge, 0, 100);
    FProgress.RemainingMs = left;
    FProgress.Status =
        QStringLiteral("Elapsed %1, remaining %2")
            .arg(Clock(elapsed), left < 0 ? QStringLiteral("--:--:--") : Clock(left));
    SendProgress();
}

void TCreationRun::FFEncoderTerminate(const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) {
        if (size_t(info.TaskIndex) < FTaskFinished.size())
            FTaskFinished[size_t(info.TaskIndex)] = info.Finished;
        FTaskFailed = FTaskFailed || info.Exception;
        if (info.Exception && !FCancelled) {
            // A title that cannot be converted ends the run: no disc without that title.
            const int title = info.TaskIndex;
            const QString who =
                title < FJob.Titles.size() ? TitleLabel(title, FJob.Titles[title]) : QString();
            Fail(TRunStep::Converting, esConversion,
                 QStringLiteral("Conversion terminated with error: ") + who + info.ExceptionMsg,
                 QStringLiteral("CLM_Terminate"), {who + info.ExceptionMsg});
        }
        return;
    }
    if (FTaskFailed)
        RemoveUnfinishedOutputs();
    if (!FCancelled && !FDecided)
        AllTasksEnded();
    OnGui([this] {
        FEncoderActive = false;
        WorkerEnded();
    });
}

// A failed title stops the conversion (the transcoder starts no task after it and stops those
// under way): what the other titles left half-written, or empty, is no title either. Titles that
// were finished stay with the kept work folder.
void TCreationRun::RemoveUnfinishedOutputs() {
    QStringList removed;
    for (qsizetype i = 0; i < FTaskOutputs.size(); ++i) {
        const QFileInfo file(FTaskOutputs[i]);
        if (FTaskFinished[size_t(i)] || !file.isFile() || file.isSymLink())
            continue;
        if (::unlink(QFile::encodeName(file.filePath()).constData()) == 0)
            removed << file.fileName();
        else
            Log(QStringLiteral("Cannot remove the unfinished %1: %2")
                    .arg(file.filePath(), OsReason(errno)));
    }
    if (!removed.isEmpty())
        Log(QStringLiteral("Unfinished files removed: ") + removed.join(QStringLiteral(", ")));
}

// ---- Step 2, on the encoder's terminate thread ----

void TCreationRun::AllTasksEnded() {
    FTasks.Inputs.clear();
    FTasks.Outputs.clear();
    QStringList labels;
    for (const TVideoFile& f : FJob.Titles)
        labels << f.DestinationTitle;
    const TMenuLayout layout = RunMenuLayout(FJob.Menu, labels, FJob.Standard);
    if (!FJob.SkipMenu) {
        SetStep(TRunStep::Subpictures,
                QStringLiteral("Step 1: Converting videos to DVD-compatible format..."), 100, 60);
        const TStepResult r = MakeMenuSubpictures(ProgramFolder(), FWorkFolder, FJob.Standard,
                                                  FJob.Menu, layout, &FCancelled);
        if (FCancelled)
            return;
        if (!r.Ok) {
            Fail(TRunStep::Subpictures, esSubpictures, QStringLiteral("Error creating DVD Menu"),
                 QStringLiteral("CLM_spumux"), QStringList{r.Message} + r.LogLines);
            return;
        }
    }
    SetStep(TRunStep::Authoring, QStringLiteral("Step 2: Building DVD structure..."), 0, 60);
    OnGui([this] {
        const int interval =
            AuthoringTimerInterval(FConversionStart.msecsTo(QDateTime::currentDateTime()));
        if (interval > 0)
            FAuthoringTimer.start(interval);
    });
    QStringList chapters;
    for (const TVideoFile& f : FJob.Titles)
        chapters << ChapterList(f.TrimmedLength, FJob.ChapterMinutes);
    // A disc of more than one layer changes layers where a cell starts, on a whole ECC block:
    // its titles get plain cells every few seconds besides their chapters. A single layer disc
    // is authored as it always was.
    std::vector<TTitleCells> cells;
    if (FJob.DiscType == TDiscType::DVD9 || FEstimateMB > DiscCapacity[0]) {
        std::vector<qint64> bytes, lengths;
        for (int i = 0; i < FJob.Titles.size(); ++i) {
            bytes.push_back(
                QFileInfo(FWorkFolder + QStringLiteral("/title%1.mpg").arg(i + 1)).size());
            lengths.push_back(FJob.Titles[i].TrimmedLength);
        }
        const auto middle = DiscMiddleInTitles(bytes, lengths);
        for (size_t i = 0; i < lengths.size(); ++i)
            cells.push_back(LayerBreakCells(lengths[i], chapters[qsizetype(i)], middle[i].first,
                                            middle[i].second));
    }
    const TStepResult r =
        AuthorDvd(FWorkFolder, static_cast<int>(FJob.Titles.size()), FJob.Standard,
                  FJob.SkipMenu ? nullptr : &layout, chapters, &FCancelled, cells);
    OnGui([this] { FAuthoringTimer.stop(); });
    if (FCancelled)
        return;
    if (!r.Ok) {
        Fail(TRunStep::Authoring, esAuthoring, QStringLiteral("Building DVD structure"),
             QStringLiteral("CLM_dvdauthor"), QStringList{r.Message} + r.LogLines);
        return;
    }
    // Nothing is burned that a player could not use; the authored folder stays for inspection.
    const TStepResult check =
        CheckDiscBeforeBurn(FWorkFolder, FJob.Titles, !FJob.SkipMenu, &FCancelled);
    if (FCancelled)
        return;
    if (!check.Ok) {
        OnGui([this] { FAuthored = FWorkFolder + QStringLiteral("/dvd_out"); });
        Fail(TRunStep::Authoring, esAuthoring, check.Message, QStringLiteral("CLM_disccheck"),
             check.LogLines);
        return;
    }
    for (const QString& line : check.LogLines)
        Log(line);
    // The authored disc is the user's evening of work: it stays until it has been burned.
    const QString authored = FWorkFolder + QStringLiteral("/dvd_out");
    QString why;
    if (!WriteFileAtomically(FWorkFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker),
                             "The authored disc in dvd_out has not been burned yet.\n", &why))
        Log(QStringLiteral("Cannot mark the authored disc as not yet burned (%1): a later run "
                           "may not ask before it deletes it.")
                .arg(why));
    OnGui([this, authored] { FAuthored = authored; });
    StartBurn(authored);
}

void TCreationRun::AuthoringTick() {
    if (FProgress.StepPercent <= 97) {
        ++FProgress.StepPercent;
        SendProgress();
    }
}

// ---- Step 3 ----

bool TCreationRun::BurnLayout(const QString& authored) {
    FBurner.ClearAll();
    Log(QStringLiteral("INSERTING STRUCTURE ON DVD"));
    FBurner.SetUDFBridge(true);
    FBurner.CreateDir("\\", "AUDIO_TS");
    FBurner.CreateDir("\\", "VIDEO_TS");
    const QByteArray source = QFile::encodeName(authored + QStringLiteral("/VIDEO_TS"));
    if (!FBurner.InsertDir("\\VIDEO_TS", source.toStdString(), "*.*", true, false)) {
        Fail(TRunStep::Burning, esBurn,
             QStringLiteral("Failed to insert video directory to burner layout"),
             QStringLiteral("CLM_BurnerInsertDir"));
        return false;
    }
    FBurner.SetVolumeID(FJob.VolumeLabel.toStdString());
    // A video disc is finalised so that set-top players read it, unless the user chose to
    // leave it open.
    FBurner.SetFinalizeDisc(FJob.FinalizeDisc);
    // Success is reported only for a disc whose sectors were read back and found as written.
    FBurner.SetVerifyAfterBurn(true);
    FBurner.Prepare();
    if (FJob.Destination == TDestinationKind::Drive) {
        // A double layer disc changes layers where a cell starts; without the cells such a
        // disc is refused, while one that fits a single layer is still burned.
        QString why;
        if (auto starts = VideoCellStarts(authored, FBurner, &why)) {
            FBurner.SetLayerBreakCandidates(std::move(*starts));
        } else {
            Log(QStringLiteral("The cells of the video cannot be read (%1); a disc that needs "
                               "a layer break will be refused")
                    .arg(why));
            FBurner.SetLayerBreakCandidates({});
        }
    }
    return true;
}

bool TCreationRun::CopyToFolder(const QString& authored) {
    const TFolderWrite w = WriteDvdFolder(authored + QStringLiteral("/VIDEO_TS"), FJob.TargetPath,
                                          &FCommitGate, &FCancelled);
    if (w.Ok || w.Cancelled)
        return w.Ok;
    Fail(TRunStep::Burning, esDestination,
         QStringLiteral("Cannot write the DVD folder into %1: %2").arg(FJob.TargetPath, w.Reason()),
         QStringLiteral("CLM_WriteFailed"), {w.Error});
    return false;
}

void TCreationRun::RemoveLeftovers() {
    // A run that was killed while writing leaves its hidden, unfinished copy beside the target;
    // nobody holds it any more.
    QString target;
    if (FJob.Destination == TDestinationKind::ImageFile)
        target = FJob.TargetPath;
    else if (FJob.Destination == TDestinationKind::Folder && !FJob.TargetPath.isEmpty())
        target = QDir::cleanPath(FJob.TargetPath) + QStringLiteral("/VIDEO_TS");
    if (target.isEmpty())
        return;
    for (const std::string& left :
         burner::RemoveStaleParts(QFile::encodeName(target).toStdString()))
        Log(QStringLiteral("Removed %1, left unfinished by an interrupted run")
                .arg(QDir::toNativeSeparators(QFile::decodeName(left.c_str()))));
}

void TCreationRun::StartBurn(const QString& authored) {
    SetStep(TRunStep::Burning,
            FJob.Destination == TDestinationKind::ImageFile
                ? QStringLiteral("Step 3: Writing the disc image...")
            : FJob.Destination == TDestinationKind::Folder
                ? QStringLiteral("Step 3: Writing the DVD folder...")
                : QStringLiteral("Step 3: Burning DVD..."),
            0, 80);
    if (FCancelled || FDecided)
        return;
    if (FJob.Destination == TDestinationKind::Folder) {
        // Without a target the authored folder itself is the result.
        if (FJob.TargetPath.isEmpty() || CopyToFolder(authored)) {
            OnGui([this, authored] {
                FOutcome.MadeKind = TDestinationKind::Folder;
                FOutcome.Made = FJob.TargetPath.isEmpty()
                                    ? authored
                                    : QFileInfo(FJob.TargetPath).absoluteFilePath();
            });
            Succeed();
        }
        return;
    }
    if (!BurnLayout(authored))
        return;
    const bool drive = FJob.Destination == TDestinationKind::Drive;
    bool started = false;
    OnGui([this] {
        FBurner.Dispatcher = GuiDispatcher(this);
        FBurner.OnWriteDone = [this](burner::TDiscBurner*, std::uint8_t, bool failed) {
            BurnerWriteDone(failed);
        };
        // The write-done event may come before this thread goes on: the run waits for it.
        FBurnActive = true;
    });
    // A cancel that came before the burner was busy is remembered here; one that comes while
    // Burn starts reaches the burner through AbortOperation, or is honoured just below.
    if (!FCancelled) {
        if (drive) {
            if (FJob.Speed > 0)
                // 1x of a DVD is 1,385 KB/s (only DVDs get this far).
                FBurner.SetDeviceSpeed(
                    0, static_cast<std::uint16_t>(std::min(65535, FJob.Speed * 1385)));
            // The disc may have been changed while the titles were converted.
            if (AcceptDiscContents(TRunStep::Burning, DiscKindText(FBurner.DiscIs()))) {
                OnGui([this] { FDriveBurn = true; });
                FDiscAtStake = true;
                started = FBurner.Burn();
            }
        } else {
            FImageFile = FJob.TargetPath;
            started =
                FBurner.BuildISOImage(QFile::encodeName(FImageFile).toStdString(), &FCommitGate);
        }
    }
    if (started && FCancelled)
        FBurner.AbortOperation();
    if (!started) {
        if (FDiscAtStake.exchange(false) && FCancelled)
            for (const QString& line : StopBeforeWriteLines(FBurner))
                Log(line);
        OnGui([this] {
            FBurnActive = false;
            FDiscTouched = false;
            WorkerEnded();
        });
        const QString reason = QString::fromStdString(FBurner.FileErrorReason());
        if (!FCancelled)
            Fail(TRunStep::Burning, esBurn,
                 QStringLiteral(">>> WRITE FAILED. Error: ") +
                     QString::fromStdString(FBurner.ErrorString()),
                 QStringLiteral("CLM_WriteFailed"),
                 reason.isEmpty() ? QStringList() : QStringList{reason});
        return;
    }
    OnGui([this] {
        if (FBurnActive)
            FWriteTimer.start();
        LogWritingStarted();
    });
}

void TCreationRun::LogWritingStarted() {
    // A short image can be written before this thread gets back to the GUI thread: the line
    // goes out once, before the write-done lines either way.
    if (FWritingLogged)
        return;
    FWritingLogged = true;
    Log(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
        QStringLiteral(" >>> WRITING DISC ... "));
}

void TCreationRun::tmrWriteTimer() {
    const auto status = FBurner.ComponentStatus();
    if (status == 10) {
        // Reading the written sectors back.
        const uint64_t size = std::max<uint32_t>(1, FBurner.VerifySize());
        FProgress.StepPercent =
            static_cast<int>(std::min<uint64_t>(100, FBurner.VerifyProgress() * 100 / size));
        FProgress.Status = QStringLiteral("Checking the disc: ") +
                           BurnStatusText(FBurner.VerifyProgress(), FBurner.VerifySize());
        SendProgress();
        return;
    }
    if (status != 1 && status != 4)
        return;
    const uint64_t size = std::max<uint32_t>(1, FBurner.ImageSize());
    FProgress.StepPercent =
        static_cast<int>(std::min<uint64_t>(100, FBurner.BlocksWritten() * 100 / size));
    FProgress.Status = BurnStatusText(FBurner.BlocksWritten(), FBurner.ImageSize());
    SendProgress();
}

void TCreationRun::BurnerWriteDone(bool writeFailed) {
    FWriteTimer.stop();
    LogWritingStarted();
    const QTime now = QDateTime::currentDateTimeUtc().time();
    const QString time =
        QString::asprintf("%.2d:%.2d:%.3d", now.minute(), now.second(), now.msec());
    const bool drive = FJob.Destination == TDestinationKind::Drive;
    FDiscAtStake = false;
    FDiscTouched = drive && writeFailed && FBurner.DiscWritten();
    if (writeFailed && FCancelled && drive && !FDiscTouched)
        for (const QString& line : StopBeforeWriteLines(FBurner))
            Log(line);
    if (writeFailed) {
        const QString reason = QString::fromStdString(FBurner.FileErrorReason());
        Log(time + QStringLiteral(" >>> WRITE DONE WITH ERROR (") +
            QString::fromStdString(FBurner.ErrorString()) +
            (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QStringLiteral(")."));
        if (!FCancelled)
            Fail(TRunStep::Burning, esBurn, QStringLiteral("Burning failed"));
    } else {
        Log(time + QStringLiteral(" >>> WRITE DONE."));
        if (const std::string layers = FBurner.LayerBreakNote(); !layers.empty())
            Log(QString::fromStdString(layers));
        if (const std::string closing = FBurner.DiscClosing(); !closing.empty())
            Log(QString::fromStdString(closing)); // how the disc was left
        if (const std::string checked = FBurner.DiscChecked(); !checked.empty())
            Log(QString::fromStdString(checked));
    }
    if (drive) {
        FBurner.FlushCache();
        FBurner.EjectMedium(false);
    }
    if (!writeFailed) {
        FProgress.StepPercent = 100;
        FProgress.TotalPercent = 100;
        SendProgress();
        const bool recorder =
            drive && FBurner.VirtualRecorder() && FJob.DeviceIndex == FBurner.DeviceCount() - 1;
        if (recorder && !FBurner.LastImagePath().empty()) {
            Log(QStringLiteral("Disc image written to ") +
                QString::fromStdString(FBurner.LastImagePath()));
            FOutcome.MadeKind = TDestinationKind::ImageFile;
            FOutcome.Made = QString::fromStdString(FBurner.LastImagePath());
        } else if (drive) {
            FOutcome.MadeKind = TDestinationKind::Drive;
            FOutcome.Made = DriveName();
        } else {
            FOutcome.MadeKind = TDestinationKind::ImageFile;
            FOutcome.Made = QFileInfo(FImageFile).absoluteFilePath();
        }
        Succeed();
    }
    FBurnActive = false;
    WorkerEnded();
}
