#include "project/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstring>

QString InstalledProgramFolder() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ResolveDocumentsFolder(const QString& documents, const QString& home) {
    // Paths built on an empty folder would land at the root of the file system or in whatever
    // the current directory happens to be.
    auto usable = [](const QString& p) {
        return !p.isEmpty() && QDir::isAbsolutePath(p) && !QDir(p).isRoot();
    };
    if (usable(documents))
        return QDir::cleanPath(documents);
    if (usable(home))
        return QDir::cleanPath(home);
    return QDir::tempPath();
}

QString DocumentsFolder() {
    return ResolveDocumentsFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath());
}

QString UserDataFolder() {
    return DocumentsFolder() + QStringLiteral("/Parvenor/Ordavine");
}

namespace {
bool DirExists(const QString& path) {
    return QFileInfo(path).isDir();
}
void MakeDir(const QString& path) {
    if (!DirExists(path))
        QDir().mkdir(path); // one level only; a failure is not reported
}
} // namespace

TUserFolders CreateUserDataFolders(const QString& documents) {
    const QString parvenor = documents + QStringLiteral("/Parvenor");
    const QString ordavine = parvenor + QStringLiteral("/Ordavine");
    const QString output = ordavine + QStringLiteral("/Output");
    const QString shots = ordavine + QStringLiteral("/ScreenShots");
    // A fresh Linux account may have no documents folder yet; it is the parent of everything here.
    if (!documents.isEmpty())
        QDir().mkpath(documents);
    MakeDir(parvenor);
    MakeDir(ordavine);
    MakeDir(output);
    MakeDir(shots);
    TUserFolders folders;
    if (DirExists(shots))
        folders.ScreenShots = shots;
    if (DirExists(output))
        folders.Output = output;
    return folders;
}

QString OsReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
