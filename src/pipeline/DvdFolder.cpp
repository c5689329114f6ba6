#include "pipeline/DvdFolder.h"

#include "project/Folders.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Native(const fs::path& p) {
    return QDir::toNativeSeparators(QFile::decodeName(p.c_str()));
}

// Flushes a file or folder to the disk; a copy counts only once it is there (a USB stick or a
// network share may report a write error only then).
bool Sync(const fs::path& p, std::error_code& ec) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) {
        ec.assign(errno, std::generic_category());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// Copies one file and flushes it; ec holds the OS reason of a failure. (std::filesystem's copy
// reports a full disk as an input/output error.)
bool CopyFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = out >= 0;
    std::vector<char> buffer(ok ? 1 << 20 : 0);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w > 0)
                done += w;
            else if (w == 0)
                errno = ENOSPC;
            ok = w > 0 || errno == EINTR;
        }
    }
    ok = ok && ::fsync(out) == 0;
    if (!ok)
        ec.assign(errno, std::generic_category());
    if (out >= 0 && ::close(out) != 0 && ok) {
        ec.assign(errno, std::generic_category());
        ok = false;
    }
    if (in >= 0)
        ::close(in);
    return ok;
}

// Copies the files of From into To (a new folder), each flushed; stops at a cancel.
bool CopyFolder(const fs::path& from, const fs::path& to, const std::atomic<bool>* cancel,
                QString* error) {
    std::error_code ec;
    if (!fs::create_directory(to, ec)) {
        *error = QStringLiteral("Cannot create %1: %2").arg(Native(to), OsReason(ec.value()));
        return false;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        if (cancel && cancel->load())
            return false;
        const fs::path target = to / e.path().filename();
        const bool ok = e.is_directory() ? CopyFolder(e.path(), target, cancel, error)
                                         : CopyFile(e.path(), target, ec);
        if (!ok) {
            if (error->isEmpty() && !(cancel && cancel->load()))
                *error =
                    QStringLiteral("Cannot write %1: %2").arg(Native(target), OsReason(ec.value()));
            return false;
        }
    }
    if (ec) {
        *error = QStringLiteral("Cannot read %1: %2").arg(Native(from), OsReason(ec.value()));
        return false;
    }
    return Sync(to, ec);
}

// Puts Fresh in the place of Old: both names stay in use, the old content ends up at Fresh.
bool Swap(const fs::path& fresh, const fs::path& old) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(old, ec)))
        return ::rename(fresh.c_str(), old.c_str()) == 0;
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, old.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without an exchange: two renames, the old one set aside first.
    const fs::path aside = fresh.string() + ".old";
    if (::rename(old.c_str(), aside.c_str()) != 0)
        return false;
    if (::rename(fresh.c_str(), old.c_str()) != 0) {
        const int why = errno;
        (void)::rename(aside.c_str(), old.c_str());
        errno = why;
        return false;
    }
    return true; // the old content, set aside inside the hidden folder, goes with it
}

} // namespace

TFolderWrite WriteDvdFolder(const QString& VideoTs, const QString& Target,
                            burner::TCommitGate* Gate, const std::atomic<bool>* Cancel) {
    TFolderWrite r;
    const fs::path target = QFile::encodeName(QDir::cleanPath(Target)).constData();
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        r.Error = QStringLiteral("Cannot create %1: %2").arg(Native(target), OsReason(ec.value()));
        return r;
    }
    // The hidden folder is locked while we fill it, so that a later run removes it only when the
    // run that made it was killed.
    std::string staging = burner::PartNameTemplate((target / "VIDEO_TS").string());
    int lock = -1;
    if (::mkdtemp(staging.data())) {
        lock = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock >= 0 && !burner::LockPart(lock)) {
            ::close(lock);
            lock = -1;
            errno = EBUSY;
        }
    }
    if (lock < 0) {
        r.Error =
            QStringLiteral("Cannot create a folder in %1: %2").arg(Native(target), OsReason(errno));
        return r;
    }
    const fs::path part = staging;
    const fs::path names[] = {"VIDEO_TS", "AUDIO_TS"};
    bool copied =
        CopyFolder(QFile::encodeName(VideoTs).constData(), part / names[0], Cancel, &r.Error);
    if (copied && !fs::create_directory(part / names[1], ec)) {
        r.Error = QStringLiteral("Cannot create %1: %2")
                      .arg(Native(part / names[1]), OsReason(ec.value()));
        copied = false;
    }
    copied = copied && Sync(part, ec);
    if (copied) {
        auto put = [&] {
            if (!Swap(part / names[0], target / names[0])) {
                r.Error = QStringLiteral("Cannot put the new VIDEO_TS in place in %1: %2")
                              .arg(Native(target), OsReason(errno));
                return false;
            }
            if (!Swap(part / names[1], target / names[1])) {
                r.Error = QStringLiteral("Cannot put the new AUDIO_TS in place in %1: %2")
                              .arg(Native(target), OsReason(errno));
                (void)Swap(part / names[0], target / names[0]); // the old disc back as it was
                return false;
            }
            return true;
        };
        r.Ok = Gate ? Gate->Commit(put) : put();
        if (r.Ok)
            burner::SyncParentFolder((target / names[0]).string());
    }
    r.Cancelled = !r.Ok && r.Error.isEmpty();
    // What is left in the hidden folder is the old disc after a swap, or the unfinished new one.
    fs::remove_all(part, ec);
    ::close(lock);
    return r;
}
