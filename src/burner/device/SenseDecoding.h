#pragma once
// Reading a drive's answer: sense data in either format turned into the fixed one, the answer
// classified once (go on, retry, the drive is gone...), its text for messages, and the retry
// verdicts of the writer built on that classification.
#include "burner/device/SCSIDefs.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace burner {

// Drives may answer in descriptor format (response code 72h, or 73h for a deferred error).
// Rewrites such sense in place into the fixed format (70h/71h) the rest of the engine reads:
// key, ASC, ASCQ and the information field. Fixed-format sense is left as it is.
void NormalizeSense(uint8_t* sense, size_t length);

// How a drive's answer to a command reads. Decoded in one place so that every caller (the
// writer's retries, the not-ready polls, the queries) applies the same reading.
enum class TAnswerKind {
    Completed,          // status complete
    Busy,               // target status BUSY
    NotReady,           // ASC 04h: becoming ready, format or long write in progress
    NoSense,            // error status without an additional sense code
    PowerOnReset,       // ASC 29h
    IncompatibleFormat, // ASC 30h ASCQ 05h (an unformatted DVD+RW, for one)
    TransportFailed,    // the command never reached the drive (system error)
    DriveGone,          // the drive is no longer there: nothing will ever answer again
    TimedOut,           // the drive did not answer within the command's time-out
    Failed,             // any other sense
};

// hostState: SRB_HaStat of the command. A vanished drive (unplugged, its node gone, the
// adapter reporting no connection) reads as DriveGone, so that no caller retries it.
TAnswerKind ClassifyAnswer(uint8_t status, bool targetBusy, const TSENSE& sense,
                           uint32_t systemError = 0, uint8_t hostState = 0);

// A readable text for a drive's sense (key, ASC, ASCQ), for example "write error (03/0C/00)".
std::string DescribeSense(uint8_t key, uint8_t asc, uint8_t ascq);

enum class TSenseAction { GoOn, Retry, Format, Fail };
struct TRetryVerdict {
    TSenseAction Action = TSenseAction::Fail;
    unsigned DelayMs = 0;
    bool operator==(const TRetryVerdict&) const = default;
};

// The writer's packet loop: a busy target, ASC 04h or no sense is retried after 100 ms, up to
// 5000 attempts for one packet; anything else fails. attempts = failed attempts so far,
// including this one.
TRetryVerdict PacketWriteVerdict(TAnswerKind answer, unsigned attempts);

// The first write of a rewritable disc: ASC 30h/05h on a DVD+RW asks for a format (once the
// counter is 0); a busy target or ASC 04h is retried after 200 ms while the counter stays below
// 5000; ASC 00h or 29h after 200 ms (1200 ms for 29h) while it stays below 100. counter = the
// retry counter before this answer; the caller adds 1 when it retries or formats.
TRetryVerdict FirstWriteVerdict(TAnswerKind answer, unsigned counter, bool isDVDPlusRW);

} // namespace burner
