#include "pipeline/Authoring.h"

#include "pipeline/ExternalProgram.h"
#include "project/Estimate.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
// Seconds as dvdauthor reads a cell's times ("ss.fff" from the start of the title's file).
QString CellTime(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 3);
}

// Appends the lines of title i's video to l.
void TitleVob(const QString& w, int i, const QStringList& chapters,
              const std::vector<TTitleCells>& cells, bool pause, QStringList* l) {
    QString line = QStringLiteral("<vob file=\"") +
                   XmlAttr(w + QStringLiteral("/title%1.mpg").arg(i)) + QLatin1Char('"');
    const TTitleCells* own = i - 1 < int(cells.size()) && !cells[size_t(i - 1)].empty()
                                 ? &cells[size_t(i - 1)]
                                 : nullptr;
    if (!own) {
        if (i - 1 < chapters.size() && !chapters[i - 1].isEmpty())
            line += QStringLiteral(" chapters=\"") + chapters[i - 1] + QLatin1Char('"');
        *l << line + (pause ? QStringLiteral("  pause=\"3\"") : QString()) + QStringLiteral("/>");
        return;
    }
    // dvdauthor takes either a chapter list or cells, and with cells the pause at the title's
    // end belongs to its last cell (a pause on the vob itself is refused).
    *l << line + QLatin1Char('>');
    for (size_t c = 0; c < own->size(); ++c) {
        const TCellStart& cell = (*own)[c];
        QString item =
            QStringLiteral("<cell start=\"") + CellTime(cell.Microseconds) + QLatin1Char('"');
        if (c + 1 < own->size())
            item +=
                QStringLiteral(" end=\"") + CellTime((*own)[c + 1].Microseconds) + QLatin1Char('"');
        if (cell.Chapter)
            item += QStringLiteral(" chapter=\"1\"");
        if (pause && c + 1 == own->size())
            item += QStringLiteral(" pause=\"3\"");
        *l << item + QStringLiteral("/>");
    }
    *l << QStringLiteral("</vob>");
}
} // namespace

std::vector<int> TitleSetSizes(int n, const std::vector<TTitleStreams>& streams) {
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i) {
        const bool same = i > 0 && size_t(i) < streams.size() &&
                          streams[size_t(i)].SameLayout(streams[size_t(i - 1)]);
        if (same || (i > 0 && size_t(i) >= streams.size()))
            ++sizes.back();
        else
            sizes.push_back(1);
    }
    return sizes;
}

