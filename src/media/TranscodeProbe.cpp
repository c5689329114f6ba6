#include "media/TranscodeProbe.h"

#include <QDateTime>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <memory>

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

namespace {

struct TSniffCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
template <typename T> using TSniffPtr = std::unique_ptr<T, TSniffCloser>;

TPictureOrientation StoredOrientation(AVStream* st) {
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

// Decodes the first picture of stream idx from a second opening of the file, for what only the
// frames tell: whether they are interlaced and in which field order, and colour tags the
// container lacks. The caller's context is left where it is.
void SniffFirstFrame(AVFormatContext* in, int idx, TSourceProbe* probe) {
    if (!in->url || !*in->url || !in->iformat || (in->iformat->flags & AVFMT_NOFILE))
        return;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, in->url, in->iformat, nullptr) < 0)
        return;
    TSniffPtr<AVFormatContext> ctx(raw);
    if (idx >= int(ctx->nb_streams) || avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return;
    const AVCodecParameters* par = ctx->streams[idx]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return;
    TSniffPtr<AVCodecContext> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
        return;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return;
    TSniffPtr<AVPacket> pkt(av_packet_alloc());
    TSniffPtr<AVFrame> frame(av_frame_alloc());
    if (!pkt || !frame)
        return;
    // A decoder may want a few packets before its first picture; a stream that gives none in
    // this many is left as the container describes it.
    for (int n = 0; n < 64 && av_read_frame(ctx.get(), pkt.get()) >= 0; ++n) {
        const bool ours = pkt->stream_index == idx;
        const int sent = ours ? avcodec_send_packet(dec.get(), pkt.get()) : -1;
        av_packet_unref(pkt.get());
        if (sent < 0)
            continue;
        if (avcodec_receive_frame(dec.get(), frame.get()) < 0)
            continue;
        probe->Interlaced = frame->interlaced_frame != 0;
        probe->TopFieldFirst = !probe->Interlaced || frame->top_field_first != 0;
        TColourTags& c = probe->Colour;
        if (c.Primaries == AVCOL_PRI_UNSPECIFIED)
            c.Primaries = frame->color_primaries;
        if (c.Transfer == AVCOL_TRC_UNSPECIFIED)
            c.Transfer = frame->color_trc;
        if (c.Matrix == AVCOL_SPC_UNSPECIFIED)
            c.Matrix = frame->colorspace;
        if (c.Range == AVCOL_RANGE_UNSPECIFIED)
            c.Range = frame->color_range;
        return;
    }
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
        probe->Orientation = StoredOrientation(st);
        probe->Colour.Primaries = par->color_primaries;
        probe->Colour.Transfer = par->color_trc;
        probe->Colour.Matrix = par->color_space;
        probe->Colour.Range = par->color_range;
        probe->Colour.PixelFormat = probe->PixelFormat;
        probe->Colour.Height = par->height;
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
            // Many containers and codecs (DV among them) leave the field order to the frames.
            SniffFirstFrame(in, v, probe);
            break;
        }
    }
    return true;
}

QString DescribeSourcePicture(const TSourceProbe& probe, bool pal, double discRate) {
    if (!probe.HasVideo || probe.FrameInput)
        return {};
    const TColourPlan colour = PlanColour(probe.Colour, pal);
    const TInterlacePlan interlace =
        PlanInterlace(probe.Interlaced, probe.TopFieldFirst,
                      probe.RateDen > 0 ? double(probe.RateNum) / probe.RateDen : 0, discRate,
                      !OrientChain(probe.Orientation).isEmpty());
    return DescribePicture(probe.Orientation, colour, interlace, probe.Interlaced);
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
