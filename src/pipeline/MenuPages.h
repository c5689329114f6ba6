#pragma once
// The pages of a disc's menu and what each of their buttons does. The main pages list the titles
// (and may offer "Play all"); a title's page offers "Play", its "Chapters" and its "Audio and
// subtitles"; chapter pages start a title at one of its chapters; a title's language page sets
// the sound or the subtitles it plays with and goes back to the title's page.
//
// A title gets a page of its own when chapter menus are on, or when it offers a choice of sound
// or subtitles (more than one audio stream, or any subtitle stream): its language page is reached
// from there, whether chapter menus are on or off. Every other title's button plays it.
//
// The authoring turns the actions into dvdauthor's commands, and the disc check presses every
// button and compares what the disc does with them.
#include "pipeline/MenuLayout.h"
#include "pipeline/TitleStreams.h"

#include <QString>
#include <vector>

#include "model/MenuSettings.h"

// Chapters a chapter page offers at most.
constexpr int kChaptersPerPage = 12;
// Chapter menus are on by default when a title has at least this many chapters.
constexpr int kChapterMenuDefaultFrom = 4;

struct TMenuAction {
    enum class TKind {
        PlayTitle,   // starts Title from its beginning
        PlayChapter, // starts Title at Chapter
        Page,        // shows Page, with its button Button highlighted (0: the page's own choice)
        SetAudio,    // sets Title's sound to Stream, then shows Page with Button highlighted
        SetSubtitle, // shows Title's subtitle stream Stream (-1: none), then as SetAudio
        PlayAll      // plays every title in order, then shows the first main page
    };
    TKind Kind = TKind::PlayTitle;
    int Title = 0;   // 1-based
    int Chapter = 0; // 1-based
    int Page = 0;    // 0-based page of the tree
    int Button = 0;  // 1-based button of Page
    int Stream = 0;  // 0-based

    bool operator==(const TMenuAction&) const = default;
};

struct TMenuPageRole {
    enum class TKind { Main, Title, Chapters, Languages };
    TKind Kind = TKind::Main;
    int Title = 0;                    // the title a page other than a main page belongs to
    std::vector<TMenuAction> Actions; // one per button of the page, in button order

    bool operator==(const TMenuPageRole&) const = default;
};

// What the menu needs of a title.
struct TMenuTitle {
    QString Name;
    std::vector<qint64> Chapters; // the chapters' starts in µs of the title, the first at 0
    TTitleStreams Streams;        // the streams the title set lists, the choice it starts with
};

struct TMenuTree {
    // Every page as drawn: the main pages first, then per title its page, chapter pages and
    // language page. Buttons are named b1, b2, ... on the added pages.
    TMenuLayout Layout;
    std::vector<TMenuPageRole> Roles; // one per page of Layout
    int MainPages = 0;
    std::vector<std::vector<qint64>> ChapterStarts; // per title, as TMenuTitle::Chapters
    // Per title, its button on the main pages: where the title returns when it ends.
    std::vector<std::pair<int, int>> TitleButtons; // (0-based page, 1-based button)
    // "Play all": its page and 1-based button (0: none). It comes after the titles.
    std::pair<int, int> PlayAll{0, 0};

    // Whether the title has a page of its own (and its main button leads there).
    bool HasTitlePage(int title) const;
    // Whether the title has a language page (its title set lists a choice of streams).
    bool HasLanguagePage(int title) const;
};

// Whether a title offers a choice of sound or subtitles.
bool OffersStreamChoice(const TTitleStreams& streams);

// Whether chapter menus are on: as the user chose, or by default when some title has
// kChapterMenuDefaultFrom chapters or more.
bool ChapterMenusWanted(TChapterMenus choice, const std::vector<TMenuTitle>& titles);

// The menu of a layout as it was before title pages: title buttons play their titles, and the
// arrows turn the pages.
TMenuTree PlainMenuTree(const TMenuLayout& main);

// The labels of the main pages: the titles' names, then "Play all" when playAll.
QStringList MainMenuLabels(const std::vector<TMenuTitle>& titles, bool playAll);
// The whole menu: the main pages as mainLayout lays out MainMenuLabels (the run's layout), and the
// pages of each title, in the design's font on the same frame.
TMenuTree BuildMenuTree(const TMenuLayout& mainLayout, const TMenuSettings& menu,
                        const std::vector<TMenuTitle>& titles, bool chapterMenus, bool playAll);

// The start of each chapter in µs, as the chapter list ChapterList gives it ("0:00:00,0:05:00").
std::vector<qint64> ChapterStartsOf(const QString& chapters);

// "0:12:00" (hours unpadded) for a chapter's label.
QString ChapterClock(qint64 microseconds);
