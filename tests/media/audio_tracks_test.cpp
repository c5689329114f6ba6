// Every chosen audio track onto the disc: the plan (copy, re-encode, downmix, LPCM, left out),
// the multiplexed output with its tracks in the chosen order, AC-3 frames copied bit for bit,
// downmixes that never clip, and the rates that keep the multiplex within the DVD's limits.
#include "media/AudioPlan.h"
#include "media/FFDecoder.h"
#include "media/FFEncoder.h"
#include "media/TranscodeTask.h"
#include "pipeline/TitleTasks.h"
#include "support/ConvertTask.h"
#include "support/TranscodeFixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <map>

using namespace TranscodeFixtures;

namespace {

// Builds a probed source stream from only the fields the planner reads; tests that need an
// undecodable stream change Decodable and NotDecodableReason on the result.
TSourceStream Audio(int index, const char* codec, int channels, int rate, int64_t bitRate,
                    const char* language = "") {
    TSourceStream s;
    s.Index = index;
    s.CodecName = QString::fromLatin1(codec);
    s.Channels = channels;
    s.SampleRate = rate;
    s.BitRate = bitRate;
    s.Language = QString::fromLatin1(language);
    return s;
}

TTitleTracks Choose(std::initializer_list<int> streams, bool stereo = false, bool lpcm = false) {
    TTitleTracks t;
    for (int s : streams)
        t.Audio.append({s, QString()});
    t.Stereo = stereo;
    t.Lpcm = lpcm;
    return t;
}

} // namespace

TEST(PlanAudio, EachSourceGetsTheDiscFormatItNeeds) {
    struct TCase {
        const char* Name;
        TSourceStream Source;
        bool Stereo, Lpcm;
        bool Copy;
        TAudioCodec Codec;
        int Channels;
        int64_t BitRate;
        bool Downmix;
        const char* LogHas;
    };
    // Each row is one source alone, planned with the row's stereo and LPCM flags, and the exact
    // track the plan must make. The LPCM rate 1536000 is 48000 Hz times 16 bits times 2 channels.
    const TCase cases[] = {
        {"ac3 48k 448k 5.1 is copied", Audio(1, "ac3", 6, 48000, 448000), false, false, true,
         TAudioCodec::Ac3, 6, 448000, false, "copied unchanged"},
        {"ac3 stereo 192k is copied", Audio(1, "ac3", 2, 48000, 192000), false, false, true,
         TAudioCodec::Ac3, 2, 192000, false, "copied unchanged"},
        {"ac3 640k is re-encoded as 5.1", Audio(1, "ac3", 6, 48000, 640000), false, false, false,
         TAudioCodec::Ac3, 6, 448000, false, "640 kbit/s, a DVD allows at most 448"},
        {"ac3 44.1k is re-encoded", Audio(1, "ac3", 2, 44100, 192000), false, false, false,
         TAudioCodec::Ac3, 2, kAc3StereoRate, false, "44100 Hz"},
        {"ac3 of unknown rate is re-encoded", Audio(1, "ac3", 6, 48000, 0), false, false, false,
         TAudioCodec::Ac3, 6, 448000, false, "re-encoded"},
        {"aac 5.1 becomes ac3 5.1 448k", Audio(1, "aac", 6, 48000, 384000), false, false, false,
         TAudioCodec::Ac3, 6, 448000, false, "AAC is not DVD audio"},
        {"7.1 becomes ac3 5.1", Audio(1, "aac", 8, 48000, 0), false, false, false,
         TAudioCodec::Ac3, 6, 448000, false, "re-encoded"},
        {"stereo aac becomes ac3 stereo", Audio(1, "aac", 2, 44100, 128000), false, false, false,
         TAudioCodec::Ac3, 2, kAc3StereoRate, false, "re-encoded to AC-3 stereo 224 kbit/s"},
        {"mono becomes ac3 stereo", Audio(1, "mp3", 1, 44100, 64000), false, false, false,
         TAudioCodec::Ac3, 2, kAc3StereoRate, false, "re-encoded"},
        {"stereo flag downmixes a copyable 5.1", Audio(1, "ac3", 6, 48000, 448000), true, false,
         false, TAudioCodec::Ac3, 2, kAc3StereoRate, true, "downmixed to AC-3 stereo"},
        {"stereo flag keeps stereo ac3 as it is", Audio(1, "ac3", 2, 48000, 192000), true, false,
         false, TAudioCodec::Ac3, 2, kAc3StereoRate, false, "re-encoded"},
        {"lpcm of 5.1 is a stereo downmix", Audio(1, "aac", 6, 48000, 0), false, true, false,
         TAudioCodec::Lpcm, 2, 1536000, true, "downmixed to LPCM stereo"},
        {"lpcm even from copyable ac3", Audio(1, "ac3", 2, 48000, 192000), false, true, false,
         TAudioCodec::Lpcm, 2, 1536000, false, "LPCM"},
    };
    // Every case is planned on its own, with stream 1 as the only choice, so exactly one track and
    // one log line are expected.
    for (const TCase& c : cases) {
        const TAudioPlan plan = PlanAudio(Choose({1}, c.Stereo, c.Lpcm), {c.Source});
        ASSERT_EQ(plan.Tracks.size(), 1) << c.Name;
        const TAudioPlanTrack& t = plan.Tracks[0];
        EXPECT_EQ(t.StreamIndex, 1) << c.Name;
        EXPECT_EQ(t.Copy, c.Copy) << c.Name;
        EXPECT_EQ(t.Codec, c.Codec) << c.Name;
        EXPECT_EQ(t.Channels, c.Channels) << c.Name;
        EXPECT_EQ(t.BitRate, c.BitRate) << c.Name;
        EXPECT_EQ(t.Downmix, c.Downmix) << c.Name;
        // One chosen, usable stream gives exactly one log line; the row's LogHas is looked for
        // inside it, not matched whole.
        ASSERT_EQ(plan.Log.size(), 1) << c.Name;
        EXPECT_TRUE(plan.Log[0].contains(QString::fromLatin1(c.LogHas)))
            << c.Name << ": " << plan.Log[0].toStdString();
    }
}

