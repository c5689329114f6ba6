// The preview shows the picture as the disc will: a stored rotation turned upright (the size the
// trim and crop dialogs work in included) and HDR tone-mapped, in the player's frames and in its
// snapshots.
#include "player/FFPlayer.h"
#include "support/PlayerClips.h"
#include "support/TranscodeFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace PlayerClips;

namespace {

class UprightPreview : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Player.LoadAVLib(QString())) << Player.LastErrMsg().toStdString();
        Panel.resize(200, 200);
    }
    // Opens paused and waits for the first picture.
    QImage FirstPicture(const QString& file, int* openW, int* openH) {
        Player.OnFileOpen = [&](TFFPlayer*, int64_t, int w, int h, int&, int&) {
            *openW = w;
            *openH = h;
        };
        if (!Player.Open(file, &Panel, true))
            return QImage();
        WaitFor([&] { return !Player.CurrentFrame().isNull(); });
        return Player.CurrentFrame();
    }

    QTemporaryDir Dir;
    QWidget Panel;
    TFFPlayer Player;
};

// A band along the top of a 64 x 48 picture, stored with the tag that turns it 90 degrees
// clockwise: shown 48 x 64, the band where ffmpeg's own autorotation puts it.
TEST_F(UprightPreview, StoredRotationIsShownUpright) {
    const QString plain = Dir.filePath("band.mp4");
    const QString turned = Dir.filePath("band-turned.mp4");
    ASSERT_TRUE(TranscodeFixtures::Ffmpeg(
        {"-f", "lavfi", "-i",
         "color=black:s=64x48:r=25:d=0.4,drawbox=x=0:y=0:w=64:h=8:color=white:t=fill", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", plain}));
    ASSERT_TRUE(TranscodeFixtures::Ffmpeg(
        {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    const QString reference = Dir.filePath("upright.gray");
    ASSERT_TRUE(TranscodeFixtures::Ffmpeg(
        {"-i", turned, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", reference}));
    QFile ref(reference);
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly));
    const QByteArray want = ref.readAll();
    ASSERT_EQ(want.size(), 48 * 64);

    int w = 0, h = 0;
    const QImage shown = FirstPicture(turned, &w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 64);
    ASSERT_EQ(shown.size(), QSize(48, 64));
    int wrong = 0;
    for (int y = 2; y < 62; y += 4)
        for (int x = 2; x < 46; x += 4)
            wrong += std::abs(qGray(shown.pixel(x, y)) - uint8_t(want[y * 48 + x])) > 60;
    EXPECT_EQ(wrong, 0) << "pixels away from ffmpeg's upright picture";
}

// A PQ card: a 100-nit white patch and pure red, as 10-bit HEVC on BT.2020. The preview's white
// is white and its red is red, as on the disc.
TEST_F(UprightPreview, HdrIsToneMapped) {
    const QString src = Dir.filePath("pq.mp4");
    ASSERT_TRUE(TranscodeFixtures::Ffmpeg(
        {"-f", "lavfi", "-i",
         "color=white:s=160x240:r=25:d=0.4[w];color=red:s=160x240:r=25:d=0.4[r];[w][r]hstack",
         "-vf",
         "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:p=bt2020:m=2020_ncl:npl=100,"
         "format=yuv420p10le",
         "-color_trc", "smpte2084", "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
         "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le", src}));
    int w = 0, h = 0;
    const QImage shown = FirstPicture(src, &w, &h);
    ASSERT_EQ(shown.size(), QSize(320, 240));
    const QColor white = shown.pixelColor(80, 120), red = shown.pixelColor(240, 120);
    EXPECT_GE(white.red(), 225);
    EXPECT_GE(white.green(), 225);
    EXPECT_GE(white.blue(), 225);
    // Undone, the PQ white shows at half grey and red as brown.
    EXPECT_GE(red.red(), 200) << red.green() << " " << red.blue();
    EXPECT_LE(red.green(), 60);
    EXPECT_LE(red.blue(), 60);
}

} // namespace
