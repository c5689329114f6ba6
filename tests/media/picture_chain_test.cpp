// The picture as it was filmed: stored rotation and mirroring, HDR tone mapping, conversion of
// every picture to BT.601 limited range, and interlaced sources kept interlaced on the disc.
#include "media/FFEncoder.h"
#include "media/PictureChain.h"
#include "support/ConvertTask.h"
#include "support/TranscodeFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixfmt.h>
}

using namespace TranscodeFixtures;

namespace {

// ---- what the source says, turned into filters -------------------------------------------------

TEST(PictureOrientation, DisplayMatricesTurnThePictureUpright) {
    // Each case pairs a clockwise angle and an optional left-right mirror, applied in that order
    // to a fresh display matrix, with the filter chain that must turn such a stored picture
    // upright.
    struct TCase {
        double Cw; // av_display_rotation_set turns clockwise
        bool Flip;
        const char* Chain;
    };
    // Worked cases: 180 mirrored gives plain "vflip", since the rotation's hflip and the mirror's
    // hflip cancel. -87 lies nearest -90 and becomes "transpose=cclock". 136 lies 46 from 90 but
    // 44 from 180, so it becomes "hflip,vflip".
    const TCase cases[] = {
        {0, false, ""},
        {90, false, "transpose=clock"},
        {-90, false, "transpose=cclock"},
        {180, false, "hflip,vflip"},
        {0, true, "hflip"},
        {90, true, "transpose=clock,hflip"},
        {-90, true, "transpose=cclock,hflip"},
        {180, true, "vflip"},
        {-87, false, "transpose=cclock"}, // not a multiple of 90: the nearest
        {136, false, "hflip,vflip"},
    };
    // Each case builds its own matrix, so nothing from one case carries into the next.
    for (const TCase& c : cases) {
        int32_t m[9];
        av_display_rotation_set(m, c.Cw);
        if (c.Flip)
            av_display_matrix_flip(m, 1, 0);
        const TPictureOrientation o = OrientationFromMatrix(m);
        // The angle and flip are streamed into the failure message, because the chain string alone
        // does not say which case failed.
        EXPECT_EQ(OrientChain(o).toStdString(), c.Chain) << c.Cw << " flip " << c.Flip;
        // Rounded must be set exactly when the angle is not a whole multiple of 90. For example,
        // fmod(87, 90) = 87 sets it, while fmod(180, 90) = 0 leaves it clear.
        EXPECT_EQ(o.Rounded, std::fmod(std::abs(c.Cw), 90) != 0) << c.Cw;
    }
    // A matrix with every entry zero and a null matrix pointer must both come out as no
    // orientation filters at all.
    const int32_t zero[9] = {};
    EXPECT_TRUE(OrientChain(OrientationFromMatrix(zero)).isEmpty());
    EXPECT_TRUE(OrientChain(OrientationFromMatrix(nullptr)).isEmpty());
}

// Values from a rotate tag are read as clockwise degrees and reduced by whole turns. So 540
// becomes 180 and yields "hflip,vflip".
TEST(PictureOrientation, RotateTagIsClockwise) {
    EXPECT_EQ(OrientChain(OrientationFromDegrees(90)).toStdString(), "transpose=clock");
    EXPECT_EQ(OrientChain(OrientationFromDegrees(-90)).toStdString(), "transpose=cclock");
    EXPECT_EQ(OrientChain(OrientationFromDegrees(540)).toStdString(), "hflip,vflip");
    // 44 lies nearer 0 than 90, so no turn is applied (Clockwise 0). Rounded records that the tag
    // was not a multiple of 90.
    const TPictureOrientation odd = OrientationFromDegrees(44);
    EXPECT_EQ(odd.Clockwise, 0);
    EXPECT_TRUE(odd.Rounded);
    // The description still reports the angle as tagged, with one decimal ("44.0"), even though no
    // filter is applied for it.
    EXPECT_NE(DescribePicture(odd, {}, {}, false).indexOf(QStringLiteral("44.0")), -1);
}

// In the untagged cases, 2 is the libavutil code for unspecified primaries, transfer and matrix,
// and 0 is unspecified range. The last field tells an HD source (720 and up) from an SD one.
TEST(PictureColour, EveryPictureEndsInBt601LimitedRange) {
    struct TCase {
        TColourTags Tags;
        const char* InArgs; // what the scale filter is told of the source
        const char* Note;   // part of the log line; "" when nothing is converted
    };
    // Untagged HD at 720 lines is read as BT.709, while untagged 576 is read as BT.601 and needs
    // no note. A yuvj format or JPEG range means full range, and RGB24 gets no input arguments.
    const TCase cases[] = {
        {{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P,
          1080},
         "in_color_matrix=bt709:in_range=tv",
         "converted BT.709->BT.601"},
        {{2, 2, 2, 0, AV_PIX_FMT_YUV420P, 720},
         "in_color_matrix=bt709:in_range=tv",
         "converted BT.709 (untagged HD)->BT.601"},
        {{2, 2, 2, 0, AV_PIX_FMT_YUV420P, 576}, "in_color_matrix=bt601:in_range=tv", ""},
        {{2, 2, 2, 0, AV_PIX_FMT_YUVJ420P, 480},
         "in_color_matrix=bt601:in_range=pc",
         "full range->limited range"},
        {{2, 2, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV422P, 1080},
         "in_color_matrix=bt601:in_range=pc",
         "full range->limited range"},
        {{2, 2, 2, 0, AV_PIX_FMT_RGB24, 1080}, "", ""},
    };
    for (const TCase& c : cases) {
        // All six cases are SDR, so the plan never adds a tone-mapping step. Only the scale
        // arguments and the notes differ.
        const TColourPlan p = PlanColour(c.Tags, true);
        EXPECT_TRUE(p.ToneMap.isEmpty());
        // For RGB24, InArgs is empty and startsWith("") always holds, so that case checks only the
        // output half of the arguments.
        EXPECT_TRUE(p.ScaleArgs.startsWith(QString::fromLatin1(c.InArgs)))
            << p.ScaleArgs.toStdString();
        EXPECT_TRUE(p.ScaleArgs.endsWith(QStringLiteral("out_color_matrix=bt601:out_range=tv")));
        // Notes are compared as one ", "-joined string, so an empty Note means the plan must
        // produce no notes at all.
        EXPECT_EQ(p.Notes.join(QStringLiteral(", ")).toStdString(), c.Note);
    }
}

// PQ on BT.2020 needs a tone-mapping step that names the source transfer and primaries. It maps
// down to 100 nits nominal peak.
TEST(PictureColour, HdrTransfersAreToneMapped) {
    const TColourPlan pq = PlanColour({AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL,
                                       AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P10LE, 2160},
                                      true);
    EXPECT_EQ(pq.Dynamic, TDynamicRange::Pq);
    EXPECT_NE(pq.ToneMap.indexOf(QStringLiteral("tin=smpte2084:pin=bt2020")), -1);
    // With the second argument true, the tone map outputs bt470bg primaries; with false (HLG
    // below), it outputs smpte170m. These match the output tags that the PAL and NTSC conversions
    // later expect.
    EXPECT_NE(pq.ToneMap.indexOf(QStringLiteral("npl=100:p=bt470bg")), -1);
    EXPECT_EQ(pq.Notes, QStringList{QStringLiteral("tone-mapped PQ->SDR")});

    // HLG with untagged primaries and matrix is still tone-mapped as BT.2020 primaries with the
    // 2020_ncl matrix.
    const TColourPlan hlg =
        PlanColour({2, AVCOL_TRC_ARIB_STD_B67, 2, 0, AV_PIX_FMT_YUV420P10LE, 1080}, false);
    EXPECT_EQ(hlg.Dynamic, TDynamicRange::Hlg);
    EXPECT_NE(hlg.ToneMap.indexOf(QStringLiteral("tin=arib-std-b67:pin=bt2020:min=2020_ncl")), -1);
    EXPECT_NE(hlg.ToneMap.indexOf(QStringLiteral("npl=100:p=smpte170m")), -1);

    // PQ on BT.709 primaries: the transfer decides, the primaries are taken as tagged, the log says
    // so.
    const TColourPlan odd = PlanColour({AVCOL_PRI_BT709, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT709,
                                        AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P10LE, 1080},
                                       true);
    // The transfer alone makes this PQ, even though the primaries are BT.709.
    EXPECT_EQ(odd.Dynamic, TDynamicRange::Pq);
    EXPECT_NE(odd.ToneMap.indexOf(QStringLiteral("pin=bt709:min=bt709")), -1);
    // The first note is the tone-mapping note; the second must mention the unusual primaries.
    ASSERT_EQ(odd.Notes.size(), 2);
    EXPECT_NE(odd.Notes[1].indexOf(QStringLiteral("BT.709 primaries")), -1);
}

// Each case gives the scan facts, the source and disc frame rates, and whether the picture is
// turned. It then states which flags the plan must set.
TEST(PictureInterlace, PlansFollowTheScanAndTheRates) {
    // NTSC frame rate (29.97) and film rate (23.976), written as exact ratios.
    const double ntsc = 30000 / 1001.0, film = 24000 / 1001.0;
    struct TCase {
        const char* Name;
        TScanFacts Scan;
        double Src, Disc;
        bool Turned;
        bool Keep, KeepTff, FieldRate, Adaptive, Ivtc, Pulldown;
    };
    // Worked rate cases: 25 fps fields onto a 29.97 disc become one picture per field (50 pictures
    // per second), whereas 29.97 onto 25 is plain deinterlacing. A turned picture, an unknown
    // source rate of 0, and 25p on NTSC are never kept interlaced or pulled down.
    const TCase cases[] = {
        {"PAL DV", {true, false}, 25, 25, false, true, false, false, false, false, false},
        {"1080i60 on NTSC", {true, true}, ntsc, ntsc, false, true, true, false, false, false, false},
        // another standard's fields: one picture per field where the disc has more frames
        {"1080i50 on NTSC", {true, true}, 25, ntsc, false, false, false, true, false, false, false},
        {"1080i60 on PAL", {true, true}, ntsc, 25, false, false, false, false, false, false, false},
        {"turned", {true, true}, 25, 25, true, false, false, false, false, false, false},
        {"progressive", {}, 25, 25, false, false, false, false, false, false, false},
        {"unknown rate", {true, true}, 0, 25, false, false, false, false, false, false, false},
        {"undecided", {false, true, false, true}, 25, 25, false, false, false, false, true, false,
         false},
        {"film on NTSC", {}, film, ntsc, false, false, false, false, false, false, true},
        {"24 on NTSC", {}, 24, ntsc, false, false, false, false, false, false, true},
        {"film on PAL", {}, film, 25, false, false, false, false, false, false, false},
        {"25p on NTSC", {}, 25, ntsc, false, false, false, false, false, false, false},
        {"telecined on NTSC", {false, true, true}, ntsc, ntsc, false, false, false, false, false,
         true, true},
        {"telecined on PAL", {false, true, true}, ntsc, 25, false, false, false, false, false, true,
         false},
        {"telecine flag at 25", {false, true, true}, 25, 25, false, false, false, false, false,
         false, false},
    };
    for (const TCase& c : cases) {
        // Labels every failure inside the loop with the case name.
        SCOPED_TRACE(c.Name);
        const TInterlacePlan p = PlanInterlace(c.Scan, c.Src, c.Disc, c.Turned);
        EXPECT_EQ(p.Keep, c.Keep);
        // In every case, Deinterlace is exactly the opposite of Keep.
        EXPECT_EQ(p.Deinterlace, !c.Keep);
        if (p.Keep) {
            // Field order only matters when the fields are kept, so it is checked only then.
            EXPECT_EQ(p.Tff, c.KeepTff);
        }
        EXPECT_EQ(p.FieldRate, c.FieldRate);
        EXPECT_EQ(p.Adaptive, c.Adaptive);
        EXPECT_EQ(p.InverseTelecine, c.Ivtc);
        EXPECT_EQ(p.SoftPulldown, c.Pulldown);
        // Whatever changes the number of pictures runs before the rate conversion, and the
        // main chain then deinterlaces nothing more.
        const bool before = c.FieldRate || c.Ivtc;
        // A pre-rate chain exists only for field-rate deinterlacing or inverse telecine. These are
        // the two steps that change the picture count.
        EXPECT_EQ(!PreRateChain(p).isEmpty(), before);
        // Once the pre-rate chain has dealt with the fields, or the fields are kept, the main
        // chain must add no deinterlacer even with its third argument set.
        if (before || c.Keep) {
            EXPECT_TRUE(DeinterlaceChain(p, c.Scan.Interlaced, true).isEmpty());
        }
    }
    // The deinterlacer in the main chain: a source known to be interlaced in its own order,
    // every frame when undecided, otherwise only the frames that say they are interlaced.
    const TInterlacePlan bff = PlanInterlace({true, false}, ntsc, 25, false);
    // 29.97 interlaced onto PAL is deinterlaced in the main chain with the source's own
    // bottom-first parity, on every frame.
    EXPECT_EQ(DeinterlaceChain(bff, true, false).toStdString(),
              "bwdif=mode=send_frame:parity=bff:deint=all");
    const TInterlacePlan progressive = PlanInterlace({}, 25, 25, false);
    // A progressive source gets no deinterlacer unless the third argument is set. When set, it
    // deinterlaces only frames flagged interlaced, with automatic parity.
    EXPECT_TRUE(DeinterlaceChain(progressive, false, false).isEmpty());
    EXPECT_EQ(DeinterlaceChain(progressive, false, true).toStdString(),
              "bwdif=mode=send_frame:parity=auto:deint=interlaced");
    const TInterlacePlan undecided = PlanInterlace({false, true, false, true}, 25, 25, false);
    // Undecided scan facts deinterlace every frame, not just flagged ones.
    EXPECT_NE(DeinterlaceChain(undecided, false, false).indexOf(QStringLiteral("deint=all")), -1);
}

// The description joins the parts for orientation, colour and interlace with ", ", and an empty
// part adds nothing.
TEST(PictureDescription, SaysWhatWasDone) {
    TPictureOrientation o = OrientationFromDegrees(90);
    TColourPlan c;
    c.Notes << QStringLiteral("tone-mapped PQ->SDR");
    EXPECT_EQ(DescribePicture(o, c, {}, false).toStdString(), "rotated 90, tone-mapped PQ->SDR");
    const double ntsc = 30000 / 1001.0;
    const TInterlacePlan kept = PlanInterlace({true, false}, 25, 25, false);
    EXPECT_EQ(DescribePicture({}, {}, kept, true).toStdString(), "kept interlaced BFF");
    // 29.97 onto 25 is described as plain deinterlacing. 25 onto 29.97 (next) is described as
    // field-rate deinterlacing.
    const TInterlacePlan deint = PlanInterlace({true, true}, ntsc, 25, false);
    EXPECT_EQ(DescribePicture({}, {}, deint, true).toStdString(), "deinterlaced");
    const TInterlacePlan fields = PlanInterlace({true, true}, 25, ntsc, false);
    EXPECT_EQ(DescribePicture({}, {}, fields, true).toStdString(),
              "deinterlaced to the field rate");
    // A progressive source at the disc's own rate with no other change describes as an empty
    // string.
    EXPECT_TRUE(DescribePicture({}, {}, PlanInterlace({}, 25, 25, false), false).isEmpty());
    // Rates are written with three and two decimals: 23.976 pictures shown at 29.97.
    EXPECT_EQ(DescribePicture({}, {}, PlanInterlace({}, 24000 / 1001.0, ntsc, false), false)
                  .toStdString(),
              "soft 3:2 pulldown (23.976 pictures shown at 29.97)");
    // A telecined NTSC source gets two parts: the inverse telecine back to film rate, then soft
    // pulldown on the disc.
    EXPECT_EQ(DescribePicture({}, {}, PlanInterlace({false, true, true}, ntsc, ntsc, false), false)
                  .toStdString(),
              "inverse-telecined to 23.976, soft 3:2 pulldown (23.976 pictures shown at 29.97)");
    EXPECT_NE(DescribePicture({}, {}, PlanInterlace({false, true, false, true}, 25, 25, false),
                              false)
                  .indexOf(QStringLiteral("deinterlaced adaptively")),
              -1);
}

// ---- conversions of ffmpeg-made clips ----------------------------------------------------------

QTemporaryDir* gDir = nullptr;

// Only valid while gDir exists, that is, between SetUpTestSuite and TearDownTestSuite of
// PictureConversion.
QString Path(const QString& name) {
    return gDir->filePath(name);
}

// One temporary directory is shared by every test in the suite, so file names must differ between
// cases and tests.
class PictureConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gDir = new QTemporaryDir(); }
    // Deleting the QTemporaryDir removes it with all generated clips. Resetting the pointer keeps
    // Path from reaching a freed directory.
    static void TearDownTestSuite() {
        delete gDir;
        gDir = nullptr;
    }
};

