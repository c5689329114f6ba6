/*
 * Builds the tree of menu pages: the main pages come from a finished layout, and each title that
 * needs them gets a title page, chapter pages and a language page laid out by LayOutMenu. Every
 * step first appends a group of pages with AddGroup and only later fills in its actions with
 * Resolve, because "Back", "Chapters" and language buttons point at pages that do not exist yet
 * when their labels are laid out. tree->Layout.Pages and tree->Roles grow together, so page p's
 * buttons and its role share index p. BuildMenuTree adds the main group, records each title's main
 * button, adds all title groups, then resolves the main pages and each title's pages in turn.
 */
#include "pipeline/MenuPages.h"

#include "model/Languages.h"
#include "model/MenuSettings.h"
#include "pipeline/Subpictures.h"

#include <QChar>

namespace {

// A run of pages laid out from one list of labels. LayOutMenu turns the list into pages of its
// own (with "Previous" and "Next" when it does not fit one), so the buttons are matched with
// their labels once every page of the tree is known.
struct TGroup {
    // Index into both tree->Layout.Pages and tree->Roles; the group's Count pages follow it
    // contiguously.
    int First = 0; // the group's first page in the tree
    int Count = 0;
    // Indexed by 0-based label, so the button whose Title is t takes Actions[t - 1]; it must hold
    // one entry per label, in label order, before Resolve runs.
    std::vector<TMenuAction> Actions; // one per label, filled in when the pages are known
};

// Appends the layout's pages to the tree with one role each, keeping Pages and Roles the same
// length; the roles' actions stay empty until Resolve.
TGroup AddGroup(TMenuTree* tree, const TMenuLayout& layout, TMenuPageRole::TKind kind, int title) {
    TGroup g;
    // The first group gives the menu its frame: height, canvas, 16:9 or 4:3, style.
    if (tree->Layout.Pages.empty()) {
        // Every field but the pages is copied, so the first group decides the frame height, canvas
        // width, aspect and style of the whole tree.
        TMenuLayout frame = layout;
        frame.Pages.clear();
        tree->Layout = frame;
    }
    g.First = static_cast<int>(tree->Layout.Pages.size());
    g.Count = static_cast<int>(layout.Pages.size());
    for (const TMenuPage& page : layout.Pages) {
        tree->Layout.Pages.push_back(page);
        TMenuPageRole role;
        role.Kind = kind;
        role.Title = title;
        tree->Roles.push_back(std::move(role));
    }
    return g;
}

TGroup AddGroup(TMenuTree* tree, const QStringList& labels, const TMenuSettings& menu,
                int frameHeight, TMenuPageRole::TKind kind, int title) {
    // On the main pages' frame: a 16:9 menu's pages are all laid out for 16:9. The font shrinks
    // until the labels fit, so each page keeps its own size.
    TMenuLayout layout = LayOutMenu(labels, menu.FontName, menu.FontSize, frameHeight,
                                    tree->Layout.Wide || menu.Aspect == TMenuAspect::Wide);
    // tree->Layout keeps only the first group's font size, so each page records the size its own
    // group shrank to.
    for (TMenuPage& page : layout.Pages)
        page.PixelSize = layout.PixelSize;
    return AddGroup(tree, layout, kind, title);
}

// Gives every button of the group's pages its action: a label's own, or the neighbouring page.
void Resolve(TMenuTree* tree, const TGroup& g) {
    // Rebuilds each page's actions in button order, so Actions[i] belongs to button i + 1.
    for (int p = g.First; p < g.First + g.Count; ++p) {
        std::vector<TMenuAction>& actions = tree->Roles[size_t(p)].Actions;
        actions.clear();
        for (const TMenuButton& b : tree->Layout.Pages[size_t(p)].Buttons) {
            TMenuAction a;
            switch (b.Kind) {
            case TMenuButton::TKind::Title:
                // Previous and Next below are the arrows LayOutMenu adds itself, only after a
                // group's first page and before its last, so p - 1 and p + 1 stay inside the
                // group.
                a = g.Actions[size_t(b.Title - 1)];
                break;
            case TMenuButton::TKind::Previous:
                a.Kind = TMenuAction::TKind::Page;
                a.Page = p - 1;
                break;
            case TMenuButton::TKind::Next:
                a.Kind = TMenuAction::TKind::Page;
                a.Page = p + 1;
                break;
            }
            actions.push_back(a);
        }
    }
}

// Where a label of a group ended up: (page, 1-based button).
std::pair<int, int> PlaceOfLabel(const TMenuTree& tree, const TGroup& g, int label) {
    // label is 0-based while a button's Title is 1-based. A label that is never laid out falls
    // back to the group's first page and button 1.
    for (int p = g.First; p < g.First + g.Count; ++p) {
        const auto& buttons = tree.Layout.Pages[size_t(p)].Buttons;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].Kind == TMenuButton::TKind::Title && buttons[i].Title == label + 1)
                return {p, static_cast<int>(i) + 1};
    }
    return {g.First, 1};
}

