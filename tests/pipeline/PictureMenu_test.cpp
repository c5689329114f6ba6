// Menus with pictures of the titles: the grid and filmstrip layouts, the highlight frames and
// their letterbox copies, the titles' pictures taken from real clips, and discs authored with
// spumux and dvdauthor and played through libdvdnav, on PAL and NTSC, 4:3 and 16:9.
#include "gui/MenuPreview.h"
#include "media/FrameGrab.h"
#include "pipeline/Authoring.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/MenuPictures.h"
#include "pipeline/Subpictures.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

QString ProgramFolder() {
    return QStringLiteral(ORDAVINE_BIN_DIR "/");
}

QStringList Names(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << (i % 3 == 0 ? QStringLiteral("A name far too long for a picture's width, on and on")
                             : QStringLiteral("Title %1").arg(i));
    return names;
}

std::string What(TMenuStyle style, int n, int height, bool wide) {
    return MenuStyleName(style).toStdString() + ", " + std::to_string(n) + " titles, " +
           std::to_string(height) + " lines, " + (wide ? "16:9" : "4:3");
}

const TMenuButton* FindButton(const TMenuPage& page, TMenuButton::TKind kind, int title = 0) {
    for (const TMenuButton& b : page.Buttons)
        if (b.Kind == kind && (kind != TMenuButton::TKind::Title || b.Title == title))
            return &b;
    return nullptr;
}

int NumberOf(const TMenuPage& page, const TMenuButton* b) {
    return b ? static_cast<int>(b - page.Buttons.data()) + 1 : 0;
}

} // namespace

TEST(PictureMenu, PagesHoldTheirPicturesInsideTheSafeAreaWithoutOverlaps) {
    for (const TMenuStyle style : {TMenuStyle::Grid, TMenuStyle::Filmstrip})
        for (const int height : {576, 480})
            for (const bool wide : {false, true})
                for (const int n : {1, 4, 7, 13, 40}) {
                    const std::string what = What(style, n, height, wide);
                    const TMenuLayout l = LayOutPictureMenu(Names(n), style, QStringLiteral("Arial"),
                                                            28, height, wide);
                    const QSize grid = PicturesPerPage(style, n);
                    const int perPage = grid.width() * grid.height();
                    ASSERT_EQ(l.Pages.size(), size_t((n + perPage - 1) / perPage)) << what;
                    EXPECT_EQ(l.CanvasWidth, wide ? height * 16 / 9 : height * 4 / 3) << what;
                    std::set<int> titles;
                    for (const TMenuPage& page : l.Pages) {
                        const int count = static_cast<int>(page.Buttons.size());
                        for (int i = 0; i < count; ++i) {
                            const TMenuButton& b = page.Buttons[size_t(i)];
                            EXPECT_TRUE(l.SafeArea.contains(b.Box)) << what;
                            EXPECT_EQ(b.Box.top() % 2, 0) << what;
                            EXPECT_EQ((b.Box.bottom() + 1) % 2, 0) << what;
                            for (int j = i + 1; j < count; ++j)
                                EXPECT_FALSE(b.Box.intersects(page.Buttons[size_t(j)].Box)) << what;
                            for (const int to : {b.Up, b.Down, b.Left, b.Right})
                                EXPECT_TRUE(to >= 1 && to <= count) << what;
                            if (b.Kind != TMenuButton::TKind::Title) {
                                EXPECT_TRUE(b.PictureRect.isEmpty()) << what;
                                continue;
                            }
                            EXPECT_TRUE(titles.insert(b.Title).second) << what;
                            // The picture has the menu's shape, the name lies under it, and both
                            // are inside the button (in frame pixels).
                            EXPECT_NEAR(b.PictureRect.width() / b.PictureRect.height(),
                                        l.DisplayAspect(), 0.02)
                                << what;
                            EXPECT_GE(b.TextRect.top(), b.PictureRect.bottom()) << what;
                            EXPECT_LE(b.TextRect.width(), b.PictureRect.width() + 1) << what;
                            const QRect picture = l.ToFrame(b.PictureRect).toAlignedRect();
                            const QRect name = l.ToFrame(b.TextRect).toAlignedRect();
                            EXPECT_TRUE(b.Box.contains(picture.adjusted(1, 1, -1, -1))) << what;
                            EXPECT_TRUE(b.Box.contains(name.adjusted(1, 1, -1, -1))) << what;
                        }
                    }
                    EXPECT_EQ(titles.size(), size_t(n)) << what;
                    EXPECT_EQ(*titles.rbegin(), n) << what;
                }
    // The grid grows with the titles, up to 4x3; the filmstrip is one row of up to three.
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Grid, 1), QSize(2, 2));
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Grid, 6), QSize(3, 2));
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Grid, 9), QSize(3, 3));
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Grid, 40), QSize(4, 3));
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Filmstrip, 2), QSize(2, 1));
    EXPECT_EQ(PicturesPerPage(TMenuStyle::Filmstrip, 40), QSize(3, 1));
    // A filmstrip's pictures are larger than a full grid's.
    const TMenuLayout strip =
        LayOutPictureMenu(Names(7), TMenuStyle::Filmstrip, QStringLiteral("Arial"), 28, 576);
    const TMenuLayout grid =
        LayOutPictureMenu(Names(13), TMenuStyle::Grid, QStringLiteral("Arial"), 28, 576);
    EXPECT_GT(strip.Pages[0].Buttons[0].PictureRect.width(),
              grid.Pages[0].Buttons[0].PictureRect.width() * 1.2);
    // List is the list of names.
    const TMenuLayout list =
        LayOutPictureMenu(Names(7), TMenuStyle::List, QStringLiteral("Arial"), 28, 576);
    EXPECT_EQ(list.Pages[0].Buttons[0].Box,
              LayOutMenu(Names(7), QStringLiteral("Arial"), 28, 576).Pages[0].Buttons[0].Box);
    EXPECT_TRUE(list.Pages[0].Buttons[0].PictureRect.isEmpty());
}

