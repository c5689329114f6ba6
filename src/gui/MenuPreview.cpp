/*
 * Shows a disc menu page on a panel. BuildLabels stores the titles, their names, the colours and
 * the frame height, and then calls Relayout. Relayout pages the names with LayOutPictureMenu,
 * refreshes the titles' pictures through TakePictures, and calls Place. Place destroys the old
 * labels and creates one coloured label for each button of the shown page. For picture styles,
 * Place also draws the whole page into a label under the buttons. SetDesign only stores the style,
 * shape and background, so it takes effect on the next BuildLabels or Restyle; SetPictureTime and
 * ShowPage redraw without laying out again.
 */
#include "gui/MenuPreview.h"

#include "pipeline/MenuPictures.h"
#include "project/Estimate.h"
#include <QEnterEvent>
#include <QTimer>

TMenuPreviewLabel::TMenuPreviewLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Translucent, so the page picture placed beneath shows through around the text.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void TMenuPreviewLabel::SetTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TMenuPreviewLabel::enterEvent(QEnterEvent* event) {
    SetTextColor(Active);
    QLabel::enterEvent(event);
}

void TMenuPreviewLabel::leaveEvent(QEvent* event) {
    SetTextColor(Normal);
    QLabel::leaveEvent(event);
}

void TMenuPreviewLabel::mousePressEvent(QMouseEvent* event) {
    SetTextColor(Selected);
    QLabel::mousePressEvent(event);
    // The call is queued with the parent panel as its context rather than this label, so it still
    // runs after Place has deleted the label and after this handler has returned.
    if (OnClick) // later: turning the page destroys this label
        QTimer::singleShot(0, parentWidget(), OnClick);
}

// Divides by the panel's share of 720 pixels: size 20 on a 360 wide panel gives 20 / (720 / 360) =
// 10. A width of zero or less returns the size unchanged instead of dividing by zero.
int MenuLabelFontSize(int fontSize, int panelWidth) {
    if (panelWidth <= 0)
        return fontSize;
    return static_cast<int>(RoundHalfEven(fontSize / (720.0 / panelWidth)));
}

QRect PreviewArea(const TMenuLayout& layout, const QSize& panel) {
    if (!layout.Wide)
        return QRect(QPoint(0, 0), panel);
    // The band is the largest 16:9 rectangle that fits, centred: a 400x400 panel gives height
    // min(400, 225) = 225 and width 400 at (0, 87); a 300x100 panel gives 177x100 at (61, 0).
    const int height = std::min(panel.height(), panel.width() * 9 / 16);
    const int width = std::min(panel.width(), height * 16 / 9);
    return QRect((panel.width() - width) / 2, (panel.height() - height) / 2, width, height);
}

QRect PreviewRect(const TMenuLayout& layout, const QRectF& r, const QSize& panel) {
    const QRect area = PreviewArea(layout, panel);
    // X scales by the canvas width and y by the frame height, so the square-pixel canvas stretches
    // onto the area; toAlignedRect then rounds outward to whole pixels.
    const double sx = double(area.width()) / layout.CanvasWidth;
    const double sy = double(area.height()) / layout.FrameHeight;
    return QRectF(area.left() + r.left() * sx, area.top() + r.top() * sy, r.width() * sx,
                  r.height() * sy)
        .toAlignedRect();
}

void TMenuPreview::Clear() {
    for (const auto& label : FLabels)
        delete label.data();
    FLabels.clear();
}

void TMenuPreview::SetDesign(TMenuStyle style, bool wide, const QString& backgroundImage) {
    FStyle = style;
    FWide = wide;
    FBackground = backgroundImage;
}

void TMenuPreview::Relayout(const QString& fontName, int fontSize) {
    FLayout = LayOutPictureMenu(FNames, FStyle, fontName, fontSize, FFrameHeight, FWide);
    // The shown page is kept while the new layout still has it; otherwise the preview falls back
    // to the first page.
    if (FPage >= static_cast<int>(FLayout.Pages.size()))
        FPage = 0;
    TakePictures();
    Place();
}

