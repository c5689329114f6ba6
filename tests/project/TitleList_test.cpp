/*
 * Tests the title list's helpers: the open-dialog filter in two syntaxes, duration text, extension
 * stripping, swapping and trimming titles, and expanding dropped folders. It then runs ProbeTitle
 * over clips generated in many containers, over an audio-only file, over broken files, and over a
 * raw stream whose length scan is cut short. Each test reuses one TFFDecoder across probes, which
 * also checks that a probe closes its file and that a failure leaves the decoder usable. The
 * cut-short title is finally passed to TitleTaskOptions to check the time length handed to
 * conversion.
 */
#include "media/FFDecoder.h"
#include "media/FFEncoder.h"
#include "pipeline/TitleTasks.h"
#include "project/TitleList.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

// The filter alternates descriptions and patterns, all joined by bars. One combined pair plus 17
// format pairs makes 36 fields, and 36 fields need 35 separators, which is the 1 + 17 * 2 counted
// below.
TEST(TitleList, OpenDialogFilter) {
    const QString f = BuildOpenDialogFilter();
    EXPECT_TRUE(f.startsWith(QStringLiteral("All Supported Video Formats|*.mod;*.mts; *.ts; *m2ts; *.tp;")));
    EXPECT_TRUE(f.contains(QStringLiteral(
        "|MOD files (*.mod)|*.mod;|High-definition files (*.mts; *.ts; *m2ts; *.tp)|*.mts; *.ts; *m2ts; *.tp;")));
    EXPECT_TRUE(f.endsWith(QStringLiteral("|Video Object files (*.vob)|*.vob;")));
    EXPECT_EQ(f.count(QLatin1Char('|')), 1 + 17 * 2);
    EXPECT_EQ(SupportedFormats().size(), 17);
    // Qt's form keeps every pattern, the dot-less *m2ts included.
    const QStringList qt = OpenDialogNameFilters();
    // Qt's list has one entry per pair, 18 in all: the combined entry at index 0, then the 17
    // formats. That puts the last format at 17 and the second to last at 16.
    ASSERT_EQ(qt.size(), 18);
    EXPECT_TRUE(qt[0].contains(QStringLiteral("*m2ts *.tp")));
    EXPECT_EQ(qt[16], QStringLiteral("Nullsoft Stream Video (*.nsv)"));
}

// Input is in microseconds, shown as hours:minutes:seconds with the seconds cut off, not rounded.
// 3'599'999'999 is 3599.999999 s and shows 00:59:59, and 90'500'000 shows 00:01:30. Hours grow
// past two digits instead of rolling into days: 360'000'000'000 is 100 hours.
TEST(TitleList, FormatDuration) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"},           {90'500'000, "00:01:30"},      {10'000'000, "00:00:10"},
        {3'599'999'999, "00:59:59"}, {360'000'000'000, "100:00:00"}, {86'400'000'000, "24:00:00"}};
    for (const auto& [us, text] : cases)
        EXPECT_EQ(FormatDuration(us), QString::fromLatin1(text)) << us;
}

// Only the last dot-suffix goes, even when it is part of a name like h.264. A name that is nothing
// but an extension becomes empty.
TEST(TitleList, StripExtension) {
    EXPECT_EQ(StripExtension(QStringLiteral("holiday.part1.avi")), QStringLiteral("holiday.part1"));
    EXPECT_EQ(StripExtension(QStringLiteral(".avi")), QString());
    EXPECT_EQ(StripExtension(QStringLiteral("noext")), QStringLiteral("noext"));
    EXPECT_EQ(StripExtension(QStringLiteral("clip.h.264")), QStringLiteral("clip.h"));
}

