// Converts one generated minute of 1080p H.264/AAC with our transcoder and with
// `ffmpeg -target pal-dvd` at the same video bit rate, each in a process of its own, alternating
// over three rounds, and compares the median wall time, peak memory and PSNR against the source.
//   ./build/bench/transcode [seconds, default 60] [--quality fast|best] [--rounds N] [--rate bit/s]
// Last line: time_ratio=<ours / ffmpeg> psnr_delta_db=<ours - ffmpeg> peak_rss_mb=<ours>
//   ./build/bench/transcode --each-option [seconds] [--rounds N] [--rate bit/s]
// measures what each setting "best" adds is worth by itself: ffmpeg's MPEG-2 encoder, the one
// ours drives, converts the clip with -target pal-dvd and then with the settings added one at a
// time, interleaved over the rounds. Last line: one <setting>_db=<gain> <setting>_time=<ratio>
// pair per setting, each against the step before it.
#include "BenchTiming.h"
#include "media/FFEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns ffmpeg's average PSNR of the output against the source, or 0 when the log has no average
// to read.
double Psnr(const QString& output, const QString& source) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Both timestamps are rebased to zero so frames pair up from the start, and the source is
    // scaled to the 720x576 PAL DVD size before the comparison.
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-i"), output, QStringLiteral("-i"),
             source, QStringLiteral("-lavfi"),
             QStringLiteral("[0:v]setpts=PTS-STARTPTS[a];[1:v]scale=720:576:flags=bicubic,setpts="
                            "PTS-STARTPTS[b];[a][b]psnr"),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(-1);
    const QString log = QString::fromUtf8(p.readAll());
    // The first "average:" in the merged log is taken, so any earlier text in that form would be
    // read instead.
    const auto m = QRegularExpression(QStringLiteral("average:([0-9.]+)")).match(log);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// Child mode: one conversion with our transcoder, on this thread.
int RunOurs(const QString& source, const QString& output, int64_t rate, const QString& quality) {
    // Runs inside the child process the parent starts with --ours, so its time and peak memory are
    // measured apart from the parent's.
    TFFEncoder enc;
    enc.SetQuality(quality == QLatin1String("best") ? TQuality::Best : TQuality::Fast);
    TInputOptions in;
    if (enc.AddTask(source, &in) != 0) {
        fprintf(stderr, "AddTask: %s\n", qPrintable(enc.LastErrMsg()));
        return 1;
    }
    TOutputOptions out;
    out.TargetType = ttDVD;
    out.NormType = ntPAL;
    out.FrameRate = QStringLiteral("25");
    out.VideoBitrate = rate;
    if (!enc.SetOutputFile(0, output, &out)) {
        fprintf(stderr, "SetOutputFile: %s\n", qPrintable(enc.LastErrMsg()));
        return 1;
    }
    bool ok = false;
    // Only task 0 is recorded; ok stays false unless it finished without an exception.
    enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) {
        if (info.TaskIndex == 0) {
            ok = info.Finished && !info.Exception;
            if (info.Exception)
                fprintf(stderr, "%s\n", qPrintable(info.ExceptionMsg));
        }
    };
    // ok is read as soon as Start returns, so success counts only if OnTerminate for task 0 has
    // already fired by then.
    enc.Start(0);
    return ok ? 0 : 1;
}

// The settings "best" adds to the encoder, in the order they are added.
struct TOption {
    // Names the step in the per-round lines and as the prefix of its _db and _time keys in the
    // last line.
    const char* Key;
    // Appended after the -target pal-dvd arguments, on top of the arguments of every step before
    // it.
    std::vector<std::string> Args;
};
// Step 0 is plain -target pal-dvd; step k adds the arguments of steps 1 to k, so each later step
// measures one setting on top of the earlier ones.
const TOption kOptions[] = {{"base", {}},
                            // A quantiser floor of 1 needs the lambda floor lowered with it,
                            // as ours always does (FF_QP2LAMBDA: quantiser 1).
                            {"qmin1", {"-qmin", "1", "-lmin", "118"}},
                            {"mbd_rd", {"-mbd", "rd"}},
                            {"trellis", {"-trellis", "1"}}};

