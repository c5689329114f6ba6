/*
 * Reads the picture subtitles of a media file or a VobSub index through FFmpeg, decodes each
 * packet and lays its bitmap regions on one canvas, and hands the pictures on as timed cues.
 * TCueQueue holds each picture back until the next event, or the end of the stream, tells when it
 * ends. Other functions check subtitle files, probe the source picture and work out where
 * subtitles land on the disc's frame. ReduceToFourColours and DrawBitmapCue then turn a cue into a
 * full-frame, four-colour indexed picture that marks the region it covers.
 */
#include "media/SubtitleBitmap.h"

#include "model/Languages.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A picture whose stream says neither when it ends nor clears it shows this long at most.
constexpr int64_t kOpenCueLength = 5'000'000;
// Below this opacity a pixel is left transparent: a subpicture has no soft edges to spare.
constexpr int kOpaqueFrom = 128;

QString AvErrorText(int err) {
    // The buffer starts zero-filled, so the text always ends within it.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Owns the three FFmpeg objects of one read. Its destructor frees them in the reverse order of
// opening, and the free functions take null pointers, so Open can return early at any step and
// what it allocated is still released.
struct TInput {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Decoder = nullptr;
    AVPacket* Packet = nullptr;

    ~TInput() {
        av_packet_free(&Packet);
        avcodec_free_context(&Decoder);
        avformat_close_input(&Format);
    }
};

// The stream to read: the one asked for, or for a VobSub index the one in `language`, else the
// first subtitle stream. -1 when there is none.
int ChooseStream(const AVFormatContext* fmt, int streamIndex, const QString& language) {
    // An index that was asked for is only checked against the stream count here; Open then rejects
    // it when it is not a subtitle stream.
    if (streamIndex >= 0)
        return streamIndex < int(fmt->nb_streams) ? streamIndex : -1;
    // The first subtitle stream is kept as the fallback for when no stream's language tag matches,
    // or when no language was given.
    int first = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (first < 0)
            first = int(i);
        const AVDictionaryEntry* tag = av_dict_get(st->metadata, "language", nullptr, 0);
        // Both sides go through NormalLanguage, so two spellings of the same language still match.
        if (!language.isEmpty() && tag &&
            NormalLanguage(QString::fromUtf8(tag->value)) == NormalLanguage(language))
            return int(i);
    }
    return first;
}

