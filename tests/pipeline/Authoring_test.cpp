/*
 * Tests for DVD authoring, from the text files it writes to the finished disc. Pure-function tests
 * compare the spumux and dvdauthor XML line by line, and check chapter lists, the cells placed
 * around the disc's middle, and the highlight pictures drawn for menu pages. Fixture tests run a
 * whole conversion through the application, then play the result with libdvdnav through TNavigator
 * to follow menu buttons into titles and back. Other fixture tests narrow PATH to a temporary Bin
 * folder holding a real, scripted or absent dvdauthor and spumux, and check that each failure ends
 * the run with one report.
 */
#include "pipeline/Authoring.h"
#include "pipeline/CreationRun.h"
#include "pipeline/ExternalProgram.h"
#include "pipeline/Subpictures.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <dvdnav/dvdnav.h>
#include <set>

namespace {

// Reads the file as raw bytes, so line endings take part in the comparison; a file that cannot be
// read gives an empty array and the comparison fails.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Ends each line with CR LF, e.g. {"a", "b"} gives "a\r\nb\r\n", matching the endings
// WriteCrLfFile is expected to write.
QByteArray Expected(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

} // namespace

namespace {
// Builds a menu for titles named "Title 1" to "Title n" in Arial at size 28; height is the menu
// picture's line count, 576 unless given.
TMenuLayout Layout(int titles, int height = 576) {
    QStringList names;
    for (int i = 1; i <= titles; ++i)
        names << QStringLiteral("Title %1").arg(i);
    return LayOutMenu(names, QStringLiteral("Arial"), 28, height);
}
} // namespace

// The work folder's name holds a quote, an ampersand and angle brackets, so every path written
// into an attribute must come out as XML entities.
TEST(ControlFiles, SpumuxXmlEscapesTheWorkFolderAndDeclaresEveryButton) {
    QTemporaryDir root;
    const QString w = root.filePath(QStringLiteral("My \"DVD\" & <Co>/1"));
    ASSERT_TRUE(QDir().mkpath(w));
    const TMenuLayout layout = Layout(2);
    ASSERT_TRUE(WriteCrLfFile(w + QStringLiteral("/spumux.xml"), SpumuxXmlLines(w, layout, 0)));
    // Expected escaped path: " becomes &quot;, & becomes &amp;, and < > become &lt; &gt;.
    const QString e = root.path() + QStringLiteral("/My &quot;DVD&quot; &amp; &lt;Co&gt;/1");
    const QRect b1 = layout.Pages[0].Buttons[0].Box, b2 = layout.Pages[0].Buttons[1].Box;
    // QRect's right() and bottom() are the last pixel inside, so the exclusive x1 and y1 are one
    // more. With two buttons, up and down both lead to the other button, while left and right stay
    // on the same one.
    auto button = [](const char* name, const QRect& r, const char* other) {
        return QStringLiteral("<button name=\"%1\" x0=\"%2\" y0=\"%3\" x1=\"%4\" y1=\"%5\" up=\"%6\" down=\"%6\" "
                              "left=\"%1\" right=\"%1\"/>")
            .arg(QLatin1String(name))
            .arg(r.left())
            .arg(r.top())
            .arg(r.right() + 1)
            .arg(r.bottom() + 1)
            .arg(QLatin1String(other));
    };
    // Compares bytes, so the line order, each attribute on its own line and the CR LF endings must
    // all match.
    EXPECT_EQ(ReadAll(w + QStringLiteral("/spumux.xml")),
              Expected({QStringLiteral("<subpictures>"), QStringLiteral("<stream>"), QStringLiteral("<spu"),
                        QStringLiteral("force=\"yes\""), QStringLiteral("start=\"00:00:00.00\""),
                        QStringLiteral("image=\"") + e + QStringLiteral("/normal.png\""),
                        QStringLiteral("select=\"") + e + QStringLiteral("/selected.png\""),
                        QStringLiteral("highlight=\"") + e + QStringLiteral("/active.png\">"), button("b1", b1, "b2"),
                        button("b2", b2, "b1"), QStringLiteral("</spu>"), QStringLiteral("</stream>"),
                        QStringLiteral("</subpictures>")}));
    // Later pages have their own pictures.
    const QStringList page2 = SpumuxXmlLines(w, Layout(60), 1);
    // Index 5 is the image attribute (after subpictures, stream, spu, force and start); page index
    // 1 uses normal2.png instead of normal.png.
    EXPECT_EQ(page2[5], QStringLiteral("image=\"") + e + QStringLiteral("/normal2.png\""));
}

// For one title, the menu manager jumps straight to the titleset menu. Its root menu restores the
// highlighted button from g4, and the title sets g4 to button 1 times 1024 before calling the
// menu. The expected vob line keeps its two spaces before pause because the comparison is exact.
TEST(ControlFiles, DvdauthorXmlForOneAndManyPages) {
    const QString w = QStringLiteral("/tmp/a b/1");
    const TMenuLayout one = Layout(1);
    const QStringList lines = DvdauthorXmlLines(1, w, &one);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("<dvdauthor dest=\"/tmp/a b/1/dvd_out\">"), QStringLiteral("<vmgm>"),
                                  QStringLiteral("<menus>"), QStringLiteral("<pgc entry=\"title\">"),
                                  QStringLiteral("<post>jump titleset 1 menu;</post>"), QStringLiteral("</pgc>"),
                                  QStringLiteral("</menus>"), QStringLiteral("</vmgm>"), QStringLiteral("<titleset>"),
                                  QStringLiteral("<menus>"), QStringLiteral("<pgc entry=\"root\">"),
                                  QStringLiteral("<pre> if (g4 ne 0) { button = g4; g4 = 0; } </pre>"),
                                  QStringLiteral("<button name=\"b1\"> jump title 1; </button>"),
                                  QStringLiteral("<vob file=\"/tmp/a b/1/menu.mpg\" pause=\"inf\"/>"),
                                  QStringLiteral("</pgc>"), QStringLiteral("</menus>"), QStringLiteral("<titles>"),
                                  QStringLiteral("<pgc>"),
                                  QStringLiteral("<vob file=\"/tmp/a b/1/title1.mpg\"  pause=\"3\"/>"),
                                  QStringLiteral("<post> g4 = 1024; call menu; </post>"), QStringLiteral("</pgc>"),
                                  QStringLiteral("</titles>"), QStringLiteral("</titleset>"),
                                  QStringLiteral("</dvdauthor>")}));

    // Several pages: each its own menu with arrows; a title returns to its own button on the page
    // that holds it (g4: the button times 1024).
    const TMenuLayout many = Layout(80);
    // At least three pages are needed so that jumps to menus 2 and 3 and both arrow buttons exist.
    ASSERT_GE(many.Pages.size(), 3u);
    const QStringList m = DvdauthorXmlLines(80, w, &many);
    const QString all = m.join(QLatin1Char('\n'));
    // The root menu's pre command sends the player to the page held in g1 and clears g1, so a
    // title on a later page returns to that page.
    EXPECT_TRUE(all.contains(QStringLiteral("<pre> if (g1 eq 2) { g1 = 0; jump menu 2; } if (g1 eq 3) { g1 = 0; jump menu 3; }")));
    EXPECT_TRUE(m.contains(QStringLiteral("<button name=\"next\"> jump menu 2; </button>")));
    EXPECT_TRUE(m.contains(QStringLiteral("<button name=\"prev\"> jump menu 1; </button>")));
    EXPECT_TRUE(m.contains(QStringLiteral("<vob file=\"/tmp/a b/1/menu3.mpg\" pause=\"inf\"/>")));
    // The first title on the last page gets the last page's number in g1 together with its button.
    const int last = many.Pages.back().Buttons.front().Title;
    EXPECT_TRUE(m.contains(QStringLiteral("<button name=\"b%1\"> jump title %1; </button>").arg(last)));
    const qsizetype vob = m.indexOf(QStringLiteral("<vob file=\"/tmp/a b/1/title%1.mpg\"  pause=\"3\"/>").arg(last));
    ASSERT_GT(vob, 0);
    // With three pages and button 2, for example, this reads "g1 = 3; g4 = 2048; call menu;".
    EXPECT_EQ(m[vob + 1], QStringLiteral("<post> g1 = %1; g4 = %2; call menu; </post>")
                              .arg(many.Pages.size())
                              .arg(many.ButtonOfTitle(last) * 1024));
    // Titles on the first page set only g4, because the root menu is already that page.
    for (int t = 1; t < static_cast<int>(many.Pages[0].Buttons.size()); ++t)
        EXPECT_TRUE(m.contains(QStringLiteral("<post> g4 = %1; call menu; </post>").arg(t * 1024))) << t;

    // Without a menu: the disc starts title 1 and each title plays on into the next; chapters.
    const QStringList plain = DvdauthorXmlLines(2, w, nullptr, {QStringLiteral("0:00:00,0:05:00"), QString()});
    EXPECT_EQ(plain, (QStringList{QStringLiteral("<dvdauthor dest=\"/tmp/a b/1/dvd_out\">"), QStringLiteral("<vmgm>"),
                                  QStringLiteral("<fpc>jump title 1;</fpc>"), QStringLiteral("</vmgm>"),
                                  QStringLiteral("<titleset>"), QStringLiteral("<titles>"), QStringLiteral("<pgc>"),
                                  QStringLiteral("<vob file=\"/tmp/a b/1/title1.mpg\" chapters=\"0:00:00,0:05:00\"/>"),
                                  QStringLiteral("<post> jump title 2; </post>"), QStringLiteral("</pgc>"),
                                  QStringLiteral("<pgc>"), QStringLiteral("<vob file=\"/tmp/a b/1/title2.mpg\"/>"),
                                  QStringLiteral("<post> exit; </post>"), QStringLiteral("</pgc>"),
                                  QStringLiteral("</titles>"), QStringLiteral("</titleset>"), QStringLiteral("</dvdauthor>")}));
}

