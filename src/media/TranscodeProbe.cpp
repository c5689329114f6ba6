#include "media/TranscodeProbe.h"

#include <QDateTime>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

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
            break;
        }
    }
    return true;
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
