/*
 * Opens a file's best video stream and, on each FrameAt, seeks to the key frame before the asked
 * time and decodes forward to the first frame at or after it. If the file ends first, its last
 * frame is used. That frame is converted to a 32-bit QImage of the source's size through a cached
 * scaler. TImpl holds every library object of the open file, so FrameAt needs a successful Open
 * first. PictureHasDetail judges a picture from a grid of brightness samples.
 */
#include "media/FrameGrab.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// Each free call in the destructor accepts a null pointer, so FImpl.reset() tears down a TImpl
// that Open left half built.
struct TFrameGrabber::TImpl {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    SwsContext* Scale = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int Stream = -1;

    ~TImpl() {
        sws_freeContext(Scale);
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        avformat_close_input(&Format);
    }
};

TFrameGrabber::TFrameGrabber() = default;
TFrameGrabber::~TFrameGrabber() = default;

namespace {

QString AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

bool TFrameGrabber::Open(const QString& fileName) {
    // Opening again drops the previous file's state, even when the new file then fails to open.
    FImpl = std::make_unique<TImpl>();
    TImpl& d = *FImpl;
    int err = avformat_open_input(&d.Format, QFile::encodeName(fileName).constData(), nullptr,
                                  nullptr);
    if (err >= 0)
        err = avformat_find_stream_info(d.Format, nullptr);
    if (err < 0) {
        FError = QStringLiteral("Cannot open %1: %2").arg(fileName, AvError(err));
        FImpl.reset();
        return false;
    }
    const AVCodec* decoder = nullptr;
    // Besides the stream index into Format->streams, this hands back the decoder the stream needs;
    // a negative index or no decoder means nothing to show.
    d.Stream = av_find_best_stream(d.Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d.Stream < 0 || !decoder) {
        FError = QStringLiteral("%1 holds no picture that can be decoded").arg(fileName);
        FImpl.reset();
        return false;
    }
    const AVStream* s = d.Format->streams[d.Stream];
    d.Codec = avcodec_alloc_context3(decoder);
    d.Frame = av_frame_alloc();
    d.Packet = av_packet_alloc();
    if (!d.Codec || !d.Frame || !d.Packet ||
        avcodec_parameters_to_context(d.Codec, s->codecpar) < 0 ||
        (err = avcodec_open2(d.Codec, decoder, nullptr)) < 0) {
        FError = QStringLiteral("Cannot decode the picture of %1").arg(fileName);
        FImpl.reset();
        return false;
    }
    const AVRational sar = av_guess_sample_aspect_ratio(d.Format, const_cast<AVStream*>(s), nullptr);
    // A missing or zero sample aspect counts as square pixels; 16/15 gives about 1.067.
    FPixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    return true;
}

QImage TFrameGrabber::FrameAt(int64_t at) {
    if (!FImpl) {
        FError = QStringLiteral("No file is open");
        return QImage();
    }
    TImpl& d = *FImpl;
    const AVStream* s = d.Format->streams[d.Stream];
    const int64_t start = d.Format->start_time != AV_NOPTS_VALUE ? d.Format->start_time : 0;
    // The time is made absolute with the container's start and rescaled to the stream's clock; a
    // negative at counts as 0. For example, start 0, at 2,000,000 and time base 1/90000 give a
    // target of 180000.
    const int64_t target = av_rescale_q(start + std::max<int64_t>(0, at), AV_TIME_BASE_Q, s->time_base);
    // Seeking to the key frame before the time, then decoding on to the time.
    if (av_seek_frame(d.Format, d.Stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(d.Format, -1, start + at, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Without the flush, frames still queued from before the seek would come out first.
    avcodec_flush_buffers(d.Codec);
    // Each decoded frame replaces the one kept, so when the file ends short of the target the last
    // frame decoded is what remains.
    AVFrame* kept = av_frame_alloc();
    bool have = false, done = false, draining = false;
    while (!done) {
        int err = 0;
        if (!draining) {
            err = av_read_frame(d.Format, d.Packet);
            if (err < 0) {
                // A failed read counts as the end of the file: the null packet asks the decoder
                // for the frames it still holds.
                draining = true;
                avcodec_send_packet(d.Codec, nullptr);
            } else {
                // Packets of other streams are skipped, but every packet is unreferenced so
                // d.Packet can be read into again.
                if (d.Packet->stream_index == d.Stream)
                    avcodec_send_packet(d.Codec, d.Packet);
                av_packet_unref(d.Packet);
            }
        }
        while ((err = avcodec_receive_frame(d.Codec, d.Frame)) >= 0) {
            av_frame_unref(kept);
            av_frame_move_ref(kept, d.Frame);
            have = true;
            const int64_t pts = kept->best_effort_timestamp;
            // A frame without a timestamp is taken at once, since it cannot be compared with the
            // target.
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                done = true;
                break;
            }
        }
        // After the drain, a nonzero receive means the decoder holds no more frames, so the loop
        // ends with whatever frame was kept.
        if (draining && err != 0 && !done)
            done = true; // the end of the file: its last frame
    }
    QImage out;
    if (have) {
        const int64_t pts = kept->best_effort_timestamp;
        // The frame's time is given relative to the file's start; without a timestamp the asked
        // time stands in.
        FFrameTime = pts == AV_NOPTS_VALUE
                         ? at
                         : av_rescale_q(pts, s->time_base, AV_TIME_BASE_Q) - start;
        // Only the pixel format changes, since the size is kept. BGRA is the byte order of
        // Format_RGB32 on little-endian machines. The cached context is reused while the frame's
        // size and format stay the same.
        d.Scale = sws_getCachedContext(d.Scale, kept->width, kept->height,
                                       static_cast<AVPixelFormat>(kept->format), kept->width,
                                       kept->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
        if (d.Scale) {
            out = QImage(kept->width, kept->height, QImage::Format_RGB32);
            uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
            sws_scale(d.Scale, kept->data, kept->linesize, 0, kept->height, planes, strides);
        }
    }
    av_frame_free(&kept);
    // This also covers a decoded frame the scaler could not take.
    if (out.isNull())
        FError = QStringLiteral("No picture could be decoded at %1 s").arg(double(at) / 1e6);
    return out;
}

// The image is sampled on a grid of at most 64 by 48 points; for 1920x1080 that is every 30th
// column and about every 22nd row. It counts as detailed only when the brightness deviation is at
// least 12 and under 90% of the samples lie within 10 of the median. A black frame with a small
// logo fails the second test.
bool PictureHasDetail(const QImage& picture) {
    if (picture.isNull())
        return false;
    // The brightness on a grid of samples: enough spread, and no one value covering nearly all.
    const int nx = std::min(64, picture.width()), ny = std::min(48, picture.height());
    std::vector<int> luma;
    luma.reserve(size_t(nx * ny));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            luma.push_back(qGray(picture.pixel(i * picture.width() / nx, j * picture.height() / ny)));
    double mean = 0;
    for (int v : luma)
        mean += v;
    mean /= double(luma.size());
    double variance = 0;
    for (int v : luma)
        variance += (v - mean) * (v - mean);
    const double deviation = std::sqrt(variance / double(luma.size()));
    std::vector<int> sorted = luma;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int median = sorted[sorted.size() / 2];
    const auto plain = std::count_if(luma.begin(), luma.end(),
                                     [&](int v) { return std::abs(v - median) <= 10; });
    return deviation >= 12 && double(plain) < 0.9 * double(luma.size());
}
