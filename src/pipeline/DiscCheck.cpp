/*
 * Checks an authored DVD folder against a plan before it is burned. libdvdread reads the IFO
 * tables for title lengths, stream lists and whether any menu shows something. TWalker drives
 * libdvdnav as a player would, stopping only where a menu waits for input, a new title starts or
 * the disc ends. CheckAuthoredDisc runs the checks in a fixed order (title count and lengths, then
 * streams, then playback) and stops at the first failure, keeping notes of what passed. Playback
 * is checked in one of three ways: TMenuWalk against a planned menu tree, an exploratory walk that
 * presses every button when no tree is given, or CheckWithoutMenu for a disc that plays straight
 * through. To get back to a page, the walk reopens the player and presses again the buttons
 * recorded as that page's path.
 */
#include "pipeline/DiscCheck.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <map>
#include <memory>

namespace {

// Allowed difference, in microseconds, between a measured time and its planned value. It is used
// for title lengths and for chapter start times.
constexpr qint64 kTolerance = 500'000; // µs either way
// Enough blocks for a whole dual-layer disc: a walk that reads more is going round in circles.
constexpr long kBlockLimit = 8'600'000 / 2;

// Formats microseconds as seconds with one decimal for the failure messages; 1,234,567 µs gives
// "1.2 s".
QString Seconds(qint64 microseconds) {
    return QString::number(double(microseconds) / 1e6, 'f', 1) + QStringLiteral(" s");
}

// 90 kHz ticks of a playing time as the IFO stores it: BCD hours, minutes, seconds and frames,
// the frame rate in the frames byte's top two bits (1: 25/s, 3: 30000/1001 per s).
uint64_t Ticks(const dvd_time_t& t) {
    // Turns one BCD byte into its value: 0x47 gives 4 * 10 + 7 = 47.
    auto bcd = [](unsigned v) { return uint64_t((v >> 4) * 10 + (v & 15)); };
    const uint64_t seconds = bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second);
    // The mask drops the two frame-rate bits, so only the BCD frame count is decoded.
    const uint64_t frames = bcd(t.frame_u & 0x3f);
    // A frame lasts 90000 / 25 = 3600 ticks at 25/s and 90000 * 1001 / 30000 = 3003 at NTSC rate;
    // any rate value other than 1 takes the 3003 branch. Example: 01:30:15 with frame byte 0x52
    // (rate 1, frame 12) gives 5415 * 90000 + 12 * 3600 = 487,393,200 ticks.
    return seconds * 90000 + ((t.frame_u >> 6) == 1 ? frames * 3600 : frames * 3003);
}

using TIfoPtr = std::unique_ptr<ifo_handle_t, void (*)(ifo_handle_t*)>;

// A title's length in 90 kHz ticks: every cell of its program chains, one angle counted. (The
// chapter description of libdvdnav counts only the first cell of a title's last chapter, which
// is the whole chapter only while every chapter is a single cell.) 0 when unreadable.
uint64_t TitleTicks(dvd_reader_t* dvd, const title_info_t& info) {
    // Each call opens and closes the title's own set file, so every title costs one IFO read.
    const TIfoPtr vts(ifoOpen(dvd, info.title_set_nr), ifoClose);
    // vts_ttn is 1-based within the title set, so it must lie between 1 and the number of title
    // entries there. Otherwise the title counts as unreadable.
    if (!vts || !vts->vts_ptt_srpt || !vts->vts_pgcit || info.vts_ttn < 1 ||
        info.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts)
        return 0;
    // The title's parts (chapters) each name the program chain they start in; several parts often
    // share one chain.
    const ttu_t& parts = vts->vts_ptt_srpt->title[info.vts_ttn - 1];
    // Each chain is listed once so that a chain holding several chapters is not added more than
    // once.
    std::vector<int> chains;
    for (int i = 0; i < parts.nr_of_ptts; ++i)
        if (std::find(chains.begin(), chains.end(), parts.ptt[i].pgcn) == chains.end())
            chains.push_back(parts.ptt[i].pgcn);
    uint64_t ticks = 0;
    for (const int n : chains) {
        // pgcn is 1-based into the set's chain table. One bad chain makes the whole title read as
        // 0 rather than a partial sum.
        if (n < 1 || n > vts->vts_pgcit->nr_of_pgci_srp)
            return 0;
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[n - 1].pgc;
        if (!pgc || !pgc->cell_playback)
            return 0;
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c];
            // Outside an angle block every cell counts. Inside one, only the first cell counts,
            // because the other cells are alternative angles of the same stretch of time.
            if (cell.block_type != BLOCK_TYPE_ANGLE_BLOCK ||
                cell.block_mode == BLOCK_MODE_FIRST_CELL)
                ticks += Ticks(cell.playback_time);
        }
    }
    return ticks;
}

// Every title's length in 90 kHz ticks, title 1 first; empty when the disc cannot be read.
std::vector<uint64_t> TitleTicks(const QString& folder) {
    // A capture-free lambda converts to the plain function pointer the logger struct needs. Being
    // static, it outlives every reader opened here.
    static const dvd_logger_cb quiet = {[](void*, dvd_logger_level_t, const char*, va_list) {}};
    const std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t*)> dvd(
        DVDOpen2(nullptr, &quiet, QFile::encodeName(folder).constData()), DVDClose);
    if (!dvd)
        return {};
    const TIfoPtr vmg(ifoOpen(dvd.get(), 0), ifoClose);
    if (!vmg || !vmg->tt_srpt)
        return {};
    std::vector<uint64_t> ticks;
    // Index t of the result holds title t + 1, following the video manager's title table.
    for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t)
        ticks.push_back(TitleTicks(dvd.get(), vmg->tt_srpt->title[t]));
    return ticks;
}

// Where a walk through the disc stopped.
struct TPlace {
    // Error is the default, so any path through Run that sets no kind reports an error.
    enum class TKind { Menu, Title, End, Error } Kind = TKind::Error;
    int Title = 0;     // Title: its number
    uint32_t Page = 0; // Menu: the still picture's navigation block, which tells the pages apart
    int Buttons = 0;   // Menu: how many buttons it offers
    QString Error;
};

