#pragma once
// The picture as the disc will show it, for everything that shows a source before its conversion
// (the preview, the trim and crop dialogs, snapshots): turned upright and, for HDR, tone-mapped,
// with the same filters the conversion uses (PictureChain), at the source's own size.
#include "media/PictureChain.h"

#include <QString>

struct AVFrame;
struct AVFilterGraph;
struct AVFilterContext;
struct AVStream;

class TUprightPicture {
public:
    TUprightPicture() = default;
    ~TUprightPicture();
    TUprightPicture(const TUprightPicture&) = delete;
    TUprightPicture& operator=(const TUprightPicture&) = delete;

    // Learns from the stream how its pictures are stored. False when they are shown as they are.
    bool Setup(AVStream* stream);
    // The filters the pictures go through, "" when none.
    QString Chain() const { return FChain; }
    bool Active() const { return !FChain.isEmpty(); }
    // The upright picture's width and height are the stored one's the other way round.
    bool SidesSwap() const { return FSwap; }
    // Pictures go through as they are from now on.
    void Disable() {
        Free();
        FChain.clear();
        FSwap = false;
    }
    // A new frame (the caller frees it) with the picture upright; null with the reason in
    // Error() when the filters fail.
    AVFrame* Apply(const AVFrame* frame);
    QString Error() const { return FError; }

private:
    bool Build(const AVFrame* frame);
    void Free();

    QString FChain;
    bool FSwap = false;
    QString FError;
    AVFilterGraph* FGraph = nullptr;
    AVFilterContext* FSrc = nullptr;
    AVFilterContext* FSink = nullptr;
    int FW = 0, FH = 0, FFormat = -1;
};
