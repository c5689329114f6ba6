/*
 * Saves the project fields of a disc job as indented JSON and reads them back with full checking.
 * ProjectToJson turns titles, menu and settings into JSON objects, storing paths relative to the
 * project's folder where they lie below it. ProjectFromJson parses the text and walks it with one
 * TReader through ReadMenu, ReadTitle and their helpers, which stop at the first bad field and
 * name it by its dotted path. Reading works on a copy of the job, so the caller's job changes only
 * when the whole file is accepted, and SaveProjectFile writes only text that reads back.
 */
#include "project/ProjectFile.h"

#include "burner/AtomicFile.h"
#include "model/Languages.h"
#include "project/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// The "format" value that marks a project file; text with any other value is refused before any
// field is read.
const QString kFormatName = QStringLiteral("ordavine-project");
// A project of a few hundred titles is a few hundred kilobytes; anything far larger is not one,
// and reading it whole would only waste memory.
constexpr qint64 kMaxProjectBytes = 16 * 1024 * 1024;
// Larger than any picture a DVD source can carry; guards the crop arithmetic.
constexpr int kMaxPictureSide = 16384;
// Bound of menu.fontSize, which is read in 1..200.
constexpr int kMaxFontSize = 200;
// Bound of chapterMinutes, which is read in 0..999.
constexpr int kMaxChapterMinutes = 999;
// Stream indexes, channel counts, sample rates: far beyond anything a media file holds.
constexpr int kMaxStreamIndex = 65535;
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1'000'000;
// Integers travel as JSON numbers (doubles): beyond 2^53 they are no longer exact.
constexpr double kMaxExactInteger = 9007199254740992.0;

// A title's AspectRatio is its position in this list, and the word at that position is what the
// file stores.
const QStringList& AspectNames() {
    // The order of TVideoFile::AspectRatio; the same words as the command line's --aspect.
    static const QStringList names{QStringLiteral("keep"),   QStringLiteral("fit"),
                                   QStringLiteral("4:3"),    QStringLiteral("16:9"),
                                   QStringLiteral("1.85:1"), QStringLiteral("2.35:1")};
    return names;
}

// Position 1 stands for TQuality::Best and position 0 for Fast, both when writing and when
// reading.
const QStringList& QualityNames() {
    // The order of TQuality; the same words as the command line's --quality.
    static const QStringList names{QStringLiteral("fast"), QStringLiteral("best")};
    return names;
}

// The folder that stored paths are relative to: the project file's own folder, made absolute.
QString ProjectFolder(const QString& projectPath) {
    return QFileInfo(projectPath).absolutePath();
}

// Below the project's folder: relative, so that a folder of clips and its project can move
// together. Elsewhere: absolute, so that the project can move without the clips.
QString StoredPath(const QString& path, const QString& folder) {
    // An empty path stays empty, so an unset file stays unset in the project.
    if (path.isEmpty())
        return path;
    // Example: with the folder /home/u/proj, /home/u/proj/clips/a.mkv is stored as "clips/a.mkv",
    // while /media/b.mkv gives a relative path starting with "../" and is stored absolute.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString relative = QDir(folder).relativeFilePath(absolute);
    if (relative.startsWith(QStringLiteral("../")) || relative == QStringLiteral("..") ||
        QDir::isAbsolutePath(relative))
        return absolute;
    return relative;
}

QString ResolvedPath(const QString& stored, const QString& folder) {
    // The inverse of StoredPath: an absolute path is only cleaned, and a relative one is joined to
    // the folder, so "clips/a.mkv" with the folder /home/u/proj becomes /home/u/proj/clips/a.mkv.
    if (QDir::isAbsolutePath(stored))
        return QDir::cleanPath(stored);
    return QDir::cleanPath(folder + QLatin1Char('/') + stored);
}

// A menu's ChapterMenus is written as the word at its position here, and read back as the position
// of its word.
const QStringList& ChapterMenusNames() {
    // The order of TChapterMenus.
    static const QStringList names{QStringLiteral("default"), QStringLiteral("on"),
                                   QStringLiteral("off")};
    return names;
}

// The menu as one JSON object; its background is null when the menu has no picture.
QJsonObject MenuToJson(const TMenuSettings& menu, const QString& folder,
                       const QString& programFolder) {
    QJsonObject colors{{QStringLiteral("normal"), menu.ColorName[0]},
                       {QStringLiteral("active"), menu.ColorName[1]},
                       {QStringLiteral("selected"), menu.ColorName[2]}};
    // A ready-made background is kept by name: the program's own folder differs between
    // installations, and the project should find the same picture in the next one.
    QJsonValue background;
    // programFolder is joined without a separator, as ReadMenu also does when it adds
    // "menu-backgrounds/"; with an empty programFolder no picture counts as ready-made.
    const QString readyFolder = programFolder + QStringLiteral("menu-backgrounds");
    if (!menu.BackgroundImage.isEmpty()) {
        const QFileInfo info(menu.BackgroundImage);
        // Only a picture lying directly in that folder is stored by name; one in a subfolder or
        // anywhere else is stored as a file path.
        if (!programFolder.isEmpty() &&
            QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(readyFolder))
            background = QJsonObject{{QStringLiteral("readyMade"), info.fileName()}};
        else
            background =
                QJsonObject{{QStringLiteral("file"), StoredPath(menu.BackgroundImage, folder)}};
    }
    // layout and aspect go out as the names that MenuStyleName and MenuAspectName give, the only
    // spellings ReadMenu accepts.
    return QJsonObject{{QStringLiteral("colors"), colors},
                       {QStringLiteral("font"), menu.FontName},
                       {QStringLiteral("fontSize"), menu.FontSize},
                       {QStringLiteral("background"), background},
                       {QStringLiteral("layout"), MenuStyleName(menu.Style)},
                       {QStringLiteral("aspect"), MenuAspectName(menu.Aspect)},
                       {QStringLiteral("chapterMenus"), ChapterMenusNames()[int(menu.ChapterMenus)]},
                       {QStringLiteral("playAll"), menu.PlayAll}};
}

