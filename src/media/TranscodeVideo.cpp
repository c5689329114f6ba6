// The picture of a conversion: frame rate conversion, the filter graph (deinterlacing, the
// user's chain, scaling and padding into the DVD frame) and the video encoding thread.
#include "media/TranscodeTaskParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace transcode {

// ---- video -------------------------------------------------------------------------------------

// A decoded picture on its way to the frame rate conversion: through the filters that change
// the number of pictures (a picture per field, the film's pictures out of a 3:2 pattern) where the
// source needs them.
void TTranscoder::PictureIn(AVFrame* frame, int64_t relUs, int64_t durUs) {
    // Frame input, or a scan that needs no picture-count filter, goes straight to the rate
    // conversion with the decoder's times; only the other sources pass through PreGraph.
    if (T.Probe.FrameInput || PreRateChain(Scan).isEmpty()) {
        VideoFrameIn(frame, relUs, durUs);
        return;
    }
    // The buffer source is configured for one size, pixel format and pixel shape, so any change
    // rebuilds the graph; flushing first lets pictures still inside the old graph reach the rate
    // conversion.
    if (!PreGraph || frame->width != PreW || frame->height != PreH || frame->format != PreFmt ||
        av_cmp_q(frame->sample_aspect_ratio, PreSar) != 0) {
        FlushPreGraph();
        BuildPreGraph(frame);
    }
    // The graph's time base is 1/1000000, so the time from the trim start in microseconds becomes
    // the pts unchanged.
    frame->pts = relUs;
    // With KEEP_REF the graph takes its own reference and the caller's frame stays valid.
    const int err = av_buffersrc_add_frame_flags(PreSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err < 0)
        Fail(QStringLiteral("Video filtering failed: %1").arg(AvErrorText(err)));
    DrainPreGraph();
}

void TTranscoder::BuildPreGraph(const AVFrame* f) {
    PreGraph.reset(avfilter_graph_alloc());
    if (!PreGraph)
        Fail(QStringLiteral("Out of memory"));
    // Zero lets libavfilter pick the thread count; a single thread is used when cores are shared
    // or kCodecThreads is zero.
    PreGraph->nb_threads = kCodecThreads && !J.SharedCores ? 0 : 1;
    PreW = f->width;
    PreH = f->height;
    PreFmt = f->format;
    PreSar = f->sample_aspect_ratio;
    // An unknown pixel shape (numerator 0) is passed as square.
    const AVRational sar = PreSar.num > 0 ? PreSar : AVRational{1, 1};
    // Without a probed rate the buffer source is told 25/1.
    const int rateNum = T.Probe.RateNum > 0 ? T.Probe.RateNum : 25;
    const int rateDen = T.Probe.RateNum > 0 ? T.Probe.RateDen : 1;
    // Times in microseconds from the trim start, as the rate conversion takes them.
    const QByteArray args =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/1000000:frame_rate=%4/%5:"
                       "pixel_aspect=%6/%7")
            .arg(PreW)
            .arg(PreH)
            .arg(PreFmt)
            .arg(rateNum)
            .arg(rateDen)
            .arg(sar.num)
            .arg(sar.den)
            .toUtf8();
    const QString chain = PreRateChain(Scan);
    const int err =
        LinkFilterGraph(PreGraph.get(), "buffer", "buffersink", args, chain.toUtf8(), PreSrc, PreSink);
    if (err < 0)
        Fail(QStringLiteral("Cannot set up the video filters \"%1\": %2")
                 .arg(chain, AvErrorText(err)));
}

