#include "pipeline/WorkFolder.h"

#include "burner/AtomicFile.h"
#include "project/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// "Archive only" of old: make the entry writable for its owner so that it can be deleted.
void ResetAttributes(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (lstat(p.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        chmod(p.constData(),
              (st.st_mode & 07777) | S_IRUSR | S_IWUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0));
}

} // namespace

bool CleanFolder(const QString& folder, bool resetAttributes, bool stopAtFirstFailure,
                 bool removeFolder) {
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return false;
    bool result = true;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        const QString path = e.absoluteFilePath();
        if (e.isDir() && !e.isSymLink()) {
            if (resetAttributes)
                ResetAttributes(path);
            result = CleanFolder(path, resetAttributes, stopAtFirstFailure, true);
        } else {
            // Files, and links of any kind: the entry itself goes, never what a link points to.
            if (resetAttributes)
                ResetAttributes(path);
            result = ::unlink(QFile::encodeName(path).constData()) == 0;
        }
        if (!result && stopAtFirstFailure)
            return false;
    }
    if (result && removeFolder)
        result = QDir().rmdir(folder);
    return result;
}

TFolderClaim::TResult TFolderClaim::Claim(const QString& folder) {
    Release();
    FError.clear();
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FError = QStringLiteral("Cannot open the folder %1: %2").arg(folder, OsReason(errno));
        return Failed;
    }
    if (!burner::LockPart(fd)) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Taken;
        FError = QStringLiteral("Cannot lock the folder %1: %2").arg(folder, OsReason(error));
        return Failed;
    }
    // Another run may have removed the folder (and even made a new one by the same name) between
    // the open and the lock: the lock counts only on the folder that the name still stands for.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        ::close(fd);
        return Taken;
    }
    FFd = fd;
    FFolder = folder;
    return Claimed;
}

void TFolderClaim::Release() {
    if (FFd >= 0)
        ::close(FFd); // closing the only descriptor drops the lock
    FFd = -1;
    FFolder.clear();
}

bool TFolderClaim::IsTaken(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

bool PrepareWorkFolder(const QString& tempFolder, QString* workFolder, const QStringList& keep,
                       TFolderClaim* claim) {
    TFolderClaim ownClaim; // released on return when the caller keeps none
    TFolderClaim& hold = claim ? *claim : ownClaim;
    hold.Release();
    if (tempFolder.isEmpty())
        return false;
    if (!QFileInfo(tempFolder).isDir())
        QDir().mkdir(tempFolder);
    if (!QFileInfo(tempFolder).isDir())
        return false;
    const QString base = QDir::cleanPath(tempFolder) + QStringLiteral("/parvenor_temp");
    QDir().mkdir(base);
    auto kept = [&keep](const QString& path) {
        for (const QString& k : keep)
            if (QDir::cleanPath(k) == path)
                return true;
        return false;
    };
    auto numbered = [&base](int n) { return base + QLatin1Char('/') + QString::number(n); };
    // The numbered folders are cleaned one by one below, each under its claim.
    auto isNumberedFolder = [](const QFileInfo& e) {
        if (!e.isDir() || e.isSymLink())
            return false;
        bool number = false;
        const int n = e.fileName().toInt(&number);
        return number && n >= 1 && n <= 20 && e.fileName() == QString::number(n);
    };
    // The loose entries of the base folder are another run's work while it works in the base
    // folder itself (all twenty taken), and a never-burned disc when the base folder holds one.
    TFolderClaim baseClaim;
    if (!kept(base) && baseClaim.Claim(base) != TFolderClaim::Taken) {
        const QFileInfoList entries = QDir(base).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& e : entries) {
            const QString path = e.absoluteFilePath();
            if (kept(path) || isNumberedFolder(e))
                continue;
            ResetAttributes(path);
            const bool ok = e.isDir() && !e.isSymLink()
                                ? CleanFolder(path, true, true, true)
                                : ::unlink(QFile::encodeName(path).constData()) == 0;
            if (!ok)
                break;
        }
    }
    baseClaim.Release();
    for (int n = 1; n <= 20; ++n) {
        const QString folder = numbered(n);
        if (kept(folder) || !QFileInfo(folder).isDir())
            continue;
        TFolderClaim cleaning;
        if (cleaning.Claim(folder) != TFolderClaim::Taken)
            CleanFolder(folder, true, true, true);
    }
    for (int n = 1; n <= 20; ++n) {
        const QString candidate = numbered(n);
        if (kept(candidate) || QFileInfo::exists(candidate) || !QDir().mkdir(candidate))
            continue;
        // Between the mkdir and the claim, another run cleaning up may have claimed or removed
        // the new folder: it is left to that run.
        const TFolderClaim::TResult r = hold.Claim(candidate);
        if (r == TFolderClaim::Taken ||
            (r == TFolderClaim::Failed && !QFileInfo(candidate).isDir()))
            continue;
        *workFolder = candidate;
        return true;
    }
    // The base folder stands in only when files can be made in it (not on a read-only file
    // system, for one); otherwise the run would fail later, after the user waited for it.
    if (kept(base) || !QFileInfo(base).isDir() ||
        ::access(QFile::encodeName(base).constData(), W_OK) != 0 ||
        hold.Claim(base) == TFolderClaim::Taken)
        return false;
    *workFolder = base;
    return true;
}

TFreeSpace FreeSpaceOf(const QString& folder) {
    TFreeSpace space;
    if (folder.isEmpty())
        return space;
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(existing).isDir() && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).absolutePath();
    struct statvfs fs {};
    if (statvfs(QFile::encodeName(existing).constData(), &fs) != 0)
        return space;
    space.MB = double(fs.f_bavail) * double(fs.f_frsize) / 1024.0 / 1024.0;
    // The mount point: walk up while the device stays the same.
    struct stat st {};
    if (stat(QFile::encodeName(existing).constData(), &st) != 0)
        return space;
    QString mount = QDir(existing).canonicalPath();
    while (mount != QStringLiteral("/")) {
        const QString parent = QFileInfo(mount).absolutePath();
        struct stat pst {};
        if (stat(QFile::encodeName(parent).constData(), &pst) != 0 || pst.st_dev != st.st_dev)
            break;
        mount = parent;
    }
    space.MountPoint = mount;
    return space;
}
