/*
 * Tests LayOutMenu over a table of title counts, frame heights and font sizes, checking that
 * buttons stay inside the safe area on even lines, never overlap, navigate only within their page,
 * and that any shortened name ends in an ellipsis. A second test pins down when the size shrinks,
 * when a second column appears and which names get cut. A third builds a TMenuPreview on a widget
 * and checks that its labels sit where PreviewRect maps the layout's text rectangles, before and
 * after clicking Next. Names builds the title lists that all three tests share.
 */
#include "pipeline/MenuLayout.h"
#include "gui/MenuPreview.h"
#include "support/QtPrint.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

namespace {

// One of the odd names, and alone in a short list; the second test expects it to be cut with an
// ellipsis even at the smallest size.
const QString kLong =
    QStringLiteral("A name far too long for any line of a television menu, going on and on and on");

// Gives count names, numbered from 1; with odd set, the six entries repeat in order, so name 7
// equals name 1, otherwise name i is "Title i".
QStringList Names(int count, bool odd) {
    const QStringList odds{QStringLiteral("Sommer & Sonne 'quoted' (2019)"),
                           QStringLiteral("vfr clip"),
                           QStringLiteral("Ёлка в Москве — зима"),
                           QStringLiteral("Crème brûlée \"à la\" Günter"),
                           QStringLiteral("jumping quickly, gyp"),
                           kLong};
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << (odd ? odds[(i - 1) % odds.size()] : QStringLiteral("Title %1").arg(i));
    return names;
}

// One row of the table: the input list, frame height and point size, then the column and page
// counts the layout must produce.
struct TCase {
    int Titles;
    int Height;
    int FontSize;
    bool Odd;
    int Columns; // expected
    int Pages;   // expected; 0: more than one
};

} // namespace

