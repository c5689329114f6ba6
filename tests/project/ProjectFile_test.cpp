/*
 * Checks that a disc project survives saving and opening as JSON, and that bad or old files are
 * handled field by field. Title builds one title whose trim, crop, streams and tracks vary with
 * its aspect argument. RichProject stacks six such titles with awkward names and with paths both
 * inside and outside the project folder. ValidRoot turns a one-title project into a JSON object,
 * and Edited changes a single value in it, so each refused file differs from an accepted one by
 * exactly one change. Save and open work on files in temporary folders; ProjectToJson and
 * ProjectFromJson are also called directly on text.
 */
#include "project/Folders.h"
#include "project/ProjectFile.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Creates any missing parent folders, then writes one byte so the path exists as a file. The
// ASSERT returns only from this helper, not from the test that calls it.
void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

// Gives an empty array when the file cannot be opened, so a comparison with earlier bytes fails
// instead of stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fills each saved field from aspect (0 to 5), so the titles of one project all differ. For aspect
// 3, which ValidRoot uses, the start is 1,250,000 × 4 = 5,000,000 µs, the end is 79,999,997 and
// the crop is left 24 and right 686, inside a 90.5 s source of 720 × 576.
TVideoFile Title(const QString& source, const QString& name, int aspect) {
    TVideoFile t;
    t.Source = source;
    t.SourceTitleExt = QFileInfo(source).fileName();
    t.DestinationTitle = name;
    t.Duration = 90'500'000;
    t.TimeStart = 1'250'000 * (aspect + 1);
    t.TimeEnd = 80'000'000 - aspect;
    t.TrimmedLength = t.TimeEnd - t.TimeStart;
    t.SourceWidth = 720;
    t.SourceHeight = 576;
    // Left plus right comes to 710 for every aspect, so the horizontal crop stays within the
    // 720-pixel width.
    t.CropLeft = 8 * aspect;
    t.CropTop = 2;
    t.CropRight = 710 - t.CropLeft; // one pixel column left
    t.CropBottom = aspect;
    t.AspectRatio = aspect;
    // A stereo AAC, a 5.1 AC-3 the source starts with, a text and a picture subtitle stream, and
    // one it cannot decode.
    auto stream = [](int index, TStreamKind kind, const char* codec, const char* language) {
        // Audio streams get stereo values at 48 kHz; subtitle streams keep the defaults of
        // TSourceStream.
        TSourceStream s;
        s.Index = index;
        s.Kind = kind;
        s.CodecName = QLatin1String(codec);
        s.Language = QLatin1String(language);
        if (kind == TStreamKind::Audio) {
            s.Channels = 2;
            s.ChannelLayout = QStringLiteral("stereo");
            s.SampleRate = 48000;
            s.BitRate = 128000;
        }
        return s;
    };
    // The track lists refer to stream indices 1 to 5: 1 and 2 are audio, 3 and 4 are subtitles,
    // and 5 is audio that cannot be decoded. The refusal cases rely on this, for example by
    // pointing an audio track at 3 or a subtitle track at 9.
    const TSourceStream aac = stream(1, TStreamKind::Audio, "aac", "eng");
    TSourceStream ac3 = stream(2, TStreamKind::Audio, "ac3", "deu");
    ac3.Channels = 6;
    ac3.ChannelLayout = QStringLiteral("5.1(side)");
    ac3.Title = QStringLiteral("Director's commentary");
    ac3.Default = true;
    TSourceStream srt = stream(3, TStreamKind::Subtitle, "subrip", "fra");
    srt.Forced = true;
    TSourceStream pgs = stream(4, TStreamKind::Subtitle, "hdmv_pgs_subtitle", "");
    pgs.BitmapSubtitle = true;
    TSourceStream odd = stream(5, TStreamKind::Audio, "truehd", "eng");
    odd.Decodable = false;
    odd.NotDecodableReason = QStringLiteral("no decoder");
    t.Streams = {aac, ac3, srt, pgs, odd};
    // One external subtitle file sits in a subs folder beside the source, so it is relative or
    // absolute exactly when the source is. Its flag is set only for aspect 2.
    t.SubtitleFiles = {{QDir(QFileInfo(source).absolutePath()).filePath(QStringLiteral("subs/x.de.srt")),
                        QStringLiteral("deu"), aspect == 2}};
    // Tracks start from DefaultTracks. The stereo flag is then set for odd aspects and the LPCM
    // flag only for aspect 4, before aspects 3 and 5 replace the tracks outright.
    t.Tracks = DefaultTracks(t.Streams, t.SubtitleFiles);
    t.Tracks.Stereo = aspect % 2 == 1;
    t.Tracks.Lpcm = aspect == 4;
    if (aspect == 3) // a choice of the user's: the German first, the French renamed, no files
        t.Tracks = {{{2, QStringLiteral("deu")}, {1, QStringLiteral("spa")}},
                    1,
                    {{3, QString(), QStringLiteral("ita")}},
                    0,
                    false,
                    true};
    if (aspect == 5) // no audio, no subtitles at all
        t.Tracks = TTitleTracks();
    return t;
}

