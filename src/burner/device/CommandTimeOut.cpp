// The time-out of each command, in one place.
#include "burner/device/CommandTimeOut.h"

namespace burner {

namespace {

// FORMAT UNIT's immediate bit sits in the header of its parameter list, and counts only when
// the list says its options are valid (FOV). Without a list the drive formats before answering.
bool FormatAnswersAtOnce(const TSRB_ExecSCSICmd& srb) {
    if (!srb.DataOut() || !srb.SRB_BufPointer || srb.SRB_BufLen < 4)
        return false;
    const uint8_t options = srb.SRB_BufPointer[1];
    return (options & 0x80) != 0 && (options & 0x02) != 0;
}

} // namespace

uint32_t CommandTimeOut(const TSRB_ExecSCSICmd& srb) {
    switch (srb.CDBByte[0]) {
    case scsiop::TestUnitReady:
    case scsiop::RequestSense:
    case scsiop::Inquiry:
    case scsiop::PreventAllow:
    case scsiop::ReadFormatCapacities:
    case scsiop::ReadCapacity:
    case 0x42: // READ SUB-CHANNEL
    case scsiop::ReadTOC:
    case scsiop::GetConfiguration:
    case 0x4A: // GET EVENT STATUS NOTIFICATION
    case scsiop::ReadDiscInformation:
    case scsiop::ReadTrackInformation:
    case scsiop::ModeSelect10:
    case scsiop::ModeSense10:
    case scsiop::ReadBufferCapacity:
    case 0xA3: // SEND KEY
    case 0xA4: // REPORT KEY
    case 0xAC: // GET PERFORMANCE
    case scsiop::ReadDVDStructure:
    case scsiop::SetStreaming:
    case scsiop::SetCDSpeed:
    case 0xBD: // MECHANISM STATUS
    case scsiop::SendDVDStructure:
        return timeOut::Query;
    case scsiop::SynchronizeCache:
    case scsiop::ReserveTrack:
    case scsiop::CloseTrackSession:
    case 0x54: // SEND OPC INFORMATION: the drive calibrates its laser
    case 0x58: // REPAIR TRACK
        return timeOut::Recording;
    case scsiop::FormatUnit:
        return FormatAnswersAtOnce(srb) ? timeOut::Recording : timeOut::Erase;
    case scsiop::Blank:
        return (srb.CDBByte[1] & 0x10) != 0 ? timeOut::Recording : timeOut::Erase;
    default: // READ, WRITE, VERIFY, START STOP UNIT, and what the engine does not know
        return timeOut::Transfer;
    }
}

} // namespace burner
