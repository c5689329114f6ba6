/*
 * Tests the command line's handling of project files, both in-process through ParseCommandLine and
 * as a separate program through RunCli. A project read with --project merges with the other
 * options: options before it give way to the file, options after it win, and clips given after it
 * are added after the project's titles. --save-project writes a project without running anything,
 * and a later --project run makes an image from it. lsdvd and isoinfo then check what that image
 * holds. Further tests cover refused input: a bad field, a missing source, an empty --font.
 */
#include "cli/CommandLine.h"
#include "project/ProjectFile.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every run in this file uses the temporary home given here, so runs in one test share that home.
TProcessResult Cli(const QTemporaryDir& home, const QStringList& args) {
    return RunCli(home.path(), args);
}
} // namespace

TEST(CliProject, OptionsAfterTheProjectOverrideIt) {
    QTemporaryDir dir;
    TDiscJob p;
    TVideoFile t;
    t.Source = dir.filePath(QStringLiteral("a.mp4"));
    t.SourceTitleExt = QStringLiteral("a.mp4");
    // A one-second title, untrimmed: its duration, end and trimmed length are all 1'000'000.
    t.Duration = t.TimeEnd = t.TrimmedLength = 1'000'000;
    p.Titles << t;
    p.Standard = TVideoStandard::PAL();
    p.VolumeLabel = QStringLiteral("FROM FILE");
    p.Menu.BackgroundImage = dir.filePath(QStringLiteral("own.png"));
    const QString path = dir.filePath(QStringLiteral("p.ordavine"));
    ASSERT_TRUE(SaveProjectFile(p, path, nullptr));

    TCliOptions options;
    QString error;
    ASSERT_TRUE(
        ParseCommandLine({QStringLiteral("--ntsc"), QStringLiteral("--label"),
                          QStringLiteral("BEFORE"), QStringLiteral("--project"), path,
                          QStringLiteral("--disc"), QStringLiteral("d9"), QStringLiteral("b.mkv")},
                         options, &error))
        << error.toStdString();
    const TDiscJob& job = options.Job;
    // The project asks for PAL, and the --ntsc before --project is overruled.
    EXPECT_TRUE(job.Standard.IsPAL()); // the file's, over the option before it
    EXPECT_EQ(job.VolumeLabel, QStringLiteral("FROM FILE")); // likewise
    EXPECT_EQ(job.DiscType, TDiscType::DVD9);                // the option after it
    EXPECT_EQ(job.Menu.BackgroundImage, p.Menu.BackgroundImage);
    // The background came from the project file, so it counts as given.
    EXPECT_TRUE(options.MenuGiven[0]); // not replaced by a ready-made background
    ASSERT_EQ(options.ProjectTitles.size(), 1);
    EXPECT_EQ(options.ProjectTitles[0].Source, t.Source);
    EXPECT_EQ(job.Titles.size(), 1); // b.mkv comes after the project's titles

    // A bad project is a usage error that names its field.
    TDiscJob bad = p;
    // A 5000-pixel left crop on a 640-pixel-wide source cannot fit, which makes the project
    // invalid.
    bad.Titles[0].CropLeft = 5000;
    bad.Titles[0].SourceWidth = 640;
    // Written by hand: the program itself refuses to save it.
    EXPECT_FALSE(SaveProjectFile(bad, path, nullptr));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // ProjectToJson writes the invalid job without the checks that SaveProjectFile applies, so the
    // file on disk holds the bad crop.
    ASSERT_GT(written.write(ProjectToJson(bad, path)), 0);
    written.close();
    TCliOptions refused;
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("--project"), path}, refused, &error));
    // The error names the offending field by its JSON path, with the title index in brackets.
    EXPECT_TRUE(error.contains(QStringLiteral("field \"titles[0].crop\""))) << error.toStdString();
}

