// Reading a drive's answer: the one classification every caller applies, descriptor-format
// sense turned into fixed format, sense texts, and the writer's retry verdicts.
#include "burner/device/SenseDecoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace burner {

// The checks run in a fixed order, so earlier causes win: a completed status, then a busy target,
// then a system error of the transport, then the host adapter state, and only then the sense. A
// command that carries sense but also a host time-out therefore reads TimedOut, and its sense is
// never looked at.
TAnswerKind ClassifyAnswer(uint8_t status, bool targetBusy, const TSENSE& sense,
                           uint32_t systemError, uint8_t hostState) {
    if (status == SS_COMP)
        return TAnswerKind::Completed;
    if (targetBusy)
        return TAnswerKind::Busy;
    // A missing node or device means the drive vanished. Any other errno means the command never
    // reached it.
    switch (systemError) {
    case 0:
        break;
    case ENODEV:
    case ENXIO:
    case ENOENT:
        return TAnswerKind::DriveGone;
    default:
        return TAnswerKind::TransportFailed;
    }
    switch (hostState) {
    case hostStatus::Ok:
        break;
    case hostStatus::NoConnect:
    case hostStatus::BadTarget:
    case hostStatus::TransportFailfast:
        return TAnswerKind::DriveGone;
    case hostStatus::TimeOut:
        return TAnswerKind::TimedOut;
    case hostStatus::BusBusy:
    case hostStatus::Reset:
    case hostStatus::SoftError:
    case hostStatus::ImmediateRetry:
    case hostStatus::Requeue:
    case hostStatus::TransportDisrupted:
        return TAnswerKind::Busy;
    default:
        return TAnswerKind::TransportFailed;
    }
    // Only the ASC decides; the sense key is not consulted. ASC 30h with any ASCQ other than 05h
    // reads Failed.
    switch (sense.AddSenseCode) {
    case 0x00:
        return TAnswerKind::NoSense;
    case sense::AscNotReady:
        return TAnswerKind::NotReady;
    case sense::AscPowerOnReset:
        return TAnswerKind::PowerOnReset;
    case sense::AscIncompatibleMedium:
        return sense.AddSenQual == 0x05 ? TAnswerKind::IncompatibleFormat : TAnswerKind::Failed;
    default:
        return TAnswerKind::Failed;
    }
}

// Sense shorter than 4 bytes, or already in fixed format, is returned untouched. In descriptor
// format byte 1 holds the key, bytes 2 and 3 the ASC and ASCQ, and byte 7 the length of the
// descriptors after the header.
void NormalizeSense(uint8_t* s, size_t length) {
    if (length < 4)
        return;
    const uint8_t code = s[0] & 0x7F;
    if (code != 0x72 && code != 0x73)
        return;
    const uint8_t key = s[1] & 0x0F, asc = s[2], ascq = s[3];
    uint8_t info[4] = {};
    bool infoValid = false;
    // Descriptors follow the 8-byte header; the information descriptor (type 00h) carries the
    // address the error concerns in its last four bytes.
    const size_t end = std::min<size_t>(length, size_t(8) + (length > 7 ? s[7] : 0));
    // Each descriptor's size is its length byte plus 2, which is how the loop steps from one to
    // the next. The loop stops when not even a two-byte descriptor header fits before end. A later
    // information descriptor overwrites an earlier one.
    for (size_t at = 8; at + 2 <= end;) {
        const size_t descriptorLength = size_t(s[at + 1]) + 2;
        // The information descriptor must span 12 bytes to hold its four address bytes; its VALID
        // bit is bit 7 of its byte 2.
        if (s[at] == 0x00 && descriptorLength >= 12 && at + 12 <= end) {
            std::memcpy(info, s + at + 8, 4);
            infoValid = (s[at + 2] & 0x80) != 0;
        }
        at += descriptorLength;
    }
    uint8_t fixed[18] = {};
    // For example, deferred descriptor sense (73h) with valid information becomes F1h, and current
    // sense (72h) without it becomes 70h. Byte 7 = 10 marks the 18-byte fixed block.
    fixed[0] = uint8_t((code == 0x73 ? 0x71 : 0x70) | (infoValid ? 0x80 : 0));
    fixed[2] = key;
    std::memcpy(fixed + 3, info, 4);
    fixed[7] = 10;
    fixed[12] = asc;
    fixed[13] = ascq;
    // The whole buffer is cleared first, so no descriptor bytes remain after the fixed block. With
    // length below 18, only the first length bytes of the fixed block are kept.
    std::memset(s, 0, length);
    std::memcpy(s, fixed, std::min(length, sizeof fixed));
}