class TWalker {
public:
    // Title lengths are read here, with a separate libdvdread reader, before any dvdnav handle
    // exists; Restart must still be called before Nav or Run are used.
    explicit TWalker(const QString& folder) : FFolder(folder), FTitleTicks(TitleTicks(folder)) {}
    ~TWalker() { Close(); }

    // Reopens the disc from scratch, so the next Run starts from insertion again; any earlier
    // handle is closed first.
    bool Restart(QString* error) {
        Close();
        // The library's own notes ("Encrypted DVD support unavailable" and the like) would
        // otherwise go to standard output, where the command line's JSON progress lines are;
        // a failure here is reported in our own words below.
        static const dvdnav_logger_cb quiet = {
            [](void*, dvdnav_logger_level_t, const char*, va_list) {}};
        if (dvdnav_open2(&FNav, nullptr, &quiet, QFile::encodeName(FFolder).constData()) !=
            DVDNAV_STATUS_OK) {
            *error = QStringLiteral("libdvdnav cannot open %1").arg(FFolder);
            // FNav is reset so that Close and later calls never see a handle from a failed open.
            FNav = nullptr;
            return false;
        }
        // Set on each new handle, since every Restart replaces the previous one.
        dvdnav_set_PGC_positioning_flag(FNav, 1);
        return true;
    }
    dvdnav_t* Nav() { return FNav; }

    // Plays on until a menu waits for the viewer, a title starts (other than `leaving`), or the
    // disc ends.
    TPlace Run(int leaving, const std::atomic<bool>* cancel) {
        // Callers pass 0 for `leaving` to stop at whatever title starts first, since titles are
        // numbered from 1.
        TPlace place;
        // Each pass pulls one block or event. The limit turns a disc that loops forever without
        // stopping into an error instead of a hang.
        for (long guard = 0; guard < kBlockLimit; ++guard) {
            // The cancel flag is checked before each block, so a cancel takes effect within one
            // block read.
            if (cancel && *cancel) {
                place.Error = QStringLiteral("cancelled");
                return place;
            }
            int event = 0, len = 0;
            if (dvdnav_get_next_block(FNav, FBuffer, &event, &len) != DVDNAV_STATUS_OK) {
                place.Error = QString::fromUtf8(dvdnav_err_to_string(FNav));
                return place;
            }
            switch (event) {
            case DVDNAV_STILL_FRAME: {
                const auto* still = reinterpret_cast<const dvdnav_still_event_t*>(FBuffer);
                const bool menu = dvdnav_is_domain_vtsm(FNav) || dvdnav_is_domain_vmgm(FNav);
                // A still of length 0xff lasts until the viewer acts; only such a still inside a
                // menu domain is a place to stop. Timed stills and stills inside titles are
                // skipped so playback goes on.
                if (menu && still->length == 0xff) {
                    const pci_t* pci = dvdnav_get_current_nav_pci(FNav);
                    place.Kind = TPlace::TKind::Menu;
                    // The navigation block's address tells pages apart; 0 stands for "unknown"
                    // here and elsewhere in the walk.
                    place.Page = pci ? pci->pci_gi.nv_pck_lbn : 0;
                    place.Buttons = pci ? pci->hli.hl_gi.btn_ns : 0;
                    return place;
                }
                dvdnav_still_skip(FNav);
                break;
            }
            case DVDNAV_WAIT:
                // Waits are skipped at once, so the walk never sleeps through them.
                dvdnav_wait_skip(FNav);
                break;
            case DVDNAV_STOP:
                place.Kind = TPlace::TKind::End;
                return place;
            case DVDNAV_NAV_PACKET:
                // Only navigation packets in the title domain are looked at; menus reached this
                // way are found through their stills instead.
                if (dvdnav_is_domain_vts(FNav)) {
                    int32_t title = 0, part = 0;
                    dvdnav_current_title_info(FNav, &title, &part);
                    // Packets of the title being left are passed over, so RunToEndOfTitle plays on
                    // until the next title, a menu or the end.
                    if (title != leaving) {
                        place.Kind = TPlace::TKind::Title;
                        place.Title = title;
                        return place;
                    }
                }
                break;
            default:
                break;
            }
        }
        // Reached only after kBlockLimit blocks without any stop.
        place.Error = QStringLiteral("playback does not come to a stop");
        return place;
    }

    // Title t's length in 90 kHz ticks, as its cells add up; 0 when unreadable.
    uint64_t TitleLength(int title) const {
        // Titles are 1-based; any number outside 1..count gives 0, the same as an unreadable
        // title.
        return title >= 1 && size_t(title) <= FTitleTicks.size() ? FTitleTicks[size_t(title - 1)]
                                                                 : 0;
    }

    // From the start of title t: skips to its last seconds and plays on from there.
    TPlace RunToEndOfTitle(int title, const std::atomic<bool>* cancel) {
        // Lengths come from the IFO cells, so the search target depends on TitleTicks being right.
        const uint64_t duration = TitleLength(title);
        // Only titles longer than 10 s are searched, to 5 s before their end. A 600 s title
        // (54,000,000 ticks) jumps to 53,550,000 ticks, that is 595 s. Shorter or unreadable
        // titles simply play from where they are.
        if (duration > 10 * 90000)
            dvdnav_time_search(FNav, duration - 5 * 90000);
        // Passing the title as `leaving` keeps its own packets from stopping the run; the run
        // stops at the next title, a menu or the end.
        return Run(title, cancel);
    }

private:
    void Close() {
        // Called from the destructor and from Restart, so it must accept a handle that is already
        // null.
        if (FNav)
            dvdnav_close(FNav);
        FNav = nullptr;
    }
    QString FFolder;
    std::vector<uint64_t> FTitleTicks; // read once: the walk asks for them title after title
    dvdnav_t* FNav = nullptr;
    // One logical block, the buffer libdvdnav fills on each get_next_block call; still events are
    // read from it as well.
    uint8_t FBuffer[DVD_VIDEO_LB_LEN];
};

