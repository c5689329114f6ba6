#include "media/TranscodeProbe.h"

#include <QDateTime>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace transcode {

int BestVideoStream(AVFormatContext* ctx) {
    int idx = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (idx < 0)
        return -1;
    // A cover picture is not a video.
    if (ctx->streams[idx]->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return -1;
    const AVCodecParameters* par = ctx->streams[idx]->codecpar;
    if (par->width <= 0 || par->height <= 0 || !avcodec_find_decoder(par->codec_id))
        return -1;
    return idx;
}

int BestAudioStream(AVFormatContext* ctx, int videoIdx) {
    int idx = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, videoIdx, nullptr, 0);
    if (idx < 0)
        return -1;
    const AVCodecParameters* par = ctx->streams[idx]->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 ||
        !avcodec_find_decoder(par->codec_id))
        return -1;
    return idx;
}

} // namespace transcode

using namespace transcode;

TPictureOrientation StreamOrientation(AVStream* st) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t))
        return OrientationFromMatrix(reinterpret_cast<const int32_t*>(matrix));
    // Older files say it with a tag: degrees clockwise.
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "rotate", nullptr, 0);
    if (tag && tag->value && *tag->value) {
        char* end = nullptr;
        const double degrees = std::strtod(tag->value, &end);
        if (end && *end == 0)
            return OrientationFromDegrees(degrees);
    }
    return {};
}