// Marks start at 0:00:00 and repeat every interval in minutes, written as h:mm:ss, while they fall
// strictly before the end.
TEST(ControlFiles, ChapterMarksEveryIntervalFromTheTitlesStart) {
    const qint64 minute = 60'000'000;
    EXPECT_EQ(ChapterList(12 * minute, 5), QStringLiteral("0:00:00,0:05:00,0:10:00"));
    // A mark at exactly the length is not written, so 10 minutes at 5 gives only two marks.
    EXPECT_EQ(ChapterList(10 * minute, 5), QStringLiteral("0:00:00,0:05:00"));
    // A list that would hold only the start mark comes back empty, as does an interval of 0.
    EXPECT_EQ(ChapterList(5 * minute, 5), QString());
    EXPECT_EQ(ChapterList(150 * minute, 60), QStringLiteral("0:00:00,1:00:00,2:00:00"));
    EXPECT_EQ(ChapterList(12 * minute, 0), QString());
}

// Each case gives a title and where the disc's middle falls in it (From and To, 0 and 0 when it
// falls elsewhere). It also gives the span that must hold plain cells and the widest allowed gap
// between cells in that span.
TEST(ControlFiles, DoubleLayerCellsKeepTheChaptersAndFillTheGapsEveryFewSeconds) {
    const qint64 s = 1'000'000;
    struct TCase {
        const char* What;
        qint64 Length;
        QString Chapters;
        qint64 From, To;           // the disc's middle in the title
        qint64 PlainFrom, PlainTo; // where the plain cells must lie
        qint64 MostGap;            // the largest distance between cells there
    };
    const TCase cases[] = {
        {"one minute, no chapters", 60 * s, QString(), 0, 0, 0, 60 * s, 2 * s},
        {"twelve minutes, three chapters", 720 * s, ChapterList(720 * s, 5), 0, 0, 0, 720 * s,
         4'500'000},
        {"two hours, the middle inside", 7200 * s, ChapterList(7200 * s, 5), 3000 * s, 3600 * s,
         3000 * s, 3600 * s, 4'500'000},
        {"two hours, the middle elsewhere", 7200 * s, ChapterList(7200 * s, 5), 0, 0, 0, 7200 * s,
         40 * s},
        {"three hours, chapters every minute", 10800 * s, ChapterList(10800 * s, 1), 0, 0, 0,
         10800 * s, 60 * s},
    };
    for (const TCase& c : cases) {
        // Cells come back as start times, each flagged as a chapter or a plain cell.
        const TTitleCells cells = LayerBreakCells(c.Length, c.Chapters, c.From, c.To);
        // The user's chapter marks stay exactly the chapters; a title without marks starts one.
        std::vector<qint64> chapters, plain;
        for (const TCellStart& cell : cells)
            (cell.Chapter ? chapters : plain).push_back(cell.Microseconds);
        const QStringList marks = c.Chapters.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Three chapter marks give three chapter cells; no marks still give one chapter cell at 0.
        EXPECT_EQ(chapters.size(), std::max<size_t>(1, size_t(marks.size()))) << c.What;
        EXPECT_EQ(chapters.front(), 0) << c.What;
        // A program chain holds at most 255 cells; the starts are in order, more than a picture
        // group apart, and leave no cell that could come out empty next to a chapter or at the
        // title's end.
        EXPECT_LE(cells.size(), 255u) << c.What;
        for (size_t i = 1; i < cells.size(); ++i) {
            const qint64 gap = cells[i].Microseconds - cells[i - 1].Microseconds;
            // A gap touching a chapter cell must be at least 1.5 s; between two plain cells, at
            // least 1 s.
            EXPECT_GE(gap, cells[i].Chapter || cells[i - 1].Chapter ? 1'500'000 : 1'000'000)
                << c.What;
        }
        // No cell may start in the title's last 1.5 s.
        EXPECT_LE(cells.back().Microseconds, c.Length - 1'500'000) << c.What;
        ASSERT_GT(plain.size(), 10u) << c.What;
        EXPECT_GE(plain.front(), c.PlainFrom) << c.What;
        EXPECT_LT(plain.back(), c.PlainTo) << c.What;
        // Walks every cell, chapters included, inside the plain span, and checks the gap from the
        // span's start or from the previous cell.
        qint64 from = c.PlainFrom;
        for (const TCellStart& cell : cells) {
            if (cell.Microseconds < c.PlainFrom || cell.Microseconds >= c.PlainTo)
                continue;
            EXPECT_LE(cell.Microseconds - from, c.MostGap) << c.What << " at " << cell.Microseconds;
            from = cell.Microseconds;
        }
        // The gap after the last cell runs to the span's end, or to 1.5 s before the title's end
        // if that comes first.
        EXPECT_LE(std::min(c.PlainTo, c.Length - 1'500'000) - from, c.MostGap) << c.What;
    }

    // The disc's middle, 48% to 58% of the titles' bytes, as times in the titles it falls in.
    using TRanges = std::vector<std::pair<qint64, qint64>>;
    // 200 bytes in all, so the middle is bytes 96 to 116. Title 1 holds 96 to 100, which is 96% to
    // 100% of its 10 s, giving 9.6 s to 10 s. Title 2 holds its first 16 bytes, which is 16% of 20
    // s, giving 0 to 3.2 s.
    EXPECT_EQ(DiscMiddleInTitles({100, 100}, {10 * s, 20 * s}),
              (TRanges{{9'600'000, 10 * s}, {0, 3'200'000}}));
    // 100 bytes, middle 48 to 58, all inside title 2's bytes 10 to 90. That is 38/80 to 48/80 of 8
    // s, giving 3.8 s to 4.8 s; titles outside the middle get {0, 0}.
    EXPECT_EQ(DiscMiddleInTitles({10, 80, 10}, {s, 8 * s, s}),
              (TRanges{{0, 0}, {3'800'000, 4'800'000}, {0, 0}}));
}

