/*
 * Tests the crash-recovery store. A forked child writes a project and its path into a data folder,
 * then exits without destroying its recovery object. The parent, acting as a new program, must
 * find exactly that state among the orphans and must ignore the files of recovery objects still
 * alive in this process. The second test covers the normal ending: Clear deletes the written file,
 * and destroying an object that still has state leaves the folder empty, so a later instance finds
 * no orphans.
 */
#include "project/ProjectRecovery.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds a project with two titles that differ only in destination title, and a source name with
// non-ASCII letters, so the equality check after a read also covers text encoding and per-title
// fields. The trimmed length of 3'000'000 is TimeEnd minus TimeStart, 4'000'000 − 1'000'000.
TDiscJob Sample() {
    TDiscJob p;
    TVideoFile t;
    t.Source = QStringLiteral("/videos/Gâteau d'anniversaire.mp4");
    t.SourceTitleExt = QStringLiteral("Gâteau d'anniversaire.mp4");
    t.DestinationTitle = QStringLiteral("Birthday");
    t.Duration = 5'000'000;
    t.TimeStart = 1'000'000;
    t.TimeEnd = 4'000'000;
    t.TrimmedLength = 3'000'000;
    t.SourceWidth = 640;
    t.SourceHeight = 480;
    t.CropTop = 60;
    t.CropBottom = 60;
    t.AspectRatio = 3;
    p.Titles << t << t;
    p.Titles[1].DestinationTitle = QStringLiteral("Again");
    p.VolumeLabel = QStringLiteral("PARTY");
    return p;
}

// A program that writes its state and then dies without any clean-up.
void CrashAfterWriting(const QString& folder, const TDiscJob& project, const QString& path) {
    // fork gives the child a copy of this process. _exit then ends the child without running
    // destructors or atexit handlers, so the recovery file stays behind as after a crash. The exit
    // code reports whether Write succeeded.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* recovery = new TProjectRecovery(folder); // never destroyed: a crash
        _exit(recovery->Write(project, path, nullptr) ? 0 : 1);
    }
    // Waiting for the child guarantees its file exists before the parent lists orphans. An
    // abnormal end or a nonzero code fails the test here.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

TEST(ProjectRecovery, StateOfACrashedProgramIsOfferedAndRestored) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    CrashAfterWriting(folder, Sample(), QStringLiteral("/projects/party.ordavine"));

    // Both live instances write into the same folder as the crashed child, and the test expects
    // Orphans to leave their files out.
    TProjectRecovery mine(folder);
    QString error;
    ASSERT_TRUE(mine.Write(TDiscJob(), QString(), &error)) << error.toStdString();
    TProjectRecovery otherRunningWindow(folder);
    ASSERT_TRUE(otherRunningWindow.Write(TDiscJob(), QString(), &error));

    // Only the crashed program's state: not ours, not that of a program still running.
    const QStringList orphans = mine.Orphans();
    ASSERT_EQ(orphans.size(), 1) << orphans.join(QLatin1Char(' ')).toStdString();
    TDiscJob restored;
    QString path;
    ASSERT_TRUE(TProjectRecovery::Read(orphans[0], restored, &path, &error)) << error.toStdString();
    EXPECT_TRUE(restored == Sample());
    EXPECT_EQ(path, QStringLiteral("/projects/party.ordavine"));

    // Remove deletes the orphan's file, so a second listing comes back empty.
    TProjectRecovery::Remove(orphans[0]);
    EXPECT_TRUE(mine.Orphans().isEmpty());
}

TEST(ProjectRecovery, ACleanEndLeavesNothing) {
    QTemporaryDir dir;
    QString file;
    {
        TProjectRecovery recovery(dir.path());
        QString error;
        ASSERT_TRUE(recovery.Write(Sample(), QString(), &error)) << error.toStdString();
        file = recovery.FileName();
        EXPECT_TRUE(QFileInfo::exists(file));
        recovery.Clear(); // saved: the state is no longer needed
        EXPECT_FALSE(QFileInfo::exists(file));
        ASSERT_TRUE(recovery.Write(Sample(), QString(), &error));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    TProjectRecovery next(dir.path());
    EXPECT_TRUE(next.Orphans().isEmpty());
}
