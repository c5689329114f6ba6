#include "gui/MenuPreview.h"

#include "project/Estimate.h"
#include <QEnterEvent>
#include <QTimer>

TMenuPreviewLabel::TMenuPreviewLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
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
    if (OnClick) // later: turning the page destroys this label
        QTimer::singleShot(0, parentWidget(), OnClick);
}

int MenuLabelFontSize(int fontSize, int panelWidth) {
    if (panelWidth <= 0)
        return fontSize;
    return static_cast<int>(RoundHalfEven(fontSize / (720.0 / panelWidth)));
}

QRect PreviewRect(const TMenuLayout& layout, const QRectF& r, const QSize& panel) {
    const double sx = double(panel.width()) / layout.CanvasWidth;
    const double sy = double(panel.height()) / layout.FrameHeight;
    return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy).toAlignedRect();
}

void TMenuPreview::Clear() {
    for (const auto& label : FLabels)
        delete label.data();
    FLabels.clear();
}

void TMenuPreview::BuildLabels(QWidget* panel, const TVideoFiles& files, const QString& fontName,
                               int fontSize, const QColor colors[3], int frameHeight) {
    FPanel = panel;
    FNames.clear();
    for (const TVideoFile& f : files)
        FNames << f.DestinationTitle;
    for (int k = 0; k < 3; ++k)
        FColors[k] = colors[k];
    FFrameHeight = frameHeight;
    FLayout = LayOutMenu(FNames, fontName, fontSize, frameHeight);
    if (FPage >= static_cast<int>(FLayout.Pages.size()))
        FPage = 0;
    Place();
}

void TMenuPreview::Restyle(const QString& fontName, int fontSize, const QColor colors[3]) {
    for (int k = 0; k < 3; ++k)
        FColors[k] = colors[k];
    FLayout = LayOutMenu(FNames, fontName, fontSize, FFrameHeight);
    if (FPage >= static_cast<int>(FLayout.Pages.size()))
        FPage = 0;
    Place();
}

void TMenuPreview::ShowPage(int page) {
    if (page < 0 || page >= static_cast<int>(FLayout.Pages.size()))
        return;
    FPage = page;
    Place();
}

void TMenuPreview::Place() {
    Clear();
    if (!FPanel || FNames.isEmpty())
        return;
    const QSize panel = FPanel->size();
    // The disc's font, at the panel's scale (the frame's lines to the panel's height).
    QFont font = FLayout.Font();
    font.setStyleStrategy(QFont::PreferDefault);
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(FLayout.PixelSize * double(panel.height()) /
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
            const int target = FPage + (b.Kind == TMenuButton::TKind::Next ? 1 : -1);
            label->OnClick = [this, target] { ShowPage(target); };
        }
        label->show();
        FLabels << label;
    }
}
