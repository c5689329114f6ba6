// Subtitles on the disc: a subtitle file and a text stream of the source drawn into subpicture
// streams of the title's VOB, read back with lsdvd and decoded by FFmpeg; title sets by layout of
// streams; the disc check comparing the IFOs' streams with the plan.
#include "media/FFDecoder.h"
#include "media/SubtitleBitmap.h"
#include "model/Languages.h"
#include "pipeline/Authoring.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleStreams.h"
#include "pipeline/TitleSubtitles.h"
#include "pipeline/TitleTasks.h"
#include "project/SubtitleFiles.h"
#include "support/BitmapSubtitleClips.h"
#include "support/Clips.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <dvdnav/dvdnav.h>
#include <dvdread/ifo_read.h>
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
                     QStringLiteral("0:a?"),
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

// The rectangle of each subpicture of the subtitle stream whose id is 0x20 + s in a program
// stream (a title's file or a VOB), as the FFmpeg libraries decode it; empty where one is empty.
QVector<QRect> VobSubpictureRects(const QString& file, int s) {
    const TProcessResult probe = RunProcess(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"),
         QStringLiteral("50M"), QStringLiteral("-analyzeduration"), QStringLiteral("50M"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=index,id"), QStringLiteral("-of"),
         QStringLiteral("json"), file});
    int index = -1;
    const QJsonArray streams =
        QJsonDocument::fromJson(probe.Out).object()[QStringLiteral("streams")].toArray();
    for (const QJsonValue& v : streams)
        if (v.toObject()[QStringLiteral("id")].toString() ==
            QStringLiteral("0x%1").arg(0x20 + s, 0, 16))
            index = v.toObject()[QStringLiteral("index")].toInt();
    QVector<QRect> rects;
    QString error;
    if (index < 0 || !ReadBitmapSubtitles(file, index, QString(),
                                          [&](TBitmapCue&& cue) {
                                              rects << QRect(cue.Position, cue.Picture.size());
                                              return true;
                                          },
                                          &error))
        ADD_FAILURE() << "subpicture stream " << s << " of " << file.toStdString() << ": "
                      << error.toStdString();
    return rects;
}

