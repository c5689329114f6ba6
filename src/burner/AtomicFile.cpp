#include "burner/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burner {

namespace {

// The process's file creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        std::fclose(f);
    }
    return mask;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when Path still names the file open as Fd: a cleaner may have removed the name between
// its creation and our lock.
bool StillNamed(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

// ---- the gate ----

bool TCommitGate::Cancel() {
    std::lock_guard lock(FLock);
    if (FState == TState::Committed)
        return false;
    FState = TState::Cancelled;
    return true;
}

bool TCommitGate::Commit(const std::function<bool()>& Put) {
    std::lock_guard lock(FLock);
    if (FState == TState::Cancelled)
        return false;
    if (!Put())
        return false;
    FState = TState::Committed;
    return true;
}

bool TCommitGate::Cancelled() const {
    std::lock_guard lock(FLock);
    return FState == TState::Cancelled;
}

bool TCommitGate::Committed() const {
    std::lock_guard lock(FLock);
    return FState == TState::Committed;
}

void TCommitGate::Reset() {
    std::lock_guard lock(FLock);
    FState = TState::Open;
}

// ---- the file ----

std::string PartNameTemplate(const std::string& Target) {
    const std::string folder = FolderOf(Target);
    return (folder == "/" ? std::string() : folder) + "/." + BaseOf(Target) + ".part-XXXXXX";
}

bool LockPart(int Fd) {
    while (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool SyncParentFolder(const std::string& Path) {
    const int dir = ::open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    // Some file systems cannot flush a folder (EINVAL); the rename is then as safe as they allow.
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
    ::close(dir);
    return ok;
}

TAtomicFile::TAtomicFile(std::string Target) : FTarget(std::move(Target)) {
    // A name that a cleaner removed before we held it is given up for another.
    for (int attempt = 0; attempt < 8; ++attempt) {
        FTempName = PartNameTemplate(FTarget);
        const int fd = ::mkostemp(FTempName.data(), O_CLOEXEC);
        if (fd < 0) {
            Fail(errno);
            return;
        }
        if (LockPart(fd) && StillNamed(fd, FTempName)) {
            FFd = fd;
            break;
        }
        ::close(fd);
    }
    if (FFd < 0) {
        Fail(EBUSY);
        return;
    }
    // mkostemp makes the file private; the result gets the permissions of the file it replaces,
    // or those a new file would have.
    struct stat old {};
    const mode_t mode = ::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : (0666 & ~CurrentUmask());
    (void)::fchmod(FFd, mode);
}

TAtomicFile::~TAtomicFile() {
    Discard();
}

void TAtomicFile::Fail(int Errno) {
    if (FErrno == 0)
        FErrno = Errno != 0 ? Errno : EIO;
}

std::string TAtomicFile::ErrorText() const {
    return FErrno == 0 ? std::string() : std::string(std::strerror(FErrno));
}

bool TAtomicFile::Write(const void* Data, std::size_t Size) {
    if (FFd < 0 || FErrno != 0)
        return false;
    auto* p = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = ::write(FFd, p, Size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full disk all the same.
            Fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        Size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TAtomicFile::Commit(TCommitGate* Gate) {
    if (FFd < 0 || FErrno != 0) {
        Discard();
        return false;
    }
    // A write error can surface only at the flush (full disk, network file system).
    if (::fsync(FFd) != 0) {
        Fail(errno);
        Discard();
        return false;
    }
    // The file stays open, and so locked, until it has its final name: no cleaner takes it.
    auto put = [this] {
        if (::rename(FTempName.c_str(), FTarget.c_str()) == 0)
            return true;
        Fail(errno);
        return false;
    };
    const bool renamed = Gate ? Gate->Commit(put) : put();
    if (!renamed) {
        Fail(ECANCELED); // the gate was cancelled (a failed rename has its own reason already)
        Discard();
        return false;
    }
    ::close(FFd);
    FFd = -1;
    FTempName.clear();
    if (!SyncParentFolder(FTarget))
        Fail(errno);
    return FErrno == 0;
}

void TAtomicFile::Discard() {
    if (FFd < 0)
        return;
    ::unlink(FTempName.c_str());
    ::close(FFd);
    FFd = -1;
}

std::vector<std::string> RemoveStaleParts(const std::string& Target) {
    std::vector<std::string> removed;
    const std::string folder = FolderOf(Target);
    const std::string prefix = "." + BaseOf(Target) + ".part-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return removed;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = (folder == "/" ? std::string() : folder) + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Held by a writer that is still running: not ours to take.
        if (LockPart(fd) && StillNamed(fd, path)) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            if (!ec)
                removed.push_back(path);
        }
        ::close(fd);
    }
    return removed;
}

} // namespace burner
