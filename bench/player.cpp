// Processor time of playing a one-minute 1080p H.264 clip through the preview player (no
// display: offscreen platform, a hidden 640 x 360 render panel) against decoding the same clip
// with `ffmpeg -f null`. Each run is a process of its own; the two alternate over three rounds
// (or the count given) and the ratio of each pair is summed up by its median.
//   ./build/bench/player [rounds, default 3] [--paced]
// --paced adds, in each round, ffmpeg decoding the clip in real time (-re): what decoding at the
// pace of playback costs by itself on this machine, apart from the player.
// Last line: cpu_ratio=<player / ffmpeg, median of the pairs>.
#include "BenchTiming.h"
#include "player/FFPlayer.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

// Child mode: plays the clip once, in real time; exits 0 when it reached its end.
int PlayChild(int argc, char** argv, const QString& clip) {
    QApplication app(argc, argv);
    QWidget panel;
    panel.resize(640, 360);
    TFFPlayer player;
    if (!player.LoadAVLib(QString())) {
        std::fprintf(stderr, "%s\n", qPrintable(player.LastErrMsg()));
        return 1;
    }
    bool ended = false;
    int64_t lastPts = 0;
    player.OnPosition = [&](TFFPlayer*, int64_t pts) { lastPts = pts; };
    QEventLoop loop;
    player.OnState = [&](TFFPlayer*, TPlayState s) {
        if (s == psEnd) {
            ended = true;
            loop.quit();
        }
    };
    if (!player.Open(clip, &panel, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(player.LastErrMsg()));
        return 1;
    }
    // Block in the event loop like the program does; no polling of our own.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    player.Stop(true);
    if (!ended)
        std::fprintf(stderr, "the player stopped at %.2f s without reaching the end\n",
                     lastPts / 1e6);
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0)
        return PlayChild(1, argv, QString::fromLocal8Bit(argv[2]));
    int rounds = 3;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paced") == 0)
            paced = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    // The clip is kept between invocations: encoding it costs more than the measurement.
    const std::string clip =
        QDir::temp().filePath(QStringLiteral("ordavine-bench-1080p60s.mp4")).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(clip))) {
        std::printf("encoding %s ...\n", clip.c_str());
        const std::string part = clip + ".part.mp4";
        if (!bench::TimeProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                 "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=60", "-c:v",
                                 "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", part},
                                {part}, false)
                 .Ok ||
            std::rename(part.c_str(), clip.c_str()) != 0) {
            std::fprintf(stderr, "could not encode the clip\n");
            return 1;
        }
    }
    bench::ReportLoad();
    const std::string self =
        QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    bench::TSeries ffmpeg, player, pacedFfmpeg;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        bench::TRun pair[3];
        for (const int who : bench::RoundOrder(round, paced ? 3 : 2)) {
            std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                             "error",  "-i",       clip,           "-f",
                                             "null",   "-"};
            if (who == 1)
                args = {self, "--play", clip};
            else if (who == 2)
                args.insert(args.begin() + 5, "-re");
            pair[who] = bench::TimeProgram(args, {}, false);
            if (!pair[who].Ok) {
                std::fprintf(stderr, "round %d: %s failed\n", round + 1,
                             who == 1 ? "the player" : "ffmpeg decoding");
                return 1;
            }
        }
        if (paced) {
            pacedFfmpeg.Add(pair[2]);
            std::printf("round %d: ffmpeg -re cpu %.2f s (wall %.2f s, %ld sleeps, %ld "
                        "preempted)\n",
                        round + 1, pair[2].Cpu, pair[2].Wall, pair[2].Waits, pair[2].Preempts);
        }
        ffmpeg.Add(pair[0]);
        player.Add(pair[1]);
        ratios.push_back(pair[1].Cpu / pair[0].Cpu);
        std::printf("round %d: ffmpeg cpu %.2f s (wall %.2f s, %ld sleeps, %ld preempted), player "
                    "cpu %.2f s (wall %.2f s, %ld sleeps, %ld preempted), ratio %.3f\n",
                    round + 1, pair[0].Cpu, pair[0].Wall, pair[0].Waits, pair[0].Preempts,
                    pair[1].Cpu, pair[1].Wall, pair[1].Waits, pair[1].Preempts, ratios.back());
        std::fflush(stdout);
    }
    std::printf("median (min .. max) of %d rounds: ffmpeg cpu %s s, player cpu %s s, player wall "
                "%s s, ratio %s\n",
                rounds, bench::Text(ffmpeg.CpuSpread()).c_str(),
                bench::Text(player.CpuSpread()).c_str(), bench::Text(player.WallSpread()).c_str(),
                bench::Text(bench::Spread(ratios), "%.3f").c_str());
    if (paced)
        std::printf("ffmpeg -re (decoding at the pace of playback): cpu %s s, %.3f times its "
                    "cost at full speed\n",
                    bench::Text(pacedFfmpeg.CpuSpread()).c_str(),
                    pacedFfmpeg.CpuSpread().Median / ffmpeg.CpuSpread().Median);
    std::printf("cpu_ratio=%.3f\n", bench::Spread(ratios).Median);
    return 0;
}
