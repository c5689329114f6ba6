// Subtitles drawn as pictures: DVD subpictures in Matroska, DVB subtitles and a VobSub pair read
// back with their times and places; pictures of many colours reduced to a subpicture's four;
// placement on the DVD frame with the title's crop, shape and black bars.
#include "media/SubtitleBitmap.h"
#include "support/BitmapSubtitleClips.h"
#include "support/Clips.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every cue of a stream, or the error.
std::vector<TBitmapCue> ReadAll(const QString& path, int stream, QString* error,
                                const QString& language = QString()) {
    std::vector<TBitmapCue> cues;
    if (!ReadBitmapSubtitles(path, stream, language,
                             [&](TBitmapCue&& c) {
                                 cues.push_back(std::move(c));
                                 return true;
                             },
                             error))
        cues.clear();
    return cues;
}

QRect CueRect(const TBitmapCue& c) {
    return QRect(c.Position, c.Picture.size());
}

// Whether two rectangles match within `slack` pixels on every side.
bool Near(const QRect& a, const QRect& b, int slack) {
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
           std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

class BitmapSources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        Clip = new TBitmapSubtitleClip(MakeBitmapSubtitleClip(Dir->path()));
    }
    static void TearDownTestSuite() {
        delete Clip;
        delete Dir;
    }
    static QTemporaryDir* Dir;
    static TBitmapSubtitleClip* Clip;
};
QTemporaryDir* BitmapSources::Dir = nullptr;
TBitmapSubtitleClip* BitmapSources::Clip = nullptr;

} // namespace

// Each way users carry picture subtitles gives the two boxes back where and when they were drawn,
// and reduced to four colours the white inside is the fill and the black border the outline.
TEST_F(BitmapSources, EveryCarrierGivesThePicturesBackInTimeAndPlace) {
    ASSERT_FALSE(Clip->Mkv.isEmpty());
    ASSERT_FALSE(Clip->DvbMkv.isEmpty());
    ASSERT_FALSE(Clip->Idx.isEmpty());
    const struct {
        const char* What;
        QString Path;
        int Stream;
    } carriers[] = {{"DVD subpictures in Matroska", Clip->Mkv, 1},
                    {"DVB subtitles", Clip->DvbMkv, 1},
                    {"VobSub pair", Clip->Idx, -1},
                    {"DVD subpictures in the program stream", Clip->Mpg, 3}};
    for (const auto& c : carriers) {
        SCOPED_TRACE(c.What);
        QString error;
        const std::vector<TBitmapCue> cues = ReadAll(c.Path, c.Stream, &error);
        ASSERT_EQ(cues.size(), 2u) << error.toStdString();
        const QRect boxes[] = {FirstBox(), SecondBox()};
        const double starts[] = {kFirstBoxStart, kSecondBoxStart};
        const double ends[] = {kFirstBoxEnd, kSecondBoxEnd};
        for (int i = 0; i < 2; ++i) {
            const TBitmapCue& cue = cues[size_t(i)];
            EXPECT_NEAR(cue.Start / 1e6, starts[i], 0.1);
            EXPECT_NEAR(cue.End / 1e6, ends[i], 0.1);
            EXPECT_TRUE(Near(CueRect(cue), boxes[i], 2)) << Describe(CueRect(cue));
            EXPECT_TRUE(cue.Frame.isEmpty() || cue.Frame == QSize(720, 576))
                << cue.Frame.width() << "x" << cue.Frame.height();
            const QImage four = ReduceToFourColours(cue.Picture);
            ASSERT_EQ(four.colorCount(), 4);
            EXPECT_EQ(qAlpha(four.color(0)), 0);
            const QPoint centre = boxes[i].center() - cue.Position;
            EXPECT_EQ(four.pixelIndex(centre), kSubpictureFill);
            EXPECT_GT(qGray(four.color(kSubpictureFill)), qGray(four.color(kSubpictureOutline)));
            EXPECT_EQ(four.pixelIndex(centre.x(), boxes[i].top() + 3 - cue.Position.y()),
                      kSubpictureOutline);
        }
    }
}

