#include "burner/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

} // namespace

TImageFileSink::TImageFileSink(std::string FileName) : FFileName(std::move(FileName)) {
    const auto slash = FFileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : FFileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? FFileName : FFileName.substr(slash + 1);
    FTempName = dir + "." + base + ".part-XXXXXX";
    FFd = ::mkostemp(FTempName.data(), O_CLOEXEC);
    if (FFd < 0) {
        FErrorNumber = 3;
        return;
    }
    // mkostemp makes the file private; the image gets the permissions a new file would have.
    (void)::fchmod(FFd, 0644 & ~CurrentUmask());
}

TImageFileSink::~TImageFileSink() {
    if (FFd >= 0)
        Finish(true);
}

bool TImageFileSink::Write(const std::uint8_t* Data, std::uint32_t Size) {
    while (Size > 0) {
        const ssize_t n = ::write(FFd, Data, Size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The disk is full or failing: the image cannot be completed.
            FErrorNumber = 3;
            return false;
        }
        Data += n;
        Size -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool TImageFileSink::Finish(bool Failed) {
    if (FFd < 0)
        return false;
    // A write error can surface only at fsync or close (full disk, network file system), so the
    // image is complete only once both have succeeded.
    bool ok = Failed || ::fsync(FFd) == 0;
    ok = ::close(FFd) == 0 && ok;
    FFd = -1;
    if (!Failed && ok)
        ok = ::rename(FTempName.c_str(), FFileName.c_str()) == 0;
    if (!ok && !FErrorNumber)
        FErrorNumber = 3;
    if (Failed || !ok)
        ::unlink(FTempName.c_str());
    return ok && !Failed;
}

} // namespace burner