// Describes a stop for failure messages. `pages` maps a still's block to the page number found for
// it, and an empty map names every menu "an unknown menu page".
QString Where(const TPlace& p, const std::map<uint32_t, int>& pages) {
    switch (p.Kind) {
    case TPlace::TKind::Menu: {
        const auto it = pages.find(p.Page);
        return it == pages.end() ? QStringLiteral("an unknown menu page")
                                 : QStringLiteral("page %1").arg(it->second);
    }
    case TPlace::TKind::Title:
        return QStringLiteral("title %1").arg(p.Title);
    case TPlace::TKind::End:
        return QStringLiteral("the end of the disc");
    case TPlace::TKind::Error:
        break;
    }
    // Error stops, and any kind the switch does not return for, carry the library's or walker's
    // message.
    return QStringLiteral("a playback error (%1)").arg(p.Error);
}

// The two letters of a language code as the IFO stores it; empty when none.
QString IfoLanguage(uint16_t code) {
    // 0 and 0xffff both mean no language code is set.
    if (code == 0 || code == 0xffff)
        return QString();
    // The high byte is the first letter.
    const char letters[2] = {char(code >> 8), char(code & 0xff)};
    return QString::fromLatin1(letters, 2);
}

QString Named(const QString& language) {
    // Keeps messages readable when one side of a comparison has no language.
    return language.isEmpty() ? QStringLiteral("no language") : language;
}

