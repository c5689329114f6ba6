// Menus on real discs: the pictures, spumux, dvdauthor and the pre-burn check played through
// libdvdnav, for title lists of every size, on short generated titles.
#include "cli/CommandLine.h"
#include "burner/device/VirtualRecorder.h"
#include "pipeline/Authoring.h"
#include "pipeline/CreationRun.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/Subpictures.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QtEndian>
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <map>

namespace {

// 0.6 s. It is both the length of each generated clip (600000 / 1e6 = 0.6 in the filter strings)
// and each planned title length, which is why a wrong plan is reported as "lasts 0.6 s".
constexpr qint64 kClipLength = 600'000; // µs

// Titles cycle through these six names. They put an ampersand, quotes, parentheses, a comma,
// Cyrillic and accented letters, and a name longer than any menu line into the menu pictures and
// dvdauthor's control file.
const QStringList& OddNames() {
    static const QStringList names{
        QStringLiteral("Sommer & Sonne 'quoted' (2019)"),
        QStringLiteral("vfr clip"),
        QStringLiteral("Ёлка в Москве"),
        QStringLiteral("Crème brûlée \"à la\" Günter"),
        QStringLiteral("jumping quickly, gyp"),
        QStringLiteral("A name far too long for any line of a television menu, going on and on")};
    return names;
}

// One premenu and one title per standard, made once: every title of a test disc is that clip.
struct TClips {
    QString Premenu, Title;
};
// The static map and folder keep the clips for the whole process, so each standard's clips are
// generated once and shared by every test. Whatever MakeClip returned, an empty path included, is
// cached, so a failed generation is not retried.
const TClips& ClipsFor(bool pal) {
    static QTemporaryDir dir;
    static std::map<bool, TClips> made;
    auto it = made.find(pal);
    if (it != made.end())
        return it->second;
    // The -target preset picks the DVD format, and the size and rate follow it: 720x576 at 25 fps
    // for PAL, 720x480 at 30000/1001 fps for NTSC.
    const QString target = pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd");
    const QString size = pal ? QStringLiteral("720x576") : QStringLiteral("720x480");
    const QString rate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
    TClips c;
    // The premenu is a one-second plain navy picture.
    c.Premenu = MakeClip(dir.path(), target + QStringLiteral("-menu.mpg"),
                         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=navy:s=%1:r=%2:d=1").arg(size, rate),
                          QStringLiteral("-target"), target});
    // The title is a test pattern with a 48 kHz sine tone, both 0.6 s long.
    c.Title = MakeClip(
        dir.path(), target + QStringLiteral("-title.mpg"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=s=%1:r=%2:d=%3").arg(size, rate).arg(double(kClipLength) / 1e6),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=sample_rate=48000:d=%1").arg(double(kClipLength) / 1e6),
         QStringLiteral("-target"), target});
    // The map keeps its own copy. The returned reference stays valid after later inserts because
    // std::map never moves its elements.
    return made[pal] = c;
}

QString ProgramFolder() {
    // The folder name is joined to the slash by string-literal concatenation, so the result always
    // ends in a slash.
    return QStringLiteral(ORDAVINE_BIN_DIR "/");
}

