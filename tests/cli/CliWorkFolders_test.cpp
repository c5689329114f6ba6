// Runs of the command line that share one temporary folder, as two runs of one user do: each
// works in a folder of its own, and nothing another run holds is cleaned, taken or burned.
#include "model/DiscJob.h"
#include "pipeline/WorkFolder.h"
#include "support/CliRun.h"
#include "support/Clips.h"
#include "support/SmallDisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The lengths of the titles lsdvd reads from an image, in seconds, in title order.
QList<double> TitleSeconds(const QString& iso) {
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {iso});
    QList<double> seconds;
    static const QRegularExpression title(
        QStringLiteral("Title: \\d+, Length: (\\d+):(\\d+):(\\d+\\.\\d+)"));
    auto it = title.globalMatch(QString::fromUtf8(ls.Out));
    while (it.hasNext()) {
        const auto m = it.next();
        seconds << m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                       m.captured(3).toDouble();
    }
    return seconds;
}

// Every file beneath a folder with its checksum.
QStringList Contents(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') +
                     QString::fromLatin1(
                         QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    }
    files.sort();
    return files;
}

} // namespace

// A second run starts while the first still converts: the first keeps its folder and both end
// with their own disc.
TEST(CliWorkFolders, TwoRunsAtOnceEachMakeTheirOwnDisc) {
    QTemporaryDir home, clips;
    const QString a1 = MakeTestClip(clips.path(), QStringLiteral("a1.mp4"), 6.0);
    const QString a2 = MakeTestClip(clips.path(), QStringLiteral("a2.mp4"), 5.0);
    const QString b1 = MakeTestClip(clips.path(), QStringLiteral("b1.mp4"), 2.0);
    ASSERT_FALSE(a1.isEmpty() || a2.isEmpty() || b1.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    const QString base = temp + QStringLiteral("/parvenor_temp");
    const QString isoA = home.filePath(QStringLiteral("a.iso"));
    const QString isoB = home.filePath(QStringLiteral("b.iso"));

    TCliRun first(home,
                  {QStringLiteral("--pal"), QStringLiteral("--quality"), QStringLiteral("best"),
                   QStringLiteral("--temp"), temp, a1, a2, QStringLiteral("--iso"), isoA});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForStep(QStringLiteral("converting"))) << first.Out.constData();

    TCliRun second(home, {QStringLiteral("--pal"), QStringLiteral("--temp"), temp, b1,
                          QStringLiteral("--iso"), isoB});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(first.Running()) << "the first run ended before the second began";
    const int statusB = second.Finish();
    const int statusA = first.Finish();

    EXPECT_EQ(statusA, esOk) << first.Out.constData() << first.Err.constData();
    EXPECT_EQ(statusB, esOk) << second.Out.constData() << second.Err.constData();
    EXPECT_EQ(first.Outcome().value(QStringLiteral("workFolder")).toString(),
              base + QStringLiteral("/1"));
    // The first run held its folder all along: the second took the next one.
    EXPECT_EQ(second.Outcome().value(QStringLiteral("workFolder")).toString(),
              base + QStringLiteral("/2"));
    const QList<double> titlesA = TitleSeconds(isoA), titlesB = TitleSeconds(isoB);
    ASSERT_EQ(titlesA.size(), 2);
    EXPECT_NEAR(titlesA[0], 6.0, 0.3);
    EXPECT_NEAR(titlesA[1], 5.0, 0.3);
    ASSERT_EQ(titlesB.size(), 1);
    EXPECT_NEAR(titlesB[0], 2.0, 0.3);
}

