#include "pipeline/SizePlan.h"

#include "media/FFEncoder.h"
#include "media/TranscodeTask.h"
#include "pipeline/Authoring.h"
#include "pipeline/MenuPages.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleStreams.h"
#include "pipeline/TitleTasks.h"

#include <QJsonArray>
#include <QLocale>
#include <algorithm>

namespace {

constexpr int64_t kSector = 2048;
// A menu page's video object: the menu video (100 still frames of the background) with its
// highlight subpictures. Measured on the ready-made backgrounds at 620 to 650 KB; a black
// background takes less.
constexpr int64_t kMenuPageBytes = 660 * 1024;
// The IFO of the video manager and of a title set, each written twice (IFO and BUP): their
// tables grow with the menu pages, the titles and the length of the video (the address map holds
// one entry for each half second).
constexpr int64_t kManagerIfoBytes = 10 * 1024;
constexpr int64_t kManagerIfoPerPage = 2 * 1024;
constexpr int64_t kTitleSetIfoBytes = 16 * 1024;
constexpr int64_t kTitleSetIfoPerTitle = 1024;
constexpr int64_t kTitleSetIfoPerSecond = 16;
// The ISO 9660 and UDF bridge the image starts with (volume descriptors, anchor, path tables and
// directories): measured at 308 to 316 sectors for a disc of one title set, and one more directory
// record sector now and then for each file.
constexpr int64_t kFileSystemBytes = 320 * kSector;
constexpr int64_t kFileSystemPerFile = kSector;
// dvdauthor starts a new VOB file of a title set every gigabyte.
constexpr int64_t kVobFileBytes = 1024LL * 1024 * 1024;
// Logs, the menu's pictures and the scripts beside the work folder's videos.
constexpr int64_t kWorkSlack = 20LL * 1024 * 1024;

int64_t WholeSectors(int64_t bytes) {
    return (std::max<int64_t>(0, bytes) + kSector - 1) / kSector * kSector;
}

// The pages of the job's menu as the authoring builds them: the main pages (with "Play all"),
// and each title's page, chapter pages and language page where it has them.
int MenuPageCount(const TDiscJob& job) {
    std::vector<TMenuTitle> titles;
    for (const TVideoFile& f : job.Titles) {
        // The streams as the title set will list them: the chosen tracks, or the one track a
        // title without chosen sound gets.
        TMpgStreams mpg;
        mpg.Audio.resize(std::max<qsizetype>(1, f.Tracks.Audio.size()));
        titles.push_back({f.DestinationTitle,
                          ChapterStartsOf(ChapterList(f.TrimmedLength, job.ChapterMinutes)),
                          DeclaredStreams(PlannedStreams(f, mpg), mpg)});
    }
    const TMenuTree tree = BuildMenuTree(
        RunMenuLayout(job.Menu, MainMenuLabels(titles, job.Menu.PlayAll), job.Standard),
        job.Menu, titles, ChapterMenusWanted(job.Menu.ChapterMenus, titles), job.Menu.PlayAll);
    return std::max<int>(1, int(tree.Layout.Pages.size()));
}

} // namespace

int64_t TSizePlan::TitleBytes() const {
    int64_t sum = 0;
    for (const TTitleSizePlan& t : Titles)
        sum += t.Bytes;
    return sum;
}

bool TSizePlan::NeedsTwoLayers() const {
    return DiscBytes > TFFEncoder::DiscCapacityBytes(TDiscType::DVD5);
}

int64_t DiscCapacityBytes(TDiscType type) {
    return TFFEncoder::DiscCapacityBytes(type);
}

