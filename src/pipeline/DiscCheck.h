#pragma once
// The check an authored VIDEO_TS folder passes before it is burned: libdvdnav plays it the way a
// player does, presses every menu button and follows every title to its end.
#include "pipeline/MenuPages.h"
#include "pipeline/Subpictures.h"
#include "model/VideoFile.h"
#include "pipeline/TitleStreams.h"
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

struct TDiscPlan {
    // Planned length of each title in microseconds, in title order; a negative length is not
    // checked. The disc must hold exactly this many titles.
    std::vector<qint64> TitleLengths;
    // With a menu: every title is reached by exactly one button of some page and returns to that
    // page when it ends. Without: title 1 starts on insertion and each title plays on into the
    // next.
    bool WithMenu = true;
    // Per title, the audio and subpicture streams its title set must list: their count, their
    // languages and (where known) the audio's channels. Titles past its end are not checked, nor
    // is the audio of a title that plans none.
    std::vector<TTitleStreams> Streams;
    // With a menu, what its pages and buttons are planned to do: every page must be reached,
    // every button do what it plans (a page shown with the planned button highlighted; a title
    // or chapter started at its planned time; a stream set; "Play all" playing every title in
    // order), and every title return to its own button. Without, the walk finds the pages itself
    // and checks that every title is reached by one button and returns to that page.
    std::optional<TMenuTree> Menu;
    // A folder authored earlier or elsewhere, whose menu is not known (no Menu): a title may be
    // reached by several buttons (its page's Play, its chapters, "Play all", which plays on into
    // the next titles) and may return to any page; every button must still lead somewhere and
    // every title be reached and return to a menu.
    bool AnyButtons = false;
};

struct TDiscCheckResult {
    bool Ok = false;
    QString Failure;   // what failed, e.g. "button 4 of page 1 leads nowhere"
    QStringList Notes; // what was checked, for the events log
};

// dvdFolder: the folder holding VIDEO_TS (the run's W/dvd_out).
TDiscCheckResult CheckAuthoredDisc(const QString& dvdFolder, const TDiscPlan& plan,
                                   const std::atomic<bool>* cancel = nullptr);

// The plan of a run: the titles' trimmed lengths, with or without the menu.
TDiscPlan DiscPlanOf(const TVideoFiles& files, bool withMenu);

// The plan an authored folder gives of itself, for burning a folder made elsewhere or earlier:
// as many titles as its video manager lists (their lengths unchecked), with a menu when the video
// manager or a title set has menus that show something, its buttons checked as AnyButtons says.
// False, with why, when its information files cannot be read.
bool DiscPlanOfFolder(const QString& dvdFolder, TDiscPlan* plan, QString* error);

// The run's check of W/dvd_out before the burn. A failure's message names what failed ("The DVD
// structure failed its check: button 4 of page 1 leads nowhere"); the notes go to the events log.
TStepResult CheckDiscBeforeBurn(const QString& workFolder, const TVideoFiles& files, bool withMenu,
                                const std::atomic<bool>* cancel = nullptr,
                                const std::vector<TTitleStreams>& streams = {},
                                const TMenuTree* menu = nullptr);