void TMenuPreview::TakePictures() {
    // A list shows no pictures, so none are decoded; FPictures keeps whatever an earlier picture
    // style left.
    if (FStyle == TMenuStyle::List)
        return;
    FPictures.resize(size_t(FFiles.size()));
    // New slots start blank, so they never match a built key and their picture is taken on this
    // pass.
    while (FPictureKeys.size() < FFiles.size())
        FPictureKeys << QString();
    for (int i = 0; i < FFiles.size(); ++i) {
        const TVideoFile& f = FFiles[i];
        const QString key = QStringLiteral("%1|%2|%3|%4,%5,%6,%7")
                                .arg(f.Source)
                                .arg(f.TimeStart)
                                .arg(f.MenuPictureTime)
                                .arg(f.CropLeft)
                                .arg(f.CropTop)
                                .arg(f.CropRight)
                                .arg(f.CropBottom);
        // Same source, start, picture time and crop: the cached picture is kept and decoding is
        // skipped.
        if (key == FPictureKeys[i])
            continue;
        FPictureKeys[i] = key;
        FPictures[size_t(i)] = TitlePicture(f).Picture;
    }
}

void TMenuPreview::SetPictureTime(int title, int64_t time) {
    if (title < 0 || title >= FFiles.size())
        return;
    // The time is clamped by ClampPictureTime before it is stored, so Files() reports the time
    // actually used.
    FFiles[title].MenuPictureTime = ClampPictureTime(FFiles[title], time);
    TakePictures();
    Place();
}

QImage TMenuPreview::Picture(int title) const {
    return title >= 0 && size_t(title) < FPictures.size() ? FPictures[size_t(title)] : QImage();
}

void TMenuPreview::BuildLabels(QWidget* panel, const TVideoFiles& files, const QString& fontName,
                               int fontSize, const QColor colors[3], int frameHeight) {
    FPanel = panel;
    FFiles = files;
    FNames.clear();
    for (const TVideoFile& f : files)
        FNames << f.DestinationTitle;
    for (int k = 0; k < 3; ++k)
        FColors[k] = colors[k];
    FFrameHeight = frameHeight;
    Relayout(fontName, fontSize);
}

void TMenuPreview::Restyle(const QString& fontName, int fontSize, const QColor colors[3]) {
    for (int k = 0; k < 3; ++k)
        FColors[k] = colors[k];
    Relayout(fontName, fontSize);
}

void TMenuPreview::ShowPage(int page) {
    if (page < 0 || page >= static_cast<int>(FLayout.Pages.size()))
        return;
    FPage = page;
    Place();
}

void TMenuPreview::Place() {
    Clear();
    FPagePicture = QImage();
    // The page label is hidden rather than deleted and is shown again only for picture styles.
    if (FPageLabel)
        FPageLabel->hide();
    // With no panel (or one already destroyed) or no titles, the preview is left empty.
    if (!FPanel || FNames.isEmpty())
        return;
    const QSize panel = FPanel->size();
    const QRect area = PreviewArea(FLayout, panel);
    if (FStyle != TMenuStyle::List) {
        // The page as the menu video shows it, under the labels.
        FPagePicture = DrawMenuPage(QImage(FBackground), FLayout, FPage, FPictures);
        if (!FPageLabel) {
            FPageLabel = new QLabel(FPanel);
            FPageLabel->setObjectName(QStringLiteral("imgMenuPage"));
            FPageLabel->setScaledContents(true);
        }
        FPageLabel->setGeometry(area);
        FPageLabel->setPixmap(QPixmap::fromImage(FPagePicture));
        FPageLabel->show();
        FPageLabel->raise();
    }
    // The disc's font, at the panel's scale (the frame's lines to the panel's height).
    QFont font = FLayout.Font();
    font.setStyleStrategy(QFont::PreferDefault);
    // Scales the layout's pixel size by the area's height over the frame's: 24 px on a 576 line
    // frame shown 288 high gives 12, and never less than 1.
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(FLayout.PixelSize * double(area.height()) /
                                                 FLayout.FrameHeight))));
    for (const TMenuButton& b : FLayout.Pages[FPage].Buttons) {
        auto* label = new TMenuPreviewLabel(b.Text, FPanel);
        label->Normal = FColors[0];
        label->Active = FColors[1];
        label->Selected = FColors[2];
        label->SetTextColor(FColors[0]);
        label->setFont(font);
        const QRect r = PreviewRect(FLayout, b.TextRect, panel);
        // As wide as the text needs on this panel, at least the layout's width.
        label->setGeometry(r.left(), r.top(), std::max(r.width(), label->sizeHint().width()),
                           r.height());
        if (b.Kind != TMenuButton::TKind::Title) {
            // Next turns forward and any other non-title button back; ShowPage ignores a target
            // past either end.
            const int target = FPage + (b.Kind == TMenuButton::TKind::Next ? 1 : -1);
            label->OnClick = [this, target] { ShowPage(target); };
        }
        label->show();
        // Raised after the page label, so every button sits above the page picture.
        label->raise();
        FLabels << label;
    }
}
