#include "player/FFPlayerParts.h"
#include "player/PlayerGeometry.h"

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

using namespace PlayerThreads;

void TFFPlayer::TSession::VideoLoop() {
    AVFrame* frame = av_frame_alloc();
    Held = av_frame_alloc();
    // Pictures decoded ahead of their time, oldest first (this serial only). Decoding one picture
    // per wake-up makes every picture pay for waking the decoder's threads and for caches gone
    // cold while the thread slept; decoding a few at a time keeps them warm. Refilling starts
    // when few are left, well before the first of those is due. Each is scaled for display as
    // it leaves the decoder, while its pixels are still in the cache: scaling it when its time
    // comes reads the whole frame back from memory.
    struct TReady {
        AVFrame* Frame;
        TShown Shown;
    };
    std::deque<TReady> ready;
    size_t readyShownBytes = 0;
    const auto dropReady = [&] {
        for (TReady& r : ready)
            av_frame_free(&r.Frame);
        ready.clear();
        readyShownBytes = 0;
    };
    int mySerial = -1;
    bool eofSent = false;
    // The decoder gave its last picture; the end is handled once ready empties.
    bool drained = false;
    bool filling = true;
    for (;;) {
        std::unique_lock lk(M);
        if (Quit)
            break;
        if (Serial != mySerial) {
            mySerial = Serial;
            eofSent = drained = false;
            filling = true;
            lk.unlock();
            dropReady();
            avcodec_flush_buffers(VDec);
            av_frame_unref(Held);
            continue;
        }
        const bool canDecode = !drained && (!VQ.empty() || (DemuxEof && !eofSent));
        if (!ready.empty()) {
            // Shown at once: the picture a seek or a paused opening waits for, the first picture
            // (it starts the clock), and one whose time has come while decoding ahead.
            const bool now =
                Seeking || ShowNext || !ClockStarted ||
                (!Paused && ToUs(ready.front().Frame->best_effort_timestamp, VTb) - ClockGet() <=
                                FrameDur / 2);
            if (now || !filling || !canDecode) {
                TReady r = std::move(ready.front());
                ready.pop_front();
                readyShownBytes -= r.Shown.Image.sizeInBytes();
                lk.unlock();
                const bool go = HandleVideoFrame(r.Frame, mySerial, &r.Shown);
                av_frame_free(&r.Frame);
                if (!go)
                    dropReady(); // a seek or a stop: the serial check above starts afresh
                if (ready.size() < DecodeAheadLow)
                    filling = true;
                continue;
            }
        }
        if (canDecode) {
            AVPacket* pkt = PopPacket(VQ, eofSent);
            lk.unlock();
            drained = Decode(VDec, pkt, frame, [&](AVFrame* f) {
                AVFrame* copy = Upright.Apply(f);
                if (!copy && Upright.Active()) {
                    // Shown as stored rather than not at all, and said once.
                    const QString line = QStringLiteral("The preview shows the picture as stored: ") +
                                         Upright.Error();
                    Upright.Disable();
                    TFFPlayer* owner = Owner;
                    QMetaObject::invokeMethod(
                        owner, [owner, line] { if (owner->OnLog) owner->OnLog(line); },
                        Qt::QueuedConnection);
                    copy = av_frame_clone(f);
                }
                if (!copy)
                    return true;
                TReady r{copy, {}};
                // Pictures for a large render area are made when shown instead: held ahead,
                // they would cost more memory than the cache saves.
                if (!Owner->FVideoHook.load() &&
                    readyShownBytes + size_t(Owner->FViewWidth.load()) *
                                          size_t(Owner->FViewHeight.load()) * 4 <=
                        ShownAheadBytes) {
                    r.Shown = MakeShown(copy);
                    readyShownBytes += r.Shown.Image.sizeInBytes();
                }
                ready.push_back(std::move(r));
                return true;
            });
            av_packet_free(&pkt);
            if (ready.size() >= DecodeAheadHigh)
                filling = false;
            continue;
        }
        if (drained && ready.empty() && !VideoDone) {
            VideoDone = true;
            if (Seeking && !SeekRequested) {
                // The seek went past the last frame: show the last one there is.
                const bool haveHeld = Held->width > 0;
                int64_t heldPts = ShownPts;
                if (haveHeld) {
                    heldPts = ToUs(Held->best_effort_timestamp, VTb);
                    lk.unlock();
                    Present(Held, heldPts);
                    lk.lock();
                    ShownPts = heldPts;
                }
                Seeking = false;
                ClockSet(std::max<int64_t>(heldPts, 0));
                Owner->PostPosition(Generation, std::max<int64_t>(heldPts, 0));
                C.notify_all();
            }
            CheckEnd();
            continue;
        }
        C.wait(lk, [&] {
            return Quit || Serial != mySerial || !VQ.empty() || (DemuxEof && !eofSent && !drained);
        });
    }
    dropReady();
    av_frame_free(&frame);
}

