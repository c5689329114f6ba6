// Choosing a title's audio and subtitle tracks on the command line: the project the options
// describe carries them, and a choice the source cannot meet is refused naming the title.
#include "cli/CommandLine.h"
#include "project/ProjectFile.h"
#include "support/BitmapSubtitleClips.h"
#include "support/Clips.h"
#include "support/TrackClips.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The clips are made once in SetUpTestSuite and shared by every test. Each test gets its own Home,
// so projects and work files never carry over from one test to the next.
class CliTracksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Clips lives on the heap so that its folder is created in SetUpTestSuite and removed in
        // TearDownTestSuite, not at the end of the program.
        Clips = new QTemporaryDir();
        // Mkv is the three-stream clip with a subtitle file beside it, and Nine has nine audio
        // streams.
        Mkv = MakeTracksClip(Clips->path());
        Nine = MakeManyAudioClip(Clips->path(), 9);
    }
    static void TearDownTestSuite() {
        delete Clips;
        Clips = nullptr;
    }
    // If either clip could not be made, its path is empty, and every test stops here instead of
    // running against a missing file.
    void SetUp() override { ASSERT_FALSE(Mkv.isEmpty() || Nine.isEmpty()); }

    // Runs ordavine-cli with the options before the file and --save-project after it; the title
    // saved, or an empty one when the run refused (its result in *result).
    TVideoFile Saved(const QStringList& options, TProcessResult* result = nullptr,
                     const QString& file = Mkv) {
        // The old project is removed before each run, so a project left by an earlier call is
        // never read as this run's result. The refusal test relies on this to show that a refused
        // run writes no project.
        const QString project = Home.filePath(QStringLiteral("p.ordavine"));
        QFile::remove(project);
        const TProcessResult r =
            RunCli(Home.path(), QStringList(options) << file << QStringLiteral("--save-project")
                                                     << project);
        if (result)
            *result = r;
        TDiscJob job;
        QString error;
        // A refused run, an unreadable project or an empty title list all give a default
        // TVideoFile. Only the first title is returned because each call passes a single file.
        if (r.ExitCode != esOk || !OpenProjectFile(project, job, &error) || job.Titles.isEmpty())
            return TVideoFile();
        return job.Titles[0];
    }

    static QTemporaryDir* Clips;
    static QString Mkv, Nine;
    QTemporaryDir Home;
};

// These are the out-of-class definitions the static members need. Clips stays null until
// SetUpTestSuite runs.
QTemporaryDir* CliTracksTest::Clips = nullptr;
QString CliTracksTest::Mkv;
QString CliTracksTest::Nine;

} // namespace

TEST_F(CliTracksTest, WithoutOptionsEveryStreamAndTheFileBesideIt) {
    TProcessResult r;
    const TVideoFile t = Saved({}, &r);
    ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
    ASSERT_EQ(t.Streams.size(), 3);
    const QString beside = QDir(Clips->path()).filePath(QStringLiteral("tracks.de.srt"));
    EXPECT_EQ(t.SubtitleFiles, (TSubtitleFiles{{beside, QStringLiteral("deu"), false}}));
    // The audio tracks are streams 1 and 2 in source order. The subtitles are stream 3 followed by
    // the file beside the source, which has stream -1 and its path instead of a stream. The shown
    // subtitle is -1 because none was asked for.
    const TTitleTracks expected{{{1, QStringLiteral("eng")}, {2, QStringLiteral("deu")}},
                                0,
                                {{3, QString(), QStringLiteral("eng")},
                                 {-1, beside, QStringLiteral("deu")}},
                                -1,
                                false,
                                false};
    EXPECT_EQ(t.Tracks, expected);
    EXPECT_EQ(TracksSummary(t.Tracks), QStringLiteral("2 audio, 2 subtitles"));
}