TEST(PictureMenu, TheArrowKeysMoveAsTheEyeExpectsInTheGrid) {
    // 13 titles: a first page of 4x3 with Next under its last row, a second with one title and
    // Previous.
    const TMenuLayout l =
        LayOutPictureMenu(Names(13), TMenuStyle::Grid, QStringLiteral("Arial"), 28, 576);
    ASSERT_EQ(l.Pages.size(), 2u);
    const TMenuPage& p = l.Pages[0];
    ASSERT_EQ(p.Buttons.size(), 13u);
    const int next = NumberOf(p, FindButton(p, TMenuButton::TKind::Next));
    ASSERT_EQ(next, 13);
    auto b = [&](int number) { return p.Buttons[size_t(number - 1)]; };
    // Along a row, and past its end to the next row's start (and back).
    EXPECT_EQ(b(1).Right, 2);
    EXPECT_EQ(b(2).Left, 1);
    EXPECT_EQ(b(4).Right, 5);
    EXPECT_EQ(b(5).Left, 4);
    // Down and up a column.
    EXPECT_EQ(b(2).Down, 6);
    EXPECT_EQ(b(6).Down, 10);
    EXPECT_EQ(b(10).Up, 6);
    // From the last row down to Next (which sits under its right end), and back up.
    EXPECT_EQ(b(12).Down, next);
    EXPECT_EQ(b(next).Up, 12);
    // Up from the top row wraps round to the bottom of the page.
    EXPECT_TRUE(b(4).Up == 12 || b(4).Up == next);
    // The last page: the title and Previous reach each other.
    const TMenuPage& last = l.Pages[1];
    ASSERT_EQ(last.Buttons.size(), 2u);
    const int previous = NumberOf(last, FindButton(last, TMenuButton::TKind::Previous));
    EXPECT_EQ(last.Buttons[0].Down, previous);
    EXPECT_EQ(last.Buttons[size_t(previous - 1)].Up, 1);
}