TEST(MenuLayout, EveryCaseFitsTheSafeAreaWithoutOverlaps) {
    // For example, 24 short titles at 576 lines fit two columns on one page, while 37 spill onto a
    // second page.
    const TCase cases[] = {
        {1, 576, 28, false, 1, 1}, {3, 480, 28, false, 1, 1},  {6, 480, 28, true, 1, 1},
        {12, 480, 28, true, 2, 1}, {12, 576, 48, true, 1, 1},  {20, 576, 28, false, 2, 1},
        {36, 480, 28, true, 2, 0}, {24, 576, 28, false, 2, 1}, {37, 576, 28, false, 2, 2},
        {99, 480, 28, true, 2, 0}, {99, 576, 72, true, 2, 0},  {99, 576, 8, false, 2, 0},
        {6, 576, 28, true, 1, 1},
    };
    for (const TCase& c : cases) {
        const QStringList names = Names(c.Titles, c.Odd);
        const TMenuLayout layout = LayOutMenu(names, QStringLiteral("Arial"), c.FontSize, c.Height);
        const std::string what = std::to_string(c.Titles) + " titles, " + std::to_string(c.Height) +
                                 " lines, " + std::to_string(c.FontSize) + " pt";
        EXPECT_EQ(layout.Columns, c.Columns) << what;
        if (c.Pages > 0)
            EXPECT_EQ(layout.Pages.size(), size_t(c.Pages)) << what;
        else
            EXPECT_GT(layout.Pages.size(), 1u) << what;
        // The canvas is the frame height at 4:3, so 576 lines give 768 and 480 give 640.
        EXPECT_EQ(layout.CanvasWidth, c.Height * 4 / 3);
        // A readable size: never below the floor unless the design asks for less.
        EXPECT_GE(layout.PixelSize, std::min(c.FontSize, kMenuFontFloor) * 4 / 3) << what;
        // The safe area is about a tenth of the frame in from each edge.
        EXPECT_NEAR(layout.SafeArea.left(), 72, 1);
        // For 576 lines the top is near 57, for 480 near 48; the left edge near 72 is a tenth of
        // 720.
        EXPECT_NEAR(layout.SafeArea.top(), c.Height / 10, 1);

        // Title numbers are gathered across all pages, so a title on two pages fails the insert
        // and the final count must equal the number of titles.
        std::set<int> titles;
        for (size_t p = 0; p < layout.Pages.size(); ++p) {
            const auto& buttons = layout.Pages[p].Buttons;
            const std::string page = what + ", page " + std::to_string(p + 1);
            EXPECT_LE(buttons.size(), size_t(kMaxMenuButtons)) << page;
            int arrows = 0;
            for (size_t i = 0; i < buttons.size(); ++i) {
                const TMenuButton& b = buttons[i];
                EXPECT_TRUE(layout.SafeArea.contains(b.Box)) << page << " button " << i + 1;
                // An even top and an even bottom+1 mean each box covers whole pairs of lines.
                EXPECT_EQ(b.Box.top() % 2, 0) << page;
                EXPECT_EQ((b.Box.bottom() + 1) % 2, 0) << page;
                // The drawn text lies inside its button.
                EXPECT_TRUE(QRectF(b.Box).contains(layout.ToFrame(b.TextRect)))
                    << page << " button " << i + 1;
                // Each pair is compared once, j running only past i.
                for (size_t j = i + 1; j < buttons.size(); ++j)
                    EXPECT_FALSE(b.Box.intersects(buttons[j].Box))
                        << page << ": buttons " << i + 1 << " and " << j + 1;
                // The arrow keys lead to buttons of this page, and down walks the whole page.
                for (int to : {b.Up, b.Down, b.Left, b.Right})
                    EXPECT_TRUE(to >= 1 && to <= int(buttons.size())) << page;
                // Navigation targets are 1-based, so going down and then up from button i+1 must
                // come back to it.
                EXPECT_EQ(buttons[b.Down - 1].Up, int(i) + 1) << page;
                if (b.Kind == TMenuButton::TKind::Title) {
                    EXPECT_TRUE(titles.insert(b.Title).second) << "title " << b.Title << " twice";
                    // Titles are numbered from 1, so title t is names[t-1].
                    const QString& name = names[b.Title - 1];
                    // A changed text must end in U+2026 and, with that character dropped and
                    // spaces trimmed, still be the start of the full name.
                    if (b.Text != name) {
                        EXPECT_TRUE(b.Text.endsWith(QChar(0x2026)))
                            << page << " " << b.Text.toStdString();
                        EXPECT_TRUE(name.startsWith(b.Text.chopped(1).trimmed()))
                            << b.Text.toStdString();
                    }
                    // PageOfTitle counts pages from 0, while ButtonOfTitle counts buttons from 1,
                    // like the navigation fields.
                    EXPECT_EQ(layout.PageOfTitle(b.Title), int(p));
                    EXPECT_EQ(layout.ButtonOfTitle(b.Title), int(i) + 1);
                } else {
                    // Any button that is not a title is a page arrow, labelled by its kind.
                    ++arrows;
                    EXPECT_EQ(b.Text, b.Kind == TMenuButton::TKind::Next
                                          ? QStringLiteral("Next")
                                          : QStringLiteral("Previous"));
                }
            }
            // A single page has no arrows; the first and last pages have one each and middle pages
            // two, so three pages give 1, 2, 1.
            EXPECT_EQ(arrows, layout.Pages.size() == 1
                                  ? 0
                                  : (p == 0 || p + 1 == layout.Pages.size() ? 1 : 2))
                << page;
        }
        EXPECT_EQ(titles.size(), size_t(c.Titles)) << what;
    }
}