const QStringList& StreamKindNames() {
    // The order of TStreamKind.
    static const QStringList names{QStringLiteral("audio"), QStringLiteral("subtitle")};
    return names;
}

// The kind is written as "audio" for audio streams and as "subtitle" for every other kind; a
// negative bit rate is written as 0, since the reader accepts nothing below 0.
QJsonArray StreamsToJson(const TSourceStreams& streams) {
    QJsonArray list;
    for (const TSourceStream& s : streams)
        list.append(QJsonObject{
            {QStringLiteral("index"), s.Index},
            {QStringLiteral("kind"), StreamKindNames().at(s.Kind == TStreamKind::Audio ? 0 : 1)},
            {QStringLiteral("codec"), s.CodecName},
            {QStringLiteral("channels"), s.Channels},
            {QStringLiteral("layout"), s.ChannelLayout},
            {QStringLiteral("rate"), s.SampleRate},
            {QStringLiteral("bitRate"), double(std::max<int64_t>(0, s.BitRate))},
            {QStringLiteral("language"), s.Language},
            {QStringLiteral("title"), s.Title},
            {QStringLiteral("default"), s.Default},
            {QStringLiteral("forced"), s.Forced},
            {QStringLiteral("decodable"), s.Decodable},
            {QStringLiteral("notDecodableReason"), s.NotDecodableReason},
            {QStringLiteral("bitmap"), s.BitmapSubtitle}});
    return list;
}

// A subtitle track is written with "file" when it comes from a file and with "stream" otherwise;
// the reader tells the two apart by whether "file" is present.
QJsonObject TracksToJson(const TTitleTracks& tracks, const QString& folder) {
    QJsonArray audio, subtitles;
    for (const TAudioTrack& a : tracks.Audio)
        audio.append(QJsonObject{{QStringLiteral("stream"), a.StreamIndex},
                                 {QStringLiteral("language"), a.Language}});
    for (const TSubtitleTrack& t : tracks.Subtitles) {
        QJsonObject o{{QStringLiteral("language"), t.Language}};
        if (t.FromFile())
            o.insert(QStringLiteral("file"), StoredPath(t.FilePath, folder));
        else
            o.insert(QStringLiteral("stream"), t.StreamIndex);
        subtitles.append(o);
    }
    // defaultAudio is a position in the audio list and shownSubtitle a position in the subtitle
    // list; the reader checks both against the lengths of those lists.
    return QJsonObject{{QStringLiteral("audio"), audio},
                       {QStringLiteral("defaultAudio"), tracks.DefaultAudio},
                       {QStringLiteral("subtitles"), subtitles},
                       {QStringLiteral("shownSubtitle"), tracks.ShownSubtitle},
                       {QStringLiteral("stereo"), tracks.Stereo},
                       {QStringLiteral("lpcm"), tracks.Lpcm}};
}

QJsonObject TitleToJson(const TVideoFile& t, const QString& folder) {
    // Times are in µs and go out as doubles, which hold them exactly up to 2^53; an AspectRatio
    // outside the list is written as the first name.
    QJsonObject o{
        {QStringLiteral("source"), StoredPath(t.Source, folder)},
        {QStringLiteral("name"), t.DestinationTitle},
        {QStringLiteral("length"), double(t.Duration)},
        {QStringLiteral("width"), t.SourceWidth},
        {QStringLiteral("height"), t.SourceHeight},
        {QStringLiteral("trim"), QJsonObject{{QStringLiteral("start"), double(t.TimeStart)},
                                             {QStringLiteral("end"), double(t.TimeEnd)}}},
        {QStringLiteral("crop"), QJsonObject{{QStringLiteral("left"), t.CropLeft},
                                             {QStringLiteral("top"), t.CropTop},
                                             {QStringLiteral("right"), t.CropRight},
                                             {QStringLiteral("bottom"), t.CropBottom}}},
        {QStringLiteral("aspect"), AspectNames().value(t.AspectRatio, AspectNames().first())}};
    // Only where the user chose the title's menu picture (µs into the trimmed title).
    if (t.MenuPictureTime >= 0)
        o.insert(QStringLiteral("menuPicture"), double(t.MenuPictureTime));
    // Only where it holds: the title runs to the file's end, "length" is how far the scan got.
    if (t.LengthUnknown)
        o.insert(QStringLiteral("lengthUnknown"), true);
    // Subtitle file paths are stored the same way as the source, relative when they lie below the
    // project's folder.
    QJsonArray files;
    for (const TSubtitleFile& f : t.SubtitleFiles)
        files.append(QJsonObject{{QStringLiteral("file"), StoredPath(f.Path, folder)},
                                 {QStringLiteral("language"), f.Language},
                                 {QStringLiteral("forced"), f.Forced}});
    // The streams are what probing found, kept so that opening a project reads no source file.
    o.insert(QStringLiteral("streams"), StreamsToJson(t.Streams));
    // Both lists are written even when empty, because the reader requires them whenever "tracks"
    // is present.
    o.insert(QStringLiteral("subtitleFiles"), files);
    o.insert(QStringLiteral("tracks"), TracksToJson(t.Tracks, folder));
    return o;
}

// Reads one object field by field; the first fault is kept with the dotted name of its field.
class TReader {
public:
    // error may be null; faults are then only recorded, for Failed to report.
    explicit TReader(QString* error) : FError(error) {}
    bool Failed() const { return FFailed; }

    // Only the first fault's text is kept, and later calls leave the reader failed. It always
    // returns false, so a caller can return its result directly.
    bool Fail(const QString& field, const QString& problem) {
        if (!FFailed && FError)
            *FError = QStringLiteral("field \"%1\": %2").arg(field, problem);
        FFailed = true;
        return false;
    }

    bool Value(const QJsonObject& o, const QString& path, const QString& key, QJsonValue* out) {
        // Once a field has failed, every further read fails at once, so no later read changes the
        // reported field or fills more of the output.
        if (FFailed)
            return false;
        const auto it = o.find(key);
        if (it == o.end())
            return Fail(Join(path, key), QStringLiteral("is missing"));
        *out = *it;
        return true;
    }

