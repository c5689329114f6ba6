// Burning from the command line onto the virtual recorder set up from outside, as a script
// would: where a double layer disc changes layers, read back independently from the image.
#include "burner/device/VirtualRecorder.h"
#include "model/DiscJob.h"
#include "support/Clips.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <set>

namespace {

TProcessResult Cli(const QTemporaryDir& home, const QStringList& args,
                   const QStringList& env = {}) {
    return RunCli(home.path(), args, env);
}

// An authored DVD folder (NTSC, one title, no menu) made by ffmpeg and dvdauthor. With
// chapters, a chapter is asked for every 0.4 s, so that nearly every VOBU starts a cell.
QString AuthorFolder(const QString& dir, double seconds, bool chapters) {
    const QString clip =
        MakeClip(dir, QStringLiteral("title.mpg"),
                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=352x240:rate=30000/1001"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=sample_rate=48000"), QStringLiteral("-t"),
                  QString::number(seconds), QStringLiteral("-target"), QStringLiteral("ntsc-dvd"),
                  QStringLiteral("-s"), QStringLiteral("352x240"), QStringLiteral("-aspect"),
                  QStringLiteral("4:3"), QStringLiteral("-b:v"), QStringLiteral("300k")});
    if (clip.isEmpty())
        return {};
    const QString out = dir + QStringLiteral("/authored");
    QStringList args{QStringLiteral("-o"), out, QStringLiteral("-t")};
    if (chapters) {
        QStringList marks;
        for (int tenths = 0; tenths < seconds * 10; tenths += 4)
            marks << QString::asprintf("%d.%d", tenths / 10, tenths % 10);
        args << QStringLiteral("-c") << marks.join(QLatin1Char(','));
    }
    args << clip;
    const QStringList env{QStringLiteral("VIDEO_FORMAT=NTSC")};
    if (!RunProcess(QStringLiteral("dvdauthor"), args, 120000, env).Ok() ||
        !RunProcess(QStringLiteral("dvdauthor"), {QStringLiteral("-o"), out, QStringLiteral("-T")},
                    120000, env)
             .Ok())
        return {};
    return out;
}

// What a reader of the image finds: its size, where VTS_01_1.VOB lies, and where each cell of
// the title set starts, counted from the start of the image.
struct TImageCells {
    std::uint32_t Sectors = 0;
    std::uint32_t VobSector = 0;
    std::set<std::uint32_t> Starts;
};

TImageCells ReadImageCells(const QString& iso) {
    TImageCells cells;
    cells.Sectors = static_cast<std::uint32_t>(QFileInfo(iso).size() / 2048);
    dvd_reader_t* dvd = DVDOpen(QFile::encodeName(iso).constData());
    if (!dvd)
        return cells;
    std::uint32_t size = 0;
    cells.VobSector = UDFFindFile(dvd, "/VIDEO_TS/VTS_01_1.VOB", &size);
    if (ifo_handle_t* vts = ifoOpen(dvd, 1)) {
        const c_adt_t* table = vts->vts_c_adt;
        const std::size_t n = table ? (table->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t) : 0;
        for (std::size_t i = 0; i < n; ++i)
            cells.Starts.insert(cells.VobSector + table->cell_adr_table[i].start_sector);
        ifoClose(vts);
    }
    DVDClose(dvd);
    return cells;
}

// Layer 1 may start at a cell on a whole ECC block in the image's second half; the last such
// cell becomes the end of a small disc's layer 0. 0 when there is none.
std::uint32_t LastBreakableCell(const TImageCells& cells) {
    std::uint32_t cell = 0;
    for (const std::uint32_t s : cells.Starts)
        if (s % 16 == 0 && s >= (cells.Sectors + 1) / 2)
            cell = s;
    return cell;
}

} // namespace