// Times every step each round in an interleaved order, then computes PSNR once per step on the
// output left by the last round, since every run overwrites its file with -y.
int MeasureEachOption(const std::string& source, const QTemporaryDir& dir, int64_t rate, int rounds,
                      bool drop) {
    constexpr int n = int(std::size(kOptions));
    printf("each setting of --quality best added in turn, video rate %lld bit/s, %d rounds\n",
           static_cast<long long>(rate), rounds);
    std::vector<std::string> outputs;
    std::vector<bench::TSeries> series(n);
    for (int i = 0; i < n; ++i)
        outputs.push_back(dir.filePath(QStringLiteral("step%1.mpg").arg(i)).toStdString());
    for (int round = 0; round < rounds; ++round) {
        // The step order changes from round to round as RoundOrder gives it, so that no step
        // always runs first.
        for (const int step : bench::RoundOrder(round, n)) {
            std::vector<std::string> args = {
                "ffmpeg",  "-nostdin", "-y",   "-hide_banner",      "-loglevel",
                "error",   "-i",       source, "-target",           "pal-dvd",
                "-aspect", "16:9",     "-b:v", std::to_string(rate)};
            // Cumulative: step 2 gets the qmin1 and mbd_rd arguments together, step 3 also
            // trellis.
            for (int k = 1; k <= step; ++k)
                args.insert(args.end(), kOptions[k].Args.begin(), kOptions[k].Args.end());
            args.push_back(outputs[step]);
            const bench::TRun r = bench::TimeProgram(args, {outputs[step]}, drop);
            if (!r.Ok) {
                fprintf(stderr, "round %d: the %s conversion failed\n", round + 1,
                        kOptions[step].Key);
                return 1;
            }
            printf("round %d %-8s %6.2f s wall %6.2f s cpu\n", round + 1, kOptions[step].Key,
                   r.Wall, r.Cpu);
            fflush(stdout);
            series[step].Add(r);
        }
    }
    // Collects the last-line pairs separated by spaces; the first pair gets no leading space.
    std::string last;
    double prevPsnr = 0, prevWall = 0;
    printf("median (min .. max), each setting added to the ones above it:\n");
    for (int i = 0; i < n; ++i) {
        const QString out = QString::fromStdString(outputs[i]);
        const double psnr = Psnr(out, QString::fromStdString(source));
        // Psnr returns 0 when ffmpeg printed no average, so a value of 0 or below stops the
        // report.
        if (psnr <= 0) {
            fprintf(stderr, "ffmpeg could not measure the PSNR of the %s conversion\n",
                    kOptions[i].Key);
            return 1;
        }
        const double wall = series[i].WallSpread().Median;
        printf("%-8s wall %s s, cpu %s s, PSNR %.3f dB, %lld bytes", kOptions[i].Key,
               bench::Text(series[i].WallSpread()).c_str(),
               bench::Text(series[i].CpuSpread()).c_str(), psnr,
               static_cast<long long>(QFileInfo(out).size()));
        // Step 0 has nothing before it; later steps compare with the previous step, e.g. 44.1 dB
        // then 44.6 dB prints +0.500 dB, and 20 s then 25 s prints 1.250 times.
        if (i > 0) {
            printf(": %+.3f dB, %.3f times the time", psnr - prevPsnr, wall / prevWall);
            // snprintf truncates anything past 95 characters; the keys used here keep each pair
            // well under that.
            char pair[96];
            std::snprintf(pair, sizeof pair, "%s%s_db=%.3f %s_time=%.3f", last.empty() ? "" : " ",
                          kOptions[i].Key, psnr - prevPsnr, kOptions[i].Key, wall / prevWall);
            last += pair;
        }
        printf("\n");
        prevPsnr = psnr;
        prevWall = wall;
    }
    printf("%s\n", last.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Child mode needs exactly five arguments after the program name, matching what the parent
    // passes, and runs before any QCoreApplication exists.
    if (argc == 6 && std::string(argv[1]) == "--ours")
        return RunOurs(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       atoll(argv[4]), QString::fromLocal8Bit(argv[5]));
    QCoreApplication app(argc, argv);
    int seconds = 60, rounds = 3;
    int64_t forcedRate = 0;
    std::string quality = "fast";
    bool eachOption = false;
    // Flags that take a value consume the next argument; any other argument, or a flag left
    // without a value, is read as the length in seconds, with 0 or non-numbers clamped to 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--each-option")
            eachOption = true;
        else if (a == "--quality" && i + 1 < argc)
            quality = argv[++i];
        else if (a == "--rate" && i + 1 < argc)
            forcedRate = atoll(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else
            seconds = std::max(1, atoi(argv[i]));
    }
    // A bad --quality value exits with 2, apart from the exit code 1 used for failed runs.
    if (quality != "fast" && quality != "best") {
        fprintf(stderr, "--quality takes fast or best\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string source = dir.filePath(QStringLiteral("source.mp4")).toStdString();
    printf("generating %d s of 1080p H.264/AAC...\n", seconds);
    fflush(stdout);
    // CRF 18 keeps the source close to lossless, so the PSNR mostly reflects the MPEG-2
    // conversion; -shortest cuts both streams to the shorter input.
    const bench::TRun gen =
        bench::TimeProgram({"ffmpeg",    "-nostdin",
                            "-y",        "-hide_banner",
                            "-loglevel", "error",
                            "-f",        "lavfi",
                            "-i",        "testsrc2=s=1920x1080:r=25:d=" + std::to_string(seconds),
                            "-f",        "lavfi",
                            "-i",        "sine=f=440:d=" + std::to_string(seconds),
                            "-c:v",      "libx264",
                            "-preset",   "veryfast",
                            "-crf",      "18",
                            "-pix_fmt",  "yuv420p",
                            "-c:a",      "aac",
                            "-shortest", source},
                           {source}, false);
    if (!gen.Ok) {
        fprintf(stderr, "cannot generate the source clip\n");
        return 1;
    }
    // By default the rate a title of this length gets on a single-layer disc; --rate sets one, to
    // compare where the rate rather than the quantiser floor limits the picture.
    const int64_t rate =
        forcedRate > 0 ? forcedRate
                       : TFFEncoder::FitVideoBitRate(int64_t(seconds) * 1000000, TDiscType::DVD5);
    const std::string ours = dir.filePath(QStringLiteral("ours.mpg")).toStdString();
    const std::string theirs = dir.filePath(QStringLiteral("ffmpeg.mpg")).toStdString();
    // The child is started through this executable's own path with --ours.
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    bench::ReportLoad();
    const bool drop = bench::ReportCachePolicy(true);
    // The each-option mode measures only ffmpeg's settings; our transcoder is not run.
    if (eachOption)
        return MeasureEachOption(source, dir, rate, rounds, drop);
    printf("quality %s, video rate %lld bit/s, %d rounds\n", quality.c_str(),
           static_cast<long long>(rate), rounds);
    bench::TSeries a, b;
    for (int round = 0; round < rounds; ++round) {
        for (const int who : bench::RoundOrder(round, 2)) {
            const bench::TRun r =
                who == 0
                    ? bench::TimeProgram(
                          {self, "--ours", source, ours, std::to_string(rate), quality}, {ours},
                          drop)
                    : bench::TimeProgram({"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel",
                                          "error", "-i", source, "-target", "pal-dvd", "-aspect",
                                          "16:9", "-b:v", std::to_string(rate), theirs},
                                         {theirs}, drop);
            if (!r.Ok) {
                fprintf(stderr, "round %d: %s conversion failed\n", round + 1,
                        who == 0 ? "our" : "ffmpeg's");
                return 1;
            }
            printf("round %d %-6s %6.2f s wall %6.2f s cpu %6.1f MB peak\n", round + 1,
                   who == 0 ? "ours" : "ffmpeg", r.Wall, r.Cpu, r.PeakMb);
            fflush(stdout);
            (who == 0 ? a : b).Add(r);
        }
    }
    const QString qOurs = QString::fromStdString(ours), qTheirs = QString::fromStdString(theirs),
                  qSource = QString::fromStdString(source);
    // PSNR is measured after all rounds, on the files the last round wrote.
    const double psnrOurs = Psnr(qOurs, qSource);
    const double psnrTheirs = Psnr(qTheirs, qSource);
    printf("median (min .. max):\n");
    // Peak memory is printed as the maximum over the rounds, unlike wall and cpu, which are
    // printed as median with range.
    printf("ours:   wall %s s, cpu %s s, peak %.1f MB, PSNR %.3f dB, %lld bytes\n",
           bench::Text(a.WallSpread()).c_str(), bench::Text(a.CpuSpread()).c_str(),
           a.PeakSpread().Max, psnrOurs, static_cast<long long>(QFileInfo(qOurs).size()));
    printf("ffmpeg: wall %s s, cpu %s s, peak %.1f MB, PSNR %.3f dB, %lld bytes\n",
           bench::Text(b.WallSpread()).c_str(), bench::Text(b.CpuSpread()).c_str(),
           b.PeakSpread().Max, psnrTheirs, static_cast<long long>(QFileInfo(qTheirs).size()));
    // A time_ratio below 1 means ours is faster; a positive psnr_delta_db means ours is closer to
    // the source.
    printf("time_ratio=%.3f psnr_delta_db=%.3f peak_rss_mb=%.1f\n",
           a.WallSpread().Median / b.WallSpread().Median, psnrOurs - psnrTheirs,
           a.PeakSpread().Max);
    return 0;
}
