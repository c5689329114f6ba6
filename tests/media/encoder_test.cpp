// The transcoder's outputs: DVD compliance of the streams, picture shape, trims, sync, bad input.
#include "media/FFEncoder.h"
#include "media/TranscodeTask.h"
#include "support/TranscodeFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <QFileInfo>

using namespace TranscodeFixtures;

namespace {

// Drives TFFEncoder through whole conversions: each test registers sources with AddTask, attaches
// DVD output settings with SetOutputFile, runs Start and then inspects the written MPEG files
// through the probing and decoding helpers, or calls the encoder's static planning functions
// directly. All media live in one temporary directory held in gDir, created with the 4:3 and wide
// fixtures before the first test and deleted after the last, so Path is only usable between those
// two points. Results come back through the OnTerminate callback, one event per task followed by a
// closing event, which TRunResult and the tests read in that order.
QTemporaryDir* gDir = nullptr;

QString Path(const QString& name) {
    // Joins the name onto the suite directory; it dereferences gDir, so it must not run before
    // SetUpTestSuite.
    return gDir->filePath(name);
}

// Every fixture is generated once for the whole file.
class EncoderTest : public ::testing::Test {
protected:
    // Fixtures are made with the ffmpeg command line, and each argument string is split at every
    // space, so no option value or generated path may contain one. a43.mp4 carries 44.1 kHz stereo
    // AAC, while wide.mkv at 640x272 (about 2.35:1) and 24000/1001 fps carries no sound; the
    // silent-title and disc-aspect tests depend on both facts.
    static void SetUpTestSuite() {
        gDir = new QTemporaryDir();
        ASSERT_TRUE(gDir->isValid());
        const QString x264 = QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
        // 4:3 source, 25 fps, with sound.
        ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2:sample_rate=44100 "
                                          "%1 -c:a aac -ac 2 -shortest %2")
                               .arg(x264, Path("a43.mp4"))
                               .split(QLatin1Char(' '))));
        // Wide source at film rate, no sound.
        ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=640x272:r=24000/1001:d=2 %1 %2")
                               .arg(x264, Path("wide.mkv"))
                               .split(QLatin1Char(' '))));
    }
    // Deleting the QTemporaryDir removes the directory and every file the tests wrote into it;
    // gDir is reset so the stale pointer cannot be reused.
    static void TearDownTestSuite() {
        delete gDir;
        gDir = nullptr;
    }
};

// Collected OnTerminate events of one run. Ok needs at least the task's event and the closing one,
// with the first reporting Finished and no exception. An AddTask failure in Convert leaves Events
// empty, so Ok is false and Error reports "no event".
struct TRunResult {
    std::vector<TTerminateInfo> Events;
    bool Ok() const { return Events.size() >= 2 && Events.front().Finished && !Events.front().Exception; }
    QString Error() const { return Events.empty() ? QStringLiteral("no event") : Events.front().ExceptionMsg; }
};

// Runs one task on the calling thread.
TRunResult Convert(TFFEncoder& enc, const QString& in, const QString& out, TOutputOptions o, int64_t start = -1) {
    // ClearTasks comes first so the new task gets index 0 whatever the encoder ran before, which
    // lets one TFFEncoder be reused across calls. The callback appends to r by reference, and the
    // events arrive before Start returns, so r is complete when returned. start becomes TimeStart;
    // -1 is the value the registration test restores after a rejected start.
    TRunResult r;
    enc.ClearTasks();
    TInputOptions io;
    io.TimeStart = start;
    const int idx = enc.AddTask(in, &io);
    EXPECT_GE(idx, 0) << qPrintable(enc.LastErrMsg());
    if (idx < 0)
        return r;
    EXPECT_TRUE(enc.SetOutputFile(idx, out, &o)) << qPrintable(enc.LastErrMsg());
    enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) { r.Events.push_back(info); };
    EXPECT_TRUE(enc.Start(0));
    return r;
}

// Baseline DVD settings for one standard. Only PAL sets a frame rate, 25; NTSC leaves FrameRate as
// TOutputOptions initialises it. That is why the registration case that switches only NormType to
// NTSC is refused: the PAL rate stays on an NTSC output.
TOutputOptions Dvd(TOptionNormType norm) {
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = norm;
    if (norm == ntPAL)
        o.FrameRate = QStringLiteral("25");
    o.Info.TimeStamp = 0;
    return o;
}

} // namespace

// From one 4:3 clip, each standard must give an MPEG program stream with MPEG-2 video 720 wide at
// the standard's height and rate. Its AC-3 sound is resampled from the source's 44.1 kHz to 48 kHz
// stereo, and its length stays within 0.1 s of the clip's two seconds.
TEST_F(EncoderTest, DvdStreamsForBothStandards) {
    struct TCase {
        TOptionNormType Norm;
        int Height;
        const char* Rate;
    };
    for (const TCase& c : {TCase{ntPAL, 576, "25/1"}, TCase{ntNTSC, 480, "30000/1001"}}) {
        TFFEncoder enc;
        const QString out = Path(QStringLiteral("std%1.mpg").arg(c.Height));
        const TRunResult r = Convert(enc, Path("a43.mp4"), out, Dvd(c.Norm));
        ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
        TFileFacts f;
        ASSERT_TRUE(Probe(out, &f));
        EXPECT_EQ(f.FormatName, "mpeg");
        ASSERT_TRUE(f.Video() && f.Audio());
        EXPECT_EQ(f.Video()->CodecName, "mpeg2video");
        EXPECT_EQ(f.Video()->Width, 720);
        EXPECT_EQ(f.Video()->Height, c.Height);
        EXPECT_EQ(f.Video()->FrameRate, c.Rate);
        // The clip is 4:3 and the only title, so the frame is flagged 4:3.
        EXPECT_EQ(f.Video()->DisplayAspect, "4:3");
        EXPECT_EQ(f.Audio()->CodecName, "ac3");
        EXPECT_EQ(f.Audio()->SampleRate, 48000);
        EXPECT_EQ(f.Audio()->Channels, 2);
        EXPECT_NEAR(f.Duration, 2.0, 0.1);
    }
}

