#pragma once
// Single pictures out of a video file, for the menu's picture buttons and their previews.
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

class TFrameGrabber {
public:
    TFrameGrabber();
    ~TFrameGrabber();
    TFrameGrabber(const TFrameGrabber&) = delete;
    TFrameGrabber& operator=(const TFrameGrabber&) = delete;

    // Opens the file's best video stream; false with the reason in Error().
    bool Open(const QString& fileName);
    // The frame shown at `at` microseconds from the file's start (the first frame at or after it;
    // the last frame when `at` lies past the end), in the source's pixels. A null picture with the
    // reason in Error() when none can be decoded.
    QImage FrameAt(int64_t at);
    // The width of a source pixel against its height (1 for square pixels).
    double PixelAspect() const { return FPixelAspect; }
    // Where the last frame returned lies, in microseconds from the file's start.
    int64_t FrameTime() const { return FFrameTime; }
    QString Error() const { return FError; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    double FPixelAspect = 1;
    int64_t FFrameTime = 0;
    QString FError;
};

// Whether a picture shows something: not black, not a single colour (a plain frame with a small
// logo or a little noise counts as plain too).
bool PictureHasDetail(const QImage& picture);
