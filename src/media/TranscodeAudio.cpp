// The sound of a conversion: resampling onto the output clock and AC-3 frames of fixed size.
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

// ---- audio -------------------------------------------------------------------------------------

void TTranscoder::AudioFrameIn(AVFrame* frame) {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    if (!AGraph || frame->sample_rate != AGraphRate || frame->format != AGraphFmt ||
        av_channel_layout_compare(&layout, &AGraphLayout) != 0) {
        FlushAudioGraph();
        av_channel_layout_uninit(&AGraphLayout);
        av_channel_layout_copy(&AGraphLayout, &layout);
        AGraphRate = frame->sample_rate;
        AGraphFmt = frame->format;
        BuildAudioGraph(frame);
    }
    av_channel_layout_uninit(&layout);

    const AVStream* st = In->streams[AIdx];
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
        frame->pts = av_rescale_q(ts, st->time_base, AVRational{1, AGraphRate}) -
                     av_rescale(TrimAbsUs, AGraphRate, 1000000);
    else
        frame->pts = AV_NOPTS_VALUE;
    int err = av_buffersrc_add_frame_flags(ASrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err < 0)
        Fail(QStringLiteral("Audio filtering failed: %1").arg(AvErrorText(err)));
    DrainAudioGraph();
}

void TTranscoder::BuildAudioGraph(const AVFrame* frame) {
    AGraph.reset(avfilter_graph_alloc());
    if (!AGraph)
        Fail(QStringLiteral("Out of memory"));
    char layoutText[128] = {};
    av_channel_layout_describe(&AGraphLayout, layoutText, sizeof layoutText);
    const QByteArray args =
        QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
            .arg(frame->sample_rate)
            .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(frame->format))))
            .arg(QString::fromLatin1(layoutText))
            .toUtf8();
    // The resampler places every sample at its time stamp: it drops what lies before the trim
    // start, fills gaps with silence and absorbs small drifts, so the sound keeps pace with the
    // picture. A new graph (the source changed its format) continues where the last one ended.
    const QByteArray text =
        QStringLiteral("aresample=%1:async=1000:min_hard_comp=0.02:first_pts=%2,"
                       "aformat=sample_fmts=fltp:sample_rates=%1:channel_layouts=stereo")
            .arg(kAudioRate)
            .arg(SamplesOut)
            .toUtf8();
    const int err =
        LinkFilterGraph(AGraph.get(), "abuffer", "abuffersink", args, text, ASrc, ASink);
    if (err < 0)
        Fail(QStringLiteral("Cannot set up the audio filters: %1").arg(AvErrorText(err)));
    av_buffersink_set_frame_size(ASink, kAc3FrameSize);
}

void TTranscoder::FlushAudioGraph() {
    if (!AGraph)
        return;
    if (av_buffersrc_add_frame_flags(ASrc, nullptr, 0) >= 0)
        DrainAudioGraph();
    AGraph.reset();
    ASrc = ASink = nullptr;
}

void TTranscoder::DrainAudioGraph() {
    TFramePtr out = NewFrame();
    while (av_buffersink_get_frame(ASink, out.get()) >= 0) {
        if (!AudioDone)
            EncodeAudio(out.get());
        av_frame_unref(out.get());
    }
}

// Every AC-3 frame holds exactly 1536 samples: a short last frame is completed with silence.
void TTranscoder::EncodeAudio(const AVFrame* in) {
    int n = in ? in->nb_samples : kAc3FrameSize;
    if (SamplesOut + n > SampleLimit)
        n = static_cast<int>(std::max<int64_t>(SampleLimit - SamplesOut, 0));
    if (n <= 0) {
        AudioDone = true;
        return;
    }
    TFramePtr f = NewFrame();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = kAudioRate;
    f->nb_samples = kAc3FrameSize;
    av_channel_layout_default(&f->ch_layout, 2);
    if (av_frame_get_buffer(f.get(), 0) < 0)
        Fail(QStringLiteral("Out of memory"));
    for (int c = 0; c < 2; ++c) {
        float* dst = reinterpret_cast<float*>(f->data[c]);
        std::fill(dst, dst + kAc3FrameSize, 0.0f);
        if (in)
            memcpy(dst, in->data[c], sizeof(float) * std::min(n, kAc3FrameSize));
    }
    f->pts = SamplesOut;
    if (in)
        SoundSamples += n;
    SendToEncoder(AEnc.get(), ASt, f.get(), EncPkt.get());
    SamplesOut += kAc3FrameSize;
    if (SamplesOut >= SampleLimit)
        AudioDone = true;
    if (!HasVideo) {
        BlackUntil(DivCeil(SamplesOut * RateNum, int64_t(kAudioRate) * RateDen));
        ReportProgress(false);
    }
}

void TTranscoder::SilenceUntil(int64_t samples) {
    samples = std::min(samples, SampleLimit);
    while (SamplesOut < samples)
        EncodeAudio(nullptr);
}

} // namespace transcode
