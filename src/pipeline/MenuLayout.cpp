#include "pipeline/MenuLayout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {

// Canvas pixels between a label's ink box and its button's edge, and the gaps that keep two
// buttons apart even after their tops and bottoms are moved to even lines.
constexpr double kPad = 4;
constexpr double kRowGap = 6;
constexpr double kColumnGap = 24;

int PixelsOfPoints(int points) {
    // The sizes are the ones the design dialog offers for a 96 dpi picture.
    return std::max(1, static_cast<int>(std::lround(points * 4.0 / 3.0)));
}

QFont LayoutFont(const QString& name, int pixelSize) {
    QFont font(name);
    font.setPixelSize(pixelSize);
    // A subpicture has one ink colour: no grey edges to measure or draw.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

struct TMetrics {
    double Line = 0;  // height of one line of text
    double Pitch = 0; // smallest distance between two rows' tops
    double BoxHeight = 0;
};

TMetrics MetricsOf(const QFontMetricsF& fm) {
    TMetrics m;
    m.Line = std::ceil(fm.height());
    m.BoxHeight = m.Line + 2 * kPad;
    m.Pitch = m.BoxHeight + kRowGap;
    return m;
}

// A canvas box in frame pixels. spumux wants even top and bottom lines, so a button covers both
// fields of each line.
QRect FrameBox(const TMenuLayout& layout, const QRectF& canvasBox) {
    const QRectF f = layout.ToFrame(canvasBox);
    const int x0 = std::max(0, static_cast<int>(std::floor(f.left())));
    const int x1 = std::min(layout.FrameWidth, static_cast<int>(std::ceil(f.right())));
    const int y0 = std::max(0, static_cast<int>(std::floor(f.top())) & ~1);
    const int y1 =
        std::min(layout.FrameHeight & ~1, (static_cast<int>(std::ceil(f.bottom())) + 1) & ~1);
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// The empty frame of a layout: its canvas and the title-safe area (canvas pixels).
QRectF StartLayout(TMenuLayout* layout, const QString& fontName, int frameHeight, bool wide) {
    layout->FontName = fontName;
    layout->FrameHeight = frameHeight > 0 ? frameHeight : 576;
    layout->Wide = wide;
    layout->CanvasWidth = layout->FrameHeight * (wide ? 16 : 4) / (wide ? 9 : 3);
    const double h = layout->FrameHeight;
    const double w = layout->CanvasWidth;
    // Televisions cut the picture's border: keep everything a tenth of the frame from each edge.
    const QRectF safe(std::round(w * 0.1), std::round(h * 0.1), w - 2 * std::round(w * 0.1),
                      h - 2 * std::round(h * 0.1));
    layout->SafeArea = layout->ToFrame(safe).toAlignedRect();
    return safe;
}

QStringList VisibleLabels(const QStringList& allLabels) {
    QStringList labels = allLabels.mid(0, kMaxDiscTitles);
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i].trimmed().isEmpty()) // a button the viewer cannot see cannot be chosen
            labels[i] = QStringLiteral("Title %1").arg(i + 1);
    return labels;
}

int RowsThatFit(double height, const TMetrics& m) {
    return std::max(1, static_cast<int>(std::floor((height + kRowGap) / m.Pitch)));
}

} // namespace

QFont TMenuLayout::Font() const {
    return LayoutFont(FontName, PixelSize);
}

int TMenuLayout::PageOfTitle(int title) const {
    for (size_t p = 0; p < Pages.size(); ++p)
        for (const TMenuButton& b : Pages[p].Buttons)
            if (b.Kind == TMenuButton::TKind::Title && b.Title == title)
                return static_cast<int>(p);
    return -1;
}

int TMenuLayout::ButtonOfTitle(int title) const {
    const int p = PageOfTitle(title);
    if (p < 0)
        return 0;
    const auto& buttons = Pages[p].Buttons;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].Kind == TMenuButton::TKind::Title && buttons[i].Title == title)
            return static_cast<int>(i) + 1;
    return 0;
}

QRectF TMenuLayout::ToFrame(const QRectF& r) const {
    const double sx = double(FrameWidth) / CanvasWidth;
    return QRectF(r.left() * sx, r.top(), r.width() * sx, r.height());
}