// Opens the file, its stream and the stream's decoder; false with the reason.
bool Open(TInput& in, const QString& path, int* streamIndex, const QString& language,
          QString* reason) {
    // A .idx path is opened with the vobsub demuxer named outright; any other file leaves the
    // format to FFmpeg's probing.
    const AVInputFormat* format = IsVobSubFile(path) ? av_find_input_format("vobsub") : nullptr;
    int err = avformat_open_input(&in.Format, QFile::encodeName(path).constData(), format, nullptr);
    if (err >= 0)
        err = avformat_find_stream_info(in.Format, nullptr);
    if (err < 0) {
        *reason = QStringLiteral("it cannot be opened: %1").arg(AvErrorText(err));
        return false;
    }
    *streamIndex = ChooseStream(in.Format, *streamIndex, language);
    // Covers both a -1 from ChooseStream and an index that was asked for but names a stream of
    // another kind.
    if (*streamIndex < 0 ||
        in.Format->streams[*streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        *reason = QStringLiteral("there is no such subtitle stream");
        return false;
    }
    const AVStream* st = in.Format->streams[*streamIndex];
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    // Only bitmap codecs are accepted; text subtitles go through ReadSubtitleFile instead.
    if (!desc || !(desc->props & AV_CODEC_PROP_BITMAP_SUB)) {
        *reason = QStringLiteral("its subtitles are text, not pictures");
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *reason = QStringLiteral("the FFmpeg libraries have no decoder for %1")
                      .arg(QString::fromUtf8(desc->name));
        return false;
    }
    in.Decoder = avcodec_alloc_context3(codec);
    in.Packet = av_packet_alloc();
    // Whatever was allocated before a failure is freed by TInput's destructor.
    if (!in.Decoder || !in.Packet) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    err = avcodec_parameters_to_context(in.Decoder, st->codecpar);
    // Tells the decoder the unit of the packets' times. It is set before err is checked, so a
    // failed copy of the parameters is still reported as the decoder not opening.
    in.Decoder->pkt_timebase = st->time_base;
    if (err >= 0)
        err = avcodec_open2(in.Decoder, codec, nullptr);
    if (err < 0) {
        *reason = QStringLiteral("the %1 decoder cannot open it: %2")
                      .arg(QString::fromUtf8(codec->name), AvErrorText(err));
        return false;
    }
    // Only this stream's packets are wanted; the demuxer skips the others' contents.
    for (unsigned i = 0; i < in.Format->nb_streams; ++i)
        if (int(i) != *streamIndex)
            in.Format->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// Every bitmap region of a decoded subtitle laid on one canvas; a null image when nothing in it
// shows (the stream clearing the screen).
QImage Compose(const AVSubtitle& sub, QPoint* position) {
    // The union of every drawable region, each with pixel data and a palette. For example, regions
    // at (100,400) 200x30 and (120,440) 160x30 give a canvas at (100,400) of 200x70.
    QRect all;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        if (r->type == SUBTITLE_BITMAP && r->w > 0 && r->h > 0 && r->data[0] && r->data[1])
            all |= QRect(r->x, r->y, r->w, r->h);
    }
    if (all.isEmpty())
        return QImage();
    QImage canvas(all.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    canvas.fill(Qt::transparent);
    bool shows = false;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1])
            continue;
        // The palette holds nb_colors entries of 0xAARRGGBB in the machine's byte order, as
        // QRgb does.
        const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
        // Pixel indices past the palette's real size are skipped, and the count is clamped so a
        // bad nb_colors cannot reach past 256 entries.
        const int colors = std::clamp(r->nb_colors, 0, 256);
        for (int y = 0; y < r->h; ++y) {
            const uint8_t* src = r->data[0] + size_t(y) * size_t(r->linesize[0]);
            auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(r->y - all.y() + y)) +
                        (r->x - all.x());
            for (int x = 0; x < r->w; ++x) {
                if (src[x] >= colors)
                    continue;
                const QRgb c = palette[src[x]];
                // Fully transparent entries leave the canvas as it was filled, so a later region
                // cannot blank an earlier one.
                if (qAlpha(c) == 0)
                    continue;
                dst[x] = qPremultiply(c);
                shows = true;
            }
        }
    }
    *position = all.topLeft();
    // A canvas with no visible pixel counts as the screen being cleared.
    return shows ? canvas : QImage();
}

