// Converts a generated UHD HDR10 title (HEVC Main10, BT.2020, PQ) to PAL with our transcoder and
// with ffmpeg running the same filters (zscale and tonemap as PictureChain plans them, then the
// scale into the DVD frame) and `-target pal-dvd` at the same video bit rate, each in a process
// of its own, interleaved over the rounds. Both are measured against the same tone-mapped
// picture (the source through those filters, unencoded).
//   ./build/bench/picture [seconds, default 60] [--rounds N]
// The source is made once and kept in the temporary folder (ordavine-bench-picture) for later
// runs. Last line: time_ratio=<ours / ffmpeg> psnr_delta_db=<ours - ffmpeg> peak_rss_mb=<ours>
#include "BenchTiming.h"
#include "media/FFEncoder.h"
#include "media/PictureChain.h"
#include "support/ConvertTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// The tone mapping of a BT.2020 PQ source for PAL, as the conversion plans it, and the scale
// into the 16:9 PAL frame with the same conversion of matrix and range.
QString ReferenceChain() {
    TColourTags tags;
    tags.Primaries = AVCOL_PRI_BT2020;
    tags.Transfer = AVCOL_TRC_SMPTE2084;
    tags.Matrix = AVCOL_SPC_BT2020_NCL;
    tags.Range = AVCOL_RANGE_MPEG;
    tags.PixelFormat = AV_PIX_FMT_YUV420P10LE;
    tags.Height = 2160;
    const TColourPlan plan = PlanColour(tags, true);
    return plan.ToneMap + QStringLiteral(",scale=w=720:h=576:flags=bicubic:") + plan.ScaleArgs +
           QStringLiteral(",format=yuv420p");
}

double Psnr(const QString& output, const QString& source) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-i"), output, QStringLiteral("-i"),
             source, QStringLiteral("-lavfi"),
             QStringLiteral("[0:v]setpts=PTS-STARTPTS[a];[1:v]%1,setpts=PTS-STARTPTS[b];[a][b]psnr")
                 .arg(ReferenceChain()),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(-1);
    const QString log = QString::fromUtf8(p.readAll());
    const auto m = QRegularExpression(QStringLiteral("average:([0-9.]+)")).match(log);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// Child mode: one conversion with our transcoder, on this thread.
int RunOurs(const QString& source, const QString& output, int64_t rate) {
    TOutputOptions out;
    out.TargetType = ttDVD;
    out.NormType = ntPAL;
    out.FrameRate = QStringLiteral("25");
    out.VideoBitrate = rate;
    const QString why = ConvertOneTask(source, TInputOptions(), output, out);
    if (!why.isEmpty())
        fprintf(stderr, "%s\n", qPrintable(why));
    return why.isEmpty() ? 0 : 1;
}