TSizePlan PlanDiscSize(const TDiscJob& job) {
    TSizePlan plan;
    plan.DiscType = job.DiscType;
    plan.CapacityBytes = TFFEncoder::DiscCapacityBytes(job.DiscType);
    if (job.Titles.isEmpty())
        return plan;
    // Each title's options as the run registers them, so that its length and its sound and
    // subpictures are the ones the encoder is given.
    std::vector<TFFEncoder::TTitleLoad> loads;
    int64_t total = 0;
    for (int i = 0; i < job.Titles.size(); ++i) {
        const TVideoFile& title = job.Titles[i];
        TTranscodeTaskEntry task;
        TitleTaskOptions(title, i + 1, job.Standard, QString(), &task.Input, &task.Output);
        task.Probe.Duration = title.Duration;
        TTitleSizePlan t;
        t.Name = title.DestinationTitle;
        t.Microseconds = task.ExpectedLength();
        if (t.Microseconds <= 0)
            t.Microseconds = std::max<int64_t>(0, title.TrimmedLength);
        if (task.Output.Audio.isEmpty())
            t.AudioRates << kAc3SurroundRate; // the source's best stream, at the most it may take
        for (const TAudioPlanTrack& a : task.Output.Audio)
            t.AudioRates << a.BitRate;
        t.SubtitleTracks = task.Output.SubtitleTracks;
        t.SubpictureRate = int64_t(std::max(0, t.SubtitleTracks)) * kSubpictureRate;
        loads.push_back({t.Microseconds, task.SideRate()});
        plan.Titles << t;
        // The run gives the encoder the trim windows' sum as the length to fit on the disc.
        total += std::max<int64_t>(0, title.TimeEnd - title.TimeStart);
    }
    const int64_t rate = TFFEncoder::DiscVideoBitRate(loads, job.DiscType, total);
    int64_t seconds = 0;
    for (size_t i = 0; i < loads.size(); ++i) {
        TTitleSizePlan& t = plan.Titles[qsizetype(i)];
        t.VideoRate = rate;
        t.Bytes = WholeSectors(TFFEncoder::PlannedTitleBytes(t.Microseconds, rate, loads[i].SideRate));
        seconds += t.Microseconds / 1000000;
    }
    const int64_t titleBytes = plan.TitleBytes();
    if (!job.SkipMenu) {
        plan.MenuPages = MenuPageCount(job);
        plan.MenuBytes = plan.MenuPages * kMenuPageBytes;
    }
    const int64_t ifo =
        2 * WholeSectors(kManagerIfoBytes + plan.MenuPages * kManagerIfoPerPage) +
        2 * WholeSectors(kTitleSetIfoBytes + kTitleSetIfoPerTitle * plan.Titles.size() +
                         kTitleSetIfoPerSecond * seconds);
    // VIDEO_TS.IFO/BUP, the title set's IFO/BUP and menu VOB, its title VOBs; the two folders.
    const int64_t files = 2 + 3 + (titleBytes + kVobFileBytes - 1) / kVobFileBytes + 2;
    plan.StructureBytes = ifo + kFileSystemBytes + files * kFileSystemPerFile;
    plan.DiscBytes = titleBytes + plan.MenuBytes + plan.StructureBytes;
    // title*.mpg, premenu.mpg and each page's menu*.mpg, then their authored copies in dvd_out.
    const int64_t premenu = job.SkipMenu ? 0 : kMenuPageBytes;
    plan.WorkBytes = 2 * (titleBytes + plan.MenuBytes) + premenu + ifo + kWorkSlack;
    return plan;
}

QJsonObject SizePlanJson(const TSizePlan& plan, const TDiscJob& job) {
    QJsonArray titles;
    for (const TTitleSizePlan& t : plan.Titles) {
        QJsonArray audio;
        for (const int64_t r : t.AudioRates)
            audio.append(qint64(r));
        titles.append(QJsonObject{{QStringLiteral("name"), t.Name},
                                  {QStringLiteral("seconds"), double(t.Microseconds) / 1e6},
                                  {QStringLiteral("video_rate"), qint64(t.VideoRate)},
                                  {QStringLiteral("audio_rates"), audio},
                                  {QStringLiteral("subtitle_tracks"), t.SubtitleTracks},
                                  {QStringLiteral("subpicture_rate"), qint64(t.SubpictureRate)},
                                  {QStringLiteral("bytes"), qint64(t.Bytes)}});
    }
    return QJsonObject{
        {QStringLiteral("disc"), plan.DiscType == TDiscType::DVD9 ? QStringLiteral("d9")
                                                                  : QStringLiteral("d5")},
        {QStringLiteral("standard"), job.Standard.Name},
        {QStringLiteral("disc_bytes"), qint64(plan.DiscBytes)},
        {QStringLiteral("capacity_bytes"), qint64(plan.CapacityBytes)},
        {QStringLiteral("fits"), plan.Fits()},
        {QStringLiteral("two_layers"), plan.NeedsTwoLayers()},
        {QStringLiteral("menu_pages"), plan.MenuPages},
        {QStringLiteral("menu_bytes"), qint64(plan.MenuBytes)},
        {QStringLiteral("structure_bytes"), qint64(plan.StructureBytes)},
        {QStringLiteral("work_bytes"), qint64(plan.WorkBytes)},
        {QStringLiteral("titles"), titles}};
}