namespace {

// dvdauthor's complaints that matter: errors, and the aspect warnings that show titles which
// do not share one frame shape.
void ExpectAuthoredCleanly(const QString& standard, const QStringList& titles) {
    // Each standard authors into its own folder, removed first so files from an earlier call
    // cannot pass for this call's output.
    const QString dir = Path(QStringLiteral("dvd_") + standard);
    QDir(dir).removeRecursively();
    QString log;
    // VIDEO_FORMAT in dvdauthor's environment sets its default video standard to the one under
    // test.
    const QStringList env{QStringLiteral("VIDEO_FORMAT=") + standard};
    // -t adds the given files as titles; a non-zero exit stops the helper with the whole log
    // shown.
    ASSERT_EQ(RunProgram(QStringLiteral("dvdauthor"), QStringList{QStringLiteral("-o"), dir, QStringLiteral("-t")} + titles,
                         &log, env),
              0)
        << qPrintable(log);
    // Any occurrence of ERR anywhere in the log counts as a failure.
    EXPECT_FALSE(log.contains(QLatin1String("ERR"))) << qPrintable(log);
    // Only warnings that mention aspect fail the check; other warnings are tolerated.
    for (const QString& line : log.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QLatin1String("WARN")) && line.contains(QLatin1String("aspect"), Qt::CaseInsensitive))
            << qPrintable(line);
    // The helper expects a 16:9 disc, so it suits only title sets whose frames are all flagged
    // 16:9.
    EXPECT_TRUE(log.contains(QLatin1String("Aspect ratio: 16:9"))) << qPrintable(log);
    // The second run with -T writes the disc's table of contents; after it, the first title set's
    // VOB must exist.
    ASSERT_EQ(RunProgram(QStringLiteral("dvdauthor"), {QStringLiteral("-o"), dir, QStringLiteral("-T")}, &log, env), 0)
        << qPrintable(log);
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")));
}

} // namespace

// A wide title makes the whole disc 16:9; the 4:3 title is pillarboxed and the 2.35:1 title
// letterboxed inside that frame, and dvdauthor takes them together without a word.
TEST_F(EncoderTest, MixedTitlesShareOneFrameShapeAndAuthorCleanly) {
    for (TOptionNormType norm : {ntPAL, ntNTSC}) {
        const QString standard = norm == ntPAL ? QStringLiteral("PAL") : QStringLiteral("NTSC");
        TFFEncoder enc;
        TInputOptions io;
        // One TInputOptions and one TOutputOptions serve both tasks, so the titles differ only in
        // their sources.
        TOutputOptions o = Dvd(norm);
        const QStringList sources{Path("a43.mp4"), Path("wide.mkv")};
        QStringList outs;
        for (int i = 0; i < sources.size(); ++i) {
            const int idx = enc.AddTask(sources[i], &io);
            // Indexes follow the order of registration, 0 then 1, and the outputs are named _1 and
            // _2 to match.
            ASSERT_EQ(idx, i) << qPrintable(enc.LastErrMsg());
            outs << Path(QStringLiteral("mix%1_%2.mpg").arg(standard).arg(i + 1));
            ASSERT_TRUE(enc.SetOutputFile(idx, outs.last(), &o)) << qPrintable(enc.LastErrMsg());
        }
        // The disc shape is decided from the registered tasks before anything runs; wide.mkv alone
        // is enough to make it 16:9.
        EXPECT_EQ(enc.DecideDiscAspect(), TDiscAspect::Aspect16x9);
        std::vector<TTerminateInfo> events;
        enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) { events.push_back(info); };
        ASSERT_TRUE(enc.Start(0));
        // Two task events, then the closing one whose TaskIndex is -1.
        ASSERT_EQ(events.size(), 3u);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(events[i].Finished && !events[i].Exception) << qPrintable(events[i].ExceptionMsg);
        EXPECT_EQ(events[2].TaskIndex, -1);

        const int h = norm == ntPAL ? 576 : 480;
        for (const QString& out : outs) {
            TFileFacts f;
            ASSERT_TRUE(Probe(out, &f));
            // wide.mkv has no sound, so its title's audio track must come from the encoder.
            ASSERT_TRUE(f.Video() && f.Audio()) << "every title carries sound";
            EXPECT_EQ(f.Video()->DisplayAspect, "16:9");
            EXPECT_EQ(f.Video()->Height, h);
        }
        std::vector<TPicture> pics;
        // 4:3 picture in a 16:9 frame: bars left and right, about 90 pixels each.
        ASSERT_TRUE(DecodePictures(outs[0], &pics));
        // The middle picture avoids whatever the first and last frames hold.
        const TPicture& p43 = pics[pics.size() / 2];
        // The 4:3 picture takes 3/4 of the 16:9 frame's width, 540 of 720 columns, leaving 90 at
        // each side. The dark check stops at column 80 and the lit check keeps 20 columns clear of
        // each edge, so the soft boundary cannot decide the result.
        EXPECT_LT(p43.Mean(0, 0, 80, h), 20);
        EXPECT_LT(p43.Mean(640, 0, 720, h), 20);
        EXPECT_GT(p43.Mean(100, 0, 620, h), 40);
        // 2.35:1 picture in a 16:9 frame: bars above and below, about 12% of the height each.
        ASSERT_TRUE(DecodePictures(outs[1], &pics));
        const TPicture& pw = pics[pics.size() / 2];
        // The 2.35:1 picture fills (16/9)/2.35 ≈ 0.76 of the height, so each bar is about 70 of
        // 576 PAL rows or 58 of 480 NTSC rows. Only the outer tenth (57 or 48 rows) must be dark,
        // and the middle three fifths must be lit.
        EXPECT_LT(pw.Mean(0, 0, 720, h / 10), 20);
        EXPECT_LT(pw.Mean(0, h - h / 10, 720, h), 20);
        EXPECT_GT(pw.Mean(0, h / 5, 720, h - h / 5), 40);
        // Authoring runs last, on both titles of this standard together.
        ExpectAuthoredCleanly(standard, outs);
    }
}

