// Subtitles on the disc: a subtitle file and a text stream of the source drawn into subpicture
// streams of the title's VOB, read back with lsdvd and decoded by FFmpeg; title sets by layout of
// streams; the disc check comparing the IFOs' streams with the plan.
#include "media/FFDecoder.h"
#include "pipeline/Authoring.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleStreams.h"
#include "pipeline/TitleSubtitles.h"
#include "pipeline/TitleTasks.h"
#include "support/Clips.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <dvdnav/dvdnav.h>
#include <functional>

namespace {

QString Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return QString();
    return path;
}

// A 6-second source with an embedded German SRT stream (stream #2: one cue at 3.5-4.5 s) and an
// English sidecar SRT (a cue at 0.2-0.8 s and one at 2.0-3.0 s).
struct TSource {
    QString Mkv, Srt;
};
TSource MakeSource(const QString& dir) {
    TSource s;
    s.Srt = Write(dir + QStringLiteral("/film.en.srt"),
                  "1\n00:00:00,200 --> 00:00:00,800\nBefore the trim\n\n"
                  "2\n00:00:02,000 --> 00:00:03,000\nHello there\n");
    const QString embedded = Write(dir + QStringLiteral("/embedded.srt"),
                                   "1\n00:00:03,500 --> 00:00:04,500\nGuten Tag\n");
    s.Mkv = MakeClip(dir, QStringLiteral("film.mkv"),
                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=s=320x240:r=25:d=6"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=6"),
                      QStringLiteral("-i"), embedded, QStringLiteral("-map"), QStringLiteral("0"),
                      QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-map"),
                      QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                      QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-c:s"),
                      QStringLiteral("srt"), QStringLiteral("-metadata:s:s:0"),
                      QStringLiteral("language=ger")});
    return s;
}

// The title: the source trimmed to 1-5 s, both subtitle tracks chosen, the file's shown.
TVideoFile TrimmedTitle(const TSource& s) {
    TVideoFile f;
    f.Source = s.Mkv;
    f.DestinationTitle = QStringLiteral("Film");
    f.TimeStart = 1'000'000;
    f.TimeEnd = 5'000'000;
    f.TrimmedLength = 4'000'000;
    TSourceStream sub;
    sub.Index = 2;
    sub.Kind = TStreamKind::Subtitle;
    sub.CodecName = QStringLiteral("subrip");
    sub.Language = QStringLiteral("deu");
    f.Streams << sub;
    f.Tracks.Audio << TAudioTrack{1, QStringLiteral("eng")};
    f.Tracks.Subtitles << TSubtitleTrack{-1, s.Srt, QStringLiteral("eng")}
                       << TSubtitleTrack{2, QString(), QStringLiteral("deu")};
    f.Tracks.ShownSubtitle = 0;
    return f;
}