TMenuAction ToPage(int page, int button = 0) {
    TMenuAction a;
    a.Kind = TMenuAction::TKind::Page;
    a.Page = page;
    a.Button = button;
    return a;
}

// k is 0-based: the first track with six channels reads "Sound 1: <language> (5.1)", two channels
// give " (2 ch)", and a channel count of 0 adds nothing.
QString AudioLabel(const TTitleAudio& a, int k) {
    QString text = QStringLiteral("Sound %1: %2")
                       .arg(k + 1)
                       .arg(a.Language.isEmpty() ? QStringLiteral("unknown language")
                                                 : LanguageName(NormalLanguage(a.Language)));
    if (a.Channels > 0)
        text += a.Channels == 6 ? QStringLiteral(" (5.1)")
                                : QStringLiteral(" (%1 ch)").arg(a.Channels);
    return text;
}

QString SubtitleLabel(const QString& language) {
    return QStringLiteral("Subtitles: %1")
        .arg(language.isEmpty() ? QStringLiteral("unknown language")
                                : LanguageName(NormalLanguage(language)));
}

// Title t's own pages after its title page: chapter pages and the language page.
struct TTitlePages {
    TGroup Page, Languages;
    std::vector<TGroup> Chapters;
    int ChaptersLabel = -1, LanguagesLabel = -1; // labels of the title page
};