// ---- registration -------------------------------------------------------------------------------

TEST_F(EncoderTest, RegistrationRefusesWhatCannotWork) {
    TFFEncoder enc;
    // A zero-byte file: opening the temporary QFile for writing creates it, and the QFile closes
    // when it is destroyed at the end of the statement.
    QFile(Path("empty.mp4")).open(QIODevice::WriteOnly);
    {
        QFile text(Path("notes.mp4"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        // 4000 bytes of 'x' under a video name: readable, but no container.
        text.write(QByteArray(4000, 'x'));
    }
    TInputOptions io;
    // The null QString stands for no path at all; every refusal must also leave a message.
    for (const QString& bad : {Path("missing.mp4"), Path("empty.mp4"), Path("notes.mp4"), QString()}) {
        EXPECT_LT(enc.AddTask(bad, &io), 0) << qPrintable(bad);
        EXPECT_FALSE(enc.LastErrMsg().isEmpty());
    }
    io.TimeStart = 5000000; // the clip lasts 2 s
    // 5000000 µs is 5 s, past the 2 s clip, so registration itself refuses the start, and the
    // message says it lies beyond the clip.
    EXPECT_LT(enc.AddTask(Path("a43.mp4"), &io), 0);
    EXPECT_TRUE(enc.LastErrMsg().contains(QLatin1String("beyond"))) << qPrintable(enc.LastErrMsg());
    io.TimeStart = -1;
    // None of the refused registrations left a task behind.
    EXPECT_EQ(enc.TasksCount(), 0);

    // Accepted now as index 0, but with no output the task cannot start.
    ASSERT_EQ(enc.AddTask(Path("a43.mp4"), &io), 0);
    EXPECT_FALSE(enc.Start(0)) << "a task without an output file cannot run";
    struct TCase {
        const char* What;
        std::function<void(TOutputOptions&, QString&)> Change;
    };
    // Each case changes one setting. "PAL rate on NTSC" keeps Dvd(ntPAL)'s 25 fps and switches
    // only the norm. "crop outside" asks for 900 columns of a 320-wide source. "over its source"
    // names the input file as the output.
    const std::vector<TCase> cases = {
        {"not a DVD target", [](TOutputOptions& o, QString&) { o.TargetType = ttVCD; }},
        {"15 fps", [](TOutputOptions& o, QString&) { o.FrameRate = QStringLiteral("15"); }},
        {"PAL rate on NTSC", [](TOutputOptions& o, QString&) { o.NormType = ntNTSC; }},
        {"bad frame size", [](TOutputOptions& o, QString&) { o.FrameSize = QStringLiteral("640x480"); }},
        {"bad aspect", [](TOutputOptions& o, QString&) { o.FrameAspectRatio = QStringLiteral("wide"); }},
        {"bad filter", [](TOutputOptions& o, QString&) { o.VideoFilters = QStringLiteral("nosuchfilter=1"); }},
        {"crop outside", [](TOutputOptions& o, QString&) { o.VideoFilters = QStringLiteral("crop=900:100:0:0,scale="); }},
        {"empty trim", [](TOutputOptions& o, QString&) { o.TimeLength = 0; }},
        {"no folder", [](TOutputOptions&, QString& f) { f = Path("nofolder/x.mpg"); }},
        {"over its source", [](TOutputOptions&, QString& f) { f = Path("a43.mp4"); }},
    };
    // Every case starts from fresh PAL settings and reg.mpg, so exactly one change is under test.
    // Task 0 stays registered throughout, since a refused SetOutputFile does not remove it; the
    // accepted call below relies on this.
    for (const TCase& c : cases) {
        TOutputOptions o = Dvd(ntPAL);
        QString file = Path("reg.mpg");
        c.Change(o, file);
        EXPECT_FALSE(enc.SetOutputFile(0, file, &o)) << c.What;
        EXPECT_FALSE(enc.LastErrMsg().isEmpty()) << c.What;
    }
    TOutputOptions o = Dvd(ntPAL);
    // Index 1 was never registered.
    EXPECT_FALSE(enc.SetOutputFile(1, Path("reg.mpg"), &o));
    // 300x220 at offset 10,10 ends at column 310 and row 230, inside the 320x240 source, so this
    // crop is accepted where 900 columns was not.
    o.VideoFilters = QStringLiteral("crop=300:220:10:10,scale=");
    EXPECT_TRUE(enc.SetOutputFile(0, Path("reg.mpg"), &o)) << qPrintable(enc.LastErrMsg());
    EXPECT_TRUE(enc.RemoveTask(0));
    // A second removal of index 0 fails because the list is already empty.
    EXPECT_FALSE(enc.RemoveTask(0));
    EXPECT_EQ(enc.TasksCount(), 0);
}

// ---- bad input while converting -----------------------------------------------------------------

TEST_F(EncoderTest, BadSourcesEndTheTaskWithAReadableErrorAndNoOutput) {
    // A source that disappears after registration, and one cut short mid-stream.
    ASSERT_TRUE(QFile::copy(Path("a43.mp4"), Path("vanishing.mp4")));
    // faststart puts the index at the front, so after truncation the headers are intact and only
    // the media data stops partway.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=25:d=3 -f lavfi -i sine=d=3 -c:v libx264 -preset "
                                      "ultrafast -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart %1")
                           .arg(Path("full.mp4"))
                           .split(QLatin1Char(' '))));
    ASSERT_TRUE(QFile::copy(Path("full.mp4"), Path("truncated.mp4")));
    struct TCase {
        QString Source;
        std::function<void()> AfterRegistration;
    };
    // Each kind of damage happens after SetOutputFile, so registration sees a sound file and only
    // the conversion meets the problem.
    const std::vector<TCase> cases = {
        {Path("vanishing.mp4"), [] { QFile::remove(Path("vanishing.mp4")); }},
        {Path("truncated.mp4"),
         [] {
             QFile f(Path("truncated.mp4"));
             ASSERT_TRUE(f.resize(f.size() / 3));
         }},
    };
    // One encoder serves both cases and the final conversion, cleared between them, to show that a
    // failed task leaves it reusable.
    TFFEncoder enc;
    for (const TCase& c : cases) {
        enc.ClearTasks();
        TInputOptions io;
        ASSERT_EQ(enc.AddTask(c.Source, &io), 0) << qPrintable(enc.LastErrMsg());
        TOutputOptions o = Dvd(ntPAL);
        const QString out = Path("bad.mpg");
        ASSERT_TRUE(enc.SetOutputFile(0, out, &o));
        c.AfterRegistration();
        std::vector<TTerminateInfo> events;
        enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) { events.push_back(info); };
        ASSERT_TRUE(enc.Start(0));
        // The failed task's event, then the closing event.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].Exception) << qPrintable(c.Source);
        EXPECT_FALSE(events[0].Finished);
        // The message names the source file, so the user can tell which input broke.
        EXPECT_TRUE(events[0].ExceptionMsg.contains(QFileInfo(c.Source).fileName())) << qPrintable(events[0].ExceptionMsg);
        EXPECT_FALSE(QFile::exists(out)) << "the half-written output is removed";
    }
    // Still usable afterwards.
    const TRunResult r = Convert(enc, Path("a43.mp4"), Path("after.mpg"), Dvd(ntPAL));
    EXPECT_TRUE(r.Ok()) << qPrintable(r.Error());
}