void TTranscoder::DrainPreGraph() {
    TFramePtr out = NewFrame();
    const AVRational tb = av_buffersink_get_time_base(PreSink);
    const AVRational rate = av_buffersink_get_frame_rate(PreSink);
    // One picture's length from the sink's rate: at 50/1, 1000000 × 1 / 50 = 20000 µs; 0 when the
    // sink knows no rate.
    const int64_t durUs = rate.num > 0 ? av_rescale(1000000, rate.den, rate.num) : 0;
    // Draining stops as soon as the rate conversion has reached its end, and pictures without a
    // time are dropped.
    while (!VideoDone && av_buffersink_get_frame(PreSink, out.get()) >= 0) {
        if (out->pts != AV_NOPTS_VALUE)
            VideoFrameIn(out.get(), av_rescale_q(out->pts, tb, AV_TIME_BASE_Q), durUs);
        av_frame_unref(out.get());
    }
}

void TTranscoder::FlushPreGraph() {
    if (!PreGraph)
        return;
    // A null frame ends the stream so filters that hold pictures back give them out before the
    // graph is freed.
    if (av_buffersrc_add_frame_flags(PreSrc, nullptr, 0) >= 0)
        DrainPreGraph();
    PreGraph.reset();
    PreSrc = PreSink = nullptr;
}

// Frame rate conversion: output frame n (at n / rate) shows the newest source picture whose time
// rounds to n or earlier. Pictures before the trim point are held and replaced, so the first
// output frame is the source picture at the trim start.
void TTranscoder::VideoFrameIn(AVFrame* frame, int64_t relUs, int64_t durUs) {
    // The output slot the picture falls on, in frames of RateNum/RateDen: at 25/1 a picture at
    // 40000 µs gives 40000 × 25 / 1000000 = slot 1. Pictures before the trim start give negative
    // slots.
    const int64_t slot = DivRound(relUs * RateNum, 1000000LL * RateDen);
    if (Cur) {
        // The held picture fills every slot up to the new one's (never past SlotLimit), repeating
        // it for a slower source; when the new picture's slot is not beyond NextSlot nothing is
        // emitted and the held one is replaced unseen.
        EmitUntil(std::min(slot, SlotLimit));
        av_frame_unref(Cur.get());
    } else {
        Cur = NewFrame();
    }
    if (av_frame_ref(Cur.get(), frame) < 0)
        Fail(QStringLiteral("Out of memory"));
    CurSlot = slot;
    CurUs = relUs;
    CurDurUs = durUs;
    // The conversion ends once the output is full or a picture lands at or past the limit.
    if (NextSlot >= SlotLimit || slot >= SlotLimit)
        VideoDone = true;
}

void TTranscoder::EmitUntil(int64_t endSlot) {
    while (NextSlot < endSlot) {
        Emit(NextSlot);
        ++NextSlot;
        if (!HasAudio)
            SilenceAllUntil(av_rescale(NextSlot, int64_t(kAudioRate) * RateDen, RateNum));
        ReportProgress(false);
        // The stop request is polled after every frame, except while finishing.
        if (!Finishing && J.StopRequested && J.StopRequested()) {
            Stopped = true;
            VideoDone = true;
            return;
        }
    }
}

void TTranscoder::Emit(int64_t slot) {
    TFramePtr f = NewFrame();
    // Each output frame is a new reference to Cur, so Cur can be replaced while queued frames keep
    // their pictures; the pts is the slot, in units of one frame.
    if (av_frame_ref(f.get(), Cur.get()) < 0)
        Fail(QStringLiteral("Out of memory"));
    f->pts = slot;
    QueueVideo(std::move(f), false);
}

// On the encoding thread.
void TTranscoder::FilterAndEncode(AVFrame* f) {
    // Same rule as the first graph: a change of size, format or pixel shape flushes and rebuilds
    // the encoding graph.
    if (!VGraph || f->width != GraphW || f->height != GraphH || f->format != GraphFmt ||
        av_cmp_q(f->sample_aspect_ratio, GraphSar) != 0) {
        FlushVideoGraph();
        BuildVideoGraph(f);
    }
    // With no flags the graph takes over the frame's reference.
    int err = av_buffersrc_add_frame_flags(VSrc, f, 0);
    if (err < 0)
        Fail(QStringLiteral("Video filtering failed: %1").arg(AvErrorText(err)));
    DrainVideoGraph();
}

