#include "pipeline/RunClock.h"

#include "media/FFEncoder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The usual paces, measured on a two-core machine converting two titles at once: seconds of
// work per second of title, for the DVD frames encoded whatever the source, and per million
// source pixels decoded and scaled; an HD picture costs more on both counts, since it is also
// converted to the DVD's colours and scaled down by more than half. Then the menu's hundred
// painted frames; building the disc (dvdauthor reads and writes every byte, the check reads the
// structure) and writing an image file.
constexpr double kSecondsPerDvdSecond = 0.04;
constexpr double kSecondsPerSourceMegapixel = 0.05;
constexpr double kHdSecondsPerSecond = 0.12;
constexpr double kHdSecondsPerMegapixel = 0.10;
// Each title also costs a moment whatever its length: its file opened, its first seconds judged
// for interlacing, its codecs started.
constexpr double kTitleStartSeconds = 0.3;
constexpr double kMenuSeconds = 0.3;
constexpr double kBuildingSeconds = 0.15;
constexpr double kBuildingBytesPerSecond = 260e6;
constexpr double kImageBytesPerSecond = 420e6;
// A drive given no speed of its own ("Max") is expected at 16x, 1x of a DVD being 1,385 KB/s.
constexpr double kDvdOneX = 1385e3;
constexpr int kDriveSpeedUnknown = 16;

} // namespace

double TRunWork::Total() const {
    return std::accumulate(Titles.begin(), Titles.end(), 0.0) + Menu + Building + Writing;
}

double TRunWork::TitleSeconds(int width, int height, qint64 lengthUs, double fps) {
    const double megapixels = std::max(0, width) * double(std::max(0, height)) / 1e6;
    // What the source costs grows with its pictures a second; the DVD's frames do not.
    double source = kSecondsPerSourceMegapixel * megapixels;
    if (width > 720 || height > 576)
        source += kHdSecondsPerSecond + kHdSecondsPerMegapixel * megapixels;
    const double pictures = fps > 0 ? std::clamp(fps / 25.0, 0.25, 4.0) : 1.0;
    return kTitleStartSeconds +
           std::max<qint64>(0, lengthUs) / 1e6 * (kSecondsPerDvdSecond + source * pictures);
}

double TRunWork::TitleSeconds(const TVideoFile& title, double fps) {
    return TitleSeconds(title.SourceWidth, title.SourceHeight,
                        std::max<qint64>(0, title.TimeEnd - title.TimeStart), fps);
}

double TRunWork::WritingSeconds(const TDiscJob& job, qint64 bytes) {
    if (job.Destination != TDestinationKind::Drive)
        return 0.05 + double(bytes) / kImageBytesPerSecond;
    const int speed = job.Speed > 0 ? job.Speed : kDriveSpeedUnknown;
    // Every sector is written, then read back and compared.
    return 2.0 * double(bytes) / (speed * kDvdOneX);
}

TRunWork TRunWork::ForJob(const TDiscJob& job, qint64 discBytes) {
    TRunWork work;
    if (!job.FromFolder.isEmpty()) {
        work.Writing = WritingSeconds(job, discBytes);
        return work;
    }
    qint64 length = 0;
    for (const TVideoFile& title : job.Titles) {
        const qint64 trimmed = std::max<qint64>(0, title.TimeEnd - title.TimeStart);
        length += trimmed;
        work.Titles.push_back(TitleSeconds(title, 25.0));
    }
    // The bytes the conversion makes at the rate that fills the disc; the estimate of the checks
    // when it says more.
    const int64_t rate = TFFEncoder::FitVideoBitRate(length, job.DiscType);
    const qint64 bytes = std::max<qint64>(discBytes, TFFEncoder::PlannedTitleBytes(length, rate));
    work.Menu = job.SkipMenu ? 0.0 : kMenuSeconds;
    work.Building = kBuildingSeconds + double(bytes) / kBuildingBytesPerSecond;
    // Without a folder to copy into, the authored folder is the result: nothing is written.
    const bool nothingToWrite =
        job.Destination == TDestinationKind::Folder && job.TargetPath.isEmpty();
    work.Writing = nothingToWrite ? 0.0 : WritingSeconds(job, bytes);
    return work;
}

void TRunClock::Start(const TRunWork& work, qint64 nowMs) {
    *this = TRunClock();
    FWork = work;
    FTaskShare.assign(work.Titles.size() + 1, 0.0);
    FPartStartMs = nowMs;
    FStarted = true;
}

void TRunClock::SetTitleWork(int title, double seconds) {
    if (FPart != Converting || title < 0 || size_t(title) >= FWork.Titles.size() ||
        ConvertDone() > 0)
        return;
    FWork.Titles[size_t(title)] = std::max(0.0, seconds);
}

