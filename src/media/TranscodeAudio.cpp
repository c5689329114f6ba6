// The sound of a conversion: each audio stream of the output resampled onto the output clock and
// encoded in frames of fixed size, or its AC-3 frames copied as they are.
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
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace transcode {

// ---- audio -------------------------------------------------------------------------------------

void TTranscoder::AudioFrameIn(TAudioOut& a, AVFrame* frame) {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    if (!a.Graph || frame->sample_rate != a.GraphRate || frame->format != a.GraphFmt ||
        av_channel_layout_compare(&layout, &a.GraphLayout) != 0) {
        FlushAudioGraph(a);
        av_channel_layout_uninit(&a.GraphLayout);
        av_channel_layout_copy(&a.GraphLayout, &layout);
        a.GraphRate = frame->sample_rate;
        a.GraphFmt = frame->format;
        BuildAudioGraph(a, frame);
    }
    av_channel_layout_uninit(&layout);

    const AVStream* st = In->streams[a.InIdx];
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
        frame->pts = av_rescale_q(ts, st->time_base, AVRational{1, a.GraphRate}) -
                     av_rescale(TrimAbsUs, a.GraphRate, 1000000);
    else
        frame->pts = AV_NOPTS_VALUE;
    int err = av_buffersrc_add_frame_flags(a.Src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err < 0)
        Fail(QStringLiteral("Audio filtering failed: %1").arg(AvErrorText(err)));
    DrainAudioGraph(a);
}

void TTranscoder::BuildAudioGraph(TAudioOut& a, const AVFrame* frame) {
    a.Graph.reset(avfilter_graph_alloc());
    if (!a.Graph)
        Fail(QStringLiteral("Out of memory"));
    char layoutText[128] = {};
    av_channel_layout_describe(&a.GraphLayout, layoutText, sizeof layoutText);
    const QByteArray args =
        QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
            .arg(frame->sample_rate)
            .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(frame->format))))
            .arg(QString::fromLatin1(layoutText))
            .toUtf8();
    char outLayout[128] = {};
    av_channel_layout_describe(&a.Enc->ch_layout, outLayout, sizeof outLayout);
    // The resampler places every sample at its time stamp: it drops what lies before the trim
    // start, fills gaps with silence and absorbs small drifts, so the sound keeps pace with the
    // picture. A new graph (the source changed its format) continues where the last one ended.
    // A downmix uses the standard coefficients (centre and surrounds at -3 dB, no LFE), scaled
    // so that no output sample can exceed the loudest input sample: it never clips.
    const QByteArray text =
        QStringLiteral("aresample=%1:async=1000:min_hard_comp=0.02:first_pts=%2:"
                       "out_chlayout=%3:rematrix_maxval=1,"
                       "aformat=sample_fmts=%4:sample_rates=%1:channel_layouts=%3")
            .arg(kAudioRate)
            .arg(a.SamplesOut)
            .arg(QString::fromLatin1(outLayout))
            .arg(QString::fromLatin1(av_get_sample_fmt_name(a.Enc->sample_fmt)))
            .toUtf8();
    const int err =
        LinkFilterGraph(a.Graph.get(), "abuffer", "abuffersink", args, text, a.Src, a.Sink);
    if (err < 0)
        Fail(QStringLiteral("Cannot set up the audio filters: %1").arg(AvErrorText(err)));
    av_buffersink_set_frame_size(a.Sink, a.FrameSize);
}

void TTranscoder::FlushAudioGraph(TAudioOut& a) {
    if (!a.Graph)
        return;
    if (av_buffersrc_add_frame_flags(a.Src, nullptr, 0) >= 0)
        DrainAudioGraph(a);
    a.Graph.reset();
    a.Src = a.Sink = nullptr;
}

void TTranscoder::DrainAudioGraph(TAudioOut& a) {
    TFramePtr out = NewFrame();
    while (av_buffersink_get_frame(a.Sink, out.get()) >= 0) {
        if (!a.Done)
            EncodeAudio(a, out.get());
        av_frame_unref(out.get());
    }
}