TEST(MenuLayout, ShrinksToTheFloorBeforeColumnsAndShortensOnlyWhatIsTooLong) {
    // Six short names keep the chosen size; a long list shrinks; the long name is cut with "…".
    const TMenuLayout six = LayOutMenu(Names(6, false), QStringLiteral("Arial"), 28, 576);
    // 28 pt at 4/3 is 37.33 pixels, kept as 37 because six names fit.
    EXPECT_EQ(six.PixelSize, 37);
    for (const TMenuButton& b : six.Pages[0].Buttons)
        EXPECT_FALSE(b.Text.contains(QChar(0x2026)));
    const TMenuLayout ten = LayOutMenu(Names(10, false), QStringLiteral("Arial"), 28, 480);
    // Ten names at 480 lines fit in one column only after shrinking below the chosen size.
    EXPECT_LT(ten.PixelSize, 37);
    EXPECT_EQ(ten.Columns, 1);
    const TMenuLayout twelve = LayOutMenu(Names(12, false), QStringLiteral("Arial"), 28, 480);
    EXPECT_EQ(twelve.PixelSize, kMenuFontFloor * 4 / 3 + 1); // 14 pt is 18.67 pixels
    EXPECT_EQ(twelve.Columns, 2);
    // One long name pulls the whole list down to the floor size, but only that name is cut.
    const TMenuLayout wide =
        LayOutMenu({QStringLiteral("Short"), kLong}, QStringLiteral("Arial"), 28, 576);
    EXPECT_EQ(wide.PixelSize, kMenuFontFloor * 4 / 3 + 1); // 14 pt is 18.67 pixels
    EXPECT_EQ(wide.Pages[0].Buttons[0].Text, QStringLiteral("Short"));
    EXPECT_TRUE(wide.Pages[0].Buttons[1].Text.endsWith(QChar(0x2026)));
    // An empty name still gets a button the viewer can see.
    const TMenuLayout empty = LayOutMenu({QString()}, QStringLiteral("Arial"), 28, 576);
    // An empty name is shown as its title number.
    EXPECT_EQ(empty.Pages[0].Buttons[0].Text, QStringLiteral("Title 1"));
    // More than a disc holds: only the first 99 are laid out.
    EXPECT_EQ(LayOutMenu(Names(120, false), QStringLiteral("Arial"), 28, 576).PageOfTitle(100), -1);
}

TEST(MenuLayout, ThePreviewShowsTheSameBoxesAndTurnsPages) {
    QWidget panel;
    // An odd panel width, so any rounding difference between the preview and PreviewRect would
    // show.
    panel.resize(379, 270);
    // Only DestinationTitle is set; the preview is expected to lay out the same 50 odd names as
    // the direct call below.
    TVideoFiles files;
    for (const QString& name : Names(50, true)) {
        TVideoFile f;
        f.DestinationTitle = name;
        files << f;
    }
    const QColor colors[3] = {Qt::black, Qt::blue, Qt::red};
    TMenuPreview preview;
    preview.BuildLabels(&panel, files, QStringLiteral("Arial"), 28, colors, 480);
    const TMenuLayout expected = LayOutMenu(Names(50, true), QStringLiteral("Arial"), 28, 480);
    ASSERT_EQ(preview.Layout().Pages.size(), expected.Pages.size());
    // More than one page is required, or there would be no Next label to click.
    ASSERT_GT(expected.Pages.size(), 1u);
    for (int page : {0, 1}) {
        if (page == 1) {
            // The page arrow turns the preview's page, as the remote does on the disc.
            auto next = preview.Labels().last();
            // On the first page the only arrow is Next, and it is the last label.
            ASSERT_EQ(next->text(), QStringLiteral("Next"));
            QTest::mouseClick(next.data(), Qt::LeftButton);
            // Lets the click's effects run before the page is checked.
            QCoreApplication::processEvents();
            ASSERT_EQ(preview.Page(), 1);
        }
        const auto& buttons = expected.Pages[page].Buttons;
        // The labels are rebuilt per page, so their count follows that page's buttons.
        ASSERT_EQ(preview.Labels().size(), qsizetype(buttons.size()));
        for (size_t i = 0; i < buttons.size(); ++i) {
            const QRect want = PreviewRect(expected, buttons[i].TextRect, panel.size());
            const QRect got = preview.Labels()[qsizetype(i)]->geometry();
            // Position and height are compared; the width is not.
            EXPECT_EQ(got.topLeft(), want.topLeft()) << "page " << page + 1 << " button " << i + 1;
            EXPECT_EQ(got.height(), want.height());
            EXPECT_EQ(preview.Labels()[qsizetype(i)]->text(), buttons[i].Text);
        }
    }
    // After turning, the first label shows the second page's first button.
    EXPECT_EQ(preview.Labels().first()->text(), expected.Pages[1].Buttons[0].Text);
}
