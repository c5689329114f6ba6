// The whole road from files to a disc image: ten minutes of generated, mixed sources (1080p H.264
// with AAC, 720p at 60 fps, 4:3 SD at 29.97 fps, interlaced 1080i, a clip without sound) become a
// PAL DVD image with a menu, once through `ordavine-cli --iso` and once through the pipeline a
// user would script: `ffmpeg -target pal-dvd` per title at the rate our run chose (with the
// same frame shape, pillarboxing and field order, and the pictures the fps filter picks, as the
// comparison does), the menu video from the same background,
// spumux with the same three button pictures, dvdauthor with the same structure and
// `genisoimage -dvd-video -udf`. Both images must read back through lsdvd with the same titles.
// Caches are dropped before each run (where allowed) and each image is fsync'ed inside its run.
//   ./build/bench/disc [seconds per clip, default 120] [--rounds N, default 1]
// The sources are kept in the temp folder between invocations: making them costs more than a run.
// Last line: time_ratio=<ours / reference> psnr_delta_db=<our titles - the reference's, mean of
// the titles, each against its source> peak_rss_mb=<ours>
#include "BenchTiming.h"
#include "media/FFEncoder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One generated source clip. Each clip is made once into the cache folder, converted by both runs,
// read back by lsdvd and scored by Psnr against its own file. ContentShape decides in FrameChain
// whether the picture is pillarboxed on the 16:9 frame.
struct TSource {
    const char* Name;
    std::string Lavfi;   // picture generator
    bool Sound;          // an AAC track beside the picture
    bool Interlaced;     // coded as top-field-first fields
    double ContentShape; // display aspect of the picture
};

const std::string kCli = ORDAVINE_BIN_DIR "/ordavine-cli";

