#pragma once
// The menu's button highlights: three pictures of the labels (normal, active, selected colour),
// multiplexed into the menu video by spumux.
#include "model/DiscJob.h"
#include "pipeline/MenuLayout.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>

// <program folder>/png-colormaps/<standard>/<colour>.png, matched without regard to case; empty
// when there is none.
QString ColorMapFile(const QString& programFolder, const QString& standard,
                     const QString& colorName);

// The layout of a run's menu: the titles' names at the design's font on the run's frame.
// The design's style (list, grid, filmstrip), on a 16:9 frame when wide or when its aspect is
// Wide (a run settles Automatic before it lays the menu out), else on a 4:3 one.
TMenuLayout RunMenuLayout(const TMenuSettings& menu, const QStringList& labels,
                          const TVideoStandard& standard, bool wide = false);

// Draws the labels of one page in black into the colour map's palette (no antialiasing: a
// subpicture has at most four colours); white stays transparent. The text is drawn at
// square-pixel size and scaled to the frame's width. framed: picture buttons get a frame of ink
// just inside their rectangles, around their picture and name (the highlight). A null picture
// when the colour map is unusable.
QImage DrawHighlightPicture(const QImage& colorMap, const TMenuLayout& layout, int page,
                            bool framed = false);

// A 16:9 menu on a 4:3 set is letterboxed: line y of the frame is shown at LetterboxLine.
int LetterboxLine(int frameHeight, int line);
// A subpicture of a 16:9 menu as it must be for a letterboxed 4:3 set (the lines squeezed into
// the middle three quarters), and the layout with its button rectangles moved the same way.
QImage LetterboxPicture(const QImage& widePicture);
TMenuLayout LetterboxLayout(const TMenuLayout& wide);

// File names of page p's pictures, control file and menu video: page 0 keeps the plain names
// (normal.png, spumux.xml, menu.mpg), later pages add their number (normal2.png, menu2.mpg).
QString MenuPageFile(const QString& workFolder, const QString& base, int page,
                     const QString& extension);
// Button names shared by spumux.xml and dvdauthor.xml.
QString MenuButtonName(const TMenuButton& button);

// spumux's control file for page p: the three pictures and one declared button per label, with
// its rectangle and its neighbours for the remote's arrows. Stream 1 (the letterbox stream of a
// 16:9 menu) names the pictures "normal-lb.png" and so on.
QStringList SpumuxXmlLines(const QString& workFolder, const TMenuLayout& layout, int page,
                           int stream = 0);
// The menu video page p is made from: premenu.mpg for page 0; premenu<p+1>.mpg when it exists
// (pages with pictures of their own), else premenu-plain.mpg (the background alone, beside pages
// with pictures) when it exists, else premenu.mpg.
QString MenuPageVideo(const QString& workFolder, int page);

struct TStepResult {
    bool Ok = false;
    QString Message;      // for the report
    QStringList LogLines; // for the events log
};

// For every page: writes normal/active/selected.png, spumux.xml and spumux.sh into W and runs
// spumux (MenuPageVideo in, menu.mpg out); a 16:9 menu gets a second, letterbox stream (its
// pictures, control file and a second spumux run). Checks the exit code, the output and the error output
// (spumux exits 0 even when it drops the overlay).
TStepResult MakeMenuSubpictures(const QString& programFolder, const QString& workFolder,
                                const TVideoStandard& standard, const TMenuSettings& menu,
                                const TMenuLayout& layout,
                                const std::atomic<bool>* cancel = nullptr);
