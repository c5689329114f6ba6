#include "media/SoftPulldown.h"

namespace {

constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kGroupStart = 0xB8;
constexpr int kSequenceExtension = 1;
constexpr int kPictureCodingExtension = 8;
constexpr uint8_t kFrameRateFilm = 1; // 24000/1001
constexpr uint8_t kFrameRateNtsc = 4; // 30000/1001

} // namespace

bool TSoftPulldown::Rewrite(uint8_t* d, size_t size, QString* error) {
    // Start codes cannot appear inside the data that follows them: every 00 00 01 is one.
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        const size_t left = size - i;
        if (code == kSequenceHeader) {
            // 12 bits width, 12 bits height, 4 bits aspect, 4 bits frame rate.
            if (left < 8 || (d[i + 7] & 0x0F) != kFrameRateFilm) {
                *error = QStringLiteral("the encoder's sequence header does not give the film rate");
                return false;
            }
            d[i + 7] = uint8_t((d[i + 7] & 0xF0) | kFrameRateNtsc);
        } else if (code == kGroupStart) {
            FGopBase += FGopPictures;
            FGopPictures = 0;
        } else if (code == kPictureStart) {
            if (left < 6) {
                *error = QStringLiteral("a picture header is cut short");
                return false;
            }
            const int temporalReference = (d[i + 4] << 2) | (d[i + 5] >> 6);
            FDisplay = FGopBase + temporalReference;
            ++FGopPictures;
        } else if (code == kExtension && left >= 5) {
            const int id = d[i + 4] >> 4;
            if (id == kSequenceExtension && left >= 6) {
                // 4 bits id, 8 bits profile and level, then progressive_sequence: a sequence
                // that repeats fields is not a progressive one.
                d[i + 5] &= uint8_t(~0x08);
            } else if (id == kPictureCodingExtension) {
                // 4 bits id, 16 bits f_codes, 2 intra DC precision, 2 picture structure, then
                // top_field_first (0x80 of the 8th byte), ..., repeat_first_field (0x02), and
                // progressive_frame (0x80 of the 9th byte).
                if (left < 9 || FDisplay < 0 || (d[i + 6] & 0x03) != 0x03 ||
                    !(d[i + 8] & 0x80)) {
                    *error = QStringLiteral("a picture is not a progressive frame picture");
                    return false;
                }
                uint8_t flags = uint8_t(d[i + 7] & ~(0x80 | 0x02));
                if (TopFirst(FDisplay))
                    flags |= 0x80;
                if (RepeatFirst(FDisplay))
                    flags |= 0x02;
                d[i + 7] = flags;
                FDisplay = -1;
                ++FPictures;
            }
        }
        i += 3;
    }
    return true;
}