// Authors a disc of n titles with odd names into w; empty on success, else what failed.
QString Author(const QString& w, int n, bool pal, TMenuLayout* layoutOut = nullptr) {
    const TClips& clips = ClipsFor(pal);
    // Authoring cannot go on without both clips. The caller sees "no clips" instead of a tool
    // error.
    if (clips.Premenu.isEmpty() || clips.Title.isEmpty())
        return QStringLiteral("no clips");
    // Symbolic links, not copies: every title of the disc points at the same cached clip, so even
    // 99 titles cost no extra conversion. The link results are not checked.
    QFile::link(clips.Premenu, w + QStringLiteral("/premenu.mpg"));
    QStringList names;
    for (int i = 1; i <= n; ++i) {
        QFile::link(clips.Title, w + QStringLiteral("/title%1.mpg").arg(i));
        // The name index wraps: with six names, title 7 gets the first name again and title 12 the
        // sixth.
        names << OddNames()[(i - 1) % OddNames().size()];
    }
    const TMenuSettings menu;
    // Default menu settings. The same layout object feeds the subpictures and then AuthorDvd, so
    // the pages and buttons of both steps agree.
    const TMenuLayout layout = RunMenuLayout(menu, names, TVideoStandard::Of(pal));
    const TStepResult sub =
        MakeMenuSubpictures(ProgramFolder(), w, TVideoStandard::Of(pal), menu, layout);
    // The tool's log lines are appended so a failing ASSERT shows what spumux or the picture step
    // printed.
    if (!sub.Ok)
        return sub.Message + QLatin1Char('\n') + sub.LogLines.join(QLatin1Char('\n'));
    const TStepResult dvd = AuthorDvd(w, n, TVideoStandard::Of(pal), &layout);
    if (!dvd.Ok)
        return dvd.Message + QLatin1Char('\n') + dvd.LogLines.join(QLatin1Char('\n'));
    // The layout is handed out only on success, for the page count checks.
    if (layoutOut)
        *layoutOut = layout;
    return QString();
}

// Plans n titles of kClipLength each. WithMenu defaults to true, matching Author, which always
// builds a menu.
TDiscPlan Plan(int n, bool withMenu = true) {
    TDiscPlan plan;
    plan.WithMenu = withMenu;
    plan.TitleLengths.assign(size_t(n), kClipLength);
    return plan;
}

// Rewrites bytes of a file in place.
bool Patch(const QString& file, qint64 at, const QByteArray& bytes) {
    // ReadWrite keeps the rest of the file. The chain stops at the first failing step, and it is
    // true only when every byte was written.
    QFile f(file);
    return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(MenuDisc, EveryTitleIsReachedFromItsPageAndReturnsToIt) {
    // Both standards, from a single title up to a full disc of 99. The 99-title disc must spread
    // its buttons over three or more pages.
    for (const bool pal : {true, false}) {
        for (const int n : {1, 6, 12, 36, 99}) {
            const std::string what = std::to_string(n) + (pal ? " titles, PAL" : " titles, NTSC");
            QTemporaryDir w;
            TMenuLayout layout;
            const QString failure = Author(w.path(), n, pal, &layout);
            ASSERT_TRUE(failure.isEmpty()) << what << ": " << failure.toStdString();
            const TDiscCheckResult check =
                CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(n));
            EXPECT_TRUE(check.Ok) << what << ": " << check.Failure.toStdString();
            // The note counts the pages the layout made, so the check and the layout must agree on
            // the page count.
            EXPECT_TRUE(
                check.Notes.join(QLatin1Char(' '))
                    .contains(QStringLiteral("Each of the %1 menu pages").arg(layout.Pages.size())))
                << what << ": " << check.Notes.join(QLatin1Char(' ')).toStdString();
            if (n == 99) {
                EXPECT_GE(layout.Pages.size(), 3u);
            }
        }
    }
}

