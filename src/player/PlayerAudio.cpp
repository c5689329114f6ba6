/*
 * Plays a session's sound. OpenSound chooses one of three paths for the audio stream: play it
 * through an SDL device, only decode it to pace the clock, or ignore it. OpenResampler converts
 * decoded samples to 16-bit stereo at the device rate. AudioLoop decodes packets from AQ under
 * mutex M, and HandleAudioFrame trims frames before a seek target and queues the converted chunks
 * in Fifo. FillAudio runs on SDL's thread, drains Fifo and moves the clock, and a new Serial makes
 * the loop flush and start over.
 */
#include "player/FFPlayerParts.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace PlayerThreads;

namespace {

// Whether a sound device can be used at all; asked once per process. SDL's "dummy" driver
// swallows the sound without playing it, so it counts as no device.
bool SoundAvailable(QString* reason) {
    // The answer and its reason are kept in statics, so SDL's audio is initialised once per
    // process, and call_once keeps two sessions from racing on it.
    static std::once_flag once;
    static bool ok = false;
    static QString why;
    std::call_once(once, [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = QStringLiteral("No sound device (%1): playing the picture only")
                      .arg(QString::fromUtf8(SDL_GetError()));
            return;
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        if (!driver || qstrcmp(driver, "dummy") == 0) {
            why = QStringLiteral("No sound device: playing the picture only");
            return;
        }
        ok = true;
    });
    if (reason)
        *reason = why;
    return ok;
}

} // namespace

QString TFFPlayer::TSession::OpenSound(const QString& fileName) {
    if (AIdx < 0)
        return QString();
    QString reason;
    const bool sound = SoundAvailable(&reason);
    // With no device but with a picture, the sound is neither decoded nor played; with neither, it
    // is decoded on one thread only to pace the clock.
    if (!sound && VIdx < 0) {
        // Only the sound keeps time, so decode it without playing it.
        OpenDecoder(AIdx, 1, ADec);
    } else if (sound && OpenDecoder(AIdx, 1, ADec)) {
        SDL_AudioSpec want{}, have{};
        // 48000 Hz is asked for when the stream states no rate; SDL may answer with another rate
        // in have.freq, which the resampler then targets.
        want.freq = ADec->sample_rate > 0 ? ADec->sample_rate : 48000;
        want.format = AUDIO_S16SYS;
        // Two 16-bit channels make 4 bytes per sample frame, the factor behind BytesPerSec and all
        // chunk sizes.
        want.channels = 2;
        want.samples = 1024;
        want.callback = SdlCallback;
        want.userdata = this;
        Dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (Dev == 0) {
            reason = QStringLiteral("No sound device (%1): playing the picture only")
                         .arg(QString::fromUtf8(SDL_GetError()));
        } else if (!OpenResampler(have.freq, have.samples)) {
            SDL_CloseAudioDevice(Dev);
            Dev = 0;
            reason = QStringLiteral("Cannot convert the sound of \"%1\": playing the picture only")
                         .arg(fileName);
        }
        if (!Dev)
            avcodec_free_context(&ADec);
    }
    if (ADec)
        ATb = Fmt->streams[AIdx]->time_base;
    return Dev ? QString() : reason;
}

bool TFFPlayer::TSession::OpenResampler(int rate, int deviceSamples) {
    OutRate = rate;
    BytesPerSec = int64_t(rate) * 4;
    // The device buffer's length in microseconds, later subtracted from the played position: 1024
    // samples at 48000 Hz give 21333 us.
    DeviceLatency = int64_t(deviceSamples) * 1000000 / rate;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout inLayout;
    // An unknown layout gets the default layout for its channel count, at least one, so swr always
    // gets a usable input layout.
    if (ADec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || ADec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, ADec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &ADec->ch_layout);
    const bool ok = swr_alloc_set_opts2(&Swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                        ADec->sample_fmt, ADec->sample_rate, 0, nullptr) >= 0 &&
                    swr_init(Swr) >= 0;
    av_channel_layout_uninit(&inLayout);
    return ok;
}

void TFFPlayer::TSession::AudioLoop() {
    AVFrame* frame = av_frame_alloc();
    int mySerial = -1;
    bool eofSent = false;
    int64_t nextPts = 0;
    for (;;) {
        std::unique_lock lk(M);
        // Wakes for a quit, a new serial, a queued packet, or an end of input the decoder has not
        // yet been told of.
        C.wait(lk,
               [&] { return Quit || Serial != mySerial || !AQ.empty() || (DemuxEof && !eofSent); });
        if (Quit)
            break;
        if (Serial != mySerial) {
            mySerial = Serial;
            eofSent = false;
            // nextPts dates frames that have no timestamp; after a seek it starts at the target,
            // or at 0 when there is none.
            nextPts = SerialTarget == INT64_MIN ? 0 : SerialTarget;
            lk.unlock();
            avcodec_flush_buffers(ADec);
            continue;
        }
        AVPacket* pkt = PopPacket(AQ, eofSent);
        lk.unlock();
        const bool drained = Decode(
            ADec, pkt, frame, [&](AVFrame* f) { return HandleAudioFrame(f, mySerial, nextPts); });
        av_packet_free(&pkt);
        if (drained) {
            lk.lock();
            if (Serial != mySerial || Quit)
                continue;
            AudioDecodeDone = true;
            // With no device or an empty Fifo nothing is left to play; otherwise FillAudio sets
            // AudioDone once the Fifo runs dry.
            if (!Dev || Fifo.empty())
                AudioDone = true;
            if (VIdx < 0 && Seeking && !SeekRequested) {
                Seeking = false;
                C.notify_all();
            }
            CheckEnd();
        }
    }
    av_frame_free(&frame);
}