// A disk that fills up while writing (a file size limit gives the same write failure).
TEST_F(EncoderTest, FullDiskEndsTheTaskAndRemovesTheOutput) {
    TFFEncoder enc;
    TInputOptions io;
    ASSERT_EQ(enc.AddTask(Path("a43.mp4"), &io), 0);
    TOutputOptions o = Dvd(ntPAL);
    const QString out = Path("full.mpg");
    ASSERT_TRUE(enc.SetOutputFile(0, out, &o));
    std::vector<TTerminateInfo> events;
    enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) { events.push_back(info); };
    // old keeps the current file-size limit so it can be restored.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Without ignoring SIGXFSZ, the kernel would end the whole test process when a write crossed
    // the limit. With the signal ignored, the write fails with an error that the encoder must
    // report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 300 KiB, a limit the two-second DVD title is expected to cross mid-conversion.
    small.rlim_cur = 300 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The limit covers every file this process writes, so it is lifted straight after Start,
    // before any assertion can return early. Start's result is not checked; the events carry the
    // outcome.
    enc.Start(0);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].Exception);
    // The error names the output file.
    EXPECT_TRUE(events[0].ExceptionMsg.contains(QLatin1String("full.mpg"))) << qPrintable(events[0].ExceptionMsg);
    EXPECT_FALSE(QFile::exists(out));
}

// ---- picture shape ------------------------------------------------------------------------------

namespace {

// Extent of the lit picture inside the frame (bars are black).
void ActiveArea(const TPicture& p, int* width, int* height) {
    *width = *height = 0;
    // Rows are counted in an 8-pixel band at the horizontal centre, and columns in an 8-row band
    // at the vertical centre. A row or column whose mean exceeds 60 counts as lit, so black bars
    // add nothing. Only the centre lines are sampled, which assumes straight bars around one flat
    // bright field, as in the grey fixtures.
    for (int y = 0; y < p.Height; ++y)
        if (p.Mean(p.Width / 2 - 4, y, p.Width / 2 + 4, y + 1) > 60)
            ++*height;
    for (int x = 0; x < p.Width; ++x)
        if (p.Mean(x, p.Height / 2 - 4, x + 1, p.Height / 2 + 4) > 60)
            ++*width;
}

} // namespace

