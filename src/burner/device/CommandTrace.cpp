// The command trace (burner.elg): the engine's version, then one line for every command sent
// to a drive with its CDB, the start of its data, its sense and the system error, so that a
// failed burn can be followed command by command.
#include "burner/device/CommandTrace.h"

#include "burner/device/FormatText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace burner {

const char* const BurnerVersion = "Ordavine burning engine 1.0";

namespace {

// Maps an operation code to the name the trace prints; a code not listed comes back as an empty
// string, and the line then shows only its hex value.
const char* RawCommandName(uint8_t op) {
    switch (op) {
    case 0x00:
        return "TEST UNIT READY";
    case 0x01:
        return "REWIND UNIT";
    case 0x03:
        return "REQUEST SENSE";
    case 0x04:
        return "FORMAT UNIT";
    case 0x12:
        return "INQUIRY";
    case 0x1B:
        return "START STOP UNIT";
    case 0x1E:
        return "PREVENT/ALLOW REMOVAL";
    case 0x23:
        return "READ FORMAT CAPACITIES";
    case 0x25:
        return "READ CAPACITY";
    case 0x28:
        return "READ (10)";
    case 0x2A:
        return "WRITE (10)";
    case 0x2B:
        return "SEEK (10)";
    case 0x2E:
        return "WRITE AND VERIFY (10)";
    case 0x2F:
        return "VERIFY (10)";
    case 0x35:
        return "SYNCHRONIZE CACHE";
    case 0x42:
        return "READ SUB-CHANNEL";
    case 0x43:
        return "READ TOC/PMA/ATIP";
    case 0x45:
        return "PLAY AUDIO (10)";
    case 0x46:
        return "GET CONFIGURATION";
    case 0x47:
        return "PLAY AUDIO MSF";
    case 0x4A:
        return "GET EVENT/STATUS NOTIF";
    case 0x4B:
        return "PAUSE/RESUME";
    case 0x4E:
        return "STOP PLAY/SCAN";
    case 0x51:
        return "READ DISC INFORMATION";
    case 0x52:
        return "READ TRACK INFORMATION";
    case 0x53:
        return "RESERVE TRACK";
    case 0x54:
        return "SEND OPC INFORMATION";
    case 0x55:
        return "MODE SELECT (10)";
    case 0x58:
        return "REPAIR TRACK";
    case 0x5A:
        return "MODE SENSE (10)";
    case 0x5B:
        return "CLOSE TRACK/SESSION";
    case 0x5C:
        return "READ BUFFER CAPACITY";
    case 0x5D:
        return "SEND CUE SHEET";
    case 0xA1:
        return "BLANK";
    case 0xA2:
        return "SEND EVENT";
    case 0xA3:
        return "SEND KEY";
    case 0xA4:
        return "REPORT KEY";
    case 0xA5:
        return "PLAY AUDIO (12)";
    case 0xA6:
        return "LOAD/UNLOAD CD/DVD";
    case 0xA7:
        return "SET READ AHEAD";
    case 0xA8:
        return "READ (12)";
    case 0xAA:
        return "WRITE (12)";
    case 0xAC:
        return "GET PERFORMANCE";
    case 0xAD:
        return "READ DVD STRUCTURE";
    case 0xB6:
        return "SET STREAMING";
    case 0xB9:
        return "READ CD MSF";
    case 0xBA:
        return "SCAN";
    case 0xBB:
        return "SET CD SPEED";
    case 0xBD:
        return "MECHANISM STATUS";
    case 0xBE:
        return "READ CD";
    case 0xBF:
        return "SEND DVD STRUCTURE";
    default:
        return "";
    }
}

} // namespace

// Names shorter than 22 characters are padded with blanks so the hex fields after them line up;
// the longest names in the table are exactly 22, and an empty name stays empty rather than
// becoming a blank column.
std::string CommandName(uint8_t opcode) {
    std::string name = RawCommandName(opcode);
    if (!name.empty() && name.size() < 22)
        name.resize(22, ' ');
    return name;
}

std::string FormatTraceLine(const TSRB_ExecSCSICmd& srb, int minute, int second, int millisecond,
                            bool passThrough, uint32_t systemError) {
    std::string line;
    // Runs only when the buffer's address is not a multiple of 4; a null buffer has address 0 and
    // never gets here, so p is not read without data.
    if (reinterpret_cast<uintptr_t>(srb.SRB_BufPointer) % 4 != 0) {
        // The buffer read as text, never past its own length.
        const uint8_t* p = srb.SRB_BufPointer;
        const uint8_t* end = p + srb.SRB_BufLen;
        line += "- NAL -> ";
        // std::find stops at the first zero byte or at end, so the text is at most SRB_BufLen
        // bytes and the buffer needs no terminator.
        line.append(reinterpret_cast<const char*>(p), size_t(std::find(p, end, uint8_t(0)) - p));
        line += ' ';
    }
    // In order: the time of the command, the padded name, the opcode, SRB flags and CDB length,
    // adapter:target:lun, SRB status, and the buffer length as five hex digits (2048 bytes prints
    // as 00800).
    line += FormatText("%02d:%02d:%03d %s (%02X) {%02X:%02X} - %X:%X:%X <%02X> [%05X] ", minute,
                       second, millisecond, CommandName(srb.CDBByte[0]).c_str(), srb.CDBByte[0],
                       srb.SRB_Flags, srb.SRB_CDBLen, srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun,
                       srb.SRB_Status, srb.SRB_BufLen);
    // All 15 CDB bytes after the opcode are printed whatever SRB_CDBLen says, so a 6-byte command
    // shows its unused bytes too.
    for (int i = 1; i < 16; ++i)
        line += FormatText("%02X ", srb.CDBByte[i]);
    line += "| ";
    if (srb.SRB_BufPointer) {
        // At most the first 100 data bytes are shown: a 2048-byte READ prints 100, a 36-byte
        // answer prints all 36.
        const uint32_t n = std::min<uint32_t>(100, srb.SRB_BufLen);
        for (uint32_t i = 0; i < n; ++i)
            line += FormatText("%02X ", srb.SRB_BufPointer[i]);
    }
    // Bytes 12 and 13 of fixed-format sense data are the ASC and ASCQ.
    line += FormatText("%02X:%02X", srb.SenseArea[12], srb.SenseArea[13]);
    if (passThrough)
        line += FormatText(", %u", systemError);
    return line;
}

// Empty variables count as unset; with neither XDG_CACHE_HOME nor HOME the system's temporary
// folder is used.
std::string DefaultTracePath() {
    namespace fs = std::filesystem;
    fs::path folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        folder = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = fs::path(home) / ".cache";
    else
        folder = fs::temp_directory_path();
    return (folder / "burner.elg").string();
}

} // namespace burner
