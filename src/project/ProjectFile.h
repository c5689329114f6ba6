#pragma once
// Project files (".ordavine"): a disc job that has not been run yet. The file keeps the part of a
// TDiscJob that describes the disc (titles with everything set on them, menu design, standard,
// disc type, volume label, chapter spacing, skip-menu, conversion quality), not where or how it is made (destination,
// speed, temporary folder), which belong to the machine. Kept as JSON so that a user's evening of
// naming, trimming and cropping survives closing the window; schema in docs/project-format.md.
#include "model/DiscJob.h"
#include "project/Folders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Reads the audio and subtitle streams of a source file; false when it cannot. Projects saved
// before titles had tracks kept no streams: their titles are probed once as they are opened.
using TStreamProbe = std::function<bool(const QString& source, TSourceStreams* streams)>;

// The newest format this program writes and reads.
constexpr int kProjectFormatVersion = 1;
// The file name extension, without the dot.
inline constexpr char kProjectExtension[] = "ordavine";

// Each function below takes the program folder whose "menu-backgrounds" holds the ready-made
// backgrounds: one of those is kept by name, so that the project finds the same picture in
// another installation.

// The project as JSON text. Sources (and a custom menu background) below the folder of
// projectPath are written relative to it, everything else absolute.
QByteArray ProjectToJson(const TDiscJob& project, const QString& projectPath,
                         const QString& programFolder = InstalledProgramFolder());

// Reads JSON text written by ProjectToJson into the project fields of `job`; the others
// (destination, speed, temporary folder...) keep their values. Every field is checked; on the
// first fault returns false with a message that names the field, and leaves `job` untouched.
// A title saved without tracks (an older project) gets its streams from `probe` and carries the
// first audio stream and no subtitles, as it did then; without a probe, or when the source cannot
// be read, it carries no streams and no tracks.
bool ProjectFromJson(const QByteArray& json, const QString& projectPath, TDiscJob& job,
                     QString* error, const QString& programFolder = InstalledProgramFolder(),
                     const TStreamProbe& probe = {});

// Writes the project atomically: a temporary file in the same folder is written, flushed to the
// disc and renamed over the old file, so a crash mid-save leaves the old project whole.
// beforeCommit runs after the data is written and before the rename (tests stop there).
bool SaveProjectFile(const TDiscJob& project, const QString& path, QString* error,
                     const std::function<void()>& beforeCommit = {},
                     const QString& programFolder = InstalledProgramFolder());

// The same for any bytes: temporary file in the same folder, flush, rename.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error,
                         const std::function<void()>& beforeCommit = {});

// Reads and checks a project file into `job`, which changes only when the whole file was good.
bool OpenProjectFile(const QString& path, TDiscJob& job, QString* error,
                     const QString& programFolder = InstalledProgramFolder(),
                     const TStreamProbe& probe = {});

// The titles whose source file is missing, by position.
QList<int> MissingSources(const TVideoFiles& titles);
// One message naming every missing source ("Title 3 "Beach": /clips/beach.mp4"), and why a path
// that is there cannot be used ("(a folder, not a video file)"); empty when none.
QString MissingSourcesMessage(const TVideoFiles& titles);

// The user's name for a project: the file name without the extension; "Untitled" for none.
QString ProjectDisplayName(const QString& path);
// Adds the extension unless the name already ends in it (a save dialog's answer).
QString WithProjectExtension(const QString& path);
// True for a path that names a project file by its extension.
bool IsProjectPath(const QString& path);