// "1 audio stream", "2 subpicture streams".
QString Streams(int count, const char* kind) {
    return QStringLiteral("%1 %2 stream%3")
        .arg(count)
        .arg(QLatin1String(kind))
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Whether a 16:9 title's program chain shows each subtitle track's own drawings: stream k on a
// 16:9 set and stream LetterboxSubpictureStream on a 4:3 set showing the title letterboxed.
QString LetterboxMismatch(const ifo_handle_t& vts, const title_info_t& info, int t,
                          const TTitleStreams& plan) {
    // Only the chain of the title's first part is checked; the subpicture control words of other
    // chains are not read.
    const int ttn = info.vts_ttn;
    if (!vts.vts_ptt_srpt || !vts.vts_pgcit || ttn < 1 || ttn > vts.vts_ptt_srpt->nr_of_srpts ||
        vts.vts_ptt_srpt->title[ttn - 1].nr_of_ptts < 1)
        return QStringLiteral("the program chain of title %1 cannot be read").arg(t);
    const int pgcn = vts.vts_ptt_srpt->title[ttn - 1].ptt[0].pgcn;
    if (pgcn < 1 || pgcn > vts.vts_pgcit->nr_of_pgci_srp || !vts.vts_pgcit->pgci_srp[pgcn - 1].pgc)
        return QStringLiteral("the program chain of title %1 cannot be read").arg(t);
    const pgc_t& pgc = *vts.vts_pgcit->pgci_srp[pgcn - 1].pgc;
    // The plan's subtitle count decides how many control words are read. StreamMismatch has
    // already required the disc to list exactly that many.
    const int n = int(plan.Subtitles.size());
    for (int k = 0; k < n; ++k) {
        // Bit 31: the stream is there; bits 16-20 its widescreen form, bits 8-12 its letterbox.
        const uint32_t control = pgc.subp_control[k];
        // Both fields are 0-based drawing numbers; messages add 1 to each.
        const int wide = int((control >> 16) & 0x1f), letterbox = int((control >> 8) & 0x1f);
        // The planned letterbox drawing for stream k comes from LetterboxSubpictureStream, given
        // the subtitle count n.
        const int planned = LetterboxSubpictureStream(true, n, k);
        // Fails when the stream is not marked present, when its widescreen drawing is not its own
        // number, or when its letterbox drawing differs from the plan.
        if (!(control & 0x80000000u) || wide != k || letterbox != planned)
            return QStringLiteral("title %1: subpicture stream %2 shows drawing %3 on 16:9 sets and "
                                  "%4 letterboxed, not the planned %5 and %6")
                .arg(t)
                .arg(k + 1)
                .arg(wide + 1)
                .arg(letterbox + 1)
                .arg(k + 1)
                .arg(planned + 1);
    }
    return QString();
}

// Whether title t's title set lists the planned streams; empty when it does, else what differs.
QString StreamMismatch(dvd_reader_t* dvd, const title_info_t& info, int t,
                       const TTitleStreams& plan) {
    // Opens the title's set file anew for each title checked.
    const TIfoPtr vts(ifoOpen(dvd, info.title_set_nr), ifoClose);
    if (!vts || !vts->vtsi_mat)
        return QStringLiteral("the streams of title %1 cannot be read").arg(t);
    const vtsi_mat_t& m = *vts->vtsi_mat;
    // An empty audio plan skips the audio checks entirely, count included.
    if (!plan.Audio.isEmpty()) {
        if (m.nr_of_vts_audio_streams != plan.Audio.size())
            return QStringLiteral("title %1 has %2, not the planned %3")
                .arg(t)
                .arg(Streams(m.nr_of_vts_audio_streams, "audio"))
                .arg(plan.Audio.size());
        for (int k = 0; k < plan.Audio.size(); ++k) {
            // Attributes are per title set, so titles sharing a set are checked against the same
            // list.
            const audio_attr_t& a = m.vts_audio_attr[k];
            // Only lang_type 1 carries a language code; any other type reads as no language, which
            // matches a planned empty language.
            const QString language = a.lang_type == 1 ? IfoLanguage(a.lang_code) : QString();
            if (language != plan.Audio[k].Language)
                return QStringLiteral("title %1: audio stream %2 is in %3, not the planned %4")
                    .arg(t)
                    .arg(k + 1)
                    .arg(Named(language), Named(plan.Audio[k].Language));
            // The IFO stores the channel count minus one. A planned count of 0 or less leaves
            // channels unchecked.
            if (plan.Audio[k].Channels > 0 && a.channels + 1 != plan.Audio[k].Channels)
                return QStringLiteral("title %1: audio stream %2 has %3 channels, not the planned %4")
                    .arg(t)
                    .arg(k + 1)
                    .arg(a.channels + 1)
                    .arg(plan.Audio[k].Channels);
        }
    }
    // Unlike audio, subpictures are always counted: an empty subtitle plan requires a title with
    // no subpicture streams.
    if (m.nr_of_vts_subp_streams != plan.Subtitles.size())
        return QStringLiteral("title %1 has %2, not the planned %3")
            .arg(t)
            .arg(Streams(m.nr_of_vts_subp_streams, "subpicture"))
            .arg(plan.Subtitles.size());
    for (int k = 0; k < plan.Subtitles.size(); ++k) {
        const subp_attr_t& sp = m.vts_subp_attr[k];
        const QString language = sp.type == 1 ? IfoLanguage(sp.lang_code) : QString();
        if (language != plan.Subtitles[k])
            return QStringLiteral("title %1: subpicture stream %2 is in %3, not the planned %4")
                .arg(t)
                .arg(k + 1)
                .arg(Named(language), Named(plan.Subtitles[k]));
    }
    // The letterbox mapping is checked only for titles planned as widescreen, and only after every
    // count and language matched.
    return plan.Wide ? LetterboxMismatch(*vts, info, t, plan) : QString();
}

// Every planned title's streams; empty when all are as planned.
QString StreamsMismatch(const QString& folder, const std::vector<TTitleStreams>& plan) {
    // With no stream plan the disc is not even opened.
    if (plan.empty())
        return QString();
    static const dvd_logger_cb quiet = {[](void*, dvd_logger_level_t, const char*, va_list) {}};
    const std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t*)> dvd(
        DVDOpen2(nullptr, &quiet, QFile::encodeName(folder).constData()), DVDClose);
    // A failed open leaves vmg null, so both failures give the same message.
    const TIfoPtr vmg(dvd ? ifoOpen(dvd.get(), 0) : nullptr, ifoClose);
    if (!vmg || !vmg->tt_srpt)
        return QStringLiteral("the disc's title list cannot be read");
    // Compares only the titles present both on the disc and in the plan; the title count itself is
    // checked earlier in CheckAuthoredDisc. The first mismatch, in title order, is returned.
    for (int t = 1; t <= vmg->tt_srpt->nr_of_srpts && size_t(t) <= plan.size(); ++t) {
        const QString why =
            StreamMismatch(dvd.get(), vmg->tt_srpt->title[t - 1], t, plan[size_t(t - 1)]);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

// Whether a menu of this information file shows something (the video manager of a disc without
// menus may still hold a program chain of commands alone).
bool HasMenuCells(const ifo_handle_t* ifo) {
    // A file without a menu chain table shows no menu.
    if (!ifo || !ifo->pgci_ut)
        return false;
    // Every language unit and every chain in it is scanned, and the first chain with at least one
    // cell counts.
    for (int u = 0; u < ifo->pgci_ut->nr_of_lus; ++u) {
        const pgcit_t* pgcit = ifo->pgci_ut->lu[u].pgcit;
        for (int p = 0; pgcit && p < pgcit->nr_of_pgci_srp; ++p)
            if (pgcit->pgci_srp[p].pgc && pgcit->pgci_srp[p].pgc->nr_of_cells > 0)
                return true;
    }
    return false;
}

// r is taken by value so that notes gathered so far stay in the returned result.
TDiscCheckResult Fail(TDiscCheckResult r, const QString& failure) {
    r.Ok = false;
    r.Failure = failure;
    return r;
}

// The highlighted button of the menu shown; 0 when none.
int Highlighted(dvdnav_t* nav) {
    int32_t button = 0;
    // A failed query reads as 0, which never matches a planned button, since buttons count from 1.
    return dvdnav_get_current_highlight(nav, &button) == DVDNAV_STATUS_OK ? button : 0;
}

// The walk of a planned menu (TMenuTree): every page reached, every button doing what the plan
// says it does.
class TMenuWalk {
public:
    // Still, Path and Played all use planned page indexes, with page 0 as the main page; Played is
    // sized titles + 1 so it can be indexed by 1-based title numbers.
    TMenuWalk(TWalker& walker, const TMenuTree& menu, int titles,
              const std::atomic<bool>* cancel)
        : W(walker), M(menu), N(titles), Cancel(cancel), Still(menu.Roles.size(), 0),
          Path(menu.Roles.size()), Played(size_t(titles) + 1, false) {}

    // Empty when every page and button is as planned, else what is not.
    QString Check() {
        // The walker must have been opened with Restart before Check is called.
        const TPlace first = W.Run(0, Cancel);
        if (first.Kind != TPlace::TKind::Menu)
            return QStringLiteral("the disc does not start with its menu (it reaches %1)")
                .arg(Name(first));
        // Page 0 is the only page whose still is taken without pressing a button; every other page
        // is found through CheckPageButton.
        Still[0] = first.Page;
        Order.push_back(0);
        // The loop indexes Order rather than iterating it, because CheckPage appends pages found
        // along the way. The result is a breadth-first walk from page 0.
        for (size_t i = 0; i < Order.size(); ++i) {
            const QString why = CheckPage(Order[i]);
            if (!why.isEmpty())
                return why;
        }
        // A page still 0 after the walk was never the target of any pressed button.
        for (size_t p = 0; p < M.Roles.size(); ++p)
            if (Still[p] == 0)
                return PageName(int(p)) + QStringLiteral(" is never reached");
        // Only a title's own PlayTitle button sets its Played flag; PlayAll does not.
        for (int t = 1; t <= N; ++t)
            if (!Played[size_t(t)])
                return QStringLiteral("no button of the menu plays title %1").arg(t);
        return QString();
    }

    int Pages() const { return static_cast<int>(M.Roles.size()); }

private:
    QString PageName(int p) const {
        const TMenuPageRole& r = M.Roles[size_t(p)];
        switch (r.Kind) {
        case TMenuPageRole::TKind::Main:
            return QStringLiteral("page %1").arg(p + 1);
        case TMenuPageRole::TKind::Title:
            return QStringLiteral("the page of title %1").arg(r.Title);
        case TMenuPageRole::TKind::Chapters: {
            int k = 1;
            for (int q = 0; q < p; ++q)
                k += M.Roles[size_t(q)].Kind == r.Kind && M.Roles[size_t(q)].Title == r.Title;
            return QStringLiteral("chapter page %1 of title %2").arg(k).arg(r.Title);
        }
        case TMenuPageRole::TKind::Languages:
            return QStringLiteral("the audio and subtitles page of title %1").arg(r.Title);
        }
        return QString();
    }

    QString Name(const TPlace& at) const {
        if (at.Kind == TPlace::TKind::Menu) {
            // A still never recorded stays 0 and cannot name a page unless the stop's block is
            // also 0.
            for (size_t p = 0; p < Still.size(); ++p)
                if (Still[p] == at.Page)
                    return PageName(int(p));
            return QStringLiteral("an unknown menu page");
        }
        return Where(at, {});
    }

    // Back to page p from the start, along the buttons that found it.
    bool GoTo(int p, TPlace* at) {
        QString error;
        // Restart drops any playback state, so reaching the page depends only on Path.
        if (!W.Restart(&error))
            return false;
        *at = W.Run(0, Cancel);
        for (const int b : Path[size_t(p)]) {
            if (!Press(b, at))
                return false;
        }
        // Arriving on some menu page is not enough: the still must be the one recorded for page p.
        return at->Kind == TPlace::TKind::Menu && at->Page == Still[size_t(p)];
    }

    bool Press(int b, TPlace* to) {
        const pci_t* pci = dvdnav_get_current_nav_pci(W.Nav());
        // A button can only be pressed on a menu stop, and its PCI must be available at that
        // point.
        if (to->Kind != TPlace::TKind::Menu || !pci ||
            dvdnav_button_select_and_activate(W.Nav(), const_cast<pci_t*>(pci), b) !=
                DVDNAV_STATUS_OK)
            return false;
        *to = W.Run(0, Cancel);
        return true;
    }

    // Whether `at` is page p with button `button` highlighted (0: any); else what it is.
    QString Shows(const TPlace& at, int p, int button) const {
        // Pages are matched by their still's block alone.
        if (at.Kind != TPlace::TKind::Menu || at.Page != Still[size_t(p)])
            return QStringLiteral("%1, not %2").arg(Name(at), PageName(p));
        // The highlight is read from the player at the current moment, so this must run right
        // after the stop it describes.
        const int lit = Highlighted(W.Nav());
        if (button > 0 && lit != button)
            return QStringLiteral("%1 with button %2 highlighted, not button %3")
                .arg(PageName(p))
                .arg(lit)
                .arg(button);
        return QString();
    }

    QString CheckPage(int p) {
        TPlace here;
        // Every page is checked starting from a fresh restart, not from wherever the previous
        // check left the player.
        if (!GoTo(p, &here))
            return PageName(p) + QStringLiteral(" cannot be reached again");
        const std::vector<TMenuAction>& actions = M.Roles[size_t(p)].Actions;
        // The button count comes from the page's highlight information and must equal the number
        // of planned actions exactly.
        if (here.Buttons != int(actions.size()))
            return QStringLiteral("%1 has %2 buttons, not the planned %3")
                .arg(PageName(p))
                .arg(here.Buttons)
                .arg(actions.size());
        for (int b = 1; b <= int(actions.size()); ++b) {
            if (Cancel && *Cancel)
                return QStringLiteral("cancelled");
            // Pressing button b - 1 left the page, so every button after the first starts with
            // another trip from insertion.
            if (b > 1 && !GoTo(p, &here))
                return PageName(p) + QStringLiteral(" cannot be reached again");
            const QString button = QStringLiteral("button %1 of %2").arg(b).arg(PageName(p));
            TPlace to = here;
            if (!Press(b, &to))
                return button + QStringLiteral(" cannot be pressed");
            const TMenuAction& a = actions[size_t(b - 1)];
            // Landing on the same still is accepted only when the plan says the button shows this
            // very page.
            if (to.Kind == TPlace::TKind::Menu && to.Page == here.Page &&
                (a.Kind != TMenuAction::TKind::Page || a.Page != p))
                return button + QStringLiteral(" leads nowhere");
            const QString why = CheckButton(p, b, a, to);
            if (!why.isEmpty())
                return button + QLatin1Char(' ') + why;
        }
        return QString();
    }

    QString CheckButton(int p, int b, const TMenuAction& a, const TPlace& to) {
        switch (a.Kind) {
        case TMenuAction::TKind::Page:
            return CheckPageButton(p, b, a, to);
        case TMenuAction::TKind::PlayTitle:
        case TMenuAction::TKind::PlayChapter:
            return CheckPlay(a, to);
        case TMenuAction::TKind::SetAudio:
        case TMenuAction::TKind::SetSubtitle:
            return CheckStreamChoice(a, to);
        case TMenuAction::TKind::PlayAll:
            return CheckPlayAll(to);
        }
        return QString();
    }

    QString CheckPageButton(int p, int b, const TMenuAction& a, const TPlace& to) {
        if (to.Kind != TPlace::TKind::Menu)
            return QStringLiteral("leads to %1, not to %2").arg(Name(to), PageName(a.Page));
        // The first button that reaches a page records its still, path and place in Order; later
        // buttons are only compared against what was recorded.
        if (Still[size_t(a.Page)] == 0) {
            // A new still must not belong to another planned page already, or two planned pages
            // would share one picture.
            for (size_t q = 0; q < Still.size(); ++q)
                if (Still[q] == to.Page)
                    return QStringLiteral("leads to %1, not to %2")
                        .arg(PageName(int(q)), PageName(a.Page));
            Still[size_t(a.Page)] = to.Page;
            // The new page's path is the current page's path plus this button, so GoTo can replay
            // it.
            Path[size_t(a.Page)] = Path[size_t(p)];
            Path[size_t(a.Page)].push_back(b);
            Order.push_back(a.Page);
        }
        // a.Button names the button that should be highlighted on arrival; 0 accepts any
        // highlight.
        const QString shown = Shows(to, a.Page, a.Button);
        return shown.isEmpty() ? QString() : QStringLiteral("shows ") + shown;
    }

    QString CheckPlay(const TMenuAction& a, const TPlace& to) {
        // A title button must land on chapter 1.
        const int chapter = a.Kind == TMenuAction::TKind::PlayChapter ? a.Chapter : 1;
        int32_t title = 0, part = 0;
        if (to.Kind == TPlace::TKind::Title)
            dvdnav_current_title_info(W.Nav(), &title, &part);
        if (to.Kind != TPlace::TKind::Title || title != a.Title || part != chapter)
            return QStringLiteral("leads to %1, not to chapter %2 of title %3")
                .arg(to.Kind == TPlace::TKind::Title
                         ? QStringLiteral("chapter %1 of title %2").arg(part).arg(title)
                         : Name(to))
                .arg(chapter)
                .arg(a.Title);
        // ChapterStarts is indexed by title - 1 and holds microseconds; a chapter missing from the
        // list is expected at 0.
        const std::vector<qint64>& starts = M.ChapterStarts[size_t(a.Title - 1)];
        const qint64 planned = size_t(chapter - 1) < starts.size() ? starts[size_t(chapter - 1)] : 0;
        // The player's clock is in 90 kHz ticks; times 100 / 9 turns it into µs, so 90,000 ticks
        // give 1,000,000 µs.
        const qint64 at = dvdnav_get_current_time(W.Nav()) * 100 / 9;
        if (std::llabs(at - planned) > kTolerance)
            return QStringLiteral("starts title %1 at %2, not at chapter %3's %4")
                .arg(a.Title)
                .arg(Seconds(at))
                .arg(chapter)
                .arg(Seconds(planned));
        // Chapter buttons and repeated title buttons are not played through, so each title runs to
        // its end at most once per walk.
        if (a.Kind == TMenuAction::TKind::PlayChapter || Played[size_t(a.Title)])
            return QString();
        // A title played from its start is followed to its end, and back to its own button.
        Played[size_t(a.Title)] = true;
        const TPlace back = W.RunToEndOfTitle(a.Title, Cancel);
        // TitleButtons gives, per title, the page and button that must be showing when the title
        // ends.
        const auto [page, button] = M.TitleButtons[size_t(a.Title - 1)];
        const QString shown = Shows(back, page, button);
        return shown.isEmpty()
                   ? QString()
                   : QStringLiteral("plays title %1, which returns to %2").arg(a.Title).arg(shown);
    }

    QString CheckStreamChoice(const TMenuAction& a, const TPlace& to) {
        // A stream choice must keep or bring the viewer to a.Page with a.Button highlighted.
        const QString shown = Shows(to, a.Page, a.Button);
        if (!shown.isEmpty())
            return QStringLiteral("shows ") + shown;
        // The title's page plays the title with the stream chosen.
        const std::vector<TMenuAction>& there = M.Roles[size_t(a.Page)].Actions;
        int play = 0;
        // The first PlayTitle button on that page for the same title is the one pressed.
        for (size_t i = 0; i < there.size() && play == 0; ++i)
            if (there[i].Kind == TMenuAction::TKind::PlayTitle && there[i].Title == a.Title)
                play = int(i) + 1;
        TPlace started = to;
        // Only after the title starts can the active stream be read from the player.
        if (play == 0 || !Press(play, &started) || started.Kind != TPlace::TKind::Title)
            return QStringLiteral("leaves no way to play title %1").arg(a.Title);
        const bool audio = a.Kind == TMenuAction::TKind::SetAudio;
        // Subtitles not shown (or only their forced pictures) read as a negative stream.
        const int active = std::max(-1, int(audio ? dvdnav_get_active_audio_stream(W.Nav())
                                                  : dvdnav_get_active_spu_stream(W.Nav())));
        // a.Stream is 0-based, with -1 for no subtitles.
        if (active == a.Stream)
            return QString();
        auto named = [audio](int k) {
            return k < 0 ? QStringLiteral("no subtitles")
                         : QStringLiteral("%1 stream %2")
                               .arg(audio ? QStringLiteral("audio") : QStringLiteral("subpicture"))
                               .arg(k + 1);
        };
        return QStringLiteral("plays title %1 with %2, not %3")
            .arg(a.Title)
            .arg(named(active), named(a.Stream));
    }

    QString CheckPlayAll(TPlace to) {
        for (int t = 1; t <= N; ++t) {
            // Titles must follow one another 1, 2, ..., N with nothing else in between.
            if (to.Kind != TPlace::TKind::Title || to.Title != t)
                return QStringLiteral("reaches %1, not title %2").arg(Name(to)).arg(t);
            // Each title is skipped to its last seconds, so the next title's start is what the run
            // reaches.
            to = W.RunToEndOfTitle(t, Cancel);
        }
        // M.PlayAll holds the page and button expected once the last title ends.
        const QString shown = Shows(to, M.PlayAll.first, M.PlayAll.second);
        return shown.isEmpty() ? QString()
                               : QStringLiteral("plays every title, then returns to ") + shown;
    }

    TWalker& W;
    const TMenuTree& M;
    int N = 0;
    const std::atomic<bool>* Cancel = nullptr;
    std::vector<uint32_t> Still;          // per planned page, its still picture's block; 0 unknown
    std::vector<std::vector<int>> Path;   // per planned page, the buttons that reach it
    std::vector<int> Order;               // pages in the order they were found
    std::vector<bool> Played;             // per title: followed to its end already
};

// A disc without a menu: title 1 starts on insertion and each title plays on into the next.
TDiscCheckResult CheckWithoutMenu(TWalker& walker, int n, const std::atomic<bool>* cancel,
                                  TDiscCheckResult r) {
    // Run(0) stops at the first title, menu or end after insertion.
    TPlace place = walker.Run(0, cancel);
    if (place.Kind != TPlace::TKind::Title || place.Title != 1)
        return Fail(r, QStringLiteral("the disc does not start title 1 when inserted (it reaches %1)")
                           .arg(Where(place, {})));
    for (int t = 1; t <= n; ++t) {
        // Skipping to the end of title t should land on title t + 1.
        place = walker.RunToEndOfTitle(t, cancel);
        if (t < n && (place.Kind != TPlace::TKind::Title || place.Title != t + 1))
            return Fail(r, QStringLiteral("title %1 does not play on into title %2 (it reaches %3)")
                               .arg(t)
                               .arg(t + 1)
                               .arg(Where(place, {})));
        // After the last title, either the end of the disc or a menu stop counts as ending.
        if (t == n && place.Kind != TPlace::TKind::End && place.Kind != TPlace::TKind::Menu)
            return Fail(r, QStringLiteral("the last title does not end the disc (it reaches %1)")
                               .arg(Where(place, {})));
    }
    r.Notes << QStringLiteral("Title 1 starts on insertion and each title plays on into the next.");
    r.Ok = true;
    return r;
}

} // namespace

TDiscPlan DiscPlanOf(const TVideoFiles& files, bool withMenu) {
    TDiscPlan plan;
    plan.WithMenu = withMenu;
    for (const TVideoFile& f : files)
        plan.TitleLengths.push_back(f.TrimmedLength > 0 ? f.TrimmedLength : -1);
    return plan;
}

bool DiscPlanOfFolder(const QString& folder, TDiscPlan* plan, QString* error) {
    // Quiet for the same reason as the walker: standard output belongs to the progress lines.
    static const dvd_logger_cb quiet = {[](void*, dvd_logger_level_t, const char*, va_list) {}};
    const std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t*)> dvd(
        DVDOpen2(nullptr, &quiet, QFile::encodeName(folder).constData()), DVDClose);
    if (!dvd) {
        *error = QStringLiteral("libdvdread cannot open %1").arg(folder);
        return false;
    }
    const std::unique_ptr<ifo_handle_t, void (*)(ifo_handle_t*)> vmg(ifoOpen(dvd.get(), 0),
                                                                     ifoClose);
    if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt) {
        *error = QStringLiteral("the video manager (VIDEO_TS.IFO) cannot be read");
        return false;
    }
    const int titles = vmg->tt_srpt->nr_of_srpts;
    if (titles < 1) {
        *error = QStringLiteral("the video manager lists no titles");
        return false;
    }
    // A disc read back from a folder has no planned lengths, so every title length is left
    // unchecked.
    plan->TitleLengths.assign(size_t(titles), -1);
    // AnyButtons relaxes the exploratory menu walk: titles may play on into later titles, return
    // to another page and be reached by several buttons.
    plan->AnyButtons = true;
    plan->WithMenu = HasMenuCells(vmg.get());
    // The loop stops as soon as the video manager or any title set is found to show a menu.
    for (int s = 1; !plan->WithMenu && vmg->vmgi_mat && s <= vmg->vmgi_mat->vmg_nr_of_title_sets;
         ++s) {
        const TIfoPtr vts(ifoOpen(dvd.get(), s), ifoClose);
        plan->WithMenu = HasMenuCells(vts.get());
    }
    return true;
}