TEST(MenuDisc, TheCheckNamesWhatIsBroken) {
    QTemporaryDir w;
    ASSERT_TRUE(Author(w.path(), 6, true).isEmpty());
    const QString dvd = w.filePath(QStringLiteral("dvd_out"));
    const QString videoTs = dvd + QStringLiteral("/VIDEO_TS/");
    ASSERT_TRUE(CheckAuthoredDisc(dvd, Plan(6)).Ok);

    // Planned lengths and counts that the disc does not have.
    TDiscPlan longer = Plan(6);
    // Title 3 is planned at 2.0 s while the disc's title is 0.6 s, so the check must name title 3
    // and both lengths.
    longer.TitleLengths[2] = 2'000'000;
    EXPECT_EQ(CheckAuthoredDisc(dvd, longer).Failure,
              QStringLiteral("title 3 lasts 0.6 s, not the planned 2.0 s"));
    // Seven planned titles against six authored ones.
    EXPECT_EQ(CheckAuthoredDisc(dvd, Plan(7)).Failure,
              QStringLiteral("the disc has 6 titles, not 7"));
    // A menu disc is no disc without a menu, and the other way round.
    EXPECT_FALSE(CheckAuthoredDisc(dvd, Plan(6, false)).Ok);

    // A button whose command does nothing: every navigation packet of the menu gets a no-op for
    // button 4 (the command sits 10 bytes into the button's entry of the packet's highlight table).
    {
        // The corruption goes into a copy so that dvd stays intact for the title-count block
        // below.
        const QString copy = w.filePath(QStringLiteral("corrupt"));
        ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/VIDEO_TS")));
        for (const QString& f : QDir(videoTs).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(videoTs + f, copy + QStringLiteral("/VIDEO_TS/") + f));
        QFile vob(copy + QStringLiteral("/VIDEO_TS/VTS_01_0.VOB"));
        ASSERT_TRUE(vob.open(QIODevice::ReadWrite));
        QByteArray data = vob.readAll();
        int patched = 0;
        // The VOB is walked in 2048-byte DVD sectors. Only sectors with an MPEG private stream 2
        // start code at 0x26 and a zero substream byte at 0x2C are taken, which are the menu's
        // navigation packets.
        for (qsizetype at = 0; at + 2048 <= data.size(); at += 2048) {
            const char* s = data.constData() + at;
            if (std::memcmp(s + 0x26, "\x00\x00\x01\xBF", 4) != 0 || s[0x2C] != 0)
                continue;
            // From the packet data at 0x2D, 0x8E reaches the first button entry of the highlight
            // table. 18 * 3 skips three 18-byte entries to button 4, and +10 is its command, whose
            // eight bytes are zeroed.
            std::memset(data.data() + at + 0x2D + 0x8E + 18 * 3 + 10, 0, 8);
            ++patched;
        }
        // Without at least one patched packet the copy would be unchanged and the expectation
        // below would test nothing.
        ASSERT_GT(patched, 0);
        // The data is written back over the whole file from the start. Its size is unchanged, so
        // nothing needs truncating.
        ASSERT_TRUE(vob.seek(0));
        ASSERT_EQ(vob.write(data), data.size());
        vob.close();
        EXPECT_EQ(CheckAuthoredDisc(copy, Plan(6)).Failure,
                  QStringLiteral("button 4 of page 1 leads nowhere"));
    }

    // A title dropped from the disc's title list (its count in the manager's title table).
    {
        // This block edits the real dvd folder in place, so it must come after every check that
        // needs the intact disc.
        QFile ifo(videoTs + QStringLiteral("VIDEO_TS.IFO"));
        ASSERT_TRUE(ifo.open(QIODevice::ReadOnly));
        const QByteArray head = ifo.read(0x100);
        // IFO fields are big-endian. The 32-bit value at 0xC4 gives the sector of the manager's
        // title table, and its first two bytes hold the title count.
        const quint32 sector = qFromBigEndian<quint32>(head.constData() + 0xC4);
        ifo.close();
        for (const QString& name : {QStringLiteral("VIDEO_TS.IFO"), QStringLiteral("VIDEO_TS.BUP")})
            ASSERT_TRUE(Patch(videoTs + name, qint64(sector) * 2048, QByteArray("\x00\x05", 2)));
        EXPECT_EQ(CheckAuthoredDisc(dvd, Plan(6)).Failure,
                  QStringLiteral("the disc has 5 titles, not 6"));
    }
}

