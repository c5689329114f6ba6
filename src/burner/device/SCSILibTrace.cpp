// The device's side of the command trace: opening burner.elg and writing a line for each command
// as it is sent.
#include "burner/device/CommandTrace.h"
#include "burner/device/SCSILib.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace burner {

// Any open trace is closed first, so a second call starts a new file. A failure to create the
// parent folder is ignored and then shows up as fopen failing. The file is truncated and begins
// with the version line.
bool TSCSIDevice::OpenTrace(const std::string& path) {
    CloseTrace();
    if (const auto parent = std::filesystem::path(path).parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }
    FTrace = std::fopen(path.c_str(), "wb");
    if (!FTrace)
        return false;
    WriteTrace(std::string(BurnerVersion) + "\r\n");
    return true;
}

bool TSCSIDevice::CloseTrace() {
    if (!FTrace)
        return false;
    std::fclose(FTrace);
    FTrace = nullptr;
    return true;
}

void TSCSIDevice::WriteTrace(const std::string& text) {
    if (!FTrace)
        return;
    std::fwrite(text.data(), 1, text.size(), FTrace);
    // Each line is flushed at once, so the trace holds every command sent up to the moment the
    // process stops.
    std::fflush(FTrace);
}

void TSCSIDevice::TraceCommand(const TSRB_ExecSCSICmd& srb, bool passThrough) {
    if (!FTrace)
        return;
    // Only the minute, second and millisecond of the wall clock go into the line. For example,
    // 125750 ms after the epoch gives millisecond 750, second 125 % 60 = 5 and minute 2.
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int millisecond = int(ms % 1000);
    const int second = int((ms / 1000) % 60);
    const int minute = int((ms / 60000) % 60);
    WriteTrace(FormatTraceLine(srb, minute, second, millisecond, passThrough, LastSystemError) +
               "\r\n");
}

} // namespace burner
