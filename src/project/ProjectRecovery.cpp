#include "project/ProjectRecovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const QString kProjectKey = QStringLiteral("recoveryOf");

QString LockOf(const QString& file) {
    return file.chopped(int(qstrlen(kProjectExtension))) + QStringLiteral("lock");
}

} // namespace

TProjectRecovery::TProjectRecovery(const QString& folder, const QString& programFolder)
    : FFolder(folder), FProgramFolder(programFolder) {
    QDir().mkpath(folder);
    // The time keeps the name unique when a process id comes round again after a restart.
    FFile = QDir(folder).filePath(QStringLiteral("recovery-%1-%2.%3")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QDateTime::currentMSecsSinceEpoch())
                                      .arg(QLatin1String(kProjectExtension)));
    FLock = std::make_unique<QLockFile>(LockOf(FFile));
    // Without the lock another start could take our live state for a crashed one: then keep
    // no recovery file at all rather than a misleading one.
    if (!FLock->tryLock(0))
        FLock.reset();
}

TProjectRecovery::~TProjectRecovery() {
    Clear();
}

bool TProjectRecovery::Write(const TDiscJob& project, const QString& projectPath, QString* error) {
    if (!FLock) {
        if (error)
            *error = QStringLiteral("the recovery lock %1 is held by another program")
                         .arg(LockOf(FFile));
        return false;
    }
    // The project's own path travels in a field that readers of the format ignore.
    QJsonObject root =
        QJsonDocument::fromJson(ProjectToJson(project, FFile, FProgramFolder)).object();
    root.insert(kProjectKey, projectPath);
    return WriteFileAtomically(FFile, QJsonDocument(root).toJson(), error);
}

void TProjectRecovery::Clear() {
    if (FLock)
        QFile::remove(FFile);
}

QStringList TProjectRecovery::Orphans() const {
    QStringList orphans;
    const QFileInfoList files = QDir(FFolder).entryInfoList(
        {QStringLiteral("recovery-*.") + QLatin1String(kProjectExtension)}, QDir::Files,
        QDir::Time);
    for (const QFileInfo& info : files) {
        const QString file = info.absoluteFilePath();
        if (file == QFileInfo(FFile).absoluteFilePath())
            continue;
        // A lock we can take was left by a program that is no longer running (QLockFile
        // treats a lock whose process is gone as stale).
        QLockFile lock(LockOf(file));
        if (lock.tryLock(0))
            orphans << file;
    }
    return orphans;
}

bool TProjectRecovery::Read(const QString& orphan, TDiscJob& project, QString* projectPath,
                            QString* error, const QString& programFolder) {
    if (!OpenProjectFile(orphan, project, error, programFolder))
        return false;
    if (projectPath) {
        QFile f(orphan);
        projectPath->clear();
        if (f.open(QIODevice::ReadOnly))
            *projectPath =
                QJsonDocument::fromJson(f.readAll()).object().value(kProjectKey).toString();
    }
    return true;
}

void TProjectRecovery::Remove(const QString& orphan) {
    QFile::remove(orphan);
    QFile::remove(LockOf(orphan));
}

QString TProjectRecovery::DefaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
