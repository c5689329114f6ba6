// Adding many files: N copies of a small clip (1,000 by default) taken in by the adder the main
// window uses (probing off the GUI thread, results handed over in order, progress dialog), against
// the same files probed one after another on one thread with nothing else around it. A disc takes
// 99 titles, so the window's list itself never holds this many; the add machinery is what is timed.
// Run on the offscreen platform: QT_QPA_PLATFORM=offscreen build/bench/add [N]
// Last line: add_overhead=<adder time / bare probe time>
#include "media/FFDecoder.h"
#include "gui/TitleAdder.h"
#include "project/TitleList.h"
#include "support/Clips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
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

    QWidget window;
    window.show();
    QApplication::processEvents();
    TVideoFiles added;
    TTitleAdder adder(&window);
    adder.OnTitle = [&added](const TVideoFile& title) { added.push_back(title); };
    t.restart();
    adder.Run(files);
    const double window_s = t.nsecsElapsed() / 1e9;

    std::printf("files=%d bare_ok=%d added=%lld bare_s=%.3f adder_s=%.3f\n", count, bareOk,
                static_cast<long long>(added.size()), bare, window_s);
    std::printf("add_overhead=%.2f\n", window_s / bare);
    return bareOk == count && added.size() == count ? 0 : 1;
}