void TTranscoder::BuildVideoGraph(const AVFrame* f) {
    VGraph.reset(avfilter_graph_alloc());
    if (!VGraph)
        Fail(QStringLiteral("Out of memory"));
    GraphW = f->width;
    GraphH = f->height;
    GraphFmt = f->format;
    GraphSar = f->sample_aspect_ratio;
    AVRational sar = GraphSar.num > 0 ? GraphSar : AVRational{1, 1};
    // Frame input is treated as square pixels whatever the frame says.
    if (T.Probe.FrameInput)
        sar = AVRational{1, 1};

    const double frameShape = av_q2d(FrameAspect);
    const QString chain = T.Probe.FrameInput ? QString() : T.Output.VideoFilters.trimmed();
    // The picture is turned upright before anything else sees its shape.
    const QString orient = T.Probe.FrameInput ? QString() : OrientChain(T.Probe.Orientation);
    // The picture's shape decides the bars: the target's value by default, the whole frame for
    // frame input, and, when no frame aspect ratio is set, the shape the orientation and the
    // user's chain give out, for example 1920 × 1080 square pixels giving 1.78.
    double content = T.Target.ContentAspect;
    if (T.Probe.FrameInput) {
        content = frameShape; // the canvas is painted for the whole frame
    } else if (T.Output.FrameAspectRatio.trimmed().isEmpty()) {
        int ow = 0, oh = 0;
        AVRational osar{1, 1};
        QString err;
        if (!ChainOutputShape(GraphW, GraphH, GraphFmt, sar, JoinChains(orient, chain), &ow, &oh,
                              &osar, &err))
            Fail(err);
        content = double(ow) * av_q2d(osar) / oh;
    }
    // An unknown or zero shape fills the frame with no bars.
    if (content <= 0)
        content = frameShape;
    // Letterbox a wider picture, pillarbox a narrower one; shapes within 1% just fill the frame.
    int pw = W, ph = H;
    // Interlaced output keeps the picture height a multiple of 4 so each field stays an even
    // number of lines.
    const int hStep = KeepInterlaced ? 4 : 2;
    // For example a 2.35 picture in a 16:9 frame 576 lines high: 576 × 1.78 / 2.35 ≈ 436 lines,
    // rounded by RoundTo to the step.
    if (content > frameShape * 1.01)
        ph = std::min(H, RoundTo(H * frameShape / content, hStep));
    else if (content < frameShape / 1.01)
        pw = std::min(W, RoundTo(W * content / frameShape, 2));
    // Offsets are half the spare space, rounded down to even: 720 − 540 = 180 gives 90; 576 − 434
    // = 142 gives 71, then 70.
    const int px = (W - pw) / 2 / 2 * 2;
    const int py = (H - ph) / 2 / 2 * 2;

    QString text;
    // Pictures that are progressive from the start need no deinterlacer in their way.
    if (!T.Probe.FrameInput) {
        // The deinterlacer comes first, chosen from the scan setting, the probe's interlace flag
        // and the frame's own flag.
        const QString deinterlace =
            DeinterlaceChain(Scan, T.Probe.Interlaced, f->interlaced_frame != 0);
        if (!deinterlace.isEmpty())
            text += deinterlace + QLatin1Char(',');
    }
    // Colours as the frames tell them where the container is silent.
    TColourTags tags = T.Probe.Colour;
    if (tags.Primaries == AVCOL_PRI_UNSPECIFIED)
        tags.Primaries = f->color_primaries;
    if (tags.Transfer == AVCOL_TRC_UNSPECIFIED)
        tags.Transfer = f->color_trc;
    if (tags.Matrix == AVCOL_SPC_UNSPECIFIED)
        tags.Matrix = f->colorspace;
    if (tags.Range == AVCOL_RANGE_UNSPECIFIED)
        tags.Range = f->color_range;
    tags.PixelFormat = f->format;
    tags.Height = T.Probe.FrameInput ? f->height : T.Probe.Height;
    const TColourPlan colour = PlanColour(tags, T.Target.Pal);
    // Filter order: upright, tone map, the user's chain, then scale, pad, pixel shape and yuv420p
    // for the encoder.
    const QString before = JoinChains(JoinChains(orient, colour.ToneMap), chain);
    if (!before.isEmpty())
        text += before + QLatin1Char(',');
    // The picture is scaled to pw × ph, centred on a black W × H canvas at (px, py), and stamped
    // with the output pixel shape; interl scales the fields apart when interlaced output is kept.
    text += QStringLiteral(
                "scale=w=%1:h=%2:interl=%3:flags=bicubic:%10,pad=%4:%5:%6:%7:color=black,"
                "setsar=%8/%9,format=yuv420p")
                .arg(pw)
                .arg(ph)
                .arg(KeepInterlaced ? 1 : 0)
                .arg(W)
                .arg(H)
                .arg(px)
                .arg(py)
                .arg(OutSar.num)
                .arg(OutSar.den)
                .arg(colour.ScaleArgs);

    // The time base is one frame at the output rate, matching the slot numbers that Emit and
    // BlackUntil put in pts.
    const QByteArray args =
        QStringLiteral(
            "video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:frame_rate=%6/%7:pixel_aspect=%8/%9")
            .arg(GraphW)
            .arg(GraphH)
            .arg(GraphFmt)
            .arg(RateDen)
            .arg(RateNum)
            .arg(RateNum)
            .arg(RateDen)
            .arg(sar.num)
            .arg(sar.den)
            .toUtf8();
    const int err =
        LinkFilterGraph(VGraph.get(), "buffer", "buffersink", args, text.toUtf8(), VSrc, VSink);
    if (err < 0)
        Fail(QStringLiteral("Cannot set up the video filters \"%1\": %2")
                 .arg(text, AvErrorText(err)));
}

