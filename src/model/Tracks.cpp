/*
 * Builds and checks a title's audio and subtitle track choices against its probed source streams.
 * DefaultTracks gives a new title's tracks. ApplyTrackRequest lays a command-line request over a
 * title's tracks by way of RequestedStreams and StreamsOfLanguages, then validates the result with
 * TrackChoiceMessage. TrackChoiceMessage starts with TrackLimitMessage and sends each chosen
 * stream through StreamChoiceMessage. Streams are found by their file index, and the working lists
 * hold pointers into the caller's stream and file vectors for the length of a call.
 */
#include "model/Tracks.h"

#include "model/Languages.h"

#include <QSet>
#include <algorithm>

namespace {

// Example: Plural(1, "subtitle", "subtitles") gives "1 subtitle"; a count of 3 gives "3
// subtitles".
QString Plural(qsizetype n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The article is part of the result, to fit the message "is not %3 stream".
QString KindName(TStreamKind kind) {
    return kind == TStreamKind::Audio ? QStringLiteral("an audio") : QStringLiteral("a subtitle");
}

// The checks every chosen stream goes through, whichever kind of track holds it.
QString StreamChoiceMessage(const TSourceStreams& streams, int index, TStreamKind kind,
                            QSet<int>& seen, const QString& title) {
    // The checks run in this order, so a missing stream is reported before a wrong kind. An index
    // enters `seen` only after passing every check, and `seen` lives across the caller's loops, so
    // the second use of an index is the one reported.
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

// Linear scan that returns the first match. The pointer stays valid only while `streams` is not
// changed.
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
        // Every decodable audio stream is collected and cut to eight only afterwards, so a default
        // far down the list still reaches the front. Example: with defaults at streams 3 and 5,
        // stream 3 is prepended and stream 5 appended, because the front is already a default.
        if (s.Kind == TStreamKind::Audio) {
            // The source's default goes first even when it lies beyond the eighth stream.
            if (s.Default && (audio.isEmpty() || !audio.front()->Default))
                audio.prepend(&s);
            else
                audio.append(&s);
            continue;
        }
        // Once 32 subtitle streams are taken, later streams are ignored, including any forced or
        // default mark they carry.
        if (tracks.Subtitles.size() >= kMaxSubtitleTracks)
            continue;
        if (s.Forced && !forced)
            forced = &s;
        if (s.Default && !marked)
            marked = &s;
        tracks.Subtitles.append({s.Index, QString(), s.Language});
    }
    // The cut keeps the first eight after reordering. DefaultAudio stays 0, so a default moved to
    // the front is the track the title starts with.
    for (const TSourceStream* s : audio.mid(0, kMaxAudioTracks))
        tracks.Audio.append({s->Index, s->Language});

    // Position in Subtitles, which counts the stream tracks already appended before the files.
    int forcedFile = -1;
    for (const TSubtitleFile& f : files) {
        if (tracks.Subtitles.size() >= kMaxSubtitleTracks)
            break;
        if (f.Forced && forcedFile < 0)
            forcedFile = static_cast<int>(tracks.Subtitles.size());
        tracks.Subtitles.append({-1, f.Path, f.Language});
    }
    // forced and marked are set only for streams that were appended, so the loop always finds the
    // chosen stream's position.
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

// Takes the first decodable audio stream in source order, with no subtitles and a DefaultAudio of
// 0.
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

// Audio is checked first, so a title over both limits reports only the audio limit.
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
    // Shared by the audio and subtitle loops, so one index chosen twice within a kind is caught.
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
    // A title with no audio skips this check, so any DefaultAudio passes there. Positions are
    // shown counted from 1: DefaultAudio 8 with 8 tracks reads "track 9 is not one of its 8".
    if (!tracks.Audio.isEmpty() &&
        (tracks.DefaultAudio < 0 || tracks.DefaultAudio >= tracks.Audio.size()))
        return QStringLiteral("Title \"%1\": the default audio track %2 is not one of its %3")
            .arg(title)
            .arg(tracks.DefaultAudio + 1)
            .arg(tracks.Audio.size());
    // -1 means none shown and passes.
    if (tracks.ShownSubtitle < -1 || tracks.ShownSubtitle >= tracks.Subtitles.size())
        return QStringLiteral(
                   "Title \"%1\": the subtitle shown from the start (%2) is not one of its %3")
            .arg(title)
            .arg(tracks.ShownSubtitle + 1)
            .arg(tracks.Subtitles.size());
    return QString();
}

// Audio uses the same word for one and many, giving "1 audio" and "2 audio".
QString TracksSummary(const TTitleTracks& tracks) {
    const QString audio = tracks.Audio.isEmpty() ? QStringLiteral("no audio")
                                                 : Plural(tracks.Audio.size(), "audio", "audio");
    if (tracks.Subtitles.isEmpty())
        return audio;
    return audio + QStringLiteral(", ") + Plural(tracks.Subtitles.size(), "subtitle", "subtitles");
}

namespace {

// Example: "deu" gives "German (deu)".
QString LanguageText(const QString& code) {
    return QStringLiteral("%1 (%2)").arg(LanguageName(code), code);
}

// The streams of one kind a request names, in the order asked; false with a message.
bool RequestedStreams(TTrackRequest::TWhich which, const QVector<int>& numbers, TStreamKind kind, const QString& title,
                      const TSourceStreams& streams, QVector<const TSourceStream*>* chosen,
                      QString* error) {
    const QString kindName = kind == TStreamKind::Audio ? QStringLiteral("audio")
                                                        : QStringLiteral("subtitle");
    // All ignores the number list and takes the matching streams in source order.
    if (which == TTrackRequest::All) {
        for (const TSourceStream& s : streams)
            if (s.Kind == kind && s.Decodable)
                chosen->append(&s);
        return true;
    }
    // Any other value walks the numbers in the order given, so None chooses only what the list
    // holds. Each number must pass all three checks, or the whole request fails.
    for (int n : numbers) {
        const TSourceStream* s = FindStream(streams, n);
        QString why;
        if (!s)
            why = QStringLiteral("the source has no stream %1").arg(n);
        else if (s->Kind != kind)
            why = QStringLiteral("stream %1 is not %2 %3 stream")
                      .arg(n)
                      .arg(kind == TStreamKind::Audio ? QStringLiteral("an") : QStringLiteral("a"),
                           kindName);
        else if (!s->Decodable)
            why = QStringLiteral("stream %1 (%2) cannot be used: %3")
                      .arg(n)
                      .arg(s->CodecName, s->NotDecodableReason);
        if (!why.isEmpty()) {
            *error = QStringLiteral("Title \"%1\": %2").arg(title, why);
            return false;
        }
        // Pointers are compared, so a stream named twice, or reached both by number and by
        // language, is kept once at its first place.
        if (!chosen->contains(s))
            chosen->append(s);
    }
    return true;
}

// Streams of the given languages, in the order of the languages; files too for subtitles.
bool StreamsOfLanguages(const QStringList& languages, TStreamKind kind, const QString& title,
                        const TSourceStreams& streams, const TSubtitleFiles& files,
                        QVector<const TSourceStream*>* chosen,
                        QVector<const TSubtitleFile*>* chosenFiles, QString* error) {
    // Languages are compared as exact strings, so they must already be in the streams' ISO 639-2/T
    // form. Each language must match at least one decodable stream or, for subtitles, a file.
    for (const QString& language : languages) {
        bool found = false;
        for (const TSourceStream& s : streams) {
            if (s.Kind != kind || s.Language != language || !s.Decodable)
                continue;
            found = true;
            if (!chosen->contains(&s))
                chosen->append(&s);
        }
        for (const TSubtitleFile& f : files) {
            // For audio the caller passes no file list, so files are never matched.
            if (!chosenFiles || f.Language != language)
                continue;
            found = true;
            if (!chosenFiles->contains(&f))
                chosenFiles->append(&f);
        }
        if (!found) {
            *error = QStringLiteral("Title \"%1\": the source has no %2 in %3")
                         .arg(title,
                              kind == TStreamKind::Audio ? QStringLiteral("audio stream")
                                                         : QStringLiteral("subtitle stream or file"),
                              LanguageText(language));
            return false;
        }
    }
    return true;
}

} // namespace

bool ApplyTrackRequest(const TTrackRequest& request, const QString& title,
                       const TSourceStreams& streams, TSubtitleFiles& files, TTitleTracks& tracks,
                       QString* error) {
    // A request file with the path of a known file replaces it, for example to change its language
    // or forced flag; any other request file is appended. The work is done on a copy so that
    // `files` changes only on success.
    TSubtitleFiles allFiles = files;
    for (const TSubtitleFile& f : request.Files) {
        auto same = std::find_if(allFiles.begin(), allFiles.end(),
                                 [&](const TSubtitleFile& g) { return g.Path == f.Path; });
        if (same != allFiles.end())
            *same = f;
        else
            allFiles.append(f);
    }
    // The defaults come from the title's own files, not from allFiles, so a file the request adds
    // never becomes the default shown subtitle.
    const TTitleTracks defaults = DefaultTracks(streams, files);
    TTitleTracks result = tracks;
    // The request can turn the downmix on but never off.
    result.Stereo = tracks.Stereo || request.Stereo;

    // For Default, result keeps the title's current audio tracks.
    if (request.Audio != TTrackRequest::Default) {
        QVector<const TSourceStream*> chosen;
        // Streams by number (or All) and streams by language join one list, with the numbered
        // streams first.
        if (!RequestedStreams(request.Audio, request.AudioStreams, TStreamKind::Audio, title, streams, &chosen, error) ||
            !StreamsOfLanguages(request.AudioLanguages, TStreamKind::Audio, title, streams, {},
                                &chosen, nullptr, error))
            return false;
        result.Audio.clear();
        result.DefaultAudio = 0;
        // The title starts with the first chosen stream the source marks default, else the
        // first chosen.
        for (const TSourceStream* s : chosen) {
            // chosen and result.Audio grow in step, so chosen[DefaultAudio] is the current default
            // track. Example: with chosen streams 1 (not default), 4 (default) and 6 (default),
            // DefaultAudio becomes 1 at stream 4 and stays 1 at stream 6.
            if (s->Default && !chosen[result.DefaultAudio]->Default)
                result.DefaultAudio = static_cast<int>(result.Audio.size());
            result.Audio.append({s->Index, s->Language});
        }
    }

    // The subtitles: streams as asked, then files (those found beside the source unless the
    // request lists its own, and always those the request adds).
    QVector<const TSourceStream*> chosen;
    QVector<const TSubtitleFile*> chosenFiles;
    // Default reuses the stream tracks DefaultTracks chose for the source. The files are handled
    // by the loop below.
    if (request.Subtitles == TTrackRequest::Default) {
        for (const TSubtitleTrack& t : defaults.Subtitles)
            if (!t.FromFile())
                chosen.append(FindStream(streams, t.StreamIndex));
    } else if (!RequestedStreams(request.Subtitles, request.SubtitleStreams, TStreamKind::Subtitle, title, streams,
                                 &chosen, error) ||
               !StreamsOfLanguages(request.SubtitleLanguages, TStreamKind::Subtitle, title,
                                   streams, allFiles, &chosen, &chosenFiles, error)) {
        return false;
    }
    // Files follow the streams. For All and Default every file in allFiles is taken; otherwise
    // only the request's own files and those matched by language are taken, so None and Listed by
    // number drop files found beside the source.
    for (const TSubtitleFile& f : allFiles) {
        const bool given = std::any_of(request.Files.begin(), request.Files.end(),
                                       [&](const TSubtitleFile& g) { return g.Path == f.Path; });
        const bool wanted = given || request.Subtitles == TTrackRequest::All ||
                            request.Subtitles == TTrackRequest::Default;
        if (wanted && !chosenFiles.contains(&f))
            chosenFiles.append(&f);
    }
    result.Subtitles.clear();
    // Stream tracks come first and file tracks after them.
    for (const TSourceStream* s : chosen)
        result.Subtitles.append({s->Index, QString(), s->Language});
    for (const TSubtitleFile* f : chosenFiles)
        result.Subtitles.append({-1, f->Path, f->Language});

    // The subtitle shown from the start: as asked, else the default choice's when still chosen.
    result.ShownSubtitle = -1;
    // indexOf compares the whole track, including stream index, path and language. It gives -1
    // (none shown) when the default's shown track was not chosen or its file's language was
    // changed by the request.
    if (request.ShownSubtitle == TTrackRequest::kDefaultShown) {
        if (defaults.ShownSubtitle >= 0)
            result.ShownSubtitle = static_cast<int>(
                result.Subtitles.indexOf(defaults.Subtitles[defaults.ShownSubtitle]));
    } else if (request.ShownSubtitle >= result.Subtitles.size()) {
        *error = QStringLiteral("Title \"%1\": subtitle %2 cannot be shown from the start: the "
                                "title has %3")
                     .arg(title)
                     .arg(request.ShownSubtitle + 1)
                     .arg(Plural(result.Subtitles.size(), "subtitle track", "subtitle tracks"));
        return false;
    } else {
        result.ShownSubtitle = request.ShownSubtitle;
    }

    // Catches what the steps above let through, such as more than eight audio streams chosen or a
    // file track with an empty path.
    const QString message = TrackChoiceMessage(result, streams, title);
    if (!message.isEmpty()) {
        *error = message;
        return false;
    }
    // Committed only after every check has passed, so a failure leaves both outputs as they were.
    files = allFiles;
    tracks = result;
    return true;
}
