/*
 * Reads what a converted title file holds through libavformat, then combines it with the user's
 * track choices into the streams the disc plans and the streams declared to dvdauthor.
 * ProbeMpgStreams fills a TMpgStreams, and PlannedStreams pairs that with the title's chosen
 * tracks. DeclaredStreams then cuts the planned audio down to what the probe found.
 */
#include "pipeline/TitleStreams.h"

#include "model/Languages.h"

#include <QFile>
#include <algorithm>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// MP1 is reported as "mp2" too; any other codec gives an empty name, which TTitleAudio treats as
// not known.
QString FormatOf(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AC3:
        return QStringLiteral("ac3");
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP1:
        return QStringLiteral("mp2");
    case AV_CODEC_ID_PCM_DVD:
        return QStringLiteral("pcm");
    case AV_CODEC_ID_DTS:
        return QStringLiteral("dts");
    default:
        return QString();
    }
}

} // namespace

bool ProbeMpgStreams(const QString& path, TMpgStreams* streams, QString* error) {
    *streams = {};
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        *error = QStringLiteral("Cannot open %1").arg(path);
        return false;
    }
    // From here the deleter closes the input on every return, including the stream-info failure
    // below.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(
        raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
        *error = QStringLiteral("Cannot read the streams of %1").arg(path);
        return false;
    }
    // Each audio stream is kept with its stream id so that the sort below can order the streams by
    // id.
    std::vector<std::pair<int, TTitleAudio>> audio;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The language stays empty here; PlannedStreams fills it from the user's tracks.
            audio.push_back({st->id, {FormatOf(par->codec_id), par->ch_layout.nb_channels, {}}});
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE &&
                   par->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
            // Only DVD subpicture streams are counted; other subtitle codecs are left out.
            ++streams->Subpictures;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) {
            const AVRational sar = av_guess_sample_aspect_ratio(fmt.get(), st, nullptr);
            // An unknown aspect (num or den 0) counts as square pixels.
            const double pixel = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
            // For example, 720x576 with sample aspect 64/45 gives about 1.78, which is wide; with
            // 16/15 it gives about 1.33, which is not. If there are several sized video streams,
            // the last one decides.
            streams->Wide = double(par->width) * pixel / par->height > 1.55;
        }
    }
    // The demuxer lists streams as they first appear; the DVD numbers them by their ids.
    std::stable_sort(audio.begin(), audio.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // stable_sort keeps the demuxer's order among equal ids.
    for (const auto& a : audio)
        streams->Audio << a.second;
    return true;
}

TTitleStreams PlannedStreams(const TVideoFile& title, const TMpgStreams& mpg) {
    TTitleStreams s;
    const TTitleTracks& t = title.Tracks;
    for (qsizetype k = 0; k < t.Audio.size(); ++k) {
        // Chosen track k takes format and channels from the k-th probed audio stream by position.
        // When the file holds fewer streams, the entry has an empty format and 0 channels.
        TTitleAudio a = k < mpg.Audio.size() ? mpg.Audio[k] : TTitleAudio{};
        a.Language = DvdLanguageCode(t.Audio[k].Language);
        s.Audio << a;
    }
    for (const TSubtitleTrack& track : t.Subtitles)
        s.Subtitles << DvdLanguageCode(track.Language);
    s.Wide = mpg.Wide;
    // An out-of-range choice falls back: a DefaultAudio of 3 with 2 tracks becomes 0, and an
    // invalid ShownSubtitle becomes -1, meaning none.
    s.DefaultAudio = t.DefaultAudio >= 0 && t.DefaultAudio < t.Audio.size() ? t.DefaultAudio : 0;
    s.ShownSubtitle =
        t.ShownSubtitle >= 0 && t.ShownSubtitle < t.Subtitles.size() ? t.ShownSubtitle : -1;
    return s;
}

TTitleStreams DeclaredStreams(const TTitleStreams& planned, const TMpgStreams& mpg) {
    TTitleStreams s = planned;
    // With no chosen sound, the file's audio is declared as it is, with no languages.
    if (planned.Audio.isEmpty())
        s.Audio = mpg.Audio;
    else if (s.Audio.size() > mpg.Audio.size())
        s.Audio.resize(mpg.Audio.size());
    // Checked after the cut: a DefaultAudio of 2 with 2 streams left becomes 0, and an empty list
    // also gives 0.
    if (s.DefaultAudio >= s.Audio.size())
        s.DefaultAudio = 0;
    return s;
}
