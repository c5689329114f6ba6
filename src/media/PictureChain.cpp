#include "media/PictureChain.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

TPictureOrientation OrientationFromDegrees(double clockwise) {
    TPictureOrientation o;
    if (!std::isfinite(clockwise))
        return o;
    o.StoredDegrees = clockwise;
    const double quarters = std::round(clockwise / 90);
    o.Rounded = std::abs(clockwise - quarters * 90) > 0.5;
    o.Clockwise = int(((int64_t(quarters) % 4) + 4) % 4) * 90;
    return o;
}

TPictureOrientation OrientationFromMatrix(const int32_t* matrix) {
    if (!matrix)
        return {};
    int32_t m[9];
    std::memcpy(m, matrix, sizeof m);
    // A negative determinant mirrors the picture: taking the mirroring out of the matrix leaves
    // the rotation, which is applied first.
    const double det = double(m[0]) * m[4] - double(m[1]) * m[3];
    if (det == 0)
        return {};
    const bool mirrored = det < 0;
    if (mirrored)
        av_display_matrix_flip(m, 1, 0);
    // FFmpeg measures the angle counterclockwise.
    const double ccw = av_display_rotation_get(m);
    TPictureOrientation o = OrientationFromDegrees(std::isnan(ccw) ? 0.0 : -ccw);
    o.Mirrored = mirrored;
    return o;
}

QString OrientChain(const TPictureOrientation& o) {
    switch (o.Clockwise) {
    case 90:
        return o.Mirrored ? QStringLiteral("transpose=clock,hflip")
                          : QStringLiteral("transpose=clock");
    case 180:
        return o.Mirrored ? QStringLiteral("vflip") : QStringLiteral("hflip,vflip");
    case 270:
        return o.Mirrored ? QStringLiteral("transpose=cclock,hflip")
                          : QStringLiteral("transpose=cclock");
    default:
        return o.Mirrored ? QStringLiteral("hflip") : QString();
    }
}

QString JoinChains(const QString& a, const QString& b) {
    const QString x = a.trimmed(), y = b.trimmed();
    if (x.isEmpty())
        return y;
    if (y.isEmpty())
        return x;
    return x + QLatin1Char(',') + y;
}

namespace {

bool FullRange(const TColourTags& in) {
    if (in.Range == AVCOL_RANGE_JPEG)
        return true;
    if (in.Range == AVCOL_RANGE_MPEG)
        return false;
    switch (in.PixelFormat) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

bool IsRgb(int pixFmt) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(pixFmt));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The source's matrix as the scale filter names it, and as the log says it; an untagged picture
// gets what players assume for its size.
void SourceMatrix(const TColourTags& in, QString* scaleName, QString* label, bool* assumed) {
    *assumed = false;
    switch (in.Matrix) {
    case AVCOL_SPC_BT709:
        *scaleName = QStringLiteral("bt709");
        *label = QStringLiteral("BT.709");
        return;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        *scaleName = QStringLiteral("bt601");
        *label = QStringLiteral("BT.601");
        return;
    case AVCOL_SPC_FCC:
        *scaleName = QStringLiteral("fcc");
        *label = QStringLiteral("FCC");
        return;
    case AVCOL_SPC_SMPTE240M:
        *scaleName = QStringLiteral("smpte240m");
        *label = QStringLiteral("SMPTE 240M");
        return;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        *scaleName = QStringLiteral("bt2020");
        *label = QStringLiteral("BT.2020");
        return;
    default:
        *assumed = true;
        const bool hd = in.Height >= 720;
        *scaleName = hd ? QStringLiteral("bt709") : QStringLiteral("bt601");
        *label = hd ? QStringLiteral("BT.709") : QStringLiteral("BT.601");
        return;
    }
}

// zscale's names of the tags a HDR source may carry.
QString ZimgPrimaries(int primaries) {
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return QStringLiteral("bt709");
    case AVCOL_PRI_BT470BG:
        return QStringLiteral("bt470bg");
    case AVCOL_PRI_SMPTE170M:
        return QStringLiteral("smpte170m");
    case AVCOL_PRI_SMPTE432:
        return QStringLiteral("smpte432");
    default:
        return QStringLiteral("bt2020");
    }
}