namespace {

// The streams a title set declares: its audio with formats, channels and languages, and its
// subpictures with languages; a 16:9 title's subpictures have a widescreen drawing and one for
// 4:3 letterbox display (LetterboxSubpictureStream).
void StreamDeclarations(const TTitleStreams& s, QStringList* l) {
    for (const TTitleAudio& a : s.Audio) {
        QString line = QStringLiteral("<audio");
        if (!a.Format.isEmpty())
            line += QStringLiteral(" format=\"%1\"").arg(a.Format);
        if (a.Channels > 0)
            line += QStringLiteral(" channels=\"%1\"").arg(a.Channels);
        if (!a.Language.isEmpty())
            line += QStringLiteral(" lang=\"%1\"").arg(XmlAttr(a.Language));
        *l << line + QStringLiteral("/>");
    }
    for (int k = 0; k < s.Subtitles.size(); ++k) {
        const QString lang = s.Subtitles[k].isEmpty()
                                 ? QString()
                                 : QStringLiteral(" lang=\"%1\"").arg(XmlAttr(s.Subtitles[k]));
        if (!s.Wide) {
            *l << QStringLiteral("<subpicture%1/>").arg(lang);
            continue;
        }
        *l << QStringLiteral("<subpicture%1>").arg(lang)
           << QStringLiteral("<stream id=\"%1\" mode=\"widescreen\"/>").arg(k)
           << QStringLiteral("<stream id=\"%1\" mode=\"letterbox\"/>")
                  .arg(LetterboxSubpictureStream(true, int(s.Subtitles.size()), k))
           << QStringLiteral("</subpicture>");
    }
}

// What a title does before it plays: the sound it starts with and its subtitles shown or off
// (a stream number plus 64 shows every subpicture of the stream; without, only forced ones).
QString TitlePre(const TTitleStreams* s) {
    if (!s || (s->Audio.size() < 2 && s->Subtitles.isEmpty()))
        return QString();
    QString pre = QStringLiteral("<pre> audio = %1;").arg(s->DefaultAudio);
    if (!s->Subtitles.isEmpty())
        pre += QStringLiteral(" subtitle = %1;")
                   .arg(s->ShownSubtitle >= 0 ? 64 + s->ShownSubtitle : 0);
    return pre + QStringLiteral(" </pre>");
}

// A button's commands. Registers: g1 names the main page a title returns to, g2 is set while
// "Play all" plays, g3 is the title whose sound and subtitles were set last, g4 the button to
// highlight on the page shown next (as the button register takes it, times 1024), g5 a title the
// video manager is to start (a title of another title set going on with "Play all").
QString ButtonCommand(const TMenuAction& a, bool playAll) {
    // A title started by hand ends "Play all".
    const QString single = playAll ? QStringLiteral("g2 = 0; ") : QString();
    auto show = [&a]() {
        const QString jump = QStringLiteral("jump menu %1;").arg(a.Page + 1);
        return a.Button > 0 ? QStringLiteral("g4 = %1; ").arg(a.Button * 1024) + jump : jump;
    };
    switch (a.Kind) {
    case TMenuAction::TKind::PlayTitle:
        return single + QStringLiteral("jump title %1;").arg(a.Title);
    case TMenuAction::TKind::PlayChapter:
        return single + QStringLiteral("jump title %1 chapter %2;").arg(a.Title).arg(a.Chapter);
    case TMenuAction::TKind::Page:
        return show();
    case TMenuAction::TKind::SetAudio:
        return QStringLiteral("g3 = %1; audio = %2; ").arg(a.Title).arg(a.Stream) + show();
    case TMenuAction::TKind::SetSubtitle:
        return QStringLiteral("g3 = %1; subtitle = %2; ")
                   .arg(a.Title)
                   .arg(a.Stream >= 0 ? 64 + a.Stream : 0) +
               show();
    case TMenuAction::TKind::PlayAll:
        return QStringLiteral("g2 = 1; jump title 1;");
    }
    return QString();
}

// The sound and subtitles title t starts with, unless the viewer chose them on its language page
// since the last title played (g3).
QString StreamDefaults(int t, const TTitleStreams* s) {
    const int audio = s ? s->DefaultAudio : 0;
    const int subtitle = s && s->ShownSubtitle >= 0 ? 64 + s->ShownSubtitle : 0;
    return QStringLiteral("if (g3 ne %1) { g3 = %1; audio = %2; subtitle = %3; }")
        .arg(t)
        .arg(audio)
        .arg(subtitle);
}

struct TXmlInput {
    int N = 0;
    const TMenuTree* Menu = nullptr;
    std::vector<int> Sizes; // titles per title set
    const std::vector<TTitleStreams>* Streams = nullptr;
    bool Languages = false; // some title has a language page

