// Text subtitles drawn into DVD subpictures: four colours, inside the title-safe area, a size
// legible on a television, long lines wrapped, cues showing together stacked; spumux takes them.
#include "media/SubtitleRender.h"
#include "support/Clips.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace {

// Times are given in milliseconds and stored multiplied by 1000, so Cue(500, 2000, ...) has Start
// 500000 and End 2000000. The event follows the field order of ASS events inside Matroska: read
// order, layer, style, name, three margins, effect and text. So Cue(0, 1, "a\nb", 2) carries the
// event 2,0,Default,,0,0,0,,a\Nb.
TSubtitleCue Cue(int64_t startMs, int64_t endMs, const QString& text, int readOrder = 0,
                 const char* style = "Default") {
    QString ass = text;
    // ASS writes a line break as \N, so the event carries \N wherever the plain text holds a
    // newline; the cue's Text keeps the newline.
    ass.replace(QLatin1Char('\n'), QStringLiteral("\\N"));
    return {startMs * 1000, endMs * 1000, text,
            QStringLiteral("%1,0,%2,,0,0,0,,%3")
                .arg(readOrder)
                .arg(QLatin1String(style), ass)
                .toUtf8()};
}

// Tracks built here are unstyled SubRip with the header and Styled flag left at their defaults, so
// the renderer's default white fill and black outline are what the tests check; only
// AnAuthorsStylesAreKept changes them.
TTextSubtitles Track(const TSubtitleCues& cues) {
    TTextSubtitles t;
    t.FormatName = QStringLiteral("subrip");
    t.Cues = cues;
    return t;
}

// Reads one byte per pixel, which fits the Format_Indexed8 pictures asserted below; the loop stops
// at the width, so scan-line padding is never read.
QSet<int> UsedIndexes(const QImage& image) {
    QSet<int> used;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            used.insert(row[x]);
    }
    return used;
}

// The pixels that are not transparent.
QSet<std::pair<int, int>> Drawn(const QImage& image) {
    // Pixels are kept as (x, y) pairs so the sets of two pictures can be compared or subtracted,
    // as the stacking test does.
    QSet<std::pair<int, int>> drawn;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] != kSubpictureTransparent)
                drawn.insert({x, y});
    }
    return drawn;
}

// Renders the whole track; one picture per span.
QVector<TSubpicture> RenderAll(const TSubpictureFrame& frame, const TTextSubtitles& track) {
    // A failed Load uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in
    // functions returning void; the message carries the error the loader set.
    TSubtitleRenderer renderer(frame);
    QString error;
    EXPECT_TRUE(renderer.Load(track, &error)) << qPrintable(error);
    QVector<TSubpicture> pictures;
    // Each span is drawn on its own, so pictures[i] lines up with Spans()[i] and with the span
    // order the SubpictureSpans test checks.
    for (const TSubpictureSpan& span : renderer.Spans())
        pictures.append(renderer.Render(span));
    return pictures;
}

} // namespace

// Span edges come from every cue start and end, here 1, 2, 3, 4, 6 and 7 s. The gap from 4 to 6 s
// has no cue and yields no span, and the zero-length cue at 7 s adds none, which leaves four
// spans.
TEST(SubtitleRender, SpansCutTheTimelineWhereCuesStartAndEnd) {
    const TSubtitleCues cues{
        Cue(1000, 4000, QStringLiteral("A")), Cue(2000, 3000, QStringLiteral("B")),
        Cue(6000, 7000, QStringLiteral("C")), Cue(6000, 7000, QStringLiteral("D")),
        Cue(7000, 7000, QStringLiteral("empty"))};
    const QVector<TSubpictureSpan> spans = SubpictureSpans(cues);
    ASSERT_EQ(spans.size(), 4);
    // Each expected span is its start and end in microseconds plus the indexes, into cues, of the
    // cues showing across it, in cue order.
    const std::tuple<int64_t, int64_t, QVector<int>> expected[] = {{1'000'000, 2'000'000, {0}},
                                                                   {2'000'000, 3'000'000, {0, 1}},
                                                                   {3'000'000, 4'000'000, {0}},
                                                                   {6'000'000, 7'000'000, {2, 3}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spans[i].Start, std::get<0>(expected[i])) << i;
        EXPECT_EQ(spans[i].End, std::get<1>(expected[i])) << i;
        EXPECT_EQ(spans[i].Cues, std::get<2>(expected[i])) << i;
    }
    // An empty cue list gives no spans at all.
    EXPECT_TRUE(SubpictureSpans({}).isEmpty());
}

