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
                       int frameHeight) {
    TMenuLayout layout;
    layout.FontName = fontName;
    layout.FrameHeight = frameHeight > 0 ? frameHeight : 576;
    layout.CanvasWidth = layout.FrameHeight * 4 / 3;
    const double h = layout.FrameHeight;
    const double w = layout.CanvasWidth;
    // Televisions cut the picture's border: keep everything a tenth of the frame from each edge.
    const QRectF safe(std::round(w * 0.1), std::round(h * 0.1), w - 2 * std::round(w * 0.1),
                      h - 2 * std::round(h * 0.1));
    layout.SafeArea = layout.ToFrame(safe).toAlignedRect();

    QStringList labels = allLabels.mid(0, kMaxDiscTitles);
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i].trimmed().isEmpty()) // a button the viewer cannot see cannot be chosen
            labels[i] = QStringLiteral("Title %1").arg(i + 1);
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

    auto frameBox = [&](const QRectF& canvasBox) {
        // spumux wants even top and bottom lines, so a button covers both fields of each line.
        const QRectF f = layout.ToFrame(canvasBox);
        const int x0 = std::max(0, static_cast<int>(std::floor(f.left())));
        const int x1 = std::min(layout.FrameWidth, static_cast<int>(std::ceil(f.right())));
        const int y0 = std::max(0, static_cast<int>(std::floor(f.top())) & ~1);
        const int y1 =
            std::min(layout.FrameHeight & ~1, (static_cast<int>(std::ceil(f.bottom())) + 1) & ~1);
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    };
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