TEST(PlanAudio, KeepsTheChosenOrderAndSaysWhatIsLeftOut) {
    // Stream 3 cannot be decoded, stream 9 does not exist, and stream 4 is not chosen; only
    // streams 2 and 1 can reach the plan, in that order.
    TSourceStream broken = Audio(3, "truehd", 8, 48000, 0, "fra");
    broken.Decodable = false;
    broken.NotDecodableReason = QStringLiteral("no decoder");
    const TSourceStreams streams = {Audio(1, "aac", 2, 48000, 0, "eng"),
                                    Audio(2, "ac3", 6, 48000, 448000, "deu"), broken,
                                    Audio(4, "mp3", 2, 44100, 0, "ita")};
    TTitleTracks chosen = Choose({2, 1, 3, 9});
    // Audio[1] is the entry for source stream 1, so its track gets this language instead of the
    // source's "eng".
    chosen.Audio[1].Language = QStringLiteral("spa"); // the user renamed the track
    const TAudioPlan plan = PlanAudio(chosen, streams);
    ASSERT_EQ(plan.Tracks.size(), 2);
    EXPECT_EQ(plan.Tracks[0].StreamIndex, 2);
    EXPECT_EQ(plan.Tracks[0].Language, QStringLiteral("deu"));
    EXPECT_TRUE(plan.Tracks[0].Copy);
    EXPECT_EQ(plan.Tracks[1].StreamIndex, 1);
    EXPECT_EQ(plan.Tracks[1].Language, QStringLiteral("spa"));
    const QString log = plan.Log.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("stream 3 (fra, TRUEHD, 8 channels, 48000 Hz) left "
                                            "out: it cannot be decoded (no decoder)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("stream 9 left out: the source has no such")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("stream 4 (ita, MP3, stereo, 44100 Hz) left out: "
                                            "not chosen")))
        << log.toStdString();
    // Stream 2 is copied at its own 448000 and stream 1, stereo AAC, is re-encoded at the stereo
    // AC-3 rate; these two rates add up to the plan's rate.
    EXPECT_EQ(AudioPlanRate(plan.Tracks), 448000 + kAc3StereoRate);
}