QString ZimgMatrix(int matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return QStringLiteral("bt709");
    case AVCOL_SPC_BT470BG:
        return QStringLiteral("bt470bg");
    case AVCOL_SPC_SMPTE170M:
        return QStringLiteral("smpte170m");
    case AVCOL_SPC_BT2020_CL:
        return QStringLiteral("2020_cl");
    default:
        return QStringLiteral("2020_ncl");
    }
}

QString PrimariesLabel(int primaries) {
    const char* name = av_color_primaries_name(AVColorPrimaries(primaries));
    if (primaries == AVCOL_PRI_BT709)
        return QStringLiteral("BT.709");
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
}

} // namespace

TColourPlan PlanColour(const TColourTags& in, bool pal) {
    TColourPlan p;
    const bool full = FullRange(in);
    const QString outArgs = QStringLiteral("out_color_matrix=bt601:out_range=tv");
    if (in.Transfer == AVCOL_TRC_SMPTE2084 || in.Transfer == AVCOL_TRC_ARIB_STD_B67) {
        const bool pq = in.Transfer == AVCOL_TRC_SMPTE2084;
        p.Dynamic = pq ? TDynamicRange::Pq : TDynamicRange::Hlg;
        const QString name = pq ? QStringLiteral("PQ") : QStringLiteral("HLG");
        // Light is made linear with 100 nits as 1.0, so that the SDR white of the source stays
        // white; the tone curve keeps everything below nine tenths of it as it is and folds the
        // highlights above into the rest. Colours keep their saturation.
        p.ToneMap =
            // One zscale makes the light linear and moves it onto the disc's primaries: a
            // float picture less to make and keep (a UHD one is 100 MB), the same result.
            QStringLiteral("zscale=tin=%1:pin=%2:min=%3:rin=%4:t=linear:npl=100:p=%5,"
                           "format=gbrpf32le,tonemap=mobius:param=0.9:desat=0,"
                           "zscale=t=smpte170m:m=%6:r=tv:dither=error_diffusion,format=yuv420p")
                .arg(pq ? QStringLiteral("smpte2084") : QStringLiteral("arib-std-b67"),
                     ZimgPrimaries(in.Primaries), ZimgMatrix(in.Matrix),
                     full ? QStringLiteral("pc") : QStringLiteral("tv"),
                     pal ? QStringLiteral("bt470bg") : QStringLiteral("smpte170m"),
                     pal ? QStringLiteral("bt470bg") : QStringLiteral("smpte170m"));
        p.ScaleArgs = QStringLiteral("in_color_matrix=bt601:in_range=tv:") + outArgs;
        p.Notes << QStringLiteral("tone-mapped %1->SDR").arg(name);
        if (in.Primaries != AVCOL_PRI_UNSPECIFIED && in.Primaries != AVCOL_PRI_BT2020)
            p.Notes << QStringLiteral("the %1 transfer is tagged with %2 primaries: taken as %1 "
                                      "on those primaries")
                           .arg(name, PrimariesLabel(in.Primaries));
        return p;
    }
    if (IsRgb(in.PixelFormat)) {
        p.ScaleArgs = outArgs;
        return p;
    }
    QString matrix, label;
    bool assumed = false;
    SourceMatrix(in, &matrix, &label, &assumed);
    p.ScaleArgs = QStringLiteral("in_color_matrix=%1:in_range=%2:")
                      .arg(matrix, full ? QStringLiteral("pc") : QStringLiteral("tv")) +
                  outArgs;
    if (matrix != QLatin1String("bt601"))
        p.Notes << QStringLiteral("converted %1%2->BT.601")
                       .arg(label, assumed ? QStringLiteral(" (untagged HD)") : QString());
    if (full)
        p.Notes << QStringLiteral("full range->limited range");
    return p;
}

TDiscColour DiscColour(bool pal) {
    // Both standards use the transfer curve of BT.601 (the same as BT.709's).
    if (pal)
        return {AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG};
    return {AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG};
}

bool IsFilmRate(double rate) {
    return (std::abs(rate - 24000.0 / 1001) < 0.01) || (std::abs(rate - 24) < 0.01);
}

namespace {

bool SameRate(double a, double b) {
    return a > 0 && b > 0 && std::abs(a - b) < b * 0.005;
}

bool NtscRate(double rate) {
    return SameRate(rate, 30000.0 / 1001);
}

QString Parity(const TInterlacePlan& p) {
    return p.Tff ? QStringLiteral("tff") : QStringLiteral("bff");
}

} // namespace