TTitlePages AddTitlePages(TMenuTree* tree, const TMenuTitle& title, int t, bool chapterMenus,
                          const TMenuSettings& menu, int frameHeight) {
    TTitlePages pages;
    // A single chapter gives no chapter page, even when chapter menus are wanted.
    const bool chapters = chapterMenus && title.Chapters.size() > 1;
    // The labels run Play, Chapters, Audio and subtitles, Back; the two recorded indices, and the
    // order ResolveTitlePages pushes actions in, must follow this order.
    QStringList labels{QStringLiteral("Play: ") + title.Name};
    if (chapters) {
        pages.ChaptersLabel = static_cast<int>(labels.size());
        labels << QStringLiteral("Chapters");
    }
    if (OffersStreamChoice(title.Streams)) {
        pages.LanguagesLabel = static_cast<int>(labels.size());
        labels << QStringLiteral("Audio and subtitles");
    }
    labels << QStringLiteral("Back");
    pages.Page = AddGroup(tree, labels, menu, frameHeight, TMenuPageRole::TKind::Title, t);
    if (chapters) {
        const int n = static_cast<int>(title.Chapters.size());
        // Ceiling division: each chunk of up to kChaptersPerPage chapters becomes its own group,
        // and LayOutMenu may still split one chunk over several pages.
        const int chunks = (n + kChaptersPerPage - 1) / kChaptersPerPage;
        for (int c = 0; c < chunks; ++c) {
            QStringList chapterLabels;
            for (int k = c * kChaptersPerPage; k < std::min(n, (c + 1) * kChaptersPerPage); ++k)
                chapterLabels << QStringLiteral("Chapter %1 %2 %3")
                                     .arg(k + 1)
                                     .arg(QChar(0x2013))
                                     .arg(ChapterClock(title.Chapters[size_t(k)]));
            // These Previous and Next are ordinary labels, title buttons that ResolveTitlePages
            // points at the neighbouring chunk, unlike the layout's own page arrows.
            if (c > 0)
                chapterLabels << QStringLiteral("Previous");
            if (c + 1 < chunks)
                chapterLabels << QStringLiteral("Next");
            chapterLabels << QStringLiteral("Back");
            pages.Chapters.push_back(AddGroup(tree, chapterLabels, menu, frameHeight,
                                              TMenuPageRole::TKind::Chapters, t));
        }
    }
    if (pages.LanguagesLabel >= 0) {
        QStringList languageLabels;
        for (int k = 0; k < title.Streams.Audio.size(); ++k)
            languageLabels << AudioLabel(title.Streams.Audio[k], k);
        for (const QString& s : title.Streams.Subtitles)
            languageLabels << SubtitleLabel(s);
        // Offered only when there are subtitles, matching the stream -1 action pushed for it.
        if (!title.Streams.Subtitles.isEmpty())
            languageLabels << QStringLiteral("Subtitles off");
        languageLabels << QStringLiteral("Back");
        pages.Languages = AddGroup(tree, languageLabels, menu, frameHeight,
                                   TMenuPageRole::TKind::Languages, t);
    }
    return pages;
}

void ResolveTitlePages(TMenuTree* tree, TTitlePages* pages, const TMenuTitle& title, int t) {
    // The title page: play, chapters, languages, back to the title's own button.
    auto& own = pages->Page.Actions;
    // Actions are pushed in the same order as the labels in AddTitlePages, with Chapters and
    // languages only when their labels exist.
    TMenuAction play;
    play.Kind = TMenuAction::TKind::PlayTitle;
    play.Title = t;
    own.push_back(play);
    if (pages->ChaptersLabel >= 0)
        own.push_back(ToPage(pages->Chapters.front().First));
    if (pages->LanguagesLabel >= 0)
        own.push_back(ToPage(pages->Languages.First));
    // Back returns to the main page and button of this title, so the title stays highlighted.
    own.push_back(ToPage(tree->TitleButtons[size_t(t - 1)].first,
                         tree->TitleButtons[size_t(t - 1)].second));
    Resolve(tree, pages->Page);

    if (pages->ChaptersLabel >= 0) {
        // Back from any chapter page lands on the title page with its Chapters button selected.
        const auto back = PlaceOfLabel(*tree, pages->Page, pages->ChaptersLabel);
        const int n = static_cast<int>(title.Chapters.size());
        for (size_t c = 0; c < pages->Chapters.size(); ++c) {
            TGroup& g = pages->Chapters[c];
            // The same chunk bounds as in AddTitlePages, so each group gets exactly one action per
            // label.
            for (int k = int(c) * kChaptersPerPage; k < std::min(n, int(c + 1) * kChaptersPerPage);
                 ++k) {
                TMenuAction a;
                a.Kind = TMenuAction::TKind::PlayChapter;
                a.Title = t;
                a.Chapter = k + 1;
                g.Actions.push_back(a);
            }
            if (c > 0)
                g.Actions.push_back(ToPage(pages->Chapters[c - 1].First));
            if (c + 1 < pages->Chapters.size())
                g.Actions.push_back(ToPage(pages->Chapters[c + 1].First));
            g.Actions.push_back(ToPage(back.first, back.second));
            Resolve(tree, g);
        }
    }
    if (pages->LanguagesLabel >= 0) {
        // Each choice goes back to the title's page, its "Audio and subtitles" highlighted.
        const auto back = PlaceOfLabel(*tree, pages->Page, pages->LanguagesLabel);
        auto choice = [&](TMenuAction::TKind kind, int stream) {
            TMenuAction a;
            a.Kind = kind;
            a.Title = t;
            a.Stream = stream;
            // Each stream choice carries the page and button to return to after the stream is set.
            a.Page = back.first;
            a.Button = back.second;
            return a;
        };
        auto& actions = pages->Languages.Actions;
        for (int k = 0; k < title.Streams.Audio.size(); ++k)
            actions.push_back(choice(TMenuAction::TKind::SetAudio, k));
        for (int k = 0; k < title.Streams.Subtitles.size(); ++k)
            actions.push_back(choice(TMenuAction::TKind::SetSubtitle, k));
        if (!title.Streams.Subtitles.isEmpty())
            actions.push_back(choice(TMenuAction::TKind::SetSubtitle, -1));
        actions.push_back(ToPage(back.first, back.second));
        Resolve(tree, pages->Languages);
    }
}

} // namespace