// What the transcoder makes of a title: W/title<i>.mpg, trimmed, at the standard's frame.
bool ConvertTitle(const TVideoFile& f, const QString& w, int i, bool pal, bool wide = false) {
    QStringList args{QStringLiteral("-ss"),
                     QString::number(double(f.TimeStart) / 1e6),
                     QStringLiteral("-t"),
                     QString::number(double(f.TimeEnd - f.TimeStart) / 1e6),
                     QStringLiteral("-i"),
                     f.Source,
                     QStringLiteral("-map"),
                     QStringLiteral("0:v"),
                     QStringLiteral("-map"),
                     QStringLiteral("0:a"),
                     QStringLiteral("-target"),
                     pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd")};
    if (wide)
        args << QStringLiteral("-aspect") << QStringLiteral("16:9");
    return !MakeClip(w, QStringLiteral("title%1.mpg").arg(i), args).isEmpty();
}

// A subpicture FFmpeg decoded from the VOB: when it shows, on the title's clock, and whether it
// holds anything to see.
struct TShown {
    double Start = 0, End = 0;
    bool Visible = false;
};

// The subpictures of the VOB's subtitle stream s, decoded by FFmpeg, times from the video's start.
std::vector<TShown> DecodedSubpictures(const QString& vob, int s) {
    const TProcessResult video = RunProcess(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=start_time"),
         QStringLiteral("-of"), QStringLiteral("json"), vob});
    const double zero = QJsonDocument::fromJson(video.Out)
                            .object()[QStringLiteral("streams")]
                            .toArray()
                            .first()
                            .toObject()[QStringLiteral("start_time")]
                            .toString()
                            .toDouble();
    const TProcessResult r = RunProcess(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"),
         QStringLiteral("50M"), QStringLiteral("-analyzeduration"), QStringLiteral("50M"),
         QStringLiteral("-select_streams"), QStringLiteral("s:%1").arg(s),
         QStringLiteral("-show_frames"), QStringLiteral("-of"), QStringLiteral("json"), vob});
    std::vector<TShown> shown;
    const QJsonArray frames = QJsonDocument::fromJson(r.Out).object()[QStringLiteral("frames")].toArray();
    for (const QJsonValue& v : frames) {
        const QJsonObject o = v.toObject();
        const double pts = o[QStringLiteral("pts_time")].toString().toDouble() - zero;
        TShown one;
        one.Start = pts + o[QStringLiteral("start_display_time")].toDouble() / 1000;
        one.End = pts + o[QStringLiteral("end_display_time")].toDouble() / 1000;
        one.Visible = o[QStringLiteral("num_rects")].toInt() > 0;
        shown.push_back(one);
    }
    return shown;
}

// Whether a visible subpicture covers time t (seconds of the title).
bool ShowsAt(const std::vector<TShown>& shown, double t) {
    for (const TShown& s : shown)
        if (s.Visible && s.Start <= t && t < s.End)
            return true;
    return false;
}

TTitleStreams Planned(const TVideoFile& f, const QString& mpg) {
    TMpgStreams held;
    QString error;
    EXPECT_TRUE(ProbeMpgStreams(mpg, &held, &error)) << error.toStdString();
    return PlannedStreams(f, held);
}

// The audio and subpicture streams a player has chosen once title 1 starts playing (-1: no
// subpicture shown); {-2, -2} when it does not start.
std::pair<int, int> StreamsAtStart(const QString& dvd) {
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, QFile::encodeName(dvd).constData()) != DVDNAV_STATUS_OK)
        return {-2, -2};
    uint8_t buffer[DVD_VIDEO_LB_LEN];
    std::pair<int, int> chosen{-2, -2};
    for (int guard = 0; guard < 10000; ++guard) {
        int event = 0, len = 0;
        if (dvdnav_get_next_block(nav, buffer, &event, &len) != DVDNAV_STATUS_OK ||
            event == DVDNAV_STOP)
            break;
        if (event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vts(nav)) {
            chosen = {dvdnav_get_active_audio_stream(nav), dvdnav_get_active_spu_stream(nav)};
            break;
        }
    }
    dvdnav_close(nav);
    return chosen;
}

