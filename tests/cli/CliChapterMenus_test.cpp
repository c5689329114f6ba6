// Chapter menus and "Play all" as the command line and the project file take them, and a whole
// run whose title offers two sounds: its menu gains the title's page and its language page, and
// the disc check walks them before the folder is written.
#include "cli/CommandLine.h"
#include "project/ProjectFile.h"
#include "support/Clips.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each parse below gets a fresh TCliOptions, so a flag set by one call cannot carry into the next;
// the shared error string is only read after a call that fails.
TEST(CliChapterMenus, OptionsAndTheProjectFileKeepTheChoice) {
    TCliOptions options;
    QString error;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("--chapter-menus"), QStringLiteral("off"),
                                  QStringLiteral("--play-all"), QStringLiteral("a.mp4")},
                                 options, &error))
        << error.toStdString();
    EXPECT_EQ(options.Job.Menu.ChapterMenus, TChapterMenus::Off);
    EXPECT_TRUE(options.Job.Menu.PlayAll);
    TCliOptions on;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("--chapter-menus"), QStringLiteral("on"),
                                  QStringLiteral("a.mp4")},
                                 on, &error));
    EXPECT_EQ(on.Job.Menu.ChapterMenus, TChapterMenus::On);
    // PlayAll stays false when only --chapter-menus is given, so the two choices are set
    // independently.
    EXPECT_FALSE(on.Job.Menu.PlayAll);
    TCliOptions unset;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("a.mp4")}, unset, &error));
    // Leaving the option out gives Default, a third value apart from On and Off, so an explicit
    // choice can be told from none.
    EXPECT_EQ(unset.Job.Menu.ChapterMenus, TChapterMenus::Default);
    TCliOptions bad;
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("--chapter-menus"), QStringLiteral("maybe"),
                                   QStringLiteral("a.mp4")},
                                  bad, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("--chapter-menus"))) << error.toStdString();

    // Saved and opened again; an older project without them opens with the defaults; a value
    // the reader does not know is refused, naming the field.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ordavine"));
    TDiscJob saved;
    saved.Menu.ChapterMenus = TChapterMenus::Off;
    saved.Menu.PlayAll = true;
    ASSERT_TRUE(SaveProjectFile(saved, path, &error)) << error.toStdString();
    TDiscJob opened;
    ASSERT_TRUE(OpenProjectFile(path, opened, &error)) << error.toStdString();
    // The whole menu block is compared, so a menu field that the file drops or alters fails here
    // too, not only the two set above.
    EXPECT_TRUE(opened.Menu == saved.Menu);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read as raw JSON to pin the stored form: the choice as the lowercase string
    // "off" and PlayAll as a JSON boolean.
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject menu = root[QStringLiteral("menu")].toObject();
    EXPECT_EQ(menu[QStringLiteral("chapterMenus")].toString(), QStringLiteral("off"));
    EXPECT_EQ(menu[QStringLiteral("playAll")].toBool(), true);
    // Only "menu" in root is replaced, so every other field stays as SaveProjectFile wrote it;
    // Truncate drops old text when the new JSON is shorter.
    auto write = [&](const QJsonObject& m) {
        root[QStringLiteral("menu")] = m;
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               out.write(QJsonDocument(root).toJson()) > 0;
    };
    menu.remove(QStringLiteral("chapterMenus"));
    menu.remove(QStringLiteral("playAll"));
    ASSERT_TRUE(write(menu));
    // opened still holds Off and true from the last open, so these checks pass only if the reader
    // resets missing fields instead of leaving them untouched.
    ASSERT_TRUE(OpenProjectFile(path, opened, &error)) << error.toStdString();
    EXPECT_EQ(opened.Menu.ChapterMenus, TChapterMenus::Default);
    EXPECT_FALSE(opened.Menu.PlayAll);
    menu[QStringLiteral("chapterMenus")] = QStringLiteral("sometimes");
    ASSERT_TRUE(write(menu));
    EXPECT_FALSE(OpenProjectFile(path, opened, &error));
    // The error names the field by its dotted path in the file.
    EXPECT_TRUE(error.contains(QStringLiteral("menu.chapterMenus"))) << error.toStdString();
}

TEST(CliChapterMenus, ARunWithTwoSoundsAndPlayAllPassesTheCheck) {
    QTemporaryDir home;
    // Three inputs are mapped: video and two sine tones tagged eng and deu, so the title carries
    // two sound streams, both encoded as AAC.
    const QString clip = MakeClip(
        home.path(), QStringLiteral("two sounds.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=s=320x240:r=25:d=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=f=440:d=2"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=880:d=2"),
         QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
         QStringLiteral("-map"), QStringLiteral("2"), QStringLiteral("-metadata:s:a:0"),
         QStringLiteral("language=eng"), QStringLiteral("-metadata:s:a:1"),
         QStringLiteral("language=deu"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(clip.isEmpty());
    // A second, one-second clip with ordinary sound gives the disc a second title.
    const QString plain = MakeTestClip(home.path(), QStringLiteral("plain.mp4"), 1.0);
    ASSERT_FALSE(plain.isEmpty());
    // --audio all keeps both sound streams, which is what gives the first title a language page.
    const TProcessResult r = RunCli(
        home.path(),
        {QStringLiteral("--pal"), QStringLiteral("--play-all"), QStringLiteral("--audio"),
         QStringLiteral("all"), clip, plain, QStringLiteral("--folder"),
         home.filePath(QStringLiteral("out")), QStringLiteral("--temp"),
         home.filePath(QStringLiteral("work"))});
    // Both streams are joined, so the summary is found in either, and it is printed whenever a
    // check fails.
    const QByteArray said = r.Out + r.Err;
    ASSERT_EQ(r.ExitCode, 0) << said.constData();
    // The top-level IFO stands as proof that the folder was written.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("out/VIDEO_TS/VIDEO_TS.IFO"))));
    // The main page, the first title's page and its language page.
    EXPECT_TRUE(said.contains("Each of the 3 menu pages is reached")) << said.constData();
}