// NTSC with no layout gives a disc without a menu, where title 1 starts at once.
TEST(MenuDisc, WithoutAMenuTitleOneStartsAndEachPlaysIntoTheNext) {
    QTemporaryDir w;
    const TClips& clips = ClipsFor(false);
    ASSERT_FALSE(clips.Title.isEmpty());
    for (int i = 1; i <= 3; ++i)
        QFile::link(clips.Title, w.filePath(QStringLiteral("title%1.mpg").arg(i)));
    // The nullptr layout authors the disc without a menu.
    const TStepResult dvd = AuthorDvd(w.path(), 3, TVideoStandard::NTSC(), nullptr);
    ASSERT_TRUE(dvd.Ok) << dvd.Message.toStdString();
    const TDiscCheckResult check =
        CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(3, false));
    EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
    // The same disc checked against a menu plan must fail and say where playback went instead.
    EXPECT_EQ(CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")), Plan(3, true)).Failure,
              QStringLiteral("the disc does not start with its menu (it reaches title 1)"));
}

class MenuDiscRunTest : public TAppFixture {
protected:
    QTemporaryDir Clips, Temp, Bin;
};

TEST_F(MenuDiscRunTest, ABrokenButtonEndsTheRunBeforeTheBurnAndKeepsTheFolder) {
    Start();
    TMainForm& m = Main();
    App->SettingsForm->cmbNormType->setCurrentIndex(1);
    App->SettingsForm->edTempFolder->setText(Temp.path());
    // Waits in the burner return at once, so the run is not held up by waiting.
    m.Burner.SetWaitFunction([](unsigned) {});
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 1.0),
                           MakeTestClip(Clips.path(), QStringLiteral("b.mp4"), 1.0)});
    ASSERT_GE(m.cmbDrives->count(), 1);
    // The last listed drive is chosen, and cmbDrivesChange applies the choice as a user's
    // selection would.
    m.cmbDrives->setCurrentIndex(m.cmbDrives->count() - 1);
    m.cmbDrivesChange();
    // A dvdauthor that authors a disc whose second button sets a register instead of playing.
    QFile script(Bin.filePath(QStringLiteral("dvdauthor")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script rewrites its second argument, the control file, so button 2's "jump title 2;"
    // becomes "g3 = 1;". It then runs the real dvdauthor with the same arguments, so the disc is
    // authored but that button plays nothing.
    script.write("#!/bin/sh\nsed -i 's/> jump title 2; </> g3 = 1; </' \"$2\"\nexec "
                 "/usr/bin/dvdauthor \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    const QByteArray path = qgetenv("PATH");
    // The script's folder goes first on PATH so it is found before the real dvdauthor. PATH is
    // restored right after the run.
    qputenv("PATH", Bin.path().toUtf8() + ':' + path);
    m.StartButtonClick();
    WaitForRun();
    qputenv("PATH", path);

    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_EQ(
        Marks,
        QStringList{QStringLiteral(
            "The DVD structure failed its check: button 2 of page 1 leads nowhere|CLM_disccheck")});
    // An empty image path and no "WRITING DISC" log line show the burn never began. The authored
    // folder is still there for inspection.
    EXPECT_TRUE(m.Burner.LastImagePath().empty()) << "nothing was burned";
    EXPECT_FALSE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("WRITING DISC")));
    EXPECT_TRUE(
        QFileInfo::exists(m.LastWorkFolder + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")));
}

TEST_F(MenuDiscRunTest, AHundredthTitleIsRefusedAndTheListStaysAsItWas) {
    Start();
    TMainForm& m = Main();
    // The list is filled straight to the 99-title limit, with no media, leaving no room for one
    // more.
    for (int i = 1; i <= kMaxDiscTitles; ++i) {
        TVideoFile f;
        f.Source = QStringLiteral("/videos/%1.mp4").arg(i);
        f.DestinationTitle = QStringLiteral("Title %1").arg(i);
        m.VideoFiles << f;
    }
    const TVideoFiles before = m.VideoFiles;
    // One more clip would make 100, so it must be refused whole, with the list unchanged and its
    // last entry still the 99th.
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 0.5)});
    EXPECT_EQ(m.VideoFiles.size(), before.size());
    EXPECT_EQ(m.VideoFiles.last().Source, before.last().Source);
    ASSERT_FALSE(Prompts.Messages.isEmpty());
    EXPECT_EQ(Prompts.Messages.last(),
              QStringLiteral(
                  "A DVD holds at most 99 titles. The list has 99, so these 1 cannot be added."));
}

