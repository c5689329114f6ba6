#pragma once
// Text subtitles read into timed cues: subtitle files (SRT, ASS/SSA, WebVTT) in whatever character
// set they were saved, and the text subtitle streams of a source (SRT, ASS and WebVTT in Matroska,
// MP4 text). The FFmpeg libraries parse them; every format comes out as ASS events, which is what
// the renderer draws.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

struct TSubtitleCue {
    int64_t Start = 0; // microseconds on the title's clock
    int64_t End = 0;
    QString Text; // the words as plain text, one '\n' between lines
    // The event as libass takes it with ass_process_chunk: "ReadOrder,Layer,Style,Name,MarginL,
    // MarginR,MarginV,Effect,Text", styling overrides included. Its own times are not in it.
    QByteArray AssEvent;

    bool operator==(const TSubtitleCue&) const = default;
};
using TSubtitleCues = QVector<TSubtitleCue>;

struct TTextSubtitles {
    QString FormatName; // the FFmpeg codec's name: "subrip", "ass", "webvtt", "mov_text"
    QString Charset;    // how a file's text was decoded: "UTF-8", "UTF-16LE", "WINDOWS-1252"...
    // The author's styles (ASS and SSA) are kept; every other format is drawn in the program's
    // own style, and AssHeader is only what the FFmpeg decoder made up for it.
    bool Styled = false;
    QByteArray AssHeader; // [Script Info] and styles, as ass_process_codec_private takes them
    TSubtitleCues Cues;   // in order of their start
};

// Decodes the bytes of a text file: a byte-order mark (UTF-8, UTF-16 LE or BE) decides; then
// UTF-8 when the bytes are valid UTF-8; UTF-16 without a mark when every other byte is zero; else
// the 8-bit or multi-byte code page uchardet detects. False with a message naming the file (and
// the first line that does not decode, where there is one) when none gives text.
bool DecodeTextFile(const QByteArray& bytes, const QString& fileName, QString* text,
                    QString* charset, QString* error);

// Reads a subtitle file (SRT, ASS, SSA or WebVTT, told by its contents). False with a message
// naming the file when it is missing, unreadable, empty, not text in a character set that can be
// told, in no format of these, or without a single cue.
bool ReadSubtitleFile(const QString& path, TTextSubtitles* subtitles, QString* error);

// Reads the text subtitle stream with the given index of a media file, its times counted from the
// file's start as trims are. False with a message for a stream that is missing, not a subtitle,
// drawn as pictures, or that cannot be decoded.
bool ReadSubtitleStream(const QString& path, int streamIndex, TTextSubtitles* subtitles,
                        QString* error);

// The cues of a title trimmed to [start, end) of its source (microseconds; end < 0: to the end of
// the file): cues wholly outside are dropped, cues across an edge are cut at it, and every time is
// moved so that the trim's start is 0.
TSubtitleCues TrimCues(const TSubtitleCues& cues, int64_t start, int64_t end);

// The plain text of an ASS event's text field: override blocks dropped, "\N" and "\n" made line
// breaks, "\h" a space.
QString PlainTextOfAss(const QString& assText);