TEST(CliDiscEnding, DoubleLayerDiscChangesLayersWhereACellStarts) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 60, true);
    ASSERT_FALSE(authored.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    // The image the layout makes, read with libdvdread: the places where layer 1 may start.
    const QString iso = home.filePath(QStringLiteral("plain.iso"));
    const TProcessResult imaged = Cli(
        home, {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"), temp,
               QStringLiteral("--label"), QStringLiteral("Layers"), QStringLiteral("--iso"), iso});
    ASSERT_EQ(imaged.ExitCode, esOk) << imaged.Err.constData();
    const TImageCells plain = ReadImageCells(iso);
    ASSERT_GT(plain.VobSector, 0u);
    ASSERT_GT(plain.Starts.size(), 50u);
    const std::uint32_t cell = LastBreakableCell(plain);
    ASSERT_NE(cell, 0u) << "the fixture has no cell on an ECC block in its second half";

    const TProcessResult burned =
        Cli(home,
            {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"), temp,
             QStringLiteral("--label"), QStringLiteral("Layers"), QStringLiteral("--device"),
             QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd+r-dl,sectors=%1").arg(2 * cell)});
    ASSERT_EQ(burned.ExitCode, esOk) << burned.Err.constData();
    const QString err = QString::fromUtf8(burned.Err);
    EXPECT_TRUE(err.contains(QStringLiteral("layer 0 ends before sector %1, where a cell of the "
                                            "video starts")
                                 .arg(cell)))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("disc finalised"))) << err.toStdString();
    // The burned disc, read on its own, has a cell starting right there.
    const TImageCells disc = ReadImageCells(temp + QStringLiteral("/Layers.iso"));
    EXPECT_EQ(disc.Sectors, plain.Sectors);
    EXPECT_TRUE(disc.Starts.count(cell)) << cell;

    // A title of one cell near the start of the disc gives no place to change layers: the disc
    // is too small for it on one layer, and it is refused in the checks, before the drive is
    // readied.
    QTemporaryDir single;
    const QString one = AuthorFolder(single.path(), 20, false);
    ASSERT_FALSE(one.isEmpty());
    const QString oneIso = home.filePath(QStringLiteral("one.iso"));
    ASSERT_EQ(Cli(home, {QStringLiteral("--from-folder"), one, QStringLiteral("--temp"), temp,
                         QStringLiteral("--iso"), oneIso})
                  .ExitCode,
              esOk);
    const TImageCells oneCells = ReadImageCells(oneIso);
    ASSERT_EQ(oneCells.Starts.size(), 1u);
    const TProcessResult refused =
        Cli(home,
            {QStringLiteral("--from-folder"), one, QStringLiteral("--temp"), temp,
             QStringLiteral("--label"), QStringLiteral("Single"), QStringLiteral("--device"),
             QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd+r-dl,sectors=%1")
                 .arg(2 * oneCells.Sectors - 64)});
    EXPECT_EQ(refused.ExitCode, esDiscTooSmall) << refused.Err.constData();
    EXPECT_TRUE(refused.Out.contains("and no cell of the folder's video starts between sectors "))
        << refused.Out.constData();
    EXPECT_FALSE(refused.Out.contains("Burning DVD")) << refused.Out.constData();
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/Single.iso")));
}

// The disc is finalised unless the user leaves it open; the events log says which, from the
// drive's own account of the disc after the close.
TEST(CliDiscEnding, TheDiscIsFinalisedUnlessLeftOpen) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 3, false);
    ASSERT_FALSE(authored.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    struct TCase {
        const char* Medium;
        bool LeaveOpen;
        const char* Closing;
    };
    const TCase cases[] = {
        {"dvd+r", false, "disc finalised"},
        {"dvd+r", true, "session closed; the disc stays open for another session"},
        {"dvd-r", false, "disc finalised"},
        {"dvd-r", true, "session closed; the disc stays open for another session"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Medium) + (c.LeaveOpen ? " left open" : " finalised"));
        QStringList args{QStringLiteral("--from-folder"), authored,
                         QStringLiteral("--temp"),        temp,
                         QStringLiteral("--device"),      QStringLiteral("0")};
        if (c.LeaveOpen)
            args << QStringLiteral("--leave-open");
        const TProcessResult r =
            Cli(home, args, {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=%1").arg(c.Medium)});
        ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
        const QString err = QString::fromUtf8(r.Err);
        EXPECT_TRUE(err.contains(QStringLiteral("log: ") + QLatin1String(c.Closing)))
            << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("disc finalised")), !c.LeaveOpen)
            << err.toStdString();
        // Success is reported for a disc that was read back.
        EXPECT_TRUE(err.contains(QStringLiteral("log: disc checked: all "))) << err.toStdString();
    }
}