// A project with every aspect, names users really type, and a background of their own.
TDiscJob RichProject(const QString& folder, const QString& outside) {
    // Even aspects take sources under folder, which are stored relative; odd ones lie under
    // outside and stay absolute.
    TDiscJob p;
    const QString names[] = {QStringLiteral("Noël – 雪の日 🎄"),
                             QStringLiteral("\"Quoted\" & <tagged> \\ back"),
                             QString(), // an empty menu name is allowed
                             QString(300, QChar(u'ä')),
                             QStringLiteral("Ζ\tτab"),
                             QStringLiteral("plain")};
    for (int aspect = 0; aspect < 6; ++aspect)
        p.Titles << Title(aspect % 2 ? outside + QStringLiteral("/far away/clip %1.mkv").arg(aspect)
                                     : folder + QStringLiteral("/clips/ünï %1.mp4").arg(aspect),
                          names[aspect], aspect);
    p.Titles[5].SourceWidth = p.Titles[5].SourceHeight = 0; // sound only: no picture, no crop
    p.Titles[5].CropLeft = p.Titles[5].CropTop = p.Titles[5].CropRight = p.Titles[5].CropBottom = 0;
    // Each menu setting is set here, so the comparison after reopening covers them. The background
    // sits under folder and is expected back as a relative path.
    p.Menu.ColorName[0] = QStringLiteral("white");
    p.Menu.ColorName[1] = QStringLiteral("Yellow");
    p.Menu.ColorName[2] = QStringLiteral("navy");
    p.Menu.FontName = QStringLiteral("DejaVu Serif");
    p.Menu.FontSize = 41;
    p.Menu.BackgroundImage = folder + QStringLiteral("/pictures/our garden.png");
    // Standard, disc type, label, chapter length, menu skipping and quality are set as well, so
    // each of them passes through the file.
    p.Standard = TVideoStandard::PAL();
    p.DiscType = TDiscType::DVD9;
    p.VolumeLabel = QStringLiteral("SUMMER_2026");
    p.ChapterMinutes = 7;
    p.SkipMenu = true;
    p.Quality = TQuality::Best;
    return p;
}

// The source lies outside /projects, so it is written as an absolute path. Aspect 3 gives the
// user-chosen tracks: two audio tracks and one subtitle track.
QJsonObject ValidRoot() {
    TDiscJob p;
    p.Titles << Title(QStringLiteral("/clips/a.mp4"), QStringLiteral("A"), 3);
    return QJsonDocument::fromJson(ProjectToJson(p, QStringLiteral("/projects/p.ordavine")))
        .object();
}

// Changes one value at a dotted path ("titles.0.crop.left"); an invalid value removes it.
QJsonValue Edited(QJsonValue node, QStringList path, const QJsonValue& value) {
    // An empty path means this node is the one to replace. Array steps read the key as an index
    // and always replace, so an undefined value there does not remove the element; only an object
    // key at the end of the path is removed. For example, titles.0.crop.left walks object, array,
    // object, object and sets left.
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    if (node.isArray()) {
        QJsonArray a = node.toArray();
        a[key.toInt()] = Edited(a[key.toInt()], path, value);
        return a;
    }
    QJsonObject o = node.toObject();
    if (path.isEmpty() && value.isUndefined())
        o.remove(key);
    else
        o[key] = Edited(o[key], path, value);
    return o;
}

} // namespace