TEST(Chapters, ATwelveMinuteTitleHasMarksAtZeroFiveAndTenMinutes) {
    // Twelve minutes of a still grey picture at the smallest DVD size: quick to make and author.
    QTemporaryDir w;
    // 720 s of a still picture at 352x288 and 100 kbit/s, with no audio, keeps making and
    // authoring the twelve-minute title quick.
    const QString title =
        MakeClip(w.path(), QStringLiteral("title1.mpg"),
                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=gray:s=352x288:r=25:d=720"), QStringLiteral("-an"),
                  QStringLiteral("-target"), QStringLiteral("pal-dvd"), QStringLiteral("-s"),
                  QStringLiteral("352x288"), QStringLiteral("-b:v"), QStringLiteral("100k")});
    ASSERT_FALSE(title.isEmpty());
    const qint64 length = 720'000'000;
    const TStepResult dvd =
        AuthorDvd(w.path(), 1, TVideoStandard::PAL(), nullptr, {ChapterList(length, 5)});
    ASSERT_TRUE(dvd.Ok) << dvd.Message.toStdString();

    dvdnav_t* nav = nullptr;
    ASSERT_EQ(
        dvdnav_open(&nav, QFile::encodeName(w.filePath(QStringLiteral("dvd_out"))).constData()),
        DVDNAV_STATUS_OK);
    uint64_t* ends = nullptr;
    uint64_t duration = 0;
    // Returns the chapter count and a malloc'd array of chapter end times in 90 kHz ticks. The
    // caller frees it with std::free.
    const uint32_t chapters = dvdnav_describe_title_chapters(nav, 1, &ends, &duration);
    std::vector<double> starts{0};
    for (uint32_t i = 0; i + 1 < chapters; ++i)
        starts.push_back(double(ends[i]) / 90000); // a chapter starts where the one before ends
    std::free(ends);
    dvdnav_close(nav);
    ASSERT_EQ(starts.size(), 3u);
    // Each mark on the GOP start nearest its time: within one GOP (15 frames, 0.6 s).
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(starts[size_t(k)], k * 300.0, 0.6) << "chapter " << k + 1;
    // The whole title must still last about 720 s.
    EXPECT_NEAR(double(duration) / 90000, 720.0, 0.5);
    // The whole check agrees, and 0 minutes means no marks at all.
    EXPECT_TRUE(CheckAuthoredDisc(w.filePath(QStringLiteral("dvd_out")),
                                  [&] {
                                      TDiscPlan plan;
                                      plan.WithMenu = false;
                                      plan.TitleLengths = {length};
                                      return plan;
                                  }())
                    .Ok);
    // An interval of 0 minutes gives an empty chapter list.
    EXPECT_EQ(ChapterList(length, 0), QString());
}

TEST(Chapters, CommandLineIntervalAndTitleLimit) {
    TCliOptions job;
    QString error;
    // "--chapters 0" is accepted as no marks, and the default when the option is absent is 5
    // minutes.
    ASSERT_TRUE(ParseCommandLine(
        {QStringLiteral("--chapters"), QStringLiteral("0"), QStringLiteral("a.mp4")}, job, &error))
        << error.toStdString();
    EXPECT_EQ(job.Job.ChapterMinutes, 0);
    EXPECT_EQ(TCliOptions().Job.ChapterMinutes, 5);
    // A negative number or a word is refused with a message that repeats the bad value.
    for (const QString& bad : {QStringLiteral("-1"), QStringLiteral("five")}) {
        TCliOptions j;
        EXPECT_FALSE(ParseCommandLine({QStringLiteral("--chapters"), bad, QStringLiteral("a.mp4")},
                                      j, &error));
        EXPECT_EQ(error, QStringLiteral("--chapters wants whole minutes, 0 for none: ") + bad);
    }
    QStringList hundred;
    for (int i = 1; i <= 100; ++i)
        hundred << QStringLiteral("clip%1.mp4").arg(i);
    TCliOptions many;
    // 100 file arguments are refused before any work, with the 99-title limit in the message.
    EXPECT_FALSE(ParseCommandLine(hundred, many, &error));
    EXPECT_EQ(error, QStringLiteral("a DVD holds at most 99 titles, not 100"));
}

