#pragma once
// The inside of a playback: what Open sets up for the demuxer, video and audio threads and what
// they share. Only the player's own files include this: FFPlayer.cpp holds the player class,
// PlayerSession.cpp the set-up, the wait for the clock and the demuxer thread, PlayerVideo.cpp
// the video thread and the pictures shown, PlayerAudio.cpp the sound.
#include "media/UprightPicture.h"
#include "player/FFPlayer.h"

#include <SDL.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace PlayerThreads {

using TClock = std::chrono::steady_clock;

inline int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now().time_since_epoch())
        .count();
}

// Timed waits go through the system clock: libstdc++ turns a steady-clock wait into
// pthread_cond_clockwait, which ThreadSanitizer cannot follow. Waits are short and re-check
// their condition, so a jump of the wall clock costs at most one early or late wake-up.
inline void WaitShortly(std::condition_variable& c, std::unique_lock<std::mutex>& lk, int64_t us) {
    c.wait_until(lk, std::chrono::system_clock::now() + std::chrono::microseconds(us));
}

constexpr size_t MaxQueueBytes = 32u << 20;
constexpr size_t EnoughVideoPackets = 48;
constexpr size_t EnoughAudioPackets = 96;
// The video thread decodes up to DecodeAheadHigh pictures in one go and starts again when fewer
// than DecodeAheadLow are left.
constexpr size_t DecodeAheadHigh = 8;
constexpr size_t DecodeAheadLow = 3;
// At most this much of display pictures is made ahead of time.
constexpr size_t ShownAheadBytes = 24u << 20;

struct TAudioChunk {
    std::vector<uint8_t> Data;
    size_t Pos = 0;
    int64_t Pts = 0; // of Data[0]
};

} // namespace PlayerThreads

struct TFFPlayer::TSession {
    TFFPlayer* Owner = nullptr;
    uint64_t Generation = 0;

    // Set up by Open before the threads start, read-only afterwards.
    AVFormatContext* Fmt = nullptr;
    int VIdx = -1, AIdx = -1;
    AVCodecContext* VDec = nullptr;
    AVCodecContext* ADec = nullptr; // null when the sound is not decoded at all
    AVRational VTb{1, 1}, ATb{1, 1};
    int64_t StartTime = 0; // microseconds
    int64_t Duration = 0;
    int64_t FrameDur = 40000;
    SDL_AudioDeviceID Dev = 0; // 0: no sound output
    int OutRate = 0;
    int64_t BytesPerSec = 0;
    int64_t DeviceLatency = 0;
    SwrContext* Swr = nullptr;

    // Shared between the threads; M guards every field in this block.
    std::mutex M;
    std::condition_variable C;
    bool Quit = false;
    bool Paused = false;
    int Serial = 0;                   // bumped by every seek carried out
    bool SeekRequested = false;       // a seek waits for the demuxer thread
    bool Seeking = false;             // from the request until the new frame is shown
    bool ShowNext = false;            // show the next frame even while paused (paused open)
    int64_t SeekTarget = 0;           // of the pending seek
    uint64_t SeekRequests = 0;        // counts Seek calls, so a request during a seek is not lost
    int64_t SerialTarget = INT64_MIN; // frames and samples before it are dropped (this serial)
    std::deque<AVPacket*> VQ, AQ;
    size_t QBytes = 0;
    bool DemuxEof = false;
    bool DemuxWaiting = false; // the demuxer sleeps until the queues are down to half
    bool VideoDone = false, AudioDecodeDone = false, AudioDone = false, EndReported = false;
    std::deque<PlayerThreads::TAudioChunk> Fifo;
    size_t FifoBytes = 0;
    bool ClockStarted = false;
    int64_t ClockPts = 0, ClockTime = 0;
    int64_t ShownPts = -1;
    int64_t LastShownAt = 0;

    // Guarded by Owner->FPictureMutex.
    AVFrame* Current = nullptr; // frame now shown (when no hook picture stands for it)
    QImage CurrentHooked;       // the hooked picture, when the hook drew on it

    // Video thread only (set up by Open). Every decoded picture is turned upright and, for HDR,
    // tone-mapped as the disc will show it, before anything shows or grabs it.
    TUprightPicture Upright;
    SwsContext* DispSws = nullptr;    // decoded frame -> display size (YUV 4:2:0, or RGB at once)
    SwsContext* DispRgbSws = nullptr; // display-size YUV -> RGB
    AVFrame* DispYuv = nullptr;       // the display-size YUV picture, reused frame after frame
    // Display pictures, each reused once neither the GUI nor a picture waiting for its time
    // holds it any longer.
    std::vector<QImage> DispImages;
    SwsContext* HookSws = nullptr;
    AVFrame* Held = nullptr; // latest frame dropped while seeking, shown if the seek hits the end
    // GUI thread only (CurrentFrame).
    SwsContext* GrabSws = nullptr;

    std::thread Demux, Video, Audio;

    ~TSession();