    const TTitleStreams* StreamsOf(int t) const {
        return Streams && size_t(t - 1) < Streams->size() ? &(*Streams)[size_t(t - 1)] : nullptr;
    }
};

// The pages of the menu as program chains of a menu domain (the title set's, or the video
// manager's when the titles lie in several title sets): page 0 is the entry `entry`, and a title
// ends with "call menu", which lands there: g1 names the page holding the title's button and is
// used up on the way there, g4 the button, and g5 a title to go on to.
void MenuPages(const QString& w, const TXmlInput& in, const QString& entry, QStringList* l) {
    const TMenuTree& menu = *in.Menu;
    const int pages = static_cast<int>(menu.Layout.Pages.size());
    if (menu.Layout.Wide)
        // A 16:9 menu: the set shows its own subpicture stream for the widescreen picture and
        // for the letterboxed one, so the buttons stay on their pictures on either set.
        *l << QStringLiteral("<video aspect=\"16:9\" widescreen=\"nopanscan\"/>")
           << QStringLiteral("<subpicture>")
           << QStringLiteral("<stream id=\"0\" mode=\"widescreen\"/>")
           << QStringLiteral("<stream id=\"1\" mode=\"letterbox\"/>")
           << QStringLiteral("</subpicture>");
    for (int p = 0; p < pages; ++p) {
        *l << (p == 0 ? QStringLiteral("<pgc entry=\"%1\">").arg(entry) : QStringLiteral("<pgc>"));
        QString pre = QStringLiteral("<pre>");
        if (p == 0 && in.Sizes.size() > 1 && menu.PlayAll.second > 0) {
            int first = 1;
            for (size_t t = 0; t + 1 < in.Sizes.size(); ++t) {
                first += in.Sizes[t];
                pre += QStringLiteral(" if (g5 eq %1) { g5 = 0; jump title %1; }").arg(first);
            }
        }
        for (int q = 2; p == 0 && q <= menu.MainPages; ++q)
            pre += QStringLiteral(" if (g1 eq %1) { g1 = 0; jump menu %1; }").arg(q);
        const TMenuPageRole& role = menu.Roles[size_t(p)];
        if (role.Kind == TMenuPageRole::TKind::Languages)
            pre += QLatin1Char(' ') + StreamDefaults(role.Title, in.StreamsOf(role.Title));
        pre += QStringLiteral(" if (g4 ne 0) { button = g4; g4 = 0; }");
        *l << pre + QStringLiteral(" </pre>");
        const auto& buttons = menu.Layout.Pages[size_t(p)].Buttons;
        for (size_t b = 0; b < buttons.size() && b < role.Actions.size(); ++b)
            *l << QStringLiteral("<button name=\"%1\"> %2 </button>")
                      .arg(MenuButtonName(buttons[b]),
                           ButtonCommand(role.Actions[b], menu.PlayAll.second > 0));
        *l << QStringLiteral("<vob file=\"") +
                  XmlAttr(MenuPageFile(w, QStringLiteral("menu"), p, QStringLiteral("mpg"))) +
                  QStringLiteral("\" pause=\"inf\"/>")
           << QStringLiteral("</pgc>");
    }
}

// The video manager's program chain a title calls to go on into a title of another title set
// (only the video manager can jump to any title): g1 names it.
QStringList TitleDispatcher(const std::vector<int>& sizes) {
    QString pre = QStringLiteral("<pre>");
    int first = 1;
    for (size_t t = 0; t + 1 < sizes.size(); ++t) {
        first += sizes[t];
        pre += QStringLiteral(" if (g1 eq %1) { g1 = 0; jump title %1; }").arg(first);
    }
    return {QStringLiteral("<menus>"), QStringLiteral("<pgc entry=\"title\">"),
            pre + QStringLiteral(" exit; </pre>"), QStringLiteral("</pgc>"),
            QStringLiteral("</menus>")};
}

// What title i (1-based, in title set `set` whose first title is `first`) does at its end.
QString TitlePost(const TXmlInput& in, int i, size_t set, int first) {
    const bool several = in.Sizes.size() > 1;
    if (in.Menu) {
        const QString call = several ? QStringLiteral("call vmgm menu;") : QStringLiteral("call menu;");
        auto back = [&](int page, int button) {
            QString to = page > 0 ? QStringLiteral("g1 = %1; ").arg(page + 1) : QString();
            if (button > 0)
                to += QStringLiteral("g4 = %1; ").arg(button * 1024);
            return to + call;
        };
        QString post = QStringLiteral("<post> ");
        if (in.Menu->PlayAll.second > 0) {
            // "Play all" goes on into the next title, and after the last back to its button.
            QString next;
            if (i == in.N)
                next = QStringLiteral("g2 = 0; ") + back(in.Menu->PlayAll.first, in.Menu->PlayAll.second);
            else if (i + 1 < first + in.Sizes[set])
                next = QStringLiteral("jump title %1;").arg(i + 1 - first + 1);
            else
                next = QStringLiteral("g5 = %1; call vmgm menu;").arg(i + 1);
            post += QStringLiteral("if (g2 ne 0) { %1 } ").arg(next);
        }
        const auto [page, button] = size_t(i - 1) < in.Menu->TitleButtons.size()
                                        ? in.Menu->TitleButtons[size_t(i - 1)]
                                        : std::pair<int, int>{0, 0};
        return post + back(page, button) + QStringLiteral(" </post>");
    }
    if (i == in.N)
        return QStringLiteral("<post> exit; </post>");
    if (i + 1 < first + in.Sizes[set])
        return QStringLiteral("<post> jump title %1; </post>").arg(i + 1 - first + 1);
    return QStringLiteral("<post> g1 = %1; call vmgm menu; </post>").arg(i + 1);
}

bool HasChapterButtons(const TMenuTree* menu) {
    if (!menu)
        return false;
    for (const TMenuPageRole& r : menu->Roles)
        for (const TMenuAction& a : r.Actions)
            if (a.Kind == TMenuAction::TKind::PlayChapter)
                return true;
    return false;
}

} // namespace