    // A present field of another type fails with that type named, for example "must be an object,
    // found text".
    bool Object(const QJsonObject& o, const QString& path, const QString& key, QJsonObject* out) {
        QJsonValue v;
        if (!Value(o, path, key, &v))
            return false;
        if (!v.isObject())
            return Fail(Join(path, key),
                        QStringLiteral("must be an object, found %1").arg(Kind(v)));
        *out = v.toObject();
        return true;
    }

    // most bounds the entry count, so a huge list in a file is refused, with its size named.
    bool List(const QJsonObject& o, const QString& path, const QString& key, qsizetype most,
              QJsonArray* out) {
        QJsonValue v;
        if (!Value(o, path, key, &v))
            return false;
        if (!v.isArray())
            return Fail(Join(path, key), QStringLiteral("must be a list, found %1").arg(Kind(v)));
        *out = v.toArray();
        if (out->size() > most)
            return Fail(Join(path, key), QStringLiteral("must hold at most %1 entries, found %2")
                                             .arg(most)
                                             .arg(out->size()));
        return true;
    }

    // The object at position i of a list, its field name "path[i]".
    bool Entry(const QJsonArray& list, qsizetype i, const QString& path, QJsonObject* out) {
        // i must lie within the list; every caller loops below list.size().
        if (FFailed)
            return false;
        if (!list[i].isObject())
            return Fail(Item(path, i),
                        QStringLiteral("must be an object, found %1").arg(Kind(list[i])));
        *out = list[i].toObject();
        return true;
    }

    // A language code as tracks keep it: ISO 639-2/T in lower case, or empty.
    bool Language(const QJsonObject& o, const QString& path, QString* out) {
        // Only a code that NormalLanguage returns unchanged passes, so any code it would rewrite
        // into another form is refused; an empty code passes without this check.
        if (!String(o, path, QStringLiteral("language"), out))
            return false;
        if (!out->isEmpty() && NormalLanguage(*out) != *out)
            return Fail(Join(path, QStringLiteral("language")),
                        QStringLiteral("must be an ISO 639-2/T language code or empty, found "
                                       "\"%1\"")
                            .arg(*out));
        return true;
    }

    // Example: "titles[0].streams" and 2 give "titles[0].streams[2]".
    static QString Item(const QString& path, qsizetype i) {
        return QStringLiteral("%1[%2]").arg(path).arg(i);
    }

    bool String(const QJsonObject& o, const QString& path, const QString& key, QString* out) {
        QJsonValue v;
        if (!Value(o, path, key, &v))
            return false;
        if (!v.isString())
            return Fail(Join(path, key), QStringLiteral("must be text, found %1").arg(Kind(v)));
        *out = v.toString();
        return true;
    }

    bool Bool(const QJsonObject& o, const QString& path, const QString& key, bool* out) {
        QJsonValue v;
        if (!Value(o, path, key, &v))
            return false;
        if (!v.isBool())
            return Fail(Join(path, key),
                        QStringLiteral("must be true or false, found %1").arg(Kind(v)));
        *out = v.toBool();
        return true;
    }

    // A JSON number is a double, so it must be finite, whole and no larger in size than 2^53
    // before it is checked against low..high; 2.5 fails as not whole, and -1 with low 0 fails as
    // negative.
    bool Integer(const QJsonObject& o, const QString& path, const QString& key, qint64 low,
                 qint64 high, qint64* out) {
        QJsonValue v;
        if (!Value(o, path, key, &v))
            return false;
        const QString field = Join(path, key);
        if (!v.isDouble())
            return Fail(field, QStringLiteral("must be a number, found %1").arg(Kind(v)));
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > kMaxExactInteger)
            return Fail(field, QStringLiteral("must be a whole number, found %1")
                                   .arg(QLocale::c().toString(d, 'g', QLocale::FloatingPointShortest)));
        // Within 2^53 the conversion to qint64 is exact.
        const auto n = static_cast<qint64>(d);
        if (n < low)
            return Fail(field,
                        low == 0 ? QStringLiteral("must not be negative, found %1").arg(n)
                                 : QStringLiteral("must be at least %1, found %2").arg(low).arg(n));
        if (n > high)
            return Fail(field, QStringLiteral("must be at most %1, found %2").arg(high).arg(n));
        *out = n;
        return true;
    }

    bool Int(const QJsonObject& o, const QString& path, const QString& key, int low, int high,
             int* out) {
        qint64 n = 0;
        if (!Integer(o, path, key, low, high, &n))
            return false;
        *out = static_cast<int>(n);
        return true;
    }

    bool Choice(const QJsonObject& o, const QString& path, const QString& key,
                const QStringList& choices, int* out) {
        QString s;
        if (!String(o, path, key, &s))
            return false;
        // Matching is exact and case-sensitive; the position found is the enum value that the
        // callers store.
        const qsizetype i = choices.indexOf(s);
        if (i < 0)
            return Fail(Join(path, key), QStringLiteral("must be one of %1, found \"%2\"")
                                             .arg(choices.join(QStringLiteral(", ")), s));
        *out = static_cast<int>(i);
        return true;
    }

    static QString Join(const QString& path, const QString& key) {
        // Fields of the root object have an empty path, so "version" stays "version", while "menu"
        // and "font" give "menu.font".
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    // The JSON type in words, used for the "found ..." part of messages.
    static QString Kind(const QJsonValue& v) {
        switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("true or false");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("text");
        case QJsonValue::Array:
            return QStringLiteral("a list");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("nothing");
        }
    }

private:
    QString* FError;
    // Once set, it stays set for the reader's lifetime.
    bool FFailed = false;
};

