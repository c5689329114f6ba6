// Building the menus of a disc of 40 titles with a picture of each: the titles' pictures taken
// from their sources (a tenth of the way in, past black frames), the pages drawn with them, one
// menu video per page encoded, and spumux run on every page with its three button pictures (the
// 16:9 menu: twice, for its letterbox stream). The sources are 40 generated H.264 clips of 12 s,
// 960x540, each starting with two black seconds; they are kept in the temp folder between
// invocations. Each round is a child process of its own; the written menus are fsync'ed inside
// its time.
//   ./build/bench/menus [--rounds N, default 3] [--wide]
// Last line: menu_seconds=<median> peak_rss_mb=<largest>
#include "BenchTiming.h"
#include "media/AVLib.h"
#include "media/FFEncoder.h"
#include "pipeline/MenuPictures.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleTasks.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTitles = 40;
constexpr int kSeconds = 12;

QString SourceFolder() {
    return QDir::tempPath() + QStringLiteral("/ordavine-bench-menus");
}

bool MakeSources(QStringList* files) {
    QDir().mkpath(SourceFolder());
    for (int i = 1; i <= kTitles; ++i) {
        const QString file = SourceFolder() + QStringLiteral("/title%1.mp4").arg(i);
        *files << file;
        if (QFileInfo(file).size() > 0)
            continue;
        const QString graph =
            QStringLiteral("color=c=black:s=960x540:r=25:d=2[b];testsrc2=s=960x540:r=25:d=%1,"
                           "hue=h=%2[t];[b][t]concat")
                .arg(kSeconds - 2)
                .arg(i * 9);
        const int status = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
             QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), graph, QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("veryfast"), file});
        if (status != 0) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(file));
            QFile::remove(file);
            return false;
        }
    }
    return true;
}

// One round, in the child: everything the run does for the menus, into the work folder.
bool BuildMenus(const QStringList& sources, const QString& work, bool wide) {
    int argc = 1;
    char name[] = "menus";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QString error;
    if (!AVLib::Load(QString(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    TDiscJob job;
    job.Standard = TVideoStandard::PAL();
    job.Menu.Style = TMenuStyle::Grid;
    job.Menu.Aspect = wide ? TMenuAspect::Wide : TMenuAspect::Standard;
    for (int i = 0; i < sources.size(); ++i) {
        TVideoFile t;
        t.Source = sources[i];
        t.DestinationTitle = QStringLiteral("Holiday part %1").arg(i + 1);
        t.TimeEnd = t.TrimmedLength = t.Duration = int64_t(kSeconds) * 1'000'000;
        t.SourceWidth = 960;
        t.SourceHeight = 540;
        job.Titles << t;
    }
    QImage background(720, 576, QImage::Format_RGB32);
    background.fill(QColor(30, 60, 120));
    TMenuTask task;
    task.Background = background;
    task.Wide = wide;
    QStringList log;
    if (!MenuPagePictures(job, background, &task.Pages, &log, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    TFFEncoder encoder;
    TTaskError taskError;
    if (!task.Add(encoder, job.Standard, work, &taskError)) {
        std::fprintf(stderr, "%s\n", qPrintable(taskError.Message));
        return false;
    }
    bool failed = false;
    encoder.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) {
        failed = failed || info.Exception;
    };
    if (!encoder.Start(0) || failed) {
        std::fprintf(stderr, "the menu videos failed: %s\n", qPrintable(encoder.LastErrMsg()));
        return false;
    }
    QStringList labels;
    for (const TVideoFile& t : job.Titles)
        labels << t.DestinationTitle;
    const TMenuLayout layout = RunMenuLayout(job.Menu, labels, job.Standard);
    const TStepResult r = MakeMenuSubpictures(QStringLiteral(ORDAVINE_BIN_DIR "/"), work,
                                              job.Standard, job.Menu, layout);
    if (!r.Ok) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(r.Message),
                     qPrintable(r.LogLines.join(QLatin1Char('\n'))));
        return false;
    }
    std::printf("%lld menu pages, %lld pictures\n", static_cast<long long>(layout.Pages.size()),
                static_cast<long long>(log.size()));
    for (int p = 0; p < static_cast<int>(layout.Pages.size()); ++p)
        bench::FsyncFile(
            MenuPageFile(work, QStringLiteral("menu"), p, QStringLiteral("mpg")).toStdString());
    std::fflush(stdout); // the child ends with _exit
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool wide = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--wide") == 0)
            wide = true;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    bench::ReportLoad();
    const bool drop = bench::ReportCachePolicy(true);
    QStringList sources;
    if (!MakeSources(&sources))
        return 1;
    std::vector<double> seconds;
    double peak = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir work;
        const bench::TRun run =
            bench::TimeChild([&] { return BuildMenus(sources, work.path(), wide); }, {}, drop);
        if (!run.Ok) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 1;
        }
        std::printf("round %d: %.2f s wall, %.2f s processor, %.0f MB\n", round + 1, run.Wall,
                    run.Cpu, run.PeakMb);
        seconds.push_back(run.Wall);
        peak = std::max(peak, run.PeakMb);
    }
    std::printf("menu seconds: %s over %d rounds (%s)\n", bench::Text(bench::Spread(seconds)).c_str(),
                rounds, wide ? "16:9" : "4:3");
    std::printf("menu_seconds=%.2f peak_rss_mb=%.0f\n", bench::Spread(seconds).Median, peak);
    return 0;
}