bool Patch(const QString& file, qint64 at, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(TitleSubtitles, AFileAndAStreamBecomeSubpictureStreamsThatFollowTheTrim) {
    QTemporaryDir dir;
    const TSource source = MakeSource(dir.path());
    ASSERT_FALSE(source.Mkv.isEmpty());
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        QTemporaryDir w;
        const TVideoFile title = TrimmedTitle(source);
        ASSERT_TRUE(ConvertTitle(title, w.path(), 1, pal));
        const TVideoStandard& standard = TVideoStandard::Of(pal);
        const TStepResult sub = AddTitleSubtitles(title, 1, w.path(), standard, false);
        ASSERT_TRUE(sub.Ok) << sub.Message.toStdString();
        const TTitleStreams planned = Planned(title, w.filePath(QStringLiteral("title1.mpg")));
        EXPECT_EQ(planned.Subtitles, (QStringList{QStringLiteral("en"), QStringLiteral("de")}));
        const TStepResult dvd =
            AuthorDvd(w.path(), 1, standard, nullptr, {}, nullptr, {}, {planned});
        ASSERT_TRUE(dvd.Ok) << dvd.Message.toStdString() << dvd.LogLines.join('\n').toStdString();
        const QString out = w.filePath(QStringLiteral("dvd_out"));

        TDiscPlan plan;
        plan.WithMenu = false;
        plan.TitleLengths = {title.TrimmedLength};
        plan.Streams = {planned};
        const TDiscCheckResult check = CheckAuthoredDisc(out, plan);
        EXPECT_TRUE(check.Ok) << check.Failure.toStdString();

        // The title starts with its sound and the file's subtitles shown.
        EXPECT_EQ(StreamsAtStart(out), std::make_pair(0, 0));

        const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-s"), out});
        const QString listing = QString::fromUtf8(ls.Out);
        EXPECT_TRUE(listing.contains(QStringLiteral("Subpictures: 02"))) << listing.toStdString();
        EXPECT_TRUE(listing.contains(QStringLiteral("Language: en"))) << listing.toStdString();
        EXPECT_TRUE(listing.contains(QStringLiteral("Language: de"))) << listing.toStdString();

        // The file's cue at 2-3 s of the source shows at 1-2 s of the title; the one before the
        // trim is gone. The stream's cue at 3.5-4.5 s shows at 2.5-3.5 s.
        const QString vob = out + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB");
        const std::vector<TShown> english = DecodedSubpictures(vob, 0);
        const std::vector<TShown> german = DecodedSubpictures(vob, 1);
        int visible = 0;
        std::string seen;
        for (const auto* track : {&english, &german})
            for (const TShown& s : *track)
                seen += std::to_string(s.Start) + "-" + std::to_string(s.End) +
                        (s.Visible ? " shown; " : " empty; ");
        SCOPED_TRACE(seen);
        for (const TShown& s : english)
            visible += s.Visible;
        EXPECT_EQ(visible, 1) << "the cue before the trim is dropped";
        EXPECT_TRUE(ShowsAt(english, 1.5));
        EXPECT_FALSE(ShowsAt(english, 0.5));
        EXPECT_FALSE(ShowsAt(english, 2.5)) << "nothing between cues";
        EXPECT_TRUE(ShowsAt(german, 3.0));
        EXPECT_FALSE(ShowsAt(german, 1.5));

        // The same title with the German track shown, then with none.
        for (const int shown : {1, -1}) {
            TTitleStreams other = planned;
            other.ShownSubtitle = shown;
            ASSERT_TRUE(QDir(out).removeRecursively());
            ASSERT_TRUE(AuthorDvd(w.path(), 1, standard, nullptr, {}, nullptr, {}, {other}).Ok);
            const std::pair<int, int> chosen = StreamsAtStart(out);
            EXPECT_EQ(chosen.first, 0);
            if (shown >= 0)
                EXPECT_EQ(chosen.second, shown);
            else
                EXPECT_LT(chosen.second, 0) << "no subpicture shown";
        }
    }
}

// A source whose subtitles are drawn as pictures (here the DVD subpictures of one of our own
// titles, carried into Matroska): the stream is listed, cannot be chosen yet, is not chosen by
// default, and the run's log says it is left out and why.
TEST(TitleSubtitles, PictureSubtitlesOfASourceAreListedLeftOutAndSaidSo) {
    QTemporaryDir dir, w;
    const TSource source = MakeSource(dir.path());
    ASSERT_FALSE(source.Mkv.isEmpty());
    const TVideoFile title = TrimmedTitle(source);
    ASSERT_TRUE(ConvertTitle(title, w.path(), 1, true));
    ASSERT_TRUE(AddTitleSubtitles(title, 1, w.path(), TVideoStandard::PAL(), false).Ok);
    const QString mkv = dir.filePath(QStringLiteral("pictures.mkv"));
    ASSERT_TRUE(RunProcess(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                            w.filePath(QStringLiteral("title1.mpg")), QStringLiteral("-map"),
                            QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("0:s:0"),
                            QStringLiteral("-c"), QStringLiteral("copy"), mkv})
                    .Ok());
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(mkv)) << decoder.LastErrMsg().toStdString();
    TVideoFile picture;
    picture.DestinationTitle = QStringLiteral("Pictures");
    picture.Streams = decoder.SourceStreams();
    ASSERT_EQ(picture.Streams.size(), 1);
    const TSourceStream& s = picture.Streams[0];
    EXPECT_EQ(s.CodecName, QStringLiteral("dvd_subtitle"));
    EXPECT_TRUE(s.BitmapSubtitle);
    EXPECT_FALSE(s.Decodable);
    picture.Tracks = DefaultTracks(picture.Streams);
    EXPECT_TRUE(picture.Tracks.Subtitles.isEmpty());
    EXPECT_FALSE(TrackChoiceMessage({{}, 0, {{s.Index, {}, {}}}, -1, false, false},
                                    picture.Streams, picture.DestinationTitle)
                     .isEmpty())
        << "chosen by hand, it is refused";
    const QString log = TitleTracksLog(picture, 1).join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Subtitle stream 1 (dvd_subtitle) left out: subtitles "
                                            "drawn as pictures (DVD, DVB, PGS) cannot be put on "
                                            "the disc yet")))
        << log.toStdString();
}

