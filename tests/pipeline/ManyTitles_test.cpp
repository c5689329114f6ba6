// A title list of 1000 titles: the size estimate, every title's conversion options and the
// authoring control files of the 99 a disc holds, without converting a single clip.
#include "pipeline/Authoring.h"
#include "pipeline/ExternalProgram.h"
#include "pipeline/TitleTasks.h"
#include "project/Estimate.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
constexpr int Count = 1000;

TVideoFiles ThousandTitles() {
    TVideoFiles files;
    for (int i = 1; i <= Count; ++i) {
        TVideoFile f;
        f.Source = QStringLiteral("/videos/clip %1.mp4").arg(i);
        f.SourceWidth = 720;
        f.SourceHeight = 576;
        f.TimeStart = 0;
        f.TimeEnd = f.TrimmedLength = (i % 7 + 1) * 1'000'000LL; // 1..7 s
        f.DestinationTitle = QStringLiteral("clip %1").arg(i);
        files.append(f);
    }
    return files;
}
} // namespace

TEST(ManyTitles, EstimateOptionsAndControlFilesForAThousandTitles) {
    const TVideoFiles files = ThousandTitles();

    long long seconds = 0;
    for (const TVideoFile& f : files)
        seconds += f.TrimmedLength / 1'000'000;
    const TEstimate e = EstimateOutputSize(files, 0);
    EXPECT_FALSE(e.Failed);
    EXPECT_EQ(e.Size, RoundHalfEven(double(seconds) * 306 / 1024) + 20);
    EXPECT_EQ(e.Overflow, e.Size > DiscCapacity[0] ? e.Size - DiscCapacity[0] : 0);

    // Each title gets its own output file and its own source; none is shared or renumbered.
    QSet<QString> outputs;
    for (int i = 1; i <= Count; ++i) {
        TInputOptions in;
        TOutputOptions out;
        TitleTaskOptions(files[i - 1], i, TVideoStandard::PAL(), QStringLiteral("/w"), &in, &out);
        EXPECT_EQ(in.FileName, files[i - 1].Source);
        EXPECT_EQ(out.FileName, QStringLiteral("/w/title%1.mpg").arg(i));
        EXPECT_EQ(out.TimeLength, files[i - 1].TrimmedLength);
        outputs.insert(out.FileName);
    }
    EXPECT_EQ(outputs.size(), Count);

    // The disc itself holds at most 99 of them (one title set): their control file, with a menu
    // of several pages and without one.
    QTemporaryDir dir;
    QStringList names;
    for (int i = 1; i <= kMaxDiscTitles; ++i)
        names << files[i - 1].DestinationTitle;
    const TMenuLayout layout = LayOutMenu(names, QStringLiteral("Arial"), 28, 576);
    for (const TMenuLayout* menu : {&layout, static_cast<const TMenuLayout*>(nullptr)}) {
        const QStringList lines = DvdauthorXmlLines(kMaxDiscTitles, dir.path(), menu);
        EXPECT_TRUE(lines.contains(QStringLiteral("<vob file=\"%1/title99.mpg\"%2/>")
                                       .arg(dir.path(), menu ? QStringLiteral("  pause=\"3\"") : QString())));
        if (menu)
            EXPECT_EQ(lines.filter(QStringLiteral("> jump title ")).size(), kMaxDiscTitles);
        else
            EXPECT_TRUE(lines.contains(QStringLiteral("<post> jump title 99; </post>")));
        const QString xml = dir.filePath(QStringLiteral("dvdauthor.xml"));
        ASSERT_TRUE(WriteCrLfFile(xml, lines));
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count("\r\n"), lines.size());
    }
}
