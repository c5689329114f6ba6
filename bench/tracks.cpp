// Converts a generated 1080p title with three audio tracks (AC-3 5.1 copied, stereo AAC and 5.1
// AAC encoded to AC-3) and two text subtitle streams, against the same title with its stereo
// track alone, each in a process of its own, alternating over the rounds; compares the median
// wall time. The subtitle streams are in the source but drawn by the run's authoring, not by the
// transcoder: what they cost here is only that the transcoder skips their packets.
//   ./build/bench/tracks [seconds, default 120] [--rounds N, default 3]
// Last line: tracks_time_ratio=<three tracks / one> peak_rss_mb=<three tracks>
#include "BenchTiming.h"
#include "media/AudioPlan.h"
#include "media/FFDecoder.h"
#include "media/FFEncoder.h"
#include "support/ConvertTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool Ffmpeg(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"), QStringLiteral("error")} +
                args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        fprintf(stderr, "%s\n", p.readAll().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Child: one conversion with the given audio streams of the source (file stream indexes).
bool Convert(const QString& source, const QString& output, const TTitleTracks& tracks) {
    TFFDecoder decoder;
    if (!decoder.LoadFile(source)) {
        fprintf(stderr, "%s\n", qPrintable(decoder.LastErrMsg()));
        return false;
    }
    const TAudioPlan plan = PlanAudio(tracks, decoder.SourceStreams());
    decoder.CloseFile();
    TOutputOptions out;
    out.TargetType = ttDVD;
    out.NormType = ntPAL;
    out.Audio = plan.Tracks;
    out.SubtitleTracks = static_cast<int>(tracks.Subtitles.size());
    const QString why = ConvertOneTask(source, TInputOptions(), output, out);
    if (!why.isEmpty())
        fprintf(stderr, "%s\n", qPrintable(why));
    return why.isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 120, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            seconds = std::max(2, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    const QString srt = dir.filePath(QStringLiteral("s.srt"));
    {
        QFile f(srt);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int s = 0; s + 2 < seconds; s += 3)
            f.write(QStringLiteral("%1\n00:%2:%3,000 --> 00:%2:%4,000\nLine %1\n\n")
                        .arg(s / 3 + 1)
                        .arg(s / 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60 + 2, 2, 10, QLatin1Char('0'))
                        .toUtf8());
    }
    const QString source = dir.filePath(QStringLiteral("title.mkv"));
    printf("generating %d s of 1080p H.264 with three audio tracks and two subtitle streams...\n",
           seconds);
    const QString d = QString::number(seconds);
    if (!Ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=s=1920x1080:r=25:d=") + d,
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=f=440:sample_rate=48000:d=") + d,
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=f=330:sample_rate=48000:d=") + d,
                            QStringLiteral("-i"), srt, QStringLiteral("-i"), srt} +
                QStringLiteral("-map 0:v -map 1:a -map 2:a -map 2:a -map 3 -map 4 -c:v libx264 "
                               "-preset ultrafast -pix_fmt yuv420p -c:a:0 aac -ac:a:0 2 "
                               "-c:a:1 ac3 -ac:a:1 6 -b:a:1 448k -c:a:2 aac -ac:a:2 6 -c:s srt")
                    .split(QLatin1Char(' ')) +
                QStringList{source})) {
        fprintf(stderr, "cannot generate the source clip\n");
        return 1;
    }
    // File streams: 0 video, 1 stereo AAC, 2 AC-3 5.1, 3 AAC 5.1, 4 and 5 subtitles.
    TTitleTracks one;
    one.Audio = {{1, QStringLiteral("eng")}};
    TTitleTracks three;
    three.Audio = {{2, QStringLiteral("deu")}, {1, QStringLiteral("eng")}, {3, QStringLiteral("fra")}};
    three.Subtitles = {{4, QString(), QStringLiteral("eng")}, {5, QString(), QStringLiteral("deu")}};

    const bool drop = bench::ReportCachePolicy(true);
    bench::ReportLoad();
    const QString outputs[2] = {dir.filePath(QStringLiteral("one.mpg")),
                                dir.filePath(QStringLiteral("three.mpg"))};
    const TTitleTracks* choices[2] = {&one, &three};
    const char* names[2] = {"one", "three"};
    bench::TSeries series[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k : bench::RoundOrder(round, 2)) {
            const bench::TRun r = bench::TimeChild(
                [&] { return Convert(source, outputs[k], *choices[k]); },
                {outputs[k].toStdString()}, drop);
            if (!r.Ok) {
                fprintf(stderr, "round %d: the %s-track conversion failed\n", round + 1, names[k]);
                return 1;
            }
            printf("round %d %-5s %7.2f s wall %7.2f s cpu %6.1f MB peak\n", round + 1, names[k],
                   r.Wall, r.Cpu, r.PeakMb);
            series[k].Add(r);
        }
    }
    printf("median (min .. max):\n");
    for (int k = 0; k < 2; ++k)
        printf("%-5s wall %s s, cpu %s s, peak %s MB\n", names[k],
               bench::Text(series[k].WallSpread()).c_str(),
               bench::Text(series[k].CpuSpread()).c_str(),
               bench::Text(series[k].PeakSpread(), "%.1f").c_str());
    printf("subtitles: the two text streams are in the source but drawn by the run's authoring, "
           "not measured here\n");
    printf("tracks_time_ratio=%.3f peak_rss_mb=%.1f\n",
           series[1].WallSpread().Median / series[0].WallSpread().Median,
           series[1].PeakSpread().Median);
    return 0;
}
