// One conversion: probing a source and resolving its options at registration, and the task's
// main loop (reading, decoding, the end of the input).
#include "media/TranscodeTaskParts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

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

// av_strerror writes libav's message for the code into the buffer, which starts zeroed, so the
// text is always terminated.
QString AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Every failure in the task is raised through here, so no caller continues after the call.
[[noreturn]] void Fail(const QString& msg) {
    throw TTaskError(msg);
}

// Negative times count as zero and fractions of a second are dropped: 3 725 400 000 µs gives 3725
// s, so "01:02:05". Hours do not wrap, so 100 hours gives "100:00:00".
QString TimeText(int64_t us) {
    const int64_t s = std::max<int64_t>(us, 0) / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

// Local files go through the "file:" protocol so that a colon in a name is never read as a
// protocol prefix.
QByteArray UrlFor(const QString& name) {
    // Absolute names and relative names that exist are local files: an existing "a:b.mkv" becomes
    // "file:a:b.mkv". Any other name, such as a URL, passes as it is.
    if (QFileInfo(name).isAbsolute() || QFileInfo::exists(name))
        return "file:" + QFile::encodeName(name);
    return name.toUtf8();
}

// Never returns null: a failed allocation raises the task's error instead.
TFramePtr NewFrame() {
    TFramePtr f(av_frame_alloc());
    if (!f)
        Fail(QStringLiteral("Out of memory"));
    return f;
}

// Opens a source; the interrupt callback lets a stop request end a blocking read.
bool OpenInput(const QString& name, const QString& forceFormat, TInputPtr* out, QString* errMsg,
               AVIOInterruptCB* interrupt) {
    // An empty forceFormat leaves the format to libav's probing; a name libav does not know fails
    // before anything is opened.
    const AVInputFormat* fmt = nullptr;
    if (!forceFormat.isEmpty()) {
        fmt = av_find_input_format(forceFormat.toUtf8().constData());
        if (!fmt) {
            *errMsg = QStringLiteral("Unknown input format \"%1\"").arg(forceFormat);
            return false;
        }
    }
    // The context is allocated before opening so that the interrupt callback is already in place
    // while the open itself blocks.
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        *errMsg = QStringLiteral("Out of memory");
        return false;
    }
    if (interrupt)
        ctx->interrupt_callback = *interrupt;
    int err = avformat_open_input(&ctx, UrlFor(name).constData(), fmt, nullptr);
    if (err < 0) {
        *errMsg = QStringLiteral("Cannot open input file \"%1\": %2").arg(name, AvErrorText(err));
        return false;
    }
    // Ownership passes to out before the streams are read, so the reset below frees the context
    // when reading them fails.
    out->reset(ctx);
    err = avformat_find_stream_info(ctx, nullptr);
    if (err < 0) {
        *errMsg =
            QStringLiteral("Cannot read the streams of \"%1\": %2").arg(name, AvErrorText(err));
        out->reset();
        return false;
    }
    return true;
}

