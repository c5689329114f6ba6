// Title pages, chapter pages, the "Audio and subtitles" page and "Play all" on real discs: the
// pictures, spumux, dvdauthor and the pre-burn check played through libdvdnav, on PAL and NTSC,
// with short generated titles whose chapters lie a second apart.
#include "pipeline/Authoring.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/ExternalProgram.h"
#include "pipeline/MenuPages.h"
#include "pipeline/Subpictures.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

// EverySecond turns this into one chapter mark per second, 0:00:00 to 0:00:13. Plan turns it into
// a title length of 14'000'000 microseconds.
constexpr int kLongSeconds = 14; // 14 chapters: two chapter pages
// Used for titles 2 and 3 and the two-sound clip. These titles have no chapters, so they never get
// chapter pages.
constexpr int kShortSeconds = 2;

// Paths of the generated clips for one video standard. An empty path means that clip could not be
// made, and Author then refuses to author.
struct TClips {
    QString Premenu, Long, Short, Languages;
};

// ORDAVINE_BIN_DIR has to be a string-literal macro, because the adjacent-literal concatenation
// only compiles that way. The trailing slash lets callers append program names directly.
QString ProgramFolder() {
    return QStringLiteral(ORDAVINE_BIN_DIR "/");
}

// A title with two sounds (440 Hz and 880 Hz) and one subpicture stream, the subpicture put in
// by spumux from a two-colour picture.
QString LanguageClip(const QString& dir, bool pal) {
    // NTSC uses 30000/1001 frames per second (about 29.97) and 720x480 frames; PAL uses 25 and
    // 720x576.
    const QString target = pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd");
    const QString size = pal ? QStringLiteral("720x576") : QStringLiteral("720x480");
    const QString rate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
    // Three lavfi inputs: the test picture and two sines. They are mapped explicitly as 0, 1 and
    // 2, because ffmpeg otherwise keeps only one audio stream, and the title needs both sounds.
    const QString plain = MakeClip(
        dir, target + QStringLiteral("-two-sounds.mpg"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=s=%1:r=%2:d=%3").arg(size, rate).arg(kShortSeconds),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=f=440:sample_rate=48000:d=%1").arg(kShortSeconds),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=f=880:sample_rate=48000:d=%1").arg(kShortSeconds),
         QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
         QStringLiteral("-map"), QStringLiteral("2"), QStringLiteral("-target"), target});
    // An empty result propagates up: ClipsFor stores it, and Author reports "no clips".
    if (plain.isEmpty())
        return QString();
    // Index 0 is fully transparent and index 1 is white. Filling with 1 makes the whole 200x40
    // picture an opaque white box, the two colours spumux is given.
    QImage picture(200, 40, QImage::Format_Indexed8);
    picture.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
    picture.fill(1);
    const QString png = dir + QStringLiteral("/%1-sub.png").arg(target);
    const QString xml = dir + QStringLiteral("/%1-sub.xml").arg(target);
    const QString out = dir + QStringLiteral("/%1-languages.mpg").arg(target);
    // The subpicture shows from 0.5 s to 1.5 s of the 2-second clip. Its box at x 260 and y 300
    // ends at (460, 340), so it fits inside both 720x480 and 720x576 frames.
    if (!picture.save(png) ||
        !WriteCrLfFile(xml, {QStringLiteral("<subpictures><stream>"),
                             QStringLiteral("<spu start=\"00:00:00.50\" end=\"00:00:01.50\" "
                                            "xoffset=\"260\" yoffset=\"300\" image=\"%1\"/>")
                                 .arg(png),
                             QStringLiteral("</stream></subpictures>")}))
        return QString();
    // spumux reads the stream on stdin and writes to stdout, so it runs under sh for the
    // redirections. The paths arrive as $1 to $3 ("sh" fills $0), so spaces in them are not split
    // by the shell. VIDEO_FORMAT matches the clip's standard.
    const TProcessResult spumux = RunProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("spumux \"$1\" < \"$2\" > \"$3\""),
         QStringLiteral("sh"), xml, plain, out},
        60000, {QStringLiteral("VIDEO_FORMAT=") + (pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"))});
    // A failed spumux yields an empty path, like a failed ffmpeg run.
    return spumux.Ok() ? out : QString();
}

// Caches the clips per standard in function statics. The temporary folder therefore lives until
// the program exits, and ffmpeg runs only on the first call for each standard. Failed clips are
// cached too, as empty paths, so they are not retried.
const TClips& ClipsFor(bool pal) {
    static QTemporaryDir dir;
    static std::map<bool, TClips> made;
    if (const auto it = made.find(pal); it != made.end())
        return it->second;
    const QString target = pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd");
    const QString size = pal ? QStringLiteral("720x576") : QStringLiteral("720x480");
    const QString rate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
    // The file name carries the length, so the 14 s and 2 s titles of one standard do not
    // overwrite each other.
    auto title = [&](int seconds) {
        return MakeClip(
            dir.path(), target + QStringLiteral("-%1s.mpg").arg(seconds),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=s=%1:r=%2:d=%3").arg(size, rate).arg(seconds),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=sample_rate=48000:d=%1").arg(seconds), QStringLiteral("-target"),
             target});
    };
    TClips c;
    // A one-second plain navy background that the menus are built on.
    c.Premenu = MakeClip(dir.path(), target + QStringLiteral("-menu.mpg"),
                         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=navy:s=%1:r=%2:d=1").arg(size, rate),
                          QStringLiteral("-target"), target});
    c.Long = title(kLongSeconds);
    c.Short = title(kShortSeconds);
    c.Languages = LanguageClip(dir.path(), pal);
    // References into a std::map stay valid when the other standard is inserted later. Returning
    // the stored entry is therefore fine for callers that hold it.
    return made[pal] = c;
}