// Both safe areas are the 720-pixel frame inset by about a tenth on each side: 72 of 720 across,
// 58 of PAL's 576 rows (576 − 2×58 = 460) and 48 of NTSC's 480 (480 − 96 = 384).
TEST(SubtitleRender, ACueIsFourColoursInsideTheSafeAreaAtALegibleSize) {
    const std::pair<TSubpictureFrame, QRect> frames[] = {
        {TSubpictureFrame::Pal(), QRect(72, 58, 576, 460)},
        {TSubpictureFrame::Ntsc(), QRect(72, 48, 576, 384)}};
    for (const auto& [frame, safe] : frames) {
        EXPECT_EQ(frame.SafeArea(), safe);
        const QVector<TSubpicture> pictures =
            RenderAll(frame, Track({Cue(500, 2000, QStringLiteral("Hello, world"))}));
        ASSERT_EQ(pictures.size(), 1);
        const TSubpicture& p = pictures[0];
        EXPECT_EQ(p.Start, 500'000);
        EXPECT_EQ(p.End, 2'000'000);
        // The picture is the whole frame, not cropped to the text; Bounds marks where the text
        // lies within it.
        ASSERT_EQ(p.Picture.size(), QSize(720, frame.Height));
        ASSERT_EQ(p.Picture.format(), QImage::Format_Indexed8);
        // Four palette entries are all a DVD subpicture can hold. The transparent entry must have
        // zero alpha, and the default fill and outline are white and black.
        ASSERT_EQ(p.Picture.colorCount(), 4);
        EXPECT_EQ(qAlpha(p.Picture.color(kSubpictureTransparent)), 0);
        EXPECT_EQ(p.Picture.color(kSubpictureFill), qRgb(255, 255, 255));
        EXPECT_EQ(p.Picture.color(kSubpictureOutline), qRgb(0, 0, 0));
        // Every index is one of the four, and fill and outline are both drawn.
        const QSet<int> used = UsedIndexes(p.Picture);
        EXPECT_TRUE(used.contains(kSubpictureFill));
        EXPECT_TRUE(used.contains(kSubpictureOutline));
        for (int i : used)
            EXPECT_LT(i, 4);
        ASSERT_FALSE(p.Bounds.isEmpty());
        EXPECT_TRUE(safe.contains(p.Bounds)) << p.Bounds.x() << "," << p.Bounds.y();
        // Cropping to Bounds keeps every non-transparent pixel, so Bounds encloses all the
        // drawing.
        EXPECT_EQ(Drawn(p.Picture.copy(p.Bounds)).size(),
                  Drawn(p.Picture).size()); // Bounds holds all
        // At the bottom of the safe area, centred, one line about a sixteenth of the frame high.
        EXPECT_GE(p.Bounds.bottom(), safe.bottom() - 12);
        EXPECT_NEAR(p.Bounds.center().x(), 360, 6);
        EXPECT_GE(p.Bounds.height(), frame.Height / 22);
        EXPECT_LE(p.Bounds.height(), frame.Height / 10);
    }
}

TEST(SubtitleRender, NothingLeavesTheSafeArea) {
    // Placed at the frame's corner by the author, and a word far too long for a line.
    const TSubpictureFrame frame = TSubpictureFrame::Pal();
    // The first cue's override asks for top-left alignment at the frame's very origin, which lies
    // outside the safe area; the second cue has no space to break at.
    const QVector<TSubpicture> pictures = RenderAll(
        frame,
        Track({Cue(0, 1000, QStringLiteral("{\\an7\\pos(0,0)}Corner")),
               Cue(2000, 3000,
                   QStringLiteral("Supercalifragilisticexpialidocious-Donaudampfschifffahrt"))}));
    ASSERT_EQ(pictures.size(), 2);
    for (const TSubpicture& p : pictures) {
        ASSERT_FALSE(p.Bounds.isEmpty());
        EXPECT_TRUE(frame.SafeArea().contains(p.Bounds))
            << p.Bounds.x() << "," << p.Bounds.y() << " " << p.Bounds.width() << "x"
            << p.Bounds.height();
    }
    // The corner the author meant is the safe area's.
    EXPECT_LE(pictures[0].Bounds.top(), frame.SafeArea().top() + 8);
    EXPECT_LE(pictures[0].Bounds.left(), frame.SafeArea().left() + 8);
}

TEST(SubtitleRender, LongLinesWrap) {
    const TSubpictureFrame frame = TSubpictureFrame::Ntsc();
    const QVector<TSubpicture> pictures = RenderAll(
        frame, Track({Cue(0, 1000, QStringLiteral("Short line")),
                      Cue(2000, 3000,
                          QStringLiteral("This line is far too long to stand on one line of a "
                                         "television picture, so it has to be wrapped"))}));
    ASSERT_EQ(pictures.size(), 2);
    const QRect one = pictures[0].Bounds, wrapped = pictures[1].Bounds;
    // Wrapping shows in the height, at least two single-line heights, while staying inside the
    // safe area and filling at least half its width, 288 of NTSC's 576 pixels.
    EXPECT_GE(wrapped.height(), one.height() * 2);
    EXPECT_TRUE(frame.SafeArea().contains(wrapped));
    EXPECT_GE(wrapped.width(), frame.SafeArea().width() / 2);
}

// The spans run 1–2 s (A), 2–3 s (A and B), 3–4 s (A again) and 5–6 s (C and D), so pictures 0 to
// 3 follow that order.
TEST(SubtitleRender, CuesShowingTogetherAreStackedWithoutOverlap) {
    const TSubpictureFrame frame = TSubpictureFrame::Pal();
    // B comes while A shows; C and D start together.
    const QVector<TSubpicture> pictures =
        RenderAll(frame, Track({Cue(1000, 4000, QStringLiteral("First speaker"), 0),
                                Cue(2000, 3000, QStringLiteral("Second speaker"), 1),
                                Cue(5000, 6000, QStringLiteral("Left"), 2),
                                Cue(5000, 6000, QStringLiteral("Right"), 3)}));
    ASSERT_EQ(pictures.size(), 4);
    const QSet<std::pair<int, int>> alone = Drawn(pictures[0].Picture);
    const QSet<std::pair<int, int>> together = Drawn(pictures[1].Picture);
    // A stays where it was; B is drawn apart from it, above it.
    EXPECT_EQ(Drawn(pictures[2].Picture), alone);
    // B's arrival must not move A: every pixel of A alone is still drawn in the shared picture.
    EXPECT_TRUE(together.contains(alone));
    QRect second;
    // The bounding box of the pixels that B adds, grown one pixel at a time.
    for (const auto& [x, y] : together - alone)
        second |= QRect(x, y, 1, 1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_FALSE(second.intersects(pictures[0].Bounds));
    // B's lowest row lies above A's top, so the cue that comes later is stacked upward from the
    // one already showing.
    EXPECT_LT(second.bottom(), pictures[0].Bounds.top());
    EXPECT_TRUE(frame.SafeArea().contains(pictures[1].Bounds));
    // Two cues of one span: two bands of rows with a clear row between them.
    const QImage& cd = pictures[3].Picture;
    // A band starts at each drawn row that follows a clear row, so two separate blocks of text
    // count 2, while touching blocks would merge and count 1; the row test treats any non-zero
    // index as drawn.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < cd.height(); ++y) {
        const uchar* row = cd.constScanLine(y);
        const bool drawn = std::any_of(row, row + cd.width(), [](uchar i) { return i != 0; });
        bands += drawn && !inBand;
        inBand = drawn;
    }
    EXPECT_EQ(bands, 2);
}

TEST(SubtitleRender, WidescreenPixelsGetNarrowerGlyphs) {
    const TTextSubtitles track = Track({Cue(0, 1000, QStringLiteral("Same words"))});
    const QRect normal = RenderAll(TSubpictureFrame::Pal(false), track)[0].Bounds;
    const QRect wide = RenderAll(TSubpictureFrame::Pal(true), track)[0].Bounds;
    // 720 pixels span 16:9 instead of 4:3: a third wider on the screen, so a third fewer pixels.
    EXPECT_NEAR(double(wide.width()) / normal.width(), 0.75, 0.06);
    // Only the width changes; the height stays within 2 pixels.
    EXPECT_NEAR(wide.height(), normal.height(), 2);
}

// The header's Red style gives primary &H000000FF and outline &H00FF0000. ASS colours are written
// &HAABBGGRR, so these are a red fill and a blue outline, and the palette must carry both.
TEST(SubtitleRender, AnAuthorsStylesAreKept) {
    TTextSubtitles track = Track({Cue(0, 1000, QStringLiteral("Red words"), 0, "Red")});
    track.FormatName = QStringLiteral("ass");
    track.Styled = true;
    track.AssHeader =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
        "Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Red,Liberation "
        "Serif,60,&H000000FF,&H000000FF,&H00FF0000,&H00000000,0,0,0,0,100,100,0,0,1,3,0,"
        "8,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
        "MarginV, Effect, Text\n";
    const TSubpictureFrame frame = TSubpictureFrame::Pal();
    const TSubpicture p = RenderAll(frame, track)[0];
    EXPECT_EQ(p.Picture.color(kSubpictureFill), qRgb(255, 0, 0));
    EXPECT_EQ(p.Picture.color(kSubpictureOutline), qRgb(0, 0, 255));
    // Alignment 8: at the top of the safe area.
    EXPECT_LT(p.Bounds.top(), frame.SafeArea().top() + 40);
    EXPECT_TRUE(frame.SafeArea().contains(p.Bounds));
}

// Saves each picture as a PNG, writes a spumux XML stream over them and multiplexes it into a
// two-second PAL DVD clip.
TEST(SubtitleRender, SpumuxTakesThePictures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TSubpictureFrame frame = TSubpictureFrame::Pal();
    const QVector<TSubpicture> pictures =
        RenderAll(frame, Track({Cue(200, 900, QStringLiteral("Hello")),
                                Cue(1000, 1800, QStringLiteral("Two\nlines"))}));
    ASSERT_EQ(pictures.size(), 2);
    QString xml = QStringLiteral("<subpictures><stream>\n");
    for (int i = 0; i < pictures.size(); ++i) {
        const QString png = dir.filePath(QStringLiteral("sub%1.png").arg(i));
        ASSERT_TRUE(pictures[i].Picture.save(png));
        const QImage back(png);
        // The saved PNG must still hold at most four colours, the form spumux is given.
        EXPECT_LE(back.colorCount(), 4);
        // Times go to seconds with two decimals, so 200000 µs becomes 0.20 and 1800000 µs becomes
        // 1.80.
        xml += QStringLiteral("<spu start=\"%1\" end=\"%2\" image=\"%3\" />\n")
                   .arg(pictures[i].Start / 1e6, 0, 'f', 2)
                   .arg(pictures[i].End / 1e6, 0, 'f', 2)
                   .arg(png);
    }
    xml += QStringLiteral("</stream></subpictures>\n");
    QFile x(dir.filePath(QStringLiteral("sub.xml")));
    ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    x.write(xml.toUtf8());
    x.close();
    // ffmpeg's testsrc gives two seconds of 720×576 video at 25 frames per second, encoded for the
    // PAL DVD target without audio, for spumux to add the subtitles to.
    const QString mpg =
        MakeClip(dir.path(), QStringLiteral("in.mpg"),
                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=s=720x576:r=25:d=2"), QStringLiteral("-target"),
                  QStringLiteral("pal-dvd"), QStringLiteral("-an")});
    ASSERT_FALSE(mpg.isEmpty());
    // The paths go in as the shell's positional parameters, with "sh" as $0, so spaces in the
    // temporary directory cannot split them. spumux reads the clip on standard input and writes
    // the result on standard output.
    const TProcessResult r = RunProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("spumux -m dvd \"$1\" < \"$2\" > \"$3\""),
         QStringLiteral("sh"), x.fileName(), mpg, dir.filePath(QStringLiteral("out.mpg"))});
    EXPECT_TRUE(r.Ok()) << r.Err.constData();
    // spumux reports on standard error how many subtitles it added, and both pictures must be
    // counted.
    EXPECT_TRUE(r.Err.contains("2 subtitles added")) << r.Err.constData();
}

TEST(SubtitleRender, AFilmsWorthOfCuesDrawsQuickly) {
    TSubtitleCues cues;
    // Three hundred cues, each 2.5 s long and 3 s apart, never overlap, so each span holds exactly
    // one cue and every picture must show text.
    for (int i = 0; i < 300; ++i)
        cues.append(Cue(i * 3000, i * 3000 + 2500,
                        QStringLiteral("Line %1 of a film's dialogue,\nwith a second line").arg(i),
                        i));
    TSubtitleRenderer renderer(TSubpictureFrame::Pal());
    QString error;
    ASSERT_TRUE(renderer.Load(Track(cues), &error));
    // Timing starts after Load, so only the drawing is measured.
    const auto start = std::chrono::steady_clock::now();
    int drawn = 0;
    // Counts the pictures whose Bounds is not empty; a span that drew nothing would leave the
    // count below 300.
    for (const TSubpictureSpan& span : renderer.Spans())
        drawn += !renderer.Render(span).Bounds.isEmpty();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(drawn, 300);
    // A film has a thousand or two cues; drawing them must not weigh on a run of many minutes.
    EXPECT_LT(seconds, 10.0);
    fprintf(stderr, "300 subpictures drawn in %.3f s\n", seconds);
}