// PGS subtitles are drawn for their own frame (1920x1080 here, over a 640x360 picture): the
// decoder tells it, and the box lands where it lies on the picture, on the DVD's 16:9 frame.
TEST_F(BitmapSources, PgsSubtitlesAreScaledFromTheirOwnFrame) {
    const QString mkv = MakePgsClip(Dir->path());
    ASSERT_FALSE(mkv.isEmpty());
    QString error;
    const std::vector<TBitmapCue> cues = ReadAll(mkv, 1, &error);
    ASSERT_EQ(cues.size(), 1u) << error.toStdString();
    const TBitmapCue& cue = cues[0];
    EXPECT_NEAR(cue.Start / 1e6, 1.0, 0.05);
    EXPECT_NEAR(cue.End / 1e6, 2.0, 0.05) << "ended where the stream clears the screen";
    EXPECT_EQ(cue.Frame, QSize(1920, 1080));
    EXPECT_TRUE(Near(CueRect(cue), PgsBox(), 1)) << Describe(CueRect(cue));
    TSourcePicture picture;
    ASSERT_TRUE(ProbeSourcePicture(mkv, &picture, &error)) << error.toStdString();
    EXPECT_EQ(picture.Width, 640);
    const TSubpictureFrame frame = TSubpictureFrame::Pal(true);
    const TSubpicture drawn = DrawBitmapCue(cue, PlaceSubtitles(picture, cue.Frame, frame), frame);
    EXPECT_TRUE(Near(drawn.Bounds, {180, 480, 360, 58}, 1)) << Describe(drawn.Bounds);
    const QPoint centre = drawn.Bounds.center();
    EXPECT_EQ(drawn.Picture.pixelIndex(centre), kSubpictureFill);
    EXPECT_EQ(drawn.Picture.pixelIndex(centre.x(), drawn.Bounds.top()), kSubpictureOutline);
    EXPECT_EQ(qGray(drawn.Picture.color(kSubpictureFill)), 255);
}

TEST_F(BitmapSources, WhatCannotBeReadIsRefusedNamingTheFile) {
    ASSERT_FALSE(Clip->Mkv.isEmpty());
    QString error;
    EXPECT_TRUE(ReadAll(Clip->Mkv, 0, &error).empty()) << "the picture is no subtitle stream";
    EXPECT_TRUE(error.contains(Clip->Mkv)) << error.toStdString();
    const QString srt = Dir->filePath(QStringLiteral("words.srt"));
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\n00:00:01,000 --> 00:00:02,000\nWords\n");
    f.close();
    EXPECT_TRUE(ReadAll(srt, 0, &error).empty());
    EXPECT_TRUE(error.contains(QStringLiteral("text, not pictures"))) << error.toStdString();

    // VobSub pairs the user adds: the good one passes, a lone index or one without pictures not.
    EXPECT_TRUE(CheckSubtitleFile(Clip->Idx, &error)) << error.toStdString();
    EXPECT_TRUE(CheckSubtitleFile(srt, &error)) << error.toStdString();
    const QString lone = Dir->filePath(QStringLiteral("lone.idx"));
    ASSERT_TRUE(QFile::copy(Clip->Idx, lone));
    EXPECT_FALSE(CheckSubtitleFile(lone, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("lone.idx")) && error.contains(QStringLiteral("lone.sub")))
        << error.toStdString();
    const QString empty = Dir->filePath(QStringLiteral("empty.idx"));
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write("# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\nid: en, index: 0\n");
    e.close();
    ASSERT_TRUE(QFile::copy(Clip->Sub, Dir->filePath(QStringLiteral("empty.sub"))));
    EXPECT_FALSE(CheckSubtitleFile(empty, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("empty.idx"))) << error.toStdString();
}

// Pictures of many colours, as PGS and DVB subtitles are drawn, come down to transparent, fill,
// outline and the shade between, whichever of fill and outline is the brighter.
TEST(ReduceToFourColours, SplitsFillOutlineAndEdgeByWhatBordersTheSurroundings) {
    // A 40x20 field: 2 transparent pixels round a 2-pixel outline, a 1-pixel edge, the fill.
    auto paint = [](QRgb fill, QRgb edge, QRgb line, int alpha = 255) {
        QImage img(40, 20, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        for (int y = 2; y < 18; ++y)
            for (int x = 2; x < 38; ++x) {
                const int ring = std::min({x - 2, y - 2, 37 - x, 17 - y});
                const QRgb c = ring < 2 ? line : ring < 3 ? edge : fill;
                img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alpha));
            }
        return img;
    };
    const struct {
        const char* What;
        QImage Picture;
        int Outline, Edge, Fill; // the index expected at (3,10), (4,10), (20,10)
        QRgb FillColour;
    } cases[] = {
        {"white on black, grey between", paint(qRgb(250, 250, 250), qRgb(128, 128, 128), qRgb(10, 10, 10)),
         kSubpictureOutline, kSubpictureEdge, kSubpictureFill, qRgb(250, 250, 250)},
        {"dark text with a light outline",
         paint(qRgb(20, 20, 90), qRgb(120, 120, 150), qRgb(240, 240, 200)), kSubpictureOutline,
         kSubpictureEdge, kSubpictureFill, qRgb(20, 20, 90)},
        {"one colour alone", paint(qRgb(255, 255, 0), qRgb(255, 255, 0), qRgb(255, 255, 0)),
         kSubpictureFill, kSubpictureFill, kSubpictureFill, qRgb(255, 255, 0)},
        {"barely visible", paint(qRgb(250, 250, 250), qRgb(128, 128, 128), qRgb(10, 10, 10), 60),
         kSubpictureTransparent, kSubpictureTransparent, kSubpictureTransparent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QImage four = ReduceToFourColours(c.Picture);
        ASSERT_EQ(four.format(), QImage::Format_Indexed8);
        ASSERT_EQ(four.colorCount(), 4);
        EXPECT_EQ(qAlpha(four.color(kSubpictureTransparent)), 0);
        EXPECT_EQ(four.pixelIndex(0, 0), kSubpictureTransparent);
        EXPECT_EQ(four.pixelIndex(3, 10), c.Outline);
        EXPECT_EQ(four.pixelIndex(4, 10), c.Edge);
        EXPECT_EQ(four.pixelIndex(20, 10), c.Fill);
        if (c.Fill == kSubpictureFill) {
            EXPECT_EQ(four.color(kSubpictureFill) & 0xffffff, c.FillColour & 0xffffff);
        }
    }
}