// Each field is stored in menu as soon as it passes, so a failure can leave menu half filled;
// ProjectFromJson passes a copy and drops it in that case.
bool ReadMenu(TReader& r, const QJsonObject& o, const QString& folder, const QString& programFolder,
              TMenuSettings& menu) {
    const QString path = QStringLiteral("menu");
    QJsonObject colors;
    if (!r.Object(o, path, QStringLiteral("colors"), &colors))
        return false;
    // The three states, in the order of ColorName.
    const char* states[] = {"normal", "active", "selected"};
    for (int i = 0; i < 3; ++i) {
        const QString key = QLatin1String(states[i]);
        if (!r.String(colors, path + QStringLiteral(".colors"), key, &menu.ColorName[i]))
            return false;
        bool known = false;
        // A name that ColorOfName does not know fails, and the message lists StandardColorNames.
        ColorOfName(menu.ColorName[i], &known);
        if (!known)
            return r.Fail(
                path + QStringLiteral(".colors.") + key,
                QStringLiteral("must be one of %1, found \"%2\"")
                    .arg(StandardColorNames().join(QStringLiteral(", ")), menu.ColorName[i]));
    }
    if (!r.String(o, path, QStringLiteral("font"), &menu.FontName))
        return false;
    // A name made only of spaces is refused, just as an empty one is.
    if (menu.FontName.trimmed().isEmpty())
        return r.Fail(path + QStringLiteral(".font"), QStringLiteral("must name a font"));
    if (!r.Int(o, path, QStringLiteral("fontSize"), 1, kMaxFontSize, &menu.FontSize))
        return false;
    // The layout and the frame shape came later: a project without them has a list at the
    // titles' shape.
    QString word;
    menu.Style = TMenuStyle::List;
    if (o.contains(QStringLiteral("layout"))) {
        if (!r.String(o, path, QStringLiteral("layout"), &word))
            return false;
        // The word must also be exactly the name that MenuStyleName gives back, so only the
        // spelling the writer produces is accepted.
        if (!MenuStyleOfName(word, &menu.Style) || word != MenuStyleName(menu.Style))
            return r.Fail(path + QStringLiteral(".layout"),
                          QStringLiteral("must be one of list, grid, filmstrip, found \"%1\"").arg(word));
    }
    menu.Aspect = TMenuAspect::Automatic;
    if (o.contains(QStringLiteral("aspect"))) {
        if (!r.String(o, path, QStringLiteral("aspect"), &word))
            return false;
        if (!MenuAspectOfName(word, &menu.Aspect) || word != MenuAspectName(menu.Aspect))
            return r.Fail(path + QStringLiteral(".aspect"),
                          QStringLiteral("must be one of auto, 4:3, 16:9, found \"%1\"").arg(word));
    }
    // Chapter menus and "Play all" came later still: by default, and none.
    menu.ChapterMenus = TChapterMenus::Default;
    if (o.contains(QStringLiteral("chapterMenus"))) {
        if (!r.String(o, path, QStringLiteral("chapterMenus"), &word))
            return false;
        // The position of the word in ChapterMenusNames is the enum value.
        const qsizetype k = ChapterMenusNames().indexOf(word);
        if (k < 0)
            return r.Fail(path + QStringLiteral(".chapterMenus"),
                          QStringLiteral("must be one of default, on, off, found \"%1\"").arg(word));
        menu.ChapterMenus = static_cast<TChapterMenus>(k);
    }
    // playAll may be absent, but when present it must be true or false.
    menu.PlayAll = false;
    if (o.contains(QStringLiteral("playAll")) &&
        !r.Bool(o, path, QStringLiteral("playAll"), &menu.PlayAll))
        return false;
    QJsonValue background;
    // background must be present, but it may be null for no picture.
    if (!r.Value(o, path, QStringLiteral("background"), &background))
        return false;
    menu.BackgroundImage.clear();
    // Null means no background, so BackgroundImage stays empty.
    if (background.isNull())
        return true;
    if (!background.isObject())
        return r.Fail(
            path + QStringLiteral(".background"),
            QStringLiteral("must be an object or null, found %1").arg(TReader::Kind(background)));
    const QJsonObject b = background.toObject();
    const QString bpath = path + QStringLiteral(".background");
    QString name;
    // When both keys are present, readyMade wins and file is not read.
    if (b.contains(QStringLiteral("readyMade"))) {
        if (!r.String(b, bpath, QStringLiteral("readyMade"), &name))
            return false;
        // Only a bare file name is accepted, so a ready-made name cannot reach outside the
        // menu-backgrounds folder.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral("..") ||
            name == QStringLiteral("."))
            return r.Fail(
                bpath + QStringLiteral(".readyMade"),
                QStringLiteral("must be a file name without a folder, found \"%1\"").arg(name));
        // The picture is looked up in the current installation's folder, which may differ from the
        // one it was saved in.
        menu.BackgroundImage = programFolder + QStringLiteral("menu-backgrounds/") + name;
        return true;
    }
    // Without readyMade, file is required and must name something.
    if (!r.String(b, bpath, QStringLiteral("file"), &name))
        return false;
    if (name.isEmpty())
        return r.Fail(bpath + QStringLiteral(".file"), QStringLiteral("must name a file"));
    // A relative path is looked up below the project's folder.
    menu.BackgroundImage = ResolvedPath(name, folder);
    return true;
}

// Declared ahead because ReadTitle ends with it, while its definition follows the stream and track
// readers.
bool ReadTitleTracks(TReader& r, const QJsonObject& o, const QString& path, const QString& folder,
                     const TStreamProbe& probe, TVideoFile& t);

