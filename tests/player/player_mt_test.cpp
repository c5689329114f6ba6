// The preview player against generated clips whose frames carry their own index.
#include "player/FFPlayer.h"
#include "support/PlayerClips.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace PlayerClips;

namespace {

// The clips are made once per suite in one shared temporary folder, one without sound and one with
// it. Each test gets a fresh player and a 200x100 panel, and records every reported position and
// state.
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        Clip = IndexClip(Dir->path(), false);
        SoundClip = IndexClip(Dir->path(), true);
    }
    // Deleting the folder removes the clips made for the suite.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(Clip.isEmpty());
        // An empty path is passed to LoadAVLib. When loading fails, the player's own message is
        // shown.
        ASSERT_TRUE(Player.LoadAVLib(QString())) << Player.LastErrMsg().toStdString();
        Panel.resize(200, 100);
        Player.OnPosition = [this](TFFPlayer*, int64_t pts) { Positions.push_back(pts); };
        Player.OnState = [this](TFFPlayer*, TPlayState s) { States.push_back(s); };
    }

    static QTemporaryDir* Dir;
    static QString Clip, SoundClip;
    QWidget Panel;
    TFFPlayer Player;
    std::vector<int64_t> Positions;
    std::vector<TPlayState> States;
};
QTemporaryDir* PlayerTest::Dir = nullptr;
QString PlayerTest::Clip;
QString PlayerTest::SoundClip;

TEST_F(PlayerTest, OpenReportsDurationAndSizeBeforeReturningAndPlaysToTheEnd) {
    bool opened = false;
    int64_t duration = -1;
    int fw = 0, fh = 0;
    // The last two arguments arrive holding the panel's size, 200x100.
    Player.OnFileOpen = [&](TFFPlayer*, int64_t d, int w, int h, int& sw, int& sh) {
        opened = true;
        duration = d;
        fw = w;
        fh = h;
        EXPECT_EQ(sw, 200);
        EXPECT_EQ(sh, 100);
    };
    // Open with false starts playing at once. With true, as in later tests, it opens paused.
    ASSERT_TRUE(Player.Open(Clip, &Panel, false));
    EXPECT_TRUE(opened);
    // The clip's duration is about 1 200 000, give or take 50 000.
    EXPECT_NEAR(duration, 1200000, 50000);
    EXPECT_EQ(fw, Width);
    EXPECT_EQ(fh, Height);
    EXPECT_EQ(Player.PlayState(), psPlay);
    EXPECT_FALSE(Player.Paused());
    ASSERT_TRUE(WaitFor([&] { return !States.empty() && States.back() == psEnd; }, 6000));
    EXPECT_EQ(Player.PlayState(), psEnd);
    ASSERT_FALSE(Positions.empty());
    EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));
    EXPECT_GE(Positions.back(), 1100000);
    // FrameIndex reads the index painted into the frame, so the last frame is the one left on show
    // at the end.
    EXPECT_EQ(FrameIndex(Player.CurrentFrame()), Frames - 1);
}

TEST_F(PlayerTest, PausedSeekShowsTheFrameAtThatPositionAndReportsIt) {
    ASSERT_TRUE(Player.Open(Clip, &Panel, false));
    Player.Pause();
    EXPECT_TRUE(Player.Paused());
    EXPECT_EQ(Player.PlayState(), psPause);
    struct TCase {
        int64_t Pts;
        int Frame;
    };
    // Each position maps to the frame shown at or before it, one frame every 40 000. For example,
    // 810 000 still lies inside frame 20, and 120 000 gives frame 3.
    for (const TCase c : {TCase{800000, 20}, TCase{400000, 10}, TCase{810000, 20},
                          TCase{1000000, 25}, TCase{120000, 3}}) {
        Positions.clear();
        // With its last argument true, the seek has finished by the time it returns: Seeking is
        // already false and CurrentFrame is the frame sought.
        Player.Seek(c.Pts, {}, true);
        EXPECT_FALSE(Player.Seeking());
        const QImage frame = Player.CurrentFrame();
        ASSERT_EQ(frame.format(), QImage::Format_RGB888);
        EXPECT_EQ(frame.size(), QSize(Width, Height));
        EXPECT_EQ(FrameIndex(frame), c.Frame) << c.Pts;
        // A report of the frame shown before the seek may still be on its way; the seek's own
        // must follow it.
        EXPECT_TRUE(WaitFor(
            [&] { return !Positions.empty() && Positions.back() == c.Frame * FrameUs; }, 2000))
            << c.Pts << ": last reported " << (Positions.empty() ? -1 : Positions.back());
        EXPECT_TRUE(Player.Paused());
    }
    // Still paused: the picture does not move on.
    QThread::msleep(200);
    // The last case left frame 3 on show.
    EXPECT_EQ(FrameIndex(Player.CurrentFrame()), 3);
}