// A drive that takes every sector but records one wrongly: the check after burning finds it
// and the run fails, naming the sector.
TEST(CliDiscEnding, ASectorRecordedWronglyFailsTheBurn) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 3, false);
    ASSERT_FALSE(authored.isEmpty());
    const TProcessResult r =
        Cli(home,
            {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"),
             home.filePath(QStringLiteral("t")), QStringLiteral("--device"), QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd-r,fail=corrupt:17")});
    EXPECT_EQ(r.ExitCode, esBurn) << r.Err.constData();
    EXPECT_TRUE(r.Err.contains(" >>> WRITE FAILED (the disc does not read back as "
                               "written: sector 17 read back differs from what was written)."))
        << r.Err.constData();
    EXPECT_FALSE(r.Err.contains(" >>> WRITE DONE.")) << r.Err.constData();
    EXPECT_FALSE(r.Err.contains("disc checked")) << r.Err.constData();
}

// A minute-long title without chapter marks, authored by the run for a double layer disc: it
// gets plain cells every few seconds (still one chapter), and one of them, on an ECC block in
// the image's second half, is where layer 0 ends. Authored as one cell it would be refused.
TEST(CliDiscEnding, ADoubleLayerRunGivesATitleWithoutChaptersCellsToChangeLayersAt) {
    QTemporaryDir home, work;
    const QString clip = MakeTestClip(work.path(), QStringLiteral("sixty.mp4"), 60);
    ASSERT_FALSE(clip.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    const QString folder = work.filePath(QStringLiteral("authored"));
    const TProcessResult authored =
        Cli(home, {clip, QStringLiteral("--pal"), QStringLiteral("--disc"), QStringLiteral("d9"),
                   QStringLiteral("--chapters"), QStringLiteral("0"), QStringLiteral("--skip-menu"),
                   QStringLiteral("--temp"), temp, QStringLiteral("--folder"), folder});
    ASSERT_EQ(authored.ExitCode, esOk) << authored.Err.constData();
    {
        dvd_reader_t* dvd = DVDOpen(QFile::encodeName(folder).constData());
        ASSERT_TRUE(dvd);
        ifo_handle_t* vts = ifoOpen(dvd, 1);
        ASSERT_TRUE(vts && vts->vts_pgcit);
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        EXPECT_EQ(pgc->nr_of_programs, 1);
        EXPECT_GE(pgc->nr_of_cells, 15);
        ifoClose(vts);
        DVDClose(dvd);
    }

    const QString iso = home.filePath(QStringLiteral("plain.iso"));
    const TProcessResult imaged = Cli(
        home, {QStringLiteral("--from-folder"), folder, QStringLiteral("--temp"), temp,
               QStringLiteral("--label"), QStringLiteral("Minute"), QStringLiteral("--iso"), iso});
    ASSERT_EQ(imaged.ExitCode, esOk) << imaged.Err.constData();
    const TImageCells plain = ReadImageCells(iso);
    const std::uint32_t cell = LastBreakableCell(plain);
    ASSERT_NE(cell, 0u) << plain.Starts.size() << " cells, none on an ECC block in the second half";

    const TProcessResult burned =
        Cli(home,
            {QStringLiteral("--from-folder"), folder, QStringLiteral("--temp"), temp,
             QStringLiteral("--label"), QStringLiteral("Minute"), QStringLiteral("--device"),
             QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd+r-dl,sectors=%1").arg(2 * cell)});
    ASSERT_EQ(burned.ExitCode, esOk) << burned.Err.constData();
    EXPECT_TRUE(burned.Err.contains(
        QStringLiteral("layer 0 ends before sector %1, where a cell of the video starts")
            .arg(cell)
            .toUtf8()))
        << burned.Err.constData();
    EXPECT_TRUE(ReadImageCells(temp + QStringLiteral("/Minute.iso")).Starts.count(cell)) << cell;
}

namespace {

QByteArray Sha1Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&f);
    return hash.result().toHex();
}

// What the recorder's disc holds before anything is burned on it: the same disc made here.
QByteArray ContentSha1(burner::TMedium medium, burner::TRecorderContent content) {
    QTemporaryDir dir;
    burner::TVirtualRecorder rec;
    rec.SetImageFolder(QFile::encodeName(dir.path()).toStdString());
    if (!rec.InsertMediumWithContent(medium, content))
        return {};
    return Sha1Of(QString::fromStdString(rec.ImagePath()));
}

QStringList Images(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.iso")}, QDir::Files, QDir::Name);
}

} // namespace

// A rewritable disc that holds data is written over only with --erase; --yes, which answers the
// questions about work files, does not agree to it. The disc stays as it was until then.
TEST(CliDiscEnding, ADiscHoldingDataIsErasedOnlyWithErase) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 3, false);
    ASSERT_FALSE(authored.isEmpty());
    const QByteArray before = ContentSha1(burner::mtDVDPLUSRW, burner::TRecorderContent::Data);
    ASSERT_FALSE(before.isEmpty());
    struct TCase {
        const char* Name;
        QStringList Options;
        int Exit;
    };
    const TCase cases[] = {
        {"no option", {}, esDiscNotBlank},
        {"--yes", {QStringLiteral("--yes")}, esDiscNotBlank},
        {"--erase", {QStringLiteral("--erase")}, esOk},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString temp = home.filePath(QStringLiteral("t-%1").arg(c.Exit) + c.Options.join(""));
        const TProcessResult r =
            Cli(home,
                QStringList{QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"),
                            temp, QStringLiteral("--label"), QStringLiteral("Erased"),
                            QStringLiteral("--device"), QStringLiteral("0")} +
                    c.Options,
                {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd+rw,content=data")});
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Out.constData() << r.Err.constData();
        // The question names what is on the disc, as read from it.
        EXPECT_TRUE(r.Err.contains(" ORDAVINE VIRTUAL RECORDER 1.00 is not blank: it holds the "
                                   "volume \"HOLIDAY_2019\" (50 MB). Erase it"))
            << r.Err.constData();
        // The disc is the recorder's image file: one disc, one file.
        ASSERT_EQ(Images(temp), QStringList{QStringLiteral("HOLIDAY_2019.iso")});
        const QString disc = temp + QStringLiteral("/HOLIDAY_2019.iso");
        if (c.Exit != esOk) {
            EXPECT_TRUE(r.Err.contains("(--erase agrees) no")) << r.Err.constData();
            EXPECT_TRUE(r.Out.contains("Failed: The DVD+RW in the drive "));
            EXPECT_TRUE(r.Out.contains(" holds the volume \"HOLIDAY_2019\" (50 MB) and was not "
                                       "erased."))
                << r.Out.constData();
            EXPECT_EQ(Sha1Of(disc), before);
            continue;
        }
        EXPECT_TRUE(r.Err.contains("it is erased and written over, as the user agreed"))
            << r.Err.constData();
        EXPECT_TRUE(r.Err.contains("log: disc checked: all ")) << r.Err.constData();
        const TProcessResult info = RunProcess(QStringLiteral("isoinfo"),
                                               {QStringLiteral("-d"), QStringLiteral("-i"), disc});
        EXPECT_TRUE(info.Out.contains("Volume id: ERASED")) << info.Out.constData();
        EXPECT_EQ(ReadImageCells(disc).Starts.size(), 1u) << "the title reads from the disc";
    }
}

// A write-once disc with a closed session that takes another is refused for video whatever
// the options: the video would go into a second session, which set-top players do not read.
TEST(CliDiscEnding, AnAppendableDiscIsRefusedForVideo) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 3, false);
    ASSERT_FALSE(authored.isEmpty());
    for (const char* medium : {"dvd+r", "dvd-r"}) {
        SCOPED_TRACE(medium);
        const QString temp = home.filePath(QLatin1String(medium));
        const TProcessResult r =
            Cli(home,
                {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"), temp,
                 QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("--yes"),
                 QStringLiteral("--erase")},
                {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=%1,content=appendable")
                     .arg(QLatin1String(medium))});
        EXPECT_EQ(r.ExitCode, esDiscNotBlank) << r.Out.constData() << r.Err.constData();
        EXPECT_TRUE(r.Out.contains("already holds a session (the volume \"HOLIDAY_2019\" (50 MB)) "
                                   "and was left open for another. Set-top players do not read "
                                   "a second session"))
            << r.Out.constData();
        EXPECT_FALSE(r.Err.contains("WRITING DISC")) << r.Err.constData();
        ASSERT_EQ(Images(temp), QStringList{QStringLiteral("HOLIDAY_2019.iso")});
        EXPECT_EQ(Sha1Of(temp + QStringLiteral("/HOLIDAY_2019.iso")),
                  ContentSha1(QLatin1String(medium) == QLatin1String("dvd+r") ? burner::mtDVDPLUSR
                                                                              : burner::mtDVDR,
                              burner::TRecorderContent::Appendable));
    }
}

