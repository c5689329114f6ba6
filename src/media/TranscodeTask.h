#pragma once
// One conversion of the transcoder: a registered source with its options, and the code that turns
// it into a DVD-Video MPEG-2 program stream (decode, filter, encode, multiplex).
#include "media/TranscodeOptions.h"
#include "media/TranscodeProbe.h"
#include "model/DiscType.h"
#include <QString>
#include <cstdint>
#include <functional>

// What SetOutputFile settled for a task.
struct TTargetFormat {
    bool Pal = true;
    int Width = 720;
    int Height = 576;
    int RateNum = 25, RateDen = 1;
    int Gop = 15;
    double ContentAspect = 0; // display shape of the picture; 0: it fills whatever frame it gets
};

struct TTranscodeTaskEntry {
    QString InputName;
    TInputOptions Input;
    TSourceProbe Probe;
    bool HasOutput = false;
    QString OutputName;
    TOutputOptions Output;
    TTargetFormat Target;

    // Microseconds of output the task is expected to make; 0 when unknown.
    int64_t ExpectedLength() const;
    // Bits per second of the streams beside the picture: every audio track and an allowance for
    // every subtitle track.
    int64_t SideRate() const;
    // The most the picture may take at any moment, so that the multiplex stays within the DVD's
    // 10.08 Mbit/s.
    int64_t PeakVideoRate() const;
};

// probes: where what is known of files is looked up and kept; may be null.
bool ProbeSource(const QString& name, const TInputOptions& options, TSourceProbe* probe, QString* errMsg,
                 TProbeMemo* probes);

bool ResolveOutput(TTranscodeTaskEntry& task, QString* errMsg);

// Display aspect of a frame of the DVD: 4/3 or 16/9.
struct TTranscodeJob {
    int64_t VideoBitRate = 6000000;
    bool Wide = false;                       // frame aspect 16:9 (else 4:3)
    TQuality Quality = TQuality::Fast;
    bool SharedCores = false;                 // the work beside it keeps the other cores busy
    std::function<bool()> WaitIfPaused;       // blocks while paused; true when the task must stop
    std::function<bool()> StopRequested;      // never blocks
    std::function<void(int64_t currentUs)> Progress;
};

struct TTranscodeResult {
    bool Ok = false;      // the output is complete and closed
    bool Stopped = false; // ended early on request; the output is valid up to that point
    QString Error;        // failure: the output has been removed
};

TTranscodeResult RunTranscodeTask(const TTranscodeTaskEntry& task, const TTranscodeJob& job);