std::string DescribeSense(uint8_t key, uint8_t asc, uint8_t ascq) {
    struct TText {
        uint8_t Asc;
        int Ascq; // -1: any
        const char* Text;
    };
    static const TText texts[] = {
        {0x04, 0x01, "the drive is becoming ready"},
        {0x04, 0x04, "a format is in progress"},
        {0x04, 0x07, "an operation is in progress"},
        {0x04, 0x08, "a long write is in progress"},
        {0x04, -1, "the drive is not ready"},
        {0x0C, -1, "write error"},
        {0x11, -1, "unrecovered read error"},
        {0x1A, -1, "the drive refused the length of the parameter list"},
        {0x20, -1, "the drive does not know this command"},
        {0x21, 0x02, "invalid address for the write"},
        {0x21, -1, "the address lies beyond the end of the disc"},
        {0x24, -1, "the drive refused a field of the command"},
        {0x26, -1, "the drive refused a field of the parameters"},
        {0x27, -1, "the disc is write protected"},
        {0x28, -1, "the disc was changed"},
        {0x29, -1, "the drive was reset"},
        {0x2C, -1, "the drive refused the command at this point (command sequence error)"},
        {0x30, 0x05, "the disc's format does not allow writing"},
        {0x30, -1, "the disc cannot be used in this drive"},
        {0x31, -1, "the disc's format is corrupted"},
        {0x3A, -1, "there is no disc in the drive"},
        {0x44, -1, "internal drive failure"},
        {0x53, 0x02, "the tray is locked"},
        {0x57, -1, "the disc's table of contents cannot be read"},
        {0x63, -1, "the end of the disc was reached"},
        {0x64, -1, "the drive refused the track mode"},
        {0x72, 0x03, "the session could not be closed: a track in it is incomplete"},
        {0x72, -1, "the drive could not close the session"},
        {0x73, 0x03, "the power calibration area is full"},
        {0x73, -1, "the drive could not calibrate the laser power"},
    };
    // The first match wins, so an entry with a specific ASCQ must come before the catch-all entry
    // for its ASC. For example, 04h/04h finds "a format is in progress" before "the drive is not
    // ready".
    const char* text = nullptr;
    for (const TText& t : texts)
        if (t.Asc == asc && (t.Ascq < 0 || t.Ascq == ascq)) {
            text = t.Text;
            break;
        }
    static const char* const keys[16] = {
        "no sense",       "recovered error", "not ready",      "medium error",
        "hardware error", "illegal request", "unit attention", "data protect",
        "blank check",    "vendor specific", "copy aborted",   "aborted command",
        "equal",          "volume overflow", "miscompare",     "reserved"};
    // Without a table entry the name of the sense key is used. For example, key 5 with ASC 55h
    // gives "illegal request (05/55/00)".
    std::string out = text ? text : keys[key & 0x0F];
    char codes[16];
    std::snprintf(codes, sizeof codes, " (%02X/%02X/%02X)", key & 0x0F, asc, ascq);
    return out + codes;
}

TRetryVerdict PacketWriteVerdict(TAnswerKind answer, unsigned attempts) {
    switch (answer) {
    case TAnswerKind::Completed:
        return {TSenseAction::GoOn, 0};
    case TAnswerKind::Busy:
    case TAnswerKind::NotReady:
    case TAnswerKind::NoSense:
        // attempts already counts this failure, so attempt 4999 is retried and attempt 5000 fails.
        if (attempts < 5000)
            return {TSenseAction::Retry, 100};
        return {TSenseAction::Fail, 0};
    default:
        return {TSenseAction::Fail, 0};
    }
}

// counter is the count before this answer, hence counter + 1. With counter 4998 a busy target is
// retried (4999 < 5000); with 4999 it fails. The format verdict does not look at counter.
TRetryVerdict FirstWriteVerdict(TAnswerKind answer, unsigned counter, bool isDVDPlusRW) {
    switch (answer) {
    case TAnswerKind::Completed:
        return {TSenseAction::GoOn, 0};
    case TAnswerKind::IncompatibleFormat:
        if (isDVDPlusRW)
            return {TSenseAction::Format, 0};
        return {TSenseAction::Fail, 0};
    case TAnswerKind::Busy:
    case TAnswerKind::NotReady:
        if (counter + 1 < 5000)
            return {TSenseAction::Retry, 200};
        return {TSenseAction::Fail, 0};
    case TAnswerKind::NoSense:
        if (counter + 1 < 100)
            return {TSenseAction::Retry, 200};
        return {TSenseAction::Fail, 0};
    case TAnswerKind::PowerOnReset:
        // A power-on reset waits 1200 ms, six times the delay of the other retries, but within the
        // same limit of 100.
        if (counter + 1 < 100)
            return {TSenseAction::Retry, 1200};
        return {TSenseAction::Fail, 0};
    default:
        return {TSenseAction::Fail, 0};
    }
}

} // namespace burner