TEST_F(PlayerTest, SeekWhilePendingReplacesItAndPastTheEndShowsTheLastFrame) {
    ASSERT_TRUE(Player.Open(Clip, &Panel, true));
    EXPECT_EQ(Player.PlayState(), psPause);
    // The first frame is shown although paused.
    ASSERT_TRUE(WaitFor([&] { return Player.CurrentFrame().size() == QSize(Width, Height); }));
    EXPECT_EQ(Player.PlayState(), psPause);
    // The decoding thread is held inside the frame hook, so that the first seek is surely still
    // pending when the second comes in.
    std::atomic<bool> hold{true}, held{false};
    // Blocking the decoding thread inside the hook keeps the first seek pending until hold is
    // cleared.
    Player.OnVideoHook = [&](TFFPlayer*, QImage&, int64_t, bool&) {
        held = true;
        while (hold)
            QThread::msleep(1);
    };
    Player.SetVideoHook(true);
    Player.Seek(600000, {}, false);
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    EXPECT_TRUE(Player.Seeking());
    Player.Seek(200000, {}, false); // replaces the pending seek: the last position asked wins
    hold = false;
    ASSERT_TRUE(WaitFor([&] { return !Player.Seeking(); }));
    // Frame 5 is the one at 200 000, so the second seek won and the first was dropped.
    EXPECT_EQ(FrameIndex(Player.CurrentFrame()), 5);
    Player.SetVideoHook(false);

    // A position far past the end shows the last frame and does not fail.
    Player.Seek(99000000, {}, true);
    EXPECT_FALSE(Player.Seeking());
    EXPECT_EQ(FrameIndex(Player.CurrentFrame()), Frames - 1);
}

TEST_F(PlayerTest, StopReturnsStoppedAndNothingIsReportedAfterwards) {
    ASSERT_TRUE(Player.Open(Clip, &Panel, false));
    ASSERT_TRUE(WaitFor([&] { return !Positions.empty(); }));
    // After Stop, the state is psStop, Paused is true and the frame is cleared.
    Player.Stop(true);
    EXPECT_EQ(Player.PlayState(), psStop);
    EXPECT_EQ(States.back(), psStop);
    EXPECT_TRUE(Player.Paused());
    EXPECT_TRUE(Player.CurrentFrame().isNull());
    EXPECT_EQ(Player.CurrentFrame().width(), 0);
    Positions.clear();
    const size_t states = States.size();
    // The predicate never holds, so this is a plain 300 ms wait for any late report.
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Positions.empty());
    EXPECT_EQ(States.size(), states);
    // Stop again and seeking without a file are harmless.
    Player.Stop(true);
    Player.Seek(1000, {}, true);
    EXPECT_FALSE(Player.Seeking());
}

TEST_F(PlayerTest, PauseResumeAndToggleReportTheirStates) {
    ASSERT_TRUE(Player.Open(Clip, &Panel, false));
    Player.TogglePause();
    EXPECT_EQ(Player.PlayState(), psPause);
    const int64_t before = Positions.empty() ? 0 : Positions.back();
    WaitFor([] { return false; }, 300);
    const int64_t during = Positions.empty() ? 0 : Positions.back();
    // During the pause, the position moves on by at most one frame.
    EXPECT_LE(during - before, FrameUs); // at most the frame that was on its way
    Player.TogglePause();
    EXPECT_EQ(Player.PlayState(), psResume);
    EXPECT_FALSE(Player.Paused());
    ASSERT_TRUE(WaitFor([&] { return !States.empty() && States.back() == psEnd; }, 6000));
    // The states must come in exactly this order, one for each call, with none repeated.
    EXPECT_EQ(States, (std::vector<TPlayState>{psPlay, psPause, psResume, psEnd}));
}