TEST(ControlFiles, CellsReplaceTheChapterListAndTheLastCellPauses) {
    const QString w = QStringLiteral("/tmp/a b/1");
    // Three cells: a chapter at 0, a plain cell at 3 s and a chapter at 10 s.
    const TTitleCells cells{{0, true}, {3'000'000, false}, {10'000'000, true}};
    // Each cell ends where the next starts, in seconds with three decimals. The last cell has no
    // end, and %1 stands for its pause attribute or for nothing.
    const QStringList vob{QStringLiteral("<vob file=\"/tmp/a b/1/title1.mpg\">"),
                          QStringLiteral("<cell start=\"0.000\" end=\"3.000\" chapter=\"1\"/>"),
                          QStringLiteral("<cell start=\"3.000\" end=\"10.000\"/>"),
                          QStringLiteral("<cell start=\"10.000\" chapter=\"1\"%1/>"),
                          QStringLiteral("</vob>")};
    const QString chapters = QStringLiteral("0:00:00,0:00:10");
    // Without a menu the title plays on; with one, it pauses 3 s at its end before the menu.
    const QStringList plain = DvdauthorXmlLines(2, w, nullptr, {chapters, chapters}, {cells});
    const qsizetype at = plain.indexOf(vob[0]);
    ASSERT_GT(at, 0);
    // Title 1's vob block spans five lines and has no chapters attribute; its post command follows
    // right after.
    EXPECT_EQ(plain.mid(at, 5).join(QLatin1Char('\n')), vob.join(QLatin1Char('\n')).arg(QString()));
    EXPECT_EQ(plain[at + 5], QStringLiteral("<post> jump title 2; </post>"));
    // A title without cells keeps its chapter list.
    EXPECT_TRUE(plain.contains(
        QStringLiteral("<vob file=\"/tmp/a b/1/title2.mpg\" chapters=\"0:00:00,0:00:10\"/>")));
    const TMenuLayout one = Layout(1);
    const QStringList menu = DvdauthorXmlLines(1, w, &one, {chapters}, {cells});
    const qsizetype m = menu.indexOf(vob[0]);
    ASSERT_GT(m, 0);
    // With a menu, the last cell carries the 3 s pause instead of the vob line.
    EXPECT_EQ(menu.mid(m, 5).join(QLatin1Char('\n')),
              vob.join(QLatin1Char('\n')).arg(QStringLiteral(" pause=\"3\"")));
}