TDiscCheckResult CheckAuthoredDisc(const QString& folder, const TDiscPlan& plan,
                                   const std::atomic<bool>* cancel) {
    TDiscCheckResult r;
    TWalker walker(folder);
    QString error;
    if (!walker.Restart(&error))
        return Fail(r, error);
    // The plan's length list doubles as the planned title count.
    const int n = static_cast<int>(plan.TitleLengths.size());

    // The titles and their lengths.
    int32_t titles = 0;
    // The title count comes from libdvdnav, while lengths come from the separate libdvdread
    // reading held by the walker.
    if (dvdnav_get_number_of_titles(walker.Nav(), &titles) != DVDNAV_STATUS_OK)
        return Fail(r, QStringLiteral("the disc's title list cannot be read"));
    if (titles != n)
        return Fail(r, QStringLiteral("the disc has %1 titles, not %2").arg(titles).arg(n));
    for (int t = 1; t <= n; ++t) {
        const uint64_t duration = walker.TitleLength(t);
        // Example: 27,000,000 ticks * 100 / 9 = 300,000,000 µs, i.e. 300 s.
        const qint64 length = static_cast<qint64>(duration * 100 / 9); // 90 kHz to µs
        const qint64 planned = plan.TitleLengths[size_t(t - 1)];
        // Lengths planned as negative are skipped; others must agree within kTolerance.
        if (planned >= 0 && std::llabs(length - planned) > kTolerance)
            return Fail(r, QStringLiteral("title %1 lasts %2, not the planned %3")
                               .arg(t)
                               .arg(Seconds(length), Seconds(planned)));
    }
    r.Notes << QStringLiteral("The disc holds %1 titles of the planned lengths.").arg(n);
    // Stream checks run after the lengths, so a disc with the wrong titles never reaches them.
    const QString streams = StreamsMismatch(folder, plan.Streams);
    if (!streams.isEmpty())
        return Fail(r, streams);
    if (!plan.Streams.empty())
        r.Notes << QStringLiteral("Each title lists the planned audio and subpicture streams.");

    // The walker is still at insertion here; only Restart and dvdnav_get_number_of_titles have
    // been called on this handle, and no playback has run.
    if (!plan.WithMenu)
        return CheckWithoutMenu(walker, n, cancel, r);
    // A planned menu tree takes over the whole playback check, and the exploratory walk below is
    // not run.
    if (plan.Menu) {
        TMenuWalk walk(walker, *plan.Menu, n, cancel);
        const QString why = walk.Check();
        if (!why.isEmpty())
            return Fail(r, why);
        r.Notes << QStringLiteral("Each of the %1 menu pages is reached and each of its buttons "
                                  "does what it shows; each title returns to its own button.")
                       .arg(walk.Pages());
        r.Ok = true;
        return r;
    }

    // The menu pages: found by pressing every button, numbered in the order the arrows reach them.
    std::map<uint32_t, int> pages;        // still picture -> page number
    // Index p holds page p + 1; the list grows while the loop below walks it.
    std::vector<std::vector<int>> paths;  // buttons pressed from the first page to reach each page
    // Lists every button that started each title, for the uniqueness check at the end.
    std::map<int, QStringList> reachedBy; // title -> "button b of page p"
    TPlace first = walker.Run(0, cancel);
    if (first.Kind != TPlace::TKind::Menu)
        return Fail(r, QStringLiteral("the disc does not start with its menu (it reaches %1)")
                           .arg(Where(first, pages)));
    // The starting page is page 1, with an empty path.
    pages[first.Page] = 1;
    paths.push_back({});
    // The loop indexes paths because new pages are appended during it; it ends when a pass finds
    // no further page.
    for (size_t p = 0; p < paths.size(); ++p) {
        const int page = static_cast<int>(p) + 1;
        // Back to page p from the start, along the buttons that found it.
        auto goToPage = [&](TPlace* at) {
            if (!walker.Restart(&error))
                return false;
            *at = walker.Run(0, cancel);
            for (int b : paths[p]) {
                const pci_t* pci = dvdnav_get_current_nav_pci(walker.Nav());
                if (at->Kind != TPlace::TKind::Menu || !pci ||
                    dvdnav_button_select_and_activate(walker.Nav(), const_cast<pci_t*>(pci), b) !=
                        DVDNAV_STATUS_OK)
                    return false;
                *at = walker.Run(0, cancel);
            }
            // count guards the lookup, so pages[] never adds an entry for an unknown still.
            return at->Kind == TPlace::TKind::Menu && pages.count(at->Page) &&
                   pages[at->Page] == page;
        };
        TPlace here;
        if (!goToPage(&here))
            return Fail(r, QStringLiteral("page %1 of the menu cannot be reached again").arg(page));
        const int buttons = here.Buttons;
        // A menu page without buttons would leave the disc stuck there.
        if (buttons <= 0)
            return Fail(r, QStringLiteral("page %1 of the menu has no buttons").arg(page));
        for (int b = 1; b <= buttons; ++b) {
            if (cancel && *cancel)
                return Fail(r, QStringLiteral("cancelled"));
            const QString button = QStringLiteral("button %1 of page %2").arg(b).arg(page);
            // After a title returns to this same page, the next button is pressed from that stop
            // without another restart.
            pci_t* pci = dvdnav_get_current_nav_pci(walker.Nav());
            if (!pci || dvdnav_button_select_and_activate(walker.Nav(), pci, b) != DVDNAV_STATUS_OK)
                return Fail(r, button + QStringLiteral(" cannot be pressed"));
            const TPlace to = walker.Run(0, cancel);
            if (to.Kind == TPlace::TKind::Title) {
                // Titles reached must lie within the count checked above.
                if (to.Title < 1 || to.Title > n)
                    return Fail(r, button + QStringLiteral(
                                                " leads to title %1, which the disc does not list")
                                                .arg(to.Title));
                reachedBy[to.Title] << button;
                TPlace back = walker.RunToEndOfTitle(to.Title, cancel);
                // A folder's "Play all" plays on through the titles before it returns.
                for (int more = 0; plan.AnyButtons && back.Kind == TPlace::TKind::Title && more < n;
                     ++more)
                    back = walker.RunToEndOfTitle(back.Title, cancel);
                if (back.Kind != TPlace::TKind::Menu)
                    return Fail(r,
                                QStringLiteral("title %1 does not return to a menu (it reaches %2)")
                                    .arg(to.Title)
                                    .arg(Where(back, pages)));
                // Without AnyButtons, a title must come back to the page that holds its button.
                if (back.Page != here.Page && !plan.AnyButtons)
                    return Fail(r,
                                QStringLiteral(
                                    "title %1 returns to %2, not to page %3 that holds its button")
                                    .arg(to.Title)
                                    .arg(Where(back, pages))
                                    .arg(page));
                // Back to this page for its next button when the title returned elsewhere.
                if (back.Page != here.Page && b < buttons && !goToPage(&here))
                    return Fail(
                        r, QStringLiteral("page %1 of the menu cannot be reached again").arg(page));
            } else if (to.Kind == TPlace::TKind::Menu && to.Page != here.Page) {
                // A page already known keeps its first path; only new stills get a number, which
                // is the next free one.
                if (!pages.count(to.Page)) {
                    pages[to.Page] = static_cast<int>(paths.size()) + 1;
                    std::vector<int> path = paths[p];
                    path.push_back(b);
                    paths.push_back(path);
                }
                // Pressing a page link left this page, so it is reached again for the next button.
                if (b < buttons && !goToPage(&here))
                    return Fail(
                        r, QStringLiteral("page %1 of the menu cannot be reached again").arg(page));
            } else {
                // Reached by a menu stop on this same page, the end of the disc or an error; all
                // count as a failure.
                return Fail(r, button + QStringLiteral(" leads nowhere"));
            }
        }
    }
    for (int t = 1; t <= n; ++t) {
        // operator[] adds an empty list for titles no button reached, which the next line reports.
        const QStringList& by = reachedBy[t];
        if (by.isEmpty())
            return Fail(r, QStringLiteral("no button of the menu leads to title %1").arg(t));
        // Without AnyButtons each title must have exactly one button.
        if (by.size() > 1 && !plan.AnyButtons)
            return Fail(r, QStringLiteral("title %1 is reached by more than one button (%2)")
                               .arg(t)
                               .arg(by.join(QStringLiteral(", "))));
    }
    r.Notes
        << QStringLiteral(
               "Each of the %1 menu pages leads to its titles, and each title returns to its page.")
               .arg(paths.size());
    r.Ok = true;
    return r;
}

TStepResult CheckDiscBeforeBurn(const QString& workFolder, const TVideoFiles& files, bool withMenu,
                                const std::atomic<bool>* cancel,
                                const std::vector<TTitleStreams>& streams, const TMenuTree* menu) {
    // Planned lengths come from the trimmed files, one title per file.
    TDiscPlan plan = DiscPlanOf(files, withMenu);
    plan.Streams = streams;
    // The menu tree is used only when a menu is wanted; otherwise the plan has no tree.
    if (withMenu && menu)
        plan.Menu = *menu;
    const TDiscCheckResult check =
        CheckAuthoredDisc(workFolder + QStringLiteral("/dvd_out"), plan, cancel);
    TStepResult r;
    r.Ok = check.Ok;
    r.LogLines = check.Notes;
    // Message is set only on failure; the notes are passed on in both cases.
    if (!check.Ok)
        r.Message = QStringLiteral("The DVD structure failed its check: ") + check.Failure;
    return r;
}