TMenuLayout LayOutMenu(const QStringList& allLabels, const QString& fontName, int fontSize,
                       int frameHeight, bool wide) {
    TMenuLayout layout;
    const QRectF safe = StartLayout(&layout, fontName, frameHeight, wide);
    const QStringList labels = VisibleLabels(allLabels);
    const int n = static_cast<int>(labels.size());

    // Shrink from the chosen size towards the floor until the list fits one column of one page.
    const int floorPx = std::min(PixelsOfPoints(kMenuFontFloor), PixelsOfPoints(fontSize));
    int px = PixelsOfPoints(fontSize);
    for (;; --px) {
        const QFontMetricsF fm(LayoutFont(fontName, px));
        const TMetrics m = MetricsOf(fm);
        double widest = 0;
        for (const QString& l : labels)
            widest = std::max(widest, fm.horizontalAdvance(l));
        if ((n <= RowsThatFit(safe.height(), m) && n <= kMaxMenuButtons &&
             widest + 2 * kPad <= safe.width()) ||
            px <= floorPx)
            break;
    }
    layout.PixelSize = px;
    const QFont font = LayoutFont(fontName, px);
    const QFontMetricsF fm(font);
    const TMetrics m = MetricsOf(fm);

    // Then two columns, then more pages with a row of arrows at the bottom.
    int perPage = n;
    double titleHeight = safe.height();
    const int oneColumnRows = RowsThatFit(safe.height(), m);
    if (n <= std::min(oneColumnRows, kMaxMenuButtons)) {
        layout.Columns = 1;
    } else {
        layout.Columns = 2;
        if (n > std::min(2 * oneColumnRows, kMaxMenuButtons)) {
            titleHeight = safe.height() - m.Pitch;
            perPage = std::min(2 * RowsThatFit(titleHeight, m), kMaxMenuButtons - 2);
        }
    }
    perPage = std::max(1, perPage);
    const double columnWidth =
        layout.Columns == 1 ? safe.width() : std::floor((safe.width() - kColumnGap) / 2);
    const int pages = n == 0 ? 1 : (n + perPage - 1) / perPage;

    auto frameBox = [&](const QRectF& canvasBox) { return FrameBox(layout, canvasBox); };
    auto makeButton = [&](TMenuButton::TKind kind, int title, const QString& text, double left,
                          double top, double maxWidth) {
        TMenuButton b;
        b.Kind = kind;
        b.Title = title;
        b.Text = fm.horizontalAdvance(text) + 2 * kPad <= maxWidth
                     ? text
                     : fm.elidedText(text, Qt::ElideRight, maxWidth - 2 * kPad);
        const double textWidth = std::ceil(fm.horizontalAdvance(b.Text));
        b.TextRect = QRectF(left + kPad, top + kPad, textWidth, m.Line);
        b.Box = frameBox(QRectF(left, top, textWidth + 2 * kPad, m.BoxHeight));
        return b;
    };

    for (int p = 0; p < pages; ++p) {
        TMenuPage page;
        const int first = p * perPage;
        const int count = std::min(perPage, n - first);
        const int rows = layout.Columns == 1 ? count : (count + 1) / 2;
        // Few rows spread out a little; many sit at the smallest distance that keeps them apart.
        const double pitch = rows <= 1 ? m.Pitch
                                       : std::clamp((titleHeight - m.BoxHeight) / (rows - 1),
                                                    m.Pitch, 1.5 * m.Pitch);
        for (int k = 0; k < count; ++k) {
            const int column = k / rows, row = k % rows;
            const double left = safe.left() + column * (columnWidth + kColumnGap);
            page.Buttons.push_back(makeButton(TMenuButton::TKind::Title, first + k + 1,
                                              labels[first + k], left,
                                              std::round(safe.top() + row * pitch), columnWidth));
        }
        const double arrowsTop = safe.bottom() - m.BoxHeight;
        if (p > 0)
            page.Buttons.push_back(makeButton(TMenuButton::TKind::Previous, 0,
                                              QStringLiteral("Previous"), safe.left(), arrowsTop,
                                              columnWidth));
        if (p + 1 < pages) {
            TMenuButton next = makeButton(TMenuButton::TKind::Next, 0, QStringLiteral("Next"), 0,
                                          arrowsTop, columnWidth);
            // Right-aligned to the safe area.
            const double width = next.TextRect.width() + 2 * kPad;
            next = makeButton(TMenuButton::TKind::Next, 0, QStringLiteral("Next"),
                              safe.right() - width, arrowsTop, columnWidth);
            page.Buttons.push_back(next);
        }

        // The remote's arrows: up and down walk the list (and wrap), left and right cross columns.
        const int buttons = static_cast<int>(page.Buttons.size());
        for (int i = 0; i < buttons; ++i) {
            TMenuButton& b = page.Buttons[i];
            b.Down = i + 1 < buttons ? i + 2 : 1;
            b.Up = i > 0 ? i : buttons;
            b.Left = b.Right = i + 1;
            if (b.Kind == TMenuButton::TKind::Title && layout.Columns == 2) {
                const int k = i, column = k / rows, row = k % rows;
                const int other = (1 - column) * rows + row;
                const int target = other < count ? other : count - 1;
                if (target != k)
                    b.Left = b.Right = target + 1;
            }
        }
        // The arrows point at each other, and at the list.
        for (int i = count; i < buttons; ++i) {
            TMenuButton& b = page.Buttons[i];
            const int other = buttons - count == 2 ? (i == count ? buttons : count + 1) : i + 1;
            b.Left = b.Right = other;
        }
        layout.Pages.push_back(std::move(page));
    }
    return layout;
}

