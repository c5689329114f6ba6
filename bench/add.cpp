// Adding many files to the title list: N copies of a small clip (1,000 by default) added through
// the main window as a drop does it (probing off the GUI thread, progress dialog, list refresh),
// against the same files probed one after another on one thread with nothing else around it.
// Run on the offscreen platform: QT_QPA_PLATFORM=offscreen build/bench/add [N]
// Last line: add_overhead=<main window time / bare probe time>
#include "app/Application.h"
#include "app/MainForm.h"
#include "media/FFDecoder.h"
#include "project/Folders.h"
#include "project/TitleList.h"
#include "support/Clips.h"
#include "support/ScriptedPrompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    // The program's folders and settings go into a private home, not the user's.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    QApplication qapp(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home.path() + QStringLiteral("/.config"));
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString seed = MakeTestClip(dir.path(), QStringLiteral("seed.mp4"), 1.0, 320, 240);
    if (seed.isEmpty())
        return 1;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString dst =
            dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 5, 10, QLatin1Char('0')));
        if (!QFile::copy(seed, dst))
            return 1;
        files << dst;
    }

    QElapsedTimer t;
    t.start();
    TFFDecoder decoder;
    int bareOk = 0;
    for (const QString& f : files) {
        TVideoFile title;
        bareOk += ProbeTitle(decoder, f, title) ? 1 : 0;
    }
    const double bare = t.nsecsElapsed() / 1e9;

    TScriptedPrompts prompts; // an error report would wait for an answer otherwise
    TApplication app;
    app.MainForm->show();
    QApplication::processEvents();
    t.restart();
    app.MainForm->AddFilesFromOutside(files);
    const double window = t.nsecsElapsed() / 1e9;
    const auto added = app.MainForm->VideoFiles.size();

    std::printf("files=%d bare_ok=%d added=%lld bare_s=%.3f window_s=%.3f\n", count, bareOk,
                static_cast<long long>(added), bare, window);
    std::printf("add_overhead=%.2f\n", window / bare);
    return bareOk == count && added == count ? 0 : 1;
}
