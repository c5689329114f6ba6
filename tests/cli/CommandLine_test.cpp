/*
 * Exercises the ordavine-cli command line at two levels: ParseCommandLine and ParseClock are
 * called in-process, while the other tests start the built executable through Cli or QProcess and
 * judge it by exit status, standard output, standard error and what it leaves on disk. Clips come
 * from MakeTestClip, and each test gets fresh QTemporaryDir folders, so settings and work files
 * from one test do not reach another. Within a test, later runs may reuse folders that earlier
 * runs filled. Results are inspected with lsdvd, isoinfo, readelf and ldd. Checks that mount a
 * tmpfs run only as root and are silently skipped otherwise.
 */
#include "cli/CommandLine.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// Built at compile time from ORDAVINE_BIN_DIR. It is used directly where a test needs the
// executable itself rather than a run through RunCli: readelf, ldd and the QProcess started for
// the Ctrl+C test.
const QString kCli = QStringLiteral(ORDAVINE_BIN_DIR "/ordavine-cli");

// Passes the temporary directory's path to RunCli with the arguments. Extra environment entries
// are written as NAME=value strings, as the virtual recorder cases below show.
TProcessResult Cli(const QTemporaryDir& home, const QStringList& args,
                   const QStringList& env = {}) {
    return RunCli(home.path(), args, env);
}
} // namespace