// Converts one file to a DVD title in the given norm with default input options. ConvertOneTask
// returns an error text that is empty on success.
bool Convert(const QString& in, const QString& out, TOptionNormType norm, QString* error) {
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = norm;
    *error = ConvertOneTask(in, TInputOptions(), out, o);
    return error->isEmpty();
}

// One picture of an output as its decoder gives it (4:2:0, the codes as stored).
struct TYuv {
    // W and H are the luma size. Chroma planes are half of each in 4:2:0.
    int W = 0, H = 0;
    QByteArray Data;
    // Averages a rectangle given in luma coordinates, with x1 and y1 exclusive. For chroma planes,
    // the coordinates are halved, so luma columns 60..300 become chroma columns 30..150.
    double Mean(int plane, int x0, int y0, int x1, int y1) const {
        const int pw = plane ? W / 2 : W;
        // Planes follow each other: luma W*H bytes, then Cb (W/2)*(H/2), then Cr. For 720x576, Cr
        // starts at 414720 + 103680 = 518400.
        const int offset = plane == 0 ? 0 : plane == 1 ? W * H : W * H + (W / 2) * (H / 2);
        const int div = plane ? 2 : 1;
        double sum = 0;
        int n = 0;
        for (int y = y0 / div; y < y1 / div; ++y)
            for (int x = x0 / div; x < x1 / div; ++x, ++n)
                sum += uint8_t(Data[offset + y * pw + x]);
        // -1 for an empty rectangle; no real mean is negative, so a bad rectangle cannot pass a
        // "greater than" check by accident.
        return n ? sum / n : -1;
    }
};

