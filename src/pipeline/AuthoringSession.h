#pragma once
// What a front end needs to make discs, once for the window and the command line: the program's
// folder with its data, the media libraries and their encoder, the drive list ending in the
// virtual recorder, adding titles (probing, the disc's title limit, the choices given with a file
// laid over what was probed), the default menu background, and the run made for a job.
#include "burner/DiscBurner.h"
#include "media/FFEncoder.h"
#include "model/DiscJob.h"
#include "project/ProjectFile.h"

#include <QString>
#include <QStringList>
#include <memory>

class QObject;
class TCreationRun;

class TAuthoringSession {
public:
    // programFolder: where the data folders (LibAV, menu-backgrounds, png-colormaps, common-data)
    // are; empty for the folder of the executable.
    explicit TAuthoringSession(const QString& programFolder = QString());
    ~TAuthoringSession();
    TAuthoringSession(const TAuthoringSession&) = delete;
    TAuthoringSession& operator=(const TAuthoringSession&) = delete;

    // Always ends in "/".
    const QString& ProgramFolder() const { return FProgramFolder; }

    TFFEncoder& Encoder() { return FEncoder; }
    burner::TDiscBurner& Burner() { return FBurner; }

    // ---- the media libraries ----
    // Loads FFmpeg's libraries unless they are loaded; false when they cannot be used, with
    // LibrariesError telling why.
    bool LoadLibraries();
    QString LibrariesError() const;

    // ---- titles ----
    // Whether `adding` more titles fit beside `present` ones on one disc (99 at most).
    static bool RoomForTitles(qsizetype present, qsizetype adding);
    // Probes given.Source into `title`, then lays the choices given with the file over what was
    // probed: a name that is not empty, the trim window when given.TimeEnd >= 0, the crop
    // margins and the aspect, and the tracks asked for (ApplyTrackRequest). False with the
    // decoder's message when the file cannot be read, or with why the tracks cannot be chosen.
    // tracksRefused, when given, tells the second from the first.
    bool ProbeTitle(const TVideoFile& given, TVideoFile& title, QString* error,
                    const TTrackRequest& tracks = {}, bool* tracksRefused = nullptr);
    // Probes a file as it is, with nothing given beside it.
    bool ProbeFile(const QString& path, TVideoFile& title, QString* error);
    // Reads the streams of projects' titles saved before titles had tracks, loading the media
    // libraries when they are not loaded yet.
    TStreamProbe StreamProbe();

    // ---- the menu ----
    // The ready-made backgrounds' folder, ending in "/".
    QString BackgroundFolder() const;
    // The background a new project's menu starts with: the first ready-made one.
    QString DefaultMenuBackground() const;

    // ---- drives ----
    // Reads the drive list (the virtual recorder last). Once is enough; later calls do nothing.
    void OpenDrives();
    int DriveCount() const;
    // The names as the list shows them, in its order.
    QStringList DriveNames() const;
    // The virtual recorder, which writes an image file, is the drive at this position.
    bool IsVirtualRecorder(int index) const;
    // A drive given by its number in the list or by (part of) its device path; -1 when none.
    int FindDrive(const QString& given) const;
    // Makes the drive the current one; true when it can write discs.
    bool ChooseDrive(int index);
    // Where the virtual recorder writes its image files: the run's temporary folder.
    void PutImagesIn(const QString& folder);

    // ---- the run ----
    // A run of this session's encoder and burner, living on the calling thread.
    std::unique_ptr<TCreationRun> MakeRun(QObject* parent = nullptr);

private:
    QString FProgramFolder;
    TFFEncoder FEncoder;
    burner::TDiscBurner FBurner;
    bool FDrivesOpen = false;
};