TEST_F(CliTracksTest, ChosenTracksReachTheProject) {
    // The extra SRT lies in Home, away from the clip, so it is never picked up as a file beside
    // the source.
    const QString extra = WriteSrt(Home.filePath(QStringLiteral("extra.srt")));
    struct TCase {
        const char* What;
        QStringList Options;
        TTitleTracks Expected;
    };
    const QString beside = QDir(Clips->path()).filePath(QStringLiteral("tracks.de.srt"));
    // --show-subtitle counts from one while the stored index counts from zero: 2 gives 1 and 1
    // gives 0. When the option is repeated the last one wins, so "1" then "off" gives -1. ":fr"
    // after a file sets its language to fra, and the name German resolves to deu.
    const TCase cases[] = {
        {"German by language, stream 3, a file of the user's shown, stereo",
         {"--audio", "lang:deu", "--subtitles", "3", "--subtitle-file", extra + ":fr",
          "--show-subtitle", "2", "--stereo"},
         {{{2, "deu"}}, 0, {{3, "", "eng"}, {-1, extra, "fra"}}, 1, true, false}},
        {"streams by number in the order given, no subtitles",
         {"--audio", "2,1", "--subtitles", "none"},
         {{{2, "deu"}, {1, "eng"}}, 1, {}, -1, false, false}},
        {"no audio; subtitles by language take the file beside the source",
         {"--audio", "none", "--subtitles", "lang:German", "--show-subtitle", "1"},
         {{}, 0, {{-1, beside, "deu"}}, 0, false, false}},
        {"all, the first shown, then turned off",
         {"--subtitles", "all", "--show-subtitle", "1", "--show-subtitle", "off"},
         {{{1, "eng"}, {2, "deu"}}, 0, {{3, "", "eng"}, {-1, beside, "deu"}}, -1, false, false}},
    };
    for (const TCase& c : cases) {
        TProcessResult r;
        const TVideoFile t = Saved(c.Options, &r);
        ASSERT_EQ(r.ExitCode, esOk) << c.What << ": " << r.Err.constData();
        EXPECT_EQ(t.Tracks, c.Expected) << c.What << ": got " << TracksSummary(t.Tracks).toStdString();
    }
    // A file given on the command line joins the title's subtitle files.
    const TVideoFile t = Saved({"--subtitle-file", extra});
    EXPECT_EQ(t.SubtitleFiles.size(), 2);
    EXPECT_EQ(t.Tracks.Subtitles.size(), 3);
}

// Choices the source cannot meet fail with esChecks and name the title. The title is the file's
// base name, "tracks", unless --title gives another. Options that are malformed in themselves fail
// with esUsage.
TEST_F(CliTracksTest, ChoicesTheSourceCannotMeetAreRefusedNamingTheTitle) {
    struct TCase {
        const char* What;
        QStringList Options;
        int Status;
        const char* Message;
    };
    // The file has an .srt name but no cues, so it must be refused even though its name looks
    // right.
    const QString notSubtitles = Home.filePath(QStringLiteral("notes.srt"));
    {
        QFile f(notSubtitles);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words\nwithout a single cue\n");
    }
    const TCase cases[] = {
        {"a subtitle stream as audio", {"--audio", "3"}, esChecks,
         "Title \"tracks\": stream 3 is not an audio stream"},
        {"no such stream", {"--subtitles", "7"}, esChecks,
         "Title \"tracks\": the source has no stream 7"},
        {"a language the source lacks", {"--title", "Party", "--audio", "lang:fra"}, esChecks,
         "Title \"Party\": the source has no audio stream in French (fra)"},
        {"shown beyond the tracks", {"--subtitles", "none", "--show-subtitle", "1"}, esChecks,
         "Title \"tracks\": subtitle 1 cannot be shown from the start: the title has 0 subtitle "
         "tracks"},
        {"not a language", {"--audio", "lang:klingonish"}, esUsage, "\"klingonish\" is not a language"},
        {"not a list", {"--subtitles", "first"}, esUsage, "--subtitles wants all, none"},
        {"shown as a word", {"--show-subtitle", "yes"}, esUsage, "--show-subtitle wants"},
        {"a subtitle file without cues", {"--subtitle-file", notSubtitles}, esUsage, "notes.srt"},
        {"a missing subtitle file", {"--subtitle-file", Home.filePath("gone.srt")}, esUsage,
         "gone.srt"},
    };
    for (const TCase& c : cases) {
        TProcessResult r;
        Saved(c.Options, &r);
        EXPECT_EQ(r.ExitCode, c.Status) << c.What << ": " << r.Err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.Err).contains(QString::fromUtf8(c.Message)))
            << c.What << ": " << r.Err.constData();
        // A refusal writes no project. This check is meaningful because Saved removes the project
        // before every run.
        EXPECT_FALSE(QFile::exists(Home.filePath(QStringLiteral("p.ordavine")))) << c.What;
    }

    // Nine audio streams: the default choice takes eight, asking for all is refused.
    TProcessResult r;
    // Of the nine audio streams, the default choice takes eight. Asking for all of them is refused
    // with esChecks, and the title is named "nine" after the file.
    EXPECT_EQ(Saved({}, &r, Nine).Tracks.Audio.size(), 8) << r.Err.constData();
    Saved({"--audio", "all"}, &r, Nine);
    EXPECT_EQ(r.ExitCode, esChecks);
    EXPECT_TRUE(r.Err.contains("Title \"nine\": 9 audio tracks chosen, but a DVD title holds at "
                               "most 8"))
        << r.Err.constData();
}

