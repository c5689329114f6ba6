#pragma once
// How long the engine waits for a drive to answer each command. A drive that has not answered
// by then is given up on: the transport ends the command as an adapter time-out, which reads as
// TAnswerKind::TimedOut. A query answered from what the drive already knows needs seconds;
// moving data or the tray about a minute; writing out the cache, closing a track or session or
// reserving one minutes; a full format or blank that is waited for can take an hour.
#include "burner/device/SCSIDefs.h"

#include <cstdint>

namespace burner {

namespace timeOut {
constexpr uint32_t Query = 20;          // seconds: inquiries, mode pages, disc information...
constexpr uint32_t Transfer = 60;       // READ/WRITE, loading or ejecting, unknown commands
constexpr uint32_t Recording = 10 * 60; // SYNCHRONIZE CACHE, CLOSE, RESERVE, immediate formats
constexpr uint32_t Erase = 90 * 60;     // FORMAT UNIT or BLANK without the immediate bit
} // namespace timeOut

// The time-out of a command in seconds, by its operation code; for FORMAT UNIT and BLANK also
// by whether the drive answers at once (the immediate bit, for FORMAT UNIT in its parameter
// list) or only when it is done.
uint32_t CommandTimeOut(const TSRB_ExecSCSICmd& srb);

// The time-out a command is sent with: SRB_TimeOut when the caller chose one, else its own.
inline uint32_t EffectiveTimeOut(const TSRB_ExecSCSICmd& srb) {
    return srb.SRB_TimeOut != 0 ? srb.SRB_TimeOut : CommandTimeOut(srb);
}

} // namespace burner
