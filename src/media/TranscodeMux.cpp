// The output of a conversion: the MPEG-2 encoder and those of the sound (AC-3, LPCM), the DVD
// multiplexer, the end of the streams and progress.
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
#include <libavutil/samplefmt.h>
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

    int gop = tf.Gop;
    if (HasVideo && !T.Probe.FrameInput) {
        Scan = PlanSourceInterlace(T.Probe, double(RateNum) / RateDen);
        KeepInterlaced = Scan.Keep;
        Tff = Scan.Tff;
        if (Scan.SoftPulldown) {
            // The film's own pictures, 2:3 fields flagged into each (Drain); a group of 12
            // pictures lasts 30 fields, as long as a group of 15 NTSC frames.
            SoftPulldown = true;
            RateNum = 24000;
            RateDen = 1001;
            gop = 12;
        }
    }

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
    if (!vcodec)
        Fail(QStringLiteral("The MPEG-2 video encoder is missing"));
    VEnc.reset(avcodec_alloc_context3(vcodec));
    EncPkt.reset(av_packet_alloc());
    VEncPkt.reset(av_packet_alloc());
    if (!VEnc || !EncPkt || !VEncPkt)
        Fail(QStringLiteral("Out of memory"));
    AVCodecContext* v = VEnc.get();
    v->width = W;
    v->height = H;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{RateDen, RateNum};
    v->framerate = AVRational{RateNum, RateDen};
    v->sample_aspect_ratio = OutSar;
    v->gop_size = gop;
    // Two B-frames, quantised like the others, where the rate limits the picture: at 3 Mbit/s they
    // gain about a quarter of a dB, from 5 Mbit/s on a few hundredths for 7 % more encoding time.
    // The quantiser floor stays at the encoder's 2: a floor of 1 gains a little on easy pictures
    // but costs a third more encoding time.
    v->max_b_frames = J.VideoBitRate < kRateBoundBelow ? 2 : 0;
    v->b_quant_factor = 1.0f;
    v->bit_rate = J.VideoBitRate;
    // The picture's peak leaves room in the multiplex for every audio and subpicture stream.
    v->rc_max_rate = T.PeakVideoRate();
    v->rc_min_rate = 0;
    v->rc_buffer_size = kVbvBufferBits;
    v->thread_type = FF_THREAD_SLICE;
    v->thread_count = kCodecThreads ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    // Every picture is converted to the standard's colours (TranscodeVideo.cpp) and says so.
    const TDiscColour colour = DiscColour(T.Target.Pal);
    v->color_primaries = AVColorPrimaries(colour.Primaries);
    v->color_trc = AVColorTransferCharacteristic(colour.Transfer);
    v->colorspace = AVColorSpace(colour.Matrix);
    v->color_range = AVColorRange(colour.Range);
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
    if (KeepInterlaced)
        av_dict_set_int(&vopts, "alternate_scan", 1, 0); // the scan made for field pictures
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

    VSt = avformat_new_stream(Out, nullptr);
    if (!VSt)
        Fail(QStringLiteral("Out of memory"));
    avcodec_parameters_from_context(VSt->codecpar, v);
    VSt->time_base = v->time_base;
    // The multiplexer numbers the audio streams in the order they are made: the disc's order.
    for (const auto& track : Audio)
        OpenAudioOutput(*track);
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
        if (SoftPulldown && st == VSt) {
            QString why;
            err = av_packet_make_writable(pkt);
            if (err < 0)
                Fail(QStringLiteral("Encoding failed: %1").arg(AvErrorText(err)));
            if (!Pulldown.Rewrite(pkt->data, size_t(pkt->size), &why))
                Fail(QStringLiteral("Cannot mark the film pictures of \"%1\" for 2:3 pulldown: %2")
                         .arg(T.InputName, why));
        }
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        WritePacket(pkt);
    }
}

void TTranscoder::WritePacket(AVPacket* pkt) {
    std::lock_guard lock(MuxLock);
    const int err = av_interleaved_write_frame(Out, pkt);
    if (err < 0)
        Fail(QStringLiteral("Cannot write to \"%1\": %2").arg(T.OutputName, AvErrorText(err)));
}

namespace {

TCodecPtr OpenAudioEncoder(AVCodecID id, AVSampleFormat format, const AVChannelLayout& layout,
                           int64_t bitRate, QString* errMsg) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        *errMsg = QStringLiteral("the %1 encoder is missing")
                      .arg(QString::fromLatin1(avcodec_get_name(id)));
        return nullptr;
    }
    TCodecPtr enc(avcodec_alloc_context3(codec));
    if (!enc) {
        *errMsg = QStringLiteral("out of memory");
        return nullptr;
    }
    enc->sample_rate = kAudioRate;
    enc->sample_fmt = format;
    enc->bit_rate = bitRate;
    enc->time_base = AVRational{1, kAudioRate};
    int err = av_channel_layout_copy(&enc->ch_layout, &layout);
    if (err >= 0)
        err = avcodec_open2(enc.get(), codec, nullptr);
    if (err < 0) {
        *errMsg = AvErrorText(err);
        return nullptr;
    }
    return enc;
}