QStringList DvdauthorXmlLines(int n, const QString& w, const TMenuLayout* menu,
                              const QStringList& chapters, const std::vector<TTitleCells>& cells,
                              const std::vector<TTitleStreams>& streams) {
    if (!menu)
        return DvdauthorTreeXmlLines(n, w, nullptr, chapters, cells, streams);
    const TMenuTree tree = PlainMenuTree(*menu);
    return DvdauthorTreeXmlLines(n, w, &tree, chapters, cells, streams);
}

QStringList DvdauthorTreeXmlLines(int n, const QString& w, const TMenuTree* menu,
                                  const QStringList& chapters,
                                  const std::vector<TTitleCells>& cells,
                                  const std::vector<TTitleStreams>& streams) {
    TXmlInput in{n, menu, TitleSetSizes(n, streams), &streams, false};
    for (int t = 1; menu && t <= n; ++t)
        in.Languages = in.Languages || menu->HasLanguagePage(t);
    const bool several = in.Sizes.size() > 1;
    QStringList l;
    // The video manager reaches a chapter of another title set's title only through a jump pad
    // that dvdauthor adds to the title sets' menus.
    l << QStringLiteral("<dvdauthor dest=\"") + XmlAttr(w + QStringLiteral("/dvd_out")) +
             (several && HasChapterButtons(menu) ? QStringLiteral("\" jumppad=\"yes\">")
                                                 : QStringLiteral("\">"));
    l << QStringLiteral("<vmgm>");
    if (menu && several) {
        // The titles lie in several title sets, and only the video manager's menus reach them
        // all: the pages are its menus.
        l << QStringLiteral("<menus>");
        MenuPages(w, in, QStringLiteral("title"), &l);
        l << QStringLiteral("</menus>");
    } else if (menu) {
        l << QStringLiteral("<menus>") << QStringLiteral("<pgc entry=\"title\">")
          << QStringLiteral("<post>jump titleset 1 menu;</post>") << QStringLiteral("</pgc>")
          << QStringLiteral("</menus>");
    } else {
        // No menus at all: the first-play chain starts title 1; each title plays on into the next.
        l << QStringLiteral("<fpc>jump title 1;</fpc>");
        if (several)
            l << TitleDispatcher(in.Sizes);
    }
    l << QStringLiteral("</vmgm>");
    int first = 1;
    for (size_t set = 0; set < in.Sizes.size(); ++set) {
        l << QStringLiteral("<titleset>");
        if (menu && !several) {
            l << QStringLiteral("<menus>");
            MenuPages(w, in, QStringLiteral("root"), &l);
            l << QStringLiteral("</menus>");
        }
        l << QStringLiteral("<titles>");
        const TTitleStreams* own = in.StreamsOf(first);
        if (own)
            StreamDeclarations(*own, &l);
        for (int i = first; i < first + in.Sizes[set]; ++i) {
            l << QStringLiteral("<pgc>");
            // With language pages, a title keeps what the viewer chose on its page.
            const QString pre =
                in.Languages
                    ? QStringLiteral("<pre> ") + StreamDefaults(i, in.StreamsOf(i)) +
                          QStringLiteral(" </pre>")
                    : TitlePre(in.StreamsOf(i));
            if (!pre.isEmpty())
                l << pre;
            TitleVob(w, i, chapters, cells, menu != nullptr, &l);
            l << TitlePost(in, i, set, first) << QStringLiteral("</pgc>");
        }
        l << QStringLiteral("</titles>") << QStringLiteral("</titleset>");
        first += in.Sizes[set];
    }
    l << QStringLiteral("</dvdauthor>");
    return l;
}

