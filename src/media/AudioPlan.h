#pragma once
// Which audio streams of a source a title puts on the disc and how: AC-3 frames copied as they
// are, or decoded and encoded again as AC-3 or LPCM; and why the other streams are left out.
#include "model/Tracks.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

enum class TAudioCodec { Ac3, Lpcm };

// Bit rates of the disc's audio streams.
constexpr int64_t kAc3SurroundRate = 448000; // the most a DVD allows an AC-3 stream
// Stereo gets 224 kbit/s rather than 256: FFmpeg's AC-3 encoder is clean on two channels at 224,
// and with up to eight tracks on a title every 32 kbit/s saved goes to the picture.
constexpr int64_t kAc3StereoRate = 224000;
constexpr int64_t kLpcmStereoRate = 48000 * 16 * 2;
// What one subtitle track adds to the multiplex on average: subpictures are small and shown now
// and then.
constexpr int64_t kSubpictureRate = 10000;

// One audio stream of the disc.
struct TAudioPlanTrack {
    int StreamIndex = -1; // the source's stream; -1: silence (the title has no sound)
    QString Language;     // ISO 639-2/T; empty when unknown
    bool Copy = false;    // AC-3 frames passed through unchanged (no decoding)
    TAudioCodec Codec = TAudioCodec::Ac3;
    int Channels = 2;     // on the disc
    int64_t BitRate = kAc3SurroundRate; // bits per second on the disc
    bool Downmix = false; // the disc has fewer channels than the source

    bool operator==(const TAudioPlanTrack&) const = default;
};
using TAudioPlanTracks = QVector<TAudioPlanTrack>;

struct TAudioPlan {
    TAudioPlanTracks Tracks; // disc order; never empty
    QStringList Log;         // each track and what happens to it, each stream left out and why
};

// The sound of a title that has none: one silent AC-3 stereo track, as the menu video has.
TAudioPlanTrack SilentTrack();
// The disc's audio for the chosen tracks of a title. Every track becomes AC-3 at 48 kHz, or LPCM
// (48 kHz, 16 bits, stereo) when tracks.Lpcm is set. An AC-3 source at 48 kHz of at most
// 448 kbit/s and six channels is copied unless tracks.Stereo asks for two channels; other sources
// of more than two channels become AC-3 5.1 at 448 kbit/s (stereo at kAc3StereoRate with
// tracks.Stereo), the others AC-3 stereo at kAc3StereoRate. Tracks whose stream the source lacks
// or cannot decode are left out with the reason; no track left means one silent track.
TAudioPlan PlanAudio(const TTitleTracks& tracks, const TSourceStreams& streams);
// The bits per second all tracks take.
int64_t AudioPlanRate(const TAudioPlanTracks& tracks);
