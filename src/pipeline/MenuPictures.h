#pragma once
// The pictures of the titles on a menu's picture buttons, and the menu pages drawn with them.
#include "model/DiscJob.h"
#include "model/VideoFile.h"
#include "pipeline/MenuLayout.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The length pictures are taken from: the trimmed length, else the window the title plays (µs).
int64_t MenuTitleLength(const TVideoFile& title);
// A title's display shape (width / height) as far as its values tell without opening it: the
// aspect chosen, else the cropped size in square pixels (a 720-wide DVD-sized source counts as
// 4:3, as most are).
double TitleShapeGuess(const TVideoFile& title);
// Where a title's picture is taken by default: a tenth of the way into the trimmed title
// (microseconds into it).
int64_t DefaultPictureTime(const TVideoFile& title);
// A chosen time kept inside the trimmed title (0 up to its last 40 ms); *clamped says whether it
// had to move.
int64_t ClampPictureTime(const TVideoFile& title, int64_t time, bool* clamped = nullptr);

struct TTitlePicture {
    QImage Picture; // cropped as the title is, in its display shape (square pixels)
    int64_t Time = 0; // where it was taken, microseconds into the trimmed title
    QString Error;    // why there is none
};

// Decodes a title's picture: at its MenuPictureTime when the user chose one (clamped into the
// title), else from DefaultPictureTime on, the first frame with detail (no black or one-colour
// frame; when the rest of the title has none, the first frame tried). At most maxWidth pixels
// wide.
TTitlePicture TitlePicture(const TVideoFile& title, int maxWidth = 360);

// One page of the menu in frame pixels (720 wide): the background stretched over the frame and
// each title's picture fitted, its shape kept, into its button's picture area on black. pictures
// holds every title's picture (index title - 1); a missing or null one leaves the area black.
QImage DrawMenuPage(const QImage& background, const TMenuLayout& layout, int page,
                    const std::vector<QImage>& pictures);

// For a picture layout, every page of the run's menu (laid out as RunMenuLayout does) drawn with
// the titles' pictures, and a line per title for the run's log saying where its
// picture was taken (and when a chosen time had to be moved into the title). A list layout
// leaves pages empty. False, with a message naming the title, when a title's picture cannot be
// decoded.
bool MenuPagePictures(const TDiscJob& job, const QImage& background,
                      std::vector<QImage>* pages, QStringList* log, QString* error);