// ---- Picture layouts ----

namespace {

// Canvas pixels of the highlight frame drawn inside a picture button's edge, and between cells.
constexpr double kFrameLine = 4;
constexpr double kCellGap = 16;

// The arrow keys on a page of picture buttons go where the eye expects: up and down to the
// nearest button above or below (straight above counts more than close), wrapping round to the
// far side; left and right along the row, and past a row's end to the button before or after in
// reading order.
void LinkByPosition(TMenuPage& page) {
    auto& b = page.Buttons;
    const int n = static_cast<int>(b.size());
    auto centre = [&](int i) { return QRectF(b[i].Box).center(); };
    auto sameRow = [&](int i, int j) {
        return b[i].Box.top() <= b[j].Box.bottom() && b[j].Box.top() <= b[i].Box.bottom();
    };
    for (int i = 0; i < n; ++i) {
        const QPointF c = centre(i);
        int up = -1, down = -1, left = -1, right = -1, top = -1, bottom = -1;
        double upCost = 0, downCost = 0, leftCost = 0, rightCost = 0, topCost = 0, bottomCost = 0;
        auto take = [](int j, double cost, int* best, double* bestCost) {
            if (*best < 0 || cost < *bestCost) {
                *best = j;
                *bestCost = cost;
            }
        };
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const QPointF d = centre(j) - c;
            if (sameRow(i, j)) {
                if (d.x() < 0)
                    take(j, -d.x(), &left, &leftCost);
                else
                    take(j, d.x(), &right, &rightCost);
                continue;
            }
            if (d.y() < 0)
                take(j, -d.y() + 2 * std::abs(d.x()), &up, &upCost);
            else
                take(j, d.y() + 2 * std::abs(d.x()), &down, &downCost);
            // For wrapping: the lowest row and the highest row, nearest first.
            take(j, -centre(j).y() * 4 + std::abs(d.x()), &bottom, &bottomCost);
            take(j, centre(j).y() * 4 + std::abs(d.x()), &top, &topCost);
        }
        b[i].Up = (up >= 0 ? up : bottom >= 0 ? bottom : i) + 1;
        b[i].Down = (down >= 0 ? down : top >= 0 ? top : i) + 1;
        b[i].Left = (left >= 0 ? left : (i + n - 1) % n) + 1;
        b[i].Right = (right >= 0 ? right : (i + 1) % n) + 1;
    }
}

} // namespace

QSize PicturesPerPage(TMenuStyle style, int count) {
    if (style == TMenuStyle::Filmstrip)
        return QSize(std::clamp(count, 1, 3), 1);
    if (count <= 4)
        return QSize(2, 2);
    if (count <= 6)
        return QSize(3, 2);
    if (count <= 9)
        return QSize(3, 3);
    return QSize(4, 3);
}