void TRunClock::Enter(TPart part, qint64 nowMs) {
    if (part <= FPart && FStarted && !(part == Converting && FPart == Converting))
        return;
    if (FPart == Converting && part != Converting) {
        FConvertPace = ConvertPace(nowMs);
        std::fill(FTaskShare.begin(), FTaskShare.end(), 1.0);
    }
    if (part == Finished)
        FWriteShare = 1;
    if (part != FPart)
        FPartPercent = 0;
    FPart = part;
    FPartStartMs = nowMs;
}

void TRunClock::TaskAt(int task, double fraction) {
    if (FPart != Converting || task < 0 || size_t(task) >= FTaskShare.size())
        return;
    double& share = FTaskShare[size_t(task)];
    share = std::max(share, std::clamp(fraction, 0.0, 1.0));
}

void TRunClock::WriteAt(double fraction) {
    if (FPart == Writing)
        FWriteShare = std::max(FWriteShare, std::clamp(fraction, 0.0, 1.0));
}

double TRunClock::ConvertWork() const {
    return std::accumulate(FWork.Titles.begin(), FWork.Titles.end(), 0.0) + FWork.Menu;
}

double TRunClock::ConvertDone() const {
    double done = 0;
    for (size_t i = 0; i < FWork.Titles.size(); ++i)
        done += FWork.Titles[i] * FTaskShare[i];
    return done + FWork.Menu * FTaskShare.back();
}

double TRunClock::ConvertPace(qint64 nowMs) const {
    if (FPart != Converting)
        return FConvertPace;
    // The usual pace stands for a little work done, so that the first seconds of a title (the
    // files opened, the codecs started) do not say the whole run will take ages.
    const double prior = std::min(1.0, 0.15 * ConvertWork());
    const double elapsed = std::max<qint64>(0, nowMs - FPartStartMs) / 1000.0;
    return (elapsed + prior) / (ConvertDone() + prior);
}

double TRunClock::LaterPace(qint64 nowMs) const {
    return std::clamp(std::sqrt(ConvertPace(nowMs)), 0.5, 3.0);
}

double TRunClock::PartShare(qint64 nowMs) const {
    switch (FPart) {
    case Converting: {
        const double work = ConvertWork();
        return work > 0 ? std::min(1.0, ConvertDone() / work) : 1.0;
    }
    case Building: {
        // Nothing reports how far dvdauthor is: the share creeps on at the expected pace and
        // waits short of the end.
        const double expected = FWork.Building * LaterPace(nowMs);
        const double elapsed = std::max<qint64>(0, nowMs - FPartStartMs) / 1000.0;
        return expected > 0 ? std::min(0.95, elapsed / expected) : 0.95;
    }
    case Writing:
        return FWriteShare;
    case Finished:
        break;
    }
    return 1.0;
}

int TRunClock::Percent(qint64 nowMs) {
    const double total = FWork.Total();
    if (!FStarted || total <= 0)
        return FPart == Finished ? 100 : FPercent;
    double done = 0;
    switch (FPart) {
    case Finished:
        done = total;
        break;
    case Writing:
        done = ConvertWork() + FWork.Building + FWork.Writing * PartShare(nowMs);
        break;
    case Building:
        done = ConvertWork() + FWork.Building * PartShare(nowMs);
        break;
    case Converting:
        done = ConvertDone();
        break;
    }
    FPercent = std::max(FPercent, std::clamp(static_cast<int>(100.0 * done / total), 0, 100));
    return FPercent;
}

int TRunClock::PartPercent(qint64 nowMs) {
    FPartPercent =
        std::max(FPartPercent, std::clamp(static_cast<int>(100.0 * PartShare(nowMs)), 0, 100));
    return FPartPercent;
}

qint64 TRunClock::RemainingMs(qint64 nowMs) const {
    if (!FStarted)
        return -1;
    const double elapsed = std::max<qint64>(0, nowMs - FPartStartMs) / 1000.0;
    const double later = LaterPace(nowMs);
    double left = 0;
    switch (FPart) {
    case Converting:
        if (ConvertDone() <= 0 && ConvertWork() > 0)
            return -1;
        left = (ConvertWork() - ConvertDone()) * ConvertPace(nowMs) +
               (FWork.Building + FWork.Writing) * later;
        break;
    case Building: {
        // A part that takes longer than expected is still expected to end soon.
        const double expected = FWork.Building * later;
        left = std::max(expected - elapsed, 0.1 * expected) + FWork.Writing * later;
        break;
    }
    case Writing: {
        // The write's own pace, leaning on the expected one before much is written.
        const double prior = 0.3 * FWork.Writing;
        const double pace =
            prior > 0 ? (elapsed + prior * later) / (FWriteShare * FWork.Writing + prior) : later;
        left = (1.0 - FWriteShare) * FWork.Writing * pace;
        break;
    }
    case Finished:
        return 0;
    }
    return static_cast<qint64>(std::max(0.0, left) * 1000.0 + 0.5);
}

int TRunClock::TitlesDone() const {
    int done = 0;
    for (size_t i = 0; i < FWork.Titles.size(); ++i)
        done += FTaskShare[i] >= 1.0 ? 1 : 0;
    return done;
}
