// Motion as it was filmed: interlaced HD kept field by field on its own standard and turned into
// one picture per field on the other, film on NTSC carried as 23.976 pictures with 2:3 pulldown
// flags, telecined NTSC taken back to film, and sources whose interlacing the first seconds do
// not tell. Measured on the converted streams and on discs dvdauthor makes of them.
#include "media/FFEncoder.h"
#include "media/SoftPulldown.h"
#include "support/ConvertTask.h"
#include "support/TranscodeFixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace TranscodeFixtures;

namespace {

QTemporaryDir* gDir = nullptr;

QString Path(const QString& name) {
    return gDir->filePath(name);
}

class PictureMotion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gDir = new QTemporaryDir(); }
    static void TearDownTestSuite() {
        delete gDir;
        gDir = nullptr;
    }
};

QString Convert(const QString& in, const QString& out, TOptionNormType norm,
                int64_t videoRate = -1) {
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = norm;
    o.VideoBitrate = videoRate;
    return ConvertOneTask(in, TInputOptions(), out, o);
}

// A white box 80 source pixels wide moving right on black, `step` source pixels a frame.
QString MovingBox(const QString& size, const QString& rate, double seconds, int step) {
    const int h = size.section(QLatin1Char('x'), 1).toInt();
    return QStringLiteral("color=black:s=%1:r=%2:d=%3[bg];color=white:s=80x%4:r=%2[box];"
                          "[bg][box]overlay=x='40+n*%5':y=%6:shortest=1,format=yuv420p")
        .arg(size, rate)
        .arg(seconds)
        .arg(h / 2)
        .arg(step)
        .arg(h / 4);
}

// The box's left edge in rows y0..y1 of one parity (0: even rows, 1: odd, -1: all): the first
// column whose mean luma is past mid grey; -1 when there is none.
double LeftEdge(const TPicture& p, int y0, int y1, int parity) {
    for (int x = 0; x < p.Width; ++x) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            if (parity >= 0 && y % 2 != parity)
                continue;
            sum += p.At(x, y);
            ++n;
        }
        if (n && sum / n > 128)
            return x;
    }
    return -1;
}

// Each frame of the first video stream as ffprobe sees it: interlaced, top field first and
// repeat_pict, in display order.
struct TFrameFlags {
    bool Interlaced = false, Tff = false;
    int Repeat = 0;
};
std::vector<TFrameFlags> FrameFlags(const QString& file) {
    QString out;
    std::vector<TFrameFlags> flags;
    if (RunProgram(QStringLiteral("ffprobe"),
                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=interlaced_frame,top_field_first,repeat_pict", "-of", "compact=p=0",
                    file},
                   &out) != 0)
        return flags;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        TFrameFlags f;
        for (const QString& kv : line.split(QLatin1Char('|'))) {
            const QString key = kv.section(QLatin1Char('='), 0, 0).trimmed();
            const int value = kv.section(QLatin1Char('='), 1).trimmed().toInt();
            if (key == QLatin1String("interlaced_frame"))
                f.Interlaced = value;
            else if (key == QLatin1String("top_field_first"))
                f.Tff = value;
            else if (key == QLatin1String("repeat_pict"))
                f.Repeat = value;
        }
        flags.push_back(f);
    }
    return flags;
}

QString PictureLog(const QString& src, TOptionNormType norm) {
    TFFEncoder enc;
    TInputOptions io;
    if (enc.AddTask(src, &io) != 0)
        return QStringLiteral("add failed: ") + enc.LastErrMsg();
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = norm;
    if (!enc.SetOutputFile(0, src + QStringLiteral(".mpg"), &o))
        return QStringLiteral("output refused: ") + enc.LastErrMsg();
    return enc.PictureLog(0);
}

// ---- interlaced HD ------------------------------------------------------------------------------

