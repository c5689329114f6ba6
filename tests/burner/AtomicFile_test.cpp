// Files put in place whole or not at all: on a disk that fills, under a cancel, and after a run
// that was killed while writing.
#include "burner/AtomicFile.h"
#include "support/QtPrint.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using burner::TAtomicFile;
using burner::TCommitGate;

// TAtomicFile takes file-system names as std::string, so paths go through Qt's file-name encoding.
std::string Std(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A missing file reads as "<missing>", which no expected content equals, so a vanished target
    // fails the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    // ASSERT macros need a void function. A failure here returns from WriteAll only, and the
    // calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QStringList HiddenFiles(const QString& dir) {
    // Hidden entries are included because the temporary files start with a dot, as
    // ".disc.iso.part-notours" below shows. filter keeps the names that contain ".part-".
    return QDir(dir)
        .entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
        .filter(QStringLiteral(".part-"));
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndSaysWhy) {
    TSmallDisk disk(512 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString target = disk.Path() + QStringLiteral("/holiday.ordavine");
    WriteAll(target, "the old project");
    ASSERT_TRUE(disk.Fill());

    // Small enough for a buffer, and far larger than what is left: both must fail.
    for (const qsizetype size : {qsizetype(100), qsizetype(300 * 1024)}) {
        {
            // The inner scope destroys each writer before the checks, so the target and folder are
            // inspected after its cleanup.
            TAtomicFile file(Std(target));
            const QByteArray data(size, 'x');
            const bool ok =
                file.Ok() && file.Write(data.constData(), size_t(size)) && file.Commit();
            EXPECT_FALSE(ok) << size;
            EXPECT_EQ(file.ErrorText(), std::strerror(ENOSPC)) << size;
        }
        EXPECT_EQ(ReadAll(target), "the old project");
        EXPECT_TRUE(HiddenFiles(disk.Path()).isEmpty())
            << HiddenFiles(disk.Path()).join(' ').toStdString();
    }

    // Once space is freed, a new writer on the same target succeeds, so the failed attempts left
    // nothing that blocks it.
    disk.Empty();
    TAtomicFile file(Std(target));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    EXPECT_EQ(ReadAll(target), "new");
}

TEST(AtomicFile, ACancelBeforeThePutKeepsTheOldFileAndOneAfterIsTooLate) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("disc.iso"));
    WriteAll(target, "old image");

    TCommitGate gate;
    {
        TAtomicFile file(Std(target));
        ASSERT_TRUE(file.Write("new image", 9));
        // A cancel accepted before the commit makes Commit fail and keeps the old image.
        EXPECT_TRUE(gate.Cancel());
        EXPECT_FALSE(file.Commit(&gate));
        EXPECT_EQ(file.ErrorNumber(), ECANCELED);
    }
    EXPECT_EQ(ReadAll(target), "old image");
    EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());

    // Reset makes the same gate usable for a second commit.
    gate.Reset();
    TAtomicFile file(Std(target));
    ASSERT_TRUE(file.Write("new image", 9));
    ASSERT_TRUE(file.Commit(&gate));
    EXPECT_FALSE(gate.Cancel()) << "a cancel after the image is in place cannot be honoured";
    EXPECT_TRUE(gate.Committed());
    EXPECT_EQ(ReadAll(target), "new image");
}

TEST(AtomicFile, OnlyWhatAKilledWriterLeftIsRemoved) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("disc.iso"));
    // A writer killed with SIGKILL halfway: its temporary file stays, and nobody holds it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TAtomicFile file(Std(target));
        (void)file.Write("half", 4);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(HiddenFiles(dir.path()).size(), 1);

    TAtomicFile running(Std(target)); // a writer that is still at work
    ASSERT_TRUE(running.Write("busy", 4));
    // This is a part file with the target's prefix that no writer made, and the sweep must leave
    // it alone.
    WriteAll(dir.filePath(QStringLiteral(".disc.iso.part-notours")), "someone else's");

    // Of the three part files, only the killed child's is removed. The live writer's file and the
    // foreign one stay, and the live writer can still commit.
    const auto removed = burner::RemoveStaleParts(Std(target));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_NE(removed[0], running.TempName());
    EXPECT_TRUE(QFile::exists(QFile::decodeName(running.TempName().c_str())));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".disc.iso.part-notours"))));
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(ReadAll(target), "busy");
}

} // namespace
