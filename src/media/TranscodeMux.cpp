// The output of a conversion: the MPEG-2 and AC-3 encoders, the DVD multiplexer, the end of the
// streams and progress.
#include "media/TranscodeTaskParts.h"

#include <QDateTime>
#include <QThread>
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

void TTranscoder::OpenOutput() {
    const TTargetFormat& tf = T.Target;
    W = tf.Width;
    H = tf.Height;
    RateNum = tf.RateNum;
    RateDen = tf.RateDen;
    FrameAspect = J.Wide ? AVRational{16, 9} : AVRational{4, 3};
    av_reduce(&OutSar.num, &OutSar.den, int64_t(FrameAspect.num) * H, int64_t(FrameAspect.den) * W,
              1 << 16);

    if (HasVideo && !T.Probe.FrameInput && T.Probe.Interlaced) {
        const double src = T.Probe.RateDen > 0 ? double(T.Probe.RateNum) / T.Probe.RateDen : 0;
        const double dst = double(RateNum) / RateDen;
        // Fields at the standard's rate can go to the disc as they are; anything else has to be
        // turned into whole pictures before frames are dropped or repeated.
        KeepInterlaced = std::abs(src - dst) < dst * 0.005;
        Tff = T.Probe.TopFieldFirst;
    }
    Deinterlace = HasVideo && !T.Probe.FrameInput && !KeepInterlaced;

    if (T.Output.TimeLength > 0) {
        SlotLimit =
            std::max<int64_t>(1, DivRound(T.Output.TimeLength * RateNum, 1000000LL * RateDen));
        SampleLimit = DivRound(T.Output.TimeLength * kAudioRate, 1000000);
    }

    int err = avformat_alloc_output_context2(&Out, nullptr, "dvd", nullptr);
    if (err < 0 || !Out)
        Fail(QStringLiteral("The DVD multiplexer is not available: %1").arg(AvErrorText(err)));

    // video encoder
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_AC3);
    if (!vcodec || !acodec)
        Fail(QStringLiteral("The MPEG-2 video or AC-3 audio encoder is missing"));
    VEnc.reset(avcodec_alloc_context3(vcodec));
    AEnc.reset(avcodec_alloc_context3(acodec));
    EncPkt.reset(av_packet_alloc());
    VEncPkt.reset(av_packet_alloc());
    if (!VEnc || !AEnc || !EncPkt || !VEncPkt)
        Fail(QStringLiteral("Out of memory"));
    AVCodecContext* v = VEnc.get();
    v->width = W;
    v->height = H;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{RateDen, RateNum};
    v->framerate = AVRational{RateNum, RateDen};
    v->sample_aspect_ratio = OutSar;
    v->gop_size = tf.Gop;
    // Two B-frames, quantised like the others, where the rate limits the picture: at 3 Mbit/s they
    // gain about a quarter of a dB, from 5 Mbit/s on a few hundredths for 7 % more encoding time.
    // The quantiser floor stays at the encoder's 2: a floor of 1 gains a little on easy pictures
    // but costs a third more encoding time.
    v->max_b_frames = J.VideoBitRate < kRateBoundBelow ? 2 : 0;
    v->b_quant_factor = 1.0f;
    v->bit_rate = J.VideoBitRate;
    v->rc_max_rate = kPeakVideoRate;
    v->rc_min_rate = 0;
    v->rc_buffer_size = kVbvBufferBits;
    v->thread_type = FF_THREAD_SLICE;
    v->thread_count = kCodecThreads ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    if (KeepInterlaced) {
        v->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        v->field_order = Tff ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        v->field_order = AV_FIELD_PROGRESSIVE;
    }
    if (Out->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    av_dict_set_int(&vopts, "lmin", FF_QP2LAMBDA, 0);
    if (J.Quality == TQuality::Best) {
        // What each step gained on a 1080p minute, each added to the ones before it:
        // - the quantiser floor of 1 lets easy pictures use the whole rate instead of stopping
        //   short of it: +5.3 dB at 8 Mbit/s for 4 % more time, nothing where the rate is short;
        // - rate-distortion macroblock decisions: +0.2 dB at both 3.5 and 8 Mbit/s, for 15 %;
        // - trellis quantisation: +0.3 dB at 3.5 Mbit/s for 30 % more time; at 8 Mbit/s, where
        //   the pictures sit at the quantiser floor, it only drops detail the rate could keep
        //   (-0.6 dB for 40 % more time). It is used where the rate limits the picture.
        v->qmin = 1;
        v->mb_decision = FF_MB_DECISION_RD;
        if (J.VideoBitRate < kRateBoundBelow)
            av_dict_set_int(&vopts, "trellis", 1, 0);
    }
    err = avcodec_open2(v, vcodec, &vopts);
    av_dict_free(&vopts);
    if (err < 0)
        Fail(QStringLiteral("Cannot open the MPEG-2 encoder: %1").arg(AvErrorText(err)));

    AVCodecContext* a = AEnc.get();
    a->sample_rate = kAudioRate;
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = kAudioBitRate;
    a->time_base = AVRational{1, kAudioRate};
    err = avcodec_open2(a, acodec, nullptr);
    if (err < 0)
        Fail(QStringLiteral("Cannot open the AC-3 encoder: %1").arg(AvErrorText(err)));
    if (a->frame_size != kAc3FrameSize)
        Fail(QStringLiteral("The AC-3 encoder uses an unexpected frame size"));

    VSt = avformat_new_stream(Out, nullptr);
    ASt = avformat_new_stream(Out, nullptr);
    if (!VSt || !ASt)
        Fail(QStringLiteral("Out of memory"));
    avcodec_parameters_from_context(VSt->codecpar, v);
    avcodec_parameters_from_context(ASt->codecpar, a);
    VSt->time_base = v->time_base;
    ASt->time_base = a->time_base;
    VSt->sample_aspect_ratio = OutSar;
    VSt->avg_frame_rate = v->framerate;
    // The multiplexer sizes the video buffer of the program stream from the encoder's own figure.
    for (int i = 0; i < v->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = v->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(VSt, sd.type, sd.size);
        if (dst)
            memcpy(dst, sd.data, sd.size);
    }

    Out->packet_size = 2048;
    AVDictionary* opts = nullptr;
    av_dict_set_int(&opts, "muxrate", kMuxRate, 0);
    const double stamp = T.Output.Info.TimeStamp;
    if (stamp >= 0) {
        const QDateTime when =
            stamp == 0
                ? QDateTime::currentDateTimeUtc()
                : QDateTime::fromMSecsSinceEpoch(
                      static_cast<qint64>(std::llround((stamp - 25569.0) * 86400000.0)), Qt::UTC);
        av_dict_set(&Out->metadata, "creation_time",
                    when.toString(Qt::ISODateWithMs).toUtf8().constData(), 0);
    }

    err = avio_open(&Out->pb, UrlFor(T.OutputName).constData(), AVIO_FLAG_WRITE);
    if (err < 0) {
        av_dict_free(&opts);
        Fail(QStringLiteral("Cannot create output file \"%1\": %2")
                 .arg(T.OutputName, AvErrorText(err)));
    }
    OutputCreated = true;
    err = avformat_write_header(Out, &opts);
    av_dict_free(&opts);
    if (err < 0)
        Fail(QStringLiteral("Cannot write to \"%1\": %2").arg(T.OutputName, AvErrorText(err)));
}