TEST(PlanAudio, NoUsableTrackGivesOneSilentTrack) {
    TSourceStream broken = Audio(1, "truehd", 8, 48000, 0);
    broken.Decodable = false;
    // An empty choice and a choice of only an undecodable stream must both end in the same single
    // silent track, which has no source stream (-1).
    for (const TTitleTracks& chosen : {Choose({}), Choose({1})}) {
        const TAudioPlan plan = PlanAudio(chosen, {broken});
        ASSERT_EQ(plan.Tracks.size(), 1);
        EXPECT_EQ(plan.Tracks[0], SilentTrack());
        EXPECT_EQ(plan.Tracks[0].StreamIndex, -1);
        EXPECT_TRUE(plan.Log.last().contains(QStringLiteral("silent")));
    }
}

// A title never probed for its streams keeps the source's best stream; a probed one gets its
// choice, "no audio" included.
TEST(PlanAudio, TitleTasksTakeThePlanOnlyFromProbedTitles) {
    // This title has no Streams, so it counts as never probed.
    TVideoFile old;
    old.Source = QStringLiteral("/x/a.mkv");
    old.DestinationTitle = QStringLiteral("Holiday");
    TVideoFile probed = old;
    probed.Streams = {Audio(1, "aac", 2, 48000, 0, "eng"), Audio(2, "ac3", 6, 48000, 448000)};
    probed.Tracks = Choose({2});
    probed.Tracks.Subtitles = {{5, QString(), QStringLiteral("eng")}};
    TVideoFile mute = probed;
    mute.Tracks = Choose({});
    TInputOptions in;
    TOutputOptions out;

    // An empty Audio list in the output options is how a title without a plan keeps the source's
    // best stream.
    TitleTaskOptions(old, 1, TVideoStandard::PAL(), QStringLiteral("/w"), &in, &out);
    EXPECT_TRUE(out.Audio.isEmpty());
    EXPECT_TRUE(TitleTracksLog(old, 1).isEmpty());

    TitleTaskOptions(probed, 1, TVideoStandard::NTSC(), QStringLiteral("/w"), &in, &out);
    ASSERT_EQ(out.Audio.size(), 1);
    EXPECT_TRUE(out.Audio[0].Copy);
    EXPECT_EQ(out.SubtitleTracks, 1);
    // The second argument is the number shown in the "Title 2" prefix; the log is the chosen
    // track, then the stream left out.
    const QStringList log = TitleTracksLog(probed, 2);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Title 2 \"Holiday\": Audio track 1: stream 2")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("stream 1 (eng, AAC, stereo, 48000 Hz) left out")));

    // Choosing no audio on a probed title still gives the disc one track, the silent one.
    TitleTaskOptions(mute, 1, TVideoStandard::PAL(), QStringLiteral("/w"), &in, &out);
    ASSERT_EQ(out.Audio.size(), 1);
    EXPECT_EQ(out.Audio[0].StreamIndex, -1);
}