namespace {
// Seconds of a cell's playback time as the IFO stores it: BCD hours, minutes, seconds and
// frames, with the frame rate in the frames byte's top bits.
double CellSeconds(const dvd_time_t& t) {
    // Each nibble is a decimal digit: 0x59 gives 5 * 10 + 9 = 59.
    auto bcd = [](unsigned v) { return double((v >> 4) * 10 + (v & 15)); };
    // The top two bits of frame_u pick the rate: 1 means 25 fps, and any other value is taken as
    // 30000/1001. The low six bits are the BCD frame count, so 0x52 is 12 frames at 25 fps, which
    // is 0.48 s.
    const double rate = (t.frame_u >> 6) == 1 ? 25.0 : 30000.0 / 1001.0;
    return bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second) + bcd(t.frame_u & 0x3f) / rate;
}

struct TTitleShape {
    int Cells = 0, Programs = 0;
    double LongestCell = 0;
    bool Seamless = true; // every cell after the first plays on without a break
    // LastStill stays -1 when the title set's IFO could not be read.
    int LastStill = -1;
    std::vector<double> Chapters; // chapter starts, seconds, as a player lists them
};

// Reads title set 1's first program chain through libdvdread for its cells, programs and still
// time, then asks libdvdnav for the chapter list. If either open fails, those fields keep their
// defaults, so expectations fail instead of crashing.
TTitleShape ShapeOf(const QString& dvdFolder) {
    TTitleShape shape;
    const QByteArray path = QFile::encodeName(dvdFolder);
    if (dvd_reader_t* dvd = DVDOpen(path.constData())) {
        if (ifo_handle_t* vts = ifoOpen(dvd, 1)) {
            const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
            shape.Cells = pgc->nr_of_cells;
            shape.Programs = pgc->nr_of_programs;
            for (int c = 0; c < pgc->nr_of_cells; ++c) {
                shape.LongestCell =
                    std::max(shape.LongestCell, CellSeconds(pgc->cell_playback[c].playback_time));
                // The first cell is skipped because only a cell that follows another can play on
                // from it without a break.
                if (c > 0 && !pgc->cell_playback[c].seamless_play)
                    shape.Seamless = false;
            }
            // The last cell's still time is the pause before playback leaves the title. The test
            // expects 3 on the PAL menu disc and 0 on the NTSC disc without a menu.
            shape.LastStill = pgc->cell_playback[pgc->nr_of_cells - 1].still_time;
            ifoClose(vts);
        }
        DVDClose(dvd);
    }
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, path.constData()) == DVDNAV_STATUS_OK) {
        uint64_t* ends = nullptr;
        uint64_t duration = 0;
        const uint32_t n = dvdnav_describe_title_chapters(nav, 1, &ends, &duration);
        shape.Chapters.push_back(0);
        for (uint32_t i = 0; i + 1 < n; ++i)
            shape.Chapters.push_back(double(ends[i]) / 90000);
        std::free(ends);
        dvdnav_close(nav);
    }
    return shape;
}
} // namespace