TEST(TitleSubtitles, ATrackThatCannotBeReadFailsNamingItsFile) {
    QTemporaryDir w;
    const TSource source = MakeSource(w.path());
    ASSERT_FALSE(source.Mkv.isEmpty());
    TVideoFile title = TrimmedTitle(source);
    ASSERT_TRUE(ConvertTitle(title, w.path(), 1, true));
    const QString mpg = w.filePath(QStringLiteral("title1.mpg"));
    const qint64 size = QFileInfo(mpg).size();
    const struct {
        const char* What;
        bool Missing;
        QByteArray Contents;
    } cases[] = {{"missing", true, {}},
                 {"empty", false, QByteArray("")},
                 {"no subtitles", false, QByteArray("just some words\nand more words\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = w.filePath(QStringLiteral("bad-%1.srt").arg(QLatin1String(c.What)));
        if (!c.Missing) {
            ASSERT_FALSE(Write(path, c.Contents).isEmpty());
        }
        title.Tracks.Subtitles = {TSubtitleTrack{-1, path, QStringLiteral("fra")}};
        const TStepResult r = AddTitleSubtitles(title, 1, w.path(), TVideoStandard::PAL(), false);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Message.startsWith(QStringLiteral("subtitle track 1 (\"%1\")").arg(path)))
            << r.Message.toStdString();
        EXPECT_TRUE(r.Message.mid(path.size() + 20).contains(QFileInfo(path).fileName()))
            << "the reader's own words name the file too: " << r.Message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(w.filePath(QStringLiteral("title1-subtitled.mpg"))));
        EXPECT_EQ(QFileInfo(mpg).size(), size) << "the title's file is left as it was";
    }
}