TEST_F(EncoderTest, AspectChoicesLetterboxAndPillarboxIntoTheDiscFrame) {
    // Flat grey pictures put every lit pixel above ActiveArea's threshold, so the counts measure
    // the picture's area alone. 0.4 s at 25 fps gives 10 frames.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i color=c=0xC0C0C0:s=320x240:r=25:d=0.4 -c:v libx264 -preset ultrafast "
                                      "-pix_fmt yuv420p %1")
                           .arg(Path("grey43.mp4"))
                           .split(QLatin1Char(' '))));
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i color=c=0xC0C0C0:s=640x360:r=25:d=0.4 -c:v libx264 -preset ultrafast "
                                      "-pix_fmt yuv420p %1")
                           .arg(Path("grey169.mp4"))
                           .split(QLatin1Char(' '))));
    // Anamorphic: stored 720x576, shown 16:9.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i color=c=0xC0C0C0:s=720x576:r=25:d=0.4 -vf setsar=64/45 -c:v libx264 "
                                      "-preset ultrafast -pix_fmt yuv420p %1")
                           .arg(Path("anamorphic.mp4"))
                           .split(QLatin1Char(' '))));
    struct TCase {
        const char* Source;
        const char* Aspect;
        const char* Filters;
        TDiscAspect Disc;
        int Width, Height; // lit area in the 720x576 frame
    };
    // On a 4:3 disc, a 16:9 picture keeps 720 columns and 576·(4/3)/(16/9) = 432 rows; 1.85:1
    // gives 576·1.333/1.85 ≈ 415 rows and 2.35:1 gives ≈ 327. "-1" stretches the 16:9 clip over
    // the whole frame, and an empty aspect keeps the source's own shape. On a 16:9 disc, 4:3 takes
    // 720·(4/3)/(16/9) = 540 columns and 2.35:1 takes 576·1.778/2.35 ≈ 436 rows. The crop keeps a
    // 320x180 slice, which is 16:9, so it gets 432 rows.
    const std::vector<TCase> cases = {
        {"grey43.mp4", "", "", TDiscAspect::Aspect4x3, 720, 576},
        {"grey169.mp4", "-1", "", TDiscAspect::Aspect4x3, 720, 576},
        {"grey169.mp4", "", "", TDiscAspect::Aspect4x3, 720, 432},
        {"anamorphic.mp4", "", "", TDiscAspect::Aspect4x3, 720, 432},
        {"grey43.mp4", "16:9", "", TDiscAspect::Aspect4x3, 720, 432},
        {"grey43.mp4", "1.85:1", "", TDiscAspect::Aspect4x3, 720, 415},
        {"grey43.mp4", "2.35:1", "", TDiscAspect::Aspect4x3, 720, 327},
        {"grey43.mp4", "4:3", "", TDiscAspect::Aspect16x9, 540, 576},
        {"grey43.mp4", "2.35:1", "", TDiscAspect::Aspect16x9, 720, 436},
        {"grey43.mp4", "", "crop=320:180:0:30,scale=", TDiscAspect::Aspect4x3, 720, 432},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 aspect \"%2\" filters \"%3\"")
                         .arg(QLatin1String(c.Source), QLatin1String(c.Aspect), QLatin1String(c.Filters))
                         .toStdString());
        TFFEncoder enc;
        // SetDiscAspect fixes the frame shape instead of letting the registered titles decide it.
        enc.SetDiscAspect(c.Disc);
        TOutputOptions o = Dvd(ntPAL);
        o.FrameAspectRatio = QLatin1String(c.Aspect);
        o.VideoFilters = QLatin1String(c.Filters);
        const QString out = Path("aspect.mpg");
        const TRunResult r = Convert(enc, Path(QLatin1String(c.Source)), out, o);
        ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
        TFileFacts f;
        ASSERT_TRUE(Probe(out, &f));
        // The stream's display flag follows the chosen disc shape, not the picture inside it.
        EXPECT_EQ(f.Video()->DisplayAspect, c.Disc == TDiscAspect::Aspect4x3 ? "4:3" : "16:9");
        std::vector<TPicture> pics;
        ASSERT_TRUE(DecodePictures(out, &pics));
        int w = 0, h = 0;
        ActiveArea(pics[pics.size() / 2], &w, &h);
        // The 6-pixel margin absorbs the soft edges where the grey meets a bar.
        EXPECT_NEAR(w, c.Width, 6);
        EXPECT_NEAR(h, c.Height, 6);
    }

    // The disc's frame follows the widest title; a stretched picture does not count.
    TFFEncoder enc;
    TInputOptions io;
    ASSERT_EQ(enc.AddTask(Path("grey43.mp4"), &io), 0);
    TOutputOptions o = Dvd(ntPAL);
    ASSERT_TRUE(enc.SetOutputFile(0, Path("d1.mpg"), &o));
    EXPECT_EQ(enc.DecideDiscAspect(), TDiscAspect::Aspect4x3);
    ASSERT_EQ(enc.AddTask(Path("grey169.mp4"), &io), 1);
    o.FrameAspectRatio = QStringLiteral("-1");
    ASSERT_TRUE(enc.SetOutputFile(1, Path("d2.mpg"), &o));
    EXPECT_EQ(enc.DecideDiscAspect(), TDiscAspect::Aspect4x3);
    o.FrameAspectRatio = QStringLiteral("1.85:1");
    ASSERT_TRUE(enc.SetOutputFile(1, Path("d2.mpg"), &o));
    EXPECT_EQ(enc.DecideDiscAspect(), TDiscAspect::Aspect16x9);
}

// ---- interlace ----------------------------------------------------------------------------------

namespace {

// How much neighbouring rows disagree against rows two apart: high on combed pictures.
double Combing(const TPicture& p) {
    // For each sample, it takes the second difference across the row, |2b − a − c|, and subtracts
    // how far b lies from the rows two above and two below, which belong to its own field; only
    // the surplus counts. Example: a = c = 50 and b = 150, with rows y±2 also at 150, scores 200,
    // while a smooth ramp 90, 100, 110, 120, 130 scores 0. Every fourth column of every row with
    // two neighbours on each side is sampled, and a picture too small for any sample gives 0.
    double sum = 0;
    int n = 0;
    for (int y = 2; y + 2 < p.Height; y += 1)
        for (int x = 0; x < p.Width; x += 4, ++n) {
            const int a = p.At(x, y - 1), b = p.At(x, y), c = p.At(x, y + 1);
            sum += std::max(0, std::abs(2 * b - a - c) - std::abs(p.At(x, y + 2) - b) - std::abs(b - p.At(x, y - 2)));
        }
    return n ? sum / n : 0;
}

} // namespace