// The labels cover an ampersand with quotes, Cyrillic text, an empty name and one too long for a
// line. They are drawn for both heights and for 1, 5 and 40 titles, so layouts of one and several
// pages are checked.
TEST(HighlightPictures, InkOnlyInsideTheButtonsPaletteAndTransparency) {
    const QStringList names{QStringLiteral("Sommer & Sonne 'quoted' (2019)"), QStringLiteral("vfr clip"),
                            QStringLiteral("Ёлка в Москве"), QString(),
                            QStringLiteral("A name far too long for any line of a television menu, going on and on")};
    for (const int height : {576, 480}) {
        for (const int titles : {1, 5, 40}) {
            QStringList labels;
            for (int i = 0; i < titles; ++i)
                labels << names[i % names.size()];
            const TMenuLayout layout = LayOutMenu(labels, QStringLiteral("Arial"), 28, height);
            QImage map(720, height, QImage::Format_Indexed8);
            // Index 0 is transparent white and index 1 the blue ink; the output must keep this
            // table unchanged.
            map.setColorTable({qRgba(255, 255, 255, 0), qRgb(0, 0, 255)});
            map.fill(0);
            for (int page = 0; page < static_cast<int>(layout.Pages.size()); ++page) {
                const QImage pic = DrawHighlightPicture(map, layout, page);
                ASSERT_FALSE(pic.isNull());
                EXPECT_EQ(pic.size(), map.size());
                EXPECT_EQ(pic.colorTable(), map.colorTable());
                const auto& buttons = layout.Pages[page].Buttons;
                std::vector<int> ink(buttons.size(), 0);
                int outside = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < 720; ++x) {
                        // Only ink pixels, index 1, are checked; every one must fall in some
                        // button box.
                        if (pic.pixelIndex(x, y) != 1)
                            continue;
                        bool inside = false;
                        // A pixel inside overlapping boxes counts toward each of them.
                        for (size_t b = 0; b < buttons.size(); ++b)
                            if (buttons[b].Box.contains(x, y)) {
                                ++ink[b];
                                inside = true;
                            }
                        outside += inside ? 0 : 1;
                    }
                EXPECT_EQ(outside, 0) << height << " lines, " << titles << " titles, page " << page;
                for (size_t b = 0; b < buttons.size(); ++b)
                    EXPECT_GT(ink[b], 20) << "button " << b + 1 << " of page " << page + 1 << " is invisible";
            }
        }
    }
    // Saved as PNG it keeps the palette and transparent white.
    QTemporaryDir dir;
    QImage map(720, 576, QImage::Format_Indexed8);
    // Here index 0 is opaque white, yet after drawing and saving it reads back with alpha 0; index
    // 1 keeps its red.
    map.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0)});
    map.fill(0);
    const QImage pic = DrawHighlightPicture(map, Layout(1), 0);
    ASSERT_TRUE(pic.save(dir.filePath(QStringLiteral("p.png"))));
    const QImage back(dir.filePath(QStringLiteral("p.png")));
    EXPECT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(qAlpha(back.color(0)), 0);
    EXPECT_EQ(back.color(1), qRgb(255, 0, 0));
    // A null map gives a null picture, and so does a page past the layout's last one (one title
    // has only page 0).
    EXPECT_TRUE(DrawHighlightPicture(QImage(), Layout(1), 0).isNull());
    EXPECT_TRUE(DrawHighlightPicture(map, Layout(1), 1).isNull());
}