// 1080i50 with top field first: on PAL every disc frame is interlaced top field first and fields
// that alternate white and black stay apart (scaled field by field); on NTSC the picture becomes
// progressive with one picture per field, so that no disc frame repeats the one before it.
TEST_F(PictureMotion, Hd1080i50KeepsItsFieldsOnPalAndGoesToTheFieldRateOnNtsc) {
    const QStringList interlace{"-vf", "tinterlace=mode=interleave_top,setfield=tff", "-c:v",
                                "libx264", "-preset", "ultrafast", "-qp", "4", "-flags",
                                "+ildct+ilme", "-x264opts", "tff=1", "-pix_fmt", "yuv420p"};
    const QString flashing = Path("flashing1080i50.mkv");
    ASSERT_TRUE(Ffmpeg(QStringList{"-f", "lavfi", "-i",
                                   "color=white:s=1920x1080:r=50:d=0.6,"
                                   "geq=lum='if(mod(N,2),16,235)':cb=128:cr=128"} +
                       interlace + QStringList{flashing}));
    const QString pal = Path("flashing-pal.mpg");
    ASSERT_EQ(Convert(flashing, pal, ntPAL).toStdString(), "");
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(pal, &pics));
    ASSERT_GE(pics.size(), 10u);
    for (const TPicture& p : pics) {
        EXPECT_TRUE(p.Interlaced) << p.Time;
        EXPECT_TRUE(p.TopFieldFirst) << p.Time;
    }
    for (size_t i : {size_t(2), pics.size() / 2}) {
        const TPicture& p = pics[i];
        double top = 0, bottom = 0;
        for (int y = 200; y < 376; y += 2) {
            top += p.Mean(200, y, 500, y + 1);
            bottom += p.Mean(200, y + 1, 500, y + 2);
        }
        top /= 88;
        bottom /= 88;
        // The first field of every source frame is the white one.
        EXPECT_GT(top - bottom, 150) << "frame " << i << ": " << top << " " << bottom;
    }

    const QString moving = Path("moving1080i50.mkv");
    ASSERT_TRUE(Ffmpeg(QStringList{"-f", "lavfi", "-i", MovingBox("1920x1080", "50", 1.2, 18)} +
                       interlace + QStringList{moving}));
    EXPECT_EQ(PictureLog(moving, ntNTSC).toStdString(), "converted BT.709 (untagged HD)->BT.601, "
                                                        "deinterlaced to the field rate");
    const QString ntsc = Path("moving-ntsc.mpg");
    ASSERT_EQ(Convert(moving, ntsc, ntNTSC).toStdString(), "");
    pics.clear();
    ASSERT_TRUE(DecodePictures(ntsc, &pics));
    ASSERT_GE(pics.size(), 30u);
    double last = -1;
    int repeats = 0;
    for (size_t i = 0; i + 3 < pics.size(); ++i) {
        const TPicture& p = pics[i];
        EXPECT_FALSE(p.Interlaced) << p.Time;
        const int y0 = p.Height * 3 / 8, y1 = p.Height * 5 / 8;
        const double even = LeftEdge(p, y0, y1, 0), odd = LeftEdge(p, y0, y1, 1);
        ASSERT_GE(even, 0) << p.Time;
        EXPECT_LE(std::abs(even - odd), 2) << "combed at " << p.Time;
        repeats += i > 0 && std::abs(even - last) < 1;
        last = even;
    }
    // 25 pictures a second would repeat every sixth frame; 50 leave none to repeat.
    EXPECT_EQ(repeats, 0);
}

// ---- film on NTSC -------------------------------------------------------------------------------