TEST(CommandLine, ParsesPerTitleOptions) {
    TCliOptions options;
    QString error;
    // Per-title options (--title, --trim, --crop, --aspect) come before the file they describe.
    // Job-wide options may also follow the files, as --disc, --colors, --iso, --progress and
    // --quality do here after b.mkv.
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("--pal"),
                                  QStringLiteral("--title"),
                                  QStringLiteral("Beach"),
                                  QStringLiteral("--trim"),
                                  QStringLiteral("00:00:10-00:01:10.5"),
                                  QStringLiteral("--crop"),
                                  QStringLiteral("8,0,8,0"),
                                  QStringLiteral("--aspect"),
                                  QStringLiteral("16:9"),
                                  QStringLiteral("a.mp4"),
                                  QStringLiteral("b.mkv"),
                                  QStringLiteral("--disc"),
                                  QStringLiteral("d9"),
                                  QStringLiteral("--colors"),
                                  QStringLiteral("White,Yellow,red"),
                                  QStringLiteral("--iso"),
                                  QStringLiteral("/tmp/x.iso"),
                                  QStringLiteral("--progress"),
                                  QStringLiteral("json"),
                                  QStringLiteral("--quality"),
                                  QStringLiteral("best")},
                                 options, &error))
        << error.toStdString();
    const TDiscJob& job = options.Job;
    ASSERT_EQ(job.Titles.size(), 2);
    EXPECT_EQ(job.Titles[0].DestinationTitle, QStringLiteral("Beach"));
    // Trim times are kept in microseconds: 00:00:10 is 10 × 1,000,000 = 10,000,000, and 00:01:10.5
    // is 70.5 × 1,000,000 = 70,500,000.
    EXPECT_EQ(job.Titles[0].TimeStart, 10'000'000);
    EXPECT_EQ(job.Titles[0].TimeEnd, 70'500'000);
    // For "8,0,8,0" the first value lands in CropLeft and the third in CropRight.
    EXPECT_EQ(job.Titles[0].CropLeft, 8);
    EXPECT_EQ(job.Titles[0].CropRight, 8);
    // "16:9" is stored as 3. The second title's 0 is the value left when no --aspect precedes a
    // file.
    EXPECT_EQ(job.Titles[0].AspectRatio, 3);
    EXPECT_EQ(job.Titles[1].DestinationTitle, QString()); // options apply to the next file only
    EXPECT_EQ(job.Titles[1].AspectRatio, 0);
    // An end of -1 marks a title that was given no --trim.
    EXPECT_EQ(job.Titles[1].TimeEnd, -1);
    EXPECT_EQ(job.Standard, TVideoStandard::PAL());
    EXPECT_EQ(job.DiscType, TDiscType::DVD9);
    // Colour names are lowercased, so "White" is stored as "white".
    EXPECT_EQ(job.Menu.ColorName[0], QStringLiteral("white"));
    // --iso both selects an image file as the destination and supplies its path.
    EXPECT_EQ(job.Destination, TDestinationKind::ImageFile);
    EXPECT_EQ(job.TargetPath, QStringLiteral("/tmp/x.iso"));
    EXPECT_TRUE(options.JsonProgress);
    EXPECT_EQ(job.Quality, TQuality::Best);

    // Every list here must be refused with a non-empty message: a range ending before it starts
    // (10-5), three crop values instead of four, a 3:2 aspect, a colour list with an unaccepted
    // name, --iso together with --folder, an unknown option, an unknown quality, --title with no
    // file after it, an unknown progress format, and --from-folder mixed with an input file.
    const QStringList bad[] = {
        {QStringLiteral("--trim"), QStringLiteral("10-5"), QStringLiteral("a")},
        {QStringLiteral("--crop"), QStringLiteral("1,2,3"), QStringLiteral("a")},
        {QStringLiteral("--aspect"), QStringLiteral("3:2"), QStringLiteral("a")},
        {QStringLiteral("--colors"), QStringLiteral("black,pink,red"), QStringLiteral("a")},
        {QStringLiteral("--iso"), QStringLiteral("x"), QStringLiteral("--folder"),
         QStringLiteral("y")},
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--quality"), QStringLiteral("slow"), QStringLiteral("a")},
        {QStringLiteral("a"), QStringLiteral("--title")},
        {QStringLiteral("--progress"), QStringLiteral("xml"), QStringLiteral("a")},
        {QStringLiteral("--from-folder"), QStringLiteral("/d"), QStringLiteral("a")}};
    for (const QStringList& args : bad) {
        // A fresh TCliOptions for each case keeps values parsed earlier from affecting the next
        // parse.
        TCliOptions j;
        EXPECT_FALSE(ParseCommandLine(args, j, &error))
            << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // 01:02:03.250 is 3600 + 120 + 3.25 = 3723.25 s, or 3,723,250,000 µs. A bare number counts as
    // seconds (90 → 90,000,000). A minutes field of 61 and non-numeric text both give -1.
    EXPECT_EQ(ParseClock(QStringLiteral("01:02:03.250")), 3'723'250'000LL);
    EXPECT_EQ(ParseClock(QStringLiteral("90")), 90'000'000);
    EXPECT_EQ(ParseClock(QStringLiteral("00:61:00")), -1);
    EXPECT_EQ(ParseClock(QStringLiteral("x")), -1);
}

// The command line runs on servers without a desktop: neither the executable nor anything the
// loader brings in with it may need the widgets library.
TEST(CommandLine, LinksNoWidgets) {
    // readelf -d lists only the libraries the executable names directly. The expression captures
    // the name inside the brackets of each NEEDED entry.
    const TProcessResult dynamic =
        RunProcess(QStringLiteral("readelf"), {QStringLiteral("-d"), kCli});
    ASSERT_TRUE(dynamic.Ok()) << dynamic.Err.constData();
    QStringList needed;
    const QRegularExpression entry(
        QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    for (auto it = entry.globalMatch(QString::fromUtf8(dynamic.Out)); it.hasNext();)
        needed << it.next().captured(1);
    // Requiring QtCore in the list proves the expression matched something; an empty list would
    // let the widgets check below pass without checking anything.
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << dynamic.Out.constData();
    for (const QString& library : needed)
        EXPECT_FALSE(library.startsWith(QStringLiteral("libQt6Widgets"))) << library.toStdString();
    // ldd resolves the whole chain the loader would bring in, so this catches widgets or SDL2
    // pulled in through some other library.
    const TProcessResult loaded = RunProcess(QStringLiteral("ldd"), {kCli});
    ASSERT_TRUE(loaded.Ok()) << loaded.Err.constData();
    EXPECT_FALSE(loaded.Out.contains("libQt6Widgets")) << loaded.Out.constData();
    EXPECT_FALSE(loaded.Out.contains("libSDL2")) << loaded.Out.constData();
}

TEST(CommandLine, MakesADvdFolderAndSkipsABadFile) {
    QTemporaryDir home, clips;
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.5);
    const QString b = MakeTestClip(clips.path(), QStringLiteral("two.mkv"), 2.0, 640, 360);
    // The file holds plain text, so loading it fails. It sits between two good clips on the
    // command line.
    QFile bad(clips.filePath(QStringLiteral("bad.avi")));
    bad.open(QIODevice::WriteOnly);
    bad.write("not a video");
    bad.close();
    const QString out = home.filePath(QStringLiteral("disc"));
    // --title applies to a only, the bad file gets no options, and --trim cuts b from 0.5 s to 1.5
    // s, giving 1.0 s. --delete-temp asks for the work files to be removed afterwards.
    const TProcessResult r =
        Cli(home, {QStringLiteral("--pal"), QStringLiteral("--temp"),
                   home.filePath(QStringLiteral("tmp")), QStringLiteral("--title"),
                   QStringLiteral("Opening"), a, bad.fileName(), QStringLiteral("--trim"),
                   QStringLiteral("0:00:00.5-0:00:01.5"), b, QStringLiteral("--folder"), out,
                   QStringLiteral("--delete-temp")});
    // Without --strict the bad file is reported on standard error, with its path and the
    // CLM_DecoderLoadFile code, yet the run still ends with esOk.
    ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
    EXPECT_TRUE(r.Err.contains("error: Error loading file\n" + bad.fileName().toUtf8() +
                               " [CLM_DecoderLoadFile]"))
        << r.Err.constData();
    EXPECT_TRUE(r.Err.contains("log: ***File load error: "));
    EXPECT_TRUE(r.Out.contains("Step 2 of 3: Building DVD structure..."));
    EXPECT_TRUE(r.Out.contains("Step 3 of 3: Writing the DVD folder...")) << r.Out.constData();
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/AUDIO_TS")).isDir());
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {out});
    const QString listing = QString::fromUtf8(ls.Out);
    // Matches each lsdvd title line with a length under one minute; group 2 holds the seconds.
    const QRegularExpression re(
        QStringLiteral("(?:^|\\n)Title: (\\d+), Length: 00:00:(\\d+\\.\\d+)"));
    QList<double> lengths;
    for (auto it = re.globalMatch(listing); it.hasNext();)
        lengths << it.next().captured(2).toDouble();
    ASSERT_EQ(lengths.size(), 2) << listing.toStdString();
    // The first title is the whole 1.5 s clip and the second is the trimmed 1.0 s, each within
    // 0.041 s.
    EXPECT_NEAR(lengths[0], 1.5, 0.041);
    EXPECT_NEAR(lengths[1], 1.0, 0.041);
    // After --delete-temp the parvenor_temp work folder under the chosen temp path must be left
    // empty.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("tmp/parvenor_temp"))).isEmpty())
        << "--delete-temp";

    // --strict stops at the bad file.
    const TProcessResult strict = Cli(home, {QStringLiteral("--strict"), QStringLiteral("--temp"),
                                             home.filePath(QStringLiteral("tmp")), bad.fileName(),
                                             a, QStringLiteral("--folder"), out});
    EXPECT_EQ(strict.ExitCode, esAddFailed);
}