namespace {

// Plays an authored folder with libdvdnav the way a player does.
class TNavigator {
public:
    // Positioning by program chain makes the reported title and part follow program chains; Ok is
    // false when the folder cannot be opened as a disc.
    explicit TNavigator(const QString& folder) {
        Ok = dvdnav_open(&Nav, QFile::encodeName(folder).constData()) == DVDNAV_STATUS_OK;
        if (Ok)
            dvdnav_set_PGC_positioning_flag(Nav, 1);
    }
    ~TNavigator() {
        if (Nav)
            dvdnav_close(Nav);
    }
    // Reads until the menu's still frame; returns the number of buttons it offers (-1: none).
    int RunToMenu() {
        for (int guard = 0; guard < 200000; ++guard) {
            int event = 0, len = 0;
            if (dvdnav_get_next_block(Nav, Buf, &event, &len) != DVDNAV_STATUS_OK)
                return -1;
            // A still in the titleset menu domain is the menu waiting for input; btn_ns is the
            // button count in its highlight data.
            if (event == DVDNAV_STILL_FRAME) {
                if (dvdnav_is_domain_vtsm(Nav)) {
                    pci_t* pci = dvdnav_get_current_nav_pci(Nav);
                    return pci ? pci->hli.hl_gi.btn_ns : -1;
                }
                dvdnav_still_skip(Nav);
            } else if (event == DVDNAV_WAIT) {
                dvdnav_wait_skip(Nav);
            } else if (event == DVDNAV_STOP) {
                return -1;
            } else if (event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vts(Nav)) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(Nav, &title, &part);
                TitlesSeen.insert(title);
            }
        }
        return -1;
    }
    // Selects and presses a button on the current menu, numbered from 1, using the latest
    // navigation packet.
    bool Activate(int button) {
        pci_t* pci = dvdnav_get_current_nav_pci(Nav);
        return pci && dvdnav_button_select_and_activate(Nav, pci, button) == DVDNAV_STATUS_OK;
    }
    // Reads until the first picture of a title; returns its number (-1: none).
    int RunToTitle() {
        for (int guard = 0; guard < 200000; ++guard) {
            int event = 0, len = 0;
            if (dvdnav_get_next_block(Nav, Buf, &event, &len) != DVDNAV_STATUS_OK || event == DVDNAV_STOP)
                return -1;
            if (event == DVDNAV_STILL_FRAME)
                dvdnav_still_skip(Nav);
            if (event == DVDNAV_WAIT)
                dvdnav_wait_skip(Nav);
            if (event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vts(Nav)) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(Nav, &title, &part);
                return title;
            }
        }
        return -1;
    }
    bool Ok = false;
    dvdnav_t* Nav = nullptr;
    // Filled only by RunToMenu.
    std::set<int> TitlesSeen;