TEST(TitleStreamsLayout, TitlesOfTwoLayoutsGetTitleSetsOfTheirOwnAndStillPassTheCheck) {
    QTemporaryDir dir;
    const TSource source = MakeSource(dir.path());
    ASSERT_FALSE(source.Mkv.isEmpty());
    for (const bool withMenu : {false, true}) {
        SCOPED_TRACE(withMenu ? "with a menu" : "without a menu");
        QTemporaryDir w;
        // Title 1: 4:3 with two subtitle tracks; title 2: 16:9 with one, whose subpictures
        // serve the widescreen and the letterbox display; title 3: as title 2.
        const TVideoFile subtitled = TrimmedTitle(source);
        TVideoFile plain = subtitled;
        plain.Tracks.Subtitles.resize(1);
        plain.Tracks.ShownSubtitle = -1;
        plain.Tracks.Audio = {TAudioTrack{1, QStringLiteral("fra")}};
        ASSERT_TRUE(ConvertTitle(subtitled, w.path(), 1, true));
        ASSERT_TRUE(ConvertTitle(plain, w.path(), 2, true, true));
        ASSERT_TRUE(ConvertTitle(plain, w.path(), 3, true, true));
        ASSERT_TRUE(AddTitleSubtitles(subtitled, 1, w.path(), TVideoStandard::PAL(), false).Ok);
        for (const int t : {2, 3}) {
            const TStepResult wide =
                AddTitleSubtitles(plain, t, w.path(), TVideoStandard::PAL(), true);
            ASSERT_TRUE(wide.Ok) << wide.Message.toStdString();
        }
        std::vector<TTitleStreams> planned;
        planned.push_back(Planned(subtitled, w.filePath(QStringLiteral("title1.mpg"))));
        planned.push_back(Planned(plain, w.filePath(QStringLiteral("title2.mpg"))));
        planned.push_back(Planned(plain, w.filePath(QStringLiteral("title3.mpg"))));
        EXPECT_FALSE(planned[1].Wide == planned[0].Wide);
        EXPECT_EQ(TitleSetSizes(3, planned), (std::vector<int>{1, 2}));

        const TMenuSettings menu;
        const TMenuLayout layout =
            RunMenuLayout(menu, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")},
                          TVideoStandard::PAL());
        if (withMenu) {
            ASSERT_FALSE(MakeClip(w.path(), QStringLiteral("premenu.mpg"),
                                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                   QStringLiteral("color=c=navy:s=720x576:r=25:d=1"),
                                   QStringLiteral("-target"), QStringLiteral("pal-dvd")})
                             .isEmpty());
            const TStepResult sub = MakeMenuSubpictures(QStringLiteral(ORDAVINE_BIN_DIR "/"),
                                                        w.path(), TVideoStandard::PAL(), menu, layout);
            ASSERT_TRUE(sub.Ok) << sub.Message.toStdString();
        }
        std::vector<TTitleStreams> declared;
        for (const TTitleStreams& p : planned)
            declared.push_back(p);
        const TStepResult dvd = AuthorDvd(w.path(), 3, TVideoStandard::PAL(),
                                          withMenu ? &layout : nullptr, {}, nullptr, {}, declared);
        ASSERT_TRUE(dvd.Ok) << dvd.Message.toStdString() << dvd.LogLines.join('\n').toStdString();
        const QString out = w.filePath(QStringLiteral("dvd_out"));
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/VIDEO_TS/VTS_02_0.IFO")));
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/VIDEO_TS/VTS_03_0.IFO")));
        TDiscPlan plan;
        plan.WithMenu = withMenu;
        plan.TitleLengths.assign(3, -1);
        plan.Streams = planned;
        const TDiscCheckResult check = CheckAuthoredDisc(out, plan);
        EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
        TDiscPlan fromFolder;
        QString error;
        ASSERT_TRUE(DiscPlanOfFolder(out, &fromFolder, &error)) << error.toStdString();
        EXPECT_EQ(fromFolder.WithMenu, withMenu);
        EXPECT_EQ(fromFolder.TitleLengths.size(), 3u);
        if (!withMenu)
            continue;

        // Plans the disc does not meet.
        const struct {
            const char* Failure;
            std::function<void(std::vector<TTitleStreams>&)> Change;
        } plans[] = {
            {"title 2: audio stream 1 is in fr, not the planned de",
             [](auto& p) { p[1].Audio[0].Language = QStringLiteral("de"); }},
            {"title 3 has 1 audio stream, not the planned 2",
             [](auto& p) { p[2].Audio << p[2].Audio[0]; }},
            {"title 1: audio stream 1 has 1 channels, not the planned 6",
             [](auto& p) { p[0].Audio[0].Channels = 6; }},
            {"title 1: subpicture stream 2 is in de, not the planned no language",
             [](auto& p) { p[0].Subtitles[1].clear(); }},
        };
        for (const auto& c : plans) {
            TDiscPlan other = plan;
            c.Change(other.Streams);
            EXPECT_EQ(CheckAuthoredDisc(out, other).Failure, QString::fromUtf8(c.Failure));
        }
        // An IFO that lost title 1's second subpicture stream (the count at 0x254 of its title
        // set's information).
        for (const QString& name : {QStringLiteral("VTS_01_0.IFO"), QStringLiteral("VTS_01_0.BUP")})
            ASSERT_TRUE(Patch(out + QStringLiteral("/VIDEO_TS/") + name, 0x254, QByteArray("\x00\x01", 2)));
        EXPECT_EQ(CheckAuthoredDisc(out, plan).Failure,
                  QStringLiteral("title 1 has 1 subpicture stream, not the planned 2"));
    }
}
