// The plan of a creation run, on the thread that starts it: every check that can refuse the job
// before anything is written, and every question for the user. What was found and agreed goes
// into the plan, by which the work then goes without asking again.
#include "pipeline/CreationRun.h"

#include "burner/LayerBreak.h"
#include "pipeline/CellStarts.h"
#include "pipeline/CreationRunParts.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/SizePlan.h"
#include "project/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace creationrun;
using namespace burner; // TMedium and its values

namespace {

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

bool IsDvdMedium(TMedium m) {
    return m >= mtDVDROM && m <= mtDVDPLUSRDL;
}

} // namespace

void TCreationRun::MakePlan() {
    SetStep(TRunStep::Checking, QStringLiteral("Checking..."), 0, 0);
    FLayerCells = false;
    FFolderCells.reset();
    RemoveLeftovers();
    // A cancel while the checks ran (they may ask the user) ends the run before it starts.
    if (!Checks() || FDecided)
        return;
    if (FJob.FromFolder.isEmpty()) {
        SetStep(TRunStep::Preparing, QStringLiteral("Preparing..."), 0, 0);
        AskAboutUnburned();
        if (FDecided)
            return;
    }
    FPlan.Accepted = true;
}

bool TCreationRun::Checks() {
    if (!CheckDestination())
        return false;
    if (FJob.FromFolder.isEmpty() ? !CheckTitles() : !CheckAuthoredFolder())
        return false;
    // Titles: the size plan's disc. A folder: its files laid out as the burn lays them out, with
    // the file system and every file's last sector, which the sum of their sizes leaves out.
    qint64 discBytes = FSizePlan.DiscBytes;
    qint64 workBytes = FSizePlan.WorkBytes;
    if (!FJob.FromFolder.isEmpty()) {
        workBytes = 0; // nothing is converted
        discBytes = qint64(FPlan.EstimateMB) * 1024000;
        if (const qint64 blocks = LayoutBlocks(FAuthored); blocks > 0)
            discBytes = std::max(discBytes, blocks * 2048);
    }
    FPlan.NeedBlocks = (discBytes + 2047) / 2048;
    FPlan.EstimateMB = SizeMB(discBytes);
    if (!CheckFreeSpace(workBytes, discBytes))
        return false;
    if (FJob.Destination == TDestinationKind::Drive && !CheckDrive(discBytes))
        return false;
    return true;
}

bool TCreationRun::CheckTitles() {
    if (FJob.Titles.isEmpty()) {
        Fail(TRunStep::Checking, esUsage,
             QStringLiteral("There are no titles to put on the disc. Add video files first."));
        return false;
    }
    for (int i = 0; i < FJob.Titles.size(); ++i) {
        const TVideoFile& title = FJob.Titles[i];
        const QString problem = TitleProblem(title);
        if (!problem.isEmpty()) {
            Fail(TRunStep::Checking, esChecks, TitleLabel(i, title) + problem);
            return false;
        }
        // The tracks chosen against what the source holds: the DVD's limits, streams that exist,
        // are of their track's kind and can be decoded. The message names the title.
        const QString tracks = TrackChoiceMessage(title.Tracks, title.Streams, title.DestinationTitle);
        if (!tracks.isEmpty()) {
            Fail(TRunStep::Checking, esChecks, tracks + QLatin1Char('.'));
            return false;
        }
    }
    // What the encoder will make of every title, and so the disc: every check below goes by it.
    FSizePlan = PlanDiscSize(FJob);
    FPlan.EstimateMB = SizeMB(FSizePlan.DiscBytes);
    for (const QString& line : SizePlanLines(FSizePlan))
        Log(line);
    if (!FSizePlan.Fits()) {
        if (!FHost->AskOverCapacity(QStringLiteral(
                "The ouput size may be over the selected disk.\r\nWould you like to continue?"))) {
            Decide(TRunOutcome::Failed, TRunStep::Checking, esCapacity, QString(), QString());
            return false;
        }
        FPlan.OverCapacityAccepted = true;
    }
    if (!FJob.SkipMenu && FJob.Menu.BackgroundImage.isEmpty()) {
        // No picture: the buttons on black.
        FMenuTask.Background = QImage(720, FJob.Standard.FrameHeight, QImage::Format_RGB32);
        FMenuTask.Background.fill(Qt::black);
    } else if (!FJob.SkipMenu) {
        FMenuTask.Background = QImage(FJob.Menu.BackgroundImage);
        if (FMenuTask.Background.isNull()) {
            Fail(TRunStep::Checking, esChecks,
                 QStringLiteral("Cannot load the menu background picture \"%1\".")
                     .arg(FJob.Menu.BackgroundImage));
            return false;
        }
    }
    return true;
}

