#pragma once
// The menu preview: the background stretched over a panel with the disc's button labels, placed by
// the same layout as the disc's menu pages and scaled to the panel. Picture layouts show the page
// as the disc's menu video has it (background and titles' pictures, drawn by DrawMenuPage); a
// 16:9 menu is shown at 16:9, letterboxed in the panel.
#include "pipeline/MenuLayout.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"
#include <QImage>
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

// Where the menu's frame is shown on a panel: all of it for 4:3, a 16:9 band across its middle
// for 16:9.
QRect PreviewArea(const TMenuLayout& layout, const QSize& panel);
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
    // The design's layout, its frame shape and background; BuildLabels and Restyle lay the
    // labels out by them (a list of names on a 4:3 frame until this is called).
    void SetDesign(TMenuStyle style, bool wide, const QString& backgroundImage);
    // Title i's (0-based) picture taken again at time µs into the title (scrubbing); its
    // MenuPictureTime is set.
    void SetPictureTime(int title, int64_t time);
    // The titles as previewed, with the picture times chosen by scrubbing.
    const TVideoFiles& Files() const { return FFiles; }
    // Title i's picture as shown (null when none could be taken).
    QImage Picture(int title) const;
    // The page as drawn under the labels (DrawMenuPage); null for a list.
    const QImage& PagePicture() const { return FPagePicture; }
    void Clear();
    const QList<QPointer<TMenuPreviewLabel>>& Labels() const { return FLabels; }
    const TMenuLayout& Layout() const { return FLayout; }
    int Page() const { return FPage; }
    void ShowPage(int page);

private:
    void Place();

    void Relayout(const QString& fontName, int fontSize);
    void TakePictures();

    QList<QPointer<TMenuPreviewLabel>> FLabels;
    QPointer<QLabel> FPageLabel; // the page's picture, under the labels
    TMenuLayout FLayout;
    TMenuStyle FStyle = TMenuStyle::List;
    bool FWide = false;
    QString FBackground;
    TVideoFiles FFiles;
    // The titles' pictures, and where each was taken from (source and time asked), so that a
    // picture is decoded again only when its title changed.
    std::vector<QImage> FPictures;
    QStringList FPictureKeys;
    QImage FPagePicture;
    QPointer<QWidget> FPanel;
    QStringList FNames;
    QColor FColors[3];
    int FFrameHeight = 576;
    int FPage = 0;
};
