#pragma once
// The DVD-Video structure: dvdauthor builds W/dvd_out/VIDEO_TS from the titles and the menu.
#include "pipeline/MenuPages.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleStreams.h"
#include <QString>
#include <QStringList>
#include <vector>

// The control file. With a menu (a layout): the title menu jumps to the title set's first menu
// page; each page is one menu with its own video and named buttons (button "b<i>" plays title i,
// "prev"/"next" turn the page); every title returns to the page that holds its button. Without a
// menu: the disc starts title 1 when inserted and each title plays on into the next; the last
// ends the disc. chapters: per title, dvdauthor's chapter list (empty: none given). cells: per
// title, its cells (LayerBreakCells) in place of its chapter list; a title without any keeps
// its chapter list.
struct TCellStart {
    qint64 Microseconds = 0;
    bool Chapter = false; // a chapter mark the user asked for; otherwise a plain cell
    bool operator==(const TCellStart&) const = default;
};
using TTitleCells = std::vector<TCellStart>;
// streams: per title, the audio and subpicture streams it declares and starts with (none given:
// dvdauthor's own reading of the files). Titles in a row with one layout of streams share a title
// set; each change of layout starts a title set of its own. With several title sets the menu's
// pages are the video manager's menus, from which every title can be reached, and without a menu
// a title goes on into another title set through the video manager.
QStringList DvdauthorXmlLines(int titleCount, const QString& workFolder, const TMenuLayout* menu,
                              const QStringList& chapters = {},
                              const std::vector<TTitleCells>& cells = {},
                              const std::vector<TTitleStreams>& streams = {});
// The same with the whole menu: title pages, chapter pages, language pages and "Play all" (see
// MenuPages.h); the layout's form above is PlainMenuTree's menu. A title that ends returns to the
// page of its button with that button highlighted; "Play all" plays the titles in order and
// returns to its own button. With language pages every title starts with its own default sound
// and subtitles unless the viewer chose others on its page since the last title played.
QStringList DvdauthorTreeXmlLines(int titleCount, const QString& workFolder, const TMenuTree* menu,
                                  const QStringList& chapters = {},
                                  const std::vector<TTitleCells>& cells = {},
                                  const std::vector<TTitleStreams>& streams = {});
// How many titles each title set holds, in disc order: titles in a row with the same layout of
// streams (and titles past the end of streams) share one.
std::vector<int> TitleSetSizes(int titleCount, const std::vector<TTitleStreams>& streams);

// A double layer disc changes layers where a cell starts, and the drive can end layer 0 only on
// a whole ECC block: a disc needs many cells near its middle so that one of them falls on such a
// block. These are a title's cells for that: its chapter marks (ChapterList's text; none: its
// start) stay chapters, and plain cells, which are no chapters, lie between them every second
// or every few seconds. A title holds at most 255 cells, so when a long title cannot have them
// everywhere they go where the disc's middle lies, [middleFrom, middleTo) in microseconds of the
// title (an empty range: the disc's middle lies elsewhere, and they are spread thinly over the
// title).
TTitleCells LayerBreakCells(qint64 titleLengthMicroseconds, const QString& chapters,
                            qint64 middleFrom = 0, qint64 middleTo = 0);

// Where the middle of the disc lies in each title: from the titles' sizes in bytes and lengths
// in microseconds, in disc order, each title's part of the bytes from 48% to 58% of the whole,
// as a range of microseconds (from == to where none). Layer 0 holds at least half of the disc,
// and a little below half absorbs the menus and file system the titles' sizes leave out.
std::vector<std::pair<qint64, qint64>> DiscMiddleInTitles(const std::vector<qint64>& bytes,
                                                          const std::vector<qint64>& lengths);

// Chapter marks every interval minutes from a title's (trimmed) start, as dvdauthor's list
// ("0:00:00,0:05:00,..."); empty when the interval is 0 or the title is shorter than one interval.
QString ChapterList(qint64 titleLengthMicroseconds, int intervalMinutes);

// Interval of the authoring timer in ms from the conversion's duration (hours 0..23 only).
int AuthoringTimerInterval(qint64 elapsedMilliseconds);

// Writes dvdauthor.xml and dvdauthor.sh and runs dvdauthor; checks its exit code and that the
// VIDEO_TS folder was written.
TStepResult AuthorDvd(const QString& workFolder, int titleCount, const TVideoStandard& standard,
                      const TMenuLayout* menu, const QStringList& chapters = {},
                      const std::atomic<bool>* cancel = nullptr,
                      const std::vector<TTitleCells>& cells = {},
                      const std::vector<TTitleStreams>& streams = {});
TStepResult AuthorDvdTree(const QString& workFolder, int titleCount,
                          const TVideoStandard& standard, const TMenuTree* menu,
                          const QStringList& chapters = {},
                          const std::atomic<bool>* cancel = nullptr,
                          const std::vector<TTitleCells>& cells = {},
                          const std::vector<TTitleStreams>& streams = {});