// Refusals before the run starts end as a run does: a "Failed:" last line, or, with
// --progress json, an outcome object as the last line.
TEST(CommandLine, RefusalsBeforeTheRunEndWithAVerdict) {
    // Every case is run twice, plain and with --progress json. Each run must exit with the case's
    // status and end with a verdict: a "Failed: " line, or an outcome object whose exitStatus
    // repeats the exit code.
    QTemporaryDir home, clips;
    const QString good = MakeTestClip(clips.path(), QStringLiteral("good clip.mp4"), 1.0);
    ASSERT_FALSE(good.isEmpty());
    const QString missing = clips.filePath(QStringLiteral("missing.mp4"));
    const struct {
        QStringList Args;
        int Status;
    } cases[] = {{{QStringLiteral("--strict"), missing, good}, esAddFailed},
                 {{missing}, esAddFailed},
                 {{QStringLiteral("--device"), QStringLiteral("99"), good}, esUsage}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TProcessResult plain = Cli(home, c.Args);
        EXPECT_EQ(plain.ExitCode, c.Status);
        EXPECT_TRUE(plain.Out.trimmed().split('\n').last().startsWith("Failed: "))
            << plain.Out.toStdString();
        const TProcessResult json =
            Cli(home, QStringList{QStringLiteral("--progress"), QStringLiteral("json")} + c.Args);
        EXPECT_EQ(json.ExitCode, c.Status);
        const QJsonObject o =
            QJsonDocument::fromJson(json.Out.trimmed().split('\n').last()).object();
        EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("outcome"))
            << json.Out.toStdString();
        EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(o.value(QStringLiteral("exitStatus")).toInt(), c.Status);
    }
}