// Saves the rich project and opens it back. The whole project, each title and the menu are
// compared separately, so a failure points at the part that differs.
TEST(ProjectFile, RoundTripGivesAnEqualProject) {
    QTemporaryDir dir, outside;
    const QString path = dir.filePath(QStringLiteral("Ünïcode project.ordavine"));
    const TDiscJob saved = RichProject(dir.path(), outside.path());
    QString error;
    ASSERT_TRUE(SaveProjectFile(saved, path, &error)) << error.toStdString();
    TDiscJob opened;
    ASSERT_TRUE(OpenProjectFile(path, opened, &error)) << error.toStdString();
    EXPECT_TRUE(opened == saved);
    for (int i = 0; i < saved.Titles.size(); ++i)
        EXPECT_TRUE(opened.Titles[i] == saved.Titles[i]) << i;
    EXPECT_TRUE(opened.Menu == saved.Menu) << opened.Menu.BackgroundImage.toStdString();

    // Below the project's folder relative, elsewhere absolute.
    const QJsonObject root = QJsonDocument::fromJson(ReadAll(path)).object();
    const QJsonArray titles = root[QStringLiteral("titles")].toArray();
    EXPECT_EQ(titles[0][QStringLiteral("source")].toString(), QStringLiteral("clips/ünï 0.mp4"));
    EXPECT_EQ(titles[1][QStringLiteral("source")].toString(),
              outside.path() + QStringLiteral("/far away/clip 1.mkv"));
    EXPECT_EQ(root[QStringLiteral("menu")][QStringLiteral("background")][QStringLiteral("file")],
              QStringLiteral("pictures/our garden.png"));
    // The subtitle file follows its source and is relative for title 0. On title 1 it is the third
    // subtitle track that DefaultTracks built after the two subtitle streams, and it stays
    // absolute.
    EXPECT_EQ(titles[0][QStringLiteral("subtitleFiles")][0][QStringLiteral("file")],
              QStringLiteral("clips/subs/x.de.srt"));
    EXPECT_EQ(titles[1][QStringLiteral("tracks")][QStringLiteral("subtitles")][2]
                    [QStringLiteral("file")],
              outside.path() + QStringLiteral("/far away/subs/x.de.srt"));

    // The defaults survive as well, with a ready-made background kept by name.
    const QString program = dir.path() + QStringLiteral("/program/");
    // A background under program/menu-backgrounds is stored only by its file name as readyMade.
    // Opening with a different program folder then finds it under that folder's menu-backgrounds
    // instead.
    TDiscJob plain;
    plain.Menu.BackgroundImage = dir.path() + QStringLiteral("/program/menu-backgrounds/Sky.jpg");
    ASSERT_TRUE(SaveProjectFile(plain, path, &error, {}, program)) << error.toStdString();
    const QJsonObject plainRoot = QJsonDocument::fromJson(ReadAll(path)).object();
    EXPECT_EQ(plainRoot[QStringLiteral("menu")][QStringLiteral("background")]
                       [QStringLiteral("readyMade")],
              QStringLiteral("Sky.jpg"));
    const QString anotherInstall = outside.path() + QStringLiteral("/another install/");
    ASSERT_TRUE(OpenProjectFile(path, opened, &error, anotherInstall)) << error.toStdString();
    EXPECT_EQ(opened.Menu.BackgroundImage,
              outside.path() + QStringLiteral("/another install/menu-backgrounds/Sky.jpg"));
    // The background is put back before comparing, since it moved with the other install;
    // everything else must match the default project.
    opened.Menu.BackgroundImage = plain.Menu.BackgroundImage;
    EXPECT_TRUE(opened == plain);
}

TEST(ProjectFile, AHalfCharacterInANameEitherRefusesOrSurvivesASecondSave) {
    // JSON can spell half of a UTF-16 pair ("\ud800"); UTF-8 cannot hold it. Whatever the reader
    // makes of it, a project it accepts must save into a file that reads back the same.
    QJsonObject root = ValidRoot();
    QByteArray text = QJsonDocument(root).toJson();
    // The replacement relies on toJson's indented output writing a colon followed by a space; the
    // ASSERT below fails if nothing matched.
    text.replace("\"name\": \"A\"", "\"name\": \"A\\ud800B\"");
    ASSERT_TRUE(text.contains("ud800"));
    TDiscJob job;
    const QString path = QStringLiteral("/projects/p.ordavine");
    // No error text is asked for, because refusing is an allowed outcome here.
    if (!ProjectFromJson(text, path, job, nullptr))
        return;
    TDiscJob again;
    QString error;
    ASSERT_TRUE(ProjectFromJson(ProjectToJson(job, path), path, again, &error)) << error.toStdString();
    EXPECT_TRUE(again == job) << job.Titles[0].DestinationTitle.toStdString();
}