// Another process holds a work folder (here the test itself, as a run in progress would): a
// --from-folder run of its authored disc is refused, and a conversion leaves it whole even when
// it holds a never-burned disc and --yes allows deleting those.
TEST(CliWorkFolders, AHeldFolderIsNeitherBurnedNorCleaned) {
    QTemporaryDir home, clips;
    const QString clip = MakeTestClip(clips.path(), QStringLiteral("c.mp4"), 1.0);
    ASSERT_FALSE(clip.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    const QString held = temp + QStringLiteral("/parvenor_temp/1");
    const TProcessResult made =
        RunCli(home.path(), {QStringLiteral("--temp"), temp, clip, QStringLiteral("--folder"),
                             home.filePath(QStringLiteral("disc"))});
    ASSERT_EQ(made.ExitCode, esOk) << made.Err.constData();
    ASSERT_TRUE(QFileInfo::exists(held + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")));
    QFile marker(held + QStringLiteral("/not-burned.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QStringList before = Contents(held);

    TFolderClaim claim;
    ASSERT_EQ(claim.Claim(held), TFolderClaim::Claimed);
    const QString iso = home.filePath(QStringLiteral("again.iso"));
    const TProcessResult again =
        RunCli(home.path(), {QStringLiteral("--from-folder"), held + QStringLiteral("/dvd_out"),
                             QStringLiteral("--temp"), temp, QStringLiteral("--iso"), iso});
    EXPECT_EQ(again.ExitCode, esWorkFolder) << again.Out.constData() << again.Err.constData();
    EXPECT_TRUE(again.Out.contains("is in use by another run")) << again.Out.constData();
    EXPECT_FALSE(QFileInfo::exists(iso));

    const TProcessResult other =
        RunCli(home.path(), {QStringLiteral("--yes"), QStringLiteral("--temp"), temp, clip,
                             QStringLiteral("--iso"), iso});
    EXPECT_EQ(other.ExitCode, esOk) << other.Err.constData();
    EXPECT_FALSE(other.Err.contains("never burned")) << "a held folder is not asked about";
    EXPECT_EQ(Contents(held), before);

    // Released, the folder is burned again as usual (over the image just made: --yes).
    claim.Release();
    const TProcessResult burned =
        RunCli(home.path(), {QStringLiteral("--yes"), QStringLiteral("--from-folder"), held + QStringLiteral("/dvd_out"),
                             QStringLiteral("--temp"), temp, QStringLiteral("--iso"), iso});
    EXPECT_EQ(burned.ExitCode, esOk) << burned.Err.constData();
    EXPECT_EQ(TitleSeconds(iso).size(), 1);
}

// The disk of the work folder fills while the titles convert (a small tmpfs, filled once the
// conversion has begun; without root, a file size limit fails the writes the same way). The run
// fails naming the title and the reason, and leaves no half-written or empty title behind: only
// titles that were finished before the failure stay.
TEST(CliWorkFolders, ADiskFillingDuringConversionLeavesOnlyFinishedTitles) {
    QTemporaryDir home, clips;
    QStringList titles;
    for (int i = 1; i <= 6; ++i)
        titles << MakeTestClip(clips.path(), QStringLiteral("c%1.mp4").arg(i), 6.0, 640, 480);
    ASSERT_FALSE(titles.contains(QString()));
    TSmallDisk disk(100 * 1024 * 1024);
    const bool tmpfs = disk.Ok();
    const QString temp = tmpfs ? disk.Path() : home.filePath(QStringLiteral("t"));
    ASSERT_TRUE(QDir().mkpath(temp));
    QString reason = QStringLiteral("No space left on device");
    QString shell;
    if (!tmpfs) {
        reason = QStringLiteral("File too large");
        shell = QStringLiteral("trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"");
    }
    TCliRun cli(home,
                QStringList{QStringLiteral("--pal"), QStringLiteral("--temp"), temp} + titles +
                    QStringList{QStringLiteral("--iso"), home.filePath(QStringLiteral("out.iso"))},
                shell);
    ASSERT_TRUE(cli.Started());
    const bool converting = cli.WaitForStep(QStringLiteral("converting"));
    if (tmpfs && converting) {
        EXPECT_TRUE(disk.Fill(256 * 1024)); // all but 256 KB taken
    }
    const int status = cli.Finish();
    const QByteArray& out = cli.Out;
    const QString err = QString::fromUtf8(cli.Err);
    const QJsonObject outcome = cli.Outcome();
    const QString workFolder = outcome.value(QStringLiteral("workFolder")).toString();
    QStringList left;
    QList<double> lengths;
    for (const QFileInfo& f :
         QDir(workFolder).entryInfoList({QStringLiteral("*.mpg")}, QDir::Files)) {
        left << f.fileName() + QStringLiteral(" ") + QString::number(f.size());
        const TProcessResult probe =
            RunProcess(QStringLiteral("ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), f.filePath()});
        lengths << probe.Out.trimmed().toDouble();
    }
    ASSERT_TRUE(converting) << out.constData() << err.toStdString();

    EXPECT_EQ(status, esConversion) << out.constData() << err.toStdString();
    const QString message = outcome.value(QStringLiteral("message")).toString();
    static const QRegularExpression named(
        QStringLiteral("^Conversion terminated with error: Title (\\d) \"c\\1\": "));
    const auto title = named.match(message);
    ASSERT_TRUE(title.hasMatch()) << message.toStdString();
    EXPECT_TRUE(message.endsWith(reason)) << message.toStdString();
    // The events log names the title and the reason too, and what was removed.
    QStringList log;
    for (const QByteArray& line : out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(line).object();
            o.value(QStringLiteral("type")).toString() == QLatin1String("log"))
            log << o.value(QStringLiteral("line")).toString();
    EXPECT_TRUE(log.contains(message.mid(message.indexOf(QStringLiteral("Title ")))))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(workFolder.isEmpty());
    EXPECT_FALSE(
        QFileInfo::exists(workFolder + QStringLiteral("/title%1.mpg").arg(title.captured(1))));
    for (int i = 0; i < lengths.size(); ++i)
        EXPECT_NEAR(lengths[i], 6.0, 0.3) << "not a finished title: " << left[i].toStdString();
    EXPECT_LT(left.size(), 6) << left.join(QLatin1Char(',')).toStdString();
}
