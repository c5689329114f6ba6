// An image already at the --iso path is replaced only with --yes.
#include "cli/CommandLine.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CliImageReplace, AnExistingImageIsRefusedWithoutYes) {
    QTemporaryDir dir;
    const QString iso = dir.filePath(QStringLiteral("disc.iso"));
    const QString clip = dir.filePath(QStringLiteral("a.mp4"));
    // The same arguments serve all three parses; between them only the file on disk and the
    // leading --yes change.
    const QStringList args{QStringLiteral("--iso"), iso, clip};
    TCliOptions options;
    QString error;
    // No image there yet: nothing to ask.
    EXPECT_TRUE(ParseCommandLine(args, options, &error)) << error.toStdString();

    QFile earlier(iso);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // These 22 bytes are what the size check at the end expects to find untouched.
    earlier.write("an earlier run's image");
    earlier.close();
    // Each parse gets fresh options, so nothing set by an earlier call can make a later one pass.
    TCliOptions refused;
    EXPECT_FALSE(ParseCommandLine(args, refused, &error));
    EXPECT_EQ(error, QStringLiteral("the image %1 is there already; --yes replaces it").arg(iso));
    TCliOptions yes;
    // --yes is placed ahead of --iso and the clip, and the parse still succeeds.
    EXPECT_TRUE(ParseCommandLine(QStringList{QStringLiteral("--yes")} + args, yes, &error))
        << error.toStdString();
    EXPECT_EQ(yes.Job.TargetPath, iso);
    EXPECT_EQ(QFile(iso).size(), 22) << "parsing leaves the file alone";
}
