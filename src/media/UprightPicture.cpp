/*
 * Shows source pictures upright and, for HDR, tone-mapped, by running each frame through a one-in,
 * one-out libavfilter graph. Setup reads the stream's orientation and colour tags and fixes the
 * filter chain; Apply builds the graph on first use for the frame's size and pixel format, and
 * again whenever these change. A failure keeps its reason in FError and frees the graph, so the
 * next Apply starts from scratch. Setup must come before Apply, since an empty chain makes Apply
 * only clone frames.
 */
#include "media/UprightPicture.h"

#include "media/TranscodeProbe.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

TUprightPicture::~TUprightPicture() {
    Free();
}

// Resetting the size and format to impossible values makes the next Apply rebuild.
void TUprightPicture::Free() {
    avfilter_graph_free(&FGraph);
    FSrc = FSink = nullptr;
    FW = FH = 0;
    FFormat = -1;
}

bool TUprightPicture::Setup(AVStream* st) {
    Free();
    FError.clear();
    const AVCodecParameters* par = st->codecpar;
    TColourTags tags;
    tags.Primaries = par->color_primaries;
    tags.Transfer = par->color_trc;
    tags.Matrix = par->color_space;
    tags.Range = par->color_range;
    tags.PixelFormat = par->format;
    tags.Height = par->height;
    // Only what changes the picture's shape or its light: the conversion's move into BT.601 is
    // what a display does anyway. The tone mapping's primaries are PAL's (BT.470BG), a hair away
    // from NTSC's.
    const TPictureOrientation o = StreamOrientation(st);
    // Whether turning the picture swaps its width and height.
    FSwap = ::SidesSwap(o);
    // The chain is orientation first, then tone mapping; either may be empty.
    FChain = JoinChains(OrientChain(o), PlanColour(tags, true).ToneMap);
    return Active();
}

bool TUprightPicture::Build(const AVFrame* f) {
    Free();
    FGraph = avfilter_graph_alloc();
    if (!FGraph) {
        FError = QStringLiteral("out of memory");
        return false;
    }
    // A single filter thread.
    FGraph->nb_threads = 1;
    const AVRational sar =
        f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{1, 1};
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/1000000:"
                                           "pixel_aspect=%4/%5")
                                .arg(f->width)
                                .arg(f->height)
                                .arg(f->format)
                                .arg(sar.num)
                                .arg(sar.den)
                                .toUtf8();
    int err = avfilter_graph_create_filter(&FSrc, avfilter_get_by_name("buffer"), "in",
                                           args.constData(), nullptr, FGraph);
    if (err >= 0)
        err = avfilter_graph_create_filter(&FSink, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, FGraph);
    // Both lists are allocated even after an error, so they are freed on one path below.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (err >= 0 && (!outputs || !inputs))
        err = AVERROR(ENOMEM);
    if (err >= 0) {
        // The source's output labelled "in" feeds the chain's first input, and the chain's last
        // output feeds the sink through "out".
        outputs->name = av_strdup("in");
        outputs->filter_ctx = FSrc;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = FSink;
        err = avfilter_graph_parse_ptr(FGraph, FChain.toUtf8().constData(), &inputs, &outputs,
                                       nullptr);
    }
    // Parsing consumes what it links; whatever is left in the lists is freed here.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (err >= 0)
        err = avfilter_graph_config(FGraph, nullptr);
    // On any failure the message names the chain and the graph is freed for a fresh attempt.
    if (err < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        FError = QStringLiteral("the filters \"%1\" cannot be used: %2")
                     .arg(FChain, QString::fromUtf8(text));
        Free();
        return false;
    }
    FW = f->width;
    FH = f->height;
    FFormat = f->format;
    return true;
}

AVFrame* TUprightPicture::Apply(const AVFrame* frame) {
    if (!Active())
        return av_frame_clone(frame);
    if (!FGraph || frame->width != FW || frame->height != FH || frame->format != FFormat)
        if (!Build(frame))
            return nullptr;
    // The source takes over the frame it is given, so a clone is sent and the caller's frame stays
    // intact.
    AVFrame* in = av_frame_clone(frame);
    AVFrame* out = av_frame_alloc();
    if (!in || !out) {
        av_frame_free(&in);
        av_frame_free(&out);
        FError = QStringLiteral("out of memory");
        return nullptr;
    }
    // The filters take one picture and give one back at once; the times stay the decoder's.
    in->pts = 0;
    int err = av_buffersrc_add_frame(FSrc, in);
    av_frame_free(&in);
    if (err >= 0)
        err = av_buffersink_get_frame(FSink, out);
    if (err < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        FError = QStringLiteral("the picture could not be turned upright: %1")
                     .arg(QString::fromUtf8(text));
        av_frame_free(&out);
        // The graph is dropped after a failure so the next call rebuilds it.
        Free();
        return nullptr;
    }
    // The decoder's times are restored, replacing the 0 sent through the graph.
    out->pts = frame->pts;
    out->pkt_dts = frame->pkt_dts;
    out->best_effort_timestamp = frame->best_effort_timestamp;
    return out;
}
