// The virtual recorder's kinds of disc: their sizes, MMC profiles, speeds and default write
// parameters, and the speed commands (SET CD SPEED, SET STREAMING) that choose among them.
#include "burner/device/VirtualRecorderParts.h"

namespace burner {

using namespace recorder;

namespace {

// Speeds in kB/s (1x: CD 176.4, DVD 1385, BD 4495).
const std::vector<uint16_t> DVDReadSpeeds = {5540, 11080, 16620, 22160};
// Every list rises from slowest to fastest and none is empty, which PickSpeed and ResetSpeeds rely
// on. By the 1x figures above, 22160 is DVD 16x and 8467 is CD 48x.
const std::vector<uint16_t> DVDRWriteSpeeds = {2770, 5540, 11080, 22160};
const std::vector<uint16_t> DVDPlusRWriteSpeeds = {3324, 5540, 11080, 22160};
const std::vector<uint16_t> DVDPlusRDLWriteSpeeds = {3324, 5540, 11080};
const std::vector<uint16_t> DVDPlusRWWriteSpeeds = {3324, 5540, 11080};
const std::vector<uint16_t> DVDRWWriteSpeeds = {2770, 5540, 8310};
const std::vector<uint16_t> DVDRAMWriteSpeeds = {2770, 4155, 6925, 16620};
const std::vector<uint16_t> BDReadSpeeds = {8990, 17980, 35960};
const std::vector<uint16_t> BDRWriteSpeeds = {8990, 17980, 26970, 35960};
const std::vector<uint16_t> BDREWriteSpeeds = {8990};
const std::vector<uint16_t> CDReadSpeeds = {1764, 3528, 7056, 8467};
const std::vector<uint16_t> CDRWriteSpeeds = {1764, 3528, 5645, 8467};

// Chooses the fastest listed speed not above the request, or the slowest when every entry is above
// it. A request of 0xFFFF or more gives the fastest. With DVDRWriteSpeeds, 10000 gives 5540 and
// 1000 gives 2770.
uint16_t PickSpeed(const std::vector<uint16_t>& speeds, uint32_t requested) {
    if (requested >= 0xFFFF)
        return speeds.back();
    uint16_t chosen = speeds.front();
    for (uint16_t s : speeds)
        if (s <= requested)
            chosen = s;
    return chosen;
}

} // namespace

// DVD-ROM and restricted-overwrite DVD-RW are not listed; Sequential adds DVD-ROM when answering.
bool recorder::SequentialKind(TMedium kind) {
    switch (kind) {
    case mtDVDR:
    case mtDVDRWSR:
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
    case mtBDRSR:
    case mtCDR:
    case mtCDRW:
        return true;
    default:
        return false;
    }
}

// Returns 0 for mtUNKNOWN and any kind not listed.
uint32_t TVirtualRecorder::NominalCapacity(TMedium kind) {
    switch (kind) {
    case mtDVDR:
    case mtDVDROM:
        return 2298496;
    case mtDVDPLUSR:
    case mtDVDPLUSRW:
        return 2295104;
    case mtDVDPLUSRDL:
        return 4173824;
    case mtDVDRW:
    case mtDVDRWSR:
    case mtDVDRWRO:
        return 2297888;
    case mtDVDRAM:
        return 2236704;
    case mtBDRSR:
        return 12219392;
    case mtBDRE:
        return 11826176;
    case mtCDR:
    case mtCDRW:
        return 359849;
    default:
        return 0;
    }
}

// --- Kinds of disc ------------------------------------------------------------------------------

bool TVirtualRecorder::Sequential() const {
    // A DVD-ROM answers as a finalised write-once disc does.
    return FDisc.Kind == mtDVDROM || SequentialKind(FDisc.Kind);
}

// These are kinds written at any address. Their formatted flag decides GET CONFIGURATION's
// random-writable feature and the capacity type in READ FORMAT CAPACITIES.
bool TVirtualRecorder::RandomWritable() const {
    switch (FDisc.Kind) {
    case mtDVDPLUSRW:
    case mtDVDRAM:
    case mtDVDRWRO:
    case mtBDRE:
        return true;
    default:
        return false;
    }
}

bool TVirtualRecorder::IsCD() const {
    return FDisc.Kind == mtCDR || FDisc.Kind == mtCDRW;
}
bool TVirtualRecorder::IsBD() const {
    return FDisc.Kind == mtBDRSR || FDisc.Kind == mtBDRE;
}
// Every loaded kind that is neither CD nor BD counts as a DVD, DVD-ROM included.
bool TVirtualRecorder::IsDVD() const {
    return !IsCD() && !IsBD() && FDisc.Kind != mtUNKNOWN;
}

// Answers 0 with the tray open even when a disc is loaded, and the override applies only while a
// disc is present. GET CONFIGURATION marks the returned code as current in its profile list.
uint16_t TVirtualRecorder::Profile() const {
    if (FTrayOpen)
        return 0;
    if (FProfileOverride != 0 && FDisc.Kind != mtUNKNOWN)
        return FProfileOverride;
    switch (FDisc.Kind) {
    case mtCDR:
        return 0x09;
    case mtCDRW:
        return 0x0A;
    case mtDVDROM:
        return 0x10;
    case mtDVDR:
        return 0x11;
    case mtDVDRAM:
        return 0x12;
    case mtDVDRWRO:
        return 0x13;
    case mtDVDRWSR:
        return 0x14;
    case mtDVDPLUSRW:
        return 0x1A;
    case mtDVDPLUSR:
        return 0x1B;
    case mtDVDPLUSRDL:
        return 0x2B;
    case mtBDRSR:
        return 0x41;
    case mtBDRE:
        return 0x43;
    default:
        return 0;
    }
}

// The default covers DVD-R, DVD-ROM and an empty drive, so a list is always returned.
const std::vector<uint16_t>& TVirtualRecorder::WriteSpeeds() const {
    switch (FDisc.Kind) {
    case mtDVDPLUSR:
        return DVDPlusRWriteSpeeds;
    case mtDVDPLUSRDL:
        return DVDPlusRDLWriteSpeeds;
    case mtDVDPLUSRW:
        return DVDPlusRWWriteSpeeds;
    case mtDVDRWSR:
    case mtDVDRWRO:
        return DVDRWWriteSpeeds;
    case mtDVDRAM:
        return DVDRAMWriteSpeeds;
    case mtBDRSR:
        return BDRWriteSpeeds;
    case mtBDRE:
        return BDREWriteSpeeds;
    case mtCDR:
    case mtCDRW:
        return CDRWriteSpeeds;
    default:
        return DVDRWriteSpeeds;
    }
}

const std::vector<uint16_t>& TVirtualRecorder::ReadSpeeds() const {
    if (IsCD())
        return CDReadSpeeds;
    if (IsBD())
        return BDReadSpeeds;
    return DVDReadSpeeds;
}

// Reads FDisc.Kind, so it gives the new disc's fastest speeds only when called after the disc is
// set.
void TVirtualRecorder::ResetSpeeds() {
    FCurRead = ReadSpeeds().back();
    FCurWrite = WriteSpeeds().back();
}

// Page code and length 0x32 fill the first two bytes. The write type sits in byte 2's low bits (1
// on a CD, 0 otherwise), and the track mode sits in byte 3: 5 on DVD-R and sequential DVD-RW, as
// READ TRACK INFORMATION also reports.
void TVirtualRecorder::DefaultPage05() {
    std::memset(FPage05, 0, sizeof FPage05);
    FPage05[0] = 0x05;
    FPage05[1] = 0x32;
    const bool dashR = FDisc.Kind == mtDVDR || FDisc.Kind == mtDVDRWSR;
    FPage05[2] = 0x40 | (IsCD() ? 1 : 0);
    FPage05[3] = dashR ? 0x05 : 0x04;
    FPage05[4] = 8;
    PutBE16(FPage05 + 14, 150);
}

// Read speed comes from CDB bytes 2-3 and write speed from 4-5, big-endian, each rounded down to a
// listed speed. This command never fails.
void TVirtualRecorder::SetCDSpeed(TSRB_ExecSCSICmd& srb, TAnswer&) {
    FCurRead = PickSpeed(ReadSpeeds(), GetBE16(srb.CDBByte + 2));
    FCurWrite = PickSpeed(WriteSpeeds(), GetBE16(srb.CDBByte + 4));
}

// Only a single 28-byte descriptor in the data buffer is taken. An end (bytes 8-11) below the
// start (bytes 4-7) is refused, and so is a zero time, which would otherwise be a divisor below.
void TVirtualRecorder::SetStreaming(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    const uint16_t length = GetBE16(srb.CDBByte + 9);
    if (srb.CDBByte[8] != 0 || length != 28 || srb.SRB_BufLen < 28 || !srb.SRB_BufPointer) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    const uint8_t* d = srb.SRB_BufPointer;
    const uint32_t readSize = GetBE32(d + 12), readTime = GetBE32(d + 16);
    const uint32_t writeSize = GetBE32(d + 20), writeTime = GetBE32(d + 24);
    if (readTime == 0 || writeTime == 0 || GetBE32(d + 8) < GetBE32(d + 4)) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    // Size times 1000 over time is compared with the kB/s lists. For example, writeSize 11080 over
    // writeTime 1000 gives 11080 on DVD+R. The 64-bit product keeps large sizes from overflowing.
    FCurRead = PickSpeed(ReadSpeeds(), uint32_t(uint64_t(readSize) * 1000 / readTime));
    FCurWrite = PickSpeed(WriteSpeeds(), uint32_t(uint64_t(writeSize) * 1000 / writeTime));
    FStreaming.assign(d, d + 28);
}

} // namespace burner