// Has ffmpeg write the picture 0.2 s in as raw yuv420p next to the file. It succeeds only if
// exactly one picture of the expected size came out, e.g. 720*576*3/2 = 622080 bytes.
bool DecodeOne(const QString& file, int w, int h, TYuv* out) {
    const QString raw = file + QStringLiteral(".yuv");
    if (!Ffmpeg({"-i", file, "-ss", "0.2", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                 "yuv420p", raw}))
        return false;
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out->W = w;
    out->H = h;
    out->Data = f.readAll();
    return out->Data.size() == w * h * 3 / 2;
}

// Copies the picture of `in` into a QuickTime file whose display matrix turns it `cw` degrees
// clockwise, then mirrors it left to right when `flip` is set.
bool StoreTurned(const QString& in, const QString& out, double cw, bool flip) {
    // Until avformat_open_input succeeds there is nothing to close, so that failure returns at
    // once.
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, in.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext* oc = nullptr;
    // Each later step runs only while ok is still true. The cleanup at the end then frees whatever
    // was set up.
    bool ok = avformat_find_stream_info(ic, nullptr) >= 0 &&
              avformat_alloc_output_context2(&oc, nullptr, "mov", out.toUtf8().constData()) >= 0;
    AVStream* os = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    // Only stream 0 of the input is copied; any other streams are left out of the output.
    ok = os && avcodec_parameters_copy(os->codecpar, ic->streams[0]->codecpar) >= 0;
    if (ok) {
        // Clearing the tag lets the mov muxer choose its own tag for the codec instead of keeping
        // the input container's.
        os->codecpar->codec_tag = 0;
        os->time_base = ic->streams[0]->time_base;
        // The display matrix is nine int32 values attached to the output stream as side data, and
        // the muxer writes it into the file header.
        auto* m = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(os, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ok = m != nullptr;
        if (ok) {
            // The rotation is set first and the mirror applied to it, the same order as
            // OrientationFromMatrix is tested with above.
            av_display_rotation_set(m, cw);
            av_display_matrix_flip(m, flip, 0);
        }
    }
    // The output must be opened and its header written before any packet, and both are skipped
    // once something failed.
    ok = ok && avio_open(&oc->pb, out.toUtf8().constData(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(oc, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    // Packets are copied without decoding. Their timestamps are rescaled because the muxer may
    // change the stream time base in write_header.
    while (ok && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            pkt->stream_index = 0;
            av_packet_rescale_ts(pkt, ic->streams[0]->time_base, os->time_base);
            ok = av_interleaved_write_frame(oc, pkt) >= 0;
        }
        av_packet_unref(pkt);
    }
    // The trailer is written only if every packet went in; cleanup below runs either way.
    ok = ok && av_write_trailer(oc) >= 0;
    av_packet_free(&pkt);
    // oc is null if the output context could not be allocated. avio_closep also handles a pb that
    // was never opened.
    if (oc) {
        avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
    avformat_close_input(&ic);
    return ok;
}

// A portrait picture (180x320) that shows which way is up and which side is left: a white band
// along its top and a white block low on its left.
TEST_F(PictureConversion, StoredRotationAndMirroringComeOutUpright) {
    // Store pre-turns the upright picture so that the display matrix, applied on playback, turns
    // it back. For example, cw90 is stored turned counter-clockwise and tagged to turn 90
    // clockwise.
    struct TCase {
        const char* Name;
        double Cw;
        bool Flip;
        const char* Store; // turns the upright picture into the stored one
        TOptionNormType Norm;
        const char* Rate;
    };
    const TCase cases[] = {
        {"cw90", 90, false, "transpose=cclock", ntPAL, "25"},
        {"ccw90", -90, false, "transpose=clock", ntNTSC, "30000/1001"},
        {"half", 180, false, "hflip,vflip", ntPAL, "25"},
        {"mirror90", 90, true, "hflip,transpose=cclock", ntNTSC, "30000/1001"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        // plain is the pre-turned picture without a matrix; stored is the same picture in a mov
        // with the matrix.
        const QString plain = Path(name + ".mp4"), stored = Path(name + ".mov");
        // Black 180x320 with a white band over rows 0..48 and a white block at x 10..70, y
        // 220..300, then the Store turn. 0.4 s is long enough for the 0.2 s frame.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i",
                            QStringLiteral("color=black:s=180x320:r=%1:d=0.4").arg(c.Rate), "-vf",
                            QStringLiteral("drawbox=x=0:y=0:w=180:h=48:color=white:t=fill,"
                                           "drawbox=x=10:y=220:w=60:h=80:color=white:t=fill,%1")
                                .arg(c.Store),
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", plain}));
        ASSERT_TRUE(StoreTurned(plain, stored, c.Cw, c.Flip));
        QString error;
        const QString out = Path(name + ".mpg");
        ASSERT_TRUE(Convert(stored, out, c.Norm, &error)) << error.toStdString();
        // DVD frames are 720 wide, 576 lines for PAL and 480 for NTSC.
        const int h = c.Norm == ntPAL ? 576 : 480;
        TYuv p;
        ASSERT_TRUE(DecodeOne(out, 720, h, &p));
        // Pillarboxed: 180:320 in a 4:3 frame spans 304 of 720 columns, from 208.
        const auto X = [](int srcX) { return 208 + srcX * 304 / 180; };
        // For PAL, Y(5) = 5*576/320 = 9 and Y(40) = 72, inside the band, which ends at Y(48) = 86.
        const auto Y = [h](int srcY) { return srcY * h / 320; };
        EXPECT_LT(p.Mean(0, 0, 0, 190, h), 24) << "left border";
        EXPECT_LT(p.Mean(0, 530, 0, 720, h), 24) << "right border";
        // The thresholds leave room around limited-range black (16) and white (235) for scaling
        // and compression.
        EXPECT_GT(p.Mean(0, X(20), Y(5), X(160), Y(40)), 200) << "band at the top";
        EXPECT_LT(p.Mean(0, X(20), Y(306), X(160), Y(318)), 40) << "bottom";
        // Block samples x 20..60 and y 230..290 lie inside the block; x 120..160 at the same
        // height is to its right and must stay dark, which shows that left and right were not
        // swapped.
        EXPECT_GT(p.Mean(0, X(20), Y(230), X(60), Y(290)), 200) << "block on the left";
        EXPECT_LT(p.Mean(0, X(120), Y(230), X(160), Y(290)), 40) << "right of the block";
    }
}

// Y, Cb, Cr of a colour given as R, G, B in 0..1, by BT.601 in limited range.
void Bt601(double r, double g, double b, double yuv[3]) {
    // Luma weights 0.299, 0.587 and 0.114 are BT.601's. 1.772 = 2*(1-0.114) and 1.402 =
    // 2*(1-0.299) scale the colour differences to ±0.5. For example, 75% white gives Y = 16 +
    // 219*0.75 = 180.25 and Cb = Cr = 128.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    yuv[0] = 16 + 219 * y;
    yuv[1] = 128 + 224 * (b - y) / 1.772;
    yuv[2] = 128 + 224 * (r - y) / 1.402;
}

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue.
const double kBars[7][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                            {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75}};

// Each bar is its own colour source w/7 wide, stacked side by side. The widths used, 1274 = 7*182
// and 644 = 7*92, divide evenly, so the bars fill the full width.
QString BarsSource(int w, int h) {
    QString graph;
    for (int i = 0; i < 7; ++i) {
        // Components are written as two hex digits rounded to the nearest code, e.g. 0.75*255 +
        // 0.5 = 191.75 gives 191.
        graph += QStringLiteral("color=c=0x%1%2%3:s=%4x%5:r=25:d=0.4[b%6];")
                     .arg(int(kBars[i][0] * 255 + 0.5), 2, 16, QLatin1Char('0'))
                     .arg(int(kBars[i][1] * 255 + 0.5), 2, 16, QLatin1Char('0'))
                     .arg(int(kBars[i][2] * 255 + 0.5), 2, 16, QLatin1Char('0'))
                     .arg(w / 7)
                     .arg(h)
                     .arg(i);
    }
    // The result is RGB24, so each case's Encode arguments alone decide the matrix and range of
    // the source.
    return graph + QStringLiteral("[b0][b1][b2][b3][b4][b5][b6]hstack=7,format=rgb24");
}

TEST_F(PictureConversion, ColourBarsMeasureAsBt601) {
    struct TCase {
        const char* Name;
        int W, H;
        QStringList Encode; // how the RGB bars become the source's Y'CbCr
        TOptionNormType Norm;
    };
    const TCase cases[] = {
        {"hd709",
         1274,
         720,
         {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-colorspace", "bt709",
          "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "libx264", "-qp", "0"},
         ntPAL},
        {"untaggedhd",
         1274,
         720,
         {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264",
          "-qp", "0"},
         ntNTSC},
        {"mjpeg",
         644,
         480,
         {"-vf", "scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p", "-c:v", "mjpeg",
          "-q:v", "1"},
         ntNTSC},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        // MJPEG is stored in AVI and the H.264 cases in MP4.
        const QString src = Path(name + (c.Encode.contains("mjpeg") ? ".avi" : ".mp4"));
        QStringList args{"-f", "lavfi", "-i", BarsSource(c.W, c.H)};
        ASSERT_TRUE(Ffmpeg(args + c.Encode + QStringList{src}));
        QString error;
        const QString out = Path(name + ".mpg");
        ASSERT_TRUE(Convert(src, out, c.Norm, &error)) << error.toStdString();
        const int h = c.Norm == ntPAL ? 576 : 480;
        TYuv p;
        ASSERT_TRUE(DecodeOne(out, 720, h, &p));
        // The bars fill the frame's width (a 16:9 source is letterboxed): sample their middles.
        for (int i = 0; i < 7; ++i) {
            double want[3];
            Bt601(kBars[i][0], kBars[i][1], kBars[i][2], want);
            // Samples stay 30 columns inside each bar's edges. Bar 0 spans 0..102, so it is
            // sampled over 30..72, away from the blur at the bar joints.
            const int x0 = 720 * i / 7 + 30, x1 = 720 * (i + 1) / 7 - 30;
            for (int plane = 0; plane < 3; ++plane)
                EXPECT_NEAR(p.Mean(plane, x0, h / 2 - 20, x1, h / 2 + 20), want[plane], 3.0)
                    << "bar " << i << " plane " << plane;
        }
        // ffprobe prints the output's colour tags as one CSV line.
        QString tags;
        ASSERT_EQ(
            RunProgram("ffprobe",
                       {"-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=color_space,color_primaries,color_range", "-of", "csv=p=0", out},
                       &tags),
            0);
        // Only the first three comma fields are compared; PAL must be tagged bt470bg and NTSC
        // smpte170m, both in limited ("tv") range.
        EXPECT_EQ(tags.trimmed().section(QLatin1Char(','), 0, 2).toStdString(),
                  c.Norm == ntPAL ? "tv,bt470bg,bt470bg" : "tv,smpte170m,smpte170m");
    }
}

// A white patch at 100 nits and pure red, stored as 10-bit HEVC on BT.2020 with PQ or HLG.
TEST_F(PictureConversion, HdrIsToneMappedToSdr) {
    // Runs once with PQ and once with HLG.
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        const QString src = Path(QStringLiteral("hdr-%1.mp4").arg(transfer));
        // zscale turns the BT.709 limited-range RGB into the chosen HDR transfer on BT.2020 with
        // npl=100, so the white sits at 100 nits.
        ASSERT_TRUE(Ffmpeg(
            {"-f", "lavfi", "-i",
             "color=white:s=160x240:r=25:d=0.4[w];color=red:s=160x240:r=25:d=0.4[r];[w][r]hstack",
             "-vf",
             QStringLiteral("zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=%1:p=bt2020:m=2020_ncl:"
                            "npl=100,format=yuv420p10le")
                 .arg(transfer),
             "-color_trc", transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
             "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le",
             src}));
        QString error;
        const QString out = Path(QStringLiteral("hdr-%1.mpg").arg(transfer));
        ASSERT_TRUE(Convert(src, out, ntPAL, &error)) << error.toStdString();
        TYuv p;
        ASSERT_TRUE(DecodeOne(out, 720, 576, &p));
        // 320x240 fills the 4:3 frame: white on the left half, red on the right.
        EXPECT_GE(p.Mean(0, 60, 200, 300, 380), 225) << "white";
        EXPECT_NEAR(p.Mean(1, 60, 200, 300, 380), 128, 4);
        EXPECT_NEAR(p.Mean(2, 60, 200, 300, 380), 128, 4);
        double red[3];
        // Pure red in BT.601 limited range is about Y 81.5, Cb 90.2 and Cr 240. The wider
        // tolerance of 12 allows for the tone map and the gamut conversion.
        Bt601(1, 0, 0, red);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(p.Mean(plane, 420, 200, 660, 380), red[plane], 12)
                << "red, plane " << plane;
    }
}

// Alternate fields white and black: a picture that is scaled or deinterlaced as a whole frame
// turns grey, one kept field by field keeps its lines.
TEST_F(PictureConversion, InterlacedSourcesAtTheDiscsFieldRateStayInterlaced) {
    // Size and Rate describe the source fields, which tinterlace merges in pairs. For example,
    // 720x288 at 50 becomes 720x576 frames at 25.
    struct TCase {
        const char* Name;
        const char* Size;
        const char* Rate; // fields per second
        const char* Field;
        QStringList Encode;
        TOptionNormType Norm;
        bool Kept, Tff;
    };
    // Both sources whose rate matches their disc keep their fields and field order. PAL DV on an
    // NTSC disc must be deinterlaced.
    const TCase cases[] = {
        {"dvpal",
         "720x288",
         "50",
         "bff",
         {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
         ntPAL,
         true,
         false},
        {"mpeg2ntsc",
         "704x240",
         "60000/1001",
         "tff",
         {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-q:v", "2"},
         ntNTSC,
         true,
         true},
        {"dvpal-to-ntsc",
         "720x288",
         "50",
         "bff",
         {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
         ntNTSC,
         false,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        // DV goes into a .dv file and MPEG-2 into .mpg.
        const QString src = Path(name + (c.Encode.contains("dvvideo") ? ".dv" : ".mpg"));
        // Even source frames white, odd ones black, woven into the fields of one frame.
        ASSERT_TRUE(Ffmpeg(
            QStringList{"-f", "lavfi", "-i",
                        QStringLiteral("color=white:s=%1:r=%2:d=0.48,"
                                       "geq=lum='if(mod(N,2),16,235)':cb=128:cr=128")
                            .arg(c.Size, c.Rate),
                        "-vf", QStringLiteral("tinterlace=mode=merge,setfield=%1").arg(c.Field)} +
            c.Encode + QStringList{src}));
        QString error;
        const QString out = Path(name + "-out.mpg");
        ASSERT_TRUE(Convert(src, out, c.Norm, &error)) << error.toStdString();
        // Every decoded picture must carry the expected interlace flag, and when kept, the
        // expected field order.
        std::vector<TPicture> pics;
        ASSERT_TRUE(DecodePictures(out, &pics));
        // At least five pictures are needed so that pics[2] exists and lies past the start of the
        // stream.
        ASSERT_GE(pics.size(), 5u);
        for (const TPicture& p : pics) {
            EXPECT_EQ(p.Interlaced, c.Kept) << p.Time;
            if (c.Kept) {
                EXPECT_EQ(p.TopFieldFirst, c.Tff) << p.Time;
            }
        }
        // Compares 100 even rows with 100 odd rows from y 100..300, columns 200..500. Kept fields
        // keep roughly 235 against 16, while a frame-wide process blends them into grey.
        const TPicture& p = pics[2];
        double even = 0, odd = 0;
        for (int y = 100; y < 300; y += 2) {
            even += p.Mean(200, y, 500, y + 1);
            odd += p.Mean(200, y + 1, 500, y + 2);
        }
        // Each sum holds 100 row means, so dividing by 100 gives the mean of even and of odd rows.
        even /= 100;
        odd /= 100;
        if (c.Kept) {
            // Ideal kept lines differ by 219, so 150 allows for compression. Blended lines should
            // differ by under 40.
            EXPECT_GT(std::abs(even - odd), 150) << even << " " << odd;
        } else {
            EXPECT_LT(std::abs(even - odd), 40) << even << " " << odd;
        }
    }
}

} // namespace

namespace {

// The run's log line of a title's picture comes from what the conversion will really do.
TEST_F(PictureConversion, TheLogSaysWhatIsDoneToThePicture) {
    // Each case is a clip ffmpeg makes, the disc norm, and the exact picture log line expected; an
    // empty string means nothing is done to the picture.
    struct TCase {
        const char* Name;
        QStringList Make;
        TOptionNormType Norm;
        const char* Log;
    };
    // The same bottom-first DV clip is kept interlaced on PAL but deinterlaced to the field rate
    // on NTSC. Tagged 720p HD is converted to BT.601, and untagged 320x240 needs nothing.
    const TCase cases[] = {
        {"log-dv.dv",
         {"-f", "lavfi", "-i", "testsrc=s=720x288:r=50:d=0.2", "-vf",
          "tinterlace=mode=merge,setfield=bff", "-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
         ntPAL,
         "kept interlaced BFF"},
        {"log-dv-ntsc.dv",
         {"-f", "lavfi", "-i", "testsrc=s=720x288:r=50:d=0.2", "-vf",
          "tinterlace=mode=merge,setfield=bff", "-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
         ntNTSC,
         "deinterlaced to the field rate"},
        {"log-hd.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=1280x720:r=25:d=0.2", "-colorspace", "bt709", "-c:v",
          "libx264", "-pix_fmt", "yuv420p"},
         ntPAL,
         "converted BT.709->BT.601"},
        {"log-sd.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=0.2", "-c:v", "libx264", "-pix_fmt",
          "yuv420p"},
         ntPAL,
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString src = Path(QString::fromLatin1(c.Name));
        ASSERT_TRUE(Ffmpeg(c.Make + QStringList{src}));
        // Only planning is done: the task is added and its output set, and the log line is read
        // before any conversion runs.
        TFFEncoder enc;
        TInputOptions io;
        // AddTask returns 0 here for the first task, which is the index that SetOutputFile and
        // PictureLog then use.
        ASSERT_EQ(enc.AddTask(src, &io), 0) << enc.LastErrMsg().toStdString();
        TOutputOptions o;
        o.TargetType = ttDVD;
        o.NormType = c.Norm;
        ASSERT_TRUE(enc.SetOutputFile(0, src + ".mpg", &o)) << enc.LastErrMsg().toStdString();
        EXPECT_EQ(enc.PictureLog(0).toStdString(), c.Log);
    }
}

} // namespace