namespace {

struct TSniffCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
template <typename T> using TSniffPtr = std::unique_ptr<T, TSniffCloser>;

struct TGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

// What the first frames of a source tell of its scanning.
struct TScanCount {
    int Decoded = 0, Flagged = 0, FlaggedTff = 0; // the decoder's own flags
    int Tff = 0, Bff = 0, Progressive = 0;       // idet's judgement over several frames
    int RepeatedTop = 0, RepeatedBottom = 0;      // idet: a field equal to the one before it
    int Judged = 0;                               // frames idet has seen
};

const char* Meta(const AVFrame* f, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

void CountJudgement(const AVFrame* f, TScanCount* c) {
    ++c->Judged;
    const std::string multi = Meta(f, "lavfi.idet.multiple.current_frame");
    const std::string repeated = Meta(f, "lavfi.idet.repeated.current_frame");
    c->Tff += multi == "tff";
    c->Bff += multi == "bff";
    c->Progressive += multi == "progressive";
    c->RepeatedTop += repeated == "top";
    c->RepeatedBottom += repeated == "bottom";
}

// "buffer -> idet -> buffersink" for frames like f.
bool OpenJudge(const AVFrame* f, AVRational tb, std::unique_ptr<AVFilterGraph, TGraphFree>* graph,
               AVFilterContext** src, AVFilterContext** sink) {
    graph->reset(avfilter_graph_alloc());
    if (!*graph)
        return false;
    (*graph)->nb_threads = 1;
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d", f->width,
                  f->height, f->format, tb.num > 0 ? tb.num : 1, tb.den > 0 ? tb.den : 25);
    AVFilterContext* idet = nullptr;
    return avfilter_graph_create_filter(src, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                        graph->get()) >= 0 &&
           // Fine detail that is the same in both fields (test patterns, text) looks combed to
           // idet's default threshold; woven fields of real motion are combed far past this one.
           avfilter_graph_create_filter(&idet, avfilter_get_by_name("idet"), "idet",
                                        "intl_thres=1.5", nullptr, graph->get()) >= 0 &&
           avfilter_graph_create_filter(sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                        nullptr, graph->get()) >= 0 &&
           avfilter_link(*src, 0, idet, 0) >= 0 && avfilter_link(idet, 0, *sink, 0) >= 0 &&
           avfilter_graph_config(graph->get(), nullptr) >= 0;
}

// What the counts say; the container's own field order (when it states one) is taken over the
// decoder's flags.
void DecideScan(const TScanCount& c, bool containerSays, TSourceProbe* probe) {
    const double rate = probe->Rate();
    const bool ntscRate = std::abs(rate - 30000.0 / 1001) < 0.05 || std::abs(rate - 30) < 0.05;
    // Film in a 3:2 pattern repeats two fields in every five frames, one of each parity.
    const int repeated = c.RepeatedTop + c.RepeatedBottom;
    if (ntscRate && c.Judged >= 15 && c.RepeatedTop > 0 && c.RepeatedBottom > 0 &&
        repeated * 4 >= c.Judged && repeated * 20 <= c.Judged * 11) {
        probe->Telecined = true;
        probe->Interlaced = false;
        probe->TopFieldFirst = true;
        return;
    }
    if (containerSays)
        return;
    const int interlaced = c.Tff + c.Bff;
    if (c.Flagged * 2 > c.Decoded) {
        probe->Interlaced = true;
        probe->TopFieldFirst = c.FlaggedTff * 2 >= c.Flagged;
    } else if (interlaced >= 3 && interlaced >= 2 * c.Progressive) {
        // Woven fields the stream does not flag.
        probe->Interlaced = true;
        probe->TopFieldFirst = c.Tff >= c.Bff;
    } else if (interlaced >= 3 || (interlaced >= 2 && interlaced > c.Progressive)) {
        probe->ScanUndecided = true;
    }
}

// Decodes the first seconds of stream idx from a second opening of the file, for what only the
// frames tell: whether they are interlaced, in which field order, or carry telecined film, and
// colour tags the container lacks. The caller's context is left where it is.
void SniffFrames(AVFormatContext* in, int idx, bool containerSays, TSourceProbe* probe) {
    if (!in->url || !*in->url || !in->iformat || (in->iformat->flags & AVFMT_NOFILE))
        return;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, in->url, in->iformat, nullptr) < 0)
        return;
    TSniffPtr<AVFormatContext> ctx(raw);
    // The caller has read the streams already: its parameters stand for this opening's, which
    // is spared reading them again (a UHD stream decodes several pictures for that). Formats
    // that find their streams only while reading (MPEG program and transport streams) are read
    // as before.
    if (ctx->nb_streams != in->nb_streams && avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return;
    if (idx >= int(ctx->nb_streams) || ctx->nb_streams != in->nb_streams ||
        avcodec_parameters_copy(ctx->streams[idx]->codecpar, in->streams[idx]->codecpar) < 0)
        return;
    AVStream* st = ctx->streams[idx];
    st->time_base = in->streams[idx]->time_base;
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return;
    TSniffPtr<AVCodecContext> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
        return;
    dec->thread_count = 0;
    dec->pkt_timebase = st->time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (int(i) != idx)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    TSniffPtr<AVPacket> pkt(av_packet_alloc());
    TSniffPtr<AVFrame> frame(av_frame_alloc());
    TSniffPtr<AVFrame> judged(av_frame_alloc());
    if (!pkt || !frame || !judged)
        return;
    // Two seconds tell a 3:2 pattern and a field order; large pictures get fewer frames so that
    // adding a UHD file stays quick.
    const double pixels = std::max(1.0, double(par->width) * par->height);
    const int wanted = std::clamp(int(1920.0 * 1088 * 40 / pixels), 10, 60);
    std::unique_ptr<AVFilterGraph, TGraphFree> graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    bool judging = true;
    TScanCount count;
    const auto take = [&](AVFrame* f) {
        if (count.Decoded++ == 0) {
            TColourTags& c = probe->Colour;
            if (c.Primaries == AVCOL_PRI_UNSPECIFIED)
                c.Primaries = f->color_primaries;
            if (c.Transfer == AVCOL_TRC_UNSPECIFIED)
                c.Transfer = f->color_trc;
            if (c.Matrix == AVCOL_SPC_UNSPECIFIED)
                c.Matrix = f->colorspace;
            if (c.Range == AVCOL_RANGE_UNSPECIFIED)
                c.Range = f->color_range;
            judging = OpenJudge(f, st->time_base, &graph, &src, &sink);
        }
        if (f->interlaced_frame) {
            ++count.Flagged;
            count.FlaggedTff += f->top_field_first != 0;
        }
        if (judging && av_buffersrc_add_frame_flags(src, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            judging = false;
        while (judging && av_buffersink_get_frame(sink, judged.get()) >= 0) {
            CountJudgement(judged.get(), &count);
            av_frame_unref(judged.get());
        }
    };
    // A stream that gives no picture in this many packets is left as the container describes it.
    for (int n = 0; n < wanted * 4 + 64 && count.Decoded < wanted; ++n) {
        if (av_read_frame(ctx.get(), pkt.get()) < 0) {
            avcodec_send_packet(dec.get(), nullptr);
            while (avcodec_receive_frame(dec.get(), frame.get()) >= 0 && count.Decoded < wanted) {
                take(frame.get());
                av_frame_unref(frame.get());
            }
            break;
        }
        const bool ours = pkt->stream_index == idx;
        const int sent = ours ? avcodec_send_packet(dec.get(), pkt.get()) : -1;
        av_packet_unref(pkt.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            continue;
        while (count.Decoded < wanted && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            take(frame.get());
            av_frame_unref(frame.get());
        }
    }
    if (count.Decoded == 0)
        return;
    if (judging && av_buffersrc_add_frame_flags(src, nullptr, 0) >= 0)
        while (av_buffersink_get_frame(sink, judged.get()) >= 0) {
            CountJudgement(judged.get(), &count);
            av_frame_unref(judged.get());
        }
    DecideScan(count, containerSays, probe);
}

} // namespace

bool DescribeSource(AVFormatContext* in, TSourceProbe* probe) {
    *probe = TSourceProbe();
    const int v = BestVideoStream(in);
    const int a = BestAudioStream(in, v);
    if (v < 0 && a < 0)
        return false;
    probe->Duration = in->duration > 0 ? in->duration : 0;
    probe->HasAudio = a >= 0;
    if (v >= 0) {
        AVStream* st = in->streams[v];
        const AVCodecParameters* par = st->codecpar;
        probe->HasVideo = true;
        probe->Width = par->width;
        probe->Height = par->height;
        probe->PixelFormat = par->format >= 0 ? par->format : AV_PIX_FMT_YUV420P;
        AVRational sar = av_guess_sample_aspect_ratio(in, st, nullptr);
        probe->SarNum = sar.num > 0 ? sar.num : 1;
        probe->SarDen = sar.num > 0 ? sar.den : 1;
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            probe->RateNum = rate.num;
            probe->RateDen = rate.den;
        }
        probe->Orientation = StreamOrientation(st);
        probe->Colour.Primaries = par->color_primaries;
        probe->Colour.Transfer = par->color_trc;
        probe->Colour.Matrix = par->color_space;
        probe->Colour.Range = par->color_range;
        probe->Colour.PixelFormat = probe->PixelFormat;
        probe->Colour.Height = par->height;
        bool containerSays = true;
        switch (par->field_order) {
        case AV_FIELD_TT:
        case AV_FIELD_TB:
            probe->Interlaced = true;
            probe->TopFieldFirst = true;
            break;
        case AV_FIELD_BB:
        case AV_FIELD_BT:
            probe->Interlaced = true;
            probe->TopFieldFirst = false;
            break;
        default:
            // Many containers and codecs (DV among them) leave the field order to the frames,
            // and a stream called progressive may still carry woven fields.
            containerSays = false;
            break;
        }
        SniffFrames(in, v, containerSays, probe);
    }
    return true;
}

QString DescribeSourcePicture(const TSourceProbe& probe, bool pal, double discRate) {
    if (!probe.HasVideo || probe.FrameInput)
        return {};
    const TColourPlan colour = PlanColour(probe.Colour, pal);
    return DescribePicture(probe.Orientation, colour, PlanSourceInterlace(probe, discRate),
                           probe.Interlaced);
}

TInterlacePlan PlanSourceInterlace(const TSourceProbe& probe, double discRate) {
    return PlanInterlace(probe.Scan(), probe.Rate(), discRate,
                         !OrientChain(probe.Orientation).isEmpty());
}

namespace {

// A disc holds at most 99 titles; a few hundred entries cover every list a user keeps open.
constexpr size_t kProbeMemoLimit = 512;

bool FileStamp(const QString& name, QString* key, qint64* size, qint64* modified) {
    const QFileInfo fi(name);
    if (!fi.isFile())
        return false;
    *key = fi.absoluteFilePath();
    *size = fi.size();
    *modified = fi.lastModified().toMSecsSinceEpoch();
    return true;
}

} // namespace

void TProbeMemo::Remember(const QString& name, const TSourceProbe& probe) {
    QString key;
    TEntry entry;
    if (!FileStamp(name, &key, &entry.Size, &entry.Modified))
        return;
    entry.Probe = probe;
    std::lock_guard lock(FLock);
    if (FEntries.size() >= kProbeMemoLimit && !FEntries.count(key))
        FEntries.clear();
    FEntries[key] = entry;
}

bool TProbeMemo::Recall(const QString& name, TSourceProbe* probe) {
    QString key;
    qint64 size = -1, modified = 0;
    if (!FileStamp(name, &key, &size, &modified))
        return false;
    std::lock_guard lock(FLock);
    const auto it = FEntries.find(key);
    if (it == FEntries.end())
        return false;
    if (it->second.Size != size || it->second.Modified != modified) {
        FEntries.erase(it);
        return false;
    }
    *probe = it->second.Probe;
    return true;
}