// Saving refuses what opening would refuse, and leaves the file it would have replaced alone.
TEST(ProjectFile, AProjectThatWouldNotOpenIsNotSaved) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ordavine"));
    TDiscJob job;
    ASSERT_TRUE(SaveProjectFile(job, path, nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // An empty font name is refused on opening, so the save must refuse too and name the field in
    // its message. Rereading the file and finding the earlier bytes shows nothing was written.
    job.Menu.FontName.clear();
    QString error;
    EXPECT_FALSE(SaveProjectFile(job, path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"menu.font\""))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The project folder moves one level deeper. The source saved relative to it must follow the move,
// while the one outside keeps its absolute path.
TEST(ProjectFile, RelativeSourcesFollowTheMovedFolder) {
    QTemporaryDir parent, outside;
    const QString before = parent.filePath(QStringLiteral("holiday"));
    const QString inside = before + QStringLiteral("/clips/beach.mp4");
    const QString far = outside.filePath(QStringLiteral("elsewhere.mkv"));
    // Both sources exist on disk, so MissingSources can report none after the move.
    Touch(inside);
    Touch(far);
    TDiscJob p;
    p.Titles << Title(inside, QStringLiteral("Beach"), 0) << Title(far, QStringLiteral("Far"), 0);
    QString error;
    ASSERT_TRUE(SaveProjectFile(p, before + QStringLiteral("/holiday.ordavine"), &error))
        << error.toStdString();

    const QString after = parent.filePath(QStringLiteral("moved/deeper"));
    // rename does not create the parent folder, so moved is made first.
    ASSERT_TRUE(QDir().mkpath(parent.filePath(QStringLiteral("moved"))));
    ASSERT_TRUE(QDir().rename(before, after));
    TDiscJob opened;
    ASSERT_TRUE(OpenProjectFile(after + QStringLiteral("/holiday.ordavine"), opened, &error))
        << error.toStdString();
    ASSERT_EQ(opened.Titles.size(), 2);
    EXPECT_EQ(opened.Titles[0].Source, after + QStringLiteral("/clips/beach.mp4"));
    EXPECT_EQ(opened.Titles[0].SourceTitleExt, QStringLiteral("beach.mp4"));
    EXPECT_EQ(opened.Titles[1].Source, far);
    EXPECT_TRUE(MissingSources(opened.Titles).isEmpty());
}

// Each case writes bad text over the same file and opens it. The open must fail, its message must
// contain the expected fragment, and the job passed in must stay as it was.
TEST(ProjectFile, MalformedFilesAreRefusedByFieldAndNothingChanges) {
    struct TCase {
        const char* What;
        std::function<QByteArray()> Text;
        const char* Expected; // in the message
    };
    // Returns a generator rather than text, capturing path and value by copy, so each case builds
    // its own edited copy of ValidRoot when it runs.
    auto edited = [](const char* path, const QJsonValue& value) {
        return [path, value] {
            const QJsonValue root =
                Edited(ValidRoot(), QString::fromLatin1(path).split('.'), value);
            return QJsonDocument(root.toObject()).toJson();
        };
    };
    const QByteArray valid = QJsonDocument(ValidRoot()).toJson();
    // The numbers follow from ValidRoot's aspect-3 title. Its start is 5,000,000, so an end of
    // 1000 comes before it, and 90,500,001 passes the 90,500,000 duration. Left 24 plus right 713
    // exceeds 720. Two audio tracks make 1 the highest default, one subtitle track makes 0 the
    // highest shown one, and setting index 1 on the second stream repeats the first stream's
    // index.
    const TCase cases[] = {
        {"truncated", [&] { return valid.left(valid.size() / 2); }, "not valid JSON"},
        {"empty file", [] { return QByteArray(); }, "not valid JSON"},
        {"a list", [] { return QByteArray("[1,2]"); }, "not an Ordavine project"},
        {"another program's JSON", [] { return QByteArray(R"({"name":"x"})"); },
         "not an Ordavine project"},
        {"newer version", edited("version", 999), "newer Ordavine (format version 999"},
        {"version zero", edited("version", 0), "field \"version\""},
        {"version nearly one", edited("version", 1.0000001),
         "field \"version\": must be a whole number, found 1.0000001"},
        {"wrong type", edited("titles.0.name", 5), "field \"titles[0].name\": must be text"},
        {"titles not a list", edited("titles", QStringLiteral("a.mp4")), "field \"titles\""},
        {"missing field", edited("skipMenu", QJsonValue::Undefined), "\"skipMenu\": is missing"},
        {"negative trim", edited("titles.0.trim.start", -5),
         "field \"titles[0].trim.start\": must not be negative"},
        {"fractional time", edited("titles.0.trim.start", 1.5), "\"titles[0].trim.start\""},
        {"end before start", edited("titles.0.trim.end", 1000), "\"titles[0].trim.end\""},
        {"end beyond the file", edited("titles.0.trim.end", 90'500'001), "\"titles[0].trim.end\""},
        {"crop wider than the picture", edited("titles.0.crop.right", 713),
         "field \"titles[0].crop\": left 24 and right 713 leave nothing"},
        {"crop higher than the picture", edited("titles.0.crop.bottom", 600), "\"titles[0].crop\""},
        {"negative crop", edited("titles.0.crop.left", -1), "\"titles[0].crop.left\""},
        {"unknown aspect", edited("titles.0.aspect", QStringLiteral("3:2")),
         "\"titles[0].aspect\""},
        {"unknown colour", edited("menu.colors.active", QStringLiteral("pink")),
         "\"menu.colors.active\""},
        {"font size zero", edited("menu.fontSize", 0), "\"menu.fontSize\""},
        {"unknown standard", edited("standard", QStringLiteral("SECAM")), "\"standard\""},
        {"unknown disc", edited("discType", QStringLiteral("D10")), "\"discType\""},
        {"unknown quality", edited("quality", QStringLiteral("slow")), "\"quality\""},
        {"quality not text", edited("quality", 1), "\"quality\""},
        {"audio track on a subtitle stream", edited("titles.0.tracks.audio.0.stream", 3),
         "field \"titles[0].tracks.audio[0].stream\": must be an audio stream"},
        {"subtitle track on a stream not listed", edited("titles.0.tracks.subtitles.0.stream", 9),
         "\"titles[0].tracks.subtitles[0].stream\": must be a subtitle stream"},
        {"nine audio tracks",
         edited("titles.0.tracks.audio", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "\"titles[0].tracks.audio\": must hold at most 8 entries, found 9"},
        {"audio track not an object", edited("titles.0.tracks.audio.1", 2),
         "\"titles[0].tracks.audio[1]\": must be an object"},
        {"default audio beyond the tracks", edited("titles.0.tracks.defaultAudio", 2),
         "\"titles[0].tracks.defaultAudio\": must be at most 1"},
        {"shown subtitle beyond the tracks", edited("titles.0.tracks.shownSubtitle", 1),
         "\"titles[0].tracks.shownSubtitle\": must be at most 0"},
        {"unknown language", edited("titles.0.tracks.audio.0.language", QStringLiteral("xx")),
         "\"titles[0].tracks.audio[0].language\": must be an ISO 639-2/T"},
        {"stereo not true or false", edited("titles.0.tracks.stereo", 1),
         "\"titles[0].tracks.stereo\""},
        {"file track without a name", edited("titles.0.tracks.subtitles.0", QJsonObject{{"file", ""}, {"language", ""}}),
         "\"titles[0].tracks.subtitles[0].file\": must name a file"},
        {"a video stream", edited("titles.0.streams.0.kind", QStringLiteral("video")),
         "\"titles[0].streams[0].kind\""},
        {"a stream listed twice", edited("titles.0.streams.1.index", 1),
         "\"titles[0].streams[1].index\": stream 1 is listed twice"},
        {"tracks without streams", edited("titles.0.streams", QJsonValue::Undefined),
         "\"titles[0].streams\": is missing"},
        {"subtitle file not a list", edited("titles.0.subtitleFiles", QJsonObject()),
         "\"titles[0].subtitleFiles\": must be a list"},
        {"ready-made with a folder",
         edited("menu.background", QJsonObject{{"readyMade", "../x.jpg"}}),
         "\"menu.background.readyMade\""},
    };
    // The job being opened into holds a different title, built with aspect 2, so any partial load
    // over it would show up in the comparison.
    TDiscJob current;
    current.Titles << Title(QStringLiteral("/kept.mp4"), QStringLiteral("Kept"), 2);
    const TDiscJob before = current;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.ordavine"));
    for (const TCase& c : cases) {
        QFile f(path);
        // Truncate stops the tail of a longer earlier case from trailing after a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Text());
        f.close();
        QString error;
        EXPECT_FALSE(OpenProjectFile(path, current, &error)) << c.What;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Expected)))
            << c.What << ": " << error.toStdString();
        EXPECT_TRUE(current == before) << c.What;
    }
    // The unedited text is accepted, so each refusal above is down to its one change.
    TDiscJob good;
    QString error;
    EXPECT_TRUE(ProjectFromJson(valid, path, good, &error)) << error.toStdString();

    // A project saved before the quality setting existed converts as it did then: fast, whatever
    // the job held before.
    const QByteArray old = edited("quality", QJsonValue::Undefined)();
    ASSERT_FALSE(old.contains("quality"));
    // The job is set to Best first, so Fast can come only from the missing field and not from what
    // good already held.
    good.Quality = TQuality::Best;
    EXPECT_TRUE(ProjectFromJson(old, path, good, &error)) << error.toStdString();
    EXPECT_EQ(good.Quality, TQuality::Fast);
}

