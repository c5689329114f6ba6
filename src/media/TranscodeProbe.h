#pragma once
// What a conversion needs to know of a source, learned when the source is registered (or when the
// title list read the file), and the memo that keeps it by file for the encoder.
#include "media/FrameSource.h"
#include "media/PictureChain.h"

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>

struct TSourceProbe {
    bool FrameInput = false;
    TFrameInputDesc Frame; // frame input only
    bool HasVideo = false;
    bool HasAudio = false;
    int Width = 0;
    int Height = 0;
    int PixelFormat = -1;
    int SarNum = 0, SarDen = 1;
    int RateNum = 0, RateDen = 1; // frames per second of the source, 0 when unknown
    bool Interlaced = false;
    bool TopFieldFirst = true;
    bool Telecined = false;     // 29.97 frames carrying film in a 3:2 pattern
    bool ScanUndecided = false; // the first seconds neither confirm nor rule out interlacing
    TPictureOrientation Orientation; // how the stored picture is turned upright
    TColourTags Colour;
    int64_t Duration = 0; // microseconds; 0 when unknown

    TScanFacts Scan() const { return {Interlaced, TopFieldFirst, Telecined, ScanUndecided}; }
    double Rate() const { return RateNum > 0 && RateDen > 0 ? double(RateNum) / RateDen : 0; }
};

// What a conversion to a disc of this frame rate does about the source's interlacing.
TInterlacePlan PlanSourceInterlace(const TSourceProbe& probe, double discRate);

// What a conversion to a disc of this standard and frame rate (frames per second) does to the
// source's picture, in the words of the run's log; "" when it is taken as it is.
QString DescribeSourcePicture(const TSourceProbe& probe, bool pal, double discRate);

struct AVFormatContext;
struct AVStream;
// How a stream's stored picture is turned upright: its display matrix, or the older "rotate" tag.
TPictureOrientation StreamOrientation(AVStream* st);
// What a conversion needs to know of a source opened with its streams read; false when it holds
// no video or audio that can be decoded.
bool DescribeSource(AVFormatContext* in, TSourceProbe* probe);
// Probes kept by file, so that a file read once (by the title list) is not opened again before
// its conversion. A kept probe counts only while the file has the size and modification time it
// had when it was read. The encoder owns one and shares it with the decoders that read files for
// the title list; any thread may use it.
class TProbeMemo {
public:
    void Remember(const QString& name, const TSourceProbe& probe);
    bool Recall(const QString& name, TSourceProbe* probe);

private:
    struct TEntry {
        qint64 Size = -1;
        qint64 Modified = 0; // milliseconds since the epoch
        TSourceProbe Probe;
    };
    std::mutex FLock; // guards FEntries
    std::map<QString, TEntry> FEntries;
};

namespace transcode {

// The streams a conversion takes from a source: a video stream that can be decoded (a cover
// picture is none) and the audio stream that goes best with it; -1 when there is none.
int BestVideoStream(AVFormatContext* ctx);
int BestAudioStream(AVFormatContext* ctx, int videoIdx);

} // namespace transcode