TEST_F(PlayerTest, PictureIsFittedAndCentredByAspectRatio) {
    ASSERT_TRUE(Player.Open(Clip, &Panel, true));
    // Seeking paused to 800 000 shows a light grey frame.
    Player.Seek(800000, {}, true); // a light grey frame
    auto shot = [&] {
        WaitFor([] { return false; }, 100);
        return Panel.grab().toImage();
    };
    // 64 x 48 in 200 x 100 at its own ratio: 133.33 wide, centred; black bars left and right.
    QImage img = shot();
    EXPECT_EQ(img.pixelColor(10, 50), QColor(Qt::black));
    EXPECT_GT(img.pixelColor(100, 50).green(), 100);
    EXPECT_GT(img.pixelColor(40, 50).green(), 100);
    EXPECT_EQ(img.pixelColor(30, 50), QColor(Qt::black));

    // -1 stretches the picture to the whole panel, so points near the corners are grey too.
    Player.SetAspectRatio(-1); // stretched over the whole panel
    EXPECT_FLOAT_EQ(Player.AspectRatio(), -1);
    Player.Seek(800000, {}, true);
    img = shot();
    EXPECT_GT(img.pixelColor(3, 50).green(), 100);
    EXPECT_GT(img.pixelColor(196, 96).green(), 100);
}

TEST(PlayerThreads, OneDecodingThreadWhereOneIsPlenty) {
    struct TCase {
        AVCodecID Codec;
        int W, H;
        double Fps;
        int Threads;
    } cases[] = {
        {AV_CODEC_ID_H264, 1920, 1080, 25, 1},     {AV_CODEC_ID_H264, 1920, 1080, 29.97, 1},
        {AV_CODEC_ID_MPEG2VIDEO, 720, 576, 25, 1}, {AV_CODEC_ID_H264, 1280, 720, 60, 1},
        {AV_CODEC_ID_H264, 1920, 1080, 50, 0},     {AV_CODEC_ID_H264, 3840, 2160, 25, 0},
        {AV_CODEC_ID_HEVC, 1920, 1080, 25, 0},     {AV_CODEC_ID_AV1, 1280, 720, 25, 0},
        {AV_CODEC_ID_H264, 1920, 1080, 0, 0}, // rate unknown
    };
    // Only the cases up to 1080p at about 30 fps, 720p at 60 fps and PAL-size MPEG-2 give 1. The
    // 1080p at 50 fps, 4K, HEVC and AV1 cases and the unknown rate give 0.
    for (const TCase& c : cases)
        EXPECT_EQ(TFFPlayer::VideoDecoderThreads(c.Codec, c.W, c.H, c.Fps), c.Threads)
            << avcodec_get_name(c.Codec) << " " << c.W << "x" << c.H << " at " << c.Fps;
}

TEST_F(PlayerTest, AnAspectChangeWhilePlayingReachesPicturesAlreadyDecodedAhead) {
    // The last frames are decoded, and scaled for the panel, before the change; the last one
    // must still show stretched over the whole panel. A loaded machine may deliver the position
    // only after the end: then the change came too late to tell anything, and playing is tried
    // again.
    bool changedWhilePlaying = false;
    // This runs up to five tries, each reopening the clip at the picture's own aspect ratio.
    for (int attempt = 0; attempt < 5 && !changedWhilePlaying; ++attempt) {
        Player.SetAspectRatio(0);
        States.clear();
        Positions.clear();
        ASSERT_TRUE(Player.Open(Clip, &Panel, false));
        // 960 000 is frame 24, so the last frames are already decoded ahead when the ratio
        // changes.
        ASSERT_TRUE(WaitFor([&] { return !Positions.empty() && Positions.back() >= 960000; }));
        // If psEnd has already come, the change arrived after the end and proves nothing, so the
        // loop tries again.
        changedWhilePlaying = States.empty() || States.back() != psEnd;
        Player.SetAspectRatio(-1);
        ASSERT_TRUE(WaitFor([&] { return !States.empty() && States.back() == psEnd; }));
    }
    ASSERT_TRUE(changedWhilePlaying);
    WaitFor([] { return false; }, 100);
    const QImage img = Panel.grab().toImage();
    EXPECT_EQ(FrameIndex(Player.CurrentFrame()), Frames - 1);
    // Bright pixels at both edges show that the last frame was stretched, even though it was
    // decoded before the change.
    EXPECT_GT(img.pixelColor(3, 50).green(), 200);
    EXPECT_GT(img.pixelColor(196, 50).green(), 200);
}

