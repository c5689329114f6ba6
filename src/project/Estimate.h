#pragma once
// Expected size of the disc image, from the titles' trimmed lengths at fixed bit rates.
#include "model/VideoFile.h"

#include <QStringList>
#include <functional>

// Capacity in MB of 1,024,000 bytes, by position of the disc type choice.
inline constexpr int DiscCapacity[2] = {4482, 8500};
inline constexpr const char* DiscTypeItems[2] = {"D5    4.7G", "D9    8.5G"};

struct TEstimate {
    int Size = 20;     // MB, at least 20
    int Overflow = 0;  // MB above the capacity
    bool Failed = false;
};

// 250 kB/s of video and 56 kB/s of audio per whole second of title, in MB of 1024 kB rounded
// half to even, plus 20 MB.
TEstimate EstimateOutputSize(const TVideoFiles& files, int discType);

// Round half to even, as every rounding of the program does.
long long RoundHalfEven(double value);

// Maximum of the overflow gauge: one MB takes as many pixels on it as on the size gauge of the
// given capacity, so capacity / (sizeWidth / overflowWidth), rounded half to even, at least 1.
// Before layout (a width of 0) the gauges' 5:1 share of the row stands in.
int OverflowGaugeMaximum(int capacity, int sizeWidth, int overflowWidth);

// KB/s of 1x for a medium of the burner's medium list (DVD kinds 4..12, BD/HD DVD kinds 13..19,
// anything else CD).
double SpeedUnit(int mediumOrdinal);
// The burning speed entries below "Max", highest first, without repeats: each speed from the
// drive's maximum down to 1x is requested (setSpeed returns the speed the drive then reports)
// and listed as "8x (11,080 KB/s)". Requests that do not fit in 16 bits are skipped.
QStringList SpeedListEntries(int mediumOrdinal, int maxWriteSpeed, const std::function<int(int request)>& setSpeed);