TEST(CommandLine, ExitStatuses) {
    QTemporaryDir home, clips;
    EXPECT_EQ(Cli(home, {QStringLiteral("--bogus")}).ExitCode, esUsage);
    // No arguments at all is a usage error, as is an unknown option.
    EXPECT_EQ(Cli(home, {}).ExitCode, esUsage);
    const TProcessResult help = Cli(home, {QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, esOk);
    EXPECT_TRUE(help.Out.contains("--font-size N"));
    EXPECT_EQ(Cli(home, {clips.filePath(QStringLiteral("missing.mp4"))}).ExitCode, esAddFailed);
    const TProcessResult drives = Cli(home, {QStringLiteral("--list-drives")});
    EXPECT_EQ(drives.ExitCode, esOk);
    EXPECT_TRUE(drives.Out.contains("VIRTUAL RECORDER")) << drives.Out.constData();
    // An unknown device number gives esUsage even though x.mp4 does not exist, so the device is
    // checked before any file is added.
    EXPECT_EQ(Cli(home, {QStringLiteral("--device"), QStringLiteral("99"),
                         clips.filePath(QStringLiteral("x.mp4"))})
                  .ExitCode,
              esUsage);
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.0);
    // An unreadable background picture is refused before anything is made.
    EXPECT_EQ(
        Cli(home, {QStringLiteral("--temp"), home.filePath(QStringLiteral("t")),
                   QStringLiteral("--background"), clips.filePath(QStringLiteral("nope.jpg")), a})
            .ExitCode,
        esChecks);
    // A temporary folder that cannot be made.
    EXPECT_EQ(Cli(home, {QStringLiteral("--temp"), a + QStringLiteral("/sub"), a}).ExitCode,
              esWorkFolder);
    // A destination that cannot be written.
    EXPECT_EQ(Cli(home, {QStringLiteral("--skip-menu"), QStringLiteral("--temp"),
                         home.filePath(QStringLiteral("t")), a, QStringLiteral("--folder"),
                         a + QStringLiteral("/x")})
                  .ExitCode,
              esDestination);
    // A temporary folder too small for the run (a small tmpfs; needs root).
    QTemporaryDir small;
    // An 8 MB tmpfs is mounted over the temporary directory. This is done only as root and only
    // when the mount succeeds; otherwise the check is skipped.
    if (geteuid() == 0 &&
        ::mount("none", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=8m") == 0) {
        const TProcessResult r = Cli(home, {QStringLiteral("--temp"), small.path(), a});
        ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
        EXPECT_EQ(r.ExitCode, esChecks);
        EXPECT_TRUE(r.Out.contains("MB required for temporary files to continue."))
            << r.Out.constData();
    }
}

// Ctrl+C while the titles convert: the run is cancelled as the dialog's Cancel does, says so
// once, exits with the interrupted status and leaves no image file behind.
TEST(CommandLine, CtrlCCancelsTheRun) {
    QTemporaryDir home, clips;
    // Two 8 s clips at --quality best give the conversion step time to be interrupted before it
    // finishes.
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 8.0);
    const QString b = MakeTestClip(clips.path(), QStringLiteral("two.mp4"), 8.0);
    const QString iso = home.filePath(QStringLiteral("out.iso"));
    // QProcess is used instead of Cli because the test needs the process id to send a signal
    // mid-run. HOME and XDG_CONFIG_HOME are therefore pointed at the temporary home here by hand.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    cli.setProcessEnvironment(env);
    cli.start(kCli, {QStringLiteral("--pal"), QStringLiteral("--quality"), QStringLiteral("best"),
                     QStringLiteral("--temp"), home.filePath(QStringLiteral("t")), a, b,
                     QStringLiteral("--iso"), iso});
    ASSERT_TRUE(cli.waitForStarted(10000));
    QByteArray out;
    // Standard output is read until the conversion step line appears. Each wait is capped at one
    // second, and the loop also ends if the process exits early.
    while (!out.contains("Step 1 of 3: Converting") && cli.state() == QProcess::Running) {
        cli.waitForReadyRead(1000);
        out += cli.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Step 1 of 3: Converting")) << out.constData();
    // Sends SIGINT to the child process, as Ctrl+C in a terminal would.
    ASSERT_EQ(::kill(pid_t(cli.processId()), SIGINT), 0);
    ASSERT_TRUE(cli.waitForFinished(120000));
    out += cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    // NormalExit means the program handled the signal and returned an exit code. A process killed
    // by the signal would be reported by QProcess as CrashExit.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), esCancelled) << out.constData() << err.constData();
    // Both streams are counted together, so the message must appear exactly once wherever it is
    // printed.
    EXPECT_EQ((out + err).count("Conversion cancelled."), 1) << out.constData() << err.constData();
    EXPECT_FALSE(out.contains("Step 3")) << out.constData();
    EXPECT_FALSE(QFileInfo::exists(iso));
    // Beyond the named path, no .iso file of any name may remain in the home folder.
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.iso")}, QDir::Files).isEmpty());
}

// A destination that cannot take the result is refused while checking, with the OS reason and
// the path as the user knows it, before a work folder or a title file is made.
TEST(CommandLine, RefusesABadDestinationBeforeConverting) {
    QTemporaryDir home, clips;
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.0);
    ASSERT_FALSE(a.isEmpty());
    const QString dir = home.filePath(QStringLiteral("a folder"));
    const QString file = home.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A read-only file system (a read-only tmpfs; needs root, who may write anywhere else).
    QTemporaryDir ro;
    // Mounted read-only with MS_RDONLY, because root could otherwise write to the path. The
    // read-only cases are added only when this mount succeeds.
    const bool readOnly =
        geteuid() == 0 && ::mount("none", QFile::encodeName(ro.path()).constData(), "tmpfs",
                                  MS_RDONLY, "size=1m") == 0;
    struct TCase {
        QString Option, Path, Message;
    };
    const QString image = QStringLiteral("Cannot write the disc image to ");
    const QString folder = QStringLiteral("Cannot write the DVD folder into ");
    // Each expected message is a fixed prefix, the path exactly as given, then ": " and the
    // system's reason text.
    QList<TCase> cases{
        {QStringLiteral("--iso"), home.filePath(QStringLiteral("nope/x.iso")),
         image + home.filePath(QStringLiteral("nope/x.iso")) + ": No such file or directory"},
        {QStringLiteral("--iso"), dir, image + dir + ": Is a directory"},
        {QStringLiteral("--iso"), file + "/x.iso", image + file + "/x.iso: Not a directory"},
        {QStringLiteral("--folder"), file, folder + file + ": Not a directory"},
        {QStringLiteral("--folder"), file + "/sub/dvd",
         folder + file + "/sub/dvd: Not a directory"},
    };
    if (readOnly)
        cases << TCase{QStringLiteral("--iso"), ro.filePath(QStringLiteral("x.iso")),
                       image + ro.filePath(QStringLiteral("x.iso")) + ": Read-only file system"}
              << TCase{QStringLiteral("--folder"), ro.filePath(QStringLiteral("new/dvd")),
                       folder + ro.filePath(QStringLiteral("new/dvd")) + ": Read-only file system"};
    const QString temp = home.filePath(QStringLiteral("t"));
    // Each case must exit with esDestination. The last JSON line must be an outcome from the
    // "checking" step carrying the expected message, and no parvenor_temp folder may exist, which
    // shows the work folder was not yet made.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Option.toStdString() + " " + c.Path.toStdString());
        const TProcessResult r = Cli(home, {QStringLiteral("--progress"), QStringLiteral("json"),
                                            QStringLiteral("--temp"), temp, a, c.Option, c.Path});
        EXPECT_EQ(r.ExitCode, esDestination) << r.Out.constData() << r.Err.constData();
        const QList<QByteArray> lines = r.Out.trimmed().split('\n');
        const QJsonObject outcome = QJsonDocument::fromJson(lines.last()).object();
        EXPECT_EQ(outcome.value(QStringLiteral("type")).toString(), QStringLiteral("outcome"));
        EXPECT_EQ(outcome.value(QStringLiteral("step")).toString(), QStringLiteral("checking"));
        EXPECT_EQ(outcome.value(QStringLiteral("message")).toString(), c.Message);
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/parvenor_temp")));
    }
    // The read-only mount is detached only after every case has run.
    if (readOnly)
        ::umount2(QFile::encodeName(ro.path()).constData(), MNT_DETACH);
    // Using the file as a parent folder in the cases above must not have replaced or removed it.
    EXPECT_TRUE(QFileInfo(file).isFile()) << "the user's file is left as it was";
}

