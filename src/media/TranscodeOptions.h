#pragma once
// What a task of the transcoder converts and how: its source with the options of reading it, and
// the DVD output with its frame, length and filters.
#include "media/AudioPlan.h"

#include <QString>
#include <cstdint>
#include <memory>

enum TOptionTargetType { ttIgnore, ttVCD, ttSVCD, ttDVD };
enum TOptionNormType { ntAuto, ntPAL, ntNTSC };

class TFrameSource;

struct TInputOptions {
    QString FileName;
    QString ForceFormat;   // empty: detect; "frameinput": painted frames from FrameSource
    int64_t TimeStart = -1; // microseconds from the start of the file; -1 unset (from the start)
    // "frameinput": what paints the frames, called on the converting thread; the task holds it
    // for as long as it runs.
    std::shared_ptr<TFrameSource> FrameSource;
};

struct TOutputInfo {
    double TimeStamp = -1; // days since 1899-12-30; 0 stamps the current date and time; -1 none
};

struct TOutputOptions {
    QString FileName;
    QString FrameRate;        // "25", "30000/1001", "pal", "ntsc"; empty: the standard's rate
    QString FrameSize;        // "720x576" etc.; empty: the standard's full frame
    QString FrameAspectRatio; // empty keep original, "-1" fill the frame, "4:3", "16:9", "1.85:1", "2.35:1"
    QString VideoFilters;     // the user's filter chain, run before the preset's own filters
    int64_t TimeLength = -1;  // microseconds; -1 unset (to the end of the source)
    int64_t VideoBitrate = -1; // bits per second; -1: chosen to fill the disc
    // The disc's audio streams in disc order (PlanAudio). Empty: the source's best audio stream
    // as AC-3 stereo, or silence when it has none (the menu video, titles whose streams were
    // never probed).
    TAudioPlanTracks Audio;
    int SubtitleTracks = 0; // subpicture streams the title carries beside it (for the bit rate)
    TOutputInfo Info;
    TOptionTargetType TargetType = ttIgnore;
    TOptionNormType NormType = ntAuto;
};

inline void InitInputOptions(TInputOptions* options) {
    if (options)
        *options = TInputOptions();
}

inline void InitOutputOptions(TOutputOptions* options) {
    if (options)
        *options = TOutputOptions();
}