// The subpicture stream control words of title t's first program chain.
std::vector<uint32_t> SubpictureControl(const QString& dvd, int t) {
    std::vector<uint32_t> words;
    dvd_reader_t* reader = DVDOpen(QFile::encodeName(dvd).constData());
    ifo_handle_t* vmg = reader ? ifoOpen(reader, 0) : nullptr;
    if (vmg && vmg->tt_srpt && t <= vmg->tt_srpt->nr_of_srpts) {
        const title_info_t& info = vmg->tt_srpt->title[t - 1];
        ifo_handle_t* vts = ifoOpen(reader, info.title_set_nr);
        if (vts && vts->vts_pgcit && vts->vtsi_mat) {
            const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
            for (int k = 0; k < vts->vtsi_mat->nr_of_vts_subp_streams; ++k)
                words.push_back(pgc->subp_control[k]);
        }
        if (vts)
            ifoClose(vts);
    }
    if (vmg)
        ifoClose(vmg);
    if (reader)
        DVDClose(reader);
    return words;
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

// The converted title in `work` authored as a disc without a menu. The disc's folder, or empty
// when dvdauthor refused it (the failure is added to the test).
QString AuthorOneTitle(const QString& work, const TVideoStandard& standard,
                       const TTitleStreams& planned) {
    const TStepResult dvd = AuthorDvd(work, 1, standard, nullptr, {}, nullptr, {}, {planned});
    if (!dvd.Ok) {
        ADD_FAILURE() << dvd.Message.toStdString() << dvd.LogLines.join('\n').toStdString();
        return QString();
    }
    return work + QStringLiteral("/dvd_out");
}

// The disc check of that disc against its one title.
TDiscCheckResult CheckOneTitle(const QString& out, const TVideoFile& title,
                               const TTitleStreams& planned) {
    TDiscPlan plan;
    plan.WithMenu = false;
    plan.TitleLengths = {title.TrimmedLength};
    plan.Streams = {planned};
    return CheckAuthoredDisc(out, plan);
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
        const QString out = AuthorOneTitle(w.path(), standard, planned);
        ASSERT_FALSE(out.isEmpty());

        const TDiscCheckResult check = CheckOneTitle(out, title, planned);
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

// A source whose subtitles are drawn as pictures (DVD subpictures of known boxes carried into
// Matroska) and the VobSub pair beside it: the stream is chosen by default, the pair is found
// with the language its index names, and both reach the disc on PAL and NTSC, following the trim,
// scaled to the frame, shown at their cues and not between them.
TEST(TitleSubtitles, PictureSubtitlesAndVobSubFilesGoOnTheDisc) {
    QTemporaryDir dir;
    const TBitmapSubtitleClip clip = MakeBitmapSubtitleClip(dir.path());
    ASSERT_FALSE(clip.Mkv.isEmpty());
    ASSERT_FALSE(clip.Idx.isEmpty());
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(clip.Mkv)) << decoder.LastErrMsg().toStdString();
    TVideoFile title;
    title.Source = clip.Mkv;
    title.DestinationTitle = QStringLiteral("Pictures");
    title.Streams = decoder.SourceStreams();
    ASSERT_EQ(title.Streams.size(), 1);
    const TSourceStream& s = title.Streams[0];
    EXPECT_EQ(s.CodecName, QStringLiteral("dvd_subtitle"));
    EXPECT_TRUE(s.BitmapSubtitle);
    EXPECT_TRUE(s.Decodable) << s.NotDecodableReason.toStdString();
    title.SubtitleFiles = FindSubtitleFiles(clip.Mkv);
    ASSERT_EQ(title.SubtitleFiles.size(), 1);
    EXPECT_EQ(title.SubtitleFiles[0].Path, clip.Idx);
    EXPECT_EQ(title.SubtitleFiles[0].Language, QStringLiteral("deu")) << "from the index";
    title.Tracks = DefaultTracks(title.Streams, title.SubtitleFiles);
    ASSERT_EQ(title.Tracks.Subtitles.size(), 2);
    EXPECT_EQ(title.Tracks.Subtitles[0].StreamIndex, s.Index);
    EXPECT_TRUE(TrackChoiceMessage(title.Tracks, title.Streams, title.DestinationTitle).isEmpty());
    title.Tracks.Subtitles[0].Language = QStringLiteral("eng");
    EXPECT_TRUE(TitleTracksLog(title, 1).filter(QStringLiteral("left out")).isEmpty());
    // Trimmed to 0.5-4.5 s: the boxes show at 0.5-1.5 and 2.5-3.5 s of the title.
    title.TimeStart = 500'000;
    title.TimeEnd = 4'500'000;
    title.TrimmedLength = 4'000'000;
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        QTemporaryDir w;
        ASSERT_TRUE(ConvertTitle(title, w.path(), 1, pal));
        const TVideoStandard& standard = TVideoStandard::Of(pal);
        const TStepResult sub = AddTitleSubtitles(title, 1, w.path(), standard, false);
        ASSERT_TRUE(sub.Ok) << sub.Message.toStdString();
        const TTitleStreams planned = Planned(title, w.filePath(QStringLiteral("title1.mpg")));
        EXPECT_EQ(planned.Subtitles, (QStringList{QStringLiteral("en"), QStringLiteral("de")}));
        const QString out = AuthorOneTitle(w.path(), standard, planned);
        ASSERT_FALSE(out.isEmpty());
        const TDiscCheckResult check = CheckOneTitle(out, title, planned);
        EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
        const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-s"), out});
        EXPECT_TRUE(ls.Out.contains("Subpictures: 02")) << ls.Out.toStdString();

        const QString vob = out + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB");
        for (const int stream : {0, 1}) {
            SCOPED_TRACE(stream == 0 ? "the stream" : "the VobSub pair");
            const std::vector<TShown> shown = DecodedSubpictures(vob, stream);
            EXPECT_TRUE(ShowsAt(shown, 1.0));
            EXPECT_TRUE(ShowsAt(shown, 3.0));
            EXPECT_FALSE(ShowsAt(shown, 0.3));
            EXPECT_FALSE(ShowsAt(shown, 2.0)) << "nothing between the cues";
            EXPECT_FALSE(ShowsAt(shown, 3.8));
        }
        // The first box, 320x72 at (200, 440) of the source's 576 lines, scaled to the frame.
        const QRect box = VobSubpictureRects(vob, 0).value(0);
        const double lines = standard.FrameHeight / 576.0;
        EXPECT_NEAR(box.left(), 200, 2);
        EXPECT_NEAR(box.width(), 320, 3);
        EXPECT_NEAR(box.top(), 440 * lines, 3);
        EXPECT_NEAR(box.height(), 72 * lines, 3);
    }
}