// The frame a stream's positions refer to: a decoder learns it from the stream (a VobSub
// index's size, a PGS presentation); DVB subtitles without a display definition are drawn for a
// 720 by 576 frame. Empty when nothing tells.
QSize StreamFrame(const TInput& in, int streamIndex) {
    // The decoder's own size comes first, then the stream's parameters, then the DVB default.
    if (in.Decoder->width > 0 && in.Decoder->height > 0)
        return QSize(in.Decoder->width, in.Decoder->height);
    const AVCodecParameters* par = in.Format->streams[streamIndex]->codecpar;
    if (par->width > 0 && par->height > 0)
        return QSize(par->width, par->height);
    if (par->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
        return QSize(720, 576);
    return QSize();
}

// Hands on each picture once the next event tells when it ends at the latest.
class TCueQueue {
public:
    // Keeps only a reference to the callback, so the callback must outlive the queue; in DecodeAll
    // it is a parameter of the caller.
    explicit TCueQueue(const std::function<bool(TBitmapCue&&)>& onCue) : FOnCue(onCue) {}

    // An event at `start`: a new picture (cue non-null) or the screen cleared. False when the
    // reader is to stop.
    bool Event(int64_t start, std::optional<TBitmapCue> cue, int64_t end) {
        // Every event ends the picture before it, whether the event is a new picture or a clear.
        if (!Flush(start))
            return false;
        if (cue) {
            FPending = std::move(cue);
            FPendingEnd = end;
        }
        return true;
    }
    bool Flush(std::optional<int64_t> next = std::nullopt) {
        if (!FPending)
            return true;
        TBitmapCue cue = std::move(*FPending);
        FPending.reset();
        // Worked example: a cue at 10 s with no known end gets 15 s, and a next event at 12 s cuts
        // it to 12 s.
        cue.End = FPendingEnd > cue.Start ? FPendingEnd : cue.Start + kOpenCueLength;
        if (next && *next > cue.Start)
            cue.End = std::min(cue.End, *next);
        // A cue cut to nothing is dropped and the reading goes on; otherwise the callback's answer
        // decides whether it goes on.
        return cue.End <= cue.Start || FOnCue(std::move(cue));
    }

private:
    const std::function<bool(TBitmapCue&&)>& FOnCue;
    std::optional<TBitmapCue> FPending;
    int64_t FPendingEnd = -1;
};

// Decodes the stream's packets into cues; false with the reason when one does not decode.
// Times of a media file count from its start, as trims do; a VobSub file's from 0.
bool DecodeAll(TInput& in, int streamIndex, bool vobSub,
               const std::function<bool(TBitmapCue&&)>& onCue, QString* reason) {
    const AVStream* st = in.Format->streams[streamIndex];
    // Media files count from their start time, so their cues line up with trims; a VobSub file
    // keeps its own times from 0.
    const int64_t offset =
        in.Format->start_time != AV_NOPTS_VALUE && !vobSub ? in.Format->start_time : 0;
    TCueQueue queue(onCue);
    int err = 0;
    while ((err = av_read_frame(in.Format, in.Packet)) >= 0) {
        AVPacket* pkt = in.Packet;
        // Packets with neither pts nor dts cannot be placed in time and are skipped, as are the
        // other streams' packets.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pkt->stream_index != streamIndex || ts == AV_NOPTS_VALUE) {
            av_packet_unref(pkt);
            continue;
        }
        AVSubtitle sub{};
        int got = 0;
        const int used = avcodec_decode_subtitle2(in.Decoder, &sub, &got, pkt);
        // Times become microseconds (AV_TIME_BASE_Q) less the file's start.
        const int64_t base = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - offset;
        const int64_t duration = av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
        av_packet_unref(pkt);
        if (used < 0) {
            *reason = QStringLiteral("the picture at %1 s does not decode: %2")
                          .arg(double(base) / 1e6, 0, 'f', 3)
                          .arg(AvErrorText(used));
            return false;
        }
        if (!got)
            continue;
        // The subtitle's display times are milliseconds after the packet's time. For example, base
        // 2,000,000 µs with start 0 and end 3000 gives a cue from 2 s to 5 s.
        const int64_t start = base + int64_t(sub.start_display_time) * 1000;
        int64_t end = -1;
        // An end that is unset (UINT32_MAX) or not after the start gives way to the packet's
        // duration; failing both, the end stays -1 for the queue to settle.
        if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
            end = base + int64_t(sub.end_display_time) * 1000;
        else if (duration > 0)
            end = base + duration;
        std::optional<TBitmapCue> cue;
        QPoint position;
        QImage picture = Compose(sub, &position);
        // Compose has already copied the pixels into its own QImage, so the decoder's subtitle can
        // be freed here.
        avsubtitle_free(&sub);
        if (!picture.isNull())
            cue = TBitmapCue{start, end, std::move(picture), position, StreamFrame(in, streamIndex)};
        // The callback asked to stop: this counts as success, and the pending cue is not flushed.
        if (!queue.Event(start, std::move(cue), end))
            return true;
    }
    // Any read error other than the end of the file fails the whole read.
    if (err != AVERROR_EOF) {
        *reason = QStringLiteral("reading stopped: %1").arg(AvErrorText(err));
        return false;
    }
    // The last picture has no next event, so only its own end or the open-cue length bounds it.
    queue.Flush();
    return true;
}

} // namespace

bool IsVobSubFile(const QString& path) {
    return path.endsWith(QLatin1String(".idx"), Qt::CaseInsensitive);
}

bool ReadBitmapSubtitles(const QString& path, int streamIndex, const QString& language,
                         const std::function<bool(TBitmapCue&&)>& onCue, QString* error) {
    TInput in;
    QString reason;
    int index = streamIndex;
    // The prefix names the file or stream in every error message from Open and DecodeAll.
    const QString who = IsVobSubFile(path)
                            ? QStringLiteral("The VobSub file %1").arg(path)
                            : QStringLiteral("Subtitle stream %1 of %2").arg(streamIndex).arg(path);
    if (!Open(in, path, &index, language, &reason) ||
        !DecodeAll(in, index, IsVobSubFile(path), onCue, &reason)) {
        *error = who + QStringLiteral(" cannot be read: ") + reason;
        return false;
    }
    return true;
}

