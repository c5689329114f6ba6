// How honest the time left is: `ordavine-cli --progress json --iso` on a 20-minute title and on a
// six-title mixed job (1080p, 720p at 60 fps, 4:3 SD at 29.97, interlaced PAL SD, a small clip,
// one without sound), its JSON lines recorded, and each line's "remaining" from 10 % on compared
// afterwards with the time that was really left (the outcome's elapsed minus the line's). Lines
// with less than two seconds left are not counted: there a tenth of a second is a large share.
// The jobs are interleaved over the rounds; the figures are medians with their spread.
//   ./build/bench/eta [minutes of the long title, default 20] [--rounds N, default 3]
// The sources are kept in the temp folder between invocations: making them takes minutes.
// Last line: eta_worst_long=<largest |error| / true remaining, median of the rounds>
// eta_worst_mixed=... eta_p90_long=<90th percentile of |error|> eta_p90_mixed=...
// within25_long=<share of lines within ±25 %> within25_mixed=...
#include "BenchTiming.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const QString kCli = QStringLiteral(ORDAVINE_BIN_DIR "/ordavine-cli");

struct TSource {
    const char* Name;
    std::string Lavfi; // picture generator
    bool Sound;
    bool Interlaced;
};

// How close one run's time left was to the truth.
struct TEtaRun {
    bool Ok = false;
    double Seconds = 0;
    double Worst = 0;    // largest |error| / true remaining
    double P90 = 0;      // 90th percentile of it
    double Within25 = 0; // share of the lines within ±25 %
    int Lines = 0;
};

bool MakeSource(const QString& cache, const TSource& s, const std::string& seconds) {
    const std::string path = (cache + QLatin1Char('/') + QLatin1String(s.Name)).toStdString();
    if (QFileInfo::exists(QString::fromStdString(path)))
        return true;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y",    "-hide_banner", "-loglevel",
                                     "error",  "-f",       "lavfi", "-i",           s.Lavfi};
    if (s.Sound)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + seconds});
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
    if (s.Interlaced)
        args.insert(args.end(),
                    {"-flags", "+ildct+ilme", "-x264opts", "tff=1", "-field_order", "tt"});
    if (s.Sound)
        args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    const std::string part = path + ".part.mp4";
    args.push_back(part);
    if (!bench::TimeProgram(args, {part}, false).Ok ||
        std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", path.c_str());
        return false;
    }
    return true;
}