// A 16:9 title's subtitles get a second drawing for 4:3 sets showing it letterboxed: squeezed into
// the middle three quarters of the lines like the picture, in a subpicture stream of its own that
// the IFO names as the letterbox form of each track.
TEST(TitleSubtitles, A16by9TitleGetsLetterboxDrawingsForFourByThreeSets) {
    QTemporaryDir dir, w;
    const TBitmapSubtitleClip clip = MakeBitmapSubtitleClip(dir.path());
    ASSERT_FALSE(clip.Mkv.isEmpty());
    const QString srt = Write(dir.filePath(QStringLiteral("words.srt")),
                              "1\n00:00:01,000 --> 00:00:02,000\nHello there\n");
    TVideoFile title;
    title.Source = clip.Mkv;
    title.DestinationTitle = QStringLiteral("Wide");
    title.AspectRatio = 3; // 16:9
    TSourceStream picture;
    picture.Index = 1;
    picture.Kind = TStreamKind::Subtitle;
    picture.CodecName = QStringLiteral("dvd_subtitle");
    picture.BitmapSubtitle = true;
    title.Streams << picture;
    title.Tracks.Subtitles << TSubtitleTrack{1, QString(), QStringLiteral("eng")}
                           << TSubtitleTrack{-1, srt, QStringLiteral("fra")};
    title.TimeEnd = title.TrimmedLength = 5'000'000;
    ASSERT_TRUE(ConvertTitle(title, w.path(), 1, true, true));
    const TStepResult sub = AddTitleSubtitles(title, 1, w.path(), TVideoStandard::PAL(), true);
    ASSERT_TRUE(sub.Ok) << sub.Message.toStdString();
    const QString mpg = w.filePath(QStringLiteral("title1.mpg"));
    TMpgStreams held;
    QString error;
    ASSERT_TRUE(ProbeMpgStreams(mpg, &held, &error)) << error.toStdString();
    EXPECT_EQ(held.Subpictures, 4) << "two tracks, each wide and letterboxed";

    // The picture track's first box: as drawn on the wide frame, then on the letterboxed lines.
    const QRect wide = VobSubpictureRects(mpg, 0).value(0);
    const QRect letterbox = VobSubpictureRects(mpg, 2).value(0);
    EXPECT_NEAR(wide.top(), 440, 2);
    EXPECT_NEAR(wide.height(), 72, 2);
    EXPECT_NEAR(letterbox.top(), 72 + 440 * 0.75, 2);
    EXPECT_NEAR(letterbox.height(), 72 * 0.75, 2);
    EXPECT_NEAR(letterbox.left(), wide.left(), 1);
    // The words, drawn for the 4:3 set's own pixels: wider than on the 16:9 frame.
    const QRect words = VobSubpictureRects(mpg, 1).value(0);
    const QRect boxed = VobSubpictureRects(mpg, 3).value(0);
    ASSERT_FALSE(words.isEmpty());
    ASSERT_FALSE(boxed.isEmpty());
    EXPECT_GT(boxed.width(), words.width() * 1.2);

    const TTitleStreams planned = PlannedStreams(title, held);
    const QString out = AuthorOneTitle(w.path(), TVideoStandard::PAL(), planned);
    ASSERT_FALSE(out.isEmpty());
    const TDiscCheckResult check = CheckOneTitle(out, title, planned);
    EXPECT_TRUE(check.Ok) << check.Failure.toStdString();
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-s"), out});
    EXPECT_TRUE(ls.Out.contains("Subpictures: 02")) << ls.Out.toStdString();
    // The title's program chain names, for each track, stream k as its widescreen form and
    // stream 2 + k as its letterbox form (bits 16-20 and 8-12 of the control word).
    const std::vector<uint32_t> control = SubpictureControl(out, 1);
    ASSERT_EQ(control.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(control[k] & 0x80000000u) << "stream " << k << " available";
        EXPECT_EQ((control[k] >> 16) & 0x1f, k);
        EXPECT_EQ((control[k] >> 8) & 0x1f, 2 + k);
    }
    // An IFO whose first track shows its widescreen drawing letterboxed fails the check: the
    // letterbox byte of the first control word of the title's program chain set to stream 0.
    for (const QString& name : {QStringLiteral("VTS_01_0.IFO"), QStringLiteral("VTS_01_0.BUP")}) {
        QFile ifo(out + QStringLiteral("/VIDEO_TS/") + name);
        ASSERT_TRUE(ifo.open(QIODevice::ReadOnly));
        const QByteArray bytes = ifo.readAll();
        ifo.close();
        const auto be32 = [&](qint64 at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
        const qint64 pgcit = qint64(be32(0xCC)) * 2048;
        const qint64 pgc = pgcit + be32(pgcit + 8 + 4);
        ASSERT_EQ(quint8(bytes[pgc + 0x1C + 2]), 2) << "the letterbox form of track 1";
        ASSERT_TRUE(Patch(ifo.fileName(), pgc + 0x1C + 2, QByteArray(1, '\0')));
    }
    EXPECT_EQ(CheckOneTitle(out, title, planned).Failure,
              QStringLiteral("title 1: subpicture stream 1 shows drawing 1 on 16:9 sets and 1 "
                             "letterboxed, not the planned 1 and 3"));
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

namespace {

// One line per stream of lsdvd -x: "en 2" for audio (language, channels), "en" for subpictures.
QStringList LsdvdStreams(const QString& dvd, const char* kind) {
    const TProcessResult r = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-x"), dvd});
    EXPECT_TRUE(r.Ok()) << r.Err.toStdString();
    const QRegularExpression line(
        QStringLiteral("^\\s*%1: \\d+, Language: (\\w*)").arg(QLatin1String(kind)));
    const QRegularExpression channels(QStringLiteral("Channels: (\\d+)"));
    QStringList streams;
    for (const QString& l : QString::fromUtf8(r.Out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        const QRegularExpressionMatch c = channels.match(l);
        if (m.hasMatch())
            streams << (c.hasMatch() ? m.captured(1) + QLatin1Char(' ') + c.captured(1)
                                     : m.captured(1));
    }
    return streams;
}

// HandBrake's scan of title 1 as JSON.
QJsonObject HandBrakeTitle(const QString& dvd) {
    const TProcessResult r = RunProcess(
        QStringLiteral("HandBrakeCLI"),
        {QStringLiteral("--scan"), QStringLiteral("--json"), QStringLiteral("-i"), dvd,
         QStringLiteral("-t"), QStringLiteral("1")});
    EXPECT_TRUE(r.Started) << "HandBrakeCLI is missing (scripts/install-deps.sh installs it)";
    const QByteArray out = r.Out;
    const qsizetype at = out.indexOf("JSON Title Set:");
    EXPECT_GE(at, 0) << out.toStdString() << r.Err.toStdString();
    const QByteArray json = out.mid(out.indexOf('{', at));
    return QJsonDocument::fromJson(json)
        .object()[QStringLiteral("TitleList")]
        .toArray()
        .first()
        .toObject();
}

// mpv playing title 1 with the given options for a second and a half; its output.
QString MpvPlays(const QString& dvd, const QStringList& options) {
    QStringList args{QStringLiteral("--no-config"), QStringLiteral("--vo=null"),
                     QStringLiteral("--ao=null"), QStringLiteral("--frames=40"),
                     QStringLiteral("--term-status-msg=SUBSTART=${sub-start}"),
                     QStringLiteral("--dvd-device=") + dvd};
    args << options << QStringLiteral("dvd://0");
    const TProcessResult r = RunProcess(QStringLiteral("mpv"), args, 60000);
    EXPECT_TRUE(r.Started) << "mpv is missing";
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QString::fromUtf8(r.Out + r.Err);
}

} // namespace

// A 16:9 title with English stereo and German 5.1 sound, a picture subtitle stream and a VobSub
// file, read by the players users have: lsdvd and HandBrake list the same streams (HandBrake also
// the letterbox form of each subtitle track), and mpv plays each sound and each subpicture stream.
TEST(SubtitleReaders, LsdvdHandBrakeAndMpvSeeEveryTrack) {
    QTemporaryDir dir, w;
    const TBitmapSubtitleClip clip = MakeBitmapSubtitleClip(dir.path());
    ASSERT_FALSE(clip.Mkv.isEmpty());
    ASSERT_FALSE(clip.Idx.isEmpty());
    TVideoFile title;
    title.Source = clip.Mkv;
    title.DestinationTitle = QStringLiteral("Readers");
    title.AspectRatio = 3;
    TSourceStream picture;
    picture.Index = 1;
    picture.Kind = TStreamKind::Subtitle;
    picture.CodecName = QStringLiteral("dvd_subtitle");
    picture.BitmapSubtitle = true;
    title.Streams << picture;
    title.Tracks.Audio << TAudioTrack{2, QStringLiteral("eng")} << TAudioTrack{3, QStringLiteral("deu")};
    title.Tracks.Subtitles << TSubtitleTrack{1, QString(), QStringLiteral("eng")}
                           << TSubtitleTrack{-1, clip.Idx, QStringLiteral("deu")};
    title.TimeEnd = title.TrimmedLength = 5'000'000;
    ASSERT_FALSE(MakeClip(w.path(), QStringLiteral("title1.mpg"),
                          {QStringLiteral("-i"), clip.Mkv, QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("sine=f=440:d=5"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=660:d=5"),
                           QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                           QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"),
                           QStringLiteral("-target"), QStringLiteral("pal-dvd"), QStringLiteral("-aspect"),
                           QStringLiteral("16:9"), QStringLiteral("-ac:a:0"), QStringLiteral("2"),
                           QStringLiteral("-ac:a:1"), QStringLiteral("6"), QStringLiteral("-b:a:1"),
                           QStringLiteral("384k")})
                     .isEmpty());
    const TStepResult sub = AddTitleSubtitles(title, 1, w.path(), TVideoStandard::PAL(), true);
    ASSERT_TRUE(sub.Ok) << sub.Message.toStdString();
    const TTitleStreams planned = Planned(title, w.filePath(QStringLiteral("title1.mpg")));
    ASSERT_TRUE(planned.Wide);
    const QString out = AuthorOneTitle(w.path(), TVideoStandard::PAL(), planned);
    ASSERT_FALSE(out.isEmpty());

    const QStringList audio = LsdvdStreams(out, "Audio");
    const QStringList subtitles = LsdvdStreams(out, "Subtitle");
    EXPECT_EQ(audio, (QStringList{QStringLiteral("en 2"), QStringLiteral("de 6")}));
    EXPECT_EQ(subtitles, (QStringList{QStringLiteral("en"), QStringLiteral("de")}));

    const QJsonObject scanned = HandBrakeTitle(out);
    QStringList hbAudio, hbWide, hbLetterbox;
    for (const QJsonValue& v : scanned[QStringLiteral("AudioList")].toArray())
        hbAudio << DvdLanguageCode(v.toObject()[QStringLiteral("LanguageCode")].toString()) +
                       QLatin1Char(' ') +
                       QString::number(v.toObject()[QStringLiteral("ChannelCount")].toInt());
    for (const QJsonValue& v : scanned[QStringLiteral("SubtitleList")].toArray()) {
        const QJsonObject s = v.toObject();
        const QString code = DvdLanguageCode(s[QStringLiteral("LanguageCode")].toString());
        const QJsonObject marks = s[QStringLiteral("Attributes")].toObject();
        (marks[QStringLiteral("Letterbox")].toBool() ? hbLetterbox : hbWide) << code;
    }
    EXPECT_EQ(hbAudio, audio);
    EXPECT_EQ(hbWide, subtitles);
    EXPECT_EQ(hbLetterbox, subtitles) << "each track has its letterbox form";

    for (int aid = 1; aid <= 2; ++aid) {
        SCOPED_TRACE("audio " + std::to_string(aid));
        const QString played = MpvPlays(out, {QStringLiteral("--aid=%1").arg(aid), QStringLiteral("--sid=no")});
        EXPECT_TRUE(played.contains(QStringLiteral("(+) Audio --aid=%1 --alang=%2")
                                        .arg(aid)
                                        .arg(aid == 1 ? QStringLiteral("en") : QStringLiteral("de"))))
            << played.toStdString();
        EXPECT_TRUE(played.contains(QStringLiteral("AO: [null]"))) << played.toStdString();
    }
    // Four subpicture streams: each track's widescreen and letterbox drawing. Each plays and its
    // first picture is on screen from about 1 s.
    for (int sid = 1; sid <= 4; ++sid) {
        SCOPED_TRACE("subpicture stream " + std::to_string(sid));
        const QString played = MpvPlays(out, {QStringLiteral("--aid=no"), QStringLiteral("--sid=%1").arg(sid)});
        EXPECT_TRUE(played.contains(QStringLiteral("(+) Subs  --sid=%1").arg(sid))) << played.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("SUBSTART=([0-9.]+)")).match(played);
        ASSERT_TRUE(m.hasMatch()) << "no subpicture shown: " << played.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), 1.0, 0.1);
    }
}