// The title's main button opens its own page exactly when its action is a Page action rather than
// play; this needs the main pages resolved, and out-of-range titles answer false.
bool TMenuTree::HasTitlePage(int title) const {
    if (title < 1 || size_t(title) > TitleButtons.size())
        return false;
    const auto [page, button] = TitleButtons[size_t(title - 1)];
    const TMenuAction& a = Roles[size_t(page)].Actions[size_t(button - 1)];
    return a.Kind == TMenuAction::TKind::Page;
}

// A title has a language page when any page's role is Languages for it.
bool TMenuTree::HasLanguagePage(int title) const {
    for (const TMenuPageRole& r : Roles)
        if (r.Kind == TMenuPageRole::TKind::Languages && r.Title == title)
            return true;
    return false;
}

// A choice is worth a page with more than one audio track or with any subtitle at all.
bool OffersStreamChoice(const TTitleStreams& streams) {
    return streams.Audio.size() > 1 || !streams.Subtitles.isEmpty();
}

// An explicit On or Off wins; Default turns chapter menus on when any title has at least
// kChapterMenuDefaultFrom chapters.
bool ChapterMenusWanted(TChapterMenus choice, const std::vector<TMenuTitle>& titles) {
    if (choice != TChapterMenus::Default)
        return choice == TChapterMenus::On;
    for (const TMenuTitle& t : titles)
        if (t.Chapters.size() >= size_t(kChapterMenuDefaultFrom))
            return true;
    return false;
}

// A tree of the main pages alone, where every title button plays its title. The number of titles
// is the highest Title found on any button, and each title gets the single chapter start 0.
TMenuTree PlainMenuTree(const TMenuLayout& main) {
    TMenuTree tree;
    TGroup g = AddGroup(&tree, main, TMenuPageRole::TKind::Main, 0);
    tree.MainPages = g.Count;
    int titles = 0;
    for (const TMenuPage& page : main.Pages)
        for (const TMenuButton& b : page.Buttons)
            if (b.Kind == TMenuButton::TKind::Title)
                titles = std::max(titles, b.Title);
    for (int t = 1; t <= titles; ++t) {
        TMenuAction play;
        play.Kind = TMenuAction::TKind::PlayTitle;
        play.Title = t;
        g.Actions.push_back(play);
        // The main pages are already in the tree, so the search finds where LayOutMenu placed
        // label t - 1.
        tree.TitleButtons.push_back(PlaceOfLabel(tree, g, t - 1));
        tree.ChapterStarts.push_back({0});
    }
    Resolve(&tree, g);
    return tree;
}

QStringList MainMenuLabels(const std::vector<TMenuTitle>& titles, bool playAll) {
    QStringList labels;
    for (size_t i = 0; i < titles.size() && i < size_t(kMaxDiscTitles); ++i)
        labels << titles[i].Name;
    if (playAll)
        labels << QStringLiteral("Play all");
    return labels;
}