// Creates the source filter "in" and the sink "out", then parses Chain between them. The outputs
// list offers the source's pad under the label "in" and the inputs list offers the sink's pad
// under "out". Returns a negative libav error, or the result of configuring the graph.
int LinkFilterGraph(AVFilterGraph* Graph, const char* SourceFilter, const char* SinkFilter,
                    const QByteArray& SourceArgs, const QByteArray& Chain, AVFilterContext*& Source,
                    AVFilterContext*& Sink) {
    int err = avfilter_graph_create_filter(&Source, avfilter_get_by_name(SourceFilter), "in",
                                           SourceArgs.constData(), nullptr, Graph);
    if (err >= 0)
        err = avfilter_graph_create_filter(&Sink, avfilter_get_by_name(SinkFilter), "out", nullptr,
                                           nullptr, Graph);
    if (err < 0)
        return err;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        err = AVERROR(ENOMEM);
    } else {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = Source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = Sink;
        // The parser takes what it links out of both lists; whatever is left is freed just below
        // on every path.
        err = avfilter_graph_parse_ptr(Graph, Chain.constData(), &inputs, &outputs, nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return err < 0 ? err : avfilter_graph_config(Graph, nullptr);
}

// Builds "buffer -> chain -> buffersink" for a picture of the given shape and reads what comes
// out, without running a frame through it.
bool ChainOutputShape(int w, int h, int pixFmt, AVRational sar, const QString& chain, int* ow,
                      int* oh, AVRational* osar, QString* errMsg) {
    // The time base is fixed at 1/25 because only the picture's shape is read here, never its
    // timing.
    TGraphPtr graph(avfilter_graph_alloc());
    if (!graph) {
        *errMsg = QStringLiteral("Out of memory");
        return false;
    }
    // An unknown sample aspect goes in as square pixels.
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{1, 1};
    const QByteArray args =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/25:pixel_aspect=%4/%5")
            .arg(w)
            .arg(h)
            .arg(pixFmt)
            .arg(sar.num)
            .arg(sar.den)
            .toUtf8();
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    const int err =
        LinkFilterGraph(graph.get(), "buffer", "buffersink", args,
                        chain.trimmed().isEmpty() ? QByteArray("null") : chain.toUtf8(), src, sink);
    if (err < 0) {
        *errMsg = QStringLiteral("The video filter chain \"%1\" cannot be used: %2")
                      .arg(chain, AvErrorText(err));
        return false;
    }
    *ow = av_buffersink_get_w(sink);
    *oh = av_buffersink_get_h(sink);
    *osar = av_buffersink_get_sample_aspect_ratio(sink);
    // After configuration the sink reports the negotiated size and pixel aspect; an unknown pixel
    // aspect is reported as 1:1.
    if (osar->num <= 0 || osar->den <= 0)
        *osar = AVRational{1, 1};
    return *ow > 0 && *oh > 0;
}

// Accepts "a:b" or "a/b", with decimals allowed, or a plain number: "16:9" gives 1.777…, "2.35:1"
// gives 2.35 and "1.85" gives 1.85. Values outside 0.5 to 4.0, and a zero divisor, are rejected
// and leave *value as it was.
bool ParseAspect(const QString& text, double* value) {
    static const QRegularExpression ratio(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*[:/]\\s*(\\d+(?:\\.\\d+)?)\\s*$"));
    const auto m = ratio.match(text);
    bool ok = false;
    double v = 0;
    if (m.hasMatch()) {
        const double a = m.captured(1).toDouble();
        const double b = m.captured(2).toDouble();
        ok = b > 0;
        v = ok ? a / b : 0;
    } else {
        v = text.trimmed().toDouble(&ok);
    }
    ok = ok && v >= 0.5 && v <= 4.0;
    if (ok)
        *value = v;
    return ok;
}

// Rounds to a multiple of `step`, at least `step`.
int RoundTo(double v, int step) {
    // With step 16: 350 / 16 = 21.875 rounds to 22, giving 352; 5 rounds to 0 and is raised to 16.
    return std::max(step, static_cast<int>(std::lround(v / step)) * step);
}

// DivRound(7, 2) = 4 and DivRound(-7, 2) = -4.
int64_t DivRound(int64_t a, int64_t b) {
    // b > 0; rounds halves away from zero
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Rounds up for a >= 0 (DivCeil(7, 2) = 4); for negative a it divides the magnitude: DivCeil(-7,
// 2) = -3.
int64_t DivCeil(int64_t a, int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// ---- input ---------------------------------------------------------------------------------

void TTranscoder::OpenSource() {
    // A frame input opens no file and In stays empty, so PlanSourceAudio sees no streams: a plan
    // that names a source stream fails there.
    if (T.Probe.FrameInput) {
        HasVideo = true;
        PlanSourceAudio();
        return;
    }
    // libav calls this during blocking reads; a nonzero return ends the read with AVERROR_EXIT,
    // which Run takes as a stop once StopRequested confirms it. The opaque pointer is this
    // transcoder, which owns In.
    AVIOInterruptCB cb{[](void* opaque) -> int {
                           auto* self = static_cast<TTranscoder*>(opaque);
                           return self->J.StopRequested && self->J.StopRequested() ? 1 : 0;
                       },
                       this};
    QString err;
    if (!OpenInput(T.InputName, T.Input.ForceFormat, &In, &err, &cb))
        Fail(err);
    // The video stream is chosen first because BestAudioStream prefers audio related to it.
    VIdx = BestVideoStream(In.get());
    PlanSourceAudio();
    if (VIdx < 0 && !HasAudio)
        Fail(QStringLiteral("\"%1\" holds no video or audio that can be decoded").arg(T.InputName));
    // AudioOf must be filled (by PlanSourceAudio above) before this loop. Discarded streams are
    // not returned by av_read_frame.
    for (unsigned i = 0; i < In->nb_streams; ++i)
        if (static_cast<int>(i) != VIdx && !AudioOf[i])
            In->streams[i]->discard = AVDISCARD_ALL;
    if (VIdx >= 0)
        OpenDecoder(VIdx, &VDec);
    // Copied tracks get no decoder: their packets go unchanged to CopyAudio.
    for (const auto& a : Audio)
        if (a->InIdx >= 0 && !a->Plan.Copy)
            OpenDecoder(a->InIdx, &a->Dec);
    HasVideo = VIdx >= 0;

    // Both values are in microseconds. TrimAbsUs is the trim point on the file's own clock: with a
    // start of 1.4 s and TimeStart 10 s it is 11.4 s.
    const int64_t start = In->start_time != AV_NOPTS_VALUE ? In->start_time : 0;
    const int64_t trim = std::max<int64_t>(T.Input.TimeStart, 0);
    TrimAbsUs = start + trim;
    // With a container start of 0 and the first picture at 40 ms, TrimAbsUs becomes 40 000. A
    // first picture a second or more late is left on the file's start.
    if (trim == 0 && VIdx >= 0) {
        // Untrimmed, the output starts with the first picture: a picture a few milliseconds after
        // the file's start would otherwise be rounded onto the frame grid and drift off the sound.
        const AVStream* vs = In->streams[VIdx];
        if (vs->start_time != AV_NOPTS_VALUE) {
            const int64_t videoStart = av_rescale_q(vs->start_time, vs->time_base, AV_TIME_BASE_Q);
            if (videoStart > start && videoStart - start < 1000000)
                TrimAbsUs = videoStart;
        }
    }
    // The target is 1 s before the trim point, but never before the file's start. The first seek
    // asks for a position at or before the target; the fallback seeks backward to a key frame.
    // Stream -1 means both calls take microseconds.
    if (trim > 0) {
        // Land a little before the trim point: the frames up to it are decoded and dropped, so
        // the first picture is exact even where the container seeks only roughly.
        const int64_t target = std::max(start, TrimAbsUs - 1000000);
        int err2 = avformat_seek_file(In.get(), -1, INT64_MIN, target, target, 0);
        if (err2 < 0)
            err2 = av_seek_frame(In.get(), -1, target, AVSEEK_FLAG_BACKWARD);
        if (err2 < 0)
            Fail(QStringLiteral("Cannot seek to %1 in \"%2\": %3")
                     .arg(TimeText(trim), T.InputName, AvErrorText(err2)));
    }
}

// The output's audio streams: the title's plan, or without one the source's best audio stream as
// AC-3 stereo (silence when there is none).
void TTranscoder::PlanSourceAudio() {
    // This runs before the discard loop in OpenSource, which reads AudioOf.
    TAudioPlanTracks plan = T.Output.Audio;
    if (plan.isEmpty()) {
        TAudioPlanTrack best = SilentTrack();
        // Without an open input (frame input) the single track has no source stream.
        best.StreamIndex = In ? BestAudioStream(In.get(), VIdx) : -1;
        plan << best;
    }
    // AudioOf is indexed by input stream and holds the output track fed from that stream, or null.
    AudioOf.assign(In ? In->nb_streams : 0, nullptr);
    for (const TAudioPlanTrack& p : plan) {
        auto a = std::make_unique<TAudioOut>();
        a->Plan = p;
        a->InIdx = p.StreamIndex;
        if (a->InIdx >= 0) {
            // The plan was made when the title was registered, so it is checked again against the
            // file as it is opened now.
            if (a->InIdx >= static_cast<int>(AudioOf.size()) ||
                In->streams[a->InIdx]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                Fail(QStringLiteral("\"%1\" has no audio stream %2 any more: was the file "
                                    "changed after it was added?")
                         .arg(T.InputName)
                         .arg(a->InIdx));
            if (p.Copy && In->streams[a->InIdx]->codecpar->codec_id != AV_CODEC_ID_AC3)
                Fail(QStringLiteral("Audio stream %1 of \"%2\" is not AC-3 any more: was the "
                                    "file changed after it was added?")
                         .arg(a->InIdx)
                         .arg(T.InputName));
            AudioOf[a->InIdx] = a.get();
            // HasAudio becomes true only here, for a track with a source stream; silent tracks
            // give Run nothing to wait for.
            HasAudio = true;
        }
        Audio.push_back(std::move(a));
    }
}

void TTranscoder::OpenDecoder(int idx, TCodecPtr* dec) {
    AVStream* st = In->streams[idx];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec->reset(avcodec_alloc_context3(codec));
    if (!*dec)
        Fail(QStringLiteral("Out of memory"));
    int err = avcodec_parameters_to_context(dec->get(), st->codecpar);
    (*dec)->pkt_timebase = st->time_base;
    // Beside another conversion the cores are taken: the decoder's own threads would only add
    // switching and a few pictures of memory each (decoding is exact however many threads).
    (*dec)->thread_count = kCodecThreads && !J.SharedCores ? 0 : 1;
    // An error from copying the parameters skips the open and is reported below.
    if (err >= 0)
        err = avcodec_open2(dec->get(), codec, nullptr);
    if (err < 0)
        Fail(QStringLiteral("Cannot open the %1 decoder for \"%2\": %3")
                 .arg(QString::fromLatin1(codec->name), T.InputName, AvErrorText(err)));
}

// ---- reading ---------------------------------------------------------------------------------

bool TTranscoder::ReadFrameInput() {
    // Frames are numbered from 1. The timestamp is that of the previous number: at 25/1, frame 3
    // is at 2 × 1 000 000 / 25 = 80 000 µs. At 30000/1001, frame 2 is at 33 366.67 µs, which
    // rounds to 33 367.
    const TFrameInputDesc& desc = T.Probe.Frame;
    TInputFrameInfo info;
    info.FrameNumber = ++FrameNumber;
    info.Width = desc.Width;
    info.Height = desc.Height;
    info.Pts = av_rescale(FrameNumber - 1, 1000000LL * desc.RateDen, desc.RateNum);
    std::vector<uint8_t> picture;
    if (!T.Input.FrameSource)
        Fail(QStringLiteral("The frame input has no frame source"));
    // False from the frame source is the end of the input.
    if (!T.Input.FrameSource->Frame(info, &picture))
        return false;
    // The source delivers tightly packed RGB rows of 3 bytes per pixel. Rows are copied one by one
    // because the frame's linesize may include padding.
    const size_t row = size_t(desc.Width) * 3;
    if (picture.size() != row * desc.Height)
        Fail(QStringLiteral("The frame input delivered a picture of the wrong size"));
    TFramePtr frame = NewFrame();
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = desc.Width;
    frame->height = desc.Height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        Fail(QStringLiteral("Out of memory"));
    for (int y = 0; y < desc.Height; ++y)
        memcpy(frame->data[0] + y * frame->linesize[0], &picture[row * y], row);
    // Each frame lasts one frame period, computed the same way as the timestamp.
    VideoFrameIn(frame.get(), info.Pts, av_rescale(1, 1000000LL * desc.RateDen, desc.RateNum));
    return true;
}

// The first 25 errors never fail the task. After that it fails once errors exceed a quarter of the
// packets passed on: 26 errors in 100 packets fail, 26 in 200 do not.
void TTranscoder::CountDecodeError(int err, const char* what) {
    ++DecodeErrors;
    // A few broken packets are concealed by the decoders; a stream that mostly fails is damaged.
    if (DecodeErrors > 25 && DecodeErrors * 4 > Packets)
        Fail(QStringLiteral("\"%1\" is damaged: its %2 cannot be decoded (%3)")
                 .arg(T.InputName, QString::fromLatin1(what), AvErrorText(err)));
}

// A null pkt drains the decoder at the end of the input; every frame that comes out is handed to
// PictureIn.
void TTranscoder::DecodeVideo(const AVPacket* pkt) {
    int err = avcodec_send_packet(VDec.get(), pkt);
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF)
        CountDecodeError(err, "video");
    TFramePtr frame = NewFrame();
    const AVStream* st = In->streams[VIdx];
    // The loop stops taking frames once VideoDone is set.
    while (!VideoDone) {
        err = avcodec_receive_frame(VDec.get(), frame.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0) {
            CountDecodeError(err, "video");
            break;
        }
        // Timestamps come from best_effort_timestamp, converted to microseconds relative to
        // TrimAbsUs, so frames before the trim point arrive with negative times.
        int64_t ts = frame->best_effort_timestamp;
        int64_t durUs = frame->pkt_duration > 0
                            ? av_rescale_q(frame->pkt_duration, st->time_base, AV_TIME_BASE_Q)
                            : 0;
        // Without a packet duration the probed rate gives one: at 25 fps, 40 000 µs.
        if (durUs <= 0 && T.Probe.RateNum > 0)
            durUs = av_rescale(1, 1000000LL * T.Probe.RateDen, T.Probe.RateNum);
        int64_t relUs;
        // A frame without a timestamp is placed one duration (at least 1 µs) after
        // SlotTimeUs(CurSlot), or at 0 when Cur is unset.
        if (ts == AV_NOPTS_VALUE)
            relUs = Cur ? SlotTimeUs(CurSlot) + std::max<int64_t>(durUs, 1) : 0;
        else
            relUs = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - TrimAbsUs;
        PictureIn(frame.get(), relUs, durUs);
        av_frame_unref(frame.get());
    }
}

// Works like DecodeVideo: a null pkt drains the decoder, and frames stop being taken once the
// track is Done.
void TTranscoder::DecodeAudio(TAudioOut& a, const AVPacket* pkt) {
    int err = avcodec_send_packet(a.Dec.get(), pkt);
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF)
        CountDecodeError(err, "audio");
    TFramePtr frame = NewFrame();
    while (!a.Done) {
        err = avcodec_receive_frame(a.Dec.get(), frame.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0) {
            CountDecodeError(err, "audio");
            break;
        }
        AudioFrameIn(a, frame.get());
        av_frame_unref(frame.get());
    }
}

// Opens the source, then the output, then reads until a stop, until every stream is done, or until
// the end of the input. Any exception ends up in result.Error.
TTranscodeResult TTranscoder::Run() {
    TTranscodeResult result;
    try {
        OpenSource();
        OpenOutput();
        TPacketPtr pkt(av_packet_alloc());
        if (!pkt)
            Fail(QStringLiteral("Out of memory"));
        bool endOfInput = false;
        while (!Stopped) {
            // WaitIfPaused blocks while the task is paused; true means it was stopped meanwhile.
            if (J.WaitIfPaused && J.WaitIfPaused()) {
                Stopped = true;
                break;
            }
            // Reading ends early once every present stream is done, for instance when the output
            // length is reached before the end of the file.
            if ((!HasVideo || VideoDone) && (!HasAudio || AudioDone()))
                break;
            if (T.Probe.FrameInput) {
                if (!ReadFrameInput()) {
                    // A false from the frame source counts as the end of the input only when the
                    // task has not been stopped.
                    endOfInput = !Stopped;
                    break;
                }
                continue;
            }
            int err = av_read_frame(In.get(), pkt.get());
            // An error while the I/O layer reports its end is treated like a clean end of file.
            if (err == AVERROR_EOF || (err < 0 && avio_feof(In->pb))) {
                endOfInput = true;
                break;
            }
            // AVERROR_EXIT comes from the interrupt callback; it is a stop only when StopRequested
            // confirms it, otherwise it fails below.
            if (err == AVERROR_EXIT && J.StopRequested && J.StopRequested()) {
                Stopped = true;
                break;
            }
            if (err == AVERROR(EAGAIN))
                continue;
            if (err < 0)
                Fail(QStringLiteral("Cannot read \"%1\": %2").arg(T.InputName, AvErrorText(err)));
            const AVStream* st = In->streams[pkt->stream_index];
            // LastSeenUs is the end (pts + duration, in microseconds) of the latest packet read
            // from any stream that is not discarded. The truncation check below compares it with
            // the stated length.
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE)
                LastSeenUs =
                    std::max(LastSeenUs, av_rescale_q(ts + std::max<int64_t>(pkt->duration, 0),
                                                      st->time_base, AV_TIME_BASE_Q));
            // Packets counts only packets passed to a decoder or copied; it is the measure
            // CountDecodeError compares errors against.
            if (pkt->stream_index == VIdx && !VideoDone) {
                ++Packets;
                DecodeVideo(pkt.get());
            } else if (TAudioOut* a = AudioFor(pkt->stream_index); a && !a->Done) {
                ++Packets;
                if (a->Plan.Copy)
                    CopyAudio(*a, pkt.get());
                else
                    DecodeAudio(*a, pkt.get());
            }
            av_packet_unref(pkt.get());
        }
        // Expected end = start + stated duration, capped at the trim point plus the output length.
        // Tolerance = max(1 s, 2 % of the duration). For a 600 s source starting at 0, the
        // tolerance is 12 s, so a last packet ending at 500 s fails with "00:08:20" against
        // "00:10:00".
        if (endOfInput && !T.Probe.FrameInput) {
            // A container that states its length and then ends well before it was cut short.
            const int64_t start = In->start_time != AV_NOPTS_VALUE ? In->start_time : 0;
            int64_t expected = T.Probe.Duration > 0 ? start + T.Probe.Duration : 0;
            if (T.Output.TimeLength > 0 && expected > 0)
                expected = std::min(expected, TrimAbsUs + T.Output.TimeLength);
            const int64_t tolerance = std::max<int64_t>(1000000, T.Probe.Duration / 50);
            // A file cut short after it was opened may give no packet at all: that is the
            // worst truncation, not a reason to skip the check.
            const int64_t seen = LastSeenUs != INT64_MIN ? LastSeenUs : start;
            if (expected > 0 && seen < expected - tolerance)
                Fail(QStringLiteral("\"%1\" ends at %2 although it states a length of %3: the file "
                                    "is truncated or "
                                    "damaged")
                         .arg(T.InputName, TimeText(seen - start), TimeText(T.Probe.Duration)));
            // The decoders are drained with null packets before FlushPreGraph. Copied audio tracks
            // have no decoder and are skipped.
            if (VDec && !VideoDone) {
                DecodeVideo(nullptr);
                FlushPreGraph();
            }
            for (const auto& a : Audio)
                if (a->Dec && !a->Done)
                    DecodeAudio(*a, nullptr);
        }
        Finish();
        CloseOutput();
        // A stopped run is neither Ok nor an error: it is reported as Stopped.
        result.Ok = !Stopped;
        result.Stopped = Stopped;
    } catch (const std::exception& e) {
        result.Error = QString::fromStdString(e.what());
        // The encoder is stopped before the output is closed.
        StopVideoEncoding();
        CloseOutput();
        // Only a file this task made is removed: never a device or whatever else the name may be.
        if (OutputCreated) {
            const QFileInfo fi(T.OutputName);
            if (fi.isFile() && !fi.isSymLink())
                QFile::remove(T.OutputName);
        }
    }
    return result;
}

} // namespace transcode

using namespace transcode;

// ---- registration ------------------------------------------------------------------------------

int64_t TTranscodeTaskEntry::SideRate() const {
    // Without an audio plan the track is counted at kAc3SurroundRate. Each subtitle track adds
    // kSubpictureRate, and a negative count is taken as none.
    const int64_t audio = Output.Audio.isEmpty() ? kAc3SurroundRate : AudioPlanRate(Output.Audio);
    return audio + int64_t(std::max(Output.SubtitleTracks, 0)) * kSubpictureRate;
}

int64_t TTranscodeTaskEntry::PeakVideoRate() const {
    // The picture may use the fixed peak rate, or what the mux payload leaves after audio and
    // subtitles, whichever is less.
    return std::min<int64_t>(kPeakVideoRate, kMuxPayloadRate - SideRate());
}

// With a 90 min source, a start at 80 min and a length of 20 min, the result is min(20, 10) = 10
// min. A start past the end gives 0; an unknown duration gives the requested length, or 0.
int64_t TTranscodeTaskEntry::ExpectedLength() const {
    if (Output.TimeLength > 0)
        return Probe.Duration > 0
                   ? std::min(Output.TimeLength,
                              std::max<int64_t>(
                                  Probe.Duration - std::max<int64_t>(Input.TimeStart, 0), 0))
                   : Output.TimeLength;
    if (Probe.Duration > 0)
        return std::max<int64_t>(Probe.Duration - std::max<int64_t>(Input.TimeStart, 0), 0);
    return 0;
}

// Fills *probe and returns true, or sets *errMsg and returns false; *probe is reset first in
// either case.
bool ProbeSource(const QString& name, const TInputOptions& options, TSourceProbe* probe,
                 QString* errMsg, TProbeMemo* probes) {
    *probe = TSourceProbe();
    if (name.trimmed().isEmpty()) {
        *errMsg = QStringLiteral("No input file name given");
        return false;
    }
    // -1 means no start time was given; anything below it is rejected.
    if (options.TimeStart < -1) {
        *errMsg = QStringLiteral("The start time %1 is negative").arg(options.TimeStart);
        return false;
    }
    // ParseFrameInputName fills probe->Frame from the name. The picture is RGB with square pixels;
    // no audio and no duration are set.
    if (options.ForceFormat.compare(QLatin1String("frameinput"), Qt::CaseInsensitive) == 0) {
        if (!ParseFrameInputName(name, &probe->Frame, errMsg))
            return false;
        if (!options.FrameSource) {
            *errMsg = QStringLiteral("The frame input \"%1\" has no frame source").arg(name);
            return false;
        }
        probe->FrameInput = true;
        probe->HasVideo = true;
        probe->Width = probe->Frame.Width;
        probe->Height = probe->Frame.Height;
        probe->PixelFormat = AV_PIX_FMT_RGB24;
        probe->SarNum = probe->SarDen = 1;
        probe->RateNum = probe->Frame.RateNum;
        probe->RateDen = probe->Frame.RateDen;
        return true;
    }
    const QFileInfo fi(name);
    if (!fi.exists()) {
        *errMsg = QStringLiteral("The file \"%1\" does not exist").arg(name);
        return false;
    }
    if (!fi.isFile() || fi.size() == 0) {
        *errMsg = QStringLiteral("\"%1\" is empty or not a file").arg(name);
        return false;
    }
    // The title list read the file when it was added; unless the file has changed since, what
    // it learned stands, and the file is not opened a second time before its conversion.
    if (!options.ForceFormat.isEmpty() || !probes || !probes->Recall(name, probe)) {
        TInputPtr in;
        if (!OpenInput(name, options.ForceFormat, &in, errMsg))
            return false;
        if (!DescribeSource(in.get(), probe)) {
            *errMsg =
                QStringLiteral("\"%1\" holds no video or audio that can be decoded").arg(name);
            return false;
        }
        if (options.ForceFormat.isEmpty() && probes)
            probes->Remember(name, *probe);
    }
    // Checked only when both the start and the duration are known.
    if (options.TimeStart > 0 && probe->Duration > 0 && options.TimeStart >= probe->Duration) {
        *errMsg = QStringLiteral("The start time %1 lies beyond the end of \"%2\" (%3)")
                      .arg(TimeText(options.TimeStart), name, TimeText(probe->Duration));
        return false;
    }
    return true;
}

// Checks the output options against a DVD and the probed source, then stores the resolved frame in
// task.Target. On any failure it returns false with *errMsg set and leaves Target unchanged.
bool ResolveOutput(TTranscodeTaskEntry& task, QString* errMsg) {
    const TOutputOptions& o = task.Output;
    TTargetFormat tf;
    if (o.TargetType != ttDVD) {
        *errMsg = QStringLiteral("Only the DVD target is supported");
        return false;
    }
    if (task.OutputName.trimmed().isEmpty()) {
        *errMsg = QStringLiteral("No output file name given");
        return false;
    }
    const QFileInfo out(task.OutputName);
    if (!out.absoluteDir().exists()) {
        *errMsg = QStringLiteral("The folder of \"%1\" does not exist").arg(task.OutputName);
        return false;
    }
    if (out.isDir()) {
        *errMsg = QStringLiteral("\"%1\" is a folder").arg(task.OutputName);
        return false;
    }
    // Compared only when the output exists, since canonicalFilePath is empty for a missing file.
    if (!task.Probe.FrameInput && out.exists() &&
        QFileInfo(task.InputName).canonicalFilePath() == out.canonicalFilePath()) {
        *errMsg = QStringLiteral("The output file would overwrite its own source");
        return false;
    }
    // Standard
    if (o.NormType == ntPAL)
        tf.Pal = true;
    else if (o.NormType == ntNTSC)
        tf.Pal = false;
    else if (task.Probe.FrameInput)
        tf.Pal = task.Probe.Height != 480;
    else {
        const double fps =
            task.Probe.RateNum > 0 ? double(task.Probe.RateNum) / task.Probe.RateDen : 25;
        tf.Pal = std::abs(fps - 25) < 0.1 || std::abs(fps - 50) < 0.1 || !task.Probe.HasVideo;
    }
    tf.Height = tf.Pal ? 576 : 480;
    tf.Width = 720;
    tf.RateNum = tf.Pal ? 25 : 30000;
    tf.RateDen = tf.Pal ? 1 : 1001;
    tf.Gop = tf.Pal ? 15 : 18;
    // Frame rate: a DVD knows exactly one per standard.
    const QString rate = o.FrameRate.trimmed().toLower();
    // Only the standard's own rate may be named: "25", "25/1" or "pal" for PAL, and "29.97",
    // "30000/1001", "30" or "ntsc" for NTSC.
    if (!rate.isEmpty()) {
        const bool pal = rate == QLatin1String("25") || rate == QLatin1String("25/1") ||
                         rate == QLatin1String("pal");
        const bool ntsc = rate == QLatin1String("29.97") || rate == QLatin1String("30000/1001") ||
                          rate == QLatin1String("ntsc") || rate == QLatin1String("30");
        if ((!pal && !ntsc) || pal != tf.Pal) {
            *errMsg =
                QStringLiteral("The frame rate \"%1\" is not allowed on a %2 DVD (it must be %3)")
                    .arg(o.FrameRate, tf.Pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"),
                         tf.Pal ? QStringLiteral("25") : QStringLiteral("30000/1001"));
            return false;
        }
    }
    const QString size = o.FrameSize.trimmed().toLower();
    if (!size.isEmpty()) {
        static const QRegularExpression re(QStringLiteral("^(\\d+)[x*:](\\d+)$"));
        const auto m = re.match(size);
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
        // For PAL the allowed sizes are 720x576, 704x576, 352x576 and 352x288; NTSC uses 480 and
        // 240 lines.
        const bool ok = (h == tf.Height && (w == 720 || w == 704 || w == 352)) ||
                        (h == tf.Height / 2 && w == 352);
        if (!ok) {
            *errMsg =
                QStringLiteral("The frame size \"%1\" is not a %2 DVD frame size")
                    .arg(o.FrameSize, tf.Pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"));
            return false;
        }
        tf.Width = w;
        tf.Height = h;
    }
    // A length must be -1 (to the end of the source) or positive.
    if (o.TimeLength == 0 || o.TimeLength < -1) {
        *errMsg = QStringLiteral("The length %1 of the output is not valid").arg(o.TimeLength);
        return false;
    }
    // A stated video bit rate must lie between 500 kbit/s and what PeakVideoRate leaves beside
    // audio and subtitles.
    if (o.VideoBitrate != -1 &&
        (o.VideoBitrate < 500000 || o.VideoBitrate > task.PeakVideoRate())) {
        *errMsg = QStringLiteral("The video bit rate %1 is outside what a DVD allows")
                      .arg(o.VideoBitrate);
        return false;
    }
    if (task.PeakVideoRate() < kMinPeakVideoRate) {
        *errMsg = QStringLiteral("The %1 audio tracks (%2 kbit/s) and %3 subtitle tracks leave too "
                                 "little of the DVD's 10.08 Mbit/s for the picture")
                      .arg(o.Audio.size())
                      .arg(AudioPlanRate(o.Audio) / 1000)
                      .arg(o.SubtitleTracks);
        return false;
    }
    // Display shape of the picture.
    const QString aspect = o.FrameAspectRatio.trimmed();
    // A ContentAspect of 0 means the picture fills the frame; "-1" asks for that explicitly.
    tf.ContentAspect = 0;
    if (aspect == QLatin1String("-1")) {
        tf.ContentAspect = 0;
    } else if (!aspect.isEmpty()) {
        if (!ParseAspect(aspect, &tf.ContentAspect)) {
            *errMsg =
                QStringLiteral("The aspect ratio \"%1\" is not valid").arg(o.FrameAspectRatio);
            return false;
        }
    }
    if (task.Probe.HasVideo && !task.Probe.FrameInput) {
        int ow = 0, oh = 0;
        AVRational osar{1, 1};
        // The orientation and the user's filters are run on the source's shape to learn the shape
        // they hand on; a chain that does not parse fails here, when the task is registered.
        if (!ChainOutputShape(task.Probe.Width, task.Probe.Height, task.Probe.PixelFormat,
                              AVRational{task.Probe.SarNum, task.Probe.SarDen},
                              JoinChains(OrientChain(task.Probe.Orientation), o.VideoFilters), &ow,
                              &oh, &osar, errMsg))
            return false;
        // Without a stated aspect the filtered picture's own shape is kept: 720x576 with pixel
        // aspect 64/45 gives 720 × 64 / 45 / 576 = 1.777….
        if (aspect.isEmpty())
            tf.ContentAspect = double(ow) * av_q2d(osar) / oh;
    } else if (!o.VideoFilters.trimmed().isEmpty() && task.Probe.FrameInput) {
        *errMsg = QStringLiteral("Video filters cannot be applied to a frame input");
        return false;
    }
    // A frame input always fills the frame, whatever aspect was asked for.
    if (task.Probe.FrameInput)
        tf.ContentAspect = 0;
    task.Target = tf;
    return true;
}

// Errors reach the caller in the result rather than as exceptions, since Run catches them.
TTranscodeResult RunTranscodeTask(const TTranscodeTaskEntry& task, const TTranscodeJob& job) {
    TTranscoder t(task, job);
    return t.Run();
}
