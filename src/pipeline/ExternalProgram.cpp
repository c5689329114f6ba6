/*
 * Starts child programs without a shell and waits for them. Each child runs in its own process
 * group and gets SIGKILL when its parent dies. While it runs, its pid sits in a fixed table of
 * atomic slots so KillExternalPrograms can reach it from a signal handler. RunExternalProgram
 * polls every 200 ms, draining error output and checking for a cancel. Helpers build quoted shell
 * lines, CR LF files and escaped XML attribute values.
 */
#include "pipeline/ExternalProgram.h"

#include "project/Folders.h"
#include "project/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

QStringList TExternalResult::LastErrorLines(int count) const {
    QStringList lines = QString::fromLocal8Bit(Errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    lines.removeAll(QString());
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

namespace {

// The programs running now, for a stop at once from a signal handler: plain lock-free atomics.
std::atomic<pid_t> gRunning[16];

// Claims the first slot holding 0 by compare-exchange and frees it on destruction; when all 16
// slots are taken it holds none, and KillExternalPrograms cannot reach that program. Copying is
// deleted so a slot is cleared only once.
class TRunningProgram {
public:
    explicit TRunningProgram(pid_t pid) {
        for (auto& slot : gRunning) {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, pid)) {
                FSlot = &slot;
                break;
            }
        }
    }
    ~TRunningProgram() {
        if (FSlot)
            FSlot->store(0);
    }
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

private:
    std::atomic<pid_t>* FSlot = nullptr;
};

} // namespace

// A negative pid signals the whole process group, whose id equals the child's pid because the
// child called setpgid(0, 0); empty slots (0) are skipped.
void KillExternalPrograms() {
    for (auto& slot : gRunning)
        if (const pid_t pid = slot.load(); pid > 0)
            ::kill(-pid, SIGKILL);
}

QString FindExternalProgram(const QString& name) {
    // Programs shipped with Ordavine sit beside its executable.
    const QString bundled = InstalledProgramFolder() + QStringLiteral("apps/") + name;
    // The bundled copy is tried first, so it wins over one on PATH.
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(name);
}

TExternalResult RunExternalProgram(const QString& program, const QStringList& arguments, const QString& stdinFile,
                                   const QString& stdoutFile, const QStringList& environment,
                                   const std::atomic<bool>* cancel) {
    TExternalResult r;
    if (program.isEmpty()) {
        r.ErrorText = QStringLiteral("program not found");
        return r;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : environment)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile, QIODevice::Truncate);
    else
        p.setStandardOutputFile(QProcess::nullDevice());
    // A process group of its own: Ctrl+C in a terminal goes to the whole foreground group, and
    // must reach only us, so that the run ends as cancelled and stops the program itself.
    // It dies with us, too: a program of ours killed outright leaves none of them writing on.
    p.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    p.start(program, arguments);
    if (!p.waitForStarted(-1)) {
        r.ErrorText = p.errorString();
        return r;
    }
    r.Started = true;
    // Registered only after the start succeeded; the slot is cleared when this returns.
    const TRunningProgram running(static_cast<pid_t>(p.processId()));
    // Reading standard error on each poll keeps the pipe from filling and blocking the child; a
    // cancel kills it, waits for the end and leaves Started true with ErrorText "cancelled".
    while (!p.waitForFinished(200)) {
        r.Errors += p.readAllStandardError();
        if (cancel && cancel->load()) {
            p.kill();
            p.waitForFinished(-1);
            r.ErrorText = QStringLiteral("cancelled");
            break;
        }
    }
    r.Errors += p.readAllStandardError();
    // A killed program ends with a crash exit status, so Ok() is false after a cancel.
    r.Crashed = p.exitStatus() != QProcess::NormalExit;
    r.ExitCode = p.exitCode();
    return r;
}

namespace {
// Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen): it's
// becomes 'it'\''s'.
QString ShellQuote(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
} // namespace

QString ShellCommandLine(const QString& program, const QStringList& arguments, const QString& stdinFile,
                         const QString& stdoutFile) {
    QStringList parts{ShellQuote(program)};
    for (const QString& a : arguments)
        parts << ShellQuote(a);
    if (!stdinFile.isEmpty())
        parts << QStringLiteral("<") << ShellQuote(stdinFile);
    if (!stdoutFile.isEmpty())
        parts << QStringLiteral(">") << ShellQuote(stdoutFile);
    return parts.join(QLatin1Char(' '));
}

// Every line, the last included, ends in CR LF; an empty list writes an empty file.
bool WriteCrLfFile(const QString& fileName, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toUtf8() + "\r\n";
    return WriteFileAtomically(fileName, bytes, nullptr);
}

// Each special character becomes its entity, others are kept: a<"b" becomes a&lt;&quot;b&quot;.
QString XmlAttr(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}