TEST_F(PlayerTest, VideoHookDrawsOnTheFrameOnTheDecodingThread) {
    std::atomic<bool> offGui{false};
    std::atomic<int> calls{0};
    Player.SetVideoHook(true);
    Player.OnVideoHook = [&](TFFPlayer*, QImage& bitmap, int64_t, bool& update) {
        // The update flag comes in true.
        EXPECT_TRUE(update);
        EXPECT_EQ(bitmap.size(), QSize(Width, Height));
        offGui = QThread::currentThread() != QCoreApplication::instance()->thread();
        // The red pixel must show up in CurrentFrame, so the hook's drawing is kept in the frame
        // that is shown.
        bitmap.setPixelColor(0, 0, QColor(255, 0, 0));
        ++calls;
    };
    ASSERT_TRUE(Player.Open(Clip, &Panel, true));
    Player.Seek(400000, {}, true);
    EXPECT_GT(calls.load(), 0);
    EXPECT_TRUE(offGui.load());
    const QImage frame = Player.CurrentFrame();
    EXPECT_EQ(frame.pixelColor(0, 0), QColor(255, 0, 0));
    // 400 000 gives frame 10.
    EXPECT_EQ(FrameIndex(frame), 10);
}

TEST_F(PlayerTest, WithoutSoundDeviceThePictureStillPlaysAndOneLineIsLogged) {
    QStringList lines;
    Player.OnLog = [&](const QString& line) { lines << line; };
    ASSERT_TRUE(Player.Open(SoundClip, &Panel, false));
    // Sound does not play, yet positions keep moving past 400 000.
    EXPECT_FALSE(Player.AudioPlaying());
    ASSERT_TRUE(WaitFor([&] { return !Positions.empty() && Positions.back() > 400000; }));
    ASSERT_TRUE(Player.Open(SoundClip, &Panel, false));
    // The second Open adds no line, so the log holds one line across both opens.
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(PlayerTest, AudioOnlyFileKeepsTimeAndEnds) {
    const QString tone = AudioOnlyClip(Dir->path());
    ASSERT_FALSE(tone.isEmpty());
    int fw = -1;
    Player.OnFileOpen = [&](TFFPlayer*, int64_t, int w, int, int&, int&) { fw = w; };
    ASSERT_TRUE(Player.Open(tone, &Panel, false));
    // A file with no picture reports a width of 0 and leaves the frame null.
    EXPECT_EQ(fw, 0);
    EXPECT_TRUE(Player.CurrentFrame().isNull());
    ASSERT_TRUE(WaitFor([&] { return !States.empty() && States.back() == psEnd; }, 6000));
    ASSERT_FALSE(Positions.empty());
    // Time still advances past 800 000 and ends, driven by the sound alone.
    EXPECT_GT(Positions.back(), 800000);
}

TEST_F(PlayerTest, BadFileFailsWithAReasonAndVolumeIsClamped) {
    // A missing file makes Open fail with a message and leaves the player paused.
    EXPECT_FALSE(Player.Open(Dir->filePath(QStringLiteral("missing.mkv")), &Panel, false));
    EXPECT_FALSE(Player.LastErrMsg().isEmpty());
    EXPECT_TRUE(Player.Paused());
    EXPECT_EQ(Player.AudioVolume(), 128);
    // The volume starts at 128 and is held within 0 to 128: 300 gives 128 and -5 gives 0.
    Player.SetAudioVolume(300);
    EXPECT_EQ(Player.AudioVolume(), 128);
    Player.SetAudioVolume(-5);
    EXPECT_EQ(Player.AudioVolume(), 0);
}

} // namespace
