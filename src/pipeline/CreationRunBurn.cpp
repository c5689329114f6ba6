// The last step of a creation run, on the run's thread: the authored disc laid out and burned on
// a drive, written as an image file, or copied as a DVD folder; the write followed until its end.
#include "pipeline/CreationRun.h"

#include "pipeline/CellStarts.h"
#include "pipeline/CreationRunParts.h"
#include "pipeline/DvdFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cerrno>
#include <cstring>

using namespace creationrun;

namespace {

// How often the gauges follow a write.
constexpr std::chrono::milliseconds WriteProgressInterval{50};

// Why a write failed, as the user reads it: the burner's text without its error number, the
// file it could not make named plainly, and the system's reason.
QString WriteCause(const std::string& error, const std::string& reason) {
    QString cause = QString::fromStdString(error);
    static const QRegularExpression number(QStringLiteral("^Hardware Error \\d+: "));
    cause.remove(number);
    static const QRegularExpression file(QStringLiteral("^Error (creating|opening) file \\\\(.*)\\\\$"));
    if (const QRegularExpressionMatch m = file.match(cause); m.hasMatch())
        cause = (m.captured(1) == QLatin1String("creating") ? QStringLiteral("cannot create ")
                                                            : QStringLiteral("cannot open ")) +
                m.captured(2);
    if (cause == QLatin1String("Unknown/No Error!"))
        cause.clear();
    // The drive's sense key and codes, as "(03/0C/00)": said to be the sense.
    static const QRegularExpression sense(QStringLiteral("\\(([0-9A-F]{2}/[0-9A-F]{2}/[0-9A-F]{2})\\)"));
    cause.replace(sense, QStringLiteral("(sense \\1)"));
    const QString why = QString::fromStdString(reason);
    if (!why.isEmpty())
        cause = cause.isEmpty() ? why : cause + QStringLiteral(" (") + why + QLatin1Char(')');
    return cause.isEmpty() ? QStringLiteral("the burner gave no reason") : cause;
}

} // namespace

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

// ---- Step 3 ----

void TCreationRun::Burn(const QString& authored) {
    // Without a target the authored folder itself is the result: nothing is written.
    if (FJob.Destination != TDestinationKind::Folder || !FJob.TargetPath.isEmpty())
        EnterStep(TRunStep::Burning, TRunClock::Writing,
                  FJob.Destination == TDestinationKind::ImageFile
                      ? QStringLiteral("Writing the disc image...")
                  : FJob.Destination == TDestinationKind::Folder
                      ? QStringLiteral("Writing the DVD folder...")
                      : QStringLiteral("Burning DVD..."));
    else
        FStep = TRunStep::Burning;
    if (FCancelled || FDecided)
        return;
    if (FJob.Destination == TDestinationKind::Folder) {
        // Without a target the authored folder itself is the result.
        if (FJob.TargetPath.isEmpty() || CopyToFolder(authored)) {
            LogPlanAgainstWritten(qint64(FolderSizeMB(authored + QStringLiteral("/VIDEO_TS"))) * 1024000);
            Succeed(TDestinationKind::Folder, FJob.TargetPath.isEmpty()
                                                  ? authored
                                                  : QFileInfo(FJob.TargetPath).absoluteFilePath());
        }
        return;
    }
    if (BurnLayout(authored) && StartWrite())
        FollowWrite();
}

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