TEST(PlanAudio, PictureRateLeavesRoomForEveryTrack) {
    TTranscodeTaskEntry one;
    EXPECT_EQ(one.SideRate(), 448000); // no plan: one AC-3 track as always
    EXPECT_EQ(one.PeakVideoRate(), 9000000);

    TTranscodeTaskEntry many;
    // Stream 1 is copied at 448000, stream 2 becomes AC-3 stereo and stream 3 becomes AC-3 5.1 at
    // 448000; with two subtitle tracks this is the side rate on the next check.
    many.Output.Audio = PlanAudio(Choose({1, 2, 3}), {Audio(1, "ac3", 6, 48000, 448000),
                                                     Audio(2, "aac", 2, 48000, 0),
                                                     Audio(3, "aac", 6, 48000, 0)})
                            .Tracks;
    many.Output.SubtitleTracks = 2;
    EXPECT_EQ(many.SideRate(), 448000 + kAc3StereoRate + 448000 + 2 * kSubpictureRate);
    // Picture and the rest within the 10.08 Mbit/s of the multiplex, its headers included.
    EXPECT_LE((many.PeakVideoRate() + many.SideRate()) * 106 / 100, 10080000);
    EXPECT_LE(many.PeakVideoRate(), 9800000);

    // Each title's tracks come out of the disc's video rate; a disc plan with more audio gets
    // less picture, and its titles still fit.
    const int64_t hour = 3600LL * 1000000;
    // Two hours in microseconds; the third argument is the side rate that comes out of the disc's
    // rate before the picture gets its share.
    const int64_t plain = TFFEncoder::FitVideoBitRate(2 * hour, TDiscType::DVD5);
    const int64_t rich = TFFEncoder::FitVideoBitRate(2 * hour, TDiscType::DVD5, many.SideRate());
    EXPECT_LT(rich, plain - 600000);
    EXPECT_LE(TFFEncoder::PlannedTitleBytes(2 * hour, rich, many.SideRate()),
              TFFEncoder::DiscCapacityBytes(TDiscType::DVD5));

    // Eight LPCM tracks cannot fit beside any picture: registration says so.
    QTemporaryDir dir;
    // Registration is checked with real file names in a temporary folder, so ResolveOutput sees a
    // full DVD task.
    TTranscodeTaskEntry lpcm;
    lpcm.InputName = dir.filePath(QStringLiteral("in.mkv"));
    lpcm.OutputName = dir.filePath(QStringLiteral("out.mpg"));
    lpcm.Output.TargetType = ttDVD;
    lpcm.Output.NormType = ntPAL;
    // Eight LPCM stereo tracks at 1536 kbit/s each make 8 × 1536 = 12288 kbit/s, more than the
    // whole multiplex; two (3072 kbit/s) still fit.
    for (int i = 0; i < 8; ++i)
        lpcm.Output.Audio.append(
            PlanAudio(Choose({1}, false, true), {Audio(1, "aac", 2, 48000, 0)}).Tracks[0]);
    QString err;
    EXPECT_FALSE(ResolveOutput(lpcm, &err));
    EXPECT_TRUE(err.contains(QStringLiteral("8 audio tracks (12288 kbit/s)"))) << err.toStdString();
    lpcm.Output.Audio.resize(2);
    EXPECT_TRUE(ResolveOutput(lpcm, &err)) << err.toStdString();
}

// ---- conversions -------------------------------------------------------------------------------