TEST(CommandLine, WritesADiscImage) {
    QTemporaryDir home, clips;
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.0);
    const QString b = MakeTestClip(clips.path(), QStringLiteral("two.mp4"), 2.0);
    const QString iso = home.filePath(QStringLiteral("out.iso"));
    const TProcessResult r =
        Cli(home, {QStringLiteral("--ntsc"), QStringLiteral("--label"),
                   QStringLiteral("Family Trip"), QStringLiteral("--temp"),
                   home.filePath(QStringLiteral("t")), a, b, QStringLiteral("--iso"), iso});
    ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
    // The three lines of the burn step, in order.
    const QString err = QString::fromUtf8(r.Err);
    // Each position is -1 when its line is absent. The chain below needs the first line present
    // and each later one strictly after the previous one.
    const qsizetype inserting = err.indexOf(QStringLiteral("log: INSERTING STRUCTURE ON DVD"));
    const qsizetype writing = err.indexOf(QStringLiteral(" >>> WRITING DISC ... "));
    const qsizetype done = err.indexOf(QStringLiteral(" >>> WRITE DONE."));
    EXPECT_TRUE(inserting >= 0 && writing > inserting && done > writing) << err.toStdString();
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {iso});
    // Counts the lines beginning with "Title: " in the lsdvd listing: one title per clip.
    EXPECT_EQ(QString::fromUtf8(ls.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))),
              2)
        << ls.Out.constData();
    const TProcessResult info =
        RunProcess(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), iso});
    // The label "Family Trip" appears in upper case as the volume id.
    EXPECT_TRUE(info.Out.contains("Volume id: FAMILY TRIP")) << info.Out.constData();
    const TProcessResult listing =
        RunProcess(QStringLiteral("isoinfo"), {QStringLiteral("-f"), QStringLiteral("-i"), iso});
    EXPECT_TRUE(listing.Out.contains("/AUDIO_TS"));
    EXPECT_TRUE(listing.Out.contains("/VIDEO_TS/VIDEO_TS.IFO"));
    // Burned through the virtual recorder (the last drive): its image lands in the temporary
    // folder.
    const TProcessResult burned =
        Cli(home, {QStringLiteral("--temp"), home.filePath(QStringLiteral("t")),
                   QStringLiteral("--label"), QStringLiteral("Trip"), a, QStringLiteral("--device"),
                   QStringLiteral("0")});
    ASSERT_EQ(burned.ExitCode, esOk) << burned.Err.constData();
    // The image written through the recorder is named after --label, giving Trip.iso in the temp
    // folder.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("t/Trip.iso"))))
        << burned.Out.constData();
    EXPECT_TRUE(burned.Err.contains("disc finalised")) << burned.Err.constData();
    // The recorder set up from outside: a drive that refuses to close the disc fails the burn.
    const TProcessResult refused =
        Cli(home,
            {QStringLiteral("--temp"), home.filePath(QStringLiteral("t")), a,
             QStringLiteral("--device"), QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd-r,fail=close")});
    EXPECT_NE(refused.ExitCode, esOk) << refused.Err.constData();
    EXPECT_TRUE(refused.Err.contains(
        " >>> WRITE FAILED (Hardware Error 29184: the drive could not close the session"))
        << refused.Err.constData();
    EXPECT_FALSE(refused.Err.contains(" >>> WRITE DONE.")) << refused.Err.constData();
    // A pressed disc in the drive is refused before anything is converted.
    const TProcessResult pressed =
        Cli(home,
            {QStringLiteral("--temp"), home.filePath(QStringLiteral("pressed")), a,
             QStringLiteral("--device"), QStringLiteral("0")},
            {QStringLiteral("ORDAVINE_VIRTUAL_RECORDER=medium=dvd-rom")});
    EXPECT_EQ(pressed.ExitCode, esDriveCannotWrite) << pressed.Err.constData();
    EXPECT_TRUE(pressed.Out.contains("is read-only (DVD-ROM). Insert a blank recordable DVD."))
        << pressed.Out.constData();
    EXPECT_FALSE(pressed.Out.contains("Step 1")) << pressed.Out.constData();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("pressed/parvenor_temp"))));
    // The last step says what it writes: an image, or a disc in a drive.
    EXPECT_TRUE(r.Out.contains("Step 3 of 3: Writing the disc image...")) << r.Out.constData();
    EXPECT_FALSE(r.Out.contains("Burning DVD")) << r.Out.constData();
    EXPECT_TRUE(burned.Out.contains("Step 3 of 3: Burning DVD...")) << burned.Out.constData();
}