TMenuLayout LayOutPictureMenu(const QStringList& allLabels, TMenuStyle style,
                              const QString& fontName, int fontSize, int frameHeight, bool wide) {
    if (style == TMenuStyle::List)
        return LayOutMenu(allLabels, fontName, fontSize, frameHeight, wide);
    TMenuLayout layout;
    layout.Style = style;
    const QRectF safe = StartLayout(&layout, fontName, frameHeight, wide);
    const QStringList labels = VisibleLabels(allLabels);
    const int n = static_cast<int>(labels.size());
    const QSize grid = PicturesPerPage(style, n);
    layout.Columns = grid.width();
    layout.Rows = grid.height();
    const int perPage = grid.width() * grid.height();
    const int pages = std::max(1, (n + perPage - 1) / perPage);

    // The names are no taller than a fifth of a picture's cell, and no smaller than the floor
    // the list keeps.
    auto cellHeight = [&](double arrowsHeight) {
        const double room = safe.height() - (pages > 1 ? arrowsHeight + kRowGap : 0);
        return (room - (grid.height() - 1) * kCellGap) / grid.height();
    };
    const int designPx = PixelsOfPoints(fontSize);
    const int capPx = static_cast<int>(cellHeight(designPx * 1.2 + 2 * kPad) * 0.2 / 1.2);
    layout.PixelSize =
        std::max(std::min(designPx, PixelsOfPoints(kMenuFontFloor) * 2 / 3), std::min(designPx, capPx));
    const QFontMetricsF fm(layout.Font());
    const TMetrics m = MetricsOf(fm);
    const double cellH = cellHeight(m.BoxHeight);
    const double cellW = (safe.width() - (grid.width() - 1) * kCellGap) / grid.width();
    const double inset = kFrameLine + kPad;
    const double aspect = layout.DisplayAspect();
    const double pw = std::floor(
        std::min(cellW - 2 * inset, (cellH - 2 * inset - kPad - m.Line) * aspect));
    const double ph = std::floor(pw / aspect);
    const double boxW = pw + 2 * inset, boxH = ph + kPad + m.Line + 2 * inset;

    auto textButton = [&](TMenuButton::TKind kind, const QString& text, double left, double top) {
        TMenuButton b;
        b.Kind = kind;
        b.Text = text;
        const double textWidth = std::ceil(fm.horizontalAdvance(text));
        b.TextRect = QRectF(left + kPad, top + kPad, textWidth, m.Line);
        b.Box = FrameBox(layout, QRectF(left, top, textWidth + 2 * kPad, m.BoxHeight));
        return b;
    };
    for (int p = 0; p < pages; ++p) {
        TMenuPage page;
        const int first = p * perPage;
        const int count = std::min(perPage, n - first);
        const int rows = (count + grid.width() - 1) / grid.width();
        // The rows a page uses sit in the middle of the room for them, each row centred.
        const double room = cellHeight(m.BoxHeight) * grid.height() + (grid.height() - 1) * kCellGap;
        const double top0 = safe.top() + (room - (rows * cellH + (rows - 1) * kCellGap)) / 2;
        for (int k = 0; k < count; ++k) {
            const int row = k / grid.width(), column = k % grid.width();
            const int inRow = std::min(grid.width(), count - row * grid.width());
            const double rowLeft =
                safe.left() + (safe.width() - (inRow * cellW + (inRow - 1) * kCellGap)) / 2;
            const QRectF cell(rowLeft + column * (cellW + kCellGap),
                              top0 + row * (cellH + kCellGap), cellW, cellH);
            const QPointF at(std::round(cell.center().x() - boxW / 2),
                             std::round(cell.center().y() - boxH / 2));
            TMenuButton b;
            b.Kind = TMenuButton::TKind::Title;
            b.Title = first + k + 1;
            const QString& label = labels[first + k];
            b.Text = fm.horizontalAdvance(label) <= pw ? label
                                                         : fm.elidedText(label, Qt::ElideRight, pw);
            b.PictureRect = QRectF(at.x() + inset, at.y() + inset, pw, ph);
            const double textWidth = std::ceil(fm.horizontalAdvance(b.Text));
            b.TextRect = QRectF(std::round(b.PictureRect.center().x() - textWidth / 2),
                                b.PictureRect.bottom() + kPad, textWidth, m.Line);
            b.Box = FrameBox(layout, QRectF(at, QSizeF(boxW, boxH)));
            page.Buttons.push_back(std::move(b));
        }
        const double arrowsTop = safe.bottom() - m.BoxHeight;
        if (p > 0)
            page.Buttons.push_back(
                textButton(TMenuButton::TKind::Previous, QStringLiteral("Previous"), safe.left(), arrowsTop));
        if (p + 1 < pages) {
            const double width = std::ceil(fm.horizontalAdvance(QStringLiteral("Next"))) + 2 * kPad;
            page.Buttons.push_back(textButton(TMenuButton::TKind::Next, QStringLiteral("Next"),
                                              safe.right() - width, arrowsTop));
        }
        LinkByPosition(page);
        layout.Pages.push_back(std::move(page));
    }
    return layout;
}
