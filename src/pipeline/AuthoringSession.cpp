/*
 * Gives a front end one program folder, one encoder and one burner, and passes most calls straight
 * to them. The folder is fixed in the constructor with a trailing slash, so the library,
 * background and run paths are built by plain concatenation. ProbeTitle builds on ProbeFile and
 * then lays the caller's choices over the probed title. OpenDrives sets the burner up and lists
 * its drives once; the drive queries then read the burner's device list, and MakeRun hands this
 * same encoder, burner and folder to each run.
 */
#include "pipeline/AuthoringSession.h"

#include "model/MenuSettings.h"
#include "pipeline/CreationRun.h"
#include "pipeline/MenuLayout.h"
#include "project/Folders.h"
#include "project/TitleList.h"

#include <QFile>

// An empty argument falls back to InstalledProgramFolder, so a default-constructed session still
// has a folder.
TAuthoringSession::TAuthoringSession(const QString& programFolder)
    : FProgramFolder(programFolder.isEmpty() ? InstalledProgramFolder() : programFolder) {
    // For example "/opt/app" becomes "/opt/app/", so appending "LibAV" gives "/opt/app/LibAV" and
    // not "/opt/appLibAV".
    if (!FProgramFolder.endsWith(QLatin1Char('/')))
        FProgramFolder += QLatin1Char('/');
}

TAuthoringSession::~TAuthoringSession() = default;

bool TAuthoringSession::LoadLibraries() {
    // The short circuit skips LoadAVLib once the libraries are in, so repeated calls cost nothing;
    // after a failed load, LibrariesError reads the encoder's last message.
    return FEncoder.AVLibLoaded() || FEncoder.LoadAVLib(FProgramFolder + QStringLiteral("LibAV"));
}

QString TAuthoringSession::LibrariesError() const {
    return FEncoder.LastErrMsg();
}

bool TAuthoringSession::RoomForTitles(qsizetype present, qsizetype adding) {
    // The comparison is inclusive, so filling the disc exactly to kMaxDiscTitles is allowed and
    // one more title is refused.
    return present + adding <= kMaxDiscTitles;
}

bool TAuthoringSession::ProbeFile(const QString& path, TVideoFile& title, QString* error) {
    if (::ProbeTitle(FEncoder.Decoder, path, title))
        return true;
    // On success `error` is left as it was; it is written only when the probe fails.
    if (error)
        *error = FEncoder.Decoder.LastErrMsg();
    return false;
}

TStreamProbe TAuthoringSession::StreamProbe() {
    // The lambda captures this, so the returned probe may only be called while the session exists.
    // It loads the libraries first, so the probe also works before anything else has loaded them.
    return [this](const QString& source, TSourceStreams* streams) {
        return LoadLibraries() && ::ProbeStreams(FEncoder.Decoder, source, streams);
    };
}

bool TAuthoringSession::ProbeTitle(const TVideoFile& given, TVideoFile& title, QString* error,
                                   const TTrackRequest& tracks, bool* tracksRefused) {
    // This is reset first, so a failed probe of the file itself reports false here.
    if (tracksRefused)
        *tracksRefused = false;
    if (!ProbeFile(given.Source, title, error))
        return false;
    if (!given.DestinationTitle.isEmpty())
        title.DestinationTitle = given.DestinationTitle;
    // A negative TimeEnd means no trim; the probed length then stays as it is.
    if (given.TimeEnd >= 0)
        TrimTitle(title, given.TimeStart, given.TimeEnd);
    // The crop margins and the aspect are copied even when zero, so they always replace whatever
    // the probe found.
    title.CropLeft = given.CropLeft;
    title.CropTop = given.CropTop;
    title.CropRight = given.CropRight;
    title.CropBottom = given.CropBottom;
    title.AspectRatio = given.AspectRatio;
    // The tracks are applied last, after the given name has replaced the probed one, because the
    // request works on the final DestinationTitle.
    if (ApplyTrackRequest(tracks, title.DestinationTitle, title.Streams, title.SubtitleFiles,
                          title.Tracks, error))
        return true;
    if (tracksRefused)
        *tracksRefused = true;
    return false;
}

QString TAuthoringSession::BackgroundFolder() const {
    return FProgramFolder + QStringLiteral("menu-backgrounds/");
}

QString TAuthoringSession::DefaultMenuBackground() const {
    return FirstMenuBackground(BackgroundFolder());
}

void TAuthoringSession::OpenDrives() {
    if (FDrivesOpen)
        return;
    // The flag is set before the burner calls, so a second call returns at once whatever
    // ListDrives did.
    FDrivesOpen = true;
    FBurner.SetCacheSize(32);
    FBurner.SetUDFBridge(false);
    FBurner.ListDrives();
}

int TAuthoringSession::DriveCount() const {
    return FBurner.DeviceCount();
}

QStringList TAuthoringSession::DriveNames() const {
    QStringList names;
    for (int i = 0; i < DriveCount(); ++i)
        names << QString::fromStdString(FBurner.GetDeviceName(i));
    return names;
}

bool TAuthoringSession::IsVirtualRecorder(int index) const {
    // The virtual recorder, when there is one, is the last entry. With three drives only index 2
    // qualifies, and -1 is refused even when the list is empty.
    return FBurner.VirtualRecorder() && index >= 0 && index == DriveCount() - 1;
}

int TAuthoringSession::FindDrive(const QString& given) const {
    bool numeric = false;
    const int number = given.toInt(&numeric);
    // A numeric string is returned as it is; ChooseDrive is where the range is checked.
    if (numeric)
        return number;
    int found = -1;
    // The loop does not stop at the first hit, so the last matching name wins. For example "sr"
    // with "/dev/sr0" and "/dev/sr1" gives 1.
    for (int i = 0; i < DriveCount(); ++i)
        if (QString::fromStdString(FBurner.GetDeviceName(i)).contains(given))
            found = i;
    return found;
}

bool TAuthoringSession::ChooseDrive(int index) {
    // The range is checked before SelectDevice is called, and a selected drive that cannot write
    // still yields false.
    return index >= 0 && index < DriveCount() && FBurner.SelectDevice(index) &&
           FBurner.DeviceIsBurner();
}

void TAuthoringSession::PutImagesIn(const QString& folder) {
    // encodeName gives the path in the local file-name encoding that the burner's std::string API
    // expects.
    FBurner.SetUpForDriveList(QFile::encodeName(folder).toStdString());
}

std::unique_ptr<TCreationRun> TAuthoringSession::MakeRun(QObject* parent) {
    return std::make_unique<TCreationRun>(FEncoder, FBurner, FProgramFolder, parent);
}
