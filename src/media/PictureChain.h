#pragma once
// The picture as it was filmed, made fit for a DVD: turned upright (the rotation and mirroring a
// phone or camera stores beside the picture), HDR tone-mapped to SDR, its colours converted to the
// disc's BT.601 in limited range, and its interlacing kept or removed. Pure functions from what a
// source says of its picture to filter chains, encoder settings and the words the run's log uses.
#include <QString>
#include <QStringList>
#include <cstdint>

// How a stored picture is turned to be shown upright: first rotated clockwise, then mirrored
// left to right.
struct TPictureOrientation {
    int Clockwise = 0; // 0, 90, 180 or 270
    bool Mirrored = false;
    double StoredDegrees = 0; // clockwise, as stored
    bool Rounded = false;     // the stored angle was not a multiple of 90
};

// From a display matrix (FFmpeg's 3x3 layout, 16.16 and 2.30 fixed point); upright when it holds
// no usable rotation.
TPictureOrientation OrientationFromMatrix(const int32_t* matrix);
// From the older "rotate" tag: degrees clockwise.
TPictureOrientation OrientationFromDegrees(double clockwise);
// Filters that turn the picture upright, "" when it already is.
QString OrientChain(const TPictureOrientation& o);
// The picture's width and height trade places.
inline bool SidesSwap(const TPictureOrientation& o) {
    return o.Clockwise % 180 != 0;
}

// What a source says of its colours (FFmpeg's AVColor* values; unspecified ones as FFmpeg has
// them: 2 for primaries, transfer and matrix, 0 for the range).
struct TColourTags {
    int Primaries = 2;
    int Transfer = 2;
    int Matrix = 2;
    int Range = 0;
    int PixelFormat = -1;
    int Height = 0; // stored height: untagged pictures of 720 lines and more are HD
};

enum class TDynamicRange { Sdr, Pq, Hlg };

struct TColourPlan {
    TDynamicRange Dynamic = TDynamicRange::Sdr;
    // Before scaling: HDR to SDR on the disc's primaries, 8 bits, limited range ("" for SDR).
    QString ToneMap;
    // The scale filter's conversion of matrix and range into the disc's BT.601 limited range.
    QString ScaleArgs;
    QStringList Notes; // what was done, for the run's log
};

TColourPlan PlanColour(const TColourTags& in, bool pal);

// The MPEG-2 stream's colour description of a disc picture (AVColor* values).
struct TDiscColour {
    int Primaries, Transfer, Matrix, Range;
};
TDiscColour DiscColour(bool pal);

// What the first seconds of a source tell of its scanning: the stream's flags, checked against
// the decoded frames (FFmpeg's idet filter).
struct TScanFacts {
    bool Interlaced = false;
    bool Tff = true;
    bool Telecined = false; // film made into 29.97 interlaced frames by a 3:2 pattern
    bool Undecided = false; // the frames neither confirm nor rule out interlacing
};

struct TInterlacePlan {
    bool Keep = false;        // encoded interlaced, scaled field by field
    bool Tff = true;          // field order of the source (and of a kept picture)
    bool Deinterlace = false; // made progressive before scaling
    // Every field becomes a picture of its own before the frame rate is converted, so that the
    // disc's frames show the motion at the moments the camera saw it.
    bool FieldRate = false;
    bool Adaptive = false;       // every frame goes through the deinterlacer, combed or not
    bool InverseTelecine = false; // the film's own pictures are taken back out of the pattern
    // NTSC: film pictures are encoded as they are and shown as 2:3 fields by the disc's player.
    bool SoftPulldown = false;
};

// A frame rate of film (24 or 23.976 pictures per second).
bool IsFilmRate(double rate);

// srcRate, discRate: frames per second. A picture that has to turn is made progressive first:
// turning mixes its fields.
TInterlacePlan PlanInterlace(const TScanFacts& scan, double srcRate, double discRate, bool turned);

// Filters that run on the decoded frames before the frame rate is converted, because they change
// the number of pictures (field-rate deinterlacing, inverse telecine); "" when none are needed.
QString PreRateChain(const TInterlacePlan& plan);
// The deinterlacer that stands by in the main chain of a picture that is not kept interlaced:
// "" when the picture is already progressive or was made so before the rate conversion.
QString DeinterlaceChain(const TInterlacePlan& plan, bool sourceInterlaced, bool frameInterlaced);

// One line for the run's log of what was done to a title's picture; "" when nothing was.
QString DescribePicture(const TPictureOrientation& o, const TColourPlan& colour,
                        const TInterlacePlan& interlace, bool interlacedSource);
// The same for a source's scanning alone, as File Information shows it: "progressive",
// "interlaced, top field first", "telecined (3:2)", "undecided".
QString DescribeScan(const TScanFacts& scan);

// "a,b" of two filter chains, either of which may be empty.
QString JoinChains(const QString& a, const QString& b);
