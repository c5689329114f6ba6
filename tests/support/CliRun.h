#pragma once
// ordavine-cli running beside the test, as a shell runs a foreground job: in a process group of
// its own (so that a signal can go to the whole group, as a terminal sends Ctrl+C), with HOME
// and its configuration inside the test's home, and its progress as JSON lines.
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/types.h>

class TCliRun {
public:
    // Shell, when given, is a bash command line that ends in exec "$0" "$@" (to set a limit).
    TCliRun(const QTemporaryDir& home, const QStringList& args, const QString& shell = {});
    ~TCliRun(); // kills what is still running, with its process group
    TCliRun(const TCliRun&) = delete;
    TCliRun& operator=(const TCliRun&) = delete;

    bool Started() const { return FStarted; }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    pid_t Pid() const { return FPid; }
    // Reads progress until the run reaches Step; false when it ended first.
    bool WaitForStep(const QString& step);
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int Finish();
    // The outcome object: the last line of the output.
    QJsonObject Outcome() const;

    QByteArray Out, Err;

private:
    QProcess FProcess;
    pid_t FPid = 0;
    bool FStarted = false;
};