bool TCreationRun::StartWrite() {
    const bool drive = FJob.Destination == TDestinationKind::Drive;
    // The write's end is taken where the engine reports it, on its writer's thread, and this
    // thread wakes for it.
    FBurner.Dispatcher = nullptr;
    FBurner.OnWriteDone = [this](burner::TDiscBurner*, std::uint8_t, bool failed) {
        {
            std::lock_guard lock(FSignalLock);
            FWriteEnded = true;
            FWriteFailed = failed;
        }
        FSignal.notify_all();
    };
    bool started = false;
    // A cancel that came before the burner was busy is remembered here; one that comes while
    // Burn starts reaches the burner through AbortOperation, or is honoured just below.
    if (!FCancelled) {
        if (drive) {
            // 1x of a DVD is 1,385 KB/s (only DVDs get this far). "Max" (0) is sent too, as
            // the drive's maximum: the drive keeps the last speed it was given, which reading
            // the speed list leaves at its lowest.
            FBurner.SetDeviceSpeed(
                0, static_cast<std::uint16_t>(std::min(65535, std::max(0, FJob.Speed) * 1385)));
            if (const int speed = FBurner.WriteSpeed(); speed > 0)
                Log(QStringLiteral("Write speed: %1x (%2 KB/s), as the drive reports it")
                        .arg(QString::number(speed / 1385.0, 'g', 3))
                        .arg(speed));
            // The disc may have been changed while the titles were converted: only what the
            // user agreed to in the checks is written over.
            if (AcceptDiscContents(TRunStep::Burning, DiscKindText(FBurner.DiscIs()), false)) {
                FDriveBurn = true;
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
    if (started)
        return true;
    if (FDiscAtStake.exchange(false) && FCancelled)
        for (const QString& line : StopBeforeWriteLines(FBurner))
            Log(line);
    FDiscTouched = false;
    const std::string reason = FBurner.FileErrorReason();
    const std::string error = FBurner.ErrorString();
    if (!FCancelled)
        Fail(TRunStep::Burning, esBurn, WriteFailedText(WriteCause(error, reason)),
             QStringLiteral("CLM_WriteFailed"),
             {QStringLiteral(">>> WRITE FAILED. Error: ") + QString::fromStdString(error) +
              (reason.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(reason))});
    // A write refused after its reader started still reports its end.
    bool ended = false, failed = false;
    {
        std::lock_guard lock(FSignalLock);
        ended = FWriteEnded;
        failed = FWriteFailed;
    }
    if (ended)
        WriteDone(failed);
    return false;
}

QString TCreationRun::WriteFailedText(const QString& cause) const {
    const bool drive = FJob.Destination == TDestinationKind::Drive;
    QString text = cause;
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    if (!drive && cause.contains(full)) {
        const QString folder = QFileInfo(QFileInfo(FJob.TargetPath).absoluteFilePath()).absolutePath();
        const TFreeSpace space = FreeSpaceOf(folder);
        text = QStringLiteral("no space left on %1 (needs %2, %3 free)")
                   .arg(space.MountPoint.isEmpty() ? folder : space.MountPoint,
                        SizeText(qint64(FBurner.ImageSize()) * 2048),
                        SizeText(qint64(space.MB * 1024 * 1024)));
    }
    return (drive ? QStringLiteral("Burning failed: ") : QStringLiteral("Writing the image failed: ")) +
           text;
}

void TCreationRun::LogPlanAgainstWritten(qint64 writtenBytes) {
    if (FSizePlan.Titles.isEmpty())
        return; // --from-folder: nothing was planned
    QVector<int64_t> titles;
    for (int i = 0; i < FSizePlan.Titles.size(); ++i) {
        const QFileInfo f(FWorkFolder + QStringLiteral("/title%1.mpg").arg(i + 1));
        titles << (f.exists() ? f.size() : -1);
    }
    for (const QString& line : SizePlanComparison(FSizePlan, writtenBytes, titles))
        Log(line);
}

void TCreationRun::FollowWrite() {
    LogWritingStarted();
    bool failed = false;
    {
        std::unique_lock lock(FSignalLock);
        while (!FSignal.wait_for(lock, WriteProgressInterval, [this] { return FWriteEnded; })) {
            lock.unlock();
            ShowWriteProgress();
            lock.lock();
        }
        failed = FWriteFailed;
    }
    WriteDone(failed);
}

void TCreationRun::ShowWriteProgress() {
    const burner::TBurnProgress burn = FBurner.BurnProgress();
    QString status = BurnStatusText(burn.BlocksDone, burn.BlocksTotal);
    // Every sector is written, then read back and compared: each is half of the step.
    const double share =
        std::min(1.0, double(burn.BlocksDone) / double(std::max<uint64_t>(1, burn.BlocksTotal)));
    double done = 0;
    switch (burn.State) {
    case burner::TBurnProgress::Verifying:
        status = QStringLiteral("Checking the disc: ") + status;
        done = 0.5 + 0.5 * share;
        break;
    case burner::TBurnProgress::Writing:
    case burner::TBurnProgress::Closing:
        done = 0.5 * share;
        break;
    default:
        return; // the drive is being readied, or the write winds down: the gauges stay
    }
    std::lock_guard lock(FProgressLock);
    FClock.WriteAt(done);
    FProgress.Status = status;
    SendProgress();
}

void TCreationRun::LogWritingStarted() {
    // A write refused at its start reports its end too: the line goes out once, before the
    // write-done lines either way.
    if (FWritingLogged)
        return;
    FWritingLogged = true;
    Log(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
        QStringLiteral(" >>> WRITING DISC ... "));
}

void TCreationRun::WriteDone(bool writeFailed) {
    LogWritingStarted();
    const QTime now = QDateTime::currentDateTimeUtc().time();
    const QString time =
        QString::asprintf("%.2d:%.2d:%.3d", now.minute(), now.second(), now.msec());
    const bool drive = FJob.Destination == TDestinationKind::Drive;
    // The run's end is decided before the drive is flushed and the disc ejected, which takes a
    // while: a cancel meanwhile finds the burn over, as it is.
    const bool recorder =
        drive && FBurner.VirtualRecorder() && FJob.DeviceIndex == FBurner.DeviceCount() - 1;
    const QString recorderImage =
        recorder ? QString::fromStdString(FBurner.LastImagePath()) : QString();
    if (!writeFailed) {
        if (!recorderImage.isEmpty())
            Succeed(TDestinationKind::ImageFile, recorderImage);
        else if (drive)
            Succeed(TDestinationKind::Drive, DriveName());
        else
            Succeed(TDestinationKind::ImageFile, QFileInfo(FImageFile).absoluteFilePath());
    }
    // The cause is read once: the burner hands its error out a single time.
    const std::string error = writeFailed ? FBurner.ErrorString() : std::string();
    const std::string reason = writeFailed ? FBurner.FileErrorReason() : std::string();
    if (writeFailed && !FCancelled)
        Fail(TRunStep::Burning, esBurn, WriteFailedText(WriteCause(error, reason)));
    FDiscAtStake = false;
    FDiscTouched = drive && writeFailed && FBurner.DiscWritten();
    if (writeFailed && FCancelled && drive && !FDiscTouched)
        for (const QString& line : StopBeforeWriteLines(FBurner))
            Log(line);
    if (writeFailed) {
        Log(time + QStringLiteral(" >>> WRITE FAILED (") + QString::fromStdString(error) +
            (reason.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(reason)) +
            QStringLiteral(")."));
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
    if (writeFailed)
        return;
    LogPlanAgainstWritten(qint64(FBurner.ImageSize()) * 2048);
    {
        std::lock_guard lock(FProgressLock);
        FClock.WriteAt(1.0);
        SendProgress();
    }
    if (!recorderImage.isEmpty())
        Log(QStringLiteral("Disc image written to ") + recorderImage);
}