bool CheckVobSubFile(const QString& idxPath, QString* error) {
    const QFileInfo idx(idxPath);
    if (!idx.isFile()) {
        *error = QStringLiteral("Subtitle file not found: %1").arg(idxPath);
        return false;
    }
    // completeBaseName drops only the last suffix, so "a.b.idx" looks for "a.b.sub" in the same
    // folder.
    const QString stem = idx.absolutePath() + QLatin1Char('/') + idx.completeBaseName();
    if (!QFileInfo::exists(stem + QStringLiteral(".sub")) &&
        !QFileInfo::exists(stem + QStringLiteral(".SUB"))) {
        *error = QStringLiteral("The VobSub index %1 has no %2 beside it with its pictures")
                     .arg(idxPath, idx.completeBaseName() + QStringLiteral(".sub"));
        return false;
    }
    int pictures = 0;
    // The callback turns false at the first cue, which stops the read after one picture; pictures
    // stays 0 when the file decodes to nothing.
    if (!ReadBitmapSubtitles(idxPath, -1, QString(), [&](TBitmapCue&&) { return ++pictures < 1; },
                             error))
        return false;
    if (pictures == 0) {
        *error = QStringLiteral("The VobSub file %1 holds no subtitles").arg(idxPath);
        return false;
    }
    return true;
}

bool CheckSubtitleFile(const QString& path, QString* error) {
    if (IsVobSubFile(path))
        return CheckVobSubFile(path, error);
    TTextSubtitles subtitles;
    return ReadSubtitleFile(path, &subtitles, error);
}

bool TrimBitmapCue(TBitmapCue& cue, int64_t start, int64_t end) {
    // Clips the cue to the window and makes its times relative to the window's start. For example,
    // a cue from 10 to 15 s in a window from 12 to 20 s becomes 0 to 3 s. An end below 0 leaves
    // the window open.
    const int64_t from = std::max(cue.Start, start);
    const int64_t to = end < 0 ? cue.End : std::min(cue.End, end);
    if (to <= from)
        return false;
    cue.Start = from - start;
    cue.End = to - start;
    return true;
}

bool ProbeSourcePicture(const QString& path, TSourcePicture* picture, QString* error) {
    AVFormatContext* fmt = nullptr;
    int err = avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (err >= 0)
        err = avformat_find_stream_info(fmt, nullptr);
    // index carries the open error forward, so the failure branch below still runs after the
    // context is closed.
    const int index =
        err >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : err;
    if (index >= 0) {
        AVStream* st = fmt->streams[index];
        picture->Width = st->codecpar->width;
        picture->Height = st->codecpar->height;
        const AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
        // A sample aspect that is unknown or not positive counts as square pixels.
        picture->PixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    }
    // Closed on every path; the sizes were already copied out.
    avformat_close_input(&fmt);
    if (err < 0) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, AvErrorText(err));
        return false;
    }
    if (index < 0 || picture->Width <= 0 || picture->Height <= 0) {
        *error = QStringLiteral("%1 has no picture to place the subtitles on").arg(path);
        return false;
    }
    return true;
}