// Reads one title in the order its checks depend on: source and sizes, trim window, menu picture,
// crop, aspect, then streams and tracks. It stops at the first fault.
bool ReadTitle(TReader& r, const QJsonObject& o, const QString& path, const QString& folder,
               const TStreamProbe& probe, TVideoFile& t) {
    QString source;
    if (!r.String(o, path, QStringLiteral("source"), &source))
        return false;
    if (source.isEmpty())
        return r.Fail(path + QStringLiteral(".source"), QStringLiteral("must name a file"));
    t.Source = ResolvedPath(source, folder);
    // SourceTitleExt is the file name with its extension, taken from the resolved path.
    t.SourceTitleExt = QFileInfo(t.Source).fileName();
    if (!r.String(o, path, QStringLiteral("name"), &t.DestinationTitle))
        return false;
    qint64 length = 0, start = 0, end = 0;
    // length and the trim times are µs up to 2^53; width and height are 0 to 16384 pixels.
    if (!r.Integer(o, path, QStringLiteral("length"), 0, qint64(kMaxExactInteger), &length) ||
        !r.Int(o, path, QStringLiteral("width"), 0, kMaxPictureSide, &t.SourceWidth) ||
        !r.Int(o, path, QStringLiteral("height"), 0, kMaxPictureSide, &t.SourceHeight))
        return false;
    t.Duration = length;
    // A lengthUnknown that is absent or not a boolean reads as false.
    t.LengthUnknown = o.value(QStringLiteral("lengthUnknown")).toBool(false);
    QJsonObject trim, crop;
    const QString trimPath = path + QStringLiteral(".trim");
    if (!r.Object(o, path, QStringLiteral("trim"), &trim) ||
        !r.Integer(trim, trimPath, QStringLiteral("start"), 0, qint64(kMaxExactInteger), &start) ||
        !r.Integer(trim, trimPath, QStringLiteral("end"), 0, qint64(kMaxExactInteger), &end))
        return false;
    // A file of unknown length (0) can only hold the empty window it was added with.
    if (length > 0 && start >= length)
        return r.Fail(trimPath + QStringLiteral(".start"),
                      QStringLiteral("must lie before the end of the file (%1 µs), found %2")
                          .arg(length)
                          .arg(start));
    // Example with a file of 10,000,000 µs: start 0 with end 10,000,000 passes, while an end equal
    // to the start fails. With length 0, only start 0 with end 0 passes, because the end may not
    // exceed the length.
    if (end < start || (end == start && length > 0))
        return r.Fail(
            trimPath + QStringLiteral(".end"),
            QStringLiteral("must lie after the start (%1 µs), found %2").arg(start).arg(end));
    // end may equal the length, so a window can run to the file's end.
    if (end > length)
        return r.Fail(trimPath + QStringLiteral(".end"),
                      QStringLiteral("must not lie beyond the end of the file (%1 µs), found %2")
                          .arg(length)
                          .arg(end));
    // TrimmedLength is derived, not stored; end ≥ start has been checked, so it is never negative.
    t.TimeStart = start;
    t.TimeEnd = end;
    t.TrimmedLength = end - start;
    // -1 means the title has no chosen menu picture.
    t.MenuPictureTime = -1;
    if (o.contains(QStringLiteral("menuPicture"))) {
        qint64 picture = 0;
        if (!r.Integer(o, path, QStringLiteral("menuPicture"), 0, qint64(kMaxExactInteger),
                       &picture))
            return false;
        // Example: in a trimmed title of 5,000,000 µs, 4,999,999 passes and 5,000,000 fails; with
        // a trimmed length of 0, any non-negative time passes.
        if (picture >= t.TrimmedLength && t.TrimmedLength > 0)
            return r.Fail(path + QStringLiteral(".menuPicture"),
                          QStringLiteral("must lie inside the title (%1 µs long), found %2")
                              .arg(t.TrimmedLength)
                              .arg(picture));
        t.MenuPictureTime = picture;
    }

    // Each side is at most 16384, so the sum of two sides fits an int.
    const QString cropPath = path + QStringLiteral(".crop");
    if (!r.Object(o, path, QStringLiteral("crop"), &crop) ||
        !r.Int(crop, cropPath, QStringLiteral("left"), 0, kMaxPictureSide, &t.CropLeft) ||
        !r.Int(crop, cropPath, QStringLiteral("top"), 0, kMaxPictureSide, &t.CropTop) ||
        !r.Int(crop, cropPath, QStringLiteral("right"), 0, kMaxPictureSide, &t.CropRight) ||
        !r.Int(crop, cropPath, QStringLiteral("bottom"), 0, kMaxPictureSide, &t.CropBottom))
        return false;
    // At least one pixel of the picture has to remain in each direction.
    if (t.CropLeft + t.CropRight > 0 && t.CropLeft + t.CropRight >= t.SourceWidth)
        return r.Fail(cropPath, QStringLiteral("left %1 and right %2 leave nothing of a picture "
                                               "%3 pixels wide")
                                    .arg(t.CropLeft)
                                    .arg(t.CropRight)
                                    .arg(t.SourceWidth));
    // As with the width: for a height of 576, top 287 and bottom 288 leave one row and pass, while
    // 288 and 288 fail; no crop at all passes even when the size is 0.
    if (t.CropTop + t.CropBottom > 0 && t.CropTop + t.CropBottom >= t.SourceHeight)
        return r.Fail(cropPath, QStringLiteral("top %1 and bottom %2 leave nothing of a picture "
                                               "%3 pixels high")
                                    .arg(t.CropTop)
                                    .arg(t.CropBottom)
                                    .arg(t.SourceHeight));
    // Tracks come last, since probing them needs the source path resolved above.
    return r.Choice(o, path, QStringLiteral("aspect"), AspectNames(), &t.AspectRatio) &&
           ReadTitleTracks(r, o, path, folder, probe, t);
}


// Every field of a stream is required; kind position 0 is audio and position 1 is subtitle.
bool ReadStream(TReader& r, const QJsonObject& o, const QString& path, TSourceStream& s) {
    int kind = 0;
    qint64 bitRate = 0;
    if (!r.Int(o, path, QStringLiteral("index"), 0, kMaxStreamIndex, &s.Index) ||
        !r.Choice(o, path, QStringLiteral("kind"), StreamKindNames(), &kind) ||
        !r.String(o, path, QStringLiteral("codec"), &s.CodecName) ||
        !r.Int(o, path, QStringLiteral("channels"), 0, kMaxChannels, &s.Channels) ||
        !r.String(o, path, QStringLiteral("layout"), &s.ChannelLayout) ||
        !r.Int(o, path, QStringLiteral("rate"), 0, kMaxSampleRate, &s.SampleRate) ||
        !r.Integer(o, path, QStringLiteral("bitRate"), 0, qint64(kMaxExactInteger), &bitRate) ||
        !r.Language(o, path, &s.Language) ||
        !r.String(o, path, QStringLiteral("title"), &s.Title) ||
        !r.Bool(o, path, QStringLiteral("default"), &s.Default) ||
        !r.Bool(o, path, QStringLiteral("forced"), &s.Forced) ||
        !r.Bool(o, path, QStringLiteral("decodable"), &s.Decodable) ||
        !r.String(o, path, QStringLiteral("notDecodableReason"), &s.NotDecodableReason) ||
        !r.Bool(o, path, QStringLiteral("bitmap"), &s.BitmapSubtitle))
        return false;
    s.Kind = kind == 0 ? TStreamKind::Audio : TStreamKind::Subtitle;
    s.BitRate = bitRate;
    // A stream without a codec name is refused.
    if (s.CodecName.isEmpty())
        return r.Fail(TReader::Join(path, QStringLiteral("codec")),
                      QStringLiteral("must name a codec"));
    return true;
}

