#pragma once
// What the parts of the virtual recorder share (VirtualRecorder.cpp: the disc, the image file
// and the command routine; VirtualRecorderProfiles.cpp: kinds of disc, profiles and speeds;
// VirtualRecorderQueries.cpp: the answers to queries; VirtualRecorderRecording.cpp: writes,
// reservations, closing, erasing and formatting; VirtualRecorderFaults.cpp: injected faults
// and the scripted settings). Only those files include it.
#include "burner/device/SCSIDefs.h"
#include "burner/device/VirtualRecorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace burner {

namespace recorder {

constexpr uint32_t BufferBytes = 2 * 1024 * 1024; // the drive's write buffer
constexpr uint32_t SessionGap = 1024;             // lead-out and lead-in between sessions
constexpr uint16_t DeviceMaxRead = 35960;         // kB/s, the fastest the drive reads any disc
constexpr uint16_t DeviceMaxWrite = 35960;        // and writes one

// Copies an answer into the command's buffer, cut to the length the command allows.
inline void Reply(TSRB_ExecSCSICmd& srb, const std::vector<uint8_t>& data) {
    if (!srb.SRB_BufPointer)
        return;
    std::memcpy(srb.SRB_BufPointer, data.data(), std::min<size_t>(srb.SRB_BufLen, data.size()));
}

// Media the recorder writes track after track (a write-once disc, a DVD-RW in sequential mode).
bool SequentialKind(TMedium kind);

} // namespace recorder

struct TVirtualRecorder::TAnswer {
    uint8_t Status = SS_COMP;
    uint8_t TargetStatus = STATUS_GOOD;
    uint8_t Key = 0, Asc = 0, Ascq = 0;
    bool Deferred = false; // the error belongs to an earlier command
    void Fail(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
        Status = SS_ERR;
        TargetStatus = STATUS_CHKCOND;
        Key = key;
        Asc = asc;
        Ascq = ascq;
    }
    bool Ok() const { return Status == SS_COMP; }
};

} // namespace burner
