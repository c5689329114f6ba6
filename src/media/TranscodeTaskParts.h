#pragma once
// The stages of one conversion, shared by the files that hold them: probing and resolving the
// options and the task's main loop (TranscodeTask.cpp), the picture (TranscodeVideo.cpp), the
// sound (TranscodeAudio.cpp) and the encoders and the multiplexer (TranscodeMux.cpp). Private to
// the transcoder.
#include "media/SoftPulldown.h"
#include "media/TranscodeTask.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace transcode {

// Links "source -> Chain -> sink" in Graph, with the source filter set up by SourceArgs, and
// configures the graph. Returns FFmpeg's error code (>= 0 on success).
int LinkFilterGraph(AVFilterGraph* Graph, const char* SourceFilter, const char* SinkFilter,
                    const QByteArray& SourceArgs, const QByteArray& Chain, AVFilterContext*& Source,
                    AVFilterContext*& Sink);

constexpr int kAudioRate = 48000;
constexpr int kAc3FrameSize = 1536;
// LPCM goes to the multiplexer in packets of 10 ms: larger ones overflow its 4 KiB audio buffer.
constexpr int kLpcmFrameSize = 480;
constexpr int64_t kPeakVideoRate = 9000000;
// Below this video rate the rate, rather than the quantiser floor, limits the picture: B-frames
// and trellis quantisation pay there.
constexpr int64_t kRateBoundBelow = 5000000;
constexpr int kVbvBufferBits = 1835008;
constexpr int kMuxRate = 10080000;
// What the multiplex carries of the streams' own data at its full rate: the rest goes to pack and
// packet headers and navigation packs. With one AC-3 track of 448 kbit/s the picture's peak
// stays at kPeakVideoRate.
constexpr int64_t kMuxPayloadRate = int64_t(kMuxRate) * 100 / 106;
// A picture whose peak would have to stay below this is not worth making: the sound takes the
// disc's rate.
constexpr int64_t kMinPeakVideoRate = 2000000;

// The FFmpeg libraries are not built for ThreadSanitizer: their reference counts and progress
// flags are atomics it cannot see, so their own threads only produce noise there. Sanitizer
// builds run the codecs on the calling thread; our threads are what those builds check.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCodecThreads = false;
#else
constexpr bool kCodecThreads = true;
#endif

QString AvErrorText(int err);

struct TTaskError : std::runtime_error {
    explicit TTaskError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
};

// Ends the task with this message (caught by the task's run, which removes the output).
[[noreturn]] void Fail(const QString& msg);

// "hh:mm:ss" of a time in microseconds.
QString TimeText(int64_t us);

// Local files go through the "file:" protocol so that a colon in a name is never read as a
// protocol prefix.
QByteArray UrlFor(const QString& name);

struct TInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct TCodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TGraphCloser {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct TInOutCloser {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using TInputPtr = std::unique_ptr<AVFormatContext, TInputCloser>;
using TCodecPtr = std::unique_ptr<AVCodecContext, TCodecCloser>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameCloser>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketCloser>;
using TGraphPtr = std::unique_ptr<AVFilterGraph, TGraphCloser>;

TFramePtr NewFrame();

// Opens a source; the interrupt callback lets a stop request end a blocking read.
bool OpenInput(const QString& name, const QString& forceFormat, TInputPtr* out, QString* errMsg,
               AVIOInterruptCB* interrupt = nullptr);

// Builds "buffer -> chain -> buffersink" for a picture of the given shape and reads what comes
// out, without running a frame through it.
bool ChainOutputShape(int w, int h, int pixFmt, AVRational sar, const QString& chain, int* ow,
                      int* oh, AVRational* osar, QString* errMsg);
bool ParseAspect(const QString& text, double* value);

// Rounds to a multiple of `step`, at least `step`.
int RoundTo(double v, int step);
// b > 0; rounds halves away from zero
int64_t DivRound(int64_t a, int64_t b);
int64_t DivCeil(int64_t a, int64_t b);

// ---------------------------------------------------------------------------------------------

// One audio stream of the output and the source stream it comes from.
struct TAudioOut {
    TAudioPlanTrack Plan;
    int InIdx = -1;             // the source's stream; -1: silence
    TCodecPtr Dec, Enc;         // a copied track has neither
    AVStream* St = nullptr;
    int FrameSize = kAc3FrameSize;
    TPacketPtr Silence;         // copied track: one silent AC-3 frame of the source's format
    // filters (decoded tracks)
    TGraphPtr Graph;
    AVFilterContext* Src = nullptr;
    AVFilterContext* Sink = nullptr;
    int GraphRate = 0, GraphFmt = -1;
    AVChannelLayout GraphLayout{};
    int64_t SamplesOut = 0;   // samples written, the silence that completes the last frame included
    int64_t SoundSamples = 0; // where the source's own sound ends among them
    bool Done = false;

    TAudioOut() = default;
    TAudioOut(const TAudioOut&) = delete;
    TAudioOut& operator=(const TAudioOut&) = delete;
    ~TAudioOut() { av_channel_layout_uninit(&GraphLayout); }
};

class TTranscoder {
public:
    TTranscoder(const TTranscodeTaskEntry& task, const TTranscodeJob& job) : T(task), J(job) {}
    ~TTranscoder() {
        StopVideoEncoding();
        CloseOutput();
    }