QRect TSubtitlePlacement::Map(const QRect& r) const {
    // Both corners are mapped and rounded, and the size comes from their difference, so rectangles
    // that touch before mapping still touch after it.
    const int x0 = int(std::lround(r.x() * ScaleX + OffsetX));
    const int y0 = int(std::lround(r.y() * ScaleY + OffsetY));
    const int x1 = int(std::lround((r.x() + r.width()) * ScaleX + OffsetX));
    const int y1 = int(std::lround((r.y() + r.height()) * ScaleY + OffsetY));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

TSubtitlePlacement TSubtitlePlacement::Letterboxed(int frameHeight) const {
    TSubtitlePlacement p = *this;
    // Squeezes the full height into the middle three quarters. With frameHeight 576, a point first
    // mapped to 0 ends at 72 and one mapped to 576 ends at 504.
    p.ScaleY = ScaleY * 0.75;
    p.OffsetY = OffsetY * 0.75 + frameHeight / 8.0;
    return p;
}

TSubtitlePlacement PlaceSubtitles(const TSourcePicture& source, QSize subtitleFrame,
                                  const TSubpictureFrame& frame) {
    TSubtitlePlacement p;
    const QSize stored(source.Width, source.Height);
    // A subtitle stream that does not tell its frame is taken to be drawn on the stored picture.
    const QSize sf = subtitleFrame.isEmpty() ? stored : subtitleFrame;
    // With no usable size, the placement is returned as it was constructed.
    if (stored.isEmpty() || sf.isEmpty())
        return p;
    // Crops larger than the picture still leave 1 pixel, which keeps the divisions below finite.
    const int cw = std::max(1, source.Width - source.CropLeft - source.CropRight);
    const int ch = std::max(1, source.Height - source.CropTop - source.CropBottom);
    const double frameShape = frame.Wide ? 16.0 / 9.0 : 4.0 / 3.0;
    // A positive Shape is taken as given and a negative one means filling the frame; otherwise the
    // shape follows from the cropped size and the pixel aspect.
    double content = source.Shape > 0 ? source.Shape : cw * source.PixelAspect / ch;
    if (source.Shape < 0)
        content = frameShape;
    // As the conversion does: a wider picture gets bars above and below, a narrower one beside
    // it, and shapes within 1 % fill the frame.
    double pw = frame.Width, ph = frame.Height;
    // Example: 1920x1080 with square pixels (1.778) on a 4:3 frame of 720x576 gives a picture
    // height of 576 * 1.333 / 1.778 = 432, so py = 72.
    if (content > frameShape * 1.01)
        ph = frame.Height * frameShape / content;
    else if (content < frameShape / 1.01)
        pw = frame.Width * content / frameShape;
    const double px = (frame.Width - pw) / 2, py = (frame.Height - ph) / 2;
    // Subtitle frame -> stored picture -> the picture's place on the disc's frame.
    const double kx = double(stored.width()) / sf.width();
    const double ky = double(stored.height()) / sf.height();
    // Continuing the example with no crop and a subtitle frame of 1920x1080, kx = 1 and ScaleX =
    // 720 / 1920 = 0.375.
    p.ScaleX = kx * pw / cw;
    p.ScaleY = ky * ph / ch;
    p.OffsetX = px - source.CropLeft * pw / cw;
    p.OffsetY = py - source.CropTop * ph / ch;
    return p;
}

QImage ReduceToFourColours(const QImage& picture) {
    // Non-premultiplied pixels give the true colours for the brightness and for the averages
    // below.
    const QImage in = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = in.width(), h = in.height();
    QImage out(w, h, QImage::Format_Indexed8);
    out.fill(kSubpictureTransparent);
    std::vector<int> luma(size_t(w) * size_t(h), -1); // -1: transparent
    std::array<int64_t, 256> histogram{};
    int64_t opaque = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) < kOpaqueFrom)
                continue;
            // Integer brightness with BT.601 weights, always within 0 to 255.
            const int l = (qRed(row[x]) * 299 + qGreen(row[x]) * 587 + qBlue(row[x]) * 114) / 1000;
            luma[size_t(y) * w + x] = l;
            ++histogram[size_t(l)];
            ++opaque;
        }
    }
    // Otsu's split of the brightness into two groups, then the commonest level of each.
    int split = 0;
    double best = -1;
    int64_t below = 0;
    double sumAll = 0, sumBelow = 0;
    for (int l = 0; l < 256; ++l)
        sumAll += double(l) * histogram[size_t(l)];
    // Stopping at 254 keeps at least level 255 above any split. The between-class variance below *
    // above * d² is kept at its largest, and split is the last level of the darker group.
    for (int l = 0; l < 255; ++l) {
        below += histogram[size_t(l)];
        sumBelow += double(l) * histogram[size_t(l)];
        const int64_t above = opaque - below;
        if (below == 0 || above == 0)
            continue;
        const double d = sumBelow / below - (sumAll - sumBelow) / above;
        const double between = double(below) * double(above) * d * d;
        if (between > best) {
            best = between;
            split = l;
        }
    }
    // low is the commonest level at or below the split and high the commonest above it; ties keep
    // the darker level.
    int low = 0, high = 255;
    for (int l = 0; l < 256; ++l) {
        if (l <= split && histogram[size_t(l)] > histogram[size_t(low)])
            low = l;
        if (l > split && histogram[size_t(l)] > histogram[size_t(high)])
            high = l;
    }
    // One colour only (no second group, or two shades of it): all of it is fill.
    const bool single = best < 0 || histogram[size_t(low)] == 0 ||
                        histogram[size_t(high)] == 0 || high - low < 24;
    // The outline is the group that borders the transparent surroundings most.
    auto isOpaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && luma[size_t(y) * w + x] >= 0;
    };
    int64_t count[2] = {0, 0}, border[2] = {0, 0};
    for (int y = 0; y < h && !single; ++y)
        for (int x = 0; x < w; ++x) {
            const int l = luma[size_t(y) * w + x];
            if (l < 0)
                continue;
            const int g = l > split ? 1 : 0;
            ++count[g];
            border[g] += !isOpaque(x - 1, y) || !isOpaque(x + 1, y) || !isOpaque(x, y - 1) ||
                         !isOpaque(x, y + 1);
        }
    // Compares each group's share of border pixels by multiplying across, which avoids dividing by
    // a count of zero. The group with the smaller share is the fill.
    const bool fillIsHigh = single || double(border[1]) * count[0] <= double(border[0]) * count[1];
    double sum[4][3] = {};
    int64_t n[4] = {};
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int l = luma[size_t(y) * w + x];
            if (l < 0)
                continue;
            uint8_t index = kSubpictureFill;
            if (!single) {
                // Position between the two commonest levels; values outside 0 to 1 land on fill or
                // outline. For example, with low 30 and high 230, a level of 130 gives t = 0.5,
                // which is an edge.
                const double t = double(l - low) / (high - low);
                const double fill = fillIsHigh ? t : 1 - t;
                index = fill >= 0.75   ? kSubpictureFill
                        : fill <= 0.25 ? kSubpictureOutline
                                       : kSubpictureEdge;
            }
            dst[x] = index;
            // Sums the real colours behind each index, so each palette entry becomes the mean
            // colour of its pixels.
            sum[index][0] += qRed(row[x]);
            sum[index][1] += qGreen(row[x]);
            sum[index][2] += qBlue(row[x]);
            ++n[index];
        }
    }
    auto mean = [&](int i, QRgb otherwise) {
        return n[i] == 0 ? otherwise
                         : qRgb(int(sum[i][0] / n[i]), int(sum[i][1] / n[i]), int(sum[i][2] / n[i]));
    };
    // Indices nobody used fall back: white fill, an outline that contrasts with the fill, and an
    // edge halfway between the two.
    const QRgb fill = mean(kSubpictureFill, qRgb(255, 255, 255));
    const QRgb line = mean(kSubpictureOutline, qGray(fill) > 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QRgb edge = mean(kSubpictureEdge, qRgb((qRed(fill) + qRed(line)) / 2,
                                                 (qGreen(fill) + qGreen(line)) / 2,
                                                 (qBlue(fill) + qBlue(line)) / 2));
    // The indices written above select from this table, so its order has to match the values of
    // kSubpictureTransparent, kSubpictureFill, kSubpictureOutline and kSubpictureEdge.
    out.setColorTable({qRgba(0, 0, 0, 0), fill, line, edge});
    return out;
}