TEST(CliProject, SavedProjectRunsIntoTheDiscItDescribes) {
    QTemporaryDir home, clips;
    // The accented name checks that non-ASCII file names and titles pass through saving and
    // running.
    const QString a = MakeTestClip(clips.path(), QStringLiteral("Première.mp4"), 1.5);
    const QString b = MakeTestClip(clips.path(), QStringLiteral("two.mkv"), 1.0, 640, 360);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    // The name is given without an extension, and the project is later opened as trip.ordavine.
    const QString project = clips.filePath(QStringLiteral("trip"));
    const TProcessResult saved =
        Cli(home,
            {QStringLiteral("--pal"), QStringLiteral("--label"), QStringLiteral("From Project"),
             QStringLiteral("--title"), QStringLiteral("Première partie"), QStringLiteral("--trim"),
             QStringLiteral("0:00:00.2-0:00:01.2"), a, QStringLiteral("--aspect"),
             QStringLiteral("16:9"), QStringLiteral("--crop"), QStringLiteral("0,20,0,20"), b,
             QStringLiteral("--quality"), QStringLiteral("best"), QStringLiteral("--save-project"),
             project, QStringLiteral("--temp"), home.filePath(QStringLiteral("t"))});
    ASSERT_EQ(saved.ExitCode, esOk) << saved.Err.constData();
    // --save-project alone only writes the project, so the --temp folder is never created.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("t")))) << "nothing was run";
    TDiscJob p;
    QString error;
    ASSERT_TRUE(OpenProjectFile(project + QStringLiteral(".ordavine"), p, &error))
        << error.toStdString();
    ASSERT_EQ(p.Titles.size(), 2);
    // Per-title options come before their clip: --title and --trim go with a, while --aspect and
    // --crop go with b.
    EXPECT_EQ(p.Titles[0].DestinationTitle, QStringLiteral("Première partie"));
    // The trim 0.2 s to 1.2 s becomes a start of 200'000 and a length of 1'000'000, the same units
    // as the durations above.
    EXPECT_EQ(p.Titles[0].TimeStart, 200'000);
    EXPECT_EQ(p.Titles[0].TrimmedLength, 1'000'000);
    EXPECT_EQ(p.Titles[1].SourceWidth, 640);
    EXPECT_EQ(p.Titles[1].CropTop, 20);
    // --aspect 16:9 is stored as aspect ratio 3.
    EXPECT_EQ(p.Titles[1].AspectRatio, 3);
    EXPECT_TRUE(p.Standard.IsPAL());
    EXPECT_EQ(p.VolumeLabel, QStringLiteral("From Project"));
    // --quality best reaches the project even though it comes after both clips.
    EXPECT_EQ(p.Quality, TQuality::Best);

    // Run with another label: the disc has the project's two PAL titles, the trim, the new label.
    const QString iso = home.filePath(QStringLiteral("out.iso"));
    // No --pal here: the standard must come from the project file.
    const TProcessResult run =
        Cli(home, {QStringLiteral("--project"), project + QStringLiteral(".ordavine"),
                   QStringLiteral("--label"), QStringLiteral("Override"), QStringLiteral("--temp"),
                   home.filePath(QStringLiteral("t")), QStringLiteral("--iso"), iso});
    ASSERT_EQ(run.ExitCode, esOk) << run.Err.constData();
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-v"), iso});
    const QString listing = QString::fromUtf8(ls.Out);
    // Counts only lines that begin with "Title: ", so the image holds exactly the project's two
    // titles.
    EXPECT_EQ(listing.count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))), 2)
        << ls.Out.constData();
    // The first title's length is the one-second trim, not the 1.5-second clip.
    EXPECT_TRUE(listing.contains(QStringLiteral("Title: 01, Length: 00:00:01")))
        << ls.Out.constData();
    EXPECT_EQ(listing.count(QStringLiteral("Format: PAL")), 2) << ls.Out.constData();
    const TProcessResult info =
        RunProcess(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), iso});
    // The overriding label appears in the image's volume id in upper case.
    EXPECT_TRUE(info.Out.contains("Volume id: OVERRIDE")) << info.Out.constData();

    // A source gone missing: refused, naming the title, before anything is made.
    ASSERT_TRUE(QFile::remove(b));
    const TProcessResult missing =
        Cli(home, {QStringLiteral("--project"), project + QStringLiteral(".ordavine"),
                   QStringLiteral("--temp"), home.filePath(QStringLiteral("t2")),
                   QStringLiteral("--iso"), home.filePath(QStringLiteral("x.iso"))});
    // A missing source exits with esAddFailed, not esUsage.
    EXPECT_EQ(missing.ExitCode, esAddFailed);
    EXPECT_TRUE(missing.Err.contains("Title 2 \"two\"")) << missing.Err.constData();
    // The check happens before any work, so the temp folder t2 never appears.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("t2"))));
}

