#include "model/Tracks.h"

#include <QSet>

namespace {

QString Plural(qsizetype n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString KindName(TStreamKind kind) {
    return kind == TStreamKind::Audio ? QStringLiteral("an audio") : QStringLiteral("a subtitle");
}

// The checks every chosen stream goes through, whichever kind of track holds it.
QString StreamChoiceMessage(const TSourceStreams& streams, int index, TStreamKind kind,
                            QSet<int>& seen, const QString& title) {
    const TSourceStream* s = FindStream(streams, index);
    if (!s)
        return QStringLiteral("Title \"%1\": the source has no stream %2").arg(title).arg(index);
    if (s->Kind != kind)
        return QStringLiteral("Title \"%1\": stream %2 is not %3 stream")
            .arg(title)
            .arg(index)
            .arg(KindName(kind));
    if (!s->Decodable)
        return QStringLiteral("Title \"%1\": stream %2 (%3) cannot be used: %4")
            .arg(title)
            .arg(index)
            .arg(s->CodecName, s->NotDecodableReason);
    if (seen.contains(index))
        return QStringLiteral("Title \"%1\": stream %2 is chosen twice").arg(title).arg(index);
    seen.insert(index);
    return QString();
}

} // namespace

const TSourceStream* FindStream(const TSourceStreams& streams, int index) {
    for (const TSourceStream& s : streams)
        if (s.Index == index)
            return &s;
    return nullptr;
}

TTitleTracks DefaultTracks(const TSourceStreams& streams, const TSubtitleFiles& files) {
    TTitleTracks tracks;
    QVector<const TSourceStream*> audio;
    const TSourceStream* forced = nullptr;
    const TSourceStream* marked = nullptr;
    for (const TSourceStream& s : streams) {
        if (!s.Decodable)
            continue;
        if (s.Kind == TStreamKind::Audio) {
            // The source's default goes first even when it lies beyond the eighth stream.
            if (s.Default && (audio.isEmpty() || !audio.front()->Default))
                audio.prepend(&s);
            else
                audio.append(&s);
            continue;
        }
        if (tracks.Subtitles.size() >= kMaxSubtitleTracks)
            continue;
        if (s.Forced && !forced)
            forced = &s;
        if (s.Default && !marked)
            marked = &s;
        tracks.Subtitles.append({s.Index, QString(), s.Language});
    }
    for (const TSourceStream* s : audio.mid(0, kMaxAudioTracks))
        tracks.Audio.append({s->Index, s->Language});

    int forcedFile = -1;
    for (const TSubtitleFile& f : files) {
        if (tracks.Subtitles.size() >= kMaxSubtitleTracks)
            break;
        if (f.Forced && forcedFile < 0)
            forcedFile = static_cast<int>(tracks.Subtitles.size());
        tracks.Subtitles.append({-1, f.Path, f.Language});
    }
    const TSourceStream* shown = forced ? forced : marked;
    if (shown) {
        for (int i = 0; i < tracks.Subtitles.size(); ++i)
            if (tracks.Subtitles[i].StreamIndex == shown->Index)
                tracks.ShownSubtitle = i;
    }
    // A forced stream of the source wins over a file named forced, which wins over a stream the
    // source merely marks default.
    if (!forced && forcedFile >= 0)
        tracks.ShownSubtitle = forcedFile;
    return tracks;
}

TTitleTracks FirstAudioTrackOnly(const TSourceStreams& streams) {
    TTitleTracks tracks;
    for (const TSourceStream& s : streams) {
        if (s.Kind == TStreamKind::Audio && s.Decodable) {
            tracks.Audio.append({s.Index, s.Language});
            break;
        }
    }
    return tracks;
}

QString TrackLimitMessage(const TTitleTracks& tracks, const QString& title) {
    if (tracks.Audio.size() > kMaxAudioTracks)
        return QStringLiteral(
                   "Title \"%1\": %2 audio tracks chosen, but a DVD title holds at most %3")
            .arg(title)
            .arg(tracks.Audio.size())
            .arg(kMaxAudioTracks);
    if (tracks.Subtitles.size() > kMaxSubtitleTracks)
        return QStringLiteral(
                   "Title \"%1\": %2 subtitle tracks chosen, but a DVD title holds at most %3")
            .arg(title)
            .arg(tracks.Subtitles.size())
            .arg(kMaxSubtitleTracks);
    return QString();
}

QString TrackChoiceMessage(const TTitleTracks& tracks, const TSourceStreams& streams,
                           const QString& title) {
    QString message = TrackLimitMessage(tracks, title);
    if (!message.isEmpty())
        return message;
    QSet<int> seen;
    for (const TAudioTrack& a : tracks.Audio) {
        message = StreamChoiceMessage(streams, a.StreamIndex, TStreamKind::Audio, seen, title);
        if (!message.isEmpty())
            return message;
    }
    for (const TSubtitleTrack& s : tracks.Subtitles) {
        if (s.FromFile()) {
            if (s.FilePath.isEmpty())
                return QStringLiteral(
                           "Title \"%1\": a subtitle track names neither a stream nor a file")
                    .arg(title);
            continue;
        }
        message = StreamChoiceMessage(streams, s.StreamIndex, TStreamKind::Subtitle, seen, title);
        if (!message.isEmpty())
            return message;
    }
    if (!tracks.Audio.isEmpty() &&
        (tracks.DefaultAudio < 0 || tracks.DefaultAudio >= tracks.Audio.size()))
        return QStringLiteral("Title \"%1\": the default audio track %2 is not one of its %3")
            .arg(title)
            .arg(tracks.DefaultAudio + 1)
            .arg(tracks.Audio.size());
    if (tracks.ShownSubtitle < -1 || tracks.ShownSubtitle >= tracks.Subtitles.size())
        return QStringLiteral(
                   "Title \"%1\": the subtitle shown from the start (%2) is not one of its %3")
            .arg(title)
            .arg(tracks.ShownSubtitle + 1)
            .arg(tracks.Subtitles.size());
    return QString();
}

QString TracksSummary(const TTitleTracks& tracks) {
    const QString audio = tracks.Audio.isEmpty() ? QStringLiteral("no audio")
                                                 : Plural(tracks.Audio.size(), "audio", "audio");
    if (tracks.Subtitles.isEmpty())
        return audio;
    return audio + QStringLiteral(", ") + Plural(tracks.Subtitles.size(), "subtitle", "subtitles");
}
