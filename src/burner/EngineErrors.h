#pragma once
// The engine's own error numbers beyond the drive's (ASC x 256 + ASCQ ends at FFFFh), and the
// one place where a drive's failed answer becomes an error number with a readable detail.
#include <cstdint>
#include <string>

namespace burner {

class TSCSIDevice;

constexpr std::uint32_t ErrorDriveGone = 0x10001;       // nothing answers at the drive's address
constexpr std::uint32_t ErrorDriveInUse = 0x10002;      // another program holds the drive
constexpr std::uint32_t ErrorDiscMounted = 0x10003;     // detail: the mount point
constexpr std::uint32_t ErrorUnsupportedDisc = 0x10004; // detail: the kind of disc
constexpr std::uint32_t ErrorDiscTooSmall = 0x10005;    // detail: the sizes
constexpr std::uint32_t ErrorDriveTimedOut = 0x10006;   // detail: what was being done
constexpr std::uint32_t ErrorTransport = 0x10007;       // detail: the system's reason
constexpr std::uint32_t ErrorNotFinalized = 0x10008;    // the disc did not end closed for good
constexpr std::uint32_t ErrorLayerBreak = 0x10009;      // detail: the planned and possible sectors
constexpr std::uint32_t ErrorNoReason = 0x1000A;        // failed without sense; detail: the step
constexpr std::uint32_t ErrorVerifyMismatch = 0x1000B;  // detail: the first sector that differs

struct TEngineError {
    std::uint32_t Code = 0;
    std::string Detail; // readable; for a drive error its sense and the step that failed
};

// The error the last command's answer stands for, while Doing ("closing the session").
TEngineError DriveFailure(const TSCSIDevice& Device, const std::string& Doing);

// The readable text of an error number and its detail ("Hardware Error 3072: write error
// (03/0C/00) while flushing the drive's cache"); empty for the numbers 0 to 4, whose texts the
// component keeps itself.
std::string EngineErrorText(std::uint32_t Code, const std::string& Detail);

} // namespace burner