// A job runner follows the run from standard output alone: every line is one JSON object, the
// last one is the outcome, and the authored folder it names can be imaged again without
// converting anything.
TEST(CommandLine, JsonProgressAndBurningAnAuthoredFolderAgain) {
    QTemporaryDir home, clips;
    const QString a = MakeTestClip(clips.path(), QStringLiteral("one.mp4"), 1.0);
    const QString b = MakeTestClip(clips.path(), QStringLiteral("two.mp4"), 1.0);
    const TProcessResult r =
        Cli(home, {QStringLiteral("--pal"), QStringLiteral("--progress"), QStringLiteral("json"),
                   QStringLiteral("--temp"), home.filePath(QStringLiteral("t")), a, b,
                   QStringLiteral("--iso"), home.filePath(QStringLiteral("first.iso"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
    const QList<QByteArray> lines = r.Out.trimmed().split('\n');
    ASSERT_GT(lines.size(), 2);
    QSet<QString> types, steps;
    QJsonObject outcome;
    // Every line must parse as a JSON object. outcome is overwritten on each pass, so after the
    // loop it holds the last object.
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        ASSERT_TRUE(doc.isObject()) << line.constData();
        const QJsonObject o = doc.object();
        types.insert(o.value(QStringLiteral("type")).toString());
        // Step names are collected only from progress objects.
        if (o.value(QStringLiteral("type")) == QStringLiteral("progress"))
            steps.insert(o.value(QStringLiteral("step")).toString());
        outcome = o;
    }
    EXPECT_TRUE(types.contains(QStringLiteral("progress")));
    EXPECT_TRUE(types.contains(QStringLiteral("log")));
    EXPECT_TRUE(steps.contains(QStringLiteral("converting")));
    EXPECT_TRUE(steps.contains(QStringLiteral("burning")));
    ASSERT_EQ(outcome.value(QStringLiteral("type")).toString(), QStringLiteral("outcome"));
    EXPECT_EQ(outcome.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    EXPECT_EQ(outcome.value(QStringLiteral("exitStatus")).toInt(-1), 0);
    // The outcome names the authored folder, which is then fed back through --from-folder.
    const QString authored = outcome.value(QStringLiteral("authoredFolder")).toString();
    ASSERT_TRUE(QFileInfo::exists(authored + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO")))
        << authored.toStdString();

    // The same folder imaged again: no conversion step, and a disc with the same two titles.
    const QString again = home.filePath(QStringLiteral("again.iso"));
    const TProcessResult fromFolder =
        Cli(home, {QStringLiteral("--progress"), QStringLiteral("json"),
                   QStringLiteral("--from-folder"), authored, QStringLiteral("--iso"), again});
    ASSERT_EQ(fromFolder.ExitCode, 0) << fromFolder.Err.constData();
    // Checks the raw text for a converting step, since imaging an authored folder needs no
    // conversion.
    EXPECT_FALSE(fromFolder.Out.contains("\"step\":\"converting\"")) << fromFolder.Out.constData();
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {again});
    EXPECT_EQ(QString::fromUtf8(ls.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))),
              2)
        << ls.Out.constData();

    // A damaged folder is played through before anything is written, and refused with the
    // check's message: a title cut short (a copy that stopped half-way), and a video manager
    // whose file and backup were overwritten.
    struct TDamage {
        const char* Name;
        std::function<void(const QString& videoTs)> Do;
        const char* Failure;
    };
    const TDamage damages[] = {
        {"cut", [](const QString& v) { QFile(v + QStringLiteral("/VTS_01_1.VOB")).resize(20000); },
         "title 1 does not return to a menu"},
        {"zeroed",
         [](const QString& v) {
             for (const char* name : {"/VIDEO_TS.IFO", "/VIDEO_TS.BUP"}) {
                 QFile f(v + QLatin1String(name));
                 // The size is read before opening, because WriteOnly truncates the file to zero;
                 // the zeros written back keep the original length.
                 const qint64 size = f.size();
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(QByteArray(size, 0));
             }
         },
         "the video manager (VIDEO_TS.IFO) cannot be read"}};
    // Each damage is applied to its own cp -r copy, so the authored folder stays intact for the
    // next case.
    for (const TDamage& d : damages) {
        const QString copy = home.filePath(QLatin1String(d.Name));
        ASSERT_TRUE(RunProcess(QStringLiteral("cp"), {QStringLiteral("-r"), authored, copy}).Ok());
        d.Do(copy + QStringLiteral("/VIDEO_TS"));
        const QString iso = copy + QStringLiteral(".iso");
        const TProcessResult refused =
            Cli(home, {QStringLiteral("--from-folder"), copy, QStringLiteral("--iso"), iso});
        // A damaged folder must exit with esNotAuthored and the check's message. It must not reach
        // step 3, print the "--from-folder burns it" hint, or leave an image behind.
        EXPECT_EQ(refused.ExitCode, esNotAuthored) << d.Name << refused.Err.constData();
        EXPECT_TRUE(refused.Err.contains("error: The DVD structure failed its check: " +
                                         QByteArray(d.Failure)))
            << d.Name << refused.Err.constData();
        EXPECT_FALSE(refused.Out.contains("Step 3")) << d.Name << refused.Out.constData();
        EXPECT_FALSE(refused.Out.contains("--from-folder burns it")) << refused.Out.constData();
        EXPECT_FALSE(QFileInfo::exists(iso)) << d.Name;
    }

    // A folder that holds no authored disc is refused with its own status.
    QDir(home.path()).mkpath(QStringLiteral("empty"));
    const TProcessResult empty =
        Cli(home, {QStringLiteral("--from-folder"), home.filePath(QStringLiteral("empty")),
                   QStringLiteral("--iso"), home.filePath(QStringLiteral("x.iso"))});
    // An empty folder gives exit status 16, and no image file may be created.
    EXPECT_EQ(empty.ExitCode, 16) << empty.Err.constData();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("x.iso"))));
}
