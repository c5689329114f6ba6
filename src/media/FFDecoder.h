#pragma once
// Probing decoder of the media pack: opens one file at a time and answers what it holds.
#include "model/Tracks.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TProbeMemo;

struct TFileStreamInfo {
    int64_t Duration = 0; // microseconds; 0 when unknown
    // False when the length could not be read: the container gives none and the walk through the
    // packets stopped before the end (its time limit, a read error, a cancel). Duration is then 0
    // and ScannedDuration holds how far the walk got, a lower bound only.
    bool DurationKnown = true;
    int64_t ScannedDuration = 0;
    int64_t StartTime = 0;
    int64_t BitRate = 0;
    QString FormatName;
};

struct TRational {
    int Num = 0;
    int Den = 1;
};

struct TVideoStreamInfo {
    int Width = 0;
    int Height = 0;
    int64_t BitRate = 0; // bits per second, <= 0 when unknown
    TRational FrameRate;
    TRational SampleAspectRatio;
    QString CodecName;
};

struct TAudioStreamInfo {
    int Channels = 0;
    int SampleRate = 0;
    int64_t BitRate = 0; // bits per second, <= 0 when unknown
    QString CodecName;
};

class TFFDecoder {
public:
    TFFDecoder();
    ~TFFDecoder();
    TFFDecoder(const TFFDecoder&) = delete;
    TFFDecoder& operator=(const TFFDecoder&) = delete;

    // Opens a file (format name empty: detect). Replaces a file already open.
    bool LoadFile(const QString& fileName, const QString& formatName = QString());
    void CloseFile();
    bool FileOpened() const;

    int StreamCount() const;
    bool IsVideoStream(int index) const;
    bool IsAudioStream(int index) const;
    TFileStreamInfo FileStreamInfo() const;
    TVideoStreamInfo VideoStreamInfo(int index) const;
    TAudioStreamInfo AudioStreamInfo(int index) const;
    // Every audio and subtitle stream of the open file in the file's order, with its tags and
    // marks, and whether the FFmpeg libraries can decode it (a decoder exists and opens on it).
    TSourceStreams SourceStreams() const;

    QString LastErrMsg() const { return FLastErrMsg; }

    // Opening and reading the streams get OpenTimeLimit; walking the packets for the length of a
    // file without a trustworthy duration gets ScanTimeLimit of its own, from the end of opening.
    std::chrono::milliseconds OpenTimeLimit{30000};
    std::chrono::milliseconds ScanTimeLimit{60000};
    // Checked with the time limits: when it returns true, opening or the scan gives up (an add
    // that the user cancelled). May be empty.
    std::function<bool()> Cancelled;
    // Called for every packet of the length scan; tests slow the scan down with it.
    std::function<void()> OnScanPacket;
    // Where what the conversion needs to know of a file opened here is kept, so that it is not
    // opened again to register its conversion (the encoder's memo); none: kept nowhere.
    std::shared_ptr<TProbeMemo> Probes;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FLastErrMsg;
};
