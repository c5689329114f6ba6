// The size plan without converting anything: the rates are the encoder's own, the disc's bytes add
// up, DVD-5 and DVD-9 jobs are told apart, and an empty list counts nothing. The plan against
// written images is in tests/cli/CliSizePlan_test.cpp.
#include "media/AudioPlan.h"
#include "media/FFEncoder.h"
#include "pipeline/SizePlan.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kHour = 3600 * kSecond;

// A title of this length whose source holds a 5.1 AC-3 stream at 448 kbit/s, a stereo AAC
// stream and a text subtitle stream, all chosen.
TVideoFile Title(const QString& name, int64_t length) {
    TVideoFile t;
    t.DestinationTitle = name;
    t.Source = QStringLiteral("/videos/") + name + QStringLiteral(".mkv");
    t.TimeEnd = t.TrimmedLength = t.Duration = length;
    TSourceStream ac3;
    ac3.Index = 1;
    ac3.CodecName = QStringLiteral("ac3");
    ac3.Channels = 6;
    ac3.ChannelLayout = QStringLiteral("5.1(side)");
    ac3.SampleRate = 48000;
    ac3.BitRate = 448000;
    TSourceStream aac = ac3;
    aac.Index = 2;
    aac.CodecName = QStringLiteral("aac");
    aac.Channels = 2;
    aac.ChannelLayout = QStringLiteral("stereo");
    aac.BitRate = 128000;
    TSourceStream srt;
    srt.Index = 3;
    srt.Kind = TStreamKind::Subtitle;
    srt.CodecName = QStringLiteral("subrip");
    t.Streams = {ac3, aac, srt};
    t.Tracks = DefaultTracks(t.Streams);
    return t;
}

TDiscJob Job(TDiscType type, const QVector<int64_t>& lengths) {
    TDiscJob job;
    job.DiscType = type;
    job.Standard = TVideoStandard::PAL();
    for (int i = 0; i < lengths.size(); ++i)
        job.Titles << Title(QStringLiteral("Title %1").arg(i + 1), lengths[i]);
    return job;
}

} // namespace

TEST(SizePlan, AnEmptyListCountsNothing) {
    const TSizePlan plan = PlanDiscSize(TDiscJob());
    EXPECT_EQ(plan.DiscBytes, 0);
    EXPECT_EQ(SizeMB(plan.DiscBytes), 0);
    EXPECT_TRUE(plan.Titles.isEmpty());
    EXPECT_EQ(plan.CapacityBytes, 2295104LL * 2048);
    EXPECT_TRUE(plan.Fits());
}