// Without --pal or --ntsc the standard is the one of the country in the user's locale; either
// option still decides. Read from the project the run saves.
TEST(CliProject, TheStandardFollowsTheLocaleUnlessChosen) {
    QTemporaryDir home, work;
    const QString clip = MakeTestClip(work.path(), QStringLiteral("a.mp4"), 1.0);
    ASSERT_FALSE(clip.isEmpty());
    // Each case gives a locale, any standard option, and the standard the saved project should
    // name.
    const struct {
        const char* Locale;
        QStringList Options;
        const char* Standard;
    } cases[] = {
        {"de_DE.UTF-8", {}, "PAL"},
        {"en_US.UTF-8", {}, "NTSC"},
        {"ja_JP.UTF-8", {}, "NTSC"},
        {"de_DE.UTF-8", {QStringLiteral("--ntsc")}, "NTSC"},
        {"en_US.UTF-8", {QStringLiteral("--pal")}, "PAL"},
    };
    for (const auto& c : cases) {
        const QString project = work.filePath(QStringLiteral("p.ordavine"));
        const QString locale = QString::fromLatin1(c.Locale);
        const TProcessResult r =
            RunCli(home.path(), c.Options + QStringList{clip, QStringLiteral("--save-project"), project},
                   {QStringLiteral("LANG=") + locale, QStringLiteral("LC_ALL=") + locale});
        ASSERT_TRUE(r.Ok()) << c.Locale << r.Err.toStdString();
        QFile f(project);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A plain byte search in the saved JSON, which depends on its "key": "value" layout with a
        // space after the colon.
        EXPECT_TRUE(f.readAll().contains(QByteArray("\"standard\": \"") + c.Standard + '"'))
            << c.Locale << " " << c.Options.join(QLatin1Char(' ')).toStdString();
    }
}

// What the command line saves, it runs: an empty --background is a menu without a picture, here
// as in the project it saves ("background": null), and an empty --font is refused at once.
TEST(CliProject, AnEmptyBackgroundIsNoPictureAndAnEmptyFontIsRefused) {
    QTemporaryDir home, work;
    const QString clip = MakeTestClip(work.path(), QStringLiteral("a.mp4"), 1.0);
    ASSERT_FALSE(clip.isEmpty());
    const QString noFont = work.filePath(QStringLiteral("font.ordavine"));
    const TProcessResult font =
        Cli(home, {clip, QStringLiteral("--font"), QString(), QStringLiteral("--save-project"), noFont});
    EXPECT_EQ(font.ExitCode, esUsage) << font.Err.constData();
    EXPECT_TRUE(font.Err.contains("--font wants the name of a font")) << font.Err.constData();
    // The empty font is refused while parsing, before --save-project can write anything.
    EXPECT_FALSE(QFileInfo::exists(noFont));

    const QString project = work.filePath(QStringLiteral("plain.ordavine"));
    const TProcessResult saved = Cli(
        home, {clip, QStringLiteral("--background"), QString(), QStringLiteral("--save-project"), project});
    ASSERT_EQ(saved.ExitCode, esOk) << saved.Err.constData();
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An empty --background is saved as null, not as an empty string.
    EXPECT_TRUE(f.readAll().contains("\"background\": null"));
    const QString iso = work.filePath(QStringLiteral("plain.iso"));
    const TProcessResult run =
        Cli(home, {QStringLiteral("--project"), project, QStringLiteral("--temp"),
                   work.filePath(QStringLiteral("t")), QStringLiteral("--iso"), iso});
    ASSERT_EQ(run.ExitCode, esOk) << run.Err.constData();
    // The image builds and lists a first title, so a menu without a picture still makes a disc.
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {iso});
    EXPECT_TRUE(ls.Out.contains("Title: 01")) << ls.Out.constData();
}
