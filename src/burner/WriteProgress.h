#pragma once
// What a burn's writer shares with the component while it runs: how it waits, and the
// progress figures callers poll from other threads.
#include <atomic>
#include <cstdint>
#include <functional>

namespace burner {

// Sleeps the given milliseconds; tests replace it so that the drive waits (up to 5 s each)
// and the retry pauses cost nothing.
using TWaitFunction = std::function<void(unsigned Milliseconds)>;
void RealWait(unsigned Milliseconds);

struct TWriteProgress {
    std::atomic<std::uint32_t> DeviceBufferSize{0};
    std::atomic<std::uint32_t> DeviceBufferPosition{0}; // bytes held in the drive buffer
    std::atomic<std::uint16_t> WriteSpeed{0};           // KB/s over the last 64 writes
    std::atomic<std::uint32_t> Starved{0};              // times the writer found the queue empty
    std::atomic<std::uint32_t> Retries{0};              // failed write attempts that were retried
    std::atomic<std::uint32_t> Formats{0};              // formats of a DVD+RW answering 30h/05h
    // The burn changed the disc: the drive took a write, a track was reserved on it, or a
    // write-once disc was closed. Until then a stop leaves the disc as it was.
    std::atomic<bool> DiscWritten{false};
    // The burn stopped while the drive formatted the disc (a format it runs on by itself).
    std::atomic<bool> FormatRunsOn{false};
    // Every sector is written: the drive closes the disc, and it is read back; a stop can no
    // longer spare it.
    std::atomic<bool> WritingEnded{false};
};

} // namespace burner
