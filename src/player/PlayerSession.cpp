/*
 * Opens the input and its decoders, paces frames against the shared clock, and runs the demuxer
 * thread that fills the packet queues VQ and AQ. DemuxLoop carries out seeks: it repositions the
 * input, advances Serial and empties the queues and the audio Fifo, which makes the decoding loops
 * flush and start over. Shared state is guarded by M, and changes are announced on C. The
 * destructor releases packets, frames, scalers, codec contexts and the input.
 */
#include "player/FFPlayerParts.h"

#include <algorithm>

using namespace PlayerThreads;

TFFPlayer::TSession::~TSession() {
    for (AVPacket* p : VQ)
        av_packet_free(&p);
    for (AVPacket* p : AQ)
        av_packet_free(&p);
    av_frame_free(&Current);
    av_frame_free(&Held);
    sws_freeContext(DispSws);
    sws_freeContext(DispRgbSws);
    av_frame_free(&DispYuv);
    sws_freeContext(HookSws);
    sws_freeContext(GrabSws);
    swr_free(&Swr);
    avcodec_free_context(&VDec);
    avcodec_free_context(&ADec);
    avformat_close_input(&Fmt);
}

bool TFFPlayer::TSession::OpenDecoder(int index, int threads, AVCodecContext*& ctx) {
    AVStream* st = Fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return false;
    ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0)
        return false;
    // The stream's time base is given to the decoder, so best_effort_timestamp comes out in that
    // base, which ToUs converts with VTb or ATb.
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    return true;
}