TEST_F(CliTracksTest, TrackOptionsBelongToTheFileAfterThem) {
    TCliOptions options;
    QString error;
    // Track options collect until a file and then belong to that file. a.mkv has none, so its
    // tracks are the default. b.mkv gets --stereo and the languages, with de,en normalized to
    // deu,eng.
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("a.mkv"), QStringLiteral("--stereo"),
                                  QStringLiteral("--audio"), QStringLiteral("lang:de,en"),
                                  QStringLiteral("b.mkv")},
                                 options, &error))
        << error.toStdString();
    ASSERT_EQ(options.TitleTracks.size(), 2);
    EXPECT_TRUE(options.TitleTracks[0].IsDefault());
    EXPECT_TRUE(options.TitleTracks[1].Stereo);
    EXPECT_EQ(options.TitleTracks[1].AudioLanguages,
              (QStringList{QStringLiteral("deu"), QStringLiteral("eng")}));
    // Given after the last file, they belong to no file.
    TCliOptions late;
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("a.mkv"), QStringLiteral("--stereo")}, late,
                                  &error));
    EXPECT_EQ(error, QStringLiteral("title options must come before their file"));
}

TEST_F(CliTracksTest, TheRunRefusesAProjectWhoseTracksCannotBeMade) {
    // A project whose title chose a stream the libraries cannot decode (saved elsewhere, or the
    // libraries changed since): refused before anything is converted, naming the title.
    TVideoFile t = Saved({});
    ASSERT_FALSE(t.Streams.isEmpty());
    // Streams[1] is reported below as "stream 2", so the message numbers streams from one.
    t.Streams[1].Decodable = false;
    t.Streams[1].NotDecodableReason = QStringLiteral("no decoder for ac3");
    TDiscJob job;
    job.Titles << t;
    const QString project = Home.filePath(QStringLiteral("bad.ordavine"));
    ASSERT_TRUE(SaveProjectFile(job, project, nullptr));
    const TProcessResult r =
        RunCli(Home.path(), {QStringLiteral("--project"), project, QStringLiteral("--folder"),
                             Home.filePath(QStringLiteral("out")), QStringLiteral("--temp"),
                             Home.filePath(QStringLiteral("work"))});
    // A refusal before conversion leaves no VIDEO_TS under the output folder.
    EXPECT_EQ(r.ExitCode, esChecks) << r.Out.constData() << r.Err.constData();
    // The message may reach either standard output or standard error, so both are searched
    // together.
    EXPECT_TRUE((r.Out + r.Err).contains("Title \"tracks\": stream 2 (ac3) cannot be used: no "
                                         "decoder for ac3"))
        << r.Out.constData() << r.Err.constData();
    EXPECT_FALSE(QFileInfo::exists(Home.filePath(QStringLiteral("out/VIDEO_TS"))));
}

// A VobSub pair given on the command line: its language comes from the index; an index without
// its .sub beside it is refused, naming what is missing.
TEST_F(CliTracksTest, AVobSubFileTakesTheLanguageItsIndexNames) {
    const TBitmapSubtitleClip clip = MakeBitmapSubtitleClip(Home.path());
    ASSERT_FALSE(clip.Idx.isEmpty());
    TProcessResult r;
    // --subtitles none leaves the VobSub file as the only subtitle track, so the expected list
    // holds just that file with stream -1.
    const TVideoFile t = Saved({"--subtitles", "none", "--subtitle-file", clip.Idx}, &r);
    ASSERT_EQ(r.ExitCode, esOk) << r.Err.constData();
    EXPECT_TRUE(t.SubtitleFiles.contains(TSubtitleFile{clip.Idx, QStringLiteral("deu"), false}));
    EXPECT_EQ(t.Tracks.Subtitles, (QVector<TSubtitleTrack>{{-1, clip.Idx, QStringLiteral("deu")}}));

    const QString lone = Home.filePath(QStringLiteral("lone.idx"));
    // The index is copied without a lone.sub beside it, so the run must fail and name the missing
    // lone.sub.
    ASSERT_TRUE(QFile::copy(clip.Idx, lone));
    Saved({"--subtitle-file", lone}, &r);
    EXPECT_NE(r.ExitCode, esOk);
    EXPECT_TRUE(r.Err.contains("lone.sub")) << r.Err.constData();
}