TEST_F(EncoderTest, InterlacedSourcesKeepTheirFieldsOrLoseTheCombing) {
    // Fields that really differ: 50 moving pictures a second woven into 25 frames.
    for (const char* order : {"tff", "bff"}) {
        // tinterlace weaves each pair of 50 fps pictures into one frame, starting with the top or
        // the bottom field. setfield and -top give the MPEG-2 encoder the same order, so each
        // file's flags agree with its content.
        const QString mode = QLatin1String(order) == QLatin1String("tff") ? QStringLiteral("interleave_top")
                                                                          : QStringLiteral("interleave_bottom");
        const QString field = QLatin1String(order) == QLatin1String("tff") ? QStringLiteral("tff") : QStringLiteral("bff");
        ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=720x576:r=50:d=1 -vf tinterlace=mode=%1,setfield=%2 "
                                          "-c:v mpeg2video -flags +ilme+ildct -top %3 -q:v 2 %4")
                               .arg(mode, field, field == QLatin1String("tff") ? QStringLiteral("1") : QStringLiteral("0"),
                                    Path(QStringLiteral("i25%1.ts").arg(field)))
                               .split(QLatin1Char(' '))));
    }
    // The NTSC source does the same from 60000/1001 pictures a second, giving 29.97 frames, top
    // field first.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=720x480:r=60000/1001:d=1 -vf "
                                      "tinterlace=mode=interleave_top,setfield=tff -c:v mpeg2video -flags +ilme+ildct -top 1 "
                                      "-q:v 2 %1")
                           .arg(Path("i30tff.ts"))
                           .split(QLatin1Char(' '))));
    struct TCase {
        const char* Source;
        TOptionNormType Norm;
        const char* FieldOrder; // of the output
    };
    // In these cases the fields are kept, flagged tt or bb, where the source's rate matches the
    // standard; a 25 fps source on NTSC or a 29.97 fps source on PAL comes out progressive. The
    // kept cases must come first: keptCombing must hold their highest score before each
    // progressive case is compared against a third of it, and if it were still 0, every
    // progressive case would fail.
    const std::vector<TCase> cases = {
        {"i25tff.ts", ntPAL, "tt"},
        {"i25bff.ts", ntPAL, "bb"},
        {"i30tff.ts", ntNTSC, "tt"},
        {"i25tff.ts", ntNTSC, "progressive"},
        {"i30tff.ts", ntPAL, "progressive"},
    };
    double keptCombing = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        TFFEncoder enc;
        const QString out = Path("interlace.mpg");
        const TRunResult r = Convert(enc, Path(QLatin1String(c.Source)), out, Dvd(c.Norm));
        ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
        TFileFacts f;
        ASSERT_TRUE(Probe(out, &f));
        EXPECT_EQ(f.Video()->FieldOrder, c.FieldOrder);
        std::vector<TPicture> pics;
        ASSERT_TRUE(DecodePictures(out, &pics));
        const TPicture& p = pics[pics.size() / 2];
        const bool kept = QLatin1String(c.FieldOrder) != QLatin1String("progressive");
        // Interlaced and TopFieldFirst are read from the decoded picture, which checks the
        // stream's own flags alongside the probe's field order.
        EXPECT_EQ(p.Interlaced, kept);
        if (kept) {
            EXPECT_EQ(p.TopFieldFirst, QLatin1String(c.FieldOrder) == QLatin1String("tt"));
            keptCombing = std::max(keptCombing, Combing(p));
        } else {
            EXPECT_LT(Combing(p), keptCombing / 3) << "a converted interlaced source shows no combing";
        }
    }
}

// ---- sources missing a stream -------------------------------------------------------------------

TEST_F(EncoderTest, SoundOnlySourceGetsABlackPictureAndSilentSourceGetsSilence) {
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i sine=d=1.5 -c:a aac %1").arg(Path("sound.m4a")).split(QLatin1Char(' '))));
    TFFEncoder enc;
    const TRunResult r = Convert(enc, Path("sound.m4a"), Path("sound.mpg"), Dvd(ntNTSC));
    ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
    TFileFacts f;
    ASSERT_TRUE(Probe(Path("sound.mpg"), &f));
    ASSERT_TRUE(f.Video() && f.Audio());
    // A sound-only source still gets a picture at the NTSC frame size.
    EXPECT_EQ(f.Video()->Height, 480);
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(Path("sound.mpg"), &pics));
    // The picture lasts as long as the sound (counted frames: the length the container's
    // timestamps suggest for the picture is only an estimate).
    EXPECT_NEAR(pics.size() * 1001 / 30000.0, f.Audio()->Duration, 0.04);
    EXPECT_NEAR(f.Audio()->Duration, 1.5, 0.12);
    // The last picture is checked, so the black must last to the end.
    EXPECT_LT(pics.back().Mean(0, 0, 720, 480), 20);

    // wide.mkv has no sound; its title must get a 48 kHz track that covers the clip's two seconds
    // and whose every sample stays below 0.01.
    const TRunResult r2 = Convert(enc, Path("wide.mkv"), Path("silent.mpg"), Dvd(ntPAL));
    ASSERT_TRUE(r2.Ok()) << qPrintable(r2.Error());
    std::vector<float> samples;
    int rate = 0;
    double start = 0;
    // start is filled in but not checked here.
    ASSERT_TRUE(DecodeSound(Path("silent.mpg"), &samples, &rate, &start));
    EXPECT_EQ(rate, 48000);
    EXPECT_NEAR(samples.size() / 48000.0, 2.0, 0.05);
    EXPECT_LT(*std::max_element(samples.begin(), samples.end()), 0.01f);
}

// A title ends with its source, to the nearest frame. Four seconds of NTSC video with AAC sound
// whose last frame runs a few milliseconds past the picture, as most encoders write it: the PAL
// title has the 100 pictures of four seconds, not a 101st that the sound's last samples would ask
// for. 58 NTSC frames (1.935 s, 48.4 PAL frames) whose last picture starts past the middle of
// PAL frame 47, with a length set beyond them: 48 pictures, as ffmpeg's fps filter makes.
TEST_F(EncoderTest, TitlesEndWithTheirSourceToTheNearestFrame) {
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=30000/1001:d=4 -f lavfi -i sine=d=4 "
                                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest %1")
                           .arg(Path("ntsc4s.mp4"))
                           .split(QLatin1Char(' '))));
    TFFEncoder enc;
    const TRunResult r = Convert(enc, Path("ntsc4s.mp4"), Path("ntsc4s.mpg"), Dvd(ntPAL));
    ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(Path("ntsc4s.mpg"), &pics));
    // 4 s at 25 fps is exactly 100 pictures.
    EXPECT_EQ(pics.size(), 100u);
    TFileFacts f;
    ASSERT_TRUE(Probe(Path("ntsc4s.mpg"), &f));
    ASSERT_TRUE(f.Audio());
    EXPECT_NEAR(f.Audio()->Duration, 4.0, 0.04) << "the sound is kept whole";

    // 58 frames at 30000/1001 fps: the last one starts at 57·1001/30000 ≈ 1.902 s, which is PAL
    // frame 47.55, and the clip ends at 1.935 s, or 48.4 PAL frames.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=30000/1001 -frames:v 58 -c:v libx264 "
                                      "-preset ultrafast -pix_fmt yuv420p %1")
                           .arg(Path("ntsc58.mp4"))
                           .split(QLatin1Char(' '))));
    TOutputOptions o = Dvd(ntPAL);
    // 2000000 µs is two seconds, 50 PAL frames, more than the source holds, so the source's end
    // decides the count rather than this length.
    o.TimeLength = 2000000;
    const TRunResult r2 = Convert(enc, Path("ntsc58.mp4"), Path("ntsc58.mpg"), o);
    ASSERT_TRUE(r2.Ok()) << qPrintable(r2.Error());
    ASSERT_TRUE(DecodePictures(Path("ntsc58.mpg"), &pics));
    EXPECT_EQ(pics.size(), 48u);
}

