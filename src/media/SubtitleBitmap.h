#pragma once
// Subtitles drawn as pictures: the DVD, DVB and PGS subtitle streams of a source and VobSub files
// (film.idx with film.sub beside it), decoded by the FFmpeg libraries into timed bitmaps. Each
// bitmap is moved and scaled with the picture onto the DVD frame, as the title's crop, shape and
// black bars put the picture there, and reduced to a subpicture's four colours.
#include "media/SubtitleRender.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

// One picture of a subtitle stream and when it shows.
struct TBitmapCue {
    int64_t Start = 0; // microseconds: of the file until trimmed, then of the title
    int64_t End = 0;
    // Every region of the picture laid on one canvas: Format_ARGB32_Premultiplied, just large
    // enough to hold them, its top left corner at Position of the subtitle frame.
    QImage Picture;
    QPoint Position;
    // The frame Position refers to, as the stream or its decoder tells it (a VobSub index's size,
    // a PGS presentation's); empty when neither does, and it is then the video's.
    QSize Frame;
};

// Whether path names a VobSub index (.idx, in any letter case).
bool IsVobSubFile(const QString& path);

// Decodes every picture of a subtitle stream in time order and hands each to onCue once its end
// is known: the end the stream gives, cut at the next picture or at the stream's own clearing of
// the screen; five seconds at most when the stream says nothing. Times are counted from the start
// of the file, as trims are. `path` is a media file and streamIndex one of its streams, or a
// VobSub index with streamIndex -1: then the stream in `language` (ISO 639-2/T), else its first.
// onCue returns false to stop reading, which is no failure. False with a message naming the file
// and the stream when it cannot be opened, is not a picture subtitle stream, or does not decode.
bool ReadBitmapSubtitles(const QString& path, int streamIndex, const QString& language,
                         const std::function<bool(TBitmapCue&&)>& onCue, QString* error);

// A VobSub pair added by hand or found beside a source: readable, with at least one picture.
// False with a message naming the file otherwise (a missing .sub included).
bool CheckVobSubFile(const QString& idxPath, QString* error);

// A subtitle file the user adds: a text file ReadSubtitleFile reads, or a VobSub pair
// CheckVobSubFile accepts. False with a message naming the file otherwise.
bool CheckSubtitleFile(const QString& path, QString* error);

// A cue cut to [start, end) of its source (end < 0: to the end of the file) and moved so that
// start is 0; false when nothing of it is left.
bool TrimBitmapCue(TBitmapCue& cue, int64_t start, int64_t end);

// The picture of a source as the conversion treats it.
struct TSourcePicture {
    int Width = 0; // stored size
    int Height = 0;
    double PixelAspect = 1.0;
    int CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0; // margins
    // The shape the picture is given on the disc (width over height); 0 keeps its own shape after
    // the crop; < 0 stretches it over the whole frame.
    double Shape = 0;
};

// Reads the stored size and pixel aspect of a media file's main picture; false with why.
bool ProbeSourcePicture(const QString& path, TSourcePicture* picture, QString* error);

// Where a point of the subtitle frame lands on the disc's frame: X = x * ScaleX + OffsetX.
struct TSubtitlePlacement {
    double ScaleX = 1, ScaleY = 1, OffsetX = 0, OffsetY = 0;

    QRect Map(const QRect& r) const;
    // The same drawing for a 16:9 title shown letterboxed on a 4:3 television: the player shrinks
    // the picture to three quarters of its height between black bars, and the subpicture of a
    // letterbox stream is laid over that unchanged.
    TSubtitlePlacement Letterboxed(int frameHeight) const;
};

// How the subtitle frame (the source's picture when empty or the source names no size) lies on
// the disc's frame: scaled with the picture, cropped as it is, and with its black bars, as the
// conversion letterboxes a wider picture and pillarboxes a narrower one.
TSubtitlePlacement PlaceSubtitles(const TSourcePicture& source, QSize subtitleFrame,
                                  const TSubpictureFrame& frame);

// A picture of any number of colours reduced to a subpicture's four (see TSubpictureColor): what
// is mostly transparent stays transparent; the rest splits by brightness into the fill, the
// outline (the part that borders the transparent surroundings) and the shade between them.
// Format_Indexed8 of the same size with a colour table of four entries, entry 0 transparent.
QImage ReduceToFourColours(const QImage& picture);

// The cue placed and reduced: a frame-sized subpicture. A cue that would reach past the frame is
// moved back inside it (a subtitle under a picture that was cropped away stays on screen).
TSubpicture DrawBitmapCue(const TBitmapCue& cue, const TSubtitlePlacement& placement,
                          const TSubpictureFrame& frame);
