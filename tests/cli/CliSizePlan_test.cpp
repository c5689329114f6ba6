// The size plan as scripts see it: `--plan` prints it and converts nothing, the image written
// afterwards is within 5 % of it (PAL and NTSC, one title and several, DVD-5 and DVD-9), the log
// compares the two, and a failed burn says why on the last line and in the JSON outcome.
#include "model/DiscJob.h"
#include "support/Clips.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every run in this file uses the temporary home as the program's home folder. The environment
// defaults to empty, so only the burn cases pass one.
TProcessResult Cli(const QTemporaryDir& home, const QStringList& args, const QStringList& env = {}) {
    return RunCli(home.path(), args, env);
}

// Grain the encoder cannot squeeze below its rate, so that a title takes what the plan gives it
// (an easy picture comes out smaller: the plan is what the disc needs at most).
QString GrainyClip(const QString& dir, const QString& name, bool pal, int seconds) {
    // PAL pictures are 720x576 at 25 frames a second and NTSC pictures 720x480 at 30000/1001. The
    // %1 in the source string is filled with the length by arg(seconds) below.
    const QString picture = pal ? QStringLiteral("testsrc2=s=720x576:r=25:d=%1")
                                : QStringLiteral("testsrc2=s=720x480:r=30000/1001:d=%1");
    // The noise filter adds grain that changes every frame (allf=t), and -qp 5 keeps that grain in
    // the clip. -shortest ends the file at the shorter of picture and sine. An empty path from
    // MakeClip means the clip could not be made, and the caller asserts on that.
    return MakeClip(dir, name,
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     picture.arg(seconds), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=d=%1").arg(seconds),
                     QStringLiteral("-vf"), QStringLiteral("noise=alls=20:allf=t"),
                     QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                     QStringLiteral("ultrafast"), QStringLiteral("-qp"), QStringLiteral("5"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                     QStringLiteral("aac"), QStringLiteral("-shortest")});
}

// Takes the last line of standard output as the final JSON object. trimmed() comes first so that a
// trailing newline does not make the last element empty. Text that does not parse gives an empty
// object, so every value looked up in it is undefined and the expectations on it fail.
QJsonObject LastObject(const QByteArray& out) {
    return QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
}

} // namespace

TEST(CliSizePlan, TheWrittenImageIsWithinFivePercentOfThePlan) {
    QTemporaryDir home, clips;
    // Seconds holds one clip length per title. Options go between the standard and the clips.
    struct TCase {
        const char* Name;
        bool Pal;
        QList<int> Seconds;
        QStringList Options;
    } cases[] = {
        {"PAL, one title", true, {6}, {}},
        {"NTSC, three titles", false, {2, 3, 4}, {}},
        {"PAL, two titles on a DVD-9 without a menu", true, {3, 4},
         {QStringLiteral("--disc"), QStringLiteral("d9"), QStringLiteral("--skip-menu")}},
    };
    // n counts clips across all cases, so clip names, temp folders and images never collide
    // between cases. After each case's clips it is 1, then 4 (1+3), then 6 (4+2), giving t1, t4
    // and t6.
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList args{c.Pal ? QStringLiteral("--pal") : QStringLiteral("--ntsc")};
        args << c.Options;
        for (const int s : c.Seconds) {
            const QString clip = GrainyClip(clips.path(), QStringLiteral("c%1.mp4").arg(++n), c.Pal, s);
            ASSERT_FALSE(clip.isEmpty());
            args << clip;
        }
        const QString temp = home.filePath(QStringLiteral("t%1").arg(n));
        args << QStringLiteral("--temp") << temp;

        // The plan alone: one JSON object on standard output, nothing converted.
        const TProcessResult planned = Cli(home, args + QStringList{QStringLiteral("--plan")});
        ASSERT_EQ(planned.ExitCode, esOk) << planned.Err.constData();
        QJsonParseError error;
        const QJsonObject plan = QJsonDocument::fromJson(planned.Out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << planned.Out.constData();
        // The plan run must not create the work folder beneath the temp folder, which shows that
        // nothing was converted.
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/parvenor_temp")));
        const QJsonArray titles = plan.value(QStringLiteral("titles")).toArray();
        ASSERT_EQ(titles.size(), c.Seconds.size());
        for (const QJsonValue& t : titles) {
            // Short titles get the highest rate, and the sine becomes AC-3 stereo.
            EXPECT_EQ(t[QStringLiteral("video_rate")].toInteger(), 8000000);
            EXPECT_EQ(t[QStringLiteral("audio_rates")].toArray(), QJsonArray{224000});
        }
        // disc_bytes is the planned size of the whole image, and the written ISO is compared to it
        // below.
        const qint64 planBytes = plan.value(QStringLiteral("disc_bytes")).toInteger();
        // menu_bytes is positive exactly when the case does not pass --skip-menu.
        EXPECT_EQ(plan.value(QStringLiteral("menu_bytes")).toInteger() > 0,
                  !c.Options.contains(QStringLiteral("--skip-menu")));

        // The image run uses the same arguments as the plan run, so it makes what was planned;
        // only --plan gives way to JSON progress and --iso.
        const QString iso = home.filePath(QStringLiteral("disc%1.iso").arg(n));
        const TProcessResult run = Cli(
            home, args + QStringList{QStringLiteral("--progress"), QStringLiteral("json"),
                                     QStringLiteral("--iso"), iso});
        ASSERT_EQ(run.ExitCode, esOk) << run.Err.constData();
        const qint64 written = QFileInfo(iso).size();
        // The tolerance is 5 % of the plan. For a plan of 100,000,000 bytes, any image from
        // 95,000,000 to 105,000,000 bytes passes.
        EXPECT_NEAR(double(written), double(planBytes), 0.05 * double(planBytes))
            << "written " << written << ", planned " << planBytes;
        // The work folder named in the final outcome holds the converted titles as title1.mpg,
        // title2.mpg and so on. The name uses i + 1 because the plan's titles array starts at
        // zero.
        const QString work = LastObject(run.Out).value(QStringLiteral("workFolder")).toString();
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const qint64 made = QFileInfo(work + QStringLiteral("/title%1.mpg").arg(i + 1)).size();
            const qint64 bytes = titles[i][QStringLiteral("bytes")].toInteger();
            EXPECT_NEAR(double(made), double(bytes), 0.05 * double(bytes)) << "title " << i + 1;
        }
        // The log says how the plan went.
        EXPECT_TRUE(run.Out.contains("Disc: planned ")) << run.Out.constData();
    }
}