// Strips tracks, streams and subtitle files from a saved title, as an older file would lack them.
// Opening must then probe the source once and keep only the first decodable audio stream.
TEST(ProjectFile, AnOlderProjectWithoutTracksTakesTheFirstAudioStreamOfItsSource) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mkv"));
    Touch(source);
    const QString path = dir.filePath(QStringLiteral("old.ordavine"));
    TDiscJob saved;
    saved.Titles << Title(source, QStringLiteral("Old"), 0);
    QJsonObject root = QJsonDocument::fromJson(ProjectToJson(saved, path)).object();
    for (const char* key : {"tracks", "streams", "subtitleFiles"})
        root = Edited(root, {QStringLiteral("titles"), QStringLiteral("0"), QLatin1String(key)},
                      QJsonValue::Undefined)
                   .toObject();
    const QByteArray old = QJsonDocument(root).toJson();
    ASSERT_FALSE(old.contains("tracks"));

    // Probed once as it opens: the first decodable audio stream, no subtitles, no files.
    QStringList probed;
    // Records each probed file and hands back the streams the saved title had.
    const TStreamProbe probe = [&](const QString& file, TSourceStreams* streams) {
        probed << file;
        *streams = saved.Titles[0].Streams;
        return true;
    };
    TDiscJob opened;
    QString error;
    ASSERT_TRUE(ProjectFromJson(old, path, opened, &error, InstalledProgramFolder(), probe))
        << error.toStdString();
    EXPECT_EQ(probed, QStringList{source});
    ASSERT_EQ(opened.Titles.size(), 1);
    const TVideoFile& t = opened.Titles[0];
    EXPECT_EQ(t.Streams, saved.Titles[0].Streams);
    EXPECT_TRUE(t.SubtitleFiles.isEmpty());
    // The first audio stream is aac at index 1, and it is chosen even though the ac3 stream at
    // index 2 is marked default.
    EXPECT_EQ(t.Tracks, FirstAudioTrackOnly(t.Streams));
    ASSERT_EQ(t.Tracks.Audio.size(), 1);
    EXPECT_EQ(t.Tracks.Audio[0].StreamIndex, 1);
    EXPECT_TRUE(t.Tracks.Subtitles.isEmpty());

    // Saved again it keeps what it was given, and opens without probing.
    probed.clear();
    TDiscJob again;
    // The re-saved text now holds tracks and streams, so the probe must not run.
    ASSERT_TRUE(ProjectFromJson(ProjectToJson(opened, path), path, again, &error,
                                InstalledProgramFolder(), probe))
        << error.toStdString();
    EXPECT_TRUE(probed.isEmpty());
    EXPECT_TRUE(again == opened);

    // A source that cannot be read leaves the title without streams or tracks, the rest loaded.
    const TStreamProbe failing = [](const QString&, TSourceStreams*) { return false; };
    // A failing probe still lets the project open. The title keeps its name but has no streams and
    // empty tracks.
    ASSERT_TRUE(ProjectFromJson(old, path, again, &error, InstalledProgramFolder(), failing));
    EXPECT_TRUE(again.Titles[0].Streams.isEmpty());
    EXPECT_EQ(again.Titles[0].Tracks, TTitleTracks());
    EXPECT_EQ(again.Titles[0].DestinationTitle, QStringLiteral("Old"));
}