// A DVD-RW is formatted before it is written, for minutes on a real drive. Ctrl+C meanwhile
// ends the run at once as cancelled, with nothing written: the drive finishes its format, and
// the run says that the disc was not written rather than spoiled.
TEST(CliDiscEnding, CtrlCWhileTheDriveFormatsEndsTheRunBeforeAnyWrite) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 3, false);
    ASSERT_FALSE(authored.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    // The format goes on for ten minutes of the engine's polls.
    env.insert(QStringLiteral("ORDAVINE_VIRTUAL_RECORDER"),
               QStringLiteral("medium=dvd-rw,content=data,format-polls=600"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(ORDAVINE_BIN_DIR "/ordavine-cli"),
              {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"), temp,
               QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("--erase"),
               QStringLiteral("--progress"), QStringLiteral("json")});
    ASSERT_TRUE(cli.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("\"step\":\"burning\"") && cli.state() == QProcess::Running) {
        cli.waitForReadyRead(1000);
        out += cli.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("\"step\":\"burning\"")) << out.constData();
    QThread::msleep(2500); // the drive is formatting by now
    ASSERT_EQ(cli.state(), QProcess::Running) << "the format ended on its own";
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(cli.processId()), SIGINT), 0);
    ASSERT_TRUE(cli.waitForFinished(60000));
    const qint64 ms = sinceSignal.elapsed();
    ::testing::Test::RecordProperty("msFromCtrlCToExit", int(ms));
    out += cli.readAllStandardOutput();
    const QByteArray all = out + cli.readAllStandardError();
    EXPECT_EQ(cli.exitCode(), esCancelled) << all.constData();
    EXPECT_TRUE(all.contains("\"message\":\"Burning cancelled before anything was written to "
                             "the disc in the drive "))
        << all.constData();
    EXPECT_TRUE(all.contains(" (the drive finishes formatting it); the authored disc is kept"));
    EXPECT_TRUE(all.contains("The drive goes on formatting the disc by itself")) << all.constData();
    EXPECT_FALSE(all.contains("cannot be used any more")) << all.constData();
    EXPECT_FALSE(all.contains("WRITING DISC")) << all.constData();
    // No image beside the disc's own: nothing was written.
    EXPECT_EQ(Images(temp), QStringList{QStringLiteral("HOLIDAY_2019.iso")});
}

