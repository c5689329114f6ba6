#include "cli/CommandLine.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // The menu is drawn with Qt's painter and fonts, which need a GUI platform; no window is ever
    // shown, and no widget is linked.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Parvenor"));
    QGuiApplication::setApplicationName(QStringLiteral("Ordavine"));
    TCliOptions options;
    QString error;
    if (!ParseCommandLine(QGuiApplication::arguments().mid(1), options, &error)) {
        std::fprintf(stderr, "ordavine-cli: %s\nTry ordavine-cli --help.\n",
                     error.toLocal8Bit().constData());
        return esUsage;
    }
    if (options.Help) {
        std::fputs(CliUsage().toLocal8Bit().constData(), stdout);
        return esOk;
    }
    if (options.Version) {
        std::printf("ordavine-cli %s\n", ORDAVINE_VERSION);
        return esOk;
    }
    if (options.Job.Titles.isEmpty() && options.ProjectFile.isEmpty() &&
        options.Job.FromFolder.isEmpty() && !options.ListDrives) {
        std::fputs(CliUsage().toLocal8Bit().constData(), stderr);
        return esUsage;
    }
    return RunCommandLine(options, stdout, stderr);
}