void TTranscoder::CloseOutput() {
    if (!Out)
        return;
    if (Out->pb)
        avio_closep(&Out->pb);
    avformat_free_context(Out);
    Out = nullptr;
}

// ---- output ------------------------------------------------------------------------------------

void TTranscoder::SendToEncoder(AVCodecContext* enc, AVStream* st, const AVFrame* frame,
                                AVPacket* pkt) {
    int err = avcodec_send_frame(enc, frame);
    if (err < 0 && err != AVERROR_EOF)
        Fail(QStringLiteral("Encoding failed: %1").arg(AvErrorText(err)));
    Drain(enc, st, pkt);
}

void TTranscoder::Drain(AVCodecContext* enc, AVStream* st, AVPacket* pkt) {
    while (true) {
        int err = avcodec_receive_packet(enc, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return;
        if (err < 0)
            Fail(QStringLiteral("Encoding failed: %1").arg(AvErrorText(err)));
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        std::lock_guard lock(MuxLock);
        err = av_interleaved_write_frame(Out, pkt);
        if (err < 0)
            Fail(QStringLiteral("Cannot write to \"%1\": %2").arg(T.OutputName, AvErrorText(err)));
    }
}

void TTranscoder::ReportProgress(bool force) {
    if (!J.Progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - LastProgress < std::chrono::milliseconds(100))
        return;
    LastProgress = now;
    J.Progress(SlotTimeUs(NextSlot));
}

void TTranscoder::Finish() {
    // Once the input has ended, the little that is left is completed even when a stop comes in.
    Finishing = !Stopped;
    if (HasVideo) {
        if (Cur && !VideoDone) {
            // The last picture lasts until its own end, rounded to the nearest frame as its start
            // was: one that ends half a frame into the next slot gets no frame of its own there
            // (a 29.97 fps title of 120 s would otherwise end in a 3001st PAL frame).
            int64_t end = CurDurUs > 0 ? DivRound((CurUs + CurDurUs) * RateNum, 1000000LL * RateDen)
                                       : CurSlot + 1;
            end = std::max(end, NextSlot + (NextSlot == 0 ? 1 : 0));
            EmitUntil(std::min(end, SlotLimit));
        }
        if (NextSlot == 0 && !Cur && !T.Probe.FrameInput && !Stopped)
            Fail(QStringLiteral("No picture of \"%1\" could be decoded").arg(T.InputName));
    }
    if (AGraph)
        FlushAudioGraph();
    // Both streams end together: the shorter one is completed, the picture by holding its last
    // frame, the sound with silence.
    if (HasVideo && !Stopped) {
        // The source's own sound, not the silence that fills its last AC-3 frame, and to the
        // nearest picture: a sound a few samples longer than the picture must not add a frame
        // (a title of 120 s would end in a 3001st picture that the source never had).
        const int64_t audioEndSlot =
            DivRound(SoundSamples * RateNum, int64_t(kAudioRate) * RateDen);
        if (Cur)
            EmitUntil(std::min(audioEndSlot, SlotLimit));
        else
            BlackUntil(audioEndSlot);
    }
    SilenceUntil(av_rescale(NextSlot, int64_t(kAudioRate) * RateDen, RateNum));

    FinishVideoEncoding();
    SendToEncoder(AEnc.get(), ASt, nullptr, EncPkt.get());
    int err = av_write_trailer(Out);
    if (err < 0)
        Fail(QStringLiteral("Cannot write to \"%1\": %2").arg(T.OutputName, AvErrorText(err)));
    if (Out->pb) {
        avio_flush(Out->pb);
        if (Out->pb->error < 0)
            Fail(QStringLiteral("Cannot write to \"%1\": %2")
                     .arg(T.OutputName, AvErrorText(Out->pb->error)));
        err = avio_closep(&Out->pb);
        if (err < 0)
            Fail(QStringLiteral("Cannot write to \"%1\": %2").arg(T.OutputName, AvErrorText(err)));
    }
    ReportProgress(true);
}

} // namespace transcode