TInterlacePlan PlanInterlace(const TScanFacts& scan, double srcRate, double discRate,
                             bool turned) {
    TInterlacePlan p;
    p.Tff = scan.Tff;
    p.Deinterlace = true;
    if (scan.Telecined && (NtscRate(srcRate) || SameRate(srcRate, 30))) {
        // The film's pictures come back out of the fields; on NTSC the player makes the 2:3
        // fields again, elsewhere the film goes the way of every other film.
        p.InverseTelecine = true;
        p.SoftPulldown = NtscRate(discRate);
        return p;
    }
    if (scan.Interlaced && !scan.Undecided) {
        // Fields at the disc's rate go to the disc as they are; anything else is turned into
        // whole pictures before frames are dropped or repeated, one per field where the disc
        // shows more pictures a second than the source has frames.
        if (!turned && SameRate(srcRate, discRate)) {
            p.Keep = true;
            p.Deinterlace = false;
            return p;
        }
        p.FieldRate = srcRate > 0 && srcRate < discRate * 0.99;
        return p;
    }
    // Pictures the container calls progressive may still carry interlaced frames: the
    // deinterlacer stands by for every picture that is not kept interlaced, and takes every frame
    // of a source whose first seconds did not tell.
    p.Adaptive = scan.Undecided;
    p.SoftPulldown = NtscRate(discRate) && IsFilmRate(srcRate);
    return p;
}

QString PreRateChain(const TInterlacePlan& p) {
    if (p.InverseTelecine)
        // Matched fields make the film's frames again; a frame left combed (a cut in the
        // pattern) is deinterlaced, and the repeated fifth frame is dropped.
        return QStringLiteral("fieldmatch=order=auto:combmatch=full,"
                              "bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate");
    if (p.FieldRate)
        return QStringLiteral("bwdif=mode=send_field:parity=%1:deint=all").arg(Parity(p));
    return {};
}

QString DeinterlaceChain(const TInterlacePlan& p, bool sourceInterlaced, bool frameInterlaced) {
    if (p.Keep || !p.Deinterlace || !PreRateChain(p).isEmpty())
        return {};
    // A source known to be interlaced is deinterlaced in its own field order even where its
    // frames are not flagged; otherwise the frames' flags decide.
    if (p.Adaptive || sourceInterlaced)
        return QStringLiteral("bwdif=mode=send_frame:parity=%1:deint=all").arg(Parity(p));
    if (frameInterlaced)
        return QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced");
    return {};
}

QString DescribeScan(const TScanFacts& scan) {
    if (scan.Telecined)
        return QStringLiteral("telecined film (3:2 pattern)");
    if (scan.Undecided)
        return QStringLiteral("undecided (the first seconds show no clear interlacing)");
    if (scan.Interlaced)
        return scan.Tff ? QStringLiteral("interlaced, top field first")
                        : QStringLiteral("interlaced, bottom field first");
    return QStringLiteral("progressive");
}

QString DescribePicture(const TPictureOrientation& o, const TColourPlan& colour,
                        const TInterlacePlan& interlace, bool interlacedSource) {
    QStringList parts;
    if (o.Clockwise != 0)
        parts << QStringLiteral("rotated %1").arg(o.Clockwise);
    if (o.Mirrored)
        parts << QStringLiteral("mirrored");
    if (o.Rounded)
        parts << QStringLiteral("stored rotation of %1 degrees taken as %2")
                     .arg(o.StoredDegrees, 0, 'f', 1)
                     .arg(o.Clockwise);
    parts << colour.Notes;
    if (interlace.Keep)
        parts << QStringLiteral("kept interlaced %1")
                     .arg(interlace.Tff ? QStringLiteral("TFF") : QStringLiteral("BFF"));
    else if (interlace.InverseTelecine)
        parts << QStringLiteral("inverse-telecined to 23.976");
    else if (interlace.Adaptive)
        parts << QStringLiteral("interlacing undecided in the first seconds: deinterlaced "
                                "adaptively");
    else if (interlacedSource && interlace.FieldRate)
        parts << QStringLiteral("deinterlaced to the field rate");
    else if (interlacedSource)
        parts << QStringLiteral("deinterlaced");
    if (interlace.SoftPulldown)
        parts << QStringLiteral("soft 3:2 pulldown (23.976 pictures shown at 29.97)");
    return parts.join(QStringLiteral(", "));
}
