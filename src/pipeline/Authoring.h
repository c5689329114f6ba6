#pragma once
// The DVD-Video structure: dvdauthor builds W/dvd_out/VIDEO_TS from the titles and the menu.
#include "pipeline/Subpictures.h"
#include <QString>
#include <QStringList>

// The control file. With a menu (a layout): the title menu jumps to the title set's first menu
// page; each page is one menu with its own video and named buttons (button "b<i>" plays title i,
// "prev"/"next" turn the page); every title returns to the page that holds its button. Without a
// menu: the disc starts title 1 when inserted and each title plays on into the next; the last
// ends the disc. chapters: per title, dvdauthor's chapter list (empty: none given).
QStringList DvdauthorXmlLines(int titleCount, const QString& workFolder, const TMenuLayout* menu,
                              const QStringList& chapters = {});

// Chapter marks every interval minutes from a title's (trimmed) start, as dvdauthor's list
// ("0:00:00,0:05:00,..."); empty when the interval is 0 or the title is shorter than one interval.
QString ChapterList(qint64 titleLengthMicroseconds, int intervalMinutes);

// Interval of the authoring timer in ms from the conversion's duration (hours 0..23 only).
int AuthoringTimerInterval(qint64 elapsedMilliseconds);

// Writes dvdauthor.xml and dvdauthor.sh and runs dvdauthor; checks its exit code and that the
// VIDEO_TS folder was written.
TStepResult AuthorDvd(const QString& workFolder, int titleCount, const TVideoStandard& standard,
                      const TMenuLayout* menu, const QStringList& chapters = {},
                      const std::atomic<bool>* cancel = nullptr);