// Each title gets distinct values in several fields. Checking fields on both swapped entries then
// shows that whole records moved, not just Source. An index past the end leaves the list as it
// was.
TEST(TitleList, SwapTitlesExchangesWholeRecords) {
    TVideoFiles files(3);
    for (int i = 0; i < 3; ++i) {
        files[i].Source = QString::number(i);
        files[i].SourceWidth = 100 + i;
        files[i].CropLeft = i;
        files[i].TimeStart = i * 10;
    }
    SwapTitles(files, 0, 1);
    EXPECT_EQ(files[0].Source, QStringLiteral("1"));
    EXPECT_EQ(files[0].SourceWidth, 101);
    EXPECT_EQ(files[1].CropLeft, 0);
    EXPECT_EQ(files[1].TimeStart, 0);
    SwapTitles(files, 0, 7); // out of range: nothing happens
    EXPECT_EQ(files[0].Source, QStringLiteral("1"));
}

// Probing every kind of container the add dialog offers: the duration must come out right even
// where the container has no duration field (program and transport streams, raw video).
TEST(TitleList, ProbeDurationAcrossFormats) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        const char* Name;
        QStringList Args;
        int Width, Height;
    };
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")};
    // Each row gives a file name whose extension picks the container, the encoder arguments, and
    // the picture size expected back. The 3gp and vob rows pass their own -s, so their expected
    // sizes differ from 320x240.
    const TCase cases[] = {
        {"a.mp4", h264, 320, 240},
        {"a.mkv", h264, 320, 240},
        {"a.avi", {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}, 320, 240},
        {"a.mpg", {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-c:a"), QStringLiteral("mp2")}, 320, 240},
        {"a.ts", {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-c:a"), QStringLiteral("mp2")}, 320, 240},
        {"a.mov", h264, 320, 240},
        {"a.flv", {QStringLiteral("-c:v"), QStringLiteral("flv1"), QStringLiteral("-ar"), QStringLiteral("44100")}, 320, 240},
        {"a.wmv", {QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-c:a"), QStringLiteral("wmav2")}, 320, 240},
        {"a.nut", {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}, 320, 240},
        {"a.3gp", {QStringLiteral("-c:v"), QStringLiteral("h263"), QStringLiteral("-s"), QStringLiteral("176x144"),
                   QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-ac"), QStringLiteral("1")}, 176, 144},
        {"a.h.264", h264 + QStringList{QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("h264")}, 320, 240},
        {"a.vob", {QStringLiteral("-target"), QStringLiteral("pal-dvd"), QStringLiteral("-s"), QStringLiteral("352x288")}, 352, 288},
    };
    TFFDecoder decoder;
    for (const TCase& c : cases) {
        // The probed length must come within 0.15 s of the 3.0 passed to MakeTestClip. A fresh
        // probe is untrimmed, so TimeStart is 0 and TimeEnd equals the full length.
        const QString path = MakeTestClip(dir.path(), QString::fromLatin1(c.Name), 3.0, 320, 240, QStringLiteral("25"), c.Args);
        ASSERT_FALSE(path.isEmpty()) << c.Name;
        TVideoFile title;
        ASSERT_TRUE(ProbeTitle(decoder, path, title)) << c.Name << ": " << decoder.LastErrMsg().toStdString();
        EXPECT_NEAR(title.TrimmedLength / 1e6, 3.0, 0.15) << c.Name;
        EXPECT_EQ(title.TimeStart, 0);
        EXPECT_EQ(title.TimeEnd, title.TrimmedLength);
        EXPECT_EQ(title.SourceWidth, c.Width) << c.Name;
        EXPECT_EQ(title.SourceHeight, c.Height) << c.Name;
        EXPECT_EQ(title.Status, QStringLiteral("-"));
        EXPECT_FALSE(decoder.FileOpened()) << "the probe closes the file";
    }
}

// A file with only a sine tone still probes successfully. The missing picture shows as a 0 by 0
// size rather than as a failure.
TEST(TitleList, ProbeAudioOnlyFileHasNoResolution) {
    QTemporaryDir dir;
    const QString path = MakeClip(dir.path(), QStringLiteral("tone.mkv"),
                                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=2")});
    ASSERT_FALSE(path.isEmpty());
    TFFDecoder decoder;
    TVideoFile title;
    ASSERT_TRUE(ProbeTitle(decoder, path, title));
    EXPECT_EQ(title.SourceWidth, 0);
    EXPECT_EQ(title.SourceHeight, 0);
    EXPECT_NEAR(title.TrimmedLength / 1e6, 2.0, 0.1);
}

TEST(TitleList, BadFilesFailWithAReadableMessage) {
    QTemporaryDir dir;
    const QString good = MakeTestClip(dir.path(), QStringLiteral("good.mp4"), 2.0);
    ASSERT_FALSE(good.isEmpty());
    // Writes the bytes to a file in the temporary folder and returns its path, so the case table
    // below can build its inputs inline.
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QFile goodFile(good);
    goodFile.open(QIODevice::ReadOnly);
    // The first 600 bytes of a valid MP4 make a file that starts well but breaks off. It serves as
    // the truncated case and, with every permission removed, as the unreadable one.
    const QByteArray head = goodFile.read(600);
    const QString unreadable = write("locked.mp4", head);
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    // Each case pairs a path with words its error message must contain, ignoring case. An empty
    // string is contained in any text, so those rows only rely on the separate non-empty check.
    const std::pair<QString, const char*> cases[] = {
        {dir.filePath(QStringLiteral("missing.avi")), "not found"},
        {write("empty.avi", QByteArray()), "empty"},
        {write("notes.avi", QByteArray("These are not the frames you are looking for.\n").repeated(50)), ""},
        {write("truncated.mp4", head), ""},
        {write("noise.mpg", QByteArray(64 * 1024, '\x5a')), ""},
        {dir.path(), "Not a regular file"},
    };
    TFFDecoder decoder;
    for (const auto& [path, words] : cases) {
        TVideoFile title;
        EXPECT_FALSE(ProbeTitle(decoder, path, title)) << path.toStdString();
        EXPECT_FALSE(decoder.LastErrMsg().isEmpty()) << path.toStdString();
        EXPECT_TRUE(decoder.LastErrMsg().contains(QString::fromLatin1(words), Qt::CaseInsensitive))
            << decoder.LastErrMsg().toStdString();
    }
    if (geteuid() != 0) { // root reads anything
        TVideoFile title;
        EXPECT_FALSE(ProbeTitle(decoder, unreadable, title));
        EXPECT_TRUE(decoder.LastErrMsg().contains(QStringLiteral("Permission denied")));
    }
    // The decoder stays usable after failures.
    TVideoFile title;
    EXPECT_TRUE(ProbeTitle(decoder, good, title));
}

// A raw stream has no duration field, so its length comes from walking the packets. A walk cut
// short (its own time limit, here on a slowed-down read) leaves the length unknown: the title
// keeps the partial length only for the estimate, and the run converts it to the file's end.
TEST(TitleList, UnfinishedLengthScanLeavesTheLengthUnknown) {
    QTemporaryDir dir;
    const QString path =
        MakeTestClip(dir.path(), QStringLiteral("raw.h.264"), 4.0, 320, 240, QStringLiteral("25"),
                     {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"), QStringLiteral("-an"), QStringLiteral("-f"),
                      QStringLiteral("h264")});
    ASSERT_FALSE(path.isEmpty());
    TFFDecoder decoder;
    TVideoFile title;
    // At full speed the walk over all packets finishes, so the length is known and lies within 0.1
    // s of 4 s.
    ASSERT_TRUE(ProbeTitle(decoder, path, title));
    EXPECT_FALSE(title.LengthUnknown);
    EXPECT_NEAR(title.TrimmedLength / 1e6, 4.0, 0.1);

    // Each packet of the scan now takes 20 ms against a scan limit of 300 ms: about 15 of the 100
    // frames are read. Opening has its own limit and is not cut short by the slow scan.
    decoder.ScanTimeLimit = std::chrono::milliseconds(300);
    decoder.OnScanPacket = [] { QThread::msleep(20); };
    ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg().toStdString();
    // The container's own duration stays unknown and zero, while ScannedDuration holds how far the
    // cut-short walk got. About 15 frames at 25 per second is roughly 0.6 s, well under the
    // 3'000'000 bound.
    const TFileStreamInfo info = decoder.FileStreamInfo();
    EXPECT_FALSE(info.DurationKnown);
    EXPECT_EQ(info.Duration, 0);
    EXPECT_GT(info.ScannedDuration, 0);
    EXPECT_LT(info.ScannedDuration, 3'000'000);

    // Probing again with the slowed decoder marks the title LengthUnknown. Its TimeEnd holds only
    // the partial length, and the duration text reads unknown instead of that number.
    ASSERT_TRUE(ProbeTitle(decoder, path, title));
    EXPECT_TRUE(title.LengthUnknown);
    EXPECT_EQ(TitleDurationText(title), QStringLiteral("unknown"));
    EXPECT_LT(title.TimeEnd, 3'000'000);
    TInputOptions input;
    TOutputOptions output;
    // The title number and video standard stay the same in the calls below, so only the trim
    // changes between them.
    TitleTaskOptions(title, 1, TVideoStandard::PAL(), dir.path(), &input, &output);
    EXPECT_EQ(output.TimeLength, -1) << "converted to its end, not to where the scan stopped";

    // A start trim keeps it running to the end; a given end is taken as it stands.
    TVideoFile trimmed = title;
    // With the length unknown, a 1 s start trim and an open end (-1) pass the start to the input,
    // while the output still runs to the end.
    TrimTitle(trimmed, 1'000'000, -1);
    TitleTaskOptions(trimmed, 1, TVideoStandard::PAL(), dir.path(), &input, &output);
    EXPECT_EQ(output.TimeLength, -1);
    EXPECT_EQ(input.TimeStart, 1'000'000);
    // An explicit end of 3.5 s clears LengthUnknown, and the output length becomes end minus
    // start: 3'500'000 − 1'000'000 = 2'500'000.
    TrimTitle(trimmed, 1'000'000, 3'500'000);
    EXPECT_FALSE(trimmed.LengthUnknown);
    TitleTaskOptions(trimmed, 1, TVideoStandard::PAL(), dir.path(), &input, &output);
    EXPECT_EQ(output.TimeLength, 2'500'000);

    // A cancelled add stops the scan the same way.
    decoder.OnScanPacket = nullptr;
    decoder.ScanTimeLimit = std::chrono::seconds(60);
    decoder.Cancelled = [] { return true; };
    EXPECT_FALSE(decoder.LoadFile(path)) << "opening is cut short as well";
}

// With a known 10 s length, an end past the file is clamped to 10 s, giving 10 − 2 = 8 s. A start
// past the end is clamped to the end, leaving a zero trimmed length.
TEST(TitleList, TrimTitleKeepsAKnownLengthInsideTheFile) {
    TVideoFile t;
    t.TimeEnd = t.TrimmedLength = 10'000'000;
    TrimTitle(t, 2'000'000, 20'000'000);
    EXPECT_EQ(t.TimeStart, 2'000'000);
    EXPECT_EQ(t.TimeEnd, 10'000'000);
    EXPECT_EQ(t.TrimmedLength, 8'000'000);
    TrimTitle(t, 12'000'000, -1);
    EXPECT_EQ(t.TimeStart, 10'000'000);
    EXPECT_EQ(t.TrimmedLength, 0);
}

// The files are empty, so only names and extensions decide. The .txt is left out, the sub folder
// is not entered, and the loose file keeps its place ahead of the folder's videos, which come
// sorted by name.
TEST(TitleList, DroppedFoldersGiveTheirVideosSortedByName) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("films"));
    QDir(dir.path()).mkdir(QStringLiteral("films/sub"));
    for (const char* name : {"films/b.mkv", "films/A.avi", "films/c10.mp4", "films/notes.txt",
                             "films/sub/d.mkv", "loose.nsv"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString films = dir.filePath(QStringLiteral("films"));
    const QStringList got = ExpandAddPaths({dir.filePath(QStringLiteral("loose.nsv")), films});
    const QStringList want{dir.filePath(QStringLiteral("loose.nsv")),
                           films + QStringLiteral("/A.avi"), films + QStringLiteral("/b.mkv"),
                           films + QStringLiteral("/c10.mp4")};
    EXPECT_EQ(got, want);
}