TEST(PictureMenu, TheHighlightIsAFrameAroundPictureAndNameInOneInk) {
    for (const bool pal : {true, false}) {
        const TVideoStandard& standard = TVideoStandard::Of(pal);
        const QImage map(ColorMapFile(ProgramFolder(), standard.Name, QStringLiteral("red")));
        ASSERT_FALSE(map.isNull());
        TMenuSettings menu;
        menu.Style = TMenuStyle::Grid;
        menu.Aspect = TMenuAspect::Wide;
        const TMenuLayout l = RunMenuLayout(menu, Names(13), standard);
        ASSERT_TRUE(l.Wide);
        const QImage normal = DrawHighlightPicture(map, l, 0, false);
        const QImage framed = DrawHighlightPicture(map, l, 0, true);
        ASSERT_EQ(framed.format(), QImage::Format_Indexed8);
        ASSERT_EQ(framed.size(), QSize(720, standard.FrameHeight));
        // Ink only inside the buttons; the frame runs round each picture button's edge; the
        // picture itself stays clear in every state.
        for (int y = 0; y < framed.height(); ++y) {
            for (int x = 0; x < framed.width(); ++x) {
                const int index = framed.pixelIndex(x, y);
                ASSERT_LE(index, 1);
                if (index == 0)
                    continue;
                bool inside = false;
                for (const TMenuButton& b : l.Pages[0].Buttons)
                    inside = inside || b.Box.contains(x, y);
                ASSERT_TRUE(inside) << x << "," << y;
            }
        }
        for (const TMenuButton& b : l.Pages[0].Buttons) {
            if (b.PictureRect.isEmpty())
                continue;
            const QRect box = b.Box;
            for (const QPoint& edge : {box.topLeft(), box.bottomRight(),
                                       QPoint(box.center().x(), box.top() + 1),
                                       QPoint(box.left() + 1, box.center().y())}) {
                EXPECT_EQ(framed.pixelIndex(edge), 1);
                EXPECT_EQ(normal.pixelIndex(edge), 0);
            }
            const QRect picture = l.ToFrame(b.PictureRect).toAlignedRect().adjusted(2, 2, -2, -2);
            for (int y = picture.top(); y <= picture.bottom(); y += 3) {
                for (int x = picture.left(); x <= picture.right(); x += 3) {
                    ASSERT_EQ(framed.pixelIndex(x, y), 0) << "title " << b.Title;
                }
            }
        }
        // The letterbox copy: the same ink squeezed into the middle three quarters, and buttons
        // moved with it onto even lines.
        const QImage box = LetterboxPicture(framed);
        const TMenuLayout lb = LetterboxLayout(l);
        const int h = standard.FrameHeight;
        for (int y = 0; y < h; ++y) {
            if (y >= h / 8 && y < h - h / 8)
                continue;
            for (int x = 0; x < 720; x += 4)
                ASSERT_EQ(box.pixelIndex(x, y), 0);
        }
        for (size_t i = 0; i < l.Pages[0].Buttons.size(); ++i) {
            const QRect a = l.Pages[0].Buttons[i].Box, c = lb.Pages[0].Buttons[i].Box;
            EXPECT_EQ(c.left(), a.left());
            EXPECT_NEAR(c.top(), LetterboxLine(h, a.top()), 1);
            EXPECT_NEAR(c.height(), a.height() * 3 / 4, 3);
            EXPECT_EQ(c.top() % 2, 0);
            EXPECT_EQ((c.bottom() + 1) % 2, 0);
            if (l.Pages[0].Buttons[i].PictureRect.isEmpty())
                continue;
            // The frame's top edge keeps at least two of its four lines (one in each field).
            int ink = 0;
            for (int y = c.top(); y < c.top() + 4; ++y)
                ink += box.pixelIndex(c.center().x(), y);
            EXPECT_GE(ink, 2);
        }
    }
}

namespace {

// A clip that starts black for `blackSeconds` and shows a test picture after, with sound.
QString ClipWithDarkStart(const QString& dir, const QString& name, double blackSeconds,
                          const QString& size = QStringLiteral("320x240"),
                          const QStringList& extra = {}) {
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=%1:r=25:d=%2[b];testsrc=s=%1:r=25:d=3[t];"
                                    "[b][t]concat")
                         .arg(size)
                         .arg(blackSeconds)};
    return MakeClip(dir, name, args + extra);
}

TVideoFile TitleOf(const QString& source, qint64 length, int width, int height) {
    TVideoFile t;
    t.Source = source;
    t.DestinationTitle = QFileInfo(source).completeBaseName();
    t.TimeStart = 0;
    t.TimeEnd = length;
    t.TrimmedLength = length;
    t.Duration = length;
    t.SourceWidth = width;
    t.SourceHeight = height;
    return t;
}

} // namespace

