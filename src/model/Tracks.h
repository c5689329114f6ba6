#pragma once
// The sound and subtitle tracks of a title: what probing found in the source, and what the user
// chose to put on the disc. Stream numbers are the source file's own stream indexes, so a choice
// stays valid however the streams are listed.
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// A DVD-Video title carries at most 8 audio and 32 subpicture streams.
constexpr int kMaxAudioTracks = 8;
constexpr int kMaxSubtitleTracks = 32;

enum class TStreamKind { Audio, Subtitle };

// One audio or subtitle stream of a source file, as probing found it.
struct TSourceStream {
    int Index = -1; // the stream's index in the file
    TStreamKind Kind = TStreamKind::Audio;
    QString CodecName; // FFmpeg's short name: "aac", "ac3", "subrip", "mov_text", "dvd_subtitle"
    int Channels = 0;  // audio only, as are the next three
    QString ChannelLayout; // "stereo", "5.1(side)"; empty when the file does not say
    int SampleRate = 0;
    int64_t BitRate = 0; // bits per second, <= 0 when unknown
    QString Language;    // ISO 639-2/T ("deu" also for a "ger" tag); empty when untagged
    QString Title;       // the stream's own title tag ("Director's commentary")
    bool Default = false;
    bool Forced = false;
    // Whether it can go on the disc: the FFmpeg libraries decode it. One that cannot is listed
    // with the reason but cannot be chosen.
    bool Decodable = true;
    QString NotDecodableReason;
    // Subtitles drawn as pictures (DVD, DVB, PGS) rather than carried as text (SRT, ASS, mov_text).
    bool BitmapSubtitle = false;

    bool operator==(const TSourceStream&) const = default;
};
using TSourceStreams = QVector<TSourceStream>;

// A subtitle file that goes with a source: found beside it or added by hand.
struct TSubtitleFile {
    QString Path;     // for VobSub the .idx, whose .sub lies beside it
    QString Language; // ISO 639-2/T; empty when unknown
    bool Forced = false;

    bool operator==(const TSubtitleFile&) const = default;
};
using TSubtitleFiles = QVector<TSubtitleFile>;

// One audio track on the disc.
struct TAudioTrack {
    int StreamIndex = -1; // the source's stream
    QString Language;     // as the disc names it; the source's tag unless the user changed it

    bool operator==(const TAudioTrack&) const = default;
};

// One subtitle track on the disc: a stream of the source or a subtitle file.
struct TSubtitleTrack {
    int StreamIndex = -1; // the source's stream; -1 when the track comes from FilePath
    QString FilePath;
    QString Language;

    bool FromFile() const { return StreamIndex < 0; }
    bool operator==(const TSubtitleTrack&) const = default;
};

// The tracks one title puts on the disc, in disc order.
struct TTitleTracks {
    QVector<TAudioTrack> Audio;
    int DefaultAudio = 0; // position in Audio that the title starts with
    QVector<TSubtitleTrack> Subtitles;
    int ShownSubtitle = -1; // position in Subtitles shown from the start; -1 none
    bool Stereo = false;    // downmix every audio track to two channels
    bool Lpcm = false;      // LPCM instead of AC-3

    bool operator==(const TTitleTracks&) const = default;
};

// The stream with the given file index, or nullptr.
const TSourceStream* FindStream(const TSourceStreams& streams, int index);

// What a newly added title carries: every decodable audio stream up to 8 in the source's order
// with the source's default moved first (and the title's default); every decodable subtitle
// stream, then every subtitle file, up to 32, none shown from the start but one: the first stream
// the source marks forced, else the first file named forced, else the first stream marked default.
TTitleTracks DefaultTracks(const TSourceStreams& streams, const TSubtitleFiles& files = {});
// What a project saved before titles had tracks stands for: the first decodable audio stream, no
// subtitles.
TTitleTracks FirstAudioTrackOnly(const TSourceStreams& streams);

// Why a title cannot carry this many tracks ("Title \"Holiday\": 9 audio tracks chosen, ..."),
// empty when within the DVD's limits.
QString TrackLimitMessage(const TTitleTracks& tracks, const QString& title);
// The limits and then every choice checked against what the source holds: each chosen stream
// exists, is of the track's kind, can be decoded (else the reason), is chosen once; a file track
// names a file; the default audio and the shown subtitle are tracks of the title. Empty when fine.
QString TrackChoiceMessage(const TTitleTracks& tracks, const TSourceStreams& streams,
                           const QString& title);

// The title list's short form: "2 audio, 3 subtitles", "1 audio, 1 subtitle", "no audio".
QString TracksSummary(const TTitleTracks& tracks);

// Tracks asked for before the source is read (the command line's options for a file): which
// streams, subtitle files to add, the subtitle shown from the start and the downmix. Laid over
// the title's default tracks with ApplyTrackRequest once the source has been probed.
struct TTrackRequest {
    enum TWhich { Default, All, None, Listed };
    TWhich Audio = Default;
    TWhich Subtitles = Default;
    // Listed: file stream indexes, or languages (ISO 639-2/T) when the list was given by language.
    QVector<int> AudioStreams, SubtitleStreams;
    QStringList AudioLanguages, SubtitleLanguages;
    TSubtitleFiles Files; // added to the title whatever else is chosen
    // Position (from 0) among the title's subtitle tracks shown from the start; -1 none;
    // kDefaultShown: what the default choice gives.
    static constexpr int kDefaultShown = -2;
    int ShownSubtitle = kDefaultShown;
    bool Stereo = false;

    bool IsDefault() const { return *this == TTrackRequest(); }
    bool operator==(const TTrackRequest&) const = default;
};

// Chooses a probed title's tracks as asked: "all" takes every decodable stream of the kind, a
// list takes the streams named (each must exist, be of the kind and decodable) or every stream
// (and, for subtitles, every file) of each language named. False with a message naming the title
// when a stream or language asked for is not there, a limit is passed or a choice is bad; files
// and tracks are unchanged then. `files` are the title's subtitle files, the request's join them.
bool ApplyTrackRequest(const TTrackRequest& request, const QString& title,
                       const TSourceStreams& streams, TSubtitleFiles& files, TTitleTracks& tracks,
                       QString* error);