bool ReadStreams(TReader& r, const QJsonObject& o, const QString& path, TSourceStreams& streams) {
    QJsonArray list;
    // At most one entry for each possible stream index, that is 65536.
    if (!r.List(o, path, QStringLiteral("streams"), kMaxStreamIndex + 1, &list))
        return false;
    const QString listPath = TReader::Join(path, QStringLiteral("streams"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject entry;
        // Each entry is read into a fresh stream, which is added only after it passes every check.
        TSourceStream s;
        if (!r.Entry(list, i, listPath, &entry) ||
            !ReadStream(r, entry, TReader::Item(listPath, i), s))
            return false;
        // Two entries with the same index are refused, since tracks pick their streams by index.
        if (FindStream(streams, s.Index))
            return r.Fail(TReader::Item(listPath, i) + QStringLiteral(".index"),
                          QStringLiteral("stream %1 is listed twice").arg(s.Index));
        streams.append(s);
    }
    return true;
}

bool ReadSubtitleFiles(TReader& r, const QJsonObject& o, const QString& path,
                       const QString& folder, TSubtitleFiles& files) {
    QJsonArray list;
    if (!r.List(o, path, QStringLiteral("subtitleFiles"), kMaxStreamIndex, &list))
        return false;
    const QString listPath = TReader::Join(path, QStringLiteral("subtitleFiles"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString item = TReader::Item(listPath, i);
        QJsonObject entry;
        TSubtitleFile f;
        // Every field of a subtitle file is required.
        if (!r.Entry(list, i, listPath, &entry) ||
            !r.String(entry, item, QStringLiteral("file"), &f.Path) ||
            !r.Language(entry, item, &f.Language) ||
            !r.Bool(entry, item, QStringLiteral("forced"), &f.Forced))
            return false;
        if (f.Path.isEmpty())
            return r.Fail(item + QStringLiteral(".file"), QStringLiteral("must name a file"));
        // A stored relative path is made absolute against the project's folder.
        f.Path = ResolvedPath(f.Path, folder);
        files.append(f);
    }
    return true;
}

// A chosen stream must be one the title lists, of the track's kind.
bool ReadChosenStream(TReader& r, const QJsonObject& o, const QString& path,
                      const TSourceStreams& streams, TStreamKind kind, int* index) {
    // The stream must be listed in streams, which ReadStreams filled before this, and must be of
    // the track's kind, so an audio track naming a subtitle stream fails.
    if (!r.Int(o, path, QStringLiteral("stream"), 0, kMaxStreamIndex, index))
        return false;
    const TSourceStream* s = FindStream(streams, *index);
    if (!s || s->Kind != kind)
        return r.Fail(TReader::Join(path, QStringLiteral("stream")),
                      QStringLiteral("must be %1 stream of the title's \"streams\", found %2")
                          .arg(kind == TStreamKind::Audio ? QStringLiteral("an audio")
                                                          : QStringLiteral("a subtitle"))
                          .arg(*index));
    return true;
}

// Reads the chosen audio and subtitle tracks, each checked against the title's streams, then the
// default audio and the shown subtitle as positions in those lists.
bool ReadTracks(TReader& r, const QJsonObject& o, const QString& titlePath, const QString& folder,
                const TSourceStreams& streams, TTitleTracks& tracks) {
    QJsonObject t;
    QJsonArray audio, subtitles;
    const QString path = TReader::Join(titlePath, QStringLiteral("tracks"));
    if (!r.Object(o, titlePath, QStringLiteral("tracks"), &t) ||
        !r.List(t, path, QStringLiteral("audio"), kMaxAudioTracks, &audio) ||
        !r.List(t, path, QStringLiteral("subtitles"), kMaxSubtitleTracks, &subtitles))
        return false;
    const QString audioPath = path + QStringLiteral(".audio");
    for (qsizetype i = 0; i < audio.size(); ++i) {
        const QString item = TReader::Item(audioPath, i);
        QJsonObject entry;
        TAudioTrack a;
        if (!r.Entry(audio, i, audioPath, &entry) ||
            !ReadChosenStream(r, entry, item, streams, TStreamKind::Audio, &a.StreamIndex) ||
            !r.Language(entry, item, &a.Language))
            return false;
        tracks.Audio.append(a);
    }
    const QString subtitlePath = path + QStringLiteral(".subtitles");
    for (qsizetype i = 0; i < subtitles.size(); ++i) {
        const QString item = TReader::Item(subtitlePath, i);
        QJsonObject entry;
        TSubtitleTrack s;
        if (!r.Entry(subtitles, i, subtitlePath, &entry))
            return false;
        // A subtitle track holding "file" comes from that file; without it, the track must name a
        // subtitle stream.
        if (entry.contains(QStringLiteral("file"))) {
            if (!r.String(entry, item, QStringLiteral("file"), &s.FilePath))
                return false;
            if (s.FilePath.isEmpty())
                return r.Fail(item + QStringLiteral(".file"), QStringLiteral("must name a file"));
            s.FilePath = ResolvedPath(s.FilePath, folder);
        } else if (!ReadChosenStream(r, entry, item, streams, TStreamKind::Subtitle,
                                     &s.StreamIndex)) {
            return false;
        }
        // Both kinds of subtitle track need a language, and an empty one is allowed.
        if (!r.Language(entry, item, &s.Language))
            return false;
        tracks.Subtitles.append(s);
    }
    // With no audio track, defaultAudio must be 0; with three, it may be 0 to 2. shownSubtitle may
    // run from -1, for none, up to the last subtitle's position.
    const int lastAudio = std::max<int>(0, int(tracks.Audio.size()) - 1);
    return r.Int(t, path, QStringLiteral("defaultAudio"), 0, lastAudio, &tracks.DefaultAudio) &&
           r.Int(t, path, QStringLiteral("shownSubtitle"), -1, int(tracks.Subtitles.size()) - 1,
                 &tracks.ShownSubtitle) &&
           r.Bool(t, path, QStringLiteral("stereo"), &tracks.Stereo) &&
           r.Bool(t, path, QStringLiteral("lpcm"), &tracks.Lpcm);
}

// The streams, subtitle files and tracks of a title; a title saved before they were kept has
// its streams probed and carries the one audio track it had then.
bool ReadTitleTracks(TReader& r, const QJsonObject& o, const QString& path, const QString& folder,
                     const TStreamProbe& probe, TVideoFile& t) {
    // For a file without "tracks": with a probe and an existing source, the probed streams and
    // their first audio track are taken; otherwise the title is read with no streams.
    if (!o.contains(QStringLiteral("tracks"))) {
        if (probe && QFileInfo(t.Source).isFile() && probe(t.Source, &t.Streams))
            t.Tracks = FirstAudioTrackOnly(t.Streams);
        else
            t.Streams.clear();
        return true;
    }
    // Streams are read first, because the chosen tracks are checked against them.
    return ReadStreams(r, o, path, t.Streams) &&
           ReadSubtitleFiles(r, o, path, folder, t.SubtitleFiles) &&
           ReadTracks(r, o, path, folder, t.Streams, t.Tracks);
}

} // namespace

QByteArray ProjectToJson(const TDiscJob& project, const QString& projectPath,
                         const QString& programFolder) {
    // Paths are stored relative to the folder of projectPath, the place the text is going to, so
    // the same project saved elsewhere stores different paths.
    const QString folder = ProjectFolder(projectPath);
    QJsonArray titles;
    for (const TVideoFile& t : project.Titles)
        titles.append(TitleToJson(t, folder));
    // The standard is written as "PAL" or "NTSC", and the disc type as "D9" for DVD9 and "D5" for
    // any other type.
    const QJsonObject root{
        {QStringLiteral("format"), kFormatName},
        {QStringLiteral("version"), kProjectFormatVersion},
        {QStringLiteral("standard"),
         project.Standard.IsPAL() ? QStringLiteral("PAL") : QStringLiteral("NTSC")},
        {QStringLiteral("discType"),
         project.DiscType == TDiscType::DVD9 ? QStringLiteral("D9") : QStringLiteral("D5")},
        {QStringLiteral("volumeLabel"), project.VolumeLabel},
        {QStringLiteral("chapterMinutes"), project.ChapterMinutes},
        {QStringLiteral("quality"), QualityNames().at(project.Quality == TQuality::Best ? 1 : 0)},
        {QStringLiteral("skipMenu"), project.SkipMenu},
        {QStringLiteral("menu"), MenuToJson(project.Menu, folder, programFolder)},
        {QStringLiteral("titles"), titles}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool ProjectFromJson(const QByteArray& json, const QString& projectPath, TDiscJob& job,
                     QString* error, const QString& programFolder, const TStreamProbe& probe) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // A parse failure reports Qt's reason together with the byte offset.
    if (parse.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("not valid JSON (%1 at byte %2)")
                         .arg(parse.errorString())
                         .arg(parse.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    // For text that is a JSON list, doc.object() is empty, so the format check fails for it too.
    if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != kFormatName) {
        if (error)
            *error = QStringLiteral("not an Ordavine project (field \"format\" is not \"%1\")")
                         .arg(kFormatName);
        return false;
    }
    // From here on, faults go through the reader, which writes the first one into error.
    TReader r(error);
    qint64 version = 0;
    // version must be a whole number of at least 1.
    if (!r.Integer(root, QString(), QStringLiteral("version"), 1, qint64(kMaxExactInteger),
                   &version))
        return false;
    // A newer format is refused outright instead of being read in part.
    if (version > kProjectFormatVersion) {
        if (error)
            *error = QStringLiteral("field \"version\": the project was saved by a newer Ordavine "
                                    "(format version %1; this one reads up to version %2)")
                         .arg(version)
                         .arg(kProjectFormatVersion);
        return false;
    }

    const QString folder = ProjectFolder(projectPath);
    // Starting from a copy of job keeps its non-project fields, such as the destination, and
    // leaves job itself untouched until the end.
    TDiscJob p = job;
    p.Titles.clear();
    int standard = 0, discType = 0;
    QJsonObject menu;
    QJsonValue titles;
    // Fields are read in this order and the first fault ends the read; titles is only fetched here
    // and is checked below.
    if (!r.Choice(root, QString(), QStringLiteral("standard"),
                  {QStringLiteral("NTSC"), QStringLiteral("PAL")}, &standard) ||
        !r.Choice(root, QString(), QStringLiteral("discType"),
                  {QStringLiteral("D5"), QStringLiteral("D9")}, &discType) ||
        !r.String(root, QString(), QStringLiteral("volumeLabel"), &p.VolumeLabel) ||
        !r.Int(root, QString(), QStringLiteral("chapterMinutes"), 0, kMaxChapterMinutes,
               &p.ChapterMinutes) ||
        !r.Bool(root, QString(), QStringLiteral("skipMenu"), &p.SkipMenu) ||
        !r.Object(root, QString(), QStringLiteral("menu"), &menu) ||
        !ReadMenu(r, menu, folder, programFolder, p.Menu) ||
        !r.Value(root, QString(), QStringLiteral("titles"), &titles))
        return false;
    // Projects saved before the setting existed were converted with the fast encoder.
    int quality = 0;
    // quality may be absent; when present, it must be "fast" or "best".
    if (root.contains(QStringLiteral("quality")) &&
        !r.Choice(root, QString(), QStringLiteral("quality"), QualityNames(), &quality))
        return false;
    p.Quality = quality == 1 ? TQuality::Best : TQuality::Fast;
    // Choice position 1 is "PAL" for the standard, and position 1 is "D9" for the disc type.
    p.Standard = TVideoStandard::Of(standard == 1);
    p.DiscType = discType == 1 ? TDiscType::DVD9 : TDiscType::DVD5;
    // Titles are checked only after the settings, so a fault in the settings is reported first.
    if (!titles.isArray())
        return r.Fail(QStringLiteral("titles"),
                      QStringLiteral("must be a list, found %1").arg(TReader::Kind(titles)));
    const QJsonArray list = titles.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString path = QStringLiteral("titles[%1]").arg(i);
        // A title that is not an object fails without a title number appended.
        if (!list[i].isObject())
            return r.Fail(
                path, QStringLiteral("must be an object, found %1").arg(TReader::Kind(list[i])));
        TVideoFile t;
        // A fault inside a title gets its 1-based number appended, for example "(title 3)" for
        // titles[2].
        if (!ReadTitle(r, list[i].toObject(), path, folder, probe, t)) {
            if (error)
                *error += QStringLiteral(" (title %1)").arg(i + 1);
            return false;
        }
        p.Titles.push_back(t);
    }
    // job changes only here, so a failed read leaves the caller's job as it was.
    job = p;
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error,
                         const std::function<void()>& beforeCommit) {
    // Written beside the target, every write and the flush checked, and renamed over it only
    // then: a full disk leaves the old file whole. (QSaveFile's commit does not see a write that
    // fails while its buffer is flushed, and renames the short file over the old one.)
    burner::TAtomicFile file(QFile::encodeName(path).toStdString());
    // beforeCommit runs only after all data has been written, and before the file replaces the
    // target.
    bool ok = file.Ok() && file.Write(data.constData(), size_t(data.size()));
    if (ok && beforeCommit)
        beforeCommit();
    ok = ok && file.Commit();
    // The error text is the file object's ErrorText, read in the local 8-bit encoding.
    if (!ok && error)
        *error = QString::fromLocal8Bit(file.ErrorText().c_str());
    return ok;
}

bool SaveProjectFile(const TDiscJob& project, const QString& path, QString* error,
                     const std::function<void()>& beforeCommit, const QString& programFolder) {
    // What is saved must open again: a project the reader would refuse is not written.
    const QByteArray json = ProjectToJson(project, path, programFolder);
    TDiscJob readBack;
    QString why;
    // The read-back passes no probe; the written text always holds "tracks", so none is needed.
    if (!ProjectFromJson(json, path, readBack, &why, programFolder)) {
        if (error)
            *error = QStringLiteral("the project could not be opened again: %1").arg(why);
        // Nothing is written in that case, and the old file stays as it was.
        return false;
    }
    return WriteFileAtomically(path, json, error, beforeCommit);
}

bool OpenProjectFile(const QString& path, TDiscJob& job, QString* error,
                     const QString& programFolder, const TStreamProbe& probe) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The size is checked before reading, so an oversized file is never loaded.
    if (file.size() > kMaxProjectBytes) {
        if (error)
            *error = QStringLiteral("not an Ordavine project (%1 bytes is far too large for one)")
                         .arg(file.size());
        return false;
    }
    // At most kMaxProjectBytes + 1 bytes are read, even if the file grew after the size check.
    const QByteArray data = file.read(kMaxProjectBytes + 1);
    // A read error after a successful open is reported with QFile's reason.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return ProjectFromJson(data, path, job, error, programFolder, probe);
}

// 0-based positions of the titles whose source is not a regular file: one that is gone, a folder
// or a device.
QList<int> MissingSources(const TVideoFiles& titles) {
    QList<int> missing;
    for (int i = 0; i < titles.size(); ++i)
        if (!QFileInfo(titles[i].Source).isFile())
            missing << i;
    return missing;
}

// A message listing the unusable sources, or an empty string when every source is a regular file.
QString MissingSourcesMessage(const TVideoFiles& titles) {
    const QList<int> missing = MissingSources(titles);
    if (missing.isEmpty())
        return QString();
    // A path that is there but is a folder (or a device) is not called missing.
    bool allGone = true;
    // allGone holds only when none of the listed paths exists at all; the heading then says
    // "missing", and no title gets a note of its own.
    for (int i : missing)
        allGone = allGone && !QFileInfo::exists(titles[i].Source);
    QString text;
    if (missing.size() == 1)
        text = allGone ? QStringLiteral("The source file of this title is missing:")
                       : QStringLiteral("The source file of this title cannot be used:");
    else
        text = (allGone ? QStringLiteral("The source files of these %1 titles are missing:")
                        : QStringLiteral("The source files of these %1 titles cannot be used:"))
                   .arg(missing.size());
    // Example: one deleted source and one that is now a folder give the "cannot be used" heading,
    // with "(missing)" after the first and "(a folder, not a video file)" after the second.
    for (int i : missing) {
        const QFileInfo source(titles[i].Source);
        // Titles are numbered from 1 in the text, as the user sees them.
        text += QStringLiteral("\nTitle %1 \"%2\": %3")
                    .arg(i + 1)
                    .arg(titles[i].DestinationTitle, QDir::toNativeSeparators(titles[i].Source));
        if (source.isDir())
            text += QStringLiteral(" (a folder, not a video file)");
        else if (source.exists())
            text += QStringLiteral(" (not a regular file)");
        else if (!allGone)
            text += QStringLiteral(" (missing)");
    }
    text += QStringLiteral("\n\nUse \"Locate...\" on each title to find its file again, or "
                           "remove the title. The disc cannot be made until then.");
    return text;
}

// The file name without the project extension; endsWith matches case-sensitively here, so an
// extension written in other letter cases stays in the name.
QString ProjectDisplayName(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Untitled");
    const QString name = QFileInfo(path).fileName();
    const QString suffix = QLatin1Char('.') + QLatin1String(kProjectExtension);
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

QString WithProjectExtension(const QString& path) {
    // An empty path, or one already ending in the extension in any letter case, is returned
    // unchanged.
    if (path.isEmpty() || IsProjectPath(path))
        return path;
    return path + QLatin1Char('.') + QLatin1String(kProjectExtension);
}

// suffix() is the text after the last dot, compared with the extension without regard to letter
// case.
bool IsProjectPath(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String(kProjectExtension),
                                            Qt::CaseInsensitive) == 0;
}
