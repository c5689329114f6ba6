/*
 * Turns a failed drive command into an engine error number with a readable detail, and turns such
 * a number back into the message shown to the user. DriveFailure first checks how the last answer
 * failed (drive gone, timeout, transport), since those carry no sense data. Otherwise it combines
 * ASC and ASCQ into the number and describes the sense key and codes. EngineErrorText phrases each
 * engine number and prints any other number as a hardware error.
 */
#include "burner/EngineErrors.h"

#include "burner/device/SCSILib.h"

#include <cstring>

namespace burner {

TEngineError DriveFailure(const TSCSIDevice& Device, const std::string& Doing) {
    // LastAnswer(false) classifies the last command's answer; the three kinds handled here map
    // straight to engine numbers before any sense data is read.
    switch (Device.LastAnswer(false)) {
    case TAnswerKind::DriveGone:
        return {ErrorDriveGone, Doing};
    case TAnswerKind::TimedOut:
        return {ErrorDriveTimedOut, Doing};
    case TAnswerKind::TransportFailed:
        // The detail leads with the system's errno text when LastSystemError is nonzero, else a
        // fixed phrase, and always ends with " while " and Doing.
        return {ErrorTransport,
                (Device.LastSystemError != 0
                     ? std::string(std::strerror(static_cast<int>(Device.LastSystemError)))
                     : std::string("the adapter reported a failure")) +
                    " while " + Doing};
    default:
        break;
    }
    const TSENSE& s = Device.LastSenseInfo;
    // ASC goes in the high byte and ASCQ in the low one: ASC 0Ch with ASCQ 00h gives 0x0C00, that
    // is 3072.
    const std::uint32_t code = static_cast<std::uint32_t>(s.AddSenseCode) * 256 + s.AddSenQual;
    // Sense with neither a key nor ASC/ASCQ gives nothing to describe, so only the step becomes
    // the detail.
    if (code == 0 && s.Key() == 0)
        return {ErrorNoReason, Doing};
    // A deferred error is the answer to an earlier write that the drive only now reports.
    const std::string what = DescribeSense(s.Key(), s.AddSenseCode, s.AddSenQual) +
                             (s.Deferred() ? ", reported late for an earlier write," : "");
    // A sense key with zero ASC/ASCQ would give code 0, which EngineErrorText treats as no error,
    // so ErrorNoReason is used instead while the sense description is kept.
    return {code != 0 ? code : ErrorNoReason, what + " while " + Doing};
}

std::string EngineErrorText(std::uint32_t Code, const std::string& Detail) {
    // The parenthesised detail is built only when there is one, so an empty detail leaves no empty
    // "()".
    const std::string paren = Detail.empty() ? std::string() : " (" + Detail + ")";
    switch (Code) {
    // Numbers 0 to 4 get no text here.
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return {};
    case ErrorDriveGone:
        return "the drive stopped answering" + paren;
    case ErrorDriveInUse:
        return "the drive is in use by another program";
    case ErrorDiscMounted:
        // These two messages are built around Detail itself and read as sentences only when a
        // Detail is given.
        return "the disc in the drive is mounted at " + Detail + "; unmount it first";
    case ErrorUnsupportedDisc:
        return Detail + " discs cannot be burned by this program";
    case ErrorDiscTooSmall:
        return "the disc is too small: " + Detail;
    case ErrorDriveTimedOut:
        return "the drive did not answer in time" + paren;
    case ErrorTransport:
        return "the command did not reach the drive: " + Detail;
    case ErrorNotFinalized:
        return "the drive did not finalise the disc" + paren;
    case ErrorLayerBreak:
        return "the layer break cannot be set: " + Detail;
    case ErrorVerifyMismatch:
        return "the disc does not read back as written: " + Detail;
    case ErrorNoReason:
        return "the drive reported a failure without a reason" + paren;
    default:
        // Every other number, drive sense codes included, is printed in decimal, e.g. 3072 as
        // "Hardware Error 3072".
        return "Hardware Error " + std::to_string(Code) + (Detail.empty() ? "" : ": " + Detail);
    }
}

} // namespace burner