QString ChapterList(qint64 lengthUs, int intervalMinutes) {
    if (intervalMinutes <= 0 || lengthUs <= qint64(intervalMinutes) * 60'000'000)
        return QString();
    // A title holds at most 999 chapters; marks past that are left off.
    constexpr qsizetype kMostChapters = 999;
    QStringList marks;
    for (qint64 s = 0; s * 1'000'000 < lengthUs && marks.size() < kMostChapters;
         s += qint64(intervalMinutes) * 60)
        marks << QStringLiteral("%1:%2:%3")
                     .arg(s / 3600)
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'));
    return marks.join(QLatin1Char(','));
}

namespace {
// At most a plain cell a second: each starts on an ECC block by chance only (one in 16), so a
// short title needs all it can have. A second is longer than a picture group (0.6 s in PAL and
// NTSC), so no two fall in one and none comes out empty.
constexpr qint64 kCellStep = 1'000'000;
// A program chain holds at most 255 cells, and dvdauthor numbers a file's cells in one byte.
constexpr int kMostCells = 250;
// Cells start on the picture groups nearest their times, half a second apart: two starts in one
// group would leave an empty cell, which dvdauthor drops with its chapter mark or pause.
constexpr qint64 kCellGap = 1'500'000;

std::vector<qint64> ChapterMarks(const QString& chapters) {
    std::vector<qint64> marks;
    for (const QString& mark : chapters.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qint64 seconds = 0;
        for (const QString& field : mark.split(QLatin1Char(':')))
            seconds = seconds * 60 + field.toLongLong();
        marks.push_back(seconds * 1'000'000);
    }
    if (marks.empty() || marks.front() != 0)
        marks.insert(marks.begin(), 0);
    return marks;
}
} // namespace

TTitleCells LayerBreakCells(qint64 length, const QString& chapters, qint64 from, qint64 to) {
    const std::vector<qint64> marks = ChapterMarks(chapters);
    TTitleCells cells;
    for (const qint64 m : marks)
        cells.push_back({m, true});
    const qint64 budget = std::max<qint64>(0, kMostCells - qint64(marks.size()));
    qint64 step = kCellStep;
    from = std::clamp<qint64>(from, 0, length);
    to = std::clamp<qint64>(to, from, length);
    if (budget == 0 || length <= 0)
        return cells;
    if (length / kCellStep <= budget) {
        from = 0;
        to = length;
    } else if (to > from) {
        step = std::max<qint64>(kCellStep, (to - from) / budget + 1);
    } else {
        from = 0;
        to = length;
        step = length / budget + 1;
    }
    for (qint64 t = (from + step - 1) / step * step; t < to; t += step) {
        if (t > length - kCellGap)
            break;
        const bool nearMark = std::any_of(marks.begin(), marks.end(), [t](qint64 m) {
            return t > m - kCellGap && t < m + kCellGap;
        });
        if (!nearMark)
            cells.push_back({t, false});
    }
    std::sort(cells.begin(), cells.end(), [](const TCellStart& a, const TCellStart& b) {
        return a.Microseconds < b.Microseconds;
    });
    return cells;
}