TSubpicture DrawBitmapCue(const TBitmapCue& cue, const TSubtitlePlacement& placement,
                          const TSubpictureFrame& frame) {
    TSubpicture out;
    out.Start = cue.Start;
    out.End = cue.End;
    // Always the whole frame, transparent wherever the cue draws nothing.
    out.Picture = QImage(frame.Width, frame.Height, QImage::Format_Indexed8);
    out.Picture.fill(kSubpictureTransparent);
    // This table stays only when the cue draws nothing; otherwise the reduced picture's table
    // replaces it.
    out.Picture.setColorTable(
        {qRgba(0, 0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)});
    QRect target = placement.Map(QRect(cue.Position, cue.Picture.size()));
    if (target.width() <= 0 || target.height() <= 0 || cue.Picture.isNull())
        return out;
    // Scaling comes before the reduction, so the four colours are chosen from the pixels that will
    // be shown.
    const QImage reduced = ReduceToFourColours(
        cue.Picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    out.Picture.setColorTable(reduced.colorTable());
    // Kept inside the frame: moved back where it reaches past an edge, cut where it is larger.
    target.moveLeft(std::clamp(target.left(), 0, std::max(0, frame.Width - target.width())));
    target.moveTop(std::clamp(target.top(), 0, std::max(0, frame.Height - target.height())));
    const QRect shown = target & QRect(0, 0, frame.Width, frame.Height);
    // The bounds start inverted, so the first drawn pixel sets all four of them.
    int bx0 = frame.Width, by0 = frame.Height, bx1 = -1, by1 = -1;
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        const uchar* src = reduced.constScanLine(y - target.top());
        uchar* dst = out.Picture.scanLine(y);
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const uchar index = src[x - target.left()];
            if (index == kSubpictureTransparent)
                continue;
            dst[x] = index;
            bx0 = std::min(bx0, x);
            bx1 = std::max(bx1, x);
            by0 = std::min(by0, y);
            by1 = std::max(by1, y);
        }
    }
    // Bounds is left as constructed when no pixel was drawn.
    if (bx1 >= 0)
        out.Bounds = QRect(QPoint(bx0, by0), QPoint(bx1, by1));
    return out;
}