TMenuTree BuildMenuTree(const TMenuLayout& mainLayout, const TMenuSettings& menu,
                        const std::vector<TMenuTitle>& titles, bool chapterMenus, bool playAll) {
    TMenuTree tree;
    TGroup main = AddGroup(&tree, mainLayout, TMenuPageRole::TKind::Main, 0);
    tree.MainPages = main.Count;
    // The same cap as VisibleLabels and MainMenuLabels, so titles and main labels stay in step.
    const int n = static_cast<int>(std::min(titles.size(), size_t(kMaxDiscTitles)));
    for (int t = 1; t <= n; ++t) {
        tree.TitleButtons.push_back(PlaceOfLabel(tree, main, t - 1));
        // A title without chapter marks gets the single start 0.
        tree.ChapterStarts.push_back(titles[size_t(t - 1)].Chapters.empty()
                                         ? std::vector<qint64>{0}
                                         : titles[size_t(t - 1)].Chapters);
    }
    if (playAll)
        tree.PlayAll = PlaceOfLabel(tree, main, n);
    std::vector<TTitlePages> own(static_cast<size_t>(n));
    std::vector<bool> hasPage(static_cast<size_t>(n), false);
    for (int t = 1; t <= n; ++t) {
        // A copy, so a blank name becomes "Title t" on the title page, as VisibleLabels names its
        // button.
        TMenuTitle title = titles[size_t(t - 1)];
        if (title.Name.trimmed().isEmpty())
            title.Name = QStringLiteral("Title %1").arg(t);
        // Must agree with the conditions AddTitlePages uses to add chapters or a language choice,
        // or the title would get a page with only Play and Back.
        hasPage[size_t(t - 1)] = (chapterMenus && title.Chapters.size() > 1) ||
                                 OffersStreamChoice(title.Streams);
        if (hasPage[size_t(t - 1)])
            own[size_t(t - 1)] =
                AddTitlePages(&tree, title, t, chapterMenus, menu, mainLayout.FrameHeight);
    }
    // Pushed only now, once every title's group and its First index are known.
    for (int t = 1; t <= n; ++t) {
        TMenuAction a;
        a.Kind = TMenuAction::TKind::PlayTitle;
        a.Title = t;
        if (hasPage[size_t(t - 1)])
            a = ToPage(own[size_t(t - 1)].Page.First);
        main.Actions.push_back(a);
    }
    if (playAll) {
        TMenuAction all;
        all.Kind = TMenuAction::TKind::PlayAll;
        main.Actions.push_back(all);
    }
    Resolve(&tree, main);
    for (int t = 1; t <= n; ++t)
        if (hasPage[size_t(t - 1)])
            ResolveTitlePages(&tree, &own[size_t(t - 1)], titles[size_t(t - 1)], t);
    return tree;
}

// Splits comma-separated marks, reading each as colon-separated base-60 fields: "1:02:03.5" gives
// 3723.5 s, or 3723500000 µs after rounding. A field that is not a number counts as 0. Start 0 is
// added when missing, so "5:00" gives {0, 300000000}.
std::vector<qint64> ChapterStartsOf(const QString& chapters) {
    std::vector<qint64> starts;
    for (const QString& mark : chapters.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        double seconds = 0;
        for (const QString& field : mark.split(QLatin1Char(':')))
            seconds = seconds * 60 + field.toDouble();
        starts.push_back(static_cast<qint64>(seconds * 1e6 + 0.5));
    }
    if (starts.empty() || starts.front() != 0)
        starts.insert(starts.begin(), 0);
    return starts;
}

// Negative times count as 0 and fractions of a second are dropped; 3723500000 µs reads "1:02:03",
// hours unpadded.
QString ChapterClock(qint64 us) {
    const qint64 s = std::max<qint64>(0, us) / 1'000'000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