// One silent AC-3 frame in the format of a copied stream, to fill its gaps and its end with.
TPacketPtr SilentAc3Frame(const AVCodecParameters* par, QString* errMsg) {
    AVChannelLayout layout{};
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&layout, &par->ch_layout);
    else
        av_channel_layout_default(&layout, par->ch_layout.nb_channels);
    TCodecPtr enc =
        OpenAudioEncoder(AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, layout, par->bit_rate, errMsg);
    av_channel_layout_uninit(&layout);
    if (!enc)
        return nullptr;
    TFramePtr f = NewFrame();
    TPacketPtr pkt(av_packet_alloc());
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = kAudioRate;
    f->nb_samples = kAc3FrameSize;
    if (!pkt || av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(f.get(), 0) < 0)
        Fail(QStringLiteral("Out of memory"));
    av_samples_set_silence(f->extended_data, 0, kAc3FrameSize, enc->ch_layout.nb_channels,
                           AV_SAMPLE_FMT_FLTP);
    int err = avcodec_send_frame(enc.get(), f.get());
    if (err >= 0)
        err = avcodec_send_frame(enc.get(), nullptr);
    if (err >= 0)
        err = avcodec_receive_packet(enc.get(), pkt.get());
    if (err < 0) {
        *errMsg = AvErrorText(err);
        return nullptr;
    }
    return pkt;
}

} // namespace

void TTranscoder::OpenAudioOutput(TAudioOut& a) {
    const TAudioPlanTrack& p = a.Plan;
    a.St = avformat_new_stream(Out, nullptr);
    if (!a.St)
        Fail(QStringLiteral("Out of memory"));
    a.St->time_base = AVRational{1, kAudioRate};
    if (!p.Language.isEmpty())
        av_dict_set(&a.St->metadata, "language", p.Language.toLatin1().constData(), 0);
    const AVCodecParameters* src = a.InIdx >= 0 ? In->streams[a.InIdx]->codecpar : nullptr;
    QString err;
    if (p.Copy) {
        int e = avcodec_parameters_copy(a.St->codecpar, src);
        if (e < 0)
            Fail(QStringLiteral("Cannot copy audio stream %1 of \"%2\": %3")
                     .arg(a.InIdx)
                     .arg(T.InputName, AvErrorText(e)));
        a.St->codecpar->codec_tag = 0;
        a.Silence = SilentAc3Frame(src, &err);
        if (!a.Silence)
            Fail(QStringLiteral("Cannot make silence in the format of audio stream %1 of \"%2\": %3")
                     .arg(a.InIdx)
                     .arg(T.InputName, err));
        return;
    }
    const bool lpcm = p.Codec == TAudioCodec::Lpcm;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
    if (p.Channels == 6) {
        // A 5.1 source keeps its own arrangement (surrounds at the sides or at the back).
        const AVChannelLayout side = AV_CHANNEL_LAYOUT_5POINT1;
        const AVChannelLayout back = AV_CHANNEL_LAYOUT_5POINT1_BACK;
        layout = src && av_channel_layout_compare(&src->ch_layout, &back) == 0 ? back : side;
    }
    a.Enc = OpenAudioEncoder(lpcm ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_AC3,
                             lpcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP, layout, p.BitRate,
                             &err);
    if (!a.Enc)
        Fail(QStringLiteral("Cannot open the %1 encoder: %2")
                 .arg(lpcm ? QStringLiteral("LPCM") : QStringLiteral("AC-3"), err));
    a.FrameSize = lpcm ? kLpcmFrameSize : kAc3FrameSize;
    if (!lpcm && a.Enc->frame_size != kAc3FrameSize)
        Fail(QStringLiteral("The AC-3 encoder uses an unexpected frame size"));
    avcodec_parameters_from_context(a.St->codecpar, a.Enc.get());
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
    for (const auto& a : Audio)
        FlushAudioGraph(*a);
    // All streams end together: the shorter ones are completed, the picture by holding its last
    // frame, the sound with silence.
    if (HasVideo && !Stopped) {
        // The source's own sound, not the silence that fills its last AC-3 frame, and to the
        // nearest picture: a sound a few samples longer than the picture must not add a frame
        // (a title of 120 s would end in a 3001st picture that the source never had).
        int64_t soundEnd = 0;
        for (const auto& a : Audio)
            soundEnd = std::max(soundEnd, a->SoundSamples);
        const int64_t audioEndSlot =
            DivRound(soundEnd * RateNum, int64_t(kAudioRate) * RateDen);
        if (Cur)
            EmitUntil(std::min(audioEndSlot, SlotLimit));
        else
            BlackUntil(audioEndSlot);
    }
    SilenceAllUntil(av_rescale(NextSlot, int64_t(kAudioRate) * RateDen, RateNum));

    FinishVideoEncoding();
    for (const auto& a : Audio)
        if (a->Enc)
            SendToEncoder(a->Enc.get(), a->St, nullptr, EncPkt.get());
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