// Checks that a save leaves the old file in place until its last step. A child process dies inside
// the hook that runs before the rename, and the parent then finds the old bytes intact.
TEST(ProjectFile, SaveInterruptedBeforeTheRenameKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.ordavine"));
    TDiscJob old;
    old.Titles << Title(QStringLiteral("/old.mp4"), QStringLiteral("Old"), 1);
    QString error;
    ASSERT_TRUE(SaveProjectFile(old, path, &error)) << error.toStdString();
    const QByteArray oldBytes = ReadAll(path);

    // A process that dies between writing and renaming, as in a crash or power cut.
    TDiscJob next = RichProject(dir.path(), dir.path());
    // Forking keeps the crash inside a child. _exit there skips the exit handlers of the test
    // framework and the libraries.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 42 shows the hook ran; a save that returned without calling it would exit
        // with 0 and fail the check below.
        SaveProjectFile(next, path, nullptr, [] { _exit(42); });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42) << "the save did not reach the rename";
    EXPECT_EQ(ReadAll(path), oldBytes);
    TDiscJob opened;
    ASSERT_TRUE(OpenProjectFile(path, opened, &error)) << error.toStdString();
    EXPECT_TRUE(opened == old);
    // (Where the system allows, the half-made save is an unnamed file that vanishes with the
    // process; elsewhere it stays beside the project under a temporary name.) The same save
    // carried through replaces the file.
    ASSERT_TRUE(SaveProjectFile(next, path, &error)) << error.toStdString();
    ASSERT_TRUE(OpenProjectFile(path, opened, &error)) << error.toStdString();
    EXPECT_TRUE(opened == next);

    // A save that cannot write says why and leaves nothing.
    EXPECT_FALSE(
        SaveProjectFile(old, dir.filePath(QStringLiteral("no such folder/p.ordavine")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Sources with odd indices are created, so indices 0 and 2 are missing. The message counts titles
// from 1, so index 0 reads as Title 1 and index 2 as Title 3.
TEST(ProjectFile, MissingSourcesAreListedInOneMessage) {
    QTemporaryDir dir;
    TVideoFiles titles;
    for (int i = 0; i < 4; ++i) {
        titles << Title(dir.filePath(QStringLiteral("clip%1.mp4").arg(i)),
                        QStringLiteral("Clip %1").arg(i), 0);
        if (i % 2)
            Touch(titles.last().Source);
    }
    EXPECT_EQ(MissingSources(titles), (QList<int>{0, 2}));
    const QString text = MissingSourcesMessage(titles);
    EXPECT_TRUE(text.contains(QStringLiteral("Title 1 \"Clip 0\": ") + dir.filePath("clip0.mp4")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title 3 \"Clip 2\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("Clip 1")));
    // Once every source exists, the message is empty.
    Touch(titles[0].Source);
    Touch(titles[2].Source);
    EXPECT_TRUE(MissingSourcesMessage(titles).isEmpty());
}

// Only the final extension is removed, so Summer.2026 keeps its inner dot. An empty path gives
// Untitled, and the extension is matched regardless of case, so an upper-case one is not added a
// second time.
TEST(ProjectFile, Names) {
    EXPECT_EQ(ProjectDisplayName(QStringLiteral("/a/Summer.2026.ordavine")),
              QStringLiteral("Summer.2026"));
    EXPECT_EQ(ProjectDisplayName(QString()), QStringLiteral("Untitled"));
    EXPECT_EQ(WithProjectExtension(QStringLiteral("/a/Summer.2026")),
              QStringLiteral("/a/Summer.2026.ordavine"));
    EXPECT_EQ(WithProjectExtension(QStringLiteral("/a/b.ORDAVINE")),
              QStringLiteral("/a/b.ORDAVINE"));
    EXPECT_TRUE(IsProjectPath(QStringLiteral("x.Ordavine")));
    EXPECT_FALSE(IsProjectPath(QStringLiteral("x.mp4")));
}
