#include "pipeline/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <sys/mount.h>
#include <unistd.h>

namespace {
void Touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A folder nobody can remove: a mount point (needs root; otherwise the test is skipped).
bool Lock(const QString& folder) {
    QDir().mkpath(folder);
    return geteuid() == 0 && ::mount("none", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
}
void Unlock(const QString& folder) {
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}
} // namespace

TEST(WorkFolder, FreshAndRepeatedRuns) {
    QTemporaryDir root;
    const QString temp = root.filePath(QStringLiteral("missing temp"));
    QString w;
    ASSERT_TRUE(PrepareWorkFolder(temp, &w)); // a missing temporary folder is created
    EXPECT_EQ(w, temp + QStringLiteral("/parvenor_temp/1"));
    Touch(w + QStringLiteral("/title1.mpg"));
    QDir().mkpath(temp + QStringLiteral("/parvenor_temp/7/dvd_out/VIDEO_TS"));
    Touch(temp + QStringLiteral("/parvenor_temp/7/dvd_out/VIDEO_TS/VIDEO_TS.IFO"));
    Touch(temp + QStringLiteral("/parvenor_temp/stray.txt"));
    ASSERT_TRUE(PrepareWorkFolder(temp, &w)); // old folders are cleared
    EXPECT_EQ(w, temp + QStringLiteral("/parvenor_temp/1"));
    EXPECT_TRUE(QDir(w).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/parvenor_temp/7")));
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/parvenor_temp/stray.txt")));
    EXPECT_FALSE(PrepareWorkFolder(root.filePath(QStringLiteral("a/b/c")), &w)); // one level only
    EXPECT_FALSE(PrepareWorkFolder(QString(), &w));
}

TEST(WorkFolder, LinksAreRemovedNeverFollowed) {
    QTemporaryDir root;
    QTemporaryDir outside;
    Touch(outside.filePath(QStringLiteral("precious.mov")));
    QDir().mkpath(outside.filePath(QStringLiteral("album")));
    Touch(outside.filePath(QStringLiteral("album/photo.jpg")));
    const QString base = root.filePath(QStringLiteral("parvenor_temp"));
    QDir().mkpath(base + QStringLiteral("/1"));
    QFile::link(outside.path(), base + QStringLiteral("/1/link-to-dir"));
    QFile::link(outside.filePath(QStringLiteral("precious.mov")), base + QStringLiteral("/link-to-file"));
    QFile::link(outside.filePath(QStringLiteral("album")), base + QStringLiteral("/2"));
    QString w;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("precious.mov"))));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("album/photo.jpg"))));
    EXPECT_FALSE(QFileInfo(base + QStringLiteral("/link-to-file")).isSymLink());
    EXPECT_FALSE(QFileInfo(base + QStringLiteral("/2")).isSymLink());
    EXPECT_EQ(w, base + QStringLiteral("/1"));
}

TEST(WorkFolder, LockedFolders) {
    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("parvenor_temp"));
    if (!Lock(base + QStringLiteral("/1")))
        GTEST_SKIP() << "needs root to make a folder that cannot be removed";
    QString w;
    EXPECT_TRUE(PrepareWorkFolder(root.path(), &w));
    EXPECT_EQ(w, base + QStringLiteral("/2"));
    for (int n = 2; n <= 20; ++n)
        ASSERT_TRUE(Lock(base + QLatin1Char('/') + QString::number(n)));
    EXPECT_TRUE(PrepareWorkFolder(root.path(), &w));
    EXPECT_EQ(w, base); // all twenty taken: the base itself
    for (int n = 1; n <= 20; ++n)
        Unlock(base + QLatin1Char('/') + QString::number(n));
}