// An authored folder is refused while checking when the disc cannot hold its image: the image
// is the folder's files with the file system around them, larger than the files alone.
TEST(CliDiscEnding, AFolderTooLargeForTheDiscIsRefusedWhileChecking) {
    QTemporaryDir home, work;
    const QString authored = AuthorFolder(work.path(), 6, false);
    ASSERT_FALSE(authored.isEmpty());
    const QString temp = home.filePath(QStringLiteral("t"));
    const QString iso = home.filePath(QStringLiteral("plain.iso"));
    ASSERT_EQ(Cli(home, {QStringLiteral("--from-folder"), authored, QStringLiteral("--temp"), temp,
                         QStringLiteral("--iso"), iso})
                  .ExitCode,
              esOk);
    const qint64 sectors = QFileInfo(iso).size() / 2048;
    // The files alone, in whole megabytes of 1,024,000 bytes, as sectors: what a disc was
    // measured against before, which let a disc too small for the image through.
    qint64 bytes = 0;
    for (const QFileInfo& f :
         QDir(authored + QStringLiteral("/VIDEO_TS")).entryInfoList(QDir::Files))
        bytes += f.size();
    ASSERT_LT((bytes + 1023999) / 1024000 * 500, sectors - 1)
        << "the fixture's file system must outgrow the rounding of its files";

    struct TCase {
        qint64 Sectors;
        int Exit;
    } cases[] = {{sectors - 1, esDiscTooSmall}, {sectors, esOk}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sectors);
        const TProcessResult r = Cli(
            home,
            {QStringLiteral("--progress"), QStringLiteral("json"), QStringLiteral("--from-folder"),
             authored, QStringLiteral("--temp"), temp, QStringLiteral("--device"),
             QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd-r,sectors=%1").arg(c.Sectors)});
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Out.constData() << r.Err.constData();
        const QJsonObject outcome =
            QJsonDocument::fromJson(r.Out.trimmed().split('\n').last()).object();
        if (c.Exit == esDiscTooSmall) {
            EXPECT_EQ(outcome.value(QStringLiteral("step")).toString(), QStringLiteral("checking"));
            EXPECT_TRUE(outcome.value(QStringLiteral("message"))
                            .toString()
                            .startsWith(QStringLiteral("The disc in the drive ")))
                << r.Out.constData();
        }
    }
}