private:
    // Holds one logical block of the disc for each read.
    uint8_t Buf[DVD_VIDEO_LB_LEN];
};

} // namespace

// Clips holds the source clips, Temp is the application's temporary folder, and Bin stands in for
// PATH in the failure tests.
class AuthoredDiscTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QTemporaryDir Temp;

    // Sets the norm combo, the temporary folder and whether the menu is skipped, then adds clips
    // of 1.5 s, 2.0 s, 2.5 s and so on, 0.5 s longer per title.
    void Prepare(int titles, bool skipMenu) {
        Start();
        App->SettingsForm->cmbNormType->setCurrentIndex(1);
        App->SettingsForm->edTempFolder->setText(Temp.path());
        App->SettingsForm->cbSkipMenu->setChecked(skipMenu);
        QStringList files;
        for (int i = 1; i <= titles; ++i)
            files << MakeTestClip(Clips.path(), QStringLiteral("t%1.mp4").arg(i), 1.0 + i * 0.5, 320, 240);
        Main().AddFilesFromOutside(files);
    }

    // A stand-in program in Bin: a shell script with the given body.
    void WriteProgram(const QString& name, const QByteArray& body) {
        QFile script(Bin.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        script.close();
        // Owner read, write and execute, so the run can start the script by name.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    }
    void LinkRealDvdauthor() {
        QFile::link(QStringLiteral("/usr/bin/dvdauthor"), Bin.filePath(QStringLiteral("dvdauthor")));
    }
    // Starts the run with Bin as the whole PATH.
    void StartWithOnlyBinOnPath() {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", Bin.path().toUtf8());
        Main().StartButtonClick();
        WaitForRun();
        qputenv("PATH", path);
    }

    QTemporaryDir Bin;
};

TEST_F(AuthoredDiscTest, MenuButtonsLeadToTheirTitlesAndBack) {
    Prepare(3, false);
    Main().StartButtonClick();
    WaitForRun();
    ASSERT_EQ(Main().LastOutcome.Result, TRunOutcome::Done) << Marks.join(QLatin1Char('\n')).toStdString();
    const QString dvd = Main().LastWorkFolder + QStringLiteral("/dvd_out");
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {dvd});
    const QString listing = QString::fromUtf8(ls.Out);
    // Titles in list order with their lengths, within one frame.
    const QRegularExpression re(QStringLiteral("(?:^|\\n)Title: (\\d+), Length: 00:00:(\\d+\\.\\d+)"));
    QList<double> lengths;
    for (auto it = re.globalMatch(listing); it.hasNext();)
        lengths << it.next().captured(2).toDouble();
    ASSERT_EQ(lengths.size(), 3) << listing.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lengths[i], 1.0 + (i + 1) * 0.5, 0.041) << listing.toStdString();

    TNavigator nav(dvd);
    ASSERT_TRUE(nav.Ok);
    // The disc must reach its menu with one button per title; pressing button 2 must play title 2
    // and then come back to the same three-button menu.
    ASSERT_EQ(nav.RunToMenu(), 3);
    ASSERT_TRUE(nav.Activate(2));
    EXPECT_EQ(nav.RunToTitle(), 2);
    EXPECT_EQ(nav.RunToMenu(), 3) << "the title returns to the menu";
}