void TTranscoder::FlushVideoGraph() {
    if (!VGraph)
        return;
    // The end-of-stream frame pushes out pictures the filters still hold.
    if (av_buffersrc_add_frame_flags(VSrc, nullptr, 0) >= 0)
        DrainVideoGraph();
    VGraph.reset();
    VSrc = VSink = nullptr;
}

void TTranscoder::DrainVideoGraph() {
    TFramePtr out = NewFrame();
    const AVRational tb = av_buffersink_get_time_base(VSink);
    while (av_buffersink_get_frame(VSink, out.get()) >= 0) {
        // Times come back in the sink's time base and are turned into frame numbers again for the
        // encoder.
        out->pts = av_rescale_q(out->pts, tb, AVRational{RateDen, RateNum});
        EncodeVideo(out.get());
        av_frame_unref(out.get());
    }
}

// On the encoding thread.
void TTranscoder::EncodeVideo(AVFrame* frame) {
    // No picture type is forced, so the encoder places its own; the pixel shape and field order
    // are stamped on every frame.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->sample_aspect_ratio = OutSar;
    frame->interlaced_frame = KeepInterlaced ? 1 : 0;
    frame->top_field_first = KeepInterlaced && Tff ? 1 : 0;
    SendToEncoder(VEnc.get(), VSt, frame, VEncPkt.get());
}