namespace {

// Created once in SetUpTestSuite and deleted in TearDownTestSuite; Path dereferences it, so it may
// only be used by tests of AudioTracksTest.
QTemporaryDir* gDir = nullptr;

QString Path(const QString& name) {
    return gDir->filePath(name);
}

// Splitting on spaces means no single argument may hold a space; the filter expressions below are
// written without any for this reason.
QStringList Args(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class AudioTracksTest : public ::testing::Test {
protected:
    // Builds the four sources every test of this suite reads: tracks.mkv, late.mkv, loud_ac3.mkv
    // and loud_aac.mkv. Because "%1" is replaced after the command is split, a path with spaces
    // stays one argument.
    static void SetUpTestSuite() {
        gDir = new QTemporaryDir();
        ASSERT_TRUE(gDir->isValid());
        // NTSC picture; stereo AAC (eng) and AC-3 5.1 at 448 kbit/s (deu), 3 s.
        ASSERT_TRUE(Ffmpeg(Args(QStringLiteral(
            "-f lavfi -i testsrc=s=160x120:r=30000/1001:d=3 "
            "-f lavfi -i sine=f=440:d=3:sample_rate=48000 "
            "-f lavfi -i aevalsrc=0.3*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.3*sin(2*PI*550*t)|"
            "0.1*sin(2*PI*60*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*770*t):c=5.1(side):s=48000:d=3 "
            "-map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a:0 aac -ac:a:0 2 -c:a:1 ac3 -b:a:1 448k "
            "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu %1"))
                               .replaceInStrings(QStringLiteral("%1"), Path("tracks.mkv"))));
        // PAL picture of 3 s with an AC-3 5.1 sound only from 1 s to 2 s.
        ASSERT_TRUE(Ffmpeg(Args(QStringLiteral(
            "-f lavfi -i testsrc=s=160x120:r=25:d=3 -itsoffset 1 -f lavfi -i "
            "aevalsrc=0.25*sin(2*PI*440*t):c=5.1(side):s=48000:d=1 "
            "-map 0:v -map 1:a -c:v mpeg4 -c:a ac3 -b:a 384k %1"))
                               .replaceInStrings(QStringLiteral("%1"), Path("late.mkv"))));
        // Every channel of a 5.1 sound a sine at -6 dBFS, in phase: a downmix that adds them up
        // without scaling clips.
        for (const char* codec : {"ac3", "aac"})
            ASSERT_TRUE(Ffmpeg(Args(QStringLiteral(
                "-f lavfi -i testsrc=s=160x120:r=25:d=2 -f lavfi -i "
                "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=2,pan=5.1(side)|FL=c0|FR=c0|FC=c0|"
                "LFE=c0|SL=c0|SR=c0 -map 0:v -map 1:a -c:v mpeg4 -c:a %1 -b:a 448k %2"))
                                   .replaceInStrings(QStringLiteral("%1"), QString::fromLatin1(codec))
                                   .replaceInStrings(QStringLiteral("%2"),
                                                     Path(QStringLiteral("loud_%1.mkv")
                                                              .arg(QString::fromLatin1(codec))))));
    }
    // Deleting the QTemporaryDir removes the folder and every file the tests wrote into it.
    static void TearDownTestSuite() {
        delete gDir;
        gDir = nullptr;
    }

    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value; on failure the streams come back as the decoder gives them.
    static TSourceStreams Streams(const QString& file) {
        TFFDecoder decoder;
        EXPECT_TRUE(decoder.LoadFile(file)) << decoder.LastErrMsg().toStdString();
        return decoder.SourceStreams();
    }

    // Converts one title with this audio plan on the calling thread; the error, empty when fine.
    static QString Convert(const QString& in, const QString& out, TOptionNormType norm,
                           const TAudioPlanTracks& audio, int64_t start = -1) {
        // A start of -1 is what the tests pass for an untrimmed conversion; otherwise it is a trim
        // point in microseconds.
        TInputOptions io;
        io.TimeStart = start;
        TOutputOptions o;
        o.TargetType = ttDVD;
        o.NormType = norm;
        o.Audio = audio;
        return ConvertOneTask(in, io, out, o);
    }
};

// One audio stream of the output as ffprobe reports it; Start is in seconds.
struct TOutStream {
    int Id = 0;
    QString Codec;
    int Channels = 0;
    double Start = 0;
};

// The audio streams of a program stream by their stream id (0x80.. AC-3, 0xA0.. LPCM).
std::map<int, TOutStream> AudioStreams(const QString& file) {
    QString out;
    EXPECT_EQ(RunProgram(QStringLiteral("ffprobe"),
                         Args(QStringLiteral("-v error -select_streams a -show_entries "
                                             "stream=id,codec_name,channels,start_time "
                                             "-of compact=p=0")) +
                             QStringList{file},
                         &out),
              0)
        << out.toStdString();
    std::map<int, TOutStream> streams;
    // Each line of ffprobe's compact output is one stream, fields separated by '|' as key=value.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        std::map<QString, QString> f;
        for (const QString& field : line.trimmed().split(QLatin1Char('|'))) {
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            // A field without '=', or with an empty key, is skipped rather than stored.
            if (eq > 0)
                f[field.left(eq)] = field.mid(eq + 1);
        }
        TOutStream s;
        // The stream id is read as hexadecimal so it matches keys such as 0x80; a second stream
        // with the same id replaces the first in the map.
        s.Id = f[QStringLiteral("id")].toInt(nullptr, 16);
        s.Codec = f[QStringLiteral("codec_name")];
        s.Channels = f[QStringLiteral("channels")].toInt();
        s.Start = f[QStringLiteral("start_time")].toDouble();
        streams[s.Id] = s;
    }
    return streams;
}

// The raw AC-3 frames of an audio stream ("0:a:1", "0:i:0x80").
QByteArray Ac3Frames(const QString& file, const QString& map) {
    // The name comes from a hash of file and map, so extractions of different streams do not
    // overwrite each other's raw file.
    const QString raw = Path(QStringLiteral("raw%1.ac3").arg(qHash(file + map)));
    EXPECT_TRUE(Ffmpeg({QStringLiteral("-i"), file, QStringLiteral("-map"), map,
                        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                        QStringLiteral("ac3"), raw}));
    QFile f(raw);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Peak level in dBFS over every channel of an audio stream, from `from` seconds on the stream's
// own clock for `length` seconds (0: to its end).
double PeakDb(const QString& file, const QString& map, double from = 0, double length = 0) {
    QString out;
    QString filter =
        QStringLiteral("asetpts=PTS-STARTPTS,atrim=start=%1").arg(from);
    if (length > 0)
        filter += QStringLiteral(":duration=%1").arg(length);
    RunProgram(QStringLiteral("ffmpeg"),
               {QStringLiteral("-hide_banner"), QStringLiteral("-i"), file, QStringLiteral("-map"),
                map, QStringLiteral("-af"),
                filter + QStringLiteral(",astats=measure_perchannel=none:measure_overall=Peak_level"),
                QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
               &out);
    static const QRegularExpression re(QStringLiteral("Peak level dB: (-?[0-9.]+|-inf)"));
    const auto m = re.match(out);
    EXPECT_TRUE(m.hasMatch()) << out.toStdString();
    // Without a match the result is 100 dB, above any real peak, so a caller's "less than" checks
    // fail too.
    return m.hasMatch() ? m.captured(1).toDouble() : 100;
}

} // namespace

TEST_F(AudioTracksTest, TracksInChosenOrderWithAc3FramesCopiedBitForBit) {
    const QString src = Path("tracks.mkv");
    const TSourceStreams streams = Streams(src);
    ASSERT_EQ(streams.size(), 2);
    TTitleTracks chosen = Choose({2, 1}); // the German 5.1 first
    const TAudioPlan plan = PlanAudio(chosen, streams);
    ASSERT_EQ(plan.Tracks.size(), 2);
    ASSERT_TRUE(plan.Tracks[0].Copy) << plan.Log.join(QLatin1Char('\n')).toStdString();

    const QByteArray source = Ac3Frames(src, QStringLiteral("0:a:1"));
    // 448000 bit/s × 1536 samples / 48000 Hz / 8 = 1792 bytes; every frame of a constant-rate AC-3
    // stream has this size, which the next check relies on.
    const int frame = 448000 * 1536 / 48000 / 8; // bytes of one AC-3 frame at 448 kbit/s
    ASSERT_EQ(source.size() % frame, 0);
    const int sourceFrames = source.size() / frame;

    // The output starts with the first picture (untrimmed) or at the trim point; the copied
    // track with the first whole AC-3 frame from there on, at its own distance from it.
    TFileFacts facts;
    ASSERT_TRUE(Probe(src, &facts));
    ASSERT_TRUE(facts.Video());
    // Video, the AAC track and the AC-3 track in that order, so index 2 is the AC-3 stream that is
    // copied.
    ASSERT_EQ(facts.Streams.size(), 3u);
    ASSERT_EQ(facts.Streams[2].CodecName, QStringLiteral("ac3"));
    const double firstFrameTime = facts.Streams[2].StartTime;
    struct TCase {
        const char* Name;
        int64_t Start; // microseconds
        double OutputStart;
    };
    for (const TCase& c : {TCase{"untrimmed", -1, facts.Video()->StartTime},
                           TCase{"trimmed at 1 s", 1000000, 1.0}}) {
        // The first source frame starting at or after the output's start, at 32 ms per frame. For
        // example, frames from 0 s and a trim at 1 s give ceil(31.25) = 32, and offset = 32 ×
        // 0.032 − 1 = 0.024 s. The 1e-6 keeps an exact boundary such as 30.000000001 from rounding
        // up to the next frame.
        const int firstFrame =
            static_cast<int>(std::ceil((c.OutputStart - firstFrameTime) / 0.032 - 1e-6));
        const double offset = firstFrameTime + firstFrame * 0.032 - c.OutputStart;
        const QString out = Path(QStringLiteral("tracks_%1.mpg").arg(c.Start));
        // Plan track 0 is stream 2 (the 5.1), so it must come out as stream id 0x80 and the stereo
        // track as 0x81.
        const QString err = Convert(src, out, ntNTSC, plan.Tracks, c.Start);
        ASSERT_TRUE(err.isEmpty()) << c.Name << ": " << err.toStdString();
        const auto audio = AudioStreams(out);
        ASSERT_EQ(audio.size(), 2u) << c.Name;
        ASSERT_TRUE(audio.count(0x80) && audio.count(0x81)) << c.Name;
        EXPECT_EQ(audio.at(0x80).Codec, QStringLiteral("ac3"));
        EXPECT_EQ(audio.at(0x80).Channels, 6) << c.Name << ": the 5.1 track comes first";
        EXPECT_EQ(audio.at(0x81).Codec, QStringLiteral("ac3"));
        EXPECT_EQ(audio.at(0x81).Channels, 2);

        // "0:i:0x80" picks the output stream by its program-stream id, not by its position.
        const QByteArray copied = Ac3Frames(out, QStringLiteral("0:i:0x80"));
        const int whole = sourceFrames - firstFrame;
        // The last expected frame is left out of the comparison, so the check does not depend on
        // whether the final frame reaches the output.
        ASSERT_GE(copied.size(), (whole - 1) * frame) << c.Name;
        const QByteArray expected = source.mid(firstFrame * frame, (whole - 1) * frame);
        EXPECT_TRUE(copied.startsWith(expected))
            << c.Name << ": the source's frames from frame " << firstFrame << " on, unchanged";
        TFileFacts file;
        ASSERT_TRUE(Probe(out, &file));
        ASSERT_TRUE(file.Video());
        // Within 2 ms the copied track keeps the offset worked out above relative to the output's
        // first picture.
        EXPECT_NEAR(audio.at(0x80).Start - file.Video()->StartTime, offset, 0.002)
            << c.Name << ": the first frame keeps its distance to the picture";
    }
}

// A copied track that starts after the picture and ends before it is completed with silent AC-3
// frames of its own format: the sound stays where it was and the track lasts as long as the
// picture.
TEST_F(AudioTracksTest, CopiedTrackIsPaddedWithSilenceOfItsOwnFormat) {
    const QString src = Path("late.mkv");
    // The AC-3 track of late.mkv starts at 1 s and lasts 1 s, while the picture lasts 3 s.
    const TAudioPlan plan = PlanAudio(Choose({1}), Streams(src));
    ASSERT_EQ(plan.Tracks.size(), 1);
    ASSERT_TRUE(plan.Tracks[0].Copy) << plan.Log.join(QLatin1Char('\n')).toStdString();
    const QString out = Path("late.mpg");
    const QString err = Convert(src, out, ntPAL, plan.Tracks);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();

    // 384000 × 1536 / 48000 / 8 = 1536 bytes per frame of this source.
    const int frame = 384000 * 1536 / 48000 / 8;
    const QByteArray source = Ac3Frames(src, QStringLiteral("0:a:0"));
    const QByteArray copied = Ac3Frames(out, QStringLiteral("0:i:0x80"));
    ASSERT_EQ(copied.size() % frame, 0) << "every frame, silent ones too, in the source's format";
    // 3 s at 48000 Hz is 144000 samples, 93.75 frames of 1536 samples; 93 whole frames minus one
    // of slack gives at least 92.
    EXPECT_GE(copied.size() / frame, 3 * 48000 / 1536 - 1) << "as long as the picture";
    // Every source frame but the last must appear unchanged and contiguous inside the padded
    // track.
    EXPECT_TRUE(copied.contains(source.left(source.size() - frame)))
        << "the source's frames, unchanged and in a row";
    // The windows stop 0.1 s short of the sound's edges at 1 s and 2 s, so frame borders do not
    // blur the check; the 0.25 sine peaks near −12 dBFS.
    EXPECT_LT(PeakDb(out, QStringLiteral("0:a:0"), 0, 0.9), -60) << "silence before the sound";
    EXPECT_NEAR(PeakDb(out, QStringLiteral("0:a:0"), 1.1, 0.8), -12, 1) << "the sound at 1 s";
    EXPECT_LT(PeakDb(out, QStringLiteral("0:a:0"), 2.1), -60) << "silence after it";
}

TEST_F(AudioTracksTest, DownmixNeverLiftsThePeak) {
    struct TCase {
        const char* Source;
        bool Stereo;
        int Channels;
    };
    // AC-3 and AAC downmixed to stereo, and AAC re-encoded as 5.1; none of the three can be
    // copied.
    for (const TCase& c : {TCase{"ac3", true, 2}, TCase{"aac", true, 2}, TCase{"aac", false, 6}}) {
        const QString src = Path(QStringLiteral("loud_%1.mkv").arg(QString::fromLatin1(c.Source)));
        const QString out = Path(QStringLiteral("loud_%1_%2.mpg")
                                     .arg(QString::fromLatin1(c.Source))
                                     .arg(c.Channels));
        const TAudioPlan plan = PlanAudio(Choose({1}, c.Stereo), Streams(src));
        ASSERT_EQ(plan.Tracks.size(), 1);
        ASSERT_FALSE(plan.Tracks[0].Copy);
        const QString err = Convert(src, out, ntPAL, plan.Tracks);
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
        const auto audio = AudioStreams(out);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio.begin()->second.Channels, c.Channels);
        // The peak over all channels of the source, the −6 dBFS sine as its encoder left it.
        const double in = PeakDb(src, QStringLiteral("0:a:0"));
        const double outPeak = PeakDb(out, QStringLiteral("0:a:0"));
        // -6 dBFS and the overshoot of the source's own encoder.
        EXPECT_GE(in, -6.3) << c.Source;
        // The encoder's own error on a sine stays within a tenth of a dB; an unscaled downmix
        // lifts the peak by several dB.
        EXPECT_LE(outPeak, in + 0.1) << c.Source << " to " << c.Channels << " channels";
        // The lower bound keeps a downmix from passing by turning the sound down far.
        EXPECT_GE(outPeak, -7.0) << c.Source << ": the sound is kept at its level";
    }
}

TEST_F(AudioTracksTest, LpcmTracksAreStereoDvdPcm) {
    const QString src = Path("tracks.mkv");
    // The LPCM flag gives both tracks as stereo PCM, the 5.1 AC-3 track too.
    const TAudioPlan plan = PlanAudio(Choose({1, 2}, false, true), Streams(src));
    const QString out = Path("lpcm.mpg");
    const QString err = Convert(src, out, ntPAL, plan.Tracks);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    const auto audio = AudioStreams(out);
    ASSERT_EQ(audio.size(), 2u);
    // LPCM tracks take ids from 0xA0 on, in the plan's order.
    for (int id : {0xA0, 0xA1}) {
        ASSERT_TRUE(audio.count(id)) << id;
        EXPECT_EQ(audio.at(id).Codec, QStringLiteral("pcm_dvd"));
        EXPECT_EQ(audio.at(id).Channels, 2);
    }
    TFileFacts facts;
    ASSERT_TRUE(Probe(out, &facts));
    // The LPCM tracks must not cut the 3 s source short or make it longer.
    EXPECT_NEAR(facts.Duration, 3.0, 0.1);
}
