#pragma once
// The menu preview: the background stretched over a panel with the disc's button labels, placed by
// the same layout as the disc's menu pages and scaled to the panel.
#include "pipeline/MenuLayout.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"
#include <QLabel>
#include <QList>
#include <QPointer>
#include <functional>

// A preview button: changes colour as the pointer enters, leaves and presses it.
class TMenuPreviewLabel : public QLabel {
    Q_OBJECT
public:
    TMenuPreviewLabel(const QString& text, QWidget* parent);
    QColor Normal, Active, Selected;
    void SetTextColor(const QColor& color);
    std::function<void()> OnClick; // the page arrows turn the preview's page

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// Font size scaled from the 720 pixel frame to the panel's width.
int MenuLabelFontSize(int fontSize, int panelWidth);

// A rectangle of the layout's square-pixel canvas on a panel of the given size.
QRect PreviewRect(const TMenuLayout& layout, const QRectF& canvasRect, const QSize& panel);

class TMenuPreview {
public:
    // Destroys the old labels and builds those of the shown page on the panel, styled with the
    // given look; frameHeight is the disc's (576 PAL, 480 NTSC).
    void BuildLabels(QWidget* panel, const TVideoFiles& files, const QString& fontName,
                     int fontSize, const QColor colors[3], int frameHeight = 576);
    // Restyles the labels in place (the design dialog's colour and font choices).
    void Restyle(const QString& fontName, int fontSize, const QColor colors[3]);
    void Clear();
    const QList<QPointer<TMenuPreviewLabel>>& Labels() const { return FLabels; }
    const TMenuLayout& Layout() const { return FLayout; }
    int Page() const { return FPage; }
    void ShowPage(int page);

private:
    void Place();

    QList<QPointer<TMenuPreviewLabel>> FLabels;
    TMenuLayout FLayout;
    QPointer<QWidget> FPanel;
    QStringList FNames;
    QColor FColors[3];
    int FFrameHeight = 576;
    int FPage = 0;
};