bool TFFPlayer::TSession::OpenInput(const QString& fileName, QString& error) {
    const QByteArray path = fileName.toUtf8();
    if (avformat_open_input(&Fmt, path.constData(), nullptr, nullptr) < 0) {
        error = QStringLiteral("Cannot open file \"%1\"").arg(fileName);
        return false;
    }
    if (avformat_find_stream_info(Fmt, nullptr) < 0) {
        error = QStringLiteral("Cannot read the streams of \"%1\"").arg(fileName);
        return false;
    }
    VIdx = av_find_best_stream(Fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover image stored as a video stream is ignored, so such a file plays as sound only.
    if (VIdx >= 0 && (Fmt->streams[VIdx]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        VIdx = -1;
    AIdx = av_find_best_stream(Fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (VIdx < 0 && AIdx < 0) {
        error = QStringLiteral("\"%1\" holds neither video nor audio").arg(fileName);
        return false;
    }
    // StartTime is added to every seek target in DemuxLoop; a missing start time or duration
    // counts as 0.
    StartTime = Fmt->start_time == AV_NOPTS_VALUE ? 0 : Fmt->start_time;
    Duration = Fmt->duration == AV_NOPTS_VALUE ? 0 : std::max<int64_t>(0, Fmt->duration);
    return true;
}

bool TFFPlayer::TSession::OpenVideo(const QString& fileName, QString& error) {
    if (VIdx < 0)
        return true;
    AVStream* vst = Fmt->streams[VIdx];
    const AVRational vfr = av_guess_frame_rate(Fmt, vst, nullptr);
    const int threads =
        VideoDecoderThreads(vst->codecpar->codec_id, vst->codecpar->width, vst->codecpar->height,
                            vfr.num > 0 && vfr.den > 0 ? av_q2d(vfr) : 0);
    if (!OpenDecoder(VIdx, threads, VDec)) {
        error = QStringLiteral("No decoder for the video of \"%1\"").arg(fileName);
        return false;
    }
    VTb = vst->time_base;
    Upright.Setup(vst);
    if (vfr.num > 0 && vfr.den > 0)
        FrameDur = av_rescale(1000000, vfr.den, vfr.num);
    return true;
}

// Waits with lk held until pts is due on the clock. It returns Stopped on a quit or a new serial,
// Superseded on a pending seek, and otherwise Now or Dropped.
TFFPlayer::TSession::TDue TFFPlayer::TSession::WaitUntilDue(std::unique_lock<std::mutex>& lk,
                                                            int serial, int64_t pts,
                                                            int64_t dropAfter) {
    for (;;) {
        if (Quit || Serial != serial)
            return TDue::Stopped;
        if (SeekRequested)
            return TDue::Superseded;
        if (Paused) {
            C.wait(lk);
            continue;
        }
        // The first frame after a start or a seek sets the clock to its own pts and is due at
        // once.
        if (!ClockStarted) {
            ClockSet(pts);
            return TDue::Now;
        }
        const int64_t delay = pts - ClockGet();
        if (delay <= 0) {
            // Far behind the clock: leave this one out, but never freeze the picture.
            if (-delay > dropAfter && NowUs() - LastShownAt < 500000)
                return TDue::Dropped;
            return TDue::Now;
        }
        // Sleeps at most 100 ms at a time and then checks again, so pauses, seeks and clock
        // changes are noticed.
        WaitShortly(C, lk, std::min<int64_t>(delay, 100000));
    }
}

void TFFPlayer::TSession::DemuxLoop() {
    AVPacket* pkt = av_packet_alloc();
    std::unique_lock lk(M);
    while (!Quit) {
        if (SeekRequested) {
            // The request is read under the lock and the seek is done without it, so new requests
            // can be posted meanwhile.
            const int64_t target = SeekTarget;
            const uint64_t request = SeekRequests;
            lk.unlock();
            const int64_t ts = target + StartTime;
            // Stream index -1 means ts is in AV_TIME_BASE units; the backward seek lands at or
            // before ts, and avformat_seek_file is the fallback.
            if (av_seek_frame(Fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0)
                avformat_seek_file(Fmt, -1, INT64_MIN, ts, ts, 0);
            lk.lock();
            // A newer request that came in meanwhile stays pending and is carried out next.
            if (SeekRequests != request)
                continue;
            SeekRequested = false;
            // A new serial makes the decoding loops discard their work, and SerialTarget lets them
            // skip frames that end before the target.
            ++Serial;
            SerialTarget = target;
            for (AVPacket* p : VQ)
                av_packet_free(&p);
            for (AVPacket* p : AQ)
                av_packet_free(&p);
            VQ.clear();
            AQ.clear();
            QBytes = 0;
            Fifo.clear();
            FifoBytes = 0;
            DemuxEof = false;
            VideoDone = AudioDecodeDone = AudioDone = EndReported = false;
            // The clock restarts from the first frame handled after the seek.
            ClockStarted = false;
            C.notify_all();
            continue;
        }
        // Once the queues are full, reading starts again when they are down to half, and then
        // fills them in one go: reading a packet each time one is taken would wake this thread,
        // and the decoders after it, for every packet.
        if (DemuxWaiting && !QueuesFull(2))
            DemuxWaiting = false; // also after a seek emptied the queues
        else if (!DemuxWaiting && QueuesFull(1))
            DemuxWaiting = true;
        if (DemuxEof || DemuxWaiting) {
            C.wait(lk);
            continue;
        }
        lk.unlock();
        const int ret = av_read_frame(Fmt, pkt);
        lk.lock();
        if (SeekRequested) { // read at the old position: worthless now
            av_packet_unref(pkt);
            continue;
        }
        // Any read error is treated as the end of input.
        if (ret < 0) {
            DemuxEof = true;
            C.notify_all();
            continue;
        }
        // A decoder waits for packets only on an empty queue.
        if (pkt->stream_index == VIdx) {
            QBytes += pkt->size;
            VQ.push_back(av_packet_clone(pkt));
            if (VQ.size() == 1)
                C.notify_all();
        } else if (pkt->stream_index == AIdx && AudioActive()) {
            QBytes += pkt->size;
            AQ.push_back(av_packet_clone(pkt));
            if (AQ.size() == 1)
                C.notify_all();
        }
        av_packet_unref(pkt);
    }
    lk.unlock();
    av_packet_free(&pkt);
}
