/*
 * Tests the step that turns each chosen title into a conversion task: the options TitleTaskOptions
 * derives for one title, how BuildTitleTasks behaves when a title in the middle fails, and what
 * the run's log says about pictures and subtitle streams. The tests also check the pacing
 * AuthoringTimerInterval gives. TitleTaskOptions is checked with no files at all. The
 * BuildTitleTasks tests make real clips in a temporary folder and feed them to one TFFEncoder.
 * TitleTracksLog is fed hand-built streams, with their tracks picked by DefaultTracks.
 */
#include "pipeline/Authoring.h"
#include "pipeline/CreationRun.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleTasks.h"
#include "support/Clips.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Builds a title with a fixed source, the given source size, crop margins and aspect code. Its
// start of 10'000'000 and end of 70'000'000 give the TimeLength of 60'000'000 that every case
// expects.
TVideoFile Title(int w, int h, int l, int t, int r, int b, int aspect = 0) {
    TVideoFile f;
    f.Source = QStringLiteral("/videos/a.mp4");
    f.SourceWidth = w;
    f.SourceHeight = h;
    f.CropLeft = l;
    f.CropTop = t;
    f.CropRight = r;
    f.CropBottom = b;
    f.AspectRatio = aspect;
    f.TimeStart = 10'000'000;
    f.TimeEnd = 70'000'000;
    return f;
}
} // namespace

// Crop margins become "crop=iw-(left+right):ih-(top+bottom):left:top,scale=". For example, 240 and
// 240 give iw-480. A negative margin, or no margin, gives no filter. Aspect codes 1, 3 and 5 give
// "-1", "16:9" and "2.35:1", while 0 and 9 give nothing. The output is
// "<folder>/title<index>.mpg".
TEST(TitleTasks, OptionsOfATitle) {
    struct TCase {
        TVideoFile Title;
        int Index;
        bool Pal;
        const char* Filters;
        const char* Aspect;
        const char* Output;
    } cases[] = {
        {Title(720, 576, 0, 0, 0, 0), 1, true, "", "", "/w/title1.mpg"},
        {Title(720, 576, 0, 8, 0, 8), 3, true, "crop=iw-0:ih-16:0:8,scale=", "", "/w/title3.mpg"},
        {Title(1920, 1080, 240, 0, 240, 0, 1), 12, false, "crop=iw-480:ih-0:240:0,scale=", "-1", "/w/title12.mpg"},
        {Title(640, 480, -4, 0, 0, 0, 3), 2, false, "", "16:9", "/w/title2.mpg"},
        {Title(640, 480, 0, 0, 0, 0, 5), 2, true, "", "2.35:1", "/w/title2.mpg"},
        {Title(640, 480, 0, 0, 0, 0, 9), 2, true, "", "", "/w/title2.mpg"},
    };
    for (const TCase& c : cases) {
        TInputOptions in;
        TOutputOptions out;
        TitleTaskOptions(c.Title, c.Index, TVideoStandard::Of(c.Pal), QStringLiteral("/w"), &in, &out);
        EXPECT_EQ(out.VideoFilters, QLatin1String(c.Filters));
        EXPECT_EQ(out.FrameAspectRatio, QLatin1String(c.Aspect));
        EXPECT_EQ(out.FileName, QLatin1String(c.Output));
        EXPECT_TRUE(out.FrameSize.isEmpty());
        // Only PAL sets a frame rate. NTSC leaves it empty.
        EXPECT_EQ(out.FrameRate, c.Pal ? QStringLiteral("25") : QString());
        EXPECT_EQ(out.NormType, c.Pal ? ntPAL : ntNTSC);
        EXPECT_EQ(out.TargetType, ttDVD);
        EXPECT_EQ(in.TimeStart, 10'000'000);
        EXPECT_EQ(out.TimeLength, 60'000'000);
        EXPECT_EQ(out.Info.TimeStamp, 0);
        EXPECT_EQ(in.FileName, QStringLiteral("/videos/a.mp4"));
    }
}

// The first title is a real one-second clip. The second is a copy pointing at a file that does not
// exist.
TEST(TitleTasks, FailingSecondTitleLeavesTheFirstAndReportsOnce) {
    QTemporaryDir dir;
    const QString good = MakeTestClip(dir.path(), QStringLiteral("good.mp4"), 1.0);
    ASSERT_FALSE(good.isEmpty());
    TVideoFile a;
    a.Source = good;
    a.TimeEnd = 1'000'000;
    TVideoFile b = a;
    b.Source = dir.filePath(QStringLiteral("vanished.mp4"));
    TFFEncoder encoder;
    TTitleTasks tasks;
    TTaskError error;
    EXPECT_FALSE(BuildTitleTasks(encoder, {a, b}, TVideoStandard::NTSC(), dir.path(), tasks, &error));
    EXPECT_EQ(encoder.TasksCount(), 1);
    // Title is counted from zero, so 1 is the second title given.
    EXPECT_EQ(error.Title, 1) << "the report names the second title";
    EXPECT_EQ(error.Mark, QStringLiteral("CLM_FFAddTaskToMeged"));
    // A later call with three good titles gives a count of 3, not 4, so the task left by the
    // failed call is not counted with these.
    EXPECT_TRUE(BuildTitleTasks(encoder, {a, a, a}, TVideoStandard::PAL(), dir.path(), tasks, &error));
    EXPECT_EQ(encoder.TasksCount(), 3);
}

