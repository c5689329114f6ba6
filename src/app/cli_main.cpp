/*
 * Entry point of the command-line tool. It sets up a Qt application that never shows a window,
 * parses the arguments into a TCliJob and answers --help and --version itself. Any other job goes
 * to RunCommandLine, whose status becomes the exit code.
 */
#include "app/CommandLine.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // The menu is drawn with Qt's painter and fonts; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Parvenor"));
    QApplication::setApplicationName(QStringLiteral("Ordavine"));
    TCliJob job;
    QString error;
    // mid(1) drops the program name, which ParseCommandLine expects absent; any parse error ends
    // with ceUsage.
    if (!ParseCommandLine(QApplication::arguments().mid(1), job, &error)) {
        std::fprintf(stderr, "ordavine-cli: %s\nTry ordavine-cli --help.\n", error.toLocal8Bit().constData());
        return ceUsage;
    }
    if (job.Help) {
        std::fputs(CliUsage().toLocal8Bit().constData(), stdout);
        return ceOk;
    }
    if (job.Version) {
        std::printf("ordavine-cli %s\n", ORDAVINE_VERSION);
        return ceOk;
    }
    // With no title, project or drive listing there is nothing to run.
    if (job.Titles.isEmpty() && job.ProjectFile.isEmpty() && !job.ListDrives && !job.Help) {
        std::fputs(CliUsage().toLocal8Bit().constData(), stderr);
        return ceUsage;
    }
    return RunCommandLine(job, stdout, stderr);
}