// A file the title list has read is not opened again to register its conversion; a file that
// changed since (another size or time) is read afresh.
TEST_F(EncoderTest, AProbeHoldsUntilTheFileChanges) {
    const QString name = Path("changing.mp4");
    // QFile::copy does not overwrite an existing file, so any file left under this name is removed
    // first.
    QFile::remove(name);
    ASSERT_TRUE(QFile::copy(Path("a43.mp4"), name));
    TFFEncoder enc;
    // Loading the file through the encoder's Decoder stores a probe in Probes(), and closing the
    // file does not discard that probe.
    ASSERT_TRUE(enc.Decoder.LoadFile(name));
    enc.Decoder.CloseFile();
    TSourceProbe kept;
    ASSERT_TRUE(enc.Probes()->Recall(name, &kept));
    EXPECT_EQ(kept.Width, 320);
    EXPECT_TRUE(kept.HasAudio);

    // Registers the file afresh as the only task and returns the disc shape decided from it, which
    // depends on the probe used.
    const auto aspectOf = [&](const QString& file) {
        enc.ClearTasks();
        TInputOptions io;
        TOutputOptions o = Dvd(ntPAL);
        const int idx = enc.AddTask(file, &io);
        EXPECT_GE(idx, 0) << qPrintable(enc.LastErrMsg());
        EXPECT_TRUE(enc.SetOutputFile(idx, Path("changing.mpg"), &o)) << qPrintable(enc.LastErrMsg());
        return enc.DecideDiscAspect();
    };
    EXPECT_EQ(aspectOf(name), TDiscAspect::Aspect4x3);
    // The wide film replaces the 4:3 clip under the same name.
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QFile::copy(Path("wide.mkv"), name));
    // Recall refuses the stale probe instead of returning the 320-wide one.
    EXPECT_FALSE(enc.Probes()->Recall(name, &kept));
    EXPECT_EQ(aspectOf(name), TDiscAspect::Aspect16x9);
    // Registering read the file again and stored the new probe.
    ASSERT_TRUE(enc.Probes()->Recall(name, &kept));
    EXPECT_EQ(kept.Width, 640);
    EXPECT_FALSE(kept.HasAudio);
}

// ---- filling the disc ---------------------------------------------------------------------------

TEST_F(EncoderTest, BitRateFillsTheDiscWithoutOverflowingIt) {
    // Lengths are in microseconds, as in the encoder's time options.
    const int64_t hour = 3600LL * 1000000;
    for (TDiscType disc : {TDiscType::DVD5, TDiscType::DVD9}) {
        const int64_t capacity = TFFEncoder::DiscCapacityBytes(disc);
        // previous starts at the largest value, so the first rate always passes the non-increasing
        // check.
        int64_t previous = INT64_MAX;
        for (int64_t length : {hour / 6, hour, 2 * hour, 3 * hour, 4 * hour, 6 * hour, 12 * hour}) {
            const int64_t rate = TFFEncoder::FitVideoBitRate(length, disc);
            EXPECT_GE(rate, 2000000);
            EXPECT_LE(rate, 8000000);
            EXPECT_LE(rate, previous) << "longer title lists never get a higher rate";
            previous = rate;
            // A rate held at the 2000000 floor is exempt from the 97% ceiling; at that rate,
            // twelve hours is about 10.8 GB, more than either disc holds.
            if (rate > 2000000) {
                EXPECT_LT(TFFEncoder::PlannedTitleBytes(length, rate), capacity * 97 / 100) << length;
            }
            // Between the bounds, the rate must fill more than 85% of the disc; at the 8000000
            // ceiling, a short list leaves space unused.
            if (rate < 8000000 && rate > 2000000) {
                EXPECT_GT(TFFEncoder::PlannedTitleBytes(length, rate), capacity * 85 / 100) << "the disc is used";
            }
        }
    }
    // DVD5 holds 2295104 sectors of 2048 bytes, 4,700,372,992 bytes; DVD9 holds 4171712 sectors,
    // 8,543,666,176 bytes.
    EXPECT_EQ(TFFEncoder::DiscCapacityBytes(TDiscType::DVD5), 2295104LL * 2048);
    EXPECT_EQ(TFFEncoder::DiscCapacityBytes(TDiscType::DVD9), 4171712LL * 2048);
    // Half an hour reaches the ceiling, and twelve hours the floor.
    EXPECT_EQ(TFFEncoder::FitVideoBitRate(hour / 2, TDiscType::DVD5), 8000000);
    EXPECT_EQ(TFFEncoder::FitVideoBitRate(12 * hour, TDiscType::DVD5), 2000000);

    // A real conversion keeps to the plan: a grainy picture at the rate of a three-hour title
    // list, long enough for the encoder's rate control to settle.
    ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=720x576:r=25:d=10 -f lavfi -i sine=d=10 -vf noise=alls=20:allf=t "
                                      "-c:v libx264 -preset ultrafast -qp 5 -pix_fmt yuv420p -c:a aac -shortest %1")
                           .arg(Path("noisy.mp4"))
                           .split(QLatin1Char(' '))));
    TFFEncoder enc;
    enc.SetDiscType(TDiscType::DVD5);
    // The whole list's length sets the plan, so this 10 s title is encoded at the rate planned for
    // three hours rather than at one fitted to itself.
    enc.SetTotalTitleLength(3 * hour);
    const QString out = Path("planned.mpg");
    const TRunResult r = Convert(enc, Path("noisy.mp4"), out, Dvd(ntPAL));
    ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
    const int64_t rate = TFFEncoder::FitVideoBitRate(3 * hour, TDiscType::DVD5);
    const int64_t size = QFileInfo(out).size();
    // 10000000 µs is the clip's 10 s. The file must stay within the plan for that length and above
    // 80% of it.
    EXPECT_LE(size, TFFEncoder::PlannedTitleBytes(10000000, rate));
    EXPECT_GT(size, TFFEncoder::PlannedTitleBytes(10000000, rate) * 8 / 10) << "the rate is used, not undershot";
}

