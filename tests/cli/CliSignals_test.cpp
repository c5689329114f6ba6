// The command line's signals: the first one is a cancel the run carries out; a second one within
// three seconds changes nothing, and one three seconds or more after the first ends the program
// at once with status 10 and its last line.
#include "cli/CliSignals.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct TChild {
    int Status = -1;
    std::string Out;
};

// Runs Body in a child process with the signals installed; its standard output is captured.
template <typename F> TChild InChild(F body) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        TCliSignals interrupts("Cancelled: stopped at once.\n");
        body();
        ::_exit(0);
    }
    ::close(out[1]);
    TChild child;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        child.Out.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    child.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

TEST(CliSignals, ASecondSignalThreeSecondsLaterStopsAtOnce) {
    const TChild child = InChild([] {
        ::raise(SIGINT);
        if (!TCliSignals::Received())
            ::_exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(3100));
        ::raise(SIGTERM);
        ::_exit(4); // not reached
    });
    EXPECT_EQ(child.Status, 10);
    EXPECT_EQ(child.Out, "Cancelled: stopped at once.\n");
}

TEST(CliSignals, SignalsCloseTogetherAreOneCancel) {
    const TChild child = InChild([] {
        for (const int s : {SIGINT, SIGINT, SIGHUP, SIGTERM})
            ::raise(s);
        ::_exit(TCliSignals::Received() ? 0 : 3);
    });
    EXPECT_EQ(child.Status, 0);
    EXPECT_EQ(child.Out, "");
}

} // namespace