// The subtitle frame lands where the conversion puts the picture.
TEST(PlaceSubtitles, FollowsTheScaleCropAndBlackBarsOfThePicture) {
    const TSubpictureFrame pal43 = TSubpictureFrame::Pal(), pal169 = TSubpictureFrame::Pal(true);
    const TSubpictureFrame ntsc169 = TSubpictureFrame::Ntsc(true);
    TSourcePicture hd{1920, 1080};
    TSourcePicture dvd{720, 576, 16.0 / 15};
    TSourcePicture cropped = hd;
    cropped.CropTop = cropped.CropBottom = 140; // a 2.4:1 film in a 16:9 frame, bars cut off
    TSourcePicture forced43 = hd;
    forced43.Shape = -1;
    const struct {
        const char* What;
        TSourcePicture Source;
        QSize SubtitleFrame;
        TSubpictureFrame Frame;
        QRect In, Out;
    } cases[] = {
        {"HD onto a 16:9 frame", hd, {1920, 1080}, pal169, {480, 900, 960, 108}, {180, 480, 360, 58}},
        {"HD onto NTSC 16:9", hd, {}, ntsc169, {480, 900, 960, 108}, {180, 400, 360, 48}},
        {"HD letterboxed into 4:3", hd, {1920, 1080}, pal43, {0, 0, 1920, 1080}, {0, 72, 720, 432}},
        {"4:3 pillarboxed into 16:9", dvd, {720, 576}, pal169, {0, 0, 720, 576}, {90, 0, 540, 576}},
        {"DVB drawn for 720x576 over HD", hd, {720, 576}, pal169, {0, 0, 720, 576}, {0, 0, 720, 576}},
        {"bars cropped away: the film fills more of the height", cropped, {}, pal169,
         {0, 140, 1920, 800}, {0, 75, 720, 426}},
        {"stretched over the frame", forced43, {}, pal43, {0, 0, 1920, 1080}, {0, 0, 720, 576}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QRect out = PlaceSubtitles(c.Source, c.SubtitleFrame, c.Frame).Map(c.In);
        EXPECT_TRUE(Near(out, c.Out, 1)) << Describe(out);
    }
    // Letterboxed on a 4:3 set, the 16:9 frame's lines shrink into the middle three quarters.
    const TSubtitlePlacement wide = PlaceSubtitles(hd, {}, pal169);
    EXPECT_TRUE(Near(wide.Letterboxed(576).Map({0, 0, 1920, 1080}), {0, 72, 720, 432}, 1));
    EXPECT_TRUE(Near(PlaceSubtitles(hd, {}, ntsc169).Letterboxed(480).Map({0, 1080, 1920, 0}),
                     {0, 420, 720, 0}, 1));
}

// A cue placed where the crop took the picture away is moved back into the frame; its bounds say
// where it shows.
TEST(DrawBitmapCue, StaysInsideTheFrameWithItsBounds) {
    TBitmapCue cue;
    cue.Start = 1'000'000;
    cue.End = 2'000'000;
    cue.Picture = QImage(200, 40, QImage::Format_ARGB32_Premultiplied);
    cue.Picture.fill(qRgb(255, 255, 255));
    cue.Position = QPoint(260, 1000);
    TSourcePicture cropped{1920, 1080};
    cropped.CropBottom = 200;
    cropped.Shape = -1;
    const TSubpictureFrame frame = TSubpictureFrame::Pal(true);
    const TSubpicture p = DrawBitmapCue(cue, PlaceSubtitles(cropped, {}, frame), frame);
    EXPECT_EQ(p.Picture.size(), QSize(720, 576));
    EXPECT_EQ(p.Start, cue.Start);
    EXPECT_EQ(p.End, cue.End);
    ASSERT_FALSE(p.Bounds.isEmpty());
    EXPECT_EQ(p.Bounds.bottom(), 575) << Describe(p.Bounds);
    EXPECT_NEAR(p.Bounds.left(), 260 * 720 / 1920, 1);
    EXPECT_NEAR(p.Bounds.width(), 200 * 720 / 1920, 1);
    EXPECT_EQ(p.Picture.pixelIndex(p.Bounds.center()), kSubpictureFill);

    TBitmapCue trimmed = cue;
    EXPECT_TRUE(TrimBitmapCue(trimmed, 1'500'000, 5'000'000));
    EXPECT_EQ(trimmed.Start, 0);
    EXPECT_EQ(trimmed.End, 500'000);
    trimmed = cue;
    EXPECT_FALSE(TrimBitmapCue(trimmed, 2'000'000, -1));
}