// Every frame holds exactly FrameSize samples: a short last frame is completed with silence.
void TTranscoder::EncodeAudio(TAudioOut& a, const AVFrame* in) {
    int n = in ? in->nb_samples : a.FrameSize;
    if (a.SamplesOut + n > SampleLimit)
        n = static_cast<int>(std::max<int64_t>(SampleLimit - a.SamplesOut, 0));
    if (n <= 0) {
        a.Done = true;
        return;
    }
    AVCodecContext* enc = a.Enc.get();
    TFramePtr f = NewFrame();
    f->format = enc->sample_fmt;
    f->sample_rate = kAudioRate;
    f->nb_samples = a.FrameSize;
    if (av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(f.get(), 0) < 0)
        Fail(QStringLiteral("Out of memory"));
    const int channels = enc->ch_layout.nb_channels;
    av_samples_set_silence(f->extended_data, 0, a.FrameSize, channels, enc->sample_fmt);
    if (in)
        av_samples_copy(f->extended_data, in->extended_data, 0, 0, std::min(n, a.FrameSize),
                        channels, enc->sample_fmt);
    f->pts = a.SamplesOut;
    if (in)
        a.SoundSamples = a.SamplesOut + n;
    SendToEncoder(enc, a.St, f.get(), EncPkt.get());
    a.SamplesOut += a.FrameSize;
    if (a.SamplesOut >= SampleLimit)
        a.Done = true;
    if (!HasVideo && &a == Audio.front().get()) {
        BlackUntil(DivCeil(a.SamplesOut * RateNum, int64_t(kAudioRate) * RateDen));
        ReportProgress(false);
    }
}

// A copied track: each AC-3 frame keeps its place relative to the picture. Frames that start
// before the trim start or at the end of the output are left out; a gap of whole frames is
// filled with silent frames.
void TTranscoder::CopyAudio(TAudioOut& a, const AVPacket* pkt) {
    const AVStream* st = In->streams[a.InIdx];
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    int64_t at = ts != AV_NOPTS_VALUE
                     ? av_rescale_q(ts, st->time_base, AVRational{1, kAudioRate}) -
                           av_rescale(TrimAbsUs, kAudioRate, 1000000)
                     : a.SamplesOut;
    if (at < 0)
        return;
    if (at >= SampleLimit) {
        a.Done = true;
        return;
    }
    while (at - a.SamplesOut >= kAc3FrameSize)
        WriteSilentFrame(a);
    // Frames that overlap the one before by a few samples (rounded time stamps) follow it
    // directly; one that mostly repeats it is dropped.
    if (at < a.SamplesOut) {
        if (a.SamplesOut - at > kAc3FrameSize / 2)
            return;
        at = a.SamplesOut;
    }
    TPacketPtr out(av_packet_clone(pkt));
    if (!out)
        Fail(QStringLiteral("Out of memory"));
    out->pts = out->dts = at;
    out->duration = kAc3FrameSize;
    out->pos = -1;
    av_packet_rescale_ts(out.get(), AVRational{1, kAudioRate}, a.St->time_base);
    out->stream_index = a.St->index;
    WritePacket(out.get());
    a.SamplesOut = at + kAc3FrameSize;
    a.SoundSamples = a.SamplesOut;
    if (a.SamplesOut >= SampleLimit)
        a.Done = true;
    if (!HasVideo && &a == Audio.front().get()) {
        BlackUntil(DivCeil(a.SamplesOut * RateNum, int64_t(kAudioRate) * RateDen));
        ReportProgress(false);
    }
}

void TTranscoder::WriteSilentFrame(TAudioOut& a) {
    if (!a.Silence) {
        EncodeAudio(a, nullptr);
        return;
    }
    TPacketPtr out(av_packet_clone(a.Silence.get()));
    if (!out)
        Fail(QStringLiteral("Out of memory"));
    out->pts = out->dts = a.SamplesOut;
    out->duration = kAc3FrameSize;
    av_packet_rescale_ts(out.get(), AVRational{1, kAudioRate}, a.St->time_base);
    out->stream_index = a.St->index;
    WritePacket(out.get());
    a.SamplesOut += kAc3FrameSize;
    if (a.SamplesOut >= SampleLimit)
        a.Done = true;
}

void TTranscoder::SilenceUntil(TAudioOut& a, int64_t samples) {
    samples = std::min(samples, SampleLimit);
    while (a.SamplesOut < samples)
        WriteSilentFrame(a);
}

void TTranscoder::SilenceAllUntil(int64_t samples) {
    for (const auto& a : Audio)
        SilenceUntil(*a, samples);
}

bool TTranscoder::AudioDone() const {
    for (const auto& a : Audio)
        if (a->InIdx >= 0 && !a->Done)
            return false;
    return true;
}

} // namespace transcode