std::vector<std::pair<qint64, qint64>> DiscMiddleInTitles(const std::vector<qint64>& bytes,
                                                          const std::vector<qint64>& lengths) {
    double total = 0;
    for (const qint64 b : bytes)
        total += double(std::max<qint64>(0, b));
    const double low = total * 0.48, high = total * 0.58;
    std::vector<std::pair<qint64, qint64>> middle;
    double start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const double size = double(std::max<qint64>(0, bytes[i]));
        const double length = i < lengths.size() ? double(lengths[i]) : 0;
        const double a = std::max(low, start), b = std::min(high, start + size);
        if (size > 0 && b > a)
            middle.emplace_back(std::llround(length * (a - start) / size),
                                std::llround(length * (b - start) / size));
        else
            middle.emplace_back(0, 0);
        start += size;
    }
    return middle;
}

int AuthoringTimerInterval(qint64 elapsedMilliseconds) {
    const qint64 totalSeconds = std::max<qint64>(0, elapsedMilliseconds / 1000);
    const qint64 hours = (totalSeconds / 3600) % 24;
    const qint64 s = hours * 3600 + (totalSeconds / 60 % 60) * 60 + totalSeconds % 60;
    return static_cast<int>(RoundHalfEven(double(s) / 3 / 98 * 1000));
}

TStepResult AuthorDvd(const QString& w, int titleCount, const TVideoStandard& videoStandard,
                      const TMenuLayout* menu, const QStringList& chapters,
                      const std::atomic<bool>* cancel, const std::vector<TTitleCells>& cells,
                      const std::vector<TTitleStreams>& streams) {
    if (!menu)
        return AuthorDvdTree(w, titleCount, videoStandard, nullptr, chapters, cancel, cells,
                             streams);
    const TMenuTree tree = PlainMenuTree(*menu);
    return AuthorDvdTree(w, titleCount, videoStandard, &tree, chapters, cancel, cells, streams);
}

TStepResult AuthorDvdTree(const QString& w, int titleCount, const TVideoStandard& videoStandard,
                          const TMenuTree* menu, const QStringList& chapters,
                          const std::atomic<bool>* cancel, const std::vector<TTitleCells>& cells,
                          const std::vector<TTitleStreams>& streams) {
    TStepResult r;
    const QString xml = w + QStringLiteral("/dvdauthor.xml");
    const QString program = FindExternalProgram(QStringLiteral("dvdauthor"));
    const QString& standard = videoStandard.Name;
    const QStringList args{QStringLiteral("-x"), xml};
    if (!WriteCrLfFile(xml,
                       DvdauthorTreeXmlLines(titleCount, w, menu, chapters, cells, streams)) ||
        !WriteCrLfFile(
            w + QStringLiteral("/dvdauthor.sh"),
            {QStringLiteral("#!/bin/sh"),
             QStringLiteral("VIDEO_FORMAT=%1 ").arg(standard) +
                 ShellCommandLine(program.isEmpty() ? QStringLiteral("dvdauthor") : program, args,
                                  {}, {})})) {
        r.Message = QStringLiteral("Cannot write the dvdauthor control files in %1").arg(w);
        return r;
    }
    const TExternalResult run = RunExternalProgram(
        program, args, {}, {}, {QStringLiteral("VIDEO_FORMAT=") + standard}, cancel);
    r.LogLines = run.LastErrorLines(8);
    if (!run.Started)
        r.Message = QStringLiteral("dvdauthor could not be started: ") + run.ErrorText;
    else if (!run.Ok())
        r.Message = QStringLiteral("dvdauthor failed with exit code %1").arg(run.ExitCode);
    else if (!QFileInfo::exists(w + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")))
        r.Message = QStringLiteral("dvdauthor wrote no VIDEO_TS folder");
    else
        r.Ok = true;
    return r;
}