TEST(Chapters, ADoubleLayerTitleHasCellsEveryFewSecondsAndTheSameChapters) {
    // A 24 s title with a chapter mark at 10 s, authored for one layer and for two; PAL with a
    // menu (the title pauses before it returns), NTSC without.
    const qint64 length = 24'000'000;
    const QString chapters = QStringLiteral("0:00:00,0:00:10");
    for (const bool pal : {true, false}) {
        const std::string what = pal ? "PAL" : "NTSC";
        QTemporaryDir clips;
        const QString title =
            MakeClip(clips.path(), QStringLiteral("title.mpg"),
                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=s=352x%1:r=%2:d=24")
                          .arg(pal ? 288 : 240)
                          .arg(pal ? QStringLiteral("25") : QStringLiteral("30000/1001")),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=sample_rate=48000:d=24"), QStringLiteral("-target"),
                      pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd"),
                      QStringLiteral("-s"), QStringLiteral("352x%1").arg(pal ? 288 : 240),
                      QStringLiteral("-b:v"), QStringLiteral("300k")});
        ASSERT_FALSE(title.isEmpty()) << what;
        const TVideoStandard standard = TVideoStandard::Of(pal);
        const TMenuSettings settings;
        const TMenuLayout layout = RunMenuLayout(settings, {QStringLiteral("Layers")}, standard);
        // For PAL the menu is built here (premenu link and subpictures) and AuthorDvd gets the
        // layout. For NTSC there is no menu. A failed subpicture step is returned as it is.
        auto author = [&](const QString& w, const std::vector<TTitleCells>& cells) {
            QFile::link(title, w + QStringLiteral("/title1.mpg"));
            if (pal) {
                QFile::link(ClipsFor(pal).Premenu, w + QStringLiteral("/premenu.mpg"));
                const TStepResult sub =
                    MakeMenuSubpictures(ProgramFolder(), w, standard, settings, layout);
                if (!sub.Ok)
                    return sub;
            }
            // One chapter list for the one title, and the cell list that decides whether the title
            // is cut for a layer break.
            return AuthorDvd(w, 1, standard, pal ? &layout : nullptr, {chapters}, nullptr, cells);
        };
        QTemporaryDir single, dual;
        // With no cells given, the title keeps two cells, one per chapter.
        const TStepResult one = author(single.path(), {});
        ASSERT_TRUE(one.Ok) << what << ": " << one.Message.toStdString();
        // LayerBreakCells cuts the same 24 s title at the same chapter marks into many short
        // cells.
        const TStepResult two = author(dual.path(), {LayerBreakCells(length, chapters)});
        ASSERT_TRUE(two.Ok) << what << ": " << two.Message.toStdString()
                            << two.LogLines.join(QLatin1Char('\n')).toStdString();

        const TTitleShape a = ShapeOf(single.filePath(QStringLiteral("dvd_out")));
        const TTitleShape b = ShapeOf(dual.filePath(QStringLiteral("dvd_out")));
        EXPECT_EQ(a.Cells, 2) << what;
        EXPECT_GE(b.Cells, 7) << what;
        EXPECT_LE(b.LongestCell, 5.5) << what; // 3 s, or 4.5 s beside a chapter, to a picture group
        EXPECT_TRUE(b.Seamless) << what;
        // The chapters a player offers do not change, nor does the pause before the menu.
        EXPECT_EQ(b.Programs, 2) << what;
        ASSERT_EQ(b.Chapters.size(), 2u) << what;
        EXPECT_EQ(b.Chapters, a.Chapters) << what;
        EXPECT_NEAR(b.Chapters[1], 10.0, 0.6) << what;
        EXPECT_EQ(b.LastStill, pal ? 3 : 0) << what;
        EXPECT_EQ(a.LastStill, b.LastStill) << what;
        // The plan matches each disc: a menu on PAL only, and one title of 24 s.
        TDiscPlan plan;
        plan.WithMenu = pal;
        plan.TitleLengths = {length};
        const TDiscCheckResult check =
            CheckAuthoredDisc(dual.filePath(QStringLiteral("dvd_out")), plan);
        EXPECT_TRUE(check.Ok) << what << ": " << check.Failure.toStdString();
    }
}