// "0:00:00,0:00:01,..." : a chapter every second.
QString EverySecond(int seconds) {
    // With kLongSeconds = 14 this yields "0:00:00,0:00:01,...,0:00:13". The minute field is fixed
    // at 0.
    QStringList marks;
    for (int s = 0; s < seconds; ++s)
        marks << QStringLiteral("0:00:%1").arg(s, 2, 10, QLatin1Char('0'));
    return marks.join(QLatin1Char(','));
}

// Two sounds, "en" and "de", plus one "en" subtitle. ThePagesATitleGets expects these as "Sound 1:
// English", "Sound 2: German" and "Subtitles: English".
TTitleStreams TwoSoundsOneSubtitle() {
    TTitleStreams s;
    s.Audio = {{QString(), 0, QStringLiteral("en")}, {QString(), 0, QStringLiteral("de")}};
    s.Subtitles = {QStringLiteral("en")};
    return s;
}

// Failure holds the step's message followed by its log lines, or "no clips".
struct TDisc {
    TMenuTree Tree;
    QStringList Chapters;
    std::vector<TTitleStreams> Streams;
    QString Failure; // empty when authored
};

// Three titles: 14 s with a chapter a second, 2 s without chapters, and 2 s with two sounds and
// a subtitle (a title set of its own, so the pages are the video manager's menus) or, without
// languages, a third plain title (one title set, whose menus hold the pages).
TDisc Author(const QString& w, bool pal, bool chapterMenus, bool playAll, bool languages = true) {
    // The order matters: clips, then links, then layout and tree, then subpictures, then
    // dvdauthor. Each step's failure returns with d.Failure set, so callers only check that one
    // field.
    TDisc d;
    const TClips& clips = ClipsFor(pal);
    if (clips.Premenu.isEmpty() || clips.Long.isEmpty() || clips.Short.isEmpty() ||
        clips.Languages.isEmpty()) {
        d.Failure = QStringLiteral("no clips");
        return d;
    }
    // The cached clips are linked (symbolic links on Unix) rather than copied. Each test's own
    // work folder then reuses the same files under the fixed names premenu.mpg and title1.mpg to
    // title3.mpg.
    QFile::link(clips.Premenu, w + QStringLiteral("/premenu.mpg"));
    QFile::link(clips.Long, w + QStringLiteral("/title1.mpg"));
    QFile::link(clips.Short, w + QStringLiteral("/title2.mpg"));
    // Without languages the third title is the short clip again. All three titles then share one
    // title set, which is what the single-title-set case relies on.
    QFile::link(languages ? clips.Languages : clips.Short, w + QStringLiteral("/title3.mpg"));
    // Only title 1 gets chapter marks. ChapterStartsOf turns an empty string into the single start
    // {0}.
    d.Chapters = {EverySecond(kLongSeconds), QString(), QString()};
    TTitleStreams plain;
    plain.Audio = {{QString(), 0, QString()}};
    d.Streams = {plain, plain, languages ? TwoSoundsOneSubtitle() : plain};
    std::vector<TMenuTitle> titles;
    const QStringList names{QStringLiteral("Wedding"), QStringLiteral("Speeches"),
                            QStringLiteral("Dance")};
    // The menu titles are built from the same chapters and streams later handed to AuthorDvdTree.
    // The tree's buttons and the authored disc therefore describe the same titles.
    for (int i = 0; i < 3; ++i)
        titles.push_back({names[i], ChapterStartsOf(d.Chapters[i]), d.Streams[size_t(i)]});
    const TMenuSettings menu;
    const TVideoStandard& standard = TVideoStandard::Of(pal);
    d.Tree = BuildMenuTree(RunMenuLayout(menu, MainMenuLabels(titles, playAll), standard), menu,
                           titles, chapterMenus, playAll);
    // The button subpictures are made from the laid-out pages before authoring, and a failure here
    // skips dvdauthor altogether.
    const TStepResult sub =
        MakeMenuSubpictures(ProgramFolder(), w, standard, menu, d.Tree.Layout);
    if (!sub.Ok) {
        d.Failure = sub.Message + QLatin1Char('\n') + sub.LogLines.join(QLatin1Char('\n'));
        return d;
    }
    const TStepResult dvd =
        AuthorDvdTree(w, 3, standard, &d.Tree, d.Chapters, nullptr, {}, d.Streams);
    if (!dvd.Ok)
        d.Failure = dvd.Message + QLatin1Char('\n') + dvd.LogLines.join(QLatin1Char('\n'));
    return d;
}

