// A DVD folder is swapped in whole: the old disc stays until the new one is complete, a cancel
// before the swap leaves it as it was, and the result holds exactly the new disc.
#include "pipeline/DvdFolder.h"
#include "support/QtPrint.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, so one call can write a file deep inside a VIDEO_TS tree. The
// ASSERT only returns from this helper, so a failed open lets the test go on with that file
// missing. The file is closed when f leaves scope.
void Put(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Hidden entries are listed and the result is sorted by name, so comparing it with a fixed list
// shows any leftover hidden staging folder as well as missing or extra files.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class DvdFolder : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Fresh, Target;
    // The old disc uses title set 2 while the new one uses title set 1, so a merge instead of a
    // whole swap would leave VTS_02_1.VOB behind. notes.txt sits outside VIDEO_TS and must
    // survive.
    void SetUp() override {
        Fresh = Dir.filePath(QStringLiteral("dvd_out/VIDEO_TS"));
        Put(Fresh + QStringLiteral("/VIDEO_TS.IFO"), "new manager");
        Put(Fresh + QStringLiteral("/VTS_01_1.VOB"), "new title");
        Target = Dir.filePath(QStringLiteral("Disc for Grandma"));
        Put(Target + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO"), "old manager");
        Put(Target + QStringLiteral("/VIDEO_TS/VTS_02_1.VOB"), "old second title");
        Put(Target + QStringLiteral("/notes.txt"), "the user's own");
    }
};

TEST_F(DvdFolder, TheResultHoldsExactlyTheNewDiscAndTheUsersOwnFiles) {
    const TFolderWrite w = WriteDvdFolder(Fresh, Target);
    ASSERT_TRUE(w.Ok) << w.Error.toStdString();
    EXPECT_EQ(Entries(Target + QStringLiteral("/VIDEO_TS")),
              (QStringList{QStringLiteral("VIDEO_TS.IFO"), QStringLiteral("VTS_01_1.VOB")}));
    EXPECT_EQ(Checksum(Target + QStringLiteral("/VIDEO_TS")), Checksum(Fresh));
    // The target gains an AUDIO_TS folder it did not have before, beside the untouched notes.txt.
    EXPECT_EQ(Entries(Target), (QStringList{QStringLiteral("AUDIO_TS"), QStringLiteral("VIDEO_TS"),
                                            QStringLiteral("notes.txt")}));
}

TEST_F(DvdFolder, ACancelBeforeTheSwapLeavesTheOldDisc) {
    const QByteArray before = Checksum(Target);
    // The gate is cancelled before the call, so the cancel is already set when WriteDvdFolder
    // reaches its swap.
    burner::TCommitGate gate;
    gate.Cancel();
    const TFolderWrite w = WriteDvdFolder(Fresh, Target, &gate);
    EXPECT_FALSE(w.Ok);
    EXPECT_TRUE(w.Cancelled);
    EXPECT_EQ(Checksum(Target), before);
    EXPECT_EQ(Entries(Target),
              (QStringList{QStringLiteral("VIDEO_TS"), QStringLiteral("notes.txt")}));
}

TEST_F(DvdFolder, AFullDiskLeavesTheOldDiscAndSaysWhy) {
    // A 256 KiB file system. It is skipped, with the reason, where it cannot be made.
    TSmallDisk disk(256 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString target = disk.Path() + QStringLiteral("/disc");
    Put(target + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO"), "old manager");
    // A 1 MiB title cannot fit, so the copy must run out of space partway through.
    Put(Fresh + QStringLiteral("/VTS_01_2.VOB"), QByteArray(1024 * 1024, 'v'));
    const QByteArray before = Checksum(target);
    const TFolderWrite w = WriteDvdFolder(Fresh, target);
    EXPECT_FALSE(w.Ok);
    EXPECT_FALSE(w.Cancelled);
    EXPECT_TRUE(w.Error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << w.Error.toStdString();
    EXPECT_EQ(Checksum(target), before);
    EXPECT_EQ(Entries(target), QStringList{QStringLiteral("VIDEO_TS")});
}

} // namespace
