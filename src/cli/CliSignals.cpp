/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call on the main thread. The handler writes a byte into
 * a non-blocking pipe whose read end a socket notifier watches, and the notifier's slot drains the
 * pipe and calls OnSignal. The first signal's monotonic time is kept in gFirstMs. A signal 3000 ms
 * or more after it kills the external programs, writes the saved last line and exits with status
 * 10.
 */
#include "cli/CliSignals.h"

#include "pipeline/ExternalProgram.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long kAtOnceAfterMs = 3000;

int gPipe[2] = {-1, -1};
std::atomic<long long> gFirstMs{-1};
// Filled in the constructor so the handler can write it without allocating; a longer line is cut
// at 512 bytes.
char gLastLine[512];
std::size_t gLastLineSize = 0;

long long NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Only async-signal-safe calls here.
void Handler(int) {
    const int saved = errno;
    const long long now = NowMs();
    long long first = -1;
    // The first signal swaps -1 for its time and falls through. A later one leaves gFirstMs as it
    // is; within 3000 ms it only wakes the loop again, and from 3000 ms on it ends the program.
    if (!gFirstMs.compare_exchange_strong(first, now) && now - first >= kAtOnceAfterMs) {
        KillExternalPrograms();
        if (gLastLineSize > 0)
            (void)!::write(STDOUT_FILENO, gLastLine, gLastLineSize);
        ::_exit(10);
    }
    const char byte = 1;
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TCliSignals::TCliSignals(const QByteArray& LastLine) {
    gLastLineSize = std::min<std::size_t>(sizeof gLastLine, std::size_t(LastLine.size()));
    std::memcpy(gLastLine, LastLine.constData(), gLastLineSize);
    gFirstMs = -1;
    // Without a pipe, both ends are -1 and the handler's writes fail and are ignored.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gPipe[0] = gPipe[1] = -1;
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Reads until the non-blocking pipe is empty, so several queued bytes are taken in one
        // wake-up.
        while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (OnSignal)
            OnSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts.
    sa.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

TCliSignals::~TCliSignals() {
    // Default handling comes back before the pipe closes, so no handler writes into a closed
    // descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    FNotifier.reset();
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool TCliSignals::Received() {
    return gFirstMs.load() >= 0;
}