void TTranscoder::QueueVideo(TFramePtr frame, bool filtered) {
    std::unique_lock lock(VEncLock);
    // The encoding thread starts with the first frame queued, under the lock.
    if (!VEncThread.joinable())
        VEncThread = std::thread([this] { VideoEncodingLoop(); });
    // A short queue: enough to keep both threads busy, little memory. Large pictures queue
    // fewer: one UHD picture of 10 bits (25 MB) keeps the filters busy for long.
    const int bytes =
        frame ? av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width,
                                         frame->height, 1)
              : 0;
    // At most 32 MiB of pictures wait, between 1 and 8 frames: a 720 × 576 yuv420p picture is
    // 622080 bytes, 32 MiB / 622080 = 53, clamped to 8; the null end marker allows 8.
    const size_t limit = std::clamp<size_t>(bytes > 0 ? (32u << 20) / size_t(bytes) : 8, 1, 8);
    // The decoding side blocks here until the encoder frees room, or returns the encoder's error.
    VEncChanged.wait(lock, [&] { return VEncQueue.size() < limit || VEncFailed; });
    if (VEncFailed)
        Fail(VEncError);
    VEncQueue.push_back({std::move(frame), filtered});
    VEncChanged.notify_all();
}

void TTranscoder::VideoEncodingLoop() {
    for (;;) {
        TVideoJob job;
        {
            std::unique_lock lock(VEncLock);
            // An abort leaves whatever is still queued unencoded.
            VEncChanged.wait(lock, [this] { return !VEncQueue.empty() || VEncAbort; });
            if (VEncAbort)
                return;
            job = std::move(VEncQueue.front());
            VEncQueue.pop_front();
            // Wakes a producer waiting in QueueVideo for room.
            VEncChanged.notify_all();
        }
        try {
            // The null frame ends the stream: the graph's held pictures go to the encoder, then
            // the encoder is drained.
            if (!job.Frame) {
                FlushVideoGraph();
                SendToEncoder(VEnc.get(), VSt, nullptr, VEncPkt.get());
                return; // every packet is written
            }
            // Filtered frames (black fill) go straight to the encoder; the rest pass through the
            // scaling and padding graph.
            if (job.Filtered)
                EncodeVideo(job.Frame.get());
            else
                FilterAndEncode(job.Frame.get());
        } catch (const std::exception& e) {
            std::lock_guard lock(VEncLock);
            VEncFailed = true;
            VEncError = QString::fromStdString(e.what());
            VEncChanged.notify_all();
            return;
        }
    }
}

void TTranscoder::FinishVideoEncoding() {
    // Queues the end marker, waits for every packet to be written, then raises any encoding error
    // on this thread.
    QueueVideo(nullptr, true);
    VEncThread.join();
    if (VEncFailed)
        Fail(VEncError);
}

// Discards queued frames and ends the thread without flushing the encoder.
void TTranscoder::StopVideoEncoding() {
    if (!VEncThread.joinable())
        return;
    {
        std::lock_guard lock(VEncLock);
        VEncAbort = true;
        VEncChanged.notify_all();
    }
    VEncThread.join();
}

void TTranscoder::BlackUntil(int64_t endSlot) {
    endSlot = std::min(endSlot, SlotLimit);
    if (NextSlot >= endSlot)
        return;
    // The black frame is built once at the output size: luma 16 and chroma 128, black in limited
    // range, with half-height chroma planes for 4:2:0 and padding included through linesize.
    if (!Black) {
        Black = NewFrame();
        Black->format = AV_PIX_FMT_YUV420P;
        Black->width = W;
        Black->height = H;
        if (av_frame_get_buffer(Black.get(), 0) < 0)
            Fail(QStringLiteral("Out of memory"));
        memset(Black->data[0], 16, size_t(Black->linesize[0]) * H);
        memset(Black->data[1], 128, size_t(Black->linesize[1]) * (H / 2));
        memset(Black->data[2], 128, size_t(Black->linesize[2]) * (H / 2));
    }
    while (NextSlot < endSlot) {
        // The encoder may still hold the previous one; each frame goes in as its own reference.
        TFramePtr f = NewFrame();
        av_frame_ref(f.get(), Black.get());
        // Black frames take the slot numbers as pts like Emit's, and NextSlot advances as if
        // pictures had been shown.
        f->pts = NextSlot++;
        QueueVideo(std::move(f), true);
    }
}

} // namespace transcode