// The best quality must earn its time: a better picture at the same size where the rate limits
// the picture (grain at the rate of a three-hour disc), the whole rate where the picture is easy
// (a minute's rate) but never more bytes than the disc plan allows.
TEST_F(EncoderTest, BestQualityGivesABetterPictureWithinThePlannedSize) {
    // length is the 6 s clip in microseconds.
    const int64_t hour = 3600LL * 1000000, length = 6 * 1000000;
    // Grain at a three-hour list's rate limits the picture, so Best must gain at least 0.1 dB
    // there; the easy clip at a one-minute list's rate (hour/60) has room to spare, so it must
    // gain a full 1 dB. setsar=16/15 makes 720x576 show as 768x576, 4:3, so the picture fills a
    // 4:3 frame without bars.
    struct TCase {
        const char* Name;
        const char* Filters;
        int64_t TitleListLength;
        double MinGainDb;
    } cases[] = {{"grain", "noise=alls=20:allf=t,setsar=16/15", 3 * hour, 0.1},
                 {"easy", "setsar=16/15", hour / 60, 1.0}};
    for (const TCase& c : cases) {
        const QString source = Path(QStringLiteral("%1.mp4").arg(QLatin1String(c.Name)));
        // Arguments are passed as a list rather than split, so each filter string stays one
        // argument.
        ASSERT_TRUE(Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=s=720x576:r=25:d=6"), QStringLiteral("-vf"),
                            QLatin1String(c.Filters), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-qp"),
                            QStringLiteral("5"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), source}));
        double psnr[2] = {0, 0};
        int64_t size[2] = {0, 0};
        for (TQuality quality : {TQuality::Fast, TQuality::Best}) {
            // q indexes the result arrays: 0 for Fast, 1 for Best.
            const int q = quality == TQuality::Best ? 1 : 0;
            TFFEncoder enc;
            enc.SetTotalTitleLength(c.TitleListLength);
            enc.SetQuality(quality);
            const QString out = Path(QStringLiteral("%1-%2.mpg").arg(QLatin1String(c.Name)).arg(q));
            const TRunResult r = Convert(enc, source, out, Dvd(ntPAL));
            ASSERT_TRUE(r.Ok()) << qPrintable(r.Error());
            size[q] = QFileInfo(out).size();
            QString log;
            // ffmpeg's psnr filter compares the title with its source and logs a summary in which
            // "average:" precedes the overall value.
            ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"),
                                 {QStringLiteral("-hide_banner"), QStringLiteral("-i"), out, QStringLiteral("-i"), source,
                                  QStringLiteral("-lavfi"), QStringLiteral("[0:v][1:v]psnr"), QStringLiteral("-f"),
                                  QStringLiteral("null"), QStringLiteral("-")},
                                 &log),
                      0);
            const int at = log.lastIndexOf(QStringLiteral("average:"));
            ASSERT_GE(at, 0) << qPrintable(log);
            // The 8 characters of "average:" are skipped, and the number runs to the next space.
            psnr[q] = log.mid(at + 8).section(QLatin1Char(' '), 0, 0).toDouble();
        }
        EXPECT_GT(psnr[1], psnr[0] + c.MinGainDb) << c.Name << ": fast " << psnr[0] << " dB, best " << psnr[1] << " dB";
        const int64_t rate = TFFEncoder::FitVideoBitRate(c.TitleListLength, TDiscType::DVD5);
        // Over an hour, the plan's rate limits both encodes, so Best may use at most 2% more bytes
        // than Fast. For the minute-long list, the bound is the planned size of this 6 s title.
        if (c.TitleListLength > hour)
            EXPECT_LE(size[1], size[0] * 102 / 100) << c.Name << ": the same rate, not more bytes";
        else
            EXPECT_LE(size[1], TFFEncoder::PlannedTitleBytes(length, rate)) << c.Name;
    }
}

// What decides whether a title converting beside others gets decoding threads of its own.
TEST(ConversionWork, GrowsWithTheSourcePixelsTheLengthAndInterlacing) {
    // Fills a task's probe with size, rate, interlacing and length, turning seconds into
    // microseconds, and returns ConversionWork's figure for it.
    const auto entry = [](int w, int h, int fps, bool interlaced, int64_t seconds,
                          bool frameInput = false) {
        TTranscodeTaskEntry t;
        t.Probe.FrameInput = frameInput;
        t.Probe.Width = w;
        t.Probe.Height = h;
        t.Probe.RateNum = fps;
        t.Probe.Interlaced = interlaced;
        t.Probe.Duration = seconds * 1000000;
        return TFFEncoder::ConversionWork(t);
    };
    const double hd = entry(1920, 1080, 25, false, 120);
    EXPECT_GT(entry(1920, 1080, 25, true, 120), hd);
    EXPECT_GT(hd, entry(1280, 720, 25, false, 120));
    EXPECT_GT(entry(1280, 720, 60, false, 120), entry(1280, 720, 25, false, 120));
    // Doubling the length from 120 s to 240 s doubles the work, to within a millionth, so work
    // grows in proportion to length.
    EXPECT_NEAR(entry(1920, 1080, 25, false, 240), 2 * hd, 1e-6 * hd);
    EXPECT_GT(entry(640, 480, 0, false, 120), 0); // an unknown rate counts as 25
    // A frame-input source of 20 s with no size or rate weighs less than an ordinary 640x480
    // title.
    EXPECT_LT(entry(0, 0, 0, false, 20, true), entry(640, 480, 25, false, 120)); // a menu
    // Zero length gives zero work, whatever the picture size.
    EXPECT_EQ(entry(1920, 1080, 25, false, 0), 0);
}