// Without source files, or with --from-folder, there is nothing to plan, so both runs are usage
// errors. A file that cannot be added fails with esAddFailed and leaves standard output empty
// rather than holding part of a plan.
TEST(CliSizePlan, PlanWantsTitles) {
    QTemporaryDir home, clips;
    EXPECT_EQ(Cli(home, {QStringLiteral("--plan")}).ExitCode, esUsage);
    const TProcessResult folder =
        Cli(home, {QStringLiteral("--plan"), QStringLiteral("--from-folder"), clips.path()});
    EXPECT_EQ(folder.ExitCode, esUsage);
    EXPECT_TRUE(folder.Err.contains("--plan")) << folder.Err.constData();
    const TProcessResult missing =
        Cli(home, {QStringLiteral("--plan"), clips.filePath(QStringLiteral("gone.mp4"))});
    EXPECT_EQ(missing.ExitCode, esAddFailed);
    EXPECT_TRUE(missing.Out.isEmpty()) << "standard output holds the plan or nothing";
}

// Each way the recorder can fail a burn is named on the last line and in the JSON outcome, not
// just "Burning failed".
TEST(CliSizePlan, AFailedBurnSaysWhy) {
    QTemporaryDir home, clips;
    const QString clip = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.0);
    ASSERT_FALSE(clip.isEmpty());
    const QString authored = home.filePath(QStringLiteral("authored"));
    // The DVD folder is authored once, and every fault case below burns that same folder, so only
    // the recorder fault differs from case to case.
    ASSERT_EQ(Cli(home, {QStringLiteral("--pal"), QStringLiteral("--temp"),
                         home.filePath(QStringLiteral("t")), clip, QStringLiteral("--folder"),
                         authored})
                  .ExitCode,
              esOk);
    // Cause is only a prefix of the expected message: the write case stops at "to", so the last
    // sector is not checked.
    struct TCase {
        const char* Fault;
        const char* Cause;
    } cases[] = {
        {"fail=sync", "Burning failed: write error (sense 03/0C/00) while flushing the drive's cache"},
        {"fail=close", "Burning failed: the drive could not close the session (sense 03/72/00)"},
        {"fail=write:64", "Burning failed: write error (sense 03/0C/00) while writing sectors 64 to"},
        {"fail=corrupt:40", "Burning failed: the disc does not read back as written: sector 40"},
        {"fail=modeselect",
         "Burning failed: the drive refused a field of the parameters (sense 05/26/00)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        // Every case adds its own fault to the same medium setting, so the runs differ in nothing
        // else.
        const QStringList env{QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd-r,") +
                              QLatin1String(c.Fault)};
        const QStringList args{QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"),
                               home.filePath(QStringLiteral("burns")), QStringLiteral("--device"),
                               QStringLiteral("0")};
        const TProcessResult bar = Cli(home, args, env);
        EXPECT_EQ(bar.ExitCode, esBurn) << bar.Err.constData();
        // With plain progress, the last non-empty line of standard output must be "Failed: "
        // followed by the cause.
        const QByteArray last = bar.Out.trimmed().split('\n').last();
        EXPECT_TRUE(last.startsWith(QByteArray("Failed: ") + c.Cause)) << last.constData();
        // The same burn with JSON progress: the final object carries esBurn and a message that
        // starts with the cause, without the "Failed: " prefix.
        const TProcessResult json =
            Cli(home, args + QStringList{QStringLiteral("--progress"), QStringLiteral("json")}, env);
        const QJsonObject outcome = LastObject(json.Out);
        EXPECT_EQ(outcome.value(QStringLiteral("exitStatus")).toInt(), esBurn);
        EXPECT_TRUE(outcome.value(QStringLiteral("message")).toString().startsWith(QLatin1String(c.Cause)))
            << outcome.value(QStringLiteral("message")).toString().toStdString();
        EXPECT_FALSE(json.Out.contains("WRITE DONE")) << "a failed write is never logged as done";
    }
}
