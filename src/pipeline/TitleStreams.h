#pragma once
// The audio and subpicture streams of a title on the disc: what its converted file holds and what
// the user chose (languages, the sound it starts with, the subtitles shown from the start). The
// authoring declares them to dvdauthor and the disc check compares the disc's IFOs with them.
#include "model/VideoFile.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct TTitleAudio {
    QString Format;   // dvdauthor's name: "ac3", "mp2", "pcm", "dts"; empty when not known
    int Channels = 0; // 0 when not known
    QString Language; // the two-letter code the DVD records; empty when untagged

    bool operator==(const TTitleAudio&) const = default;
};

struct TTitleStreams {
    QVector<TTitleAudio> Audio;
    QStringList Subtitles; // one two-letter code (or empty) per subpicture stream, in stream order
    bool Wide = false;     // 16:9 picture: subpictures get a widescreen and a letterbox form
    int DefaultAudio = 0;  // the audio stream the title starts with
    int ShownSubtitle = -1; // the subpicture stream shown from the start; -1 none

    // A title set has one layout of streams: titles whose layouts differ go into title sets of
    // their own. The stream the title starts with is the title's own and no part of it.
    bool SameLayout(const TTitleStreams& other) const {
        return Audio == other.Audio && Subtitles == other.Subtitles && Wide == other.Wide;
    }
    bool operator==(const TTitleStreams&) const = default;
};

// The subpicture stream that holds subtitle track k of `tracks` drawn for a 4:3 television
// showing a 16:9 title letterboxed: tracks + k while a title's 32 subpicture streams have room for
// a second drawing of every track, else k itself (the widescreen drawing serves both, as it does
// on a 4:3 title).
inline int LetterboxSubpictureStream(bool wide, int tracks, int k) {
    return wide && 2 * tracks <= kMaxSubtitleTracks ? tracks + k : k;
}

// What a converted title file (an MPEG program stream) holds.
struct TMpgStreams {
    QVector<TTitleAudio> Audio; // in the order of their stream ids (no languages)
    int Subpictures = 0;
    bool Wide = false;
};

// Reads the streams of a title file with the FFmpeg libraries. False with a message naming the
// file when it cannot be read.
bool ProbeMpgStreams(const QString& path, TMpgStreams* streams, QString* error);

// The streams the user chose for a title, as the disc must hold them: one audio stream per chosen
// track (format and channels from the converted file where it holds the track), one subpicture
// stream per chosen subtitle track, the languages in the DVD's two-letter codes.
TTitleStreams PlannedStreams(const TVideoFile& title, const TMpgStreams& mpg);

// What the authoring declares to dvdauthor: the planned streams, but only the audio streams the
// file really holds (a title without chosen sound keeps whatever its file carries, untagged).
TTitleStreams DeclaredStreams(const TTitleStreams& planned, const TMpgStreams& mpg);