bool TCreationRun::CheckAuthoredFolder() {
    FAuthored = AuthoredRoot(FJob.FromFolder);
    if (FAuthored.isEmpty()) {
        Fail(TRunStep::Checking, esNotAuthored,
             QStringLiteral("The folder \"%1\" holds no authored DVD (VIDEO_TS with VIDEO_TS.IFO).")
                 .arg(FJob.FromFolder));
        return false;
    }
    if (!ClaimAuthored())
        return false;
    // A folder from elsewhere, or one whose files were damaged since: it is played through as
    // the run checks its own before burning, so that no coaster is made of it.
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
    FPlan.AuthoredFolder = FAuthored;
    FPlan.EstimateMB = FolderSizeMB(FAuthored + QStringLiteral("/VIDEO_TS"));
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
        // Where a double layer disc could change layers in this folder's video.
        FFolderCells = VideoCellStarts(authored, FBurner);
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

bool TCreationRun::CheckFreeSpace(qint64 workBytes, qint64 discBytes) {
    struct TNeed {
        QString Folder;
        double MB;
    };
    QList<TNeed> needs;
    const bool convert = FJob.FromFolder.isEmpty();
    // The work folder at its fullest (the converted titles beside their authored copy), and
    // the image or folder the run writes.
    if (convert)
        needs << TNeed{FJob.TempFolder, double(workBytes) / 1024000};
    // What the run writes besides its work folder: the image or the folder copy; the virtual
    // recorder's image goes into the temporary folder.
    QString target;
    if (FJob.Destination == TDestinationKind::ImageFile ||
        FJob.Destination == TDestinationKind::Folder)
        target = FJob.TargetPath;
    else if (FBurner.VirtualRecorder() && FJob.DeviceIndex == FBurner.DeviceCount() - 1)
        target = FJob.TempFolder;
    if (!target.isEmpty())
        needs << TNeed{target, double(discBytes) / 1024000};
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

bool TCreationRun::CheckDrive(qint64 discBytes) {
    const qint64 needBlocks = (discBytes + 2047) / 2048;
    if (FJob.DeviceIndex < 0 || FJob.DeviceIndex >= FBurner.DeviceCount() ||
        !FBurner.SelectDevice(FJob.DeviceIndex)) {
        Fail(TRunStep::Checking, esDriveCannotWrite,
             QStringLiteral("There is no drive %1 in the drive list.").arg(FJob.DeviceIndex));
        return false;
    }
    const QString drive = DriveName();
    FPlan.DriveName = drive;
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
    FPlan.DiscKind = kind;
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
    if (!AcceptDiscContents(TRunStep::Checking, kind, true))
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
    const QString room = QStringLiteral("The disc in the drive %1 has room for %2 MB; the disc needs about %3 MB")
                             .arg(drive)
                             .arg(freeBlocks * 2048 / 1024000)
                             .arg(SizeMB(discBytes));
    if (freeBlocks < needBlocks) {
        // A double layer job on a single layer disc: what the user must change is the disc.
        const bool twoLayers = FJob.DiscType == TDiscType::DVD9 || FSizePlan.NeedsTwoLayers();
        const bool singleLayer = medium != mtDVDPLUSRDL;
        Fail(TRunStep::Checking, esDiscTooSmall,
             room + (twoLayers && singleLayer && FJob.FromFolder.isEmpty()
                         ? QStringLiteral(": the %1 is a single layer disc, and this job needs a "
                                          "double layer one (DVD+R DL).")
                               .arg(kind)
                         : QStringLiteral(".")));
        return false;
    }
    // Layer 1 may hold no more than layer 0, which ends on a whole ECC block of 16 sectors at
    // most half way through the disc.
    if (medium == mtDVDPLUSRDL && writable) {
        const qint64 layer0 = freeBlocks / 2 / 16 * 16;
        if (needBlocks > 2 * layer0) {
            Fail(TRunStep::Checking, esDiscTooSmall,
                 room + QStringLiteral(": layer 0 holds %1 sectors and cannot hold its half of "
                                       "%2 sectors.")
                            .arg(layer0)
                            .arg(needBlocks));
            return false;
        }
        if (needBlocks > layer0)
            return CheckLayerBreak(layer0, needBlocks);
    }
    return true;
}

bool TCreationRun::CheckLayerBreak(qint64 layer0, qint64 needBlocks) {
    if (FJob.FromFolder.isEmpty()) {
        // The titles get cells to change layers at, as for a double layer job.
        FLayerCells = true;
        Log(QStringLiteral("The disc needs both layers (%1 sectors, layer 0 holds %2): the titles "
                           "get cells where the layers may change.")
                .arg(needBlocks)
                .arg(layer0));
        return true;
    }
    // An authored folder's cells are where they are: one of them must start where layer 0 may
    // end, or the burn would be refused after the drive was readied.
    const burner::TLayerBreakPlan plan =
        FFolderCells ? burner::PlanLayerBreak(*FFolderCells, std::uint32_t(needBlocks),
                                              std::uint32_t(layer0))
                     : burner::TLayerBreakPlan{burner::TLayerBreakPlan::NoBoundary, 0,
                                               std::uint32_t((needBlocks + 1) / 2),
                                               std::uint32_t(layer0)};
    if (plan.Kind != burner::TLayerBreakPlan::NoBoundary)
        return true;
    Fail(TRunStep::Checking, esDiscTooSmall,
         QStringLiteral("The disc in the drive %1 is too small for this folder on one layer "
                        "(layer 0 holds %2 sectors of %3), and no cell of the folder's video "
                        "starts between sectors %4 and %5, where layer 0 could end: it was "
                        "authored for a single layer disc. Insert a disc of %3 sectors or more "
                        "on one layer.")
             .arg(DriveName())
             .arg(layer0)
             .arg(needBlocks)
             .arg(plan.Lowest)
             .arg(plan.Highest));
    return false;
}

bool TCreationRun::AcceptDiscContents(TRunStep step, const QString& kind, bool ask) {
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
        // The disc the user already agreed to erase (the question is not asked twice). Before
        // the burn nobody is asked: a disc swapped for one holding something else was not
        // agreed to, and is refused as a disc the user would not have erased.
        if (what == FPlan.EraseAgreed)
            return true;
        const bool erase =
            ask &&
            FHost->AskEraseDisc(
                QStringLiteral("The %1 in the drive %2 is not blank: it holds %3.\r\nErase it "
                               "and write the video over it? Everything on it will be lost.")
                    .arg(kind, drive, what));
        if (!erase) {
            Fail(step, esDiscNotBlank,
                 QStringLiteral("The %1 in the drive %2 holds %3 and was not erased. Insert a "
                                "blank DVD, or agree to erase this one.")
                     .arg(kind, drive, what));
            return false;
        }
        FPlan.EraseAgreed = what;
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

void TCreationRun::AskAboutUnburned() {
    // An authored disc that was never burned is the user's work: ask before it goes.
    const QString base = QDir::cleanPath(FJob.TempFolder) + QStringLiteral("/parvenor_temp");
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
            FPlan.KeptUnburned << folder;
    }
}
