// Probing lists every audio and subtitle stream of a file with its tags and marks, and tells the
// streams the FFmpeg libraries cannot decode.
#include "media/FFDecoder.h"
#include "support/TranscodeFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace TranscodeFixtures;

namespace {

// Two SRT cues; the setup writes them to in.srt, and both test files take their subtitle track
// from that file.
const QString kSrt = QStringLiteral("1\n00:00:00,200 --> 00:00:00,800\nHello\n\n"
                                    "2\n00:00:01,000 --> 00:00:01,500\nWorld\n");

// The suite builds tracks.mkv and text.mp4 once, in a temporary directory shared by every test.
// The unknown-decoder test also reads tracks.mkv to make its own file, so it relies on this setup
// having succeeded.
class SourceStreamsTest : public ::testing::Test {
protected:
    // An ASSERT inside this static void function returns only from the setup. If one fails, the
    // later files are never made, and each test then fails when it loads its file.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir();
        ASSERT_TRUE(Dir->isValid());
        QFile srt(Dir->filePath(QStringLiteral("in.srt")));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write(kSrt.toUtf8());
        srt.close();
        // The ffmpeg arguments are written as one string and split on spaces, which only works
        // while no single argument holds a space.
        const QString video = QStringLiteral("-f lavfi -i testsrc=s=160x120:r=25:d=2");
        // Stereo AAC (eng, default), AC-3 5.1 at 448 kbit/s (German tagged "deu", titled) and an
        // SRT track (eng, forced).
        QStringList mkv = video.split(QLatin1Char(' '));
        // The input order fixes the stream numbers: 0 is the video, 1 the 440 Hz sine, 2 the 220
        // Hz sine and 3 in.srt. The -map options keep that order, so the output's audio streams
        // are 1 and 2 and its subtitle is 3, as the tests expect.
        mkv << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
            << QStringLiteral("sine=f=440:d=2:sample_rate=48000") << QStringLiteral("-f")
            << QStringLiteral("lavfi") << QStringLiteral("-i")
            << QStringLiteral("sine=f=220:d=2:sample_rate=48000") << QStringLiteral("-i")
            << Dir->filePath(QStringLiteral("in.srt"))
            << QStringLiteral("-map 0:v -map 1:a -map 2:a -map 3:s -c:v mpeg4 -c:a:0 aac -ac:a:0 2 "
                              "-c:a:1 ac3 -ac:a:1 6 -b:a:1 448k -c:s srt "
                              "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu "
                              "-metadata:s:s:0 language=eng -disposition:a:0 default "
                              "-disposition:a:1 0 -disposition:s:0 forced")
                   .split(QLatin1Char(' '))
            << QStringLiteral("-metadata:s:a:1") << QStringLiteral("title=Deutsch 5.1")
            << Dir->filePath(QStringLiteral("tracks.mkv"));
        // The title is passed as separate list items after the split, because "Deutsch 5.1"
        // contains a space and would otherwise be cut in two.
        ASSERT_TRUE(Ffmpeg(mkv));
        // A mov_text track tagged with the bibliographic code of French.
        QStringList mp4 = video.split(QLatin1Char(' '));
        // The language is written as "fre"; Mp4TextTrack expects it to come back as "fra".
        mp4 << QStringLiteral("-i") << Dir->filePath(QStringLiteral("in.srt"))
            << QStringLiteral("-c:v mpeg4 -c:s mov_text -metadata:s:s:0 language=fre")
                   .split(QLatin1Char(' '))
            << Dir->filePath(QStringLiteral("text.mp4"));
        ASSERT_TRUE(Ffmpeg(mp4));
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    // EXPECT is used instead of ASSERT because this function returns a value. If loading fails,
    // the test still continues with whatever SourceStreams gives back.
    static TSourceStreams Streams(const QString& name) {
        TFFDecoder decoder;
        EXPECT_TRUE(decoder.LoadFile(Dir->filePath(name))) << qPrintable(decoder.LastErrMsg());
        return decoder.SourceStreams();
    }
    static QTemporaryDir* Dir;
};

QTemporaryDir* SourceStreamsTest::Dir = nullptr;

} // namespace