// Runs dvdauthor over one title and reads the title's length back with lsdvd and mpv.
void AuthorAndMeasure(const QString& mpg, const QString& standard, double* lsdvd, double* mpv) {
    const QString dir = mpg + QStringLiteral(".dvd");
    QDir(dir).removeRecursively();
    const QStringList env{QStringLiteral("VIDEO_FORMAT=") + standard};
    QString log;
    ASSERT_EQ(RunProgram("dvdauthor", {"-o", dir, "-t", mpg}, &log, env), 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("ERR"))) << log.toStdString();
    ASSERT_EQ(RunProgram("dvdauthor", {"-o", dir, "-T"}, &log, env), 0) << log.toStdString();
    QString listing;
    ASSERT_EQ(RunProgram("lsdvd", {dir}, &listing), 0) << listing.toStdString();
    const auto m = QRegularExpression(QStringLiteral("Title: 01, Length: (\\d+):(\\d+):(\\d+\\.\\d+)"))
                       .match(listing);
    ASSERT_TRUE(m.hasMatch()) << listing.toStdString();
    *lsdvd = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toDouble();
    QString played;
    ASSERT_EQ(RunProgram("mpv", {"--no-config", "--vo=null", "--ao=null", "--untimed",
                                 "--term-status-msg=", "--term-playing-msg=LENGTH=${=duration}",
                                 "--dvd-device=" + dir, "dvd://0"},
                         &played),
              0)
        << played.toStdString();
    const auto l = QRegularExpression(QStringLiteral("LENGTH=([0-9.]+)")).match(played);
    ASSERT_TRUE(l.hasMatch()) << played.toStdString();
    *mpv = l.captured(1).toDouble();
}

