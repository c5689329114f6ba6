#pragma once
// Where the menu's buttons go: one routine places the labels for the disc's subpictures and for
// the previews, so that what the user sees before the run is what the disc shows.
//
// A television shows the 720 pixel wide frame at 4:3, so its pixels are not square. Labels are
// measured and drawn on a square-pixel canvas of the frame's height (768 x 576 for PAL, 640 x 480
// for NTSC) and then scaled to 720 wide; the button rectangles are given in frame pixels. A 16:9
// menu's canvas is wider (1024 x 576, 853 x 480) and is squeezed into the same 720 pixels.
//
// Picture layouts (grid, filmstrip) give each button a picture area above its name; the caller
// draws the pictures into the menu's background and the names and highlight frames come from
// the subpictures.
#include "model/MenuSettings.h"

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

// dvdauthor puts every title into one title set, which holds at most 99 titles.
constexpr int kMaxDiscTitles = 99;
// A DVD-Video menu page offers at most 36 buttons.
constexpr int kMaxMenuButtons = 36;
// The smallest font the layout shrinks to before it flows into two columns (points).
constexpr int kMenuFontFloor = 14;

struct TMenuButton {
    enum class TKind { Title, Previous, Next };
    TKind Kind = TKind::Title;
    int Title = 0;   // 1-based title number for a title button, 0 for the page arrows
    QString Text;    // as drawn: shortened with "…" when it is too wide for its column
    QRectF TextRect; // on the square-pixel canvas: the line's box (origin at its top-left)
    QRectF PictureRect; // on the canvas: where the button's picture goes; empty for a text button
    QRect Box;       // in frame pixels: the button's padded rectangle, top and bottom even
    // Names of the neighbours for the remote's arrow keys, as button numbers on the page (1-based).
    int Up = 0, Down = 0, Left = 0, Right = 0;
};

struct TMenuPage {
    std::vector<TMenuButton> Buttons; // titles in list order, then "Previous", then "Next"
    int PixelSize = 0; // the page's font size in canvas pixels when it differs; 0: the layout's
};

struct TMenuLayout {
    int FrameWidth = 720;
    int FrameHeight = 576;
    int CanvasWidth = 768; // square-pixel width: FrameHeight * 4 / 3
    int PixelSize = 37;    // font size in canvas pixels
    int Columns = 1;
    int Rows = 0; // picture layouts: rows of pictures a full page holds
    bool Wide = false; // a 16:9 menu
    TMenuStyle Style = TMenuStyle::List;
    QString FontName;
    QRect SafeArea; // title-safe area in frame pixels
    std::vector<TMenuPage> Pages;

    QFont Font() const;
    // The page (0-based) whose buttons include title t (1-based); -1 when none does.
    int PageOfTitle(int title) const;
    // The 1-based number of title t's button on its page.
    int ButtonOfTitle(int title) const;
    // A canvas rectangle in frame pixels.
    QRectF ToFrame(const QRectF& canvasRect) const;
    // The shape the pictures are shown at (width / height): 16:9 or 4:3.
    double DisplayAspect() const { return Wide ? 16.0 / 9.0 : 4.0 / 3.0; }
};

// Lays the labels out for a frame of the given height (576 or 480), the font size given in points
// for a 720 pixel wide frame. Labels may be empty; at most kMaxDiscTitles are laid out.
TMenuLayout LayOutMenu(const QStringList& labels, const QString& fontName, int fontSize,
                       int frameHeight, bool wide = false);

// The pictures a page of a picture layout holds, as columns x rows: a grid of 2x2, 3x2, 3x3 or
// 4x3 chosen by how many there are; a filmstrip of one row of up to three.
QSize PicturesPerPage(TMenuStyle style, int count);

// Lays out one picture button per label (button i+1 of the whole list has Title i+1), with the
// name under the picture: pages of PicturesPerPage, a row of Previous and Next at the bottom when
// there is more than one page. The font shrinks to suit the pictures' size. The arrow keys go to
// the nearest button in their direction (down from the last row reaches Previous and Next).
// List gives LayOutMenu's layout.
TMenuLayout LayOutPictureMenu(const QStringList& labels, TMenuStyle style, const QString& fontName,
                              int fontSize, int frameHeight, bool wide = false);
