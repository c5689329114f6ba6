// The progress a script reads: the JSON lines of a real run, recorded and checked afterwards.
#include "model/DiscJob.h"
#include "support/Clips.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QList<QJsonObject> JsonLines(const QByteArray& out) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.trimmed().split('\n')) {
        QJsonParseError error{};
        const QJsonDocument d = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        lines << d.object();
    }
    return lines;
}

} // namespace

// Three titles of different sizes and lengths, with a menu, to an image: the overall percentage
// never goes back and ends at 100, the steps read "Step i of 3" in order, each title is one task
// and counted once, the last line is the outcome, and from 10 % on the time left is within loose
// bounds of the time that was really left (the tight figure is bench/eta's).
TEST(CliProgress, JsonLinesOfARealRun) {
    QTemporaryDir home, clips;
    const QStringList sources = {
        MakeTestClip(clips.path(), QStringLiteral("a.mp4"), 10.0, 640, 480),
        MakeTestClip(clips.path(), QStringLiteral("b.mp4"), 6.0, 1280, 720),
        MakeTestClip(clips.path(), QStringLiteral("c.mp4"), 12.0, 320, 240)};
    for (const QString& s : sources)
        ASSERT_FALSE(s.isEmpty());
    const TProcessResult r = RunCli(
        home.path(), QStringList{QStringLiteral("--pal"), QStringLiteral("--progress"),
                                 QStringLiteral("json"), QStringLiteral("--temp"),
                                 home.filePath(QStringLiteral("work")), QStringLiteral("--iso"),
                                 home.filePath(QStringLiteral("disc.iso"))} +
                         sources);
    ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
    const QList<QJsonObject> lines = JsonLines(r.Out);
    ASSERT_FALSE(lines.isEmpty());
    const QJsonObject outcome = lines.last();
    ASSERT_EQ(outcome.value(QStringLiteral("type")).toString(), QStringLiteral("outcome"));
    EXPECT_EQ(outcome.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    const double end = outcome.value(QStringLiteral("elapsed")).toDouble();

    static const QRegularExpression caption(QStringLiteral("^Step (\\d) of (\\d): "));
    int lastPercent = 0, lastStep = 0, lastTask = 0, etaChecked = 0;
    QList<int> stepsSeen;
    for (const QJsonObject& o : lines) {
        if (o.value(QStringLiteral("type")).toString() != QStringLiteral("progress"))
            continue;
        const std::string text = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
        const int percent = o.value(QStringLiteral("percent")).toInt();
        EXPECT_GE(percent, lastPercent) << text;
        lastPercent = percent;
        const int step = o.value(QStringLiteral("stepNumber")).toInt();
        if (step == 0)
            continue; // the checks before the numbered steps
        EXPECT_EQ(o.value(QStringLiteral("steps")).toInt(), 3) << text;
        EXPECT_GE(step, lastStep) << text;
        if (step != lastStep)
            stepsSeen << step;
        lastStep = step;
        const auto m = caption.match(o.value(QStringLiteral("caption")).toString());
        ASSERT_TRUE(m.hasMatch()) << text;
        EXPECT_EQ(m.captured(1).toInt(), step) << text;
        EXPECT_EQ(m.captured(2).toInt(), 3) << text;
        EXPECT_EQ(o.value(QStringLiteral("tasks")).toInt(), 3) << "one task per title: " << text;
        const int task = o.value(QStringLiteral("task")).toInt();
        EXPECT_GE(task, lastTask) << text;
        EXPECT_LE(task, 3) << text;
        lastTask = task;
        // The time left against the time that was left, while a second or more was left: within
        // 60 % and half a second of it (the machine's load may change under a run of seconds).
        const QJsonValue remaining = o.value(QStringLiteral("remaining"));
        const double truth = end - o.value(QStringLiteral("elapsed")).toDouble();
        if (percent >= 10 && truth >= 1.0 && !remaining.isNull()) {
            EXPECT_NEAR(remaining.toDouble(), truth, 0.6 * truth + 0.5) << text;
            ++etaChecked;
        }
    }
    EXPECT_EQ(stepsSeen, (QList<int>{1, 2, 3}));
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(lastTask, 3);
    EXPECT_GT(etaChecked, 5) << r.Out.constData();
}