TEST_F(AuthoredDiscTest, WithoutMenuTheDiscStartsTitleOne) {
    Prepare(2, true);
    Main().StartButtonClick();
    WaitForRun();
    ASSERT_EQ(Main().LastOutcome.Result, TRunOutcome::Done);
    TNavigator nav(Main().LastWorkFolder + QStringLiteral("/dvd_out"));
    ASSERT_TRUE(nav.Ok);
    // With the menu skipped, the first title the player reaches is title 1.
    EXPECT_EQ(nav.RunToTitle(), 1);
}

TEST_F(AuthoredDiscTest, MissingSpumuxEndsTheRunWithItsReport) {
    Prepare(1, false);
    // A PATH with dvdauthor but without spumux.
    LinkRealDvdauthor();
    StartWithOnlyBinOnPath();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    // The report says what failed and why.
    ASSERT_EQ(Marks.size(), 1);
    // One report, naming the step and the cause; the text after "|" names the program it concerns.
    EXPECT_TRUE(Marks[0].startsWith(QStringLiteral("Making the DVD menu failed: spumux could not be started")))
        << Marks[0].toStdString();
    EXPECT_TRUE(Marks[0].endsWith(QStringLiteral("|CLM_spumux")));
    EXPECT_TRUE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("spumux could not be started")));
    // No disc folder is left behind.
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out")));
}