bool TFFPlayer::TSession::HandleVideoFrame(AVFrame* frame, int serial, const TShown* made) {
    int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                      ? ShownPts + FrameDur
                      : ToUs(frame->best_effort_timestamp, VTb);
    const int64_t dur = frame->pkt_duration > 0
                            ? av_rescale_q(frame->pkt_duration, VTb, AVRational{1, AV_TIME_BASE})
                            : FrameDur;
    std::unique_lock lk(M);
    if (Quit || Serial != serial)
        return false;
    if (SeekRequested)
        return true; // a newer position is on its way; the serial changes soon
    if (pts + dur <= SerialTarget) {
        lk.unlock();
        av_frame_unref(Held);
        av_frame_ref(Held, frame);
        return true;
    }
    const bool showNow = Seeking || ShowNext;
    if (!showNow) {
        switch (WaitUntilDue(lk, serial, pts, std::max<int64_t>(2 * dur, 100000))) {
        case TDue::Now:
            break;
        case TDue::Dropped:
        case TDue::Superseded:
            return true;
        case TDue::Stopped:
            return false;
        }
    }
    lk.unlock();
    Present(frame, pts, made);
    lk.lock();
    if (Serial != serial)
        return false;
    ShownPts = pts;
    LastShownAt = NowUs();
    if (showNow && !SeekRequested) { // a seek asked during Present is still to come
        Seeking = false;
        ShowNext = false;
        ClockSet(pts);
        C.notify_all();
    }
    lk.unlock();
    Owner->PostPosition(Generation, pts);
    return true;
}

