#pragma once
// Text subtitles drawn as DVD subpictures with libass. A subpicture has four colours (here:
// transparent, the text's fill, its outline, and a shade between them for the anti-aliased edge),
// so every picture libass draws is reduced to them. The timeline is cut wherever a cue starts or
// ends: each piece between two cuts shows one picture, with every cue showing then stacked by
// libass so that none covers another.
#include "media/SubtitleText.h"

#include <QImage>
#include <QRect>
#include <QVector>
#include <cstdint>
#include <memory>

// The frame the subpictures are drawn for.
struct TSubpictureFrame {
    int Width = 720;
    int Height = 576;  // 576 lines PAL, 480 NTSC
    bool Wide = false; // shown at 16:9 instead of 4:3: the pixels are wider still

    static TSubpictureFrame Pal(bool wide = false) { return {720, 576, wide}; }
    static TSubpictureFrame Ntsc(bool wide = false) { return {720, 480, wide}; }
    // The title-safe area: 10 % of the width and of the height kept clear on each side, which a
    // television may hide behind its frame.
    QRect SafeArea() const;
};

// The colour indexes of a subpicture.
enum TSubpictureColor : uint8_t {
    kSubpictureTransparent = 0,
    kSubpictureFill = 1,
    kSubpictureOutline = 2,
    kSubpictureEdge = 3, // between fill and outline, where the fill's edge is anti-aliased
};

struct TSubpicture {
    int64_t Start = 0; // microseconds on the title's clock
    int64_t End = 0;
    // Frame-sized, QImage::Format_Indexed8 with a colour table of exactly four entries (see
    // TSubpictureColor; entry 0 fully transparent), ready to be saved as a PNG for spumux.
    QImage Picture;
    QRect Bounds; // where the picture is not transparent; empty when nothing shows
};

// One span of the timeline and the cues that show during all of it (indexes into the cues given).
struct TSubpictureSpan {
    int64_t Start = 0;
    int64_t End = 0;
    QVector<int> Cues;
};

// The spans of a cue list in time order, leaving out the times when no cue shows.
QVector<TSubpictureSpan> SubpictureSpans(const TSubtitleCues& cues);

class TSubtitleRenderer {
public:
    explicit TSubtitleRenderer(const TSubpictureFrame& frame);
    ~TSubtitleRenderer();
    TSubtitleRenderer(const TSubtitleRenderer&) = delete;
    TSubtitleRenderer& operator=(const TSubtitleRenderer&) = delete;

    // Takes a track's cues (already trimmed to the title). Text formats are drawn in the program's
    // style: Liberation Sans at a size legible on a television, white with a black outline, at the
    // bottom of the safe area, long lines wrapped; ASS and SSA keep the author's styles, scaled
    // into the safe area. False with the reason when libass cannot be set up.
    bool Load(const TTextSubtitles& subtitles, QString* error);

    const QVector<TSubpictureSpan>& Spans() const { return FSpans; }
    // The picture of one span. Spans are best drawn in order: libass keeps a cue where it first
    // placed it while others come and go beside it.
    TSubpicture Render(const TSubpictureSpan& span);

    // The header of the program's own style for a frame (its safe area is the script's canvas).
    static QByteArray OwnStyleHeader(const TSubpictureFrame& frame);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QVector<TSubpictureSpan> FSpans;
};