// The text a program printed (stdout and stderr) and whether it succeeded.
bool Capture(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A timeout of -1 waits as long as the program runs. Only a failure to start or finish returns
    // here, leaving *output untouched; a program that ran but failed still fills *output.
    if (!p.waitForFinished(-1))
        return false;
    *output = QString::fromUtf8(p.readAll());
    // Both conditions are needed: a crash can leave an exit code of 0, and a normal exit can carry
    // a nonzero code.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Title lengths in seconds as lsdvd reads them from an image.
std::vector<double> LsdvdTitles(const std::string& image) {
    QString text;
    std::vector<double> lengths;
    // An empty vector means lsdvd could not read the image; the comparison in main then counts the
    // discs as different.
    if (!Capture(QStringLiteral("lsdvd"), {QString::fromStdString(image)}, &text)) {
        std::fprintf(stderr, "lsdvd cannot read %s:\n%s\n", image.c_str(), qPrintable(text));
        return lengths;
    }
    // Static, so the pattern is compiled once for both images.
    static const QRegularExpression line(
        QStringLiteral("Title: \\d+, Length: (\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // The fourth group is taken as thousandths, e.g. "Length: 00:02:00.040" gives 120 + 40 /
        // 1000.0 = 120.04 s.
        lengths.push_back(m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                          m.captured(3).toInt() + m.captured(4).toInt() / 1000.0);
    }
    return lengths;
}

// The source as it should look on a 16:9 PAL frame: 25 fps, scaled and pillarboxed the way both
// runs do it. Returns "" when the shape needs no padding.
QString FrameChain(const TSource& s) {
    const double frame = 16.0 / 9.0;
    QString chain;
    // Shapes within 1% below 16:9 count as 16:9, so only clearly narrower pictures are
    // pillarboxed. For 4:3 (1.333 < 1.778 / 1.01 = 1.760) the width is lround(720 × 0.75 / 2) × 2
    // = 540, and the left pad is (720 − 540) / 2 / 2 × 2 = 90. That gives
    // "scale=540:576…,pad=720:576:90:0".
    if (s.ContentShape < frame / 1.01) {
        // The width and the pad offset are kept even, as 4:2:0 chroma needs; the max keeps the
        // width from reaching 0.
        const int w = std::max(2, int(std::lround(720 * s.ContentShape / frame / 2)) * 2);
        chain = QStringLiteral("scale=%1:576:flags=bicubic%2,pad=720:576:%3:0")
                    .arg(w)
                    .arg(s.Interlaced ? QStringLiteral(":interl=1") : QString())
                    .arg((720 - w) / 2 / 2 * 2);
    } else {
        // interl=1 scales the two fields of an interlaced source apart, so lines of one field are
        // not blended into the other.
        chain = QStringLiteral("scale=720:576:flags=bicubic%1")
                    .arg(s.Interlaced ? QStringLiteral(":interl=1") : QString());
    }
    // 720 × 64/45 = 1024 and 1024 / 576 = 16/9, so every chain ends with a 720x576 frame shown at
    // 16:9.
    return chain + QStringLiteral(",setsar=64/45");
}

// Mean PSNR of a converted title against its source, both brought onto the same 25 fps grid.
double Psnr(const QString& title, const QString& source, const TSource& s) {
    QString log;
    // Input 0 is the title and input 1 the source. The source goes through the same fps=25 and
    // FrameChain as the reference's conversion, and both timelines restart at zero, so frame n of
    // each is compared.
    const QString graph = QStringLiteral("[0:v]setpts=PTS-STARTPTS[a];[1:v]fps=25,%1,"
                                         "setpts=PTS-STARTPTS[b];[a][b]psnr")
                              .arg(FrameChain(s));
    // The exit status is ignored; only the psnr summary line in the merged output is looked for.
    Capture(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-i"), title, QStringLiteral("-i"),
             source, QStringLiteral("-lavfi"), graph, QStringLiteral("-f"), QStringLiteral("null"),
             QStringLiteral("-")},
            &log);
    const auto m = QRegularExpression(QStringLiteral("average:([0-9.]+|inf)")).match(log);
    // A title that could not be compared scores 0, which pulls down that side's mean in
    // psnr_delta_db.
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

QString ReadText(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty string, so the rewritten XML in main would then be empty
    // too.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool WriteText(const QString& path, const QString& text) {
    QFile f(path);
    // Success needs the whole UTF-8 text written, not merely an open file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 120, rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Only "--rounds" takes a value; any other argument is read as seconds per clip. A later
        // one overrides an earlier one, and anything below 4, or not a number, gives 4.
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            seconds = std::max(4, std::atoi(argv[i]));
    }
    const std::string d = std::to_string(seconds);
    // Five shapes: 25 fps, 60 fps, 29.97 fps 4:3, 1080i and a clip without sound. The 1080i clip
    // is generated at 50 frames/s and interleaved two frames into one, giving 25 frames/s of
    // top-field-first fields.
    const TSource sources[] = {
        {"hd1080.mp4", "testsrc2=s=1920x1080:r=25:d=" + d, true, false, 16.0 / 9},
        {"hd720p60.mp4", "testsrc2=s=1280x720:r=60:d=" + d, true, false, 16.0 / 9},
        {"sd4x3.mp4", "testsrc2=s=640x480:r=30000/1001:d=" + d, true, false, 4.0 / 3},
        {"hd1080i.mp4",
         "testsrc2=s=1920x1080:r=50:d=" + d + ",tinterlace=mode=interleave_top,setfield=tff", true,
         true, 16.0 / 9},
        {"silent.mp4", "testsrc=s=1280x720:r=25:d=" + d, false, false, 16.0 / 9},
    };
    const int titles = int(std::size(sources));

    // The cache folder is named by clip length, so clips of different lengths never mix.
    const QString cache =
        QDir::temp().filePath(QStringLiteral("ordavine-bench-disc-%1s").arg(seconds));
    QDir().mkpath(cache);
    for (const TSource& s : sources) {
        const std::string path = (cache + QLatin1Char('/') + QLatin1String(s.Name)).toStdString();
        // An existing file is taken as complete. Each clip only appears under its final name after
        // a successful encode and rename, so a broken run leaves no file that passes this check.
        if (QFileInfo::exists(QString::fromStdString(path)))
            continue;
        std::printf("making %s ...\n", path.c_str());
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y",    "-hide_banner", "-loglevel",
                                         "error",  "-f",       "lavfi", "-i",           s.Lavfi};
        if (s.Sound)
            args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + d});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt",
                                 "yuv420p"});
        if (s.Interlaced)
            args.insert(args.end(),
                        {"-flags", "+ildct+ilme", "-x264opts", "tff=1", "-field_order", "tt"});
        if (s.Sound)
            args.insert(args.end(), {"-c:a", "aac", "-shortest"});
        // For "hd1080.mp4" this is "hd1080.mp4.part.mp4". Keeping the real suffix last lets ffmpeg
        // pick the container from the name.
        const std::string part = path + ".part" +
                                 QFileInfo(QString::fromStdString(path))
                                     .suffix()
                                     .prepend(QLatin1Char('.'))
                                     .toStdString();
        args.push_back(part);
        // Making sources is not part of the figures, so caches are left alone here.
        if (!bench::TimeProgram(args, {part}, false).Ok ||
            std::rename(part.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "could not make %s\n", path.c_str());
            return 1;
        }
    }

    const QString work = QDir::temp().filePath(QStringLiteral("ordavine-bench-disc-work"));
    // The work folder is emptied at each start, so no image or title from an earlier invocation is
    // read back.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const std::string oursIso = (work + QStringLiteral("/ours.iso")).toStdString();
    const QString ref = work + QStringLiteral("/reference");
    const std::string refIso = (work + QStringLiteral("/reference.iso")).toStdString();
    // Both sides encode at this one rate: ours chooses it, and the reference gets it through -b:v.
    // The length passed is seconds × titles × 1,000,000, e.g. 120 × 5 s gives 600,000,000.
    const int64_t rate =
        TFFEncoder::FitVideoBitRate(int64_t(seconds) * titles * 1000000, TDiscType::DVD5);

    bench::ReportLoad();
    const bool drop = bench::ReportCachePolicy(true);
    std::printf("%d titles of %d s, video rate %lld bit/s, %d round(s)\n", titles, seconds,
                static_cast<long long>(rate), rounds);

    bench::TSeries ours, theirs;
    // Reference times per step, per round: [0] every ffmpeg run (titles and menu), [1] spumux, [2]
    // dvdauthor, [3] genisoimage.
    std::vector<double> refSteps[4];
    QString oursWork;
    // Ours: the command line, from the files to the image. Its chatter goes to a log, not into
    // the figures.
    const QString oursTemp = work + QStringLiteral("/ours-temp");
    std::vector<std::string> oursArgs = {kCli, "--pal", "--temp", oursTemp.toStdString()};
    for (const TSource& s : sources)
        oursArgs.push_back((cache + QLatin1Char('/') + QLatin1String(s.Name)).toStdString());
    oursArgs.insert(oursArgs.end(), {"--iso", oursIso});
    const std::string log = (work + QStringLiteral("/ours.log")).toStdString();
    // This runs inside the forked child, so the redirection and exec only affect that process.
    // stdout truncates the log and stderr appends to the same file, so both streams land in it.
    const auto runOurs = [&] {
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
            return false;
        return bench::Exec(oursArgs);
    };
    for (int round = 0; round < rounds; ++round) {
        // Round 0 runs ours first, round 1 the reference first, and so on alternately.
        for (const int who : bench::RoundOrder(round, 2)) {
            if (who == 0) {
                // Ours: the command line, from the files to the image.
                QDir(oursTemp).removeRecursively();
                // The old image is removed so the fsync and the later lsdvd read only what this
                // run wrote.
                QFile::remove(QString::fromStdString(oursIso));
                const bench::TRun r = bench::TimeChild(runOurs, {oursIso}, drop);
                if (!r.Ok) {
                    std::fprintf(stderr, "our run failed; its output is in %s\n", log.c_str());
                    return 1;
                }
                std::printf("round %d ours      %7.2f s wall %7.2f s cpu %6.1f MB peak\n",
                            round + 1, r.Wall, r.Cpu, r.PeakMb);
                ours.Add(r);
                // The work folder: the reference takes its menu pictures and structure from it.
                QDirIterator it(oursTemp, {QStringLiteral("spumux.xml")}, QDir::Files,
                                QDirIterator::Subdirectories);
                // The folder holding spumux.xml is where the title files, button pictures and
                // premenu.mpg of this run are looked up later. It is left empty when none is
                // found.
                oursWork = it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
            } else {
                // Taken only while no run of ours has left a folder with spumux.xml. The reference
                // needs its pictures and XML, so ours is run once without timing.
                if (oursWork.isEmpty()) {
                    // The reference needs our menu pictures: a first run of ours, untimed.
                    bench::TimeChild(runOurs, {}, false);
                    QDirIterator it(oursTemp, {QStringLiteral("spumux.xml")}, QDir::Files,
                                    QDirIterator::Subdirectories);
                    oursWork = it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
                    if (oursWork.isEmpty()) {
                        std::fprintf(stderr, "our run left no menu to copy (see %s)\n",
                                     log.c_str());
                        return 1;
                    }
                }
                // The user's pictures, made beforehand: the three button pictures and a still of
                // the menu background.
                QDir(ref).removeRecursively();
                QDir().mkpath(ref);
                QFile::remove(QString::fromStdString(refIso));
                // Copy failures are not checked; a missing picture surfaces as a spumux failure in
                // the timed steps.
                for (const char* png : {"normal.png", "selected.png", "active.png"})
                    QFile::copy(oursWork + QLatin1Char('/') + QLatin1String(png),
                                ref + QLatin1Char('/') + QLatin1String(png));
                QString unused;
                // The first frame of our menu video stands in as the still a user would have made
                // for the background.
                Capture(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-i"),
                         oursWork + QStringLiteral("/premenu.mpg"), QStringLiteral("-frames:v"),
                         QStringLiteral("1"), ref + QStringLiteral("/background.png")},
                        &unused);
                QString premenuLength;
                Capture(QStringLiteral("ffprobe"),
                        {QStringLiteral("-v"), QStringLiteral("error"),
                         QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                         QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                         oursWork + QStringLiteral("/premenu.mpg")},
                        &premenuLength);
                // Our absolute paths in the XML are pointed at the reference folder, so spumux
                // reads the copied pictures.
                WriteText(
                    ref + QStringLiteral("/spumux.xml"),
                    ReadText(oursWork + QStringLiteral("/spumux.xml")).replace(oursWork, ref));
                // The dvd_out path is replaced first. Replacing the whole work path first would
                // turn it into ref/dvd_out, and the reference output folder ref/dvd would never be
                // set.
                WriteText(ref + QStringLiteral("/dvdauthor.xml"),
                          ReadText(oursWork + QStringLiteral("/dvdauthor.xml"))
                              .replace(oursWork + QStringLiteral("/dvd_out"),
                                       ref + QStringLiteral("/dvd"))
                              .replace(oursWork, ref));
                // Caches are dropped once before the whole pipeline. Each step below passes false,
                // so later steps read what earlier ones just wrote, as a real run would.
                if (drop)
                    bench::DropCaches();

                // The reference, step by step.
                const std::string r = ref.toStdString();
                double steps[4] = {0, 0, 0, 0};
                bench::TRun step;
                bool ok = true;
                // The loop stops at the first failed title, and the failure skips every later
                // step.
                for (int i = 0; i < titles && ok; ++i) {
                    const TSource& s = sources[i];
                    const std::string out = r + "/title" + std::to_string(i + 1) + ".mpg";
                    std::vector<std::string> args = {
                        "ffmpeg",
                        "-nostdin",
                        "-y",
                        "-hide_banner",
                        "-loglevel",
                        "error",
                        "-i",
                        (cache + QLatin1Char('/') + QLatin1String(s.Name)).toStdString(),
                        "-target",
                        "pal-dvd",
                        "-aspect",
                        "16:9",
                        "-b:v",
                        std::to_string(rate),
                        "-vf",
                        "fps=25," + FrameChain(s).toStdString()};
                    // Top-field-first coding keeps the field order of the interlaced source.
                    if (s.Interlaced)
                        args.insert(args.end(), {"-flags", "+ildct+ilme", "-top", "1"});
                    args.push_back(out);
                    step = bench::TimeProgram(args, {out}, false);
                    steps[0] += step.Wall;
                    ok = step.Ok;
                }
                // The menu lasts as long as ours, but at least 1 s. A failed ffprobe gives an
                // empty text, which reads as 0 and so becomes 1.
                const std::string menuLength =
                    QString::number(std::max(1.0, premenuLength.trimmed().toDouble()))
                        .toStdString();
                if (ok) {
                    // -loop 1 repeats the still and anullsrc adds silent stereo; -t cuts both to
                    // the menu length.
                    step = bench::TimeProgram({"ffmpeg",
                                               "-nostdin",
                                               "-y",
                                               "-hide_banner",
                                               "-loglevel",
                                               "error",
                                               "-loop",
                                               "1",
                                               "-i",
                                               r + "/background.png",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "anullsrc=r=48000:cl=stereo",
                                               "-t",
                                               menuLength,
                                               "-target",
                                               "pal-dvd",
                                               "-aspect",
                                               "16:9",
                                               r + "/premenu.mpg"},
                                              {r + "/premenu.mpg"}, false);
                    steps[0] += step.Wall;
                    ok = step.Ok;
                }
                if (ok) {
                    step = bench::TimeChild(
                        [&] {
                            // spumux reads the menu video on stdin and writes the muxed menu on
                            // stdout. If any redirection fails, the child exits with status 1
                            // without running it.
                            return std::freopen((r + "/premenu.mpg").c_str(), "r", stdin) &&
                                   std::freopen((r + "/menu.mpg").c_str(), "w", stdout) &&
                                   std::freopen((r + "/spumux.log").c_str(), "w", stderr) &&
                                   bench::Exec({"spumux", "-m", "dvd", r + "/spumux.xml"});
                        },
                        {r + "/menu.mpg"}, false);
                    steps[1] = step.Wall;
                    ok = step.Ok;
                }
                if (ok) {
                    step = bench::TimeChild(
                        [&] {
                            ::setenv("VIDEO_FORMAT", "PAL", 1);
                            return std::freopen((r + "/dvdauthor.log").c_str(), "w", stdout) &&
                                   std::freopen((r + "/dvdauthor.log").c_str(), "a", stderr) &&
                                   bench::Exec({"dvdauthor", "-x", r + "/dvdauthor.xml"});
                        },
                        {}, false);
                    steps[2] = step.Wall;
                    ok = step.Ok;
                }
                if (ok) {
                    step = bench::TimeProgram({"genisoimage", "-quiet", "-dvd-video", "-udf", "-V",
                                               "Video DVD", "-o", refIso, r + "/dvd"},
                                              {refIso}, false);
                    steps[3] = step.Wall;
                    ok = step.Ok;
                }
                if (!ok) {
                    std::fprintf(stderr, "the reference pipeline failed (its logs are in %s)\n",
                                 r.c_str());
                    return 1;
                }
                // Only Wall and Ok are filled. The reference's Cpu and PeakMb stay 0, which is why
                // only its wall time is reported.
                bench::TRun total;
                total.Wall = steps[0] + steps[1] + steps[2] + steps[3];
                total.Ok = true;
                theirs.Add(total);
                for (int k = 0; k < 4; ++k)
                    refSteps[k].push_back(steps[k]);
                std::printf("round %d reference %7.2f s wall (ffmpeg %.2f, spumux %.2f, "
                            "dvdauthor %.2f, genisoimage %.2f)\n",
                            round + 1, total.Wall, steps[0], steps[1], steps[2], steps[3]);
            }
            std::fflush(stdout);
        }
    }

    // Both discs must hold the same titles.
    const std::vector<double> a = LsdvdTitles(oursIso), b = LsdvdTitles(refIso);
    // The discs match only when ours has titles, both have the same count, and each pair of
    // lengths differs by at most 1 s.
    bool same = !a.empty() && a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
        same = std::abs(a[i] - b[i]) <= 1.0;
    std::printf("lsdvd: ours %zu titles, reference %zu titles:", a.size(), b.size());
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        std::printf(" %.1f/%.1f s", i < a.size() ? a[i] : 0.0, i < b.size() ? b[i] : 0.0);
    std::printf("%s\n", same ? "" : "  DIFFERENT");

    // Picture quality of every title against its source.
    double sumOurs = 0, sumRef = 0;
    for (int i = 0; i < titles; ++i) {
        const QString source = cache + QLatin1Char('/') + QLatin1String(sources[i].Name);
        const QString name = QStringLiteral("/title%1.mpg").arg(i + 1);
        // Titles are read from the work folder of the last run of ours, and from the reference
        // folder of its last run.
        const double p = Psnr(oursWork + name, source, sources[i]);
        const double q = Psnr(ref + name, source, sources[i]);
        std::printf("title %d %-13s PSNR ours %.3f dB, reference %.3f dB, %lld / %lld bytes\n",
                    i + 1, sources[i].Name, p, q,
                    static_cast<long long>(QFileInfo(oursWork + name).size()),
                    static_cast<long long>(QFileInfo(ref + name).size()));
        sumOurs += p;
        sumRef += q;
    }
    std::printf("median (min .. max): ours wall %s s, cpu %s s; reference wall %s s "
                "(ffmpeg %s, spumux %s, dvdauthor %s, genisoimage %s)\n",
                bench::Text(ours.WallSpread()).c_str(), bench::Text(ours.CpuSpread()).c_str(),
                bench::Text(theirs.WallSpread()).c_str(),
                bench::Text(bench::Spread(refSteps[0])).c_str(),
                bench::Text(bench::Spread(refSteps[1])).c_str(),
                bench::Text(bench::Spread(refSteps[2])).c_str(),
                bench::Text(bench::Spread(refSteps[3])).c_str());
    QDir(work).removeRecursively();
    // time_ratio compares median walls, and psnr_delta_db is the mean gap over the titles.
    // peak_rss_mb is the largest peak of any round, not the median.
    std::printf("time_ratio=%.3f psnr_delta_db=%.3f peak_rss_mb=%.1f\n",
                ours.WallSpread().Median / theirs.WallSpread().Median, (sumOurs - sumRef) / titles,
                ours.PeakSpread().Max);
    // The exit status reflects only whether both discs hold the same titles; time and quality
    // figures are left for the reader.
    return same ? 0 : 1;
}