TEtaRun RunJob(const QStringList& sources, const QString& work) {
    TEtaRun r;
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QProcess p;
    p.start(kCli, QStringList{QStringLiteral("--pal"), QStringLiteral("--progress"),
                              QStringLiteral("json"), QStringLiteral("--yes"),
                              QStringLiteral("--delete-temp"), QStringLiteral("--temp"), work,
                              QStringLiteral("--iso"), work + QStringLiteral("/disc.iso")} +
                      sources);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the run failed:\n%s\n", p.readAllStandardError().constData());
        return r;
    }
    std::vector<std::pair<double, double>> lines; // elapsed, remaining
    double end = -1;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString type = o.value(QStringLiteral("type")).toString();
        if (type == QStringLiteral("outcome"))
            end = o.value(QStringLiteral("elapsed")).toDouble();
        const int percent = o.value(QStringLiteral("percent")).toInt();
        if (type == QStringLiteral("progress") && percent >= 10 && percent < 100 &&
            !o.value(QStringLiteral("remaining")).isNull())
            lines.emplace_back(o.value(QStringLiteral("elapsed")).toDouble(),
                               o.value(QStringLiteral("remaining")).toDouble());
    }
    QDir(work).removeRecursively();
    if (end <= 0)
        return r;
    std::vector<double> errors;
    for (const auto& [elapsed, remaining] : lines) {
        const double truth = end - elapsed;
        if (truth >= 2.0)
            errors.push_back(std::abs(remaining - truth) / truth);
    }
    if (errors.empty())
        return r;
    std::sort(errors.begin(), errors.end());
    r.Ok = true;
    r.Seconds = end;
    r.Lines = int(errors.size());
    r.Worst = errors.back();
    r.P90 = errors[std::min(errors.size() - 1, size_t(double(errors.size()) * 0.9))];
    r.Within25 =
        double(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 0.25; })) /
        double(errors.size());
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int minutes = 20, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            minutes = std::max(1, std::atoi(argv[i]));
    }
    bench::ReportLoad();
    const std::string longSeconds = std::to_string(minutes * 60);
    const std::string d = "60";
    const std::string longName = "long-" + std::to_string(minutes) + "min.mp4";
    const TSource longTitle = {longName.c_str(), "testsrc2=s=1280x720:r=25:d=" + longSeconds, true,
                               false};
    const TSource mixed[] = {
        {"hd1080.mp4", "testsrc2=s=1920x1080:r=25:d=" + d, true, false},
        {"hd720p60.mp4", "testsrc2=s=1280x720:r=60:d=" + d, true, false},
        {"sd4x3.mp4", "testsrc2=s=640x480:r=30000/1001:d=90", true, false},
        {"pal576i.mp4",
         "testsrc2=s=720x576:r=50:d=" + d + ",tinterlace=mode=interleave_top,setfield=tff", true,
         true},
        {"small.mp4", "testsrc2=s=320x240:r=25:d=120", true, false},
        {"silent.mp4", "testsrc=s=854x480:r=25:d=" + d, false, false},
    };
    const QString cache = QDir::temp().filePath(QStringLiteral("ordavine-bench-eta"));
    QDir().mkpath(cache);
    if (!MakeSource(cache, longTitle, longSeconds))
        return 1;
    QStringList mixedFiles;
    for (const TSource& s : mixed) {
        if (!MakeSource(cache, s, d))
            return 1;
        mixedFiles << cache + QLatin1Char('/') + QLatin1String(s.Name);
    }
    const QStringList jobs[] = {{cache + QLatin1Char('/') + QString::fromStdString(longName)},
                                mixedFiles};
    const char* names[] = {"long", "mixed"};
    const QString work = QDir::temp().filePath(QStringLiteral("ordavine-bench-eta-work"));
    std::vector<double> worst[2], p90[2], within[2];
    for (int round = 0; round < rounds; ++round)
        for (int j : bench::RoundOrder(round, 2)) {
            const TEtaRun r = RunJob(jobs[j], work);
            if (!r.Ok)
                return 1;
            std::printf("round %d %-5s: %.1f s, %d lines, worst %.0f %%, 90th percentile %.0f %%, "
                        "within 25 %%: %.0f %%\n",
                        round + 1, names[j], r.Seconds, r.Lines, 100 * r.Worst, 100 * r.P90,
                        100 * r.Within25);
            std::fflush(stdout);
            worst[j].push_back(r.Worst);
            p90[j].push_back(r.P90);
            within[j].push_back(r.Within25);
        }
    for (int j = 0; j < 2; ++j)
        std::printf("%s: worst %s, 90th percentile %s, within 25 %% %s\n", names[j],
                    bench::Text(bench::Spread(worst[j])).c_str(),
                    bench::Text(bench::Spread(p90[j])).c_str(),
                    bench::Text(bench::Spread(within[j])).c_str());
    std::printf("eta_worst_long=%.3f eta_worst_mixed=%.3f eta_p90_long=%.3f eta_p90_mixed=%.3f "
                "within25_long=%.3f within25_mixed=%.3f\n",
                bench::Spread(worst[0]).Median, bench::Spread(worst[1]).Median,
                bench::Spread(p90[0]).Median, bench::Spread(p90[1]).Median,
                bench::Spread(within[0]).Median, bench::Spread(within[1]).Median);
    return 0;
}
