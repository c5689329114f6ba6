#pragma once
// Film on NTSC discs: pictures encoded at 23.976 a second are marked to be shown as 2:3 fields at
// 29.97 frames a second, as commercial discs carry film. The MPEG-2 encoder writes progressive
// pictures at the film's rate; this rewrites, in each coded picture as it leaves the encoder, the
// sequence header's frame rate (29.97), the sequence extension's progressive_sequence (0) and the
// picture coding extension's top_field_first and repeat_first_field in the 2:3 pattern of the
// picture's place in display order.
#include <QString>
#include <cstddef>
#include <cstdint>

class TSoftPulldown {
public:
    // Rewrites one packet of the encoder's output in place. False, with the reason, when the
    // stream is not what the encoder is known to write.
    bool Rewrite(uint8_t* data, size_t size, QString* error);
    // Pictures rewritten so far.
    int64_t Pictures() const { return FPictures; }

    // The flags of the picture shown n-th: 3 fields from the top, 2 from the bottom, 3 from the
    // bottom, 2 from the top, and again.
    static bool TopFirst(int64_t n) { return n % 4 == 0 || n % 4 == 3; }
    static bool RepeatFirst(int64_t n) { return n % 2 == 0; }

private:
    int64_t FGopBase = 0;   // display number of the first picture of the current group
    int FGopPictures = 0;   // pictures of the current group seen so far
    int64_t FDisplay = -1;  // display number of the picture whose headers are being read
    int64_t FPictures = 0;
};