TEST_F(SourceStreamsTest, MatroskaWithTwoLanguagesAndSubtitles) {
    const TSourceStreams streams = Streams(QStringLiteral("tracks.mkv"));
    // Index keeps the container's numbering, with the video at 0, so the listed streams start at
    // 1.
    ASSERT_EQ(streams.size(), 3); // the video stream is not listed

    const TSourceStream& aac = streams[0];
    EXPECT_EQ(aac.Index, 1);
    EXPECT_EQ(aac.Kind, TStreamKind::Audio);
    EXPECT_EQ(aac.CodecName, QStringLiteral("aac"));
    EXPECT_EQ(aac.Channels, 2);
    EXPECT_EQ(aac.ChannelLayout, QStringLiteral("stereo"));
    EXPECT_EQ(aac.SampleRate, 48000);
    EXPECT_EQ(aac.Language, QStringLiteral("eng"));
    EXPECT_TRUE(aac.Title.isEmpty());
    EXPECT_TRUE(aac.Default);
    EXPECT_FALSE(aac.Forced);
    EXPECT_TRUE(aac.Decodable);
    EXPECT_TRUE(aac.NotDecodableReason.isEmpty());

    const TSourceStream& ac3 = streams[1];
    EXPECT_EQ(ac3.Index, 2);
    EXPECT_EQ(ac3.Kind, TStreamKind::Audio);
    EXPECT_EQ(ac3.CodecName, QStringLiteral("ac3"));
    EXPECT_EQ(ac3.Channels, 6);
    EXPECT_TRUE(ac3.ChannelLayout.startsWith(QStringLiteral("5.1")))
        << qPrintable(ac3.ChannelLayout);
    EXPECT_EQ(ac3.SampleRate, 48000);
    // 448000 is the -b:a:1 448k set when the file was made.
    EXPECT_EQ(ac3.BitRate, 448000);
    // Matroska stores the bibliographic "ger"; it reads back as the one form, "deu".
    EXPECT_EQ(ac3.Language, QStringLiteral("deu"));
    EXPECT_EQ(ac3.Title, QStringLiteral("Deutsch 5.1"));
    EXPECT_FALSE(ac3.Default);
    EXPECT_TRUE(ac3.Decodable);

    const TSourceStream& srt = streams[2];
    EXPECT_EQ(srt.Index, 3);
    EXPECT_EQ(srt.Kind, TStreamKind::Subtitle);
    EXPECT_EQ(srt.CodecName, QStringLiteral("subrip"));
    EXPECT_EQ(srt.Language, QStringLiteral("eng"));
    EXPECT_TRUE(srt.Forced);
    EXPECT_FALSE(srt.Default);
    EXPECT_FALSE(srt.BitmapSubtitle);
    EXPECT_TRUE(srt.Decodable);
    // Subtitle streams report no channels.
    EXPECT_EQ(srt.Channels, 0);

    // What a new title of this file carries: both sound tracks, the forced subtitle shown.
    const TTitleTracks tracks = DefaultTracks(streams);
    // Both audio streams are kept in stream order. ShownSubtitle 0 is the position in Subtitles of
    // the forced English track.
    ASSERT_EQ(tracks.Audio.size(), 2);
    EXPECT_EQ(tracks.Audio[0].StreamIndex, 1);
    EXPECT_EQ(tracks.Audio[1].Language, QStringLiteral("deu"));
    ASSERT_EQ(tracks.Subtitles.size(), 1);
    EXPECT_EQ(tracks.ShownSubtitle, 0);
}

TEST_F(SourceStreamsTest, Mp4TextTrack) {
    const TSourceStreams streams = Streams(QStringLiteral("text.mp4"));
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].Index, 1);
    EXPECT_EQ(streams[0].Kind, TStreamKind::Subtitle);
    EXPECT_EQ(streams[0].CodecName, QStringLiteral("mov_text"));
    // The bibliographic "fre" stored in the MP4 comes back as "fra".
    EXPECT_EQ(streams[0].Language, QStringLiteral("fra"));
    EXPECT_FALSE(streams[0].BitmapSubtitle);
    EXPECT_TRUE(streams[0].Decodable);
}

TEST_F(SourceStreamsTest, AStreamWithoutDecoderIsListedWithTheReason) {
    // The AC-3 track's codec ID rewritten to one no library knows (same length, so the file's
    // element sizes hold).
    QFile in(Dir->filePath(QStringLiteral("tracks.mkv")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // The codec ID must occur exactly once, so the replace changes only that element. Keeping the
    // same length leaves every element size in the Matroska file valid.
    ASSERT_EQ(bytes.count("A_AC3"), 1);
    bytes.replace("A_AC3", "A_QQQ");
    QFile out(Dir->filePath(QStringLiteral("unknown.mkv")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const TSourceStreams streams = Streams(QStringLiteral("unknown.mkv"));
    ASSERT_EQ(streams.size(), 3);
    EXPECT_TRUE(streams[0].Decodable);
    const TSourceStream& unknown = streams[1];
    EXPECT_EQ(unknown.Kind, TStreamKind::Audio);
    EXPECT_EQ(unknown.Language, QStringLiteral("deu"));
    EXPECT_FALSE(unknown.Decodable);
    EXPECT_FALSE(unknown.NotDecodableReason.isEmpty());
    EXPECT_TRUE(unknown.NotDecodableReason.contains(QStringLiteral("no decoder")))
        << qPrintable(unknown.NotDecodableReason);
    // The stream with no decoder is still listed, but it is left out of the defaults, so only the
    // AAC track remains.
    EXPECT_EQ(DefaultTracks(streams).Audio.size(), 1);

    // A decoder that has loaded no file gives an empty list.
    TFFDecoder closed;
    EXPECT_TRUE(closed.SourceStreams().isEmpty());
}