    // Set-up by Open, on the GUI thread before any thread starts. On failure error is the
    // message for the user.
    bool OpenInput(const QString& fileName, QString& error);
    bool OpenVideo(const QString& fileName, QString& error); // true also without a picture
    // Opens the sound's decoder, device and resampler, or the decoder alone when only the sound
    // keeps time. Returns why the sound is not played, or nothing.
    QString OpenSound(const QString& fileName);
    bool OpenDecoder(int index, int threads, AVCodecContext*& ctx);
    bool OpenResampler(int rate, int deviceSamples);

    // M held. The next packet of a decoder's queue; none (null, which drains the decoder) once
    // the queue is empty, which marks the end as sent.
    AVPacket* PopPacket(std::deque<AVPacket*>& queue, bool& eofSent) {
        if (queue.empty()) {
            eofSent = true;
            return nullptr;
        }
        AVPacket* pkt = queue.front();
        queue.pop_front();
        QBytes -= pkt->size;
        if (DemuxWaiting && !QueuesFull(2)) {
            DemuxWaiting = false;
            C.notify_all();
        }
        return pkt;
    }

    // M held. Whether the packet queues hold 1/divisor of what the demuxer reads ahead.
    bool QueuesFull(size_t divisor) const {
        using namespace PlayerThreads;
        return QBytes > MaxQueueBytes / divisor ||
               ((VIdx < 0 || VQ.size() >= EnoughVideoPackets / divisor) &&
                (!AudioActive() || AQ.size() >= EnoughAudioPackets / divisor));
    }

    // M not held. Feeds one packet (null: the end) to a decoder and hands every frame it gives
    // to handle, which returns false to stop. True when the decoder has given its last frame
    // and no handler stopped it.
    template <typename THandle>
    static bool Decode(AVCodecContext* dec, AVPacket* pkt, AVFrame* frame, THandle handle) {
        bool drained = false;
        int ret;
        do {
            ret = avcodec_send_packet(dec, pkt);
            int rr;
            while ((rr = avcodec_receive_frame(dec, frame)) == 0) {
                const bool go = handle(frame);
                av_frame_unref(frame);
                if (!go)
                    return false;
            }
            if (rr == AVERROR_EOF)
                drained = true;
        } while (ret == AVERROR(EAGAIN));
        return drained;
    }

    // --- clock (M held) ---
    int64_t ClockGet() const {
        if (!ClockStarted)
            return INT64_MIN;
        return Paused ? ClockPts : ClockPts + (PlayerThreads::NowUs() - ClockTime);
    }
    void ClockSet(int64_t pts) {
        ClockPts = pts;
        ClockTime = PlayerThreads::NowUs();
        ClockStarted = true;
    }
    bool AudioActive() const { return ADec != nullptr; }

    // What a wait for the clock came to.
    enum class TDue {
        Now,        // pts is due (or starts the clock): show or play it
        Dropped,    // so far behind the clock that it is better left out
        Superseded, // a seek is pending: the thread moves on and the serial changes soon
        Stopped     // the playback quits, or a seek has been carried out since
    };
    // M held through lk. Waits, while not paused, until the clock reaches pts; a clock not yet
    // started is started at pts. A frame later than dropAfter behind the clock is dropped, but
    // only while the picture has changed within the last half second, so that a slow machine
    // still shows something.
    TDue WaitUntilDue(std::unique_lock<std::mutex>& lk, int serial, int64_t pts,
                      int64_t dropAfter = INT64_MAX);

    // M held. Reports the end once both streams are through.
    void CheckEnd() {
        if (EndReported || SeekRequested)
            return;
        if ((VIdx >= 0 && !VideoDone) || (AudioActive() && !AudioDone))
            return;
        EndReported = true;
        Owner->PostPosition(Generation, ShownPts >= 0 ? ShownPts : Duration);
        Owner->PostState(Generation, psEnd);
    }

    void DemuxLoop();
    void VideoLoop();
    void AudioLoop();
    bool HandleAudioFrame(AVFrame* frame, int serial, int64_t& nextPts);
    // A frame as the render area shows it, and the area and aspect it was made for.
    struct TShown {
        QImage Image; // null when the area is empty
        int X = 0, Y = 0;
        int ViewW = 0, ViewH = 0;
        float Aspect = 0;
    };
    TShown MakeShown(const AVFrame* frame);
    bool StillFits(const TShown& shown) const {
        return shown.ViewW == Owner->FViewWidth.load() &&
               shown.ViewH == Owner->FViewHeight.load() &&
               shown.Aspect == Owner->FAspectRatio.load();
    }
    bool HandleVideoFrame(AVFrame* frame, int serial, const TShown* made);
    void Present(AVFrame* frame, int64_t pts, const TShown* made = nullptr);
    QImage ScaleForDisplay(const AVFrame* frame, int dw, int dh);
    void FillAudio(uint8_t* stream, int len);
    static void SdlCallback(void* userdata, Uint8* stream, int len);
    int64_t ToUs(int64_t ts, AVRational tb) const {
        return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE}) - StartTime;
    }
};
