#pragma once
// The command trace (burner.elg): its file, and the text of its lines.
#include "burner/device/SCSIDefs.h"

#include <cstdint>
#include <string>

namespace burner {

// The engine's version text: the first line of the command trace.
extern const char* const BurnerVersion;

// Trace name of an operation code, blank-padded to 22 characters; empty for unnamed codes.
std::string CommandName(uint8_t opcode);

// One line of the command trace (without the CR LF). A pass-through transport's line ends
// with the system error code of the attempt.
std::string FormatTraceLine(const TSRB_ExecSCSICmd& srb, int minute, int second, int millisecond,
                            bool passThrough, uint32_t systemError);

// burner.elg in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
std::string DefaultTracePath();

} // namespace burner