// Each title's rates are the ones the encoder chooses for the same titles, and the disc is the
// sum of its parts.
TEST(SizePlan, TheRatesAreTheEncodersAndThePartsAddUp) {
    struct TCase {
        const char* Name;
        TDiscType Type;
        QVector<int64_t> Lengths;
        bool Fits, TwoLayers;
    } cases[] = {
        {"one short title, at the highest rate", TDiscType::DVD5, {20 * kSecond}, true, false},
        {"a feature filling a DVD-5", TDiscType::DVD5, {90 * 60 * kSecond, 50 * 60 * kSecond},
         true, false},
        {"three hours on a DVD-9", TDiscType::DVD9, {3 * kHour}, true, true},
        {"five hours are more than a DVD-5 holds", TDiscType::DVD5, {5 * kHour}, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDiscJob job = Job(c.Type, c.Lengths);
        const TSizePlan plan = PlanDiscSize(job);
        ASSERT_EQ(plan.Titles.size(), c.Lengths.size());
        // Both audio streams go on the disc: the AC-3 5.1 one copied, the AAC one as AC-3 stereo;
        // the subtitle stream takes its allowance.
        const TAudioPlan audio = PlanAudio(job.Titles[0].Tracks, job.Titles[0].Streams);
        const int64_t side = AudioPlanRate(audio.Tracks) + kSubpictureRate;
        std::vector<TFFEncoder::TTitleLoad> loads;
        for (const int64_t l : c.Lengths)
            loads.push_back({l, side});
        const int64_t rate = TFFEncoder::DiscVideoBitRate(loads, c.Type);
        int64_t titles = 0;
        for (qsizetype i = 0; i < plan.Titles.size(); ++i) {
            const TTitleSizePlan& t = plan.Titles[i];
            EXPECT_EQ(t.VideoRate, rate);
            EXPECT_EQ(t.AudioRates, (QVector<int64_t>{448000, kAc3StereoRate}));
            EXPECT_EQ(t.SubtitleTracks, 1);
            EXPECT_EQ(t.SubpictureRate, kSubpictureRate);
            EXPECT_EQ(t.Microseconds, c.Lengths[i]);
            const int64_t bytes = TFFEncoder::PlannedTitleBytes(c.Lengths[i], rate, side);
            EXPECT_GE(t.Bytes, bytes);
            EXPECT_LT(t.Bytes, bytes + 2048);
            titles += t.Bytes;
        }
        EXPECT_EQ(plan.DiscBytes, titles + plan.MenuBytes + plan.StructureBytes);
        EXPECT_GT(plan.MenuBytes, 0);
        EXPECT_GT(plan.StructureBytes, 300 * 2048) << "the file system at least";
        EXPECT_LT(plan.StructureBytes, 2 * 1024 * 1024);
        EXPECT_EQ(plan.Fits(), c.Fits);
        EXPECT_EQ(plan.NeedsTwoLayers(), c.TwoLayers);
        EXPECT_GT(plan.WorkBytes, 2 * titles) << "the titles and their authored copy";
        if (c.Fits && c.Lengths.size() > 1) {
            EXPECT_GT(plan.DiscBytes, plan.CapacityBytes * 85 / 100) << "the disc is filled";
        }
    }
}

// Every page of the menu is a video of its own: the main pages, and the pages of a title that
// offers a choice of sound or subtitles or has chapter menus. Without a menu there is none; the
// trim window is what is converted.
TEST(SizePlan, MenuPagesAndTrims) {
    TDiscJob plain = Job(TDiscType::DVD5, {20 * kSecond});
    plain.Titles[0].Streams.clear();
    plain.Titles[0].Tracks = TTitleTracks();
    const TSizePlan one = PlanDiscSize(plain);
    EXPECT_EQ(one.MenuPages, 1);
    // Two sounds and a subtitle: the title's page and its "Audio and subtitles" page.
    const TSizePlan choice = PlanDiscSize(Job(TDiscType::DVD5, {20 * kSecond}));
    EXPECT_EQ(choice.MenuPages, 3);
    EXPECT_EQ(choice.MenuBytes, 3 * one.MenuBytes);
    // Forty minutes in chapters of five: eight chapters, so chapter menus come on by default.
    TDiscJob chapters = plain;
    chapters.Titles[0].TimeEnd = chapters.Titles[0].TrimmedLength = chapters.Titles[0].Duration =
        40 * 60 * kSecond;
    EXPECT_GT(PlanDiscSize(chapters).MenuPages, 2);

    TDiscJob job = Job(TDiscType::DVD5, QVector<int64_t>(99, 5 * kSecond));
    const TSizePlan many = PlanDiscSize(job);
    EXPECT_GT(many.MenuPages, 99);
    EXPECT_EQ(many.MenuBytes, many.MenuPages * one.MenuBytes);
    EXPECT_EQ(many.Titles.size(), 99);
    job.SkipMenu = true;
    const TSizePlan none = PlanDiscSize(job);
    EXPECT_EQ(none.MenuPages, 0);
    EXPECT_EQ(none.MenuBytes, 0);
    EXPECT_LT(none.DiscBytes, many.DiscBytes);

    TDiscJob trimmed = Job(TDiscType::DVD5, {10 * kSecond});
    trimmed.Titles[0].TimeStart = 4 * kSecond;
    trimmed.Titles[0].TrimmedLength = 6 * kSecond;
    EXPECT_EQ(PlanDiscSize(trimmed).Titles[0].Microseconds, 6 * kSecond);
}

TEST(SizePlan, JsonHasTheDiscAndEachTitlesRates) {
    const TDiscJob job = Job(TDiscType::DVD9, {kHour, 2 * kHour});
    const TSizePlan plan = PlanDiscSize(job);
    const QJsonObject o = SizePlanJson(plan, job);
    EXPECT_EQ(o.value(QStringLiteral("disc_bytes")).toInteger(), plan.DiscBytes);
    EXPECT_EQ(o.value(QStringLiteral("capacity_bytes")).toInteger(), 4171712LL * 2048);
    EXPECT_EQ(o.value(QStringLiteral("disc")).toString(), QStringLiteral("d9"));
    EXPECT_EQ(o.value(QStringLiteral("standard")).toString(), QStringLiteral("PAL"));
    EXPECT_TRUE(o.value(QStringLiteral("fits")).toBool());
    const QJsonArray titles = o.value(QStringLiteral("titles")).toArray();
    ASSERT_EQ(titles.size(), 2);
    const QJsonObject second = titles[1].toObject();
    EXPECT_EQ(second.value(QStringLiteral("name")).toString(), QStringLiteral("Title 2"));
    EXPECT_EQ(second.value(QStringLiteral("seconds")).toDouble(), 7200.0);
    EXPECT_EQ(second.value(QStringLiteral("video_rate")).toInteger(), plan.Titles[1].VideoRate);
    EXPECT_EQ(second.value(QStringLiteral("audio_rates")).toArray(),
              (QJsonArray{448000, qint64(kAc3StereoRate)}));
    EXPECT_EQ(second.value(QStringLiteral("bytes")).toInteger(), plan.Titles[1].Bytes);
}

TEST(SizePlan, SizesAsMessagesGiveThem) {
    EXPECT_EQ(SizeText(3'900'000'000), QStringLiteral("3.9 GB"));
    EXPECT_EQ(SizeText(240'000'000), QStringLiteral("240 MB"));
    EXPECT_EQ(SizeText(1'200'000), QStringLiteral("1.2 MB"));
    EXPECT_EQ(SizeText(12'000), QStringLiteral("12 KB"));
    EXPECT_EQ(SizeMB(1), 1);
    EXPECT_EQ(SizeMB(1024000), 1);
    EXPECT_EQ(SizeMB(1024001), 2);
}
