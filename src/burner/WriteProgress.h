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

// One look at a burn, or at an image being written, as the engine sees it: what it is doing and
// how far it got. Safe to take from any thread while the operation runs.
struct TBurnProgress {
    enum TState {
        Idle,      // nothing was started yet
        Preparing, // the drive is readied (a DVD-RW formatted first), the layout streamed in
        Writing,   // sectors go to the disc or the image file
        Closing,   // every sector is written: the drive closes the disc, the image is put in place
        Verifying, // the written sectors are read back and compared
        Stopping,  // an abort or a failed write is winding the operation down
        Done,      // the last operation ended well
        Failed     // the last operation failed or was aborted
    };
    TState State = Idle;
    // Writing and Closing: sectors written of the image's; Verifying: sectors read back of those
    // to check.
    std::uint64_t BlocksDone = 0;
    std::uint64_t BlocksTotal = 0;
};

} // namespace burner
