// What the user already has survives every way a command line run can end: a project saved onto a
// full disk, an image or a DVD folder when the disk fills or Ctrl+C comes, and leftovers of a run
// that was killed. Each case checks the file or folder before and after, with the exit status.
#include "support/CliRun.h"
#include "support/Clips.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QStringList HiddenParts(const QString& dir) {
    return QDir(dir)
        .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
        .filter(QStringLiteral(".part-"));
}

class CliUserFiles : public ::testing::Test {
protected:
    QTemporaryDir Home, Work;
    QString Clip;
    void SetUp() override {
        Clip = MakeTestClip(Work.path(), QStringLiteral("beach party.mp4"), 4, 320, 240,
                            QStringLiteral("30000/1001"));
        ASSERT_FALSE(Clip.isEmpty());
    }
    QStringList Args(const QStringList& more) const {
        return QStringList{QStringLiteral("--temp"), Work.filePath(QStringLiteral("temp")), Clip} +
               more;
    }
};

TEST_F(CliUserFiles, AProjectSavedOntoAFullDiskFailsAndTheOldProjectStaysWhole) {
    TSmallDisk disk(1024 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString project = disk.Path() + QStringLiteral("/summer.ordavine");
    ASSERT_TRUE(RunCli(Home.path(), {Clip, QStringLiteral("--save-project"), project}).Ok());
    const QByteArray before = Checksum(project);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.Fill());

    const TProcessResult r = RunCli(Home.path(), {QStringLiteral("--pal"), Clip, Clip,
                                                  QStringLiteral("--save-project"), project});
    EXPECT_EQ(r.ExitCode, 11) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_FALSE(r.Out.contains("Project saved")) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(std::strerror(ENOSPC))) << r.Err.toStdString();
    EXPECT_EQ(Checksum(project), before);
    EXPECT_TRUE(HiddenParts(disk.Path()).isEmpty());
}

// A signal at each step of a run to an image over an older one: to the whole process group, as a
// terminal sends Ctrl+C, or to the program alone. The run ends cancelled (10) with the old image
// as it was; only a signal that comes once the new image is in place is too late (0, new image).
TEST_F(CliUserFiles, ASignalAtAnyStepCancelsAndKeepsTheOldImage) {
    struct TCase {
        const char* Step;
        int Signal;
        bool Group;
    };
    const TCase cases[] = {{"converting", SIGINT, true},
                           {"subpictures", SIGTERM, false},
                           {"authoring", SIGINT, true},
                           {"burning", SIGINT, true},
                           {"burning", SIGHUP, false}};
    const QString iso = Work.filePath(QStringLiteral("out.iso"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Step) + " " + strsignal(c.Signal));
        QFile::remove(iso);
        QFile old(iso);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'o'));
        old.close();
        const QByteArray before = Checksum(iso);

        // --yes: the user agreed to replace the older image (without it the run refuses).
        TCliRun run(Home, Args({QStringLiteral("--yes"), QStringLiteral("--iso"), iso}));
        ASSERT_TRUE(run.WaitForStep(QString::fromLatin1(c.Step))) << run.Out.toStdString();
        ASSERT_EQ(::kill(c.Group ? -run.Pid() : run.Pid(), c.Signal), 0);
        const int status = run.Finish();
        const QJsonObject outcome = run.Outcome();
        if (QByteArray(c.Step) == "burning" && status == 0) {
            EXPECT_NE(Checksum(iso), before);
            EXPECT_EQ(outcome.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
        } else {
            EXPECT_EQ(status, 10) << run.Out.toStdString() << run.Err.toStdString();
            EXPECT_EQ(outcome.value(QStringLiteral("result")).toString(),
                      QStringLiteral("cancelled"));
            // The message says what was stopped: in the last step, the image being written.
            EXPECT_EQ(outcome.value(QStringLiteral("message")).toString(),
                      QByteArray(c.Step) == "burning"
                          ? QStringLiteral("Writing the image cancelled.")
                          : QStringLiteral("Conversion cancelled."));
            EXPECT_EQ(Checksum(iso), before);
        }
        EXPECT_TRUE(HiddenParts(Work.path()).isEmpty())
            << HiddenParts(Work.path()).join(' ').toStdString();
        EXPECT_FALSE(run.Err.contains("Building DVD structure")) << run.Err.toStdString();
    }
}

TEST_F(CliUserFiles, WhatAKilledRunLeftBesideTheImageIsRemovedAndLogged) {
    const QString iso = Work.filePath(QStringLiteral("out.iso"));
    const QString left = Work.filePath(QStringLiteral(".out.iso.part-Ab12Cd"));
    QFile f(left);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'h'));
    f.close();
    const TProcessResult r = RunCli(Home.path(), Args({QStringLiteral("--iso"), iso}));
    ASSERT_TRUE(r.Ok()) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(r.Err.contains("left unfinished by an interrupted run")) << r.Err.toStdString();
    EXPECT_TRUE(HiddenParts(Work.path()).isEmpty());
}

// A DVD folder written over an older disc holds exactly the new disc; when the disk fills while
// it is written, the older disc stays whole and nothing of the attempt is left.
TEST_F(CliUserFiles, ADvdFolderIsReplacedWholeOrNotAtAll) {
    TSmallDisk disk(40 * 1024 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString target = disk.Path() + QStringLiteral("/My Disc");
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/VIDEO_TS")));
    QFile stray(target + QStringLiteral("/VIDEO_TS/VTS_09_1.VOB"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("a title of the old disc");
    stray.close();
    QFile mine(target + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own file beside the disc");
    mine.close();

    TProcessResult r = RunCli(Home.path(), Args({QStringLiteral("--folder"), target}));
    ASSERT_TRUE(r.Ok()) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(stray.fileName())) << "a stray file of the old disc was kept";
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/AUDIO_TS")).isDir());
    EXPECT_TRUE(QFile::exists(mine.fileName()));
    const QByteArray disc = Checksum(target + QStringLiteral("/VIDEO_TS"));

    // The second run's files fill the disk while they are copied.
    TCliRun run(Home, Args({QStringLiteral("--pal"), QStringLiteral("--folder"), target}));
    ASSERT_TRUE(run.WaitForStep(QStringLiteral("authoring")));
    ASSERT_TRUE(disk.Fill(256 * 1024));
    EXPECT_EQ(run.Finish(), 11) << run.Out.toStdString() << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(std::strerror(ENOSPC))) << run.Err.toStdString();
    EXPECT_EQ(Checksum(target + QStringLiteral("/VIDEO_TS")), disc);
    EXPECT_TRUE(HiddenParts(target).isEmpty()) << HiddenParts(target).join(' ').toStdString();
}

} // namespace