TEST(PictureMenu, ATitlesPictureSkipsDarkFramesKeepsItsCropAndShapeAndStaysInside) {
    QTemporaryDir dir;
    // 10 % of 5 s is half a second into two black seconds: the picture comes later, with detail.
    const QString dark = ClipWithDarkStart(dir.path(), QStringLiteral("dark.mkv"), 2);
    ASSERT_FALSE(dark.isEmpty());
    TVideoFile title = TitleOf(dark, 5'000'000, 320, 240);
    EXPECT_EQ(DefaultPictureTime(title), 500'000);
    TTitlePicture p = TitlePicture(title);
    ASSERT_FALSE(p.Picture.isNull()) << p.Error.toStdString();
    EXPECT_GE(p.Time, 2'000'000);
    EXPECT_LT(p.Time, 3'000'000);
    EXPECT_TRUE(PictureHasDetail(p.Picture));
    EXPECT_EQ(p.Picture.size(), QSize(320, 240));

    // A chosen time is used as it is, even on a black frame; one past the end is kept inside.
    title.MenuPictureTime = 1'000'000;
    p = TitlePicture(title);
    EXPECT_NEAR(double(p.Time), 1e6, 40'000);
    EXPECT_FALSE(PictureHasDetail(p.Picture));
    bool clamped = false;
    EXPECT_EQ(ClampPictureTime(title, 60'000'000, &clamped), 5'000'000 - 40'000);
    EXPECT_TRUE(clamped);
    EXPECT_EQ(ClampPictureTime(title, -5, &clamped), 0);
    EXPECT_TRUE(clamped);
    EXPECT_EQ(ClampPictureTime(title, 1'000'000, &clamped), 1'000'000);
    EXPECT_FALSE(clamped);
    title.MenuPictureTime = 60'000'000;
    p = TitlePicture(title);
    ASSERT_FALSE(p.Picture.isNull());
    EXPECT_GT(p.Time, 4'800'000);

    // The trim counts: the picture's time is within the trimmed title.
    TVideoFile trimmed = title;
    trimmed.MenuPictureTime = -1;
    trimmed.TimeStart = 2'000'000;
    trimmed.TrimmedLength = 3'000'000;
    p = TitlePicture(trimmed);
    EXPECT_NEAR(double(p.Time), 300'000, 40'000);

    // Left half red, right half blue: cropping the left half leaves a blue picture of the
    // right half's shape.
    const QString halves = MakeClip(
        dir.path(), QStringLiteral("halves.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=red:s=160x240:d=1[a];color=c=blue:s=160x240:d=1[b];[a][b]hstack")});
    ASSERT_FALSE(halves.isEmpty());
    TVideoFile cropped = TitleOf(halves, 1'000'000, 320, 240);
    cropped.CropLeft = 160;
    cropped.MenuPictureTime = 500'000;
    p = TitlePicture(cropped);
    ASSERT_FALSE(p.Picture.isNull());
    EXPECT_EQ(p.Picture.size(), QSize(160, 240));
    const QColor centre = p.Picture.pixelColor(80, 120);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 40);

    // A 16:9 PAL DVD picture (720x576 with wide pixels) comes out in its shape.
    const QString anamorphic =
        ClipWithDarkStart(dir.path(), QStringLiteral("wide.mpg"), 0.2, QStringLiteral("720x576"),
                          {QStringLiteral("-target"), QStringLiteral("pal-dvd"),
                           QStringLiteral("-aspect"), QStringLiteral("16:9")});
    ASSERT_FALSE(anamorphic.isEmpty());
    p = TitlePicture(TitleOf(anamorphic, 3'200'000, 720, 576));
    ASSERT_FALSE(p.Picture.isNull());
    EXPECT_NEAR(double(p.Picture.width()) / p.Picture.height(), 16.0 / 9.0, 0.03);

    // A file that holds no picture is named.
    TVideoFile none = TitleOf(dir.filePath(QStringLiteral("nothing.mkv")), 1'000'000, 320, 240);
    p = TitlePicture(none);
    EXPECT_TRUE(p.Picture.isNull());
    EXPECT_TRUE(p.Error.contains(QStringLiteral("nothing.mkv"))) << p.Error.toStdString();
}

namespace {

// One premenu per standard and shape, and one title clip per standard, made once.
QString Premenu(bool pal, bool wide) {
    static QTemporaryDir dir;
    static std::map<std::pair<bool, bool>, QString> made;
    auto it = made.find({pal, wide});
    if (it != made.end())
        return it->second;
    const QString target = pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd");
    const QString size = pal ? QStringLiteral("720x576") : QStringLiteral("720x480");
    const QString rate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
    return made[{pal, wide}] = MakeClip(
               dir.path(), QStringLiteral("%1-%2.mpg").arg(target).arg(wide ? 169 : 43),
               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=navy:s=%1:r=%2:d=1").arg(size, rate),
                QStringLiteral("-target"), target, QStringLiteral("-aspect"),
                wide ? QStringLiteral("16:9") : QStringLiteral("4:3")});
}

QString TitleClip(bool pal) {
    static QTemporaryDir dir;
    static std::map<bool, QString> made;
    auto it = made.find(pal);
    if (it != made.end())
        return it->second;
    const QString target = pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd");
    const QString size = pal ? QStringLiteral("720x576") : QStringLiteral("720x480");
    const QString rate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
    return made[pal] = MakeClip(
               dir.path(), target + QStringLiteral("-title.mpg"),
               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=s=%1:r=%2:d=0.6").arg(size, rate), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=sample_rate=48000:d=0.6"), QStringLiteral("-target"), target});
}

} // namespace