// The title lengths are in microseconds, the same unit ChapterStartsOf returns: 14 s gives
// 14'000'000.
TDiscPlan Plan(const TDisc& d) {
    TDiscPlan plan;
    plan.TitleLengths = {kLongSeconds * 1'000'000LL, kShortSeconds * 1'000'000LL,
                         kShortSeconds * 1'000'000LL};
    plan.Streams = d.Streams;
    plan.Menu = d.Tree;
    return plan;
}

// The labels of every page of a kind.
QStringList Labels(const TMenuTree& tree, TMenuPageRole::TKind kind, int title) {
    QStringList labels;
    for (size_t p = 0; p < tree.Roles.size(); ++p)
        if (tree.Roles[p].Kind == kind && tree.Roles[p].Title == title)
            for (const TMenuButton& b : tree.Layout.Pages[p].Buttons)
                labels << b.Text;
    return labels;
}

} // namespace

TEST(ChapterMenus, OnByDefaultFromFourChapters) {
    // Chapters lie five minutes apart, in microseconds. Only the second title carries them, and
    // the first title has none.
    auto titles = [](int chapters) {
        TMenuTitle t;
        for (int k = 0; k < chapters; ++k)
            t.Chapters.push_back(k * 300'000'000LL);
        return std::vector<TMenuTitle>{TMenuTitle{}, t};
    };
    // With Default, three chapters are not enough and four are; Off and On override the count
    // either way.
    EXPECT_FALSE(ChapterMenusWanted(TChapterMenus::Default, titles(3)));
    EXPECT_TRUE(ChapterMenusWanted(TChapterMenus::Default, titles(4)));
    EXPECT_FALSE(ChapterMenusWanted(TChapterMenus::Off, titles(12)));
    EXPECT_TRUE(ChapterMenusWanted(TChapterMenus::On, titles(1)));
    // h:mm:ss becomes microseconds: 1:00:01 gives 3601 s, that is 3'601'000'000.
    EXPECT_EQ(ChapterStartsOf(QStringLiteral("0:00:00,0:05:00,1:00:01")),
              (std::vector<qint64>{0, 300'000'000, 3'601'000'000}));
    EXPECT_EQ(ChapterStartsOf(QString()), std::vector<qint64>{0});
    // The clock drops fractions of a second: 3'601'500'000 shows as 1:00:01.
    EXPECT_EQ(ChapterClock(3'601'500'000), QStringLiteral("1:00:01"));
}

TEST(ChapterMenus, ThePagesATitleGets) {
    // 30 chapters: pages of 12, 12 and 6, each with its way on and back; two sounds and a
    // subtitle: a language page. With chapter menus off only the title with a choice of
    // streams keeps a page, without "Chapters".
    TMenuTitle many{QStringLiteral("Long"), {}, {}};
    for (int k = 0; k < 30; ++k)
        many.Chapters.push_back(k * 60'000'000LL);
    TMenuTitle choice{QStringLiteral("Choice"), {0, 60'000'000}, TwoSoundsOneSubtitle()};
    TMenuTitle plain{QStringLiteral("Plain"), {0}, {}};
    const std::vector<TMenuTitle> titles{many, choice, plain};
    const TMenuSettings menu;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "chapter menus on" : "chapter menus off");
        const TMenuTree tree =
            BuildMenuTree(RunMenuLayout(menu, MainMenuLabels(titles, true), TVideoStandard::PAL()),
                          menu, titles, on, true);
        EXPECT_EQ(Labels(tree, TMenuPageRole::TKind::Main, 0),
                  (QStringList{QStringLiteral("Long"), QStringLiteral("Choice"),
                               QStringLiteral("Plain"), QStringLiteral("Play all")}));
        // Play all is button 4 of page 0. The second value is a button number, as the ×1024
        // highlight value in TheCheckRefusesButtonsThatDoOtherThanPlanned shows.
        EXPECT_EQ(tree.PlayAll, (std::pair<int, int>{0, 4}));
        // Title numbers here start at 1. "Long" has a page only with chapter menus, "Choice"
        // always has one for its streams, and "Plain" never has one.
        EXPECT_EQ(tree.HasTitlePage(1), on);
        EXPECT_TRUE(tree.HasTitlePage(2));
        EXPECT_FALSE(tree.HasTitlePage(3));
        EXPECT_EQ(Labels(tree, TMenuPageRole::TKind::Title, 2),
                  on ? (QStringList{QStringLiteral("Play: Choice"), QStringLiteral("Chapters"),
                                    QStringLiteral("Audio and subtitles"), QStringLiteral("Back")})
                     : (QStringList{QStringLiteral("Play: Choice"),
                                    QStringLiteral("Audio and subtitles"),
                                    QStringLiteral("Back")}));
        EXPECT_EQ(Labels(tree, TMenuPageRole::TKind::Languages, 2),
                  (QStringList{QStringLiteral("Sound 1: English"), QStringLiteral("Sound 2: German"),
                               QStringLiteral("Subtitles: English"),
                               QStringLiteral("Subtitles off"), QStringLiteral("Back")}));
        // Counts the PlayChapter actions on each chapter page of title 1. The Previous, Next and
        // Back buttons are left out, so 30 chapters split as 12, 12 and 6.
        std::vector<int> chapterButtons;
        for (size_t p = 0; p < tree.Roles.size(); ++p)
            if (tree.Roles[p].Kind == TMenuPageRole::TKind::Chapters && tree.Roles[p].Title == 1) {
                int chapters = 0;
                for (const TMenuAction& a : tree.Roles[p].Actions)
                    chapters += a.Kind == TMenuAction::TKind::PlayChapter;
                chapterButtons.push_back(chapters);
            }
        EXPECT_EQ(chapterButtons, on ? (std::vector<int>{12, 12, 6}) : std::vector<int>{});
    }
    const TMenuTree tree =
        BuildMenuTree(RunMenuLayout(menu, MainMenuLabels(titles, false), TVideoStandard::NTSC()),
                      menu, titles, true, false);
    // The middle page of three: its chapters with their start times, both ways on, and back.
    QStringList middle;
    int seen = 0;
    // Short-circuiting means seen grows only on chapter pages, so the second chapter page found is
    // the middle one.
    for (size_t p = 0; p < tree.Roles.size(); ++p)
        if (tree.Roles[p].Kind == TMenuPageRole::TKind::Chapters && ++seen == 2)
            for (const TMenuButton& b : tree.Layout.Pages[p].Buttons)
                middle << b.Text;
    // 12 chapters plus Previous, Next and Back.
    ASSERT_EQ(middle.size(), 15);
    // Chapter 13 is k = 12, which starts 12 minutes in. 0x2013 is the en dash placed between the
    // number and the time.
    EXPECT_EQ(middle.first(), QStringLiteral("Chapter 13 %1 0:12:00").arg(QChar(0x2013)));
    // From index 11 come the last chapter, 24 at 23 minutes, followed by the three way buttons.
    EXPECT_EQ(middle.mid(11), (QStringList{QStringLiteral("Chapter 24 %1 0:23:00").arg(QChar(0x2013)),
                                           QStringLiteral("Previous"), QStringLiteral("Next"),
                                           QStringLiteral("Back")}));
}

TEST(ChapterMenus, EveryPageDrawsItsLabelsInsideItsButtons) {
    // A title's pages are laid out at the size that fits them, which is not the main pages':
    // each is drawn at its own size, so no label spills out of its button or is lost.
    TMenuTitle many{QStringLiteral("A wedding film of two hours and more"), {}, TwoSoundsOneSubtitle()};
    for (int k = 0; k < 14; ++k)
        many.Chapters.push_back(k * 600'000'000LL);
    const std::vector<TMenuTitle> titles{many, TMenuTitle{QStringLiteral("Short"), {0}, {}}};
    TMenuSettings menu;
    // A large font with a long title name pushes the labels toward the edges of their buttons.
    menu.FontSize = 40;
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        const TVideoStandard& standard = TVideoStandard::Of(pal);
        const TMenuTree tree = BuildMenuTree(
            RunMenuLayout(menu, MainMenuLabels(titles, true), standard), menu, titles, true, true);
        // Five pages: main, the long title's page, two chapter pages for 14 chapters, and its
        // language page. "Short" gets none.
        ASSERT_EQ(tree.Layout.Pages.size(), 5u);
        // The map is fully transparent (index 0). Only pixels the drawing sets to index 1 count as
        // ink.
        QImage map(720, standard.FrameHeight, QImage::Format_Indexed8);
        map.setColorTable({qRgba(255, 255, 255, 0), qRgb(0, 0, 255)});
        map.fill(0);
        for (int page = 0; page < 5; ++page) {
            const QImage pic = DrawHighlightPicture(map, tree.Layout, page);
            ASSERT_FALSE(pic.isNull());
            const auto& buttons = tree.Layout.Pages[size_t(page)].Buttons;
            std::vector<int> ink(buttons.size(), 0);
            int outside = 0;
            for (int y = 0; y < pic.height(); ++y)
                for (int x = 0; x < pic.width(); ++x) {
                    if (pic.pixelIndex(x, y) != 1)
                        continue;
                    bool inside = false;
                    // A pixel inside overlapping boxes counts for each of them. It is "outside"
                    // only if no box holds it.
                    for (size_t b = 0; b < buttons.size(); ++b)
                        if (buttons[b].Box.contains(x, y)) {
                            ++ink[b];
                            inside = true;
                        }
                    outside += inside ? 0 : 1;
                }
            // Any ink outside every box means a label spilled. Fewer than 21 ink pixels in a
            // button means its label was lost.
            EXPECT_EQ(outside, 0) << "page " << page + 1;
            for (size_t b = 0; b < buttons.size(); ++b)
                EXPECT_GT(ink[b], 20) << "button " << b + 1 << " of page " << page + 1;
        }
    }
}

TEST(ChapterMenus, EveryPageAndButtonPassesTheCheckOnPalAndNtsc) {
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        {
            // One title set: the pages are its menus.
            QTemporaryDir w;
            // Without languages all three titles form one title set. The pages are then main,
            // title 1's page and its two chapter pages: four in all.
            const TDisc d = Author(w.path(), pal, true, true, false);
            ASSERT_TRUE(d.Failure.isEmpty()) << d.Failure.toStdString();
            EXPECT_EQ(d.Tree.Layout.Pages.size(), 4u);
            const TDiscCheckResult check =
                CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(d));
            EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
        }
        QTemporaryDir w;
        const TDisc d = Author(w.path(), pal, true, true);
        ASSERT_TRUE(d.Failure.isEmpty()) << d.Failure.toStdString();
        // main, title 1's page and two chapter pages, title 3's page and language page
        EXPECT_EQ(d.Tree.Layout.Pages.size(), 6u);
        const TDiscCheckResult check =
            CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(d));
        EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
        EXPECT_TRUE(check.Notes.join(QLatin1Char(' ')).contains(QStringLiteral("Each of the 6 menu pages")))
            << check.Notes.join(QLatin1Char(' ')).toStdString();
        // Burned again later from the folder, with no plan of its menu: every button leads
        // somewhere and every title is reached and returns to a menu.
        TDiscPlan folder;
        QString error;
        ASSERT_TRUE(DiscPlanOfFolder(w.filePath(QStringLiteral("dvd_out")), &folder, &error))
            << error.toStdString();
        const TDiscCheckResult again = CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), folder);
        EXPECT_TRUE(again.Ok) << again.Failure.toStdString();
        EXPECT_TRUE(again.Notes.join(QLatin1Char(' ')).contains(QStringLiteral("Each of the 6 menu pages")))
            << again.Notes.join(QLatin1Char(' ')).toStdString();
        // lsdvd reads the chapters and the streams the pages offer.
        const TProcessResult ls = RunProcess(
            QStringLiteral("lsdvd"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-c"),
                                      w.filePath(QStringLiteral("dvd_out"))});
        ASSERT_TRUE(ls.Ok()) << ls.Err.toStdString();
        const QString out = QString::fromUtf8(ls.Out);
        // By default "." does not cross line breaks, so each match must lie on the title's own
        // summary line.
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Title: 01,.*Chapters: 14,"))))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Title: 03,.*Audio streams: 02,.*Subpictures: 01"))))
            << out.toStdString();
    }
}