// The run's log names what each title's conversion does to its picture, and says nothing of a
// picture taken as it is.
TEST(TitleTasks, LogSaysWhatIsDoneToEachPicture) {
    QTemporaryDir dir;
    const QString sd = MakeTestClip(dir.path(), QStringLiteral("sd.mp4"), 0.4);
    const QString hd = MakeTestClip(dir.path(), QStringLiteral("hd.mp4"), 0.4, 1280, 720);
    ASSERT_FALSE(sd.isEmpty());
    ASSERT_FALSE(hd.isEmpty());
    TVideoFile a;
    a.Source = sd;
    a.DestinationTitle = QStringLiteral("Small");
    a.TimeEnd = 400'000;
    TVideoFile b = a;
    b.Source = hd;
    b.DestinationTitle = QStringLiteral("Wide");
    TFFEncoder encoder;
    TTitleTasks tasks;
    TTaskError error;
    ASSERT_TRUE(BuildTitleTasks(encoder, {a, b}, TVideoStandard::PAL(), dir.path(), tasks, &error));
    // Only the 1280x720 clip gets a picture line. The small clip is taken as it is and logs
    // nothing about its picture.
    const QStringList picture = tasks.Log.filter(QStringLiteral(": picture "));
    ASSERT_EQ(picture.size(), 1) << tasks.Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(picture[0].toStdString(),
              "Title 2 \"Wide\": picture converted BT.709 (untagged HD)->BT.601");
}

TEST(TitleTasks, AuthoringPacing) {
    // 90 minutes gives 18367 and 15 minutes gives 3061, both about one 294th of the length. A
    // length of 999 gives 0. A day plus 90 minutes gives the same as 90 minutes.
    EXPECT_EQ(AuthoringTimerInterval(90 * 60 * 1000), 18367);
    EXPECT_EQ(AuthoringTimerInterval(15 * 60 * 1000), 3061);
    EXPECT_EQ(AuthoringTimerInterval(999), 0);
    EXPECT_EQ(AuthoringTimerInterval((24 * 3600 + 90 * 60) * 1000LL), 18367); // whole days dropped
}

// The log names every subtitle stream the disc does not carry: one not chosen, and one that
// cannot be (a decoder that does not open), with its reason.
TEST(TitleTasks, TheLogNamesTheSubtitleStreamsLeftOut) {
    TVideoFile t;
    t.DestinationTitle = QStringLiteral("Film");
    TSourceStream audio;
    audio.Index = 1;
    audio.CodecName = QStringLiteral("ac3");
    audio.Channels = 2;
    audio.SampleRate = 48000;
    TSourceStream srt;
    srt.Index = 2;
    srt.Kind = TStreamKind::Subtitle;
    srt.CodecName = QStringLiteral("subrip");
    srt.Language = QStringLiteral("eng");
    TSourceStream other = srt;
    other.Index = 3;
    other.Language = QStringLiteral("deu");
    TSourceStream pgs = srt;
    pgs.Index = 4;
    pgs.CodecName = QStringLiteral("hdmv_pgs_subtitle");
    pgs.BitmapSubtitle = true;
    pgs.Decodable = false;
    pgs.NotDecodableReason = QStringLiteral("the hdmv_pgs_subtitle decoder cannot open it");
    t.Streams = {audio, srt, other, pgs};
    // DefaultTracks picks the two decodable subrip streams and skips the PGS stream, whose
    // Decodable is false.
    t.Tracks = DefaultTracks(t.Streams);
    ASSERT_EQ(t.Tracks.Subtitles.size(), 2) << "the undecodable subtitles are not chosen";
    t.Tracks.Subtitles.removeLast(); // the German one left out by the user

    // The 2 is the title number the log prints, as in "Title 2".
    const QString log = TitleTracksLog(t, 2).join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Title 2 \"Film\": Subtitle stream 3 (deu, subrip) left out: not chosen")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Subtitle stream 4 (eng, hdmv_pgs_subtitle) left out: "
                                            "the hdmv_pgs_subtitle decoder cannot open it")))
        << log.toStdString();
    // Stream 2 stays chosen, so it must not be named as left out.
    EXPECT_FALSE(log.contains(QStringLiteral("Subtitle stream 2"))) << log.toStdString();
}