QStringList SizePlanLines(const TSizePlan& plan) {
    QStringList lines;
    for (qsizetype i = 0; i < plan.Titles.size(); ++i) {
        const TTitleSizePlan& t = plan.Titles[i];
        QStringList audio;
        for (const int64_t r : t.AudioRates)
            audio << QString::number(r / 1000);
        lines << QStringLiteral("Plan: title %1 \"%2\": %3 s, video %4 kbit/s, audio %5 kbit/s%6: %7")
                     .arg(i + 1)
                     .arg(t.Name)
                     .arg(QLocale::c().toString(double(t.Microseconds) / 1e6, 'f', 1))
                     .arg(t.VideoRate / 1000)
                     .arg(audio.join(QStringLiteral(" + ")))
                     .arg(t.SubtitleTracks > 0
                              ? QStringLiteral(", subpictures %1 kbit/s").arg(t.SubpictureRate / 1000)
                              : QString())
                     .arg(SizeText(t.Bytes));
    }
    lines << QStringLiteral("Plan: menu %1 (%2 page(s)), IFO files and file system %3; the disc "
                            "%4 of %5")
                 .arg(SizeText(plan.MenuBytes))
                 .arg(plan.MenuPages)
                 .arg(SizeText(plan.StructureBytes), SizeText(plan.DiscBytes),
                      SizeText(plan.CapacityBytes));
    return lines;
}

int SizeMB(int64_t bytes) {
    return static_cast<int>((std::max<int64_t>(0, bytes) + 1023999) / 1024000);
}

QString SizeText(int64_t bytes) {
    const QLocale c = QLocale::c();
    const double b = double(std::max<int64_t>(0, bytes));
    const auto scaled = [&](double unit, const char* name) {
        const double v = b / unit;
        return c.toString(v, 'f', v < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(name);
    };
    if (b >= 1e9)
        return scaled(1e9, "GB");
    if (b >= 1e6)
        return scaled(1e6, "MB");
    if (b >= 1e3)
        return scaled(1e3, "KB");
    return c.toString(qint64(b)) + QStringLiteral(" bytes");
}

QStringList SizePlanComparison(const TSizePlan& plan, int64_t writtenBytes,
                               const QVector<int64_t>& titleBytes) {
    const auto share = [](int64_t made, int64_t planned) {
        return planned > 0 ? QStringLiteral(" (%1 % of the plan)")
                                 .arg(QLocale::c().toString(100.0 * double(made) / double(planned), 'f', 1))
                           : QString();
    };
    QStringList lines;
    for (qsizetype i = 0; i < plan.Titles.size() && i < titleBytes.size(); ++i)
        if (titleBytes[i] >= 0)
            lines << QStringLiteral("Title %1: planned %2 at %3 kbit/s of video, converted %4%5")
                         .arg(i + 1)
                         .arg(SizeText(plan.Titles[i].Bytes))
                         .arg(plan.Titles[i].VideoRate / 1000)
                         .arg(SizeText(titleBytes[i]), share(titleBytes[i], plan.Titles[i].Bytes));
    lines << QStringLiteral("Disc: planned %1, written %2%3")
                 .arg(SizeText(plan.DiscBytes), SizeText(writtenBytes),
                      share(writtenBytes, plan.DiscBytes));
    return lines;
}