// A run still working in a folder holds its claim: a second run neither cleans nor takes it,
// nor the base folder's loose files while a run works there; once released, it is fair game.
TEST(WorkFolder, ClaimedFoldersAreNeitherCleanedNorChosen) {
    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("parvenor_temp"));
    TFolderClaim first;
    QString w1;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w1, {}, &first));
    EXPECT_EQ(w1, base + QStringLiteral("/1"));
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(TFolderClaim::IsTaken(w1));
    Touch(w1 + QStringLiteral("/title1.mpg"));

    TFolderClaim second;
    QString w2;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w2, {}, &second));
    EXPECT_EQ(w2, base + QStringLiteral("/2"));
    EXPECT_TRUE(QFileInfo::exists(w1 + QStringLiteral("/title1.mpg")));
    TFolderClaim again;
    EXPECT_EQ(again.Claim(w1), TFolderClaim::Taken);
    EXPECT_FALSE(again.Held());

    // All twenty held: the base folder is the last resort, and held like the others.
    std::vector<std::unique_ptr<TFolderClaim>> held;
    for (int n = 3; n <= 20; ++n) {
        held.push_back(std::make_unique<TFolderClaim>());
        QString w;
        ASSERT_TRUE(PrepareWorkFolder(root.path(), &w, {}, held.back().get()));
        ASSERT_EQ(w, base + QLatin1Char('/') + QString::number(n));
    }
    TFolderClaim last;
    QString w21;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w21, {}, &last));
    EXPECT_EQ(w21, base);
    Touch(base + QStringLiteral("/title1.mpg"));
    QString none = QStringLiteral("unchanged");
    TFolderClaim more;
    EXPECT_FALSE(PrepareWorkFolder(root.path(), &none, {}, &more)); // nothing left to take
    EXPECT_EQ(none, QStringLiteral("unchanged"));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/title1.mpg")));
    for (int n = 1; n <= 20; ++n)
        EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + QString::number(n)).isDir()) << n;

    // Released (as when a run returns, or its process dies): cleaned and taken again.
    first.Release();
    last.Release();
    QString w;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w));
    EXPECT_EQ(w, base + QStringLiteral("/1"));
    EXPECT_TRUE(QDir(w).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/title1.mpg")));
    EXPECT_FALSE(TFolderClaim::IsTaken(w)); // no claim object: released on return
}

// A folder that is gone, or replaced, while it is claimed is not held: the claim is on the
// folder the name stands for.
TEST(WorkFolder, ClaimsOfMissingFolders) {
    QTemporaryDir root;
    TFolderClaim claim;
    EXPECT_EQ(claim.Claim(root.filePath(QStringLiteral("missing"))), TFolderClaim::Failed);
    EXPECT_TRUE(claim.Error().contains(QStringLiteral("No such file or directory")))
        << claim.Error().toStdString();
    EXPECT_FALSE(TFolderClaim::IsTaken(root.filePath(QStringLiteral("missing"))));
    const QString folder = root.filePath(QStringLiteral("f"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(claim.Claim(folder), TFolderClaim::Claimed);
    EXPECT_TRUE(claim.Error().isEmpty());
    ASSERT_TRUE(QDir().rmdir(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(TFolderClaim::IsTaken(folder)); // the new folder of that name is free
}

// A folder holding a never-burned disc that the user keeps is never cleaned nor chosen, the
// base folder included.
TEST(WorkFolder, KeptBaseFolderIsNeitherCleanedNorChosen) {
    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("parvenor_temp"));
    QDir().mkpath(base + QStringLiteral("/dvd_out/VIDEO_TS"));
    Touch(base + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO"));
    QString w;
    ASSERT_TRUE(PrepareWorkFolder(root.path(), &w, {base}));
    EXPECT_EQ(w, base + QStringLiteral("/1"));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")));
}

TEST(WorkFolder, ReadOnlyFileSystemGivesNoWorkFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a read-only file system";
    QTemporaryDir root;
    // An empty read-only file system: nothing can be created in it.
    const QString empty = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    if (::mount("none", QFile::encodeName(empty).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    QString w = QStringLiteral("unchanged");
    EXPECT_FALSE(PrepareWorkFolder(empty, &w));
    EXPECT_EQ(w, QStringLiteral("unchanged"));
    ::umount2(QFile::encodeName(empty).constData(), MNT_DETACH);

    // Old work folders on a file system that became read-only: they stay as they are, and the
    // base folder is not offered in their place, since nothing could be written into it.
    const QString temp = root.filePath(QStringLiteral("temp"));
    const QString base = temp + QStringLiteral("/parvenor_temp");
    for (int n = 1; n <= 3; ++n) {
        QDir().mkpath(base + QLatin1Char('/') + QString::number(n));
        Touch(base + QLatin1Char('/') + QString::number(n) + QStringLiteral("/title1.mpg"));
    }
    const QByteArray t = QFile::encodeName(temp);
    ASSERT_EQ(::mount(t.constData(), t.constData(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, t.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(PrepareWorkFolder(temp, &w));
    EXPECT_EQ(w, QStringLiteral("unchanged"));
    ::umount2(t.constData(), MNT_DETACH);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(QFileInfo::exists(base + QLatin1Char('/') + QString::number(n) + QStringLiteral("/title1.mpg")));
}

TEST(WorkFolder, FreeSpaceNamesTheMountPoint) {
    QTemporaryDir root;
    const TFreeSpace s = FreeSpaceOf(root.filePath(QStringLiteral("not/yet/there")));
    EXPECT_GT(s.MB, 0);
    EXPECT_FALSE(s.MountPoint.isEmpty());
    EXPECT_TRUE(root.path().startsWith(s.MountPoint));
    EXPECT_EQ(FreeSpaceOf(QString()).MB, 0);
}