// Scales in YUV first and converts the small picture to RGB after: both steps have fast paths in
// swscale, while scaling straight into RGB takes its slow general one. The RGB buffers are reused
// once nothing holds them any longer, which spares a large allocation per frame.
QImage TFFPlayer::TSession::ScaleForDisplay(const AVFrame* frame, int dw, int dh) {
    QImage* out = nullptr;
    for (QImage& img : DispImages)
        if (img.isNull() || img.isDetached()) {
            out = &img;
            break;
        }
    if (!out) {
        DispImages.emplace_back();
        out = &DispImages.back();
    }
    if (out->isNull() || out->size() != QSize(dw, dh)) {
        // swscale's vector code writes whole blocks of pixels past the end of a row: give each
        // row room up to the next 64 pixels.
        const int stride = FFALIGN(dw, 64) * 4;
        auto* buf = static_cast<uchar*>(av_malloc(size_t(stride) * dh));
        if (!buf)
            return QImage();
        *out = QImage(buf, dw, dh, stride, QImage::Format_RGB32, av_free, buf);
    }
    uint8_t* dst[4] = {out->bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out->bytesPerLine()), 0, 0, 0};
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    const bool yuv = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
    if (!yuv) {
        DispSws =
            sws_getCachedContext(DispSws, frame->width, frame->height, fmt, dw, dh,
                                 AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!DispSws)
            return QImage();
        sws_scale(DispSws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        return *out;
    }
    if (!DispYuv || DispYuv->width != dw || DispYuv->height != dh) {
        av_frame_free(&DispYuv);
        DispYuv = av_frame_alloc();
        if (!DispYuv)
            return QImage();
        DispYuv->format = AV_PIX_FMT_YUV420P;
        DispYuv->width = dw;
        DispYuv->height = dh;
        if (av_frame_get_buffer(DispYuv, 0) < 0) {
            av_frame_free(&DispYuv);
            return QImage();
        }
    }
    DispSws =
        sws_getCachedContext(DispSws, frame->width, frame->height, fmt, dw, dh, AV_PIX_FMT_YUV420P,
                             SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    DispRgbSws =
        sws_getCachedContext(DispRgbSws, dw, dh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_RGB32,
                             SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!DispSws || !DispRgbSws)
        return QImage();
    sws_scale(DispSws, frame->data, frame->linesize, 0, frame->height, DispYuv->data,
              DispYuv->linesize);
    sws_scale(DispRgbSws, DispYuv->data, DispYuv->linesize, 0, dh, dst, dstStride);
    return *out;
}

TFFPlayer::TSession::TShown TFFPlayer::TSession::MakeShown(const AVFrame* frame) {
    TShown shown;
    shown.ViewW = Owner->FViewWidth.load();
    shown.ViewH = Owner->FViewHeight.load();
    shown.Aspect = Owner->FAspectRatio.load();
    const TDisplayFit fit =
        ComputeDisplayFit(frame->width, frame->height, shown.Aspect, shown.ViewW, shown.ViewH);
    if (fit.Valid) {
        shown.X = static_cast<int>(std::lround(fit.Ox));
        shown.Y = static_cast<int>(std::lround(fit.Oy));
        shown.Image =
            ScaleForDisplay(frame, std::max(1, static_cast<int>(std::lround(fit.ShownWidth))),
                            std::max(1, static_cast<int>(std::lround(fit.ShownHeight))));
    }
    return shown;
}

void TFFPlayer::TSession::Present(AVFrame* frame, int64_t pts, const TShown* made) {
    const int w = frame->width, h = frame->height;
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    QImage hooked;
    if (Owner->FVideoHook.load() && Owner->OnVideoHook) {
        hooked = QImage(w, h, QImage::Format_RGB32);
        HookSws = sws_getCachedContext(HookSws, w, h, fmt, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
        if (HookSws) {
            uint8_t* dst[4] = {hooked.bits(), nullptr, nullptr, nullptr};
            int dstStride[4] = {static_cast<int>(hooked.bytesPerLine()), 0, 0, 0};
            sws_scale(HookSws, frame->data, frame->linesize, 0, h, dst, dstStride);
            bool update = true;
            Owner->OnVideoHook(Owner, hooked, pts, update);
        } else {
            hooked = QImage();
        }
    }
    TShown shown;
    if (!hooked.isNull()) {
        const TDisplayFit fit = ComputeDisplayFit(
            w, h, Owner->FAspectRatio.load(), Owner->FViewWidth.load(), Owner->FViewHeight.load());
        if (fit.Valid) {
            shown.Image = hooked.scaled(std::max(1, static_cast<int>(std::lround(fit.ShownWidth))),
                                        std::max(1, static_cast<int>(std::lround(fit.ShownHeight))),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shown.X = static_cast<int>(std::lround(fit.Ox));
            shown.Y = static_cast<int>(std::lround(fit.Oy));
        }
    } else if (made && StillFits(*made)) {
        shown = *made;
    } else {
        shown = MakeShown(frame);
    }
    {
        std::lock_guard g(Owner->FPictureMutex);
        Owner->FPicture = shown.Image;
        Owner->FPictureX = shown.X;
        Owner->FPictureY = shown.Y;
        av_frame_unref(Current);
        if (hooked.isNull())
            av_frame_ref(Current, frame);
        CurrentHooked = hooked;
    }
    Owner->PostPicture(Generation);
}
