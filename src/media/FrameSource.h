#pragma once
// Painted video: a frame source paints the pictures of a video on a canvas, one frame at a time,
// and the transcoder takes them as if they came from a file. A task reads from a source when its
// input options carry one (TInputOptions::FrameSource) and the "frameinput" forced format; its
// input name gives the rate and size ("r=15/1;s=720*576;bpp=24;t=Canvas"). The transcoder calls
// the source on its own thread, so the source owns everything it paints from.
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

struct TInputFrameInfo {
    int64_t FrameNumber = 0; // counts the frames asked for, starting at 1
    int Width = 0;
    int Height = 0;
    int64_t Pts = 0; // microseconds of this frame on the input's own clock
};

class TFrameSource {
public:
    // Paints one frame on a black picture of the input's size whose clip rectangle is the whole
    // frame. Returns 0 to deliver the frame, a negative value to end the input.
    using TPaint = std::function<int32_t(QPainter& canvas, const TInputFrameInfo& info)>;

    explicit TFrameSource(TPaint paint) : FPaint(std::move(paint)) {}

    // One frame as packed RGB rows (3 bytes a pixel) of the requested size; false ends the input
    // (the painter said so, or threw).
    bool Frame(const TInputFrameInfo& info, std::vector<uint8_t>* picture) const;

private:
    TPaint FPaint;
};

// The input name the transcoder understands for painted frames.
QString FrameInputName(int rateNum, int rateDen, int width, int height, int bitsPerPixel = 24);

// What an input name says. Parse failures leave a readable reason.
struct TFrameInputDesc {
    int RateNum = 0;
    int RateDen = 1;
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24;
};
bool ParseFrameInputName(const QString& name, TFrameInputDesc* desc, QString* errMsg);
