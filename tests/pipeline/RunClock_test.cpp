#include "pipeline/RunClock.h"

#include <gtest/gtest.h>

namespace {

TVideoFile Title(int width, int height, double seconds) {
    TVideoFile t;
    t.SourceWidth = width;
    t.SourceHeight = height;
    t.TimeStart = 0;
    t.TimeEnd = static_cast<int64_t>(seconds * 1e6);
    t.TrimmedLength = t.TimeEnd;
    return t;
}

TDiscJob ImageJob(const TVideoFiles& titles) {
    TDiscJob job;
    job.Titles = titles;
    job.Destination = TDestinationKind::ImageFile;
    job.TargetPath = QStringLiteral("/tmp/x.iso");
    return job;
}

} // namespace

// The work follows what costs time: the source's pixels over its length, the menu only when there
// is one, nothing to write when the authored folder is the result, only the write for an authored
// folder burned again.
TEST(RunClock, WorkFromTheJob) {
    const TRunWork work =
        TRunWork::ForJob(ImageJob({Title(1920, 1080, 60), Title(320, 240, 60), Title(320, 240, 120)}), 0);
    ASSERT_EQ(work.Titles.size(), 3u);
    EXPECT_GT(work.Titles[0], 3 * work.Titles[1]) << "1080p decodes and scales far more";
    EXPECT_GT(work.Titles[2], 1.5 * work.Titles[1]) << "twice as long, about twice the work";
    EXPECT_LT(work.Titles[2], 2 * work.Titles[1]);
    // 60 pictures a second decode more than 25; the DVD frames encoded stay the same.
    const double at25 = TRunWork::TitleSeconds(1280, 720, 60'000'000, 25);
    const double at60 = TRunWork::TitleSeconds(1280, 720, 60'000'000, 60);
    EXPECT_GT(at60, 1.7 * at25);
    EXPECT_LT(at60, 2.4 * at25);
    EXPECT_EQ(TRunWork::TitleSeconds(1280, 720, 60'000'000, 0), at25) << "rate unknown";
    EXPECT_GT(work.Menu, 0);
    EXPECT_GT(work.Building, 0);
    EXPECT_GT(work.Writing, 0);

    TDiscJob noMenu = ImageJob({Title(720, 576, 60)});
    noMenu.SkipMenu = true;
    EXPECT_EQ(TRunWork::ForJob(noMenu, 0).Menu, 0);

    TDiscJob authoredIsResult = ImageJob({Title(720, 576, 60)});
    authoredIsResult.Destination = TDestinationKind::Folder;
    authoredIsResult.TargetPath.clear();
    EXPECT_EQ(TRunWork::ForJob(authoredIsResult, 0).Writing, 0);

    TDiscJob again;
    again.FromFolder = QStringLiteral("/tmp/dvd");
    again.Destination = TDestinationKind::Drive;
    again.Speed = 4;
    const TRunWork burn = TRunWork::ForJob(again, 1'000'000'000);
    EXPECT_TRUE(burn.Titles.empty());
    EXPECT_EQ(burn.Menu + burn.Building, 0);
    // 1 GB at 4x (5.54 MB/s), written and read back.
    EXPECT_NEAR(burn.Writing, 2 * 1e9 / (4 * 1385e3), 1);
}

// A run simulated at a steady pace, slower or faster than the usual one, with two titles side by
// side: the percentage never goes back and reaches 100 only at the end, and from 10 % on the time
// left is close to the real one once the pace is measured.
TEST(RunClock, FollowsAMeasuredPace) {
    for (const double pace : {0.4, 1.0, 2.5}) {
        SCOPED_TRACE(pace);
        const TRunWork work =
            TRunWork::ForJob(ImageJob({Title(1280, 720, 300), Title(640, 480, 200),
                                       Title(720, 576, 100)}),
                             0);
        // Real seconds of each part at this pace; the parts after the conversion at its root, as
        // the clock expects of a machine that converts at this pace.
        double convert = 0;
        for (double t : work.Titles)
            convert += t;
        convert = (convert + work.Menu) * pace;
        const double building = work.Building * std::sqrt(pace);
        const double writing = work.Writing * std::sqrt(pace);
        const double total = convert + building + writing;

        TRunClock clock;
        clock.Start(work, 0);
        clock.Enter(TRunClock::Converting, 0);
        EXPECT_EQ(clock.RemainingMs(0), -1) << "nothing measured yet";
        int last = 0;
        double worstError = 0;
        const auto check = [&](double at) {
            const auto now = static_cast<qint64>(at * 1000);
            const int percent = clock.Percent(now);
            EXPECT_GE(percent, last);
            last = percent;
            if (percent >= 10 && total - at > 1.0) {
                const double left = clock.RemainingMs(now) / 1000.0;
                worstError = std::max(worstError, std::abs(left - (total - at)) / (total - at));
            }
        };
        // Titles in order, two at a time: each one's share grows with the work spent on it.
        const size_t n = work.Titles.size();
        std::vector<double> spent(n + 1, 0.0);
        std::vector<double> need(work.Titles.begin(), work.Titles.end());
        need.push_back(work.Menu);
        for (double at = 0; at < convert; at += 0.5) {
            // The two oldest unfinished tasks share the machine; the last one has it alone.
            std::vector<size_t> running;
            for (size_t i = 0; i <= n && running.size() < 2; ++i)
                if (spent[i] < need[i])
                    running.push_back(i);
            for (size_t i : running) {
                spent[i] = std::min(need[i], spent[i] + 0.5 / pace / double(running.size()));
                clock.TaskAt(int(i), spent[i] / need[i]);
            }
            check(at);
        }
        for (size_t i = 0; i <= n; ++i)
            clock.TaskAt(int(i), 1.0);
        EXPECT_EQ(clock.TitlesDone(), int(n));
        clock.Enter(TRunClock::Building, static_cast<qint64>(convert * 1000));
        for (double at = convert; at < convert + building; at += 0.1)
            check(at);
        clock.Enter(TRunClock::Writing, static_cast<qint64>((convert + building) * 1000));
        for (double at = convert + building; at < total; at += 0.05) {
            clock.WriteAt((at - convert - building) / writing);
            check(at);
        }
        EXPECT_LT(last, 100);
        clock.Enter(TRunClock::Finished, static_cast<qint64>(total * 1000));
        EXPECT_EQ(clock.Percent(static_cast<qint64>(total * 1000)), 100);
        EXPECT_EQ(clock.RemainingMs(static_cast<qint64>(total * 1000)), 0);
        EXPECT_LT(worstError, 0.25);
    }
}