TEST(ChapterMenus, TheCheckRefusesButtonsThatDoOtherThanPlanned) {
    QTemporaryDir w;
    const TDisc d = Author(w.path(), true, true, true);
    ASSERT_TRUE(d.Failure.isEmpty()) << d.Failure.toStdString();
    // Each case edits the dvdauthor.xml the authoring left behind, re-authors from it, and expects
    // the check to name exactly that one wrong button.
    const QString xml = w.filePath(QStringLiteral("dvdauthor.xml"));
    QFile original(xml);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QString authored = QString::fromUtf8(original.readAll());
    original.close();
    // dvdauthor sets a highlighted button as its number times 1024, so button 4 becomes 4096. The
    // fourth case swaps this for 1024, which is button 1.
    const int playAll = d.Tree.PlayAll.second * 1024;
    struct TCase {
        QString From, To, Failure;
    };
    const std::vector<TCase> cases{
        {QStringLiteral("jump title 1 chapter 3;"), QStringLiteral("jump title 1 chapter 4;"),
         QStringLiteral("button 3 of chapter page 1 of title 1 leads to chapter 4 of title 1, not "
                        "to chapter 3 of title 1")},
        {QStringLiteral("g3 = 3; audio = 1;"), QStringLiteral("g3 = 3; audio = 0;"),
         QStringLiteral("button 2 of the audio and subtitles page of title 3 plays title 3 with "
                        "audio stream 1, not audio stream 2")},
        {QStringLiteral("g3 = 3; subtitle = 0;"), QStringLiteral("g3 = 3; subtitle = 64;"),
         QStringLiteral("button 4 of the audio and subtitles page of title 3 plays title 3 with "
                        "subpicture stream 1, not no subtitles")},
        {QStringLiteral("g2 = 0; g4 = %1;").arg(playAll), QStringLiteral("g2 = 0; g4 = 1024;"),
         QStringLiteral("button 4 of page 1 plays every title, then returns to page 1 with button "
                        "1 highlighted, not button 4")},
        {QStringLiteral("if (g2 ne 0) { jump title 2; }"),
         QStringLiteral("if (g2 ne 0) { g5 = 3; call vmgm menu; }"),
         QStringLiteral("button 4 of page 1 reaches title 3, not title 2")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.From.toStdString());
        // If the authored XML no longer contains the text to replace, the case fails here instead
        // of quietly checking an unchanged disc.
        ASSERT_TRUE(authored.contains(c.From));
        QString tampered = authored;
        // Only the first occurrence is replaced, so a single button changes.
        tampered.replace(tampered.indexOf(c.From), c.From.size(), c.To);
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(tampered.toUtf8());
        f.close();
        // The old output is removed so that dvdauthor builds the disc from the tampered XML alone.
        // VIDEO_FORMAT is PAL because Author was called with pal set.
        ASSERT_TRUE(QDir(w.filePath(QStringLiteral("dvd_out"))).removeRecursively());
        const TProcessResult dvdauthor =
            RunProcess(QStringLiteral("dvdauthor"), {QStringLiteral("-x"), xml}, 60000,
                       {QStringLiteral("VIDEO_FORMAT=PAL")});
        ASSERT_TRUE(dvdauthor.Ok()) << dvdauthor.Err.toStdString();
        // Compared exactly, so the check has to report this mismatch, and only this one, in
        // exactly these words.
        EXPECT_EQ(CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(d)).Failure,
                  c.Failure);
    }
}