TEST_F(AuthoredDiscTest, FailingDvdauthorEndsTheRunWithItsReport) {
    Prepare(1, true);
    // A dvdauthor that fails the way a broken one does: error output and a non-zero exit.
    ASSERT_NO_FATAL_FAILURE(WriteProgram(QStringLiteral("dvdauthor"), "echo 'ERR: no space left on device' >&2\nexit 1\n"));
    StartWithOnlyBinOnPath();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    // The report names the cause dvdauthor gave, and how it ended.
    EXPECT_EQ(Marks, QStringList{QStringLiteral("Building the DVD structure failed: no space left on device (dvdauthor "
                                                "failed with exit code 1)|CLM_dvdauthor")});
    // The run's outcome message is the report without its "|" suffix.
    EXPECT_EQ(Main().LastOutcome.Message + QStringLiteral("|CLM_dvdauthor"), Marks[0]);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("ERR: no space left on device")));
}

TEST_F(AuthoredDiscTest, KilledSpumuxEndsTheRunWithItsReport) {
    Prepare(1, false);
    // A spumux killed while it runs (by the user, or by the system short of memory).
    LinkRealDvdauthor();
    // The script kills itself with SIGKILL, so spumux ends by signal and not by exit code.
    ASSERT_NO_FATAL_FAILURE(WriteProgram(QStringLiteral("spumux"), "kill -KILL $$\n"));
    StartWithOnlyBinOnPath();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_EQ(Marks.size(), 1);
    // Only the start is fixed, because how a killed program is described follows "spumux ".
    EXPECT_TRUE(Marks[0].startsWith(QStringLiteral("Making the DVD menu failed: spumux "))) << Marks[0].toStdString();
    EXPECT_TRUE(Marks[0].endsWith(QStringLiteral("|CLM_spumux")));
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out")));
}

TEST_F(AuthoredDiscTest, MissingDvdauthorEndsTheRunWithItsReport) {
    Prepare(1, true);
    // A PATH without dvdauthor (and so without spumux, which a run without a menu does not need).
    StartWithOnlyBinOnPath();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_EQ(Marks.size(), 1);
    EXPECT_TRUE(Marks[0].startsWith(QStringLiteral("Building the DVD structure failed: dvdauthor could not be started")))
        << Marks[0].toStdString();
    EXPECT_TRUE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("dvdauthor could not be started")));
    // The converted title stays in the work folder, with the script to author it by hand.
    EXPECT_TRUE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/title1.mpg")));
    EXPECT_TRUE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvdauthor.sh")));
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")));
}
