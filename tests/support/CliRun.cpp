/*
 * Starts ordavine-cli with JSON progress, reads its output line by line up to a given step, and
 * collects the rest at the end. Out grows in order: WaitForStep appends each line it reads and
 * Finish appends what remains. Outcome therefore sees the final line only after Finish.
 */
#include "support/CliRun.h"

#include <QJsonDocument>
#include <csignal>
#include <unistd.h>

namespace {
const QString kCli = QStringLiteral(ORDAVINE_BIN_DIR "/ordavine-cli");
}

TCliRun::TCliRun(const QTemporaryDir& home, const QStringList& args, const QString& shell) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    FProcess.setProcessEnvironment(env);
    // setpgid(0, 0) runs in the child before exec and makes it the leader of a new group whose id
    // is its pid. The destructor's kill(-FPid) relies on this.
    FProcess.setChildProcessModifier([] { ::setpgid(0, 0); });
    const QStringList all =
        QStringList{QStringLiteral("--progress"), QStringLiteral("json")} + args;
    // With a shell line, bash gets the program as $0 and the arguments as $@.
    if (shell.isEmpty())
        FProcess.start(kCli, all);
    else
        FProcess.start(QStringLiteral("bash"),
                       QStringList{QStringLiteral("-c"), shell, kCli} + all);
    FStarted = FProcess.waitForStarted(10000);
    FPid = static_cast<pid_t>(FProcess.processId());
}

TCliRun::~TCliRun() {
    if (FProcess.state() != QProcess::NotRunning) {
        ::kill(-FPid, SIGKILL);
        FProcess.waitForFinished();
    }
}

bool TCliRun::WaitForStep(const QString& step) {
    while (FProcess.state() != QProcess::NotRunning || FProcess.canReadLine()) {
        // Waits in 100 ms steps so the loop notices when the process has ended. Lines already
        // buffered are still read after it ends.
        if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(100))
            continue;
        const QByteArray line = FProcess.readLine();
        Out += line;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("type")) == QStringLiteral("progress") &&
            o.value(QStringLiteral("step")) == step)
            return true;
    }
    return false;
}

int TCliRun::Finish() {
    FProcess.waitForFinished(300000);
    Out += FProcess.readAllStandardOutput();
    Err += FProcess.readAllStandardError();
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QJsonObject TCliRun::Outcome() const {
    // Takes the last line after trimming the final newline. A last line that is not JSON gives an
    // empty object.
    return QJsonDocument::fromJson(Out.trimmed().split('\n').last()).object();
}
