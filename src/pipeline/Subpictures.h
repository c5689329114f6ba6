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
TMenuLayout RunMenuLayout(const TMenuSettings& menu, const QStringList& labels,
                          const TVideoStandard& standard);

// Draws the labels of one page in black into the colour map's palette (no antialiasing: a
// subpicture has at most four colours); white stays transparent. The text is drawn at
// square-pixel size and scaled to the frame's width. A null picture when the colour map is
// unusable.
QImage DrawHighlightPicture(const QImage& colorMap, const TMenuLayout& layout, int page);

// File names of page p's pictures, control file and menu video: page 0 keeps the plain names
// (normal.png, spumux.xml, menu.mpg), later pages add their number (normal2.png, menu2.mpg).
QString MenuPageFile(const QString& workFolder, const QString& base, int page,
                     const QString& extension);
// Button names shared by spumux.xml and dvdauthor.xml.
QString MenuButtonName(const TMenuButton& button);

// spumux's control file for page p: the three pictures and one declared button per label, with
// its rectangle and its neighbours for the remote's arrows.
QStringList SpumuxXmlLines(const QString& workFolder, const TMenuLayout& layout, int page);

struct TStepResult {
    bool Ok = false;
    QString Message;      // for the report
    QStringList LogLines; // for the events log
};

// For every page: writes normal/active/selected.png, spumux.xml and spumux.sh into W and runs
// spumux (premenu.mpg in, menu.mpg out). Checks the exit code, the output and the error output
// (spumux exits 0 even when it drops the overlay).
TStepResult MakeMenuSubpictures(const QString& programFolder, const QString& workFolder,
                                const TVideoStandard& standard, const TMenuSettings& menu,
                                const TMenuLayout& layout,
                                const std::atomic<bool>* cancel = nullptr);
