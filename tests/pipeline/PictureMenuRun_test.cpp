// A whole run with a grid menu from the command line: the menu frame decoded from the disc shows
// what the menu dialog's preview shows, on PAL and NTSC, 4:3 and 16:9.
#include "gui/MenuPreview.h"
#include "support/Clips.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The mean difference of the red, green and blue of two frame-sized pictures over a rectangle.
double MeanDifference(const QImage& a, const QImage& b, const QRect& r) {
    // Samples every second pixel in both directions, counting each of the three channels; an empty
    // rectangle gives 0 rather than dividing by zero.
    double sum = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return count ? sum / count : 0;
}

// Builds a title as the run would see it, with the end, trimmed length and duration all set to the
// given length and the 320x240 size of the clips.
TVideoFile Title(const QString& source, qint64 length) {
    TVideoFile t;
    t.Source = source;
    t.DestinationTitle = QFileInfo(source).completeBaseName();
    t.TimeEnd = length;
    t.TrimmedLength = length;
    t.Duration = length;
    t.SourceWidth = 320;
    t.SourceHeight = 240;
    return t;
}

} // namespace

TEST(PictureMenuRun, TheDiscsMenuFrameShowsWhatThePreviewShows) {
    QTemporaryDir dir;
    QStringList clips;
    // Five two-second clips, each with its hue shifted by 70 times its number and turning over
    // time, so every title and every moment looks different.
    for (int i = 1; i <= 5; ++i) {
        // Each title a picture of its own: the test pattern in another hue, turning with time.
        clips << MakeClip(dir.path(), QStringLiteral("clip%1.mkv").arg(i),
                          {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=s=320x240:r=25:d=2,hue=h=%1+t*90").arg(i * 70),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=d=2")});
        // MakeClip gives an empty path when making a clip fails.
        ASSERT_FALSE(clips.last().isEmpty());
    }
    // A single 800x600 gradient frame for the menu background.
    const QString background = dir.filePath(QStringLiteral("background.png"));
    ASSERT_TRUE(!MakeClip(dir.path(), QStringLiteral("background.png"),
                          {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("gradients=s=800x600:c0=0x203080:c1=0x80c0f0:d=1"),
                           QStringLiteral("-frames:v"), QStringLiteral("1")})
                     .isEmpty());
    for (const bool pal : {true, false})
        for (const bool wide : {false, true}) {
            const std::string what =
                std::string(pal ? "PAL" : "NTSC") + (wide ? ", 16:9" : ", 4:3");
            const int height = pal ? 576 : 480;
            // Fresh home and work folders for each of the four runs, so no run sees another's
            // settings or files.
            QTemporaryDir home, work;
            const QString out = work.filePath(QStringLiteral("out"));
            // The thumbnail argument puts title 2's picture at 1.2 seconds, matched below by
            // titles[1].MenuPictureTime of 1'200'000.
            const TProcessResult run = RunCli(
                home.path(),
                QStringList{pal ? QStringLiteral("--pal") : QStringLiteral("--ntsc"),
                            QStringLiteral("--menu-layout"), QStringLiteral("grid"),
                            QStringLiteral("--menu-aspect"),
                            wide ? QStringLiteral("16:9") : QStringLiteral("4:3"),
                            QStringLiteral("--thumbnail"), QStringLiteral("2:00:00:01.2"),
                            QStringLiteral("--background"), background, QStringLiteral("--temp"),
                            work.filePath(QStringLiteral("temp")), QStringLiteral("--folder"),
                            out} +
                    clips);
            ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Err.toStdString();
            // The run played its disc through libdvdnav before it called it done.
            EXPECT_TRUE((run.Out + run.Err).contains("menu page")) << what;

            const QString frame = work.filePath(QStringLiteral("menu.png"));
            // Only the first frame of VTS_01_0.VOB is decoded, and it is compared as the menu
            // frame.
            const TProcessResult decode = RunProcess(
                QStringLiteral("ffmpeg"),
                {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                 QStringLiteral("-i"), out + QStringLiteral("/VIDEO_TS/VTS_01_0.VOB"),
                 QStringLiteral("-frames:v"), QStringLiteral("1"), frame});
            ASSERT_TRUE(decode.Ok()) << what << ": " << decode.Err.toStdString();
            const QImage disc = QImage(frame).convertToFormat(QImage::Format_RGB32);
            // The decoded frame is 720 wide for both aspects; only the height follows PAL or NTSC.
            ASSERT_EQ(disc.size(), QSize(720, height)) << what;

            TVideoFiles titles;
            for (const QString& clip : clips)
                titles << Title(clip, 2'000'000);
            titles[1].MenuPictureTime = 1'200'000;
            QWidget panel;
            // The panel's shape follows the aspect: 480 by 270 for 16:9, 360 by 270 for 4:3.
            panel.resize(wide ? 480 : 360, 270);
            TMenuPreview preview;
            preview.SetDesign(TMenuStyle::Grid, wide, background);
            const QColor colors[3] = {Qt::black, Qt::blue, Qt::red};
            preview.BuildLabels(&panel, titles, QStringLiteral("Arial"), 28, colors, height);
            const TMenuLayout& layout = preview.Layout();
            ASSERT_EQ(layout.Wide, wide);
            // Five titles fit one grid page, so the frame decoded from the disc can be compared
            // with that page alone.
            ASSERT_EQ(layout.Pages.size(), 1u);
            const QImage shown = preview.PagePicture().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), disc.size()) << what;
            // Each picture where the preview puts it, and the background around the buttons.
            for (const TMenuButton& b : layout.Pages[0].Buttons) {
                // Three pixels are trimmed from each side so edges of the picture, where the two
                // may differ by a pixel, do not count.
                const QRect picture =
                    layout.ToFrame(b.PictureRect).toAlignedRect().adjusted(3, 3, -3, -3);
                EXPECT_LT(MeanDifference(disc, shown, picture), 12)
                    << what << ", title " << b.Title;
            }
            // The band above the buttons, ending four lines above the first box, holds only
            // background.
            const QRect top(0, 0, 720, layout.Pages[0].Buttons[0].Box.top() - 4);
            EXPECT_LT(MeanDifference(disc, shown, top), 12) << what;
            // Another moment of title 2 in the preview is told apart.
            titles[1].MenuPictureTime = 100'000;
            preview.SetPictureTime(1, 100'000);
            const QImage other = preview.PagePicture().convertToFormat(QImage::Format_RGB32);
            const TMenuButton& second = layout.Pages[0].Buttons[1];
            EXPECT_GT(MeanDifference(disc, other,
                                     layout.ToFrame(second.PictureRect).toAlignedRect()),
                      MeanDifference(disc, shown,
                                     layout.ToFrame(second.PictureRect).toAlignedRect()) +
                          2)
                << what;
        }
}