// Returns false to stop decoding this serial on a quit or a new serial, and true otherwise,
// including for a skipped frame.
bool TFFPlayer::TSession::HandleAudioFrame(AVFrame* frame, int serial, int64_t& nextPts) {
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : ADec->sample_rate;
    if (rate <= 0 || frame->nb_samples <= 0)
        return true;
    int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                      ? nextPts
                      : ToUs(frame->best_effort_timestamp, ATb);
    const int64_t dur = int64_t(frame->nb_samples) * 1000000 / rate;
    nextPts = pts + dur;
    std::unique_lock lk(M);
    if (Quit || Serial != serial)
        return false;
    // Frames ending at or before the seek target are dropped, as is every frame while a newer seek
    // is pending.
    if (SeekRequested || pts + dur <= SerialTarget)
        return true;
    int skipIn = 0; // samples before the seek target
    if (SerialTarget != INT64_MIN && pts < SerialTarget)
        skipIn = static_cast<int>((SerialTarget - pts) * rate / 1000000);
    const int64_t firstPts = pts + int64_t(skipIn) * 1000000 / rate;
    // In a sound-only file the first kept frame ends the seek and starts the clock at its first
    // kept sample.
    if (VIdx < 0 && Seeking) {
        Seeking = false;
        ClockSet(firstPts);
        C.notify_all();
        Owner->PostPosition(Generation, firstPts);
    }
    if (!Dev) {
        // Nothing plays the sound (only when there is no picture either): keep time by the clock.
        switch (WaitUntilDue(lk, serial, firstPts)) {
        case TDue::Now:
        case TDue::Dropped: // never: nothing is dropped without a limit
            break;
        case TDue::Superseded:
            return true;
        case TDue::Stopped:
            return false;
        }
        ShownPts = firstPts;
        lk.unlock();
        Owner->PostPosition(Generation, firstPts);
        return true;
    }
    lk.unlock();

    const int outCapacity = swr_get_out_samples(Swr, frame->nb_samples);
    std::vector<uint8_t> data(size_t(std::max(outCapacity, 0)) * 4);
    uint8_t* out[1] = {data.data()};
    const int got =
        swr_convert(Swr, out, outCapacity, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (got <= 0)
        return true;
    data.resize(size_t(got) * 4);
    TAudioChunk chunk;
    // The skip in input samples becomes output bytes: 480 samples at 48000 Hz, for a 44100 Hz
    // device, give 441 samples or 1764 bytes, capped at the data size.
    const size_t skipOut = std::min(data.size(), size_t(int64_t(skipIn) * OutRate / rate) * 4);
    // Pts stays the time of byte 0 and Pos marks the first byte to play, so FillAudio's position
    // arithmetic counts the skipped part.
    chunk.Pos = skipOut;
    chunk.Pts = pts;
    chunk.Data = std::move(data);
    if (chunk.Pos >= chunk.Data.size())
        return true;

    lk.lock();
    const size_t maxFifo = static_cast<size_t>(BytesPerSec / 3);
    // The decoder waits while the Fifo holds a third of a second or more (64000 bytes at 48000
    // Hz); the check comes before pushing, so one chunk can go past it.
    C.wait(lk, [&] { return Quit || Serial != serial || SeekRequested || FifoBytes < maxFifo; });
    if (Quit || Serial != serial)
        return false;
    if (SeekRequested)
        return true;
    FifoBytes += chunk.Data.size() - chunk.Pos;
    Fifo.push_back(std::move(chunk));
    return true;
}

// SDL's audio thread. Silence while paused, seeking or starved.
void TFFPlayer::TSession::FillAudio(uint8_t* stream, int len) {
    std::memset(stream, 0, size_t(len));
    std::unique_lock lk(M);
    if (Quit || Paused || SeekRequested)
        return;
    const int volume = Owner->FAudioVolume.load();
    int done = 0;
    int64_t headPts = -1;
    while (done < len && !Fifo.empty()) {
        TAudioChunk& c = Fifo.front();
        const size_t n = std::min(size_t(len - done), c.Data.size() - c.Pos);
        SDL_MixAudioFormat(stream + done, c.Data.data() + c.Pos, AUDIO_S16SYS, Uint32(n), volume);
        c.Pos += n;
        done += int(n);
        FifoBytes -= n;
        headPts = c.Pts + int64_t(c.Pos) * 1000000 / BytesPerSec;
        if (c.Pos >= c.Data.size())
            Fifo.pop_front();
    }
    if (done > 0) {
        C.notify_all();
        // The clock is the played position less the device buffer; during a seek in a file with a
        // picture, the video side sets it instead.
        if (!Seeking || VIdx < 0)
            ClockSet(headPts - DeviceLatency);
        if (VIdx < 0) {
            ShownPts = std::max<int64_t>(0, headPts - DeviceLatency);
            Owner->PostPosition(Generation, ShownPts);
        }
    }
    if (AudioDecodeDone && Fifo.empty() && !AudioDone) {
        AudioDone = true;
        CheckEnd();
    }
}

void TFFPlayer::TSession::SdlCallback(void* userdata, Uint8* stream, int len) {
    static_cast<TSession*>(userdata)->FillAudio(stream, len);
}