// 23.976 progressive on NTSC: the source's pictures, no more, each flagged in the 2:3 pattern,
// shown at 29.97 frames a second; dvdauthor takes it and players give it its length. On PAL the
// same source keeps today's path (frames repeated to 25 a second).
TEST_F(PictureMotion, FilmOnNtscCarriesSoftPulldownFlags) {
    const QString film = Path("film.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", MovingBox("640x360", "24000/1001", 2.0, 5), "-f",
                        "lavfi", "-i", "sine=f=440:d=2.0", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", film}));
    EXPECT_EQ(PictureLog(film, ntNTSC).toStdString(),
              "soft 3:2 pulldown (23.976 pictures shown at 29.97)");
    const QString ntsc = Path("film-ntsc.mpg");
    ASSERT_EQ(Convert(film, ntsc, ntNTSC).toStdString(), "");
    // The sequence header says 29.97 (frame_rate_code 4).
    QFile mpgFile(ntsc);
    ASSERT_TRUE(mpgFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = mpgFile.readAll();
    const int seq = bytes.indexOf(QByteArray("\x00\x00\x01\xb3", 4));
    ASSERT_GE(seq, 0);
    EXPECT_EQ(uint8_t(bytes[seq + 7]) & 0x0F, 4);
    const std::vector<TFrameFlags> flags = FrameFlags(ntsc);
    EXPECT_EQ(flags.size(), 48u) << "the source's 48 pictures";
    for (size_t n = 0; n < flags.size(); ++n) {
        EXPECT_FALSE(flags[n].Interlaced) << n;
        EXPECT_EQ(flags[n].Repeat, TSoftPulldown::RepeatFirst(int64_t(n)) ? 1 : 0) << n;
        EXPECT_EQ(flags[n].Tff, TSoftPulldown::TopFirst(int64_t(n))) << n;
    }
    // No picture is shown twice as a picture of its own.
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(ntsc, &pics));
    ASSERT_GE(LeftEdge(pics[0], 200, 280, -1), 0);
    for (size_t i = 1; i < pics.size(); ++i)
        EXPECT_GT(LeftEdge(pics[i], 200, 280, -1), LeftEdge(pics[i - 1], 200, 280, -1)) << i;
    // At a low rate the encoder codes B pictures ahead of the ones they show before: the flags
    // follow the order pictures are shown in.
    const QString lowRate = Path("film-ntsc-3m.mpg");
    ASSERT_EQ(Convert(film, lowRate, ntNTSC, 3'000'000).toStdString(), "");
    const std::vector<TFrameFlags> reordered = FrameFlags(lowRate);
    EXPECT_EQ(reordered.size(), 48u);
    for (size_t n = 0; n < reordered.size(); ++n) {
        EXPECT_EQ(reordered[n].Repeat, TSoftPulldown::RepeatFirst(int64_t(n)) ? 1 : 0) << n;
        EXPECT_EQ(reordered[n].Tff, TSoftPulldown::TopFirst(int64_t(n))) << n;
    }
    double lsdvd = 0, mpv = 0;
    AuthorAndMeasure(ntsc, QStringLiteral("NTSC"), &lsdvd, &mpv);
    EXPECT_NEAR(lsdvd, 2.0, 1.5 / 29.97);
    EXPECT_NEAR(mpv, lsdvd, 1 / 29.97) << "lsdvd " << lsdvd;

    const QString pal = Path("film-pal.mpg");
    ASSERT_EQ(Convert(film, pal, ntPAL).toStdString(), "");
    const std::vector<TFrameFlags> palFlags = FrameFlags(pal);
    EXPECT_NEAR(double(palFlags.size()), 50, 1);
    for (const TFrameFlags& f : palFlags)
        EXPECT_EQ(f.Repeat, 0);
}

// Film telecined to 29.97 (ffmpeg's telecine filter, 2:3): recognised, its 23.976 pictures taken
// back out, none combed and none twice, and carried on NTSC with pulldown flags.
TEST_F(PictureMotion, TelecinedNtscComesBackAsFilm) {
    const QString src = Path("telecined.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", MovingBox("720x480", "24000/1001", 2.0, 10), "-vf",
                        "telecine=pattern=23", "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                        "4", "-pix_fmt", "yuv420p", src}));
    EXPECT_EQ(PictureLog(src, ntNTSC).toStdString(),
              "inverse-telecined to 23.976, soft 3:2 pulldown (23.976 pictures shown at 29.97)");
    const QString out = Path("telecined-ntsc.mpg");
    ASSERT_EQ(Convert(src, out, ntNTSC).toStdString(), "");
    const std::vector<TFrameFlags> flags = FrameFlags(out);
    EXPECT_NEAR(double(flags.size()), 48, 1);
    int repeated = 0;
    for (const TFrameFlags& f : flags)
        repeated += f.Repeat;
    EXPECT_NEAR(repeated, double(flags.size()) / 2, 1);
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(out, &pics));
    ASSERT_GE(pics.size(), 40u);
    for (size_t i = 0; i + 1 < pics.size(); ++i) {
        const TPicture& p = pics[i];
        const double even = LeftEdge(p, 150, 330, 0), odd = LeftEdge(p, 150, 330, 1);
        ASSERT_GE(even, 0) << i;
        EXPECT_LE(std::abs(even - odd), 2) << "combed picture " << i;
        if (i > 0) {
            EXPECT_GT(even, LeftEdge(pics[i - 1], 150, 330, 0)) << "picture " << i << " again";
        }
    }
}

// What the first seconds tell, said in the run's log: a mix of woven and whole frames without a
// flag is undecided and deinterlaced adaptively; film on PAL goes the usual way.
TEST_F(PictureMotion, UndecidedScanIsDeinterlacedAdaptivelyAndSaidSo) {
    const QString mixed = Path("mixed.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", MovingBox("720x576", "50", 2.0, 8),
                        "-filter_complex",
                        "[0:v]split[a][b];[a]trim=0:1,framestep=2,setpts=PTS-STARTPTS[p];"
                        "[b]trim=1:2,setpts=PTS-STARTPTS,tinterlace=mode=interleave_top[i];"
                        "[p][i]concat=n=2,setfield=prog",
                        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-r", "25",
                        "-pix_fmt", "yuv420p", mixed}));
    EXPECT_EQ(PictureLog(mixed, ntPAL).toStdString(),
              "interlacing undecided in the first seconds: deinterlaced adaptively");
    const QString film = Path("film-log.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=24:d=1", "-c:v", "libx264",
                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", film}));
    EXPECT_EQ(PictureLog(film, ntPAL).toStdString(), "");
    EXPECT_EQ(PictureLog(film, ntNTSC).toStdString(),
              "soft 3:2 pulldown (23.976 pictures shown at 29.97)");
}

} // namespace