TEST(PictureMenu, GridDiscsPassTheCheckOnPalAndNtscAt43And169) {
    for (const bool pal : {true, false})
        for (const bool wide : {false, true})
            for (const int n : {1, 7, 13, 40}) {
                const std::string what = What(TMenuStyle::Grid, n, pal ? 576 : 480, wide);
                QTemporaryDir w;
                ASSERT_FALSE(Premenu(pal, wide).isEmpty());
                ASSERT_FALSE(TitleClip(pal).isEmpty());
                TMenuSettings menu;
                menu.Style = TMenuStyle::Grid;
                menu.Aspect = wide ? TMenuAspect::Wide : TMenuAspect::Standard;
                const TVideoStandard& standard = TVideoStandard::Of(pal);
                const TMenuLayout layout = RunMenuLayout(menu, Names(n), standard);
                // Page 0 from premenu.mpg, the others from pictures of their own.
                for (int p = 0; p < static_cast<int>(layout.Pages.size()); ++p)
                    QFile::link(Premenu(pal, wide),
                                MenuPageFile(w.path(), QStringLiteral("premenu"), p,
                                             QStringLiteral("mpg")));
                for (int i = 1; i <= n; ++i)
                    QFile::link(TitleClip(pal), w.filePath(QStringLiteral("title%1.mpg").arg(i)));
                const TStepResult sub =
                    MakeMenuSubpictures(ProgramFolder(), w.path(), standard, menu, layout);
                ASSERT_TRUE(sub.Ok) << what << ": " << sub.Message.toStdString();
                const TStepResult dvd = AuthorDvd(w.path(), n, standard, &layout);
                ASSERT_TRUE(dvd.Ok) << what << ": " << dvd.Message.toStdString()
                                    << dvd.LogLines.join(QLatin1Char('\n')).toStdString();
                TDiscPlan plan;
                plan.WithMenu = true;
                plan.TitleLengths.assign(size_t(n), 600'000);
                const TDiscCheckResult check =
                    CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), plan);
                EXPECT_TRUE(check.Ok) << what << ": " << check.Failure.toStdString();

                // The menus' video attributes and subpicture streams as a player reads them.
                dvd_reader_t* reader = DVDOpen(
                    QFile::encodeName(w.filePath(QStringLiteral("dvd_out"))).constData());
                ASSERT_NE(reader, nullptr);
                ifo_handle_t* vts = ifoOpen(reader, 1);
                ASSERT_NE(vts, nullptr);
                const vtsi_mat_t* mat = vts->vtsi_mat;
                EXPECT_EQ(mat->vtsm_video_attr.display_aspect_ratio, wide ? 3 : 0) << what;
                EXPECT_EQ(mat->nr_of_vtsm_subp_streams, 1) << what;
                ifoClose(vts);
                DVDClose(reader);
                // A 16:9 menu carries the letterbox stream beside the widescreen one.
                const TProcessResult probe = RunProcess(
                    QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_type,id"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), w.filePath(QStringLiteral("menu.mpg"))});
                const QString streams = QString::fromLatin1(probe.Out);
                EXPECT_TRUE(streams.contains(QStringLiteral("subtitle,0x20"))) << what;
                EXPECT_EQ(streams.contains(QStringLiteral("subtitle,0x21")), wide)
                    << what << ": " << streams.toStdString();
            }
}
