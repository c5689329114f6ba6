#pragma once
// Crash recovery of unsaved projects. Each running program keeps its unsaved state in its own
// file "recovery-<pid>.ordavine" in the user's data folder, guarded by a lock file that names the
// process. A file whose lock is no longer held by a running program was left by a crash.
#include "project/ProjectFile.h"

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

class TProjectRecovery {
public:
    // folder: where recovery files live (created when missing); programFolder: the one whose
    // ready-made menu backgrounds are kept by name, as project files keep them.
    explicit TProjectRecovery(const QString& folder,
                              const QString& programFolder = InstalledProgramFolder());
    // A clean end: the state is no longer needed.
    ~TProjectRecovery();
    TProjectRecovery(const TProjectRecovery&) = delete;
    TProjectRecovery& operator=(const TProjectRecovery&) = delete;

    // Writes the unsaved state (atomically); projectPath is the file it belongs to, or empty.
    bool Write(const TDiscJob& project, const QString& projectPath, QString* error);
    // Removes this program's state (after a save, or when nothing is unsaved any more).
    void Clear();
    QString FileName() const { return FFile; }

    // Recovery files of programs that are no longer running, newest first.
    QStringList Orphans() const;
    // Reads an orphan; projectPath receives the file it belonged to (empty for a new project).
    static bool Read(const QString& orphan, TDiscJob& project, QString* projectPath, QString* error,
                     const QString& programFolder = InstalledProgramFolder());
    // Removes an orphan and its lock.
    static void Remove(const QString& orphan);

    // The default folder: the user's data folder of the program.
    static QString DefaultFolder();

private:
    QString FFolder;
    QString FProgramFolder;
    QString FFile;
    std::unique_ptr<QLockFile> FLock;
};