    TTranscodeResult Run();

private:
    // setup
    void OpenSource();
    void OpenDecoder(int idx, TCodecPtr* dec);
    void OpenOutput();
    void CloseOutput();
    // reading
    bool ReadFrameInput();
    void DecodeVideo(const AVPacket* pkt);
    void DecodeAudio(TAudioOut& a, const AVPacket* pkt);
    void CopyAudio(TAudioOut& a, const AVPacket* pkt);
    void PlanSourceAudio();
    void CountDecodeError(int err, const char* what);
    // video
    void PictureIn(AVFrame* frame, int64_t relUs, int64_t durUs);
    void BuildPreGraph(const AVFrame* frame);
    void DrainPreGraph();
    void FlushPreGraph();
    void VideoFrameIn(AVFrame* frame, int64_t relUs, int64_t durUs);
    void EmitUntil(int64_t endSlot);
    void Emit(int64_t slot);
    void BuildVideoGraph(const AVFrame* frame);
    void FlushVideoGraph();
    void DrainVideoGraph();
    void EncodeVideo(AVFrame* frame);
    void QueueVideo(TFramePtr frame, bool filtered);
    void FilterAndEncode(AVFrame* frame);
    void BlackUntil(int64_t endSlot);
    // audio
    void AudioFrameIn(TAudioOut& a, AVFrame* frame);
    void BuildAudioGraph(TAudioOut& a, const AVFrame* frame);
    void FlushAudioGraph(TAudioOut& a);
    void DrainAudioGraph(TAudioOut& a);
    void EncodeAudio(TAudioOut& a, const AVFrame* frame);
    void WriteSilentFrame(TAudioOut& a);
    void SilenceUntil(TAudioOut& a, int64_t samples);
    void SilenceAllUntil(int64_t samples);
    bool AudioDone() const;
    TAudioOut* AudioFor(int streamIndex) const {
        return streamIndex >= 0 && size_t(streamIndex) < AudioOf.size() ? AudioOf[streamIndex]
                                                                          : nullptr;
    }
    void OpenAudioOutput(TAudioOut& a);
    void WritePacket(AVPacket* pkt);
    // output
    void Drain(AVCodecContext* enc, AVStream* st, AVPacket* pkt);
    void SendToEncoder(AVCodecContext* enc, AVStream* st, const AVFrame* frame, AVPacket* pkt);
    // Filtering (scaling above all) and encoding of the picture run on a thread of their own, a
    // few frames behind decoding.
    void VideoEncodingLoop();
    void FinishVideoEncoding();
    void StopVideoEncoding();
    void Finish();
    void ReportProgress(bool force);

    int64_t SlotTimeUs(int64_t slot) const {
        return av_rescale(slot, 1000000LL * RateDen, RateNum);
    }
    int64_t SlotsFor(int64_t us) const { return av_rescale(us, RateNum, 1000000LL * RateDen); }

    const TTranscodeTaskEntry& T;
    const TTranscodeJob& J;

    // source
    TInputPtr In;
    int VIdx = -1;
    TCodecPtr VDec;
    int64_t TrimAbsUs = 0; // trim start on the file's clock, microseconds
    int64_t LastSeenUs = INT64_MIN;
    int64_t Packets = 0, DecodeErrors = 0;
    int64_t FrameNumber = 0;
    bool Stopped = false;
    bool Finishing = false;

    // target
    int W = 720, H = 576, RateNum = 25, RateDen = 1;
    AVRational FrameAspect{4, 3};
    AVRational OutSar{16, 15};
    bool KeepInterlaced = false, Tff = true;
    TInterlacePlan Scan;       // what is done about the source's interlacing
    bool SoftPulldown = false; // film on NTSC: encoded at 23.976, flagged 2:3
    TSoftPulldown Pulldown;    // on the encoding thread
    bool HasVideo = false, HasAudio = false;

    // output
    AVFormatContext* Out = nullptr;
    bool OutputCreated = false;
    AVStream* VSt = nullptr;
    TCodecPtr VEnc;
    TPacketPtr EncPkt, VEncPkt;

    // video encoding thread; VEncLock guards the queue, the abort and failure flags and the error,
    // MuxLock the muxer (the sound is written from the task's own thread)
    std::thread VEncThread;
    std::mutex VEncLock;
    std::condition_variable VEncChanged;
    struct TVideoJob {
        TFramePtr Frame; // empty: the end of the picture
        bool Filtered;   // goes to the encoder as it is (black frames)
    };
    std::deque<TVideoJob> VEncQueue;
    bool VEncAbort = false;
    bool VEncFailed = false;
    QString VEncError;
    std::mutex MuxLock;

    // video state; the filters that change the number of pictures run on the decoding thread,
    // before the frame rate conversion
    TGraphPtr PreGraph;
    AVFilterContext* PreSrc = nullptr;
    AVFilterContext* PreSink = nullptr;
    int PreW = 0, PreH = 0, PreFmt = -1;
    AVRational PreSar{0, 1};
    TGraphPtr VGraph;
    AVFilterContext* VSrc = nullptr;
    AVFilterContext* VSink = nullptr;
    int GraphW = 0, GraphH = 0, GraphFmt = -1;
    AVRational GraphSar{0, 1};
    TFramePtr Cur;       // the newest picture, shown until a later one is due
    int64_t CurSlot = 0; // slot the newest picture is due at
    int64_t CurUs = 0;   // its time, microseconds from the trim start
    int64_t CurDurUs = 0;
    int64_t NextSlot = 0;          // next output frame to make
    int64_t SlotLimit = INT64_MAX; // output frames wanted
    bool VideoDone = false;
    TFramePtr Black;

    // audio state: the output's streams in disc order, and for each source stream its output
    std::vector<std::unique_ptr<TAudioOut>> Audio;
    std::vector<TAudioOut*> AudioOf;
    int64_t SampleLimit = INT64_MAX;

    std::chrono::steady_clock::time_point LastProgress{};
};

} // namespace transcode