// The HDR10 source, made once: moving test patterns in UHD turned into PQ on BT.2020, 10 bits.
bool MakeSource(const std::string& source, int seconds) {
    if (QFileInfo::exists(QString::fromStdString(source)))
        return true;
    const std::string partial = source + ".part.mp4";
    printf("generating %d s of UHD HDR10 HEVC (kept for later runs)...\n", seconds);
    fflush(stdout);
    const bench::TRun gen = bench::TimeProgram(
        {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
         "testsrc2=s=3840x2160:r=25:d=" + std::to_string(seconds), "-f", "lavfi", "-i",
         "sine=f=440:d=" + std::to_string(seconds), "-vf",
         "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:p=bt2020:m=2020_ncl:npl=100,"
         "format=yuv420p10le",
         "-color_trc", "smpte2084", "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
         "-c:v", "libx265", "-preset", "ultrafast", "-crf", "20", "-x265-params",
         "log-level=error", "-pix_fmt", "yuv420p10le", "-c:a", "aac", "-shortest", partial},
        {partial}, false);
    return gen.Ok && QFile::rename(QString::fromStdString(partial), QString::fromStdString(source));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--ours")
        return RunOurs(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       atoll(argv[4]));
    QCoreApplication app(argc, argv);
    int seconds = 60, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else
            seconds = std::max(1, atoi(argv[i]));
    }
    const QString folder = QDir::temp().filePath(QStringLiteral("ordavine-bench-picture"));
    if (!QDir().mkpath(folder)) {
        fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QDir dir(folder);
    const std::string source =
        dir.filePath(QStringLiteral("uhd-hdr10-%1s.mp4").arg(seconds)).toStdString();
    if (!MakeSource(source, seconds)) {
        fprintf(stderr, "cannot generate the source clip\n");
        return 1;
    }
    const int64_t rate = TFFEncoder::FitVideoBitRate(int64_t(seconds) * 1000000, TDiscType::DVD5);
    const std::string ours = dir.filePath(QStringLiteral("ours.mpg")).toStdString();
    const std::string theirs = dir.filePath(QStringLiteral("ffmpeg.mpg")).toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string chain = ReferenceChain().toStdString();

    bench::ReportLoad();
    const bool drop = bench::ReportCachePolicy(true);
    printf("video rate %lld bit/s, %d rounds\nffmpeg's filters: %s\n",
           static_cast<long long>(rate), rounds, chain.c_str());
    bench::TSeries a, b;
    for (int round = 0; round < rounds; ++round) {
        for (const int who : bench::RoundOrder(round, 2)) {
            const bench::TRun r =
                who == 0
                    ? bench::TimeProgram({self, "--ours", source, ours, std::to_string(rate)},
                                         {ours}, drop)
                    : bench::TimeProgram({"ffmpeg", "-nostdin", "-y", "-hide_banner",
                                          "-loglevel", "error", "-i", source, "-vf", chain,
                                          "-target", "pal-dvd", "-aspect", "16:9", "-b:v",
                                          std::to_string(rate), "-color_primaries", "bt470bg",
                                          "-color_trc", "smpte170m", "-colorspace", "bt470bg",
                                          theirs},
                                         {theirs}, drop);
            if (!r.Ok) {
                fprintf(stderr, "round %d: %s conversion failed\n", round + 1,
                        who == 0 ? "our" : "ffmpeg's");
                return 1;
            }
            printf("round %d %-6s %7.2f s wall %7.2f s cpu %6.1f MB peak\n", round + 1,
                   who == 0 ? "ours" : "ffmpeg", r.Wall, r.Cpu, r.PeakMb);
            fflush(stdout);
            (who == 0 ? a : b).Add(r);
        }
    }
    const QString qSource = QString::fromStdString(source);
    const double psnrOurs = Psnr(QString::fromStdString(ours), qSource);
    const double psnrTheirs = Psnr(QString::fromStdString(theirs), qSource);
    if (psnrOurs <= 0 || psnrTheirs <= 0) {
        fprintf(stderr, "ffmpeg could not measure the PSNR of the conversions\n");
        return 1;
    }
    printf("median (min .. max), PSNR against the tone-mapped source:\n");
    printf("ours:   wall %s s, cpu %s s, peak %.1f MB, PSNR %.3f dB\n",
           bench::Text(a.WallSpread()).c_str(), bench::Text(a.CpuSpread()).c_str(),
           a.PeakSpread().Max, psnrOurs);
    printf("ffmpeg: wall %s s, cpu %s s, peak %.1f MB, PSNR %.3f dB\n",
           bench::Text(b.WallSpread()).c_str(), bench::Text(b.CpuSpread()).c_str(),
           b.PeakSpread().Max, psnrTheirs);
    printf("time_ratio=%.3f psnr_delta_db=%.3f peak_rss_mb=%.1f\n",
           a.WallSpread().Median / b.WallSpread().Median, psnrOurs - psnrTheirs,
           a.PeakSpread().Max);
    return 0;
}
