// The device core of TSCSIDevice: the one command routine every drive command goes through,
// the device handle and the exclusive claim of the selected drive, its mount check, and the
// capability switches.
#include "burner/device/SCSILib.h"

#include "burner/device/CommandTimeOut.h"
#include "burner/device/VirtualRecorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace burner {

TSCSIDevice::TSCSIDevice() : FRecorder(std::make_shared<TVirtualRecorder>()) {}

// The claim is released first because ReleaseDrive forgets FOpenTransport when it is the claimed
// transport; CloseHandle then closes only a different, unclaimed transport, so no transport is
// closed twice.
TSCSIDevice::~TSCSIDevice() {
    ReleaseDrive();
    CloseHandle();
    CloseTrace();
}

// Any earlier claim is dropped before the new one. ENODEV comes back when no transport is selected
// or the drive list is not built. On success the claimed transport also becomes the open one, so
// CloseHandle and CloseFH leave it open until ReleaseDrive. Otherwise the transport's error code
// is returned unchanged.
uint32_t TSCSIDevice::ClaimDrive() {
    ReleaseDrive();
    TScsiTransport* transport = CurrentTransport();
    if (!transport || !DrivesListed)
        return ENODEV;
    CloseHandle();
    const uint32_t error = transport->Claim();
    if (error == 0) {
        FClaimed = transport;
        FOpenTransport = transport;
    }
    return error;
}

// With no claim both pointers are null, so this only resets them. An open transport that is the
// claimed one is forgotten here, so CloseHandle will not later call Close on a released transport.
void TSCSIDevice::ReleaseDrive() {
    if (FClaimed)
        FClaimed->Release();
    if (FOpenTransport == FClaimed)
        FOpenTransport = nullptr;
    FClaimed = nullptr;
}

std::string TSCSIDevice::SelectedDevicePath() {
    TScsiTransport* transport = CurrentTransport();
    return transport ? transport->DevicePath() : std::string();
}

// Returns an empty string when no drive is selected or FMountInfoPath cannot be opened. Otherwise
// the whole file is read in 4 KB chunks and searched as text.
std::string TSCSIDevice::MountPoint() {
    const std::string device = SelectedDevicePath();
    if (device.empty())
        return {};
    std::FILE* f = std::fopen(FMountInfoPath.c_str(), "rb");
    if (!f)
        return {};
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    std::fclose(f);
    return FindMountPoint(text, device);
}

namespace {

// mountinfo writes blanks, tabs, new lines and backslashes in paths as octal escapes.
std::string UnescapeMountField(const std::string& field) {
    // A backslash followed by three digits becomes one character of that octal value; for example
    // "\040" gives 0*64 + 4*8 + 0 = 32, a blank. Any other backslash is copied as it stands.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::string FindMountPoint(const std::string& mountInfoText, const std::string& devicePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // If canonicalizing fails, the path is compared exactly as given.
    const fs::path canonical = fs::weakly_canonical(devicePath, ec);
    const std::string device = ec ? devicePath : canonical.string();
    struct stat st {};
    // Only a block device can be matched by its device number; any other path falls back to
    // comparing mount sources.
    const bool block = ::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    size_t start = 0;
    while (start < mountInfoText.size()) {
        size_t end = mountInfoText.find('\n', start);
        if (end == std::string::npos)
            end = mountInfoText.size();
        const std::string line = mountInfoText.substr(start, end - start);
        start = end + 1;
        // Fields are split on single blanks, so two blanks in a row give an empty field.
        std::vector<std::string> fields;
        for (size_t at = 0; at < line.size();) {
            const size_t next = line.find(' ', at);
            fields.push_back(
                line.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
        // ID parent major:minor root mount-point options [optional...] - type source options
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // Lines with fewer than six fields, with no "-" separator, or with no source two fields
        // after it are skipped. In "... - iso9660 /dev/x ro", dash + 2 is "/dev/x".
        if (fields.size() < 6 || dash == fields.end() || dash + 2 >= fields.end())
            continue;
        const std::string mountPoint = UnescapeMountField(fields[4]);
        const std::string source = UnescapeMountField(*(dash + 2));
        unsigned major = 0, minor = 0;
        // A field such as "11:0" gives major 11 and minor 0, which must equal the device number of
        // the stat'ed block device.
        const bool numbers = std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) == 2;
        if (block && numbers && major == ::major(st.st_rdev) && minor == ::minor(st.st_rdev))
            return mountPoint;
        // Only absolute-path sources are canonicalized and compared. The first line that matches
        // either way wins, and an empty string means no line matched.
        if (!source.empty() && source[0] == '/') {
            std::error_code sourceError;
            const fs::path sourcePath = fs::weakly_canonical(source, sourceError);
            if ((sourceError ? source : sourcePath.string()) == device)
                return mountPoint;
        }
    }
    return {};
}

void TSCSIDevice::ClearRecord() {
    // Every record field returns to its default except BurnProof and FinalizeDisc, which keep
    // their values across the reset.
    const bool burnProof = BurnProof, finalizeDisc = FinalizeDisc;
    static_cast<TSCSIDeviceRecord&>(*this) = TSCSIDeviceRecord{};
    BurnProof = burnProof;
    FinalizeDisc = finalizeDisc;
}

void TSCSIDevice::CloseHandle() {
    // The claimed transport is never closed here. Only an unclaimed open transport is closed and
    // then forgotten.
    if (FOpenTransport && FOpenTransport != FClaimed)
        FOpenTransport->Close();
    if (FOpenTransport != FClaimed)
        FOpenTransport = nullptr;
}

uint8_t TSCSIDevice::ExecSCSICommand(TSRB_ExecSCSICmd& srb) {
    // 255 in HaID or Target means no drive address is set, so the command fails before any field
    // is touched.
    if (!DrivesListed || HaID == 255 || Target == 255) {
        srb.SRB_Status = SS_ERR;
        return SS_ERR;
    }
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = HaID;
    srb.SRB_Target = Target;
    srb.SRB_Lun = Lun;
    srb.SRB_SenseLen = SenseLength;
    srb.SRB_Status = SS_PENDING;
    srb.SRB_TargStat = 0;
    std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
    // With TV set, a WRITE(10) has its two high LBA bytes cleared, so only bytes 4 and 5 address
    // the write.
    if (TV && srb.CDBByte[0] == scsiop::Write10)
        srb.CDBByte[2] = srb.CDBByte[3] = 0;
    // Each command waits as long as its kind needs, unless the caller chose otherwise.
    srb.SRB_TimeOut = EffectiveTimeOut(srb);

    TScsiTransport* transport = CurrentTransport();
    const int64_t expected = CdbTransferLength(srb.CDBByte);
    // A negative value skips this check, for a CDB whose length it cannot read.
    if (expected >= 0 && int64_t(srb.SRB_BufLen) != expected) {
        // A transfer whose buffer length disagrees with the CDB never goes out: the drive would
        // write or read a different number of sectors than the buffer holds.
        srb.SRB_Status = SS_ERR;
        srb.SRB_TargStat = STATUS_CHKCOND;
        // The refusal looks like drive sense: response code 70h, key Illegal Request, 10
        // additional bytes, ASC 24h.
        srb.SenseArea[0] = 0x70;
        srb.SenseArea[2] = sense::IllegalRequest;
        srb.SenseArea[7] = 10;
        srb.SenseArea[12] = sense::AscInvalidFieldInCdb;
        LastSystemError = 0;
    } else if (!transport) {
        srb.SRB_Status = SS_ERR;
        LastSystemError = ENODEV;
    } else {
        // Every transport's system error is kept: it tells a vanished drive from a refusal.
        LastSystemError = transport->Execute(srb);
        // Remembering the transport lets CloseHandle close it later, unless it is the claimed one.
        FOpenTransport = transport;
    }
    NormalizeSense(srb.SenseArea, sizeof srb.SenseArea);

    TraceCommand(srb, transport && transport->IsPassThrough());

    // TargetBusy is set only for a failed command whose target status is BUSY.
    TargetBusy = srb.SRB_Status != SS_PENDING && srb.SRB_Status != SS_COMP &&
                 srb.SRB_TargStat == STATUS_BUSY;
    LastHaStat = srb.SRB_Status == SS_COMP ? 0 : srb.SRB_HaStat;
    std::memcpy(&LastSenseInfo, srb.SenseArea, sizeof LastSenseInfo);
    // A zero ASC keeps the previous DeviceError. ASC 3Ah with ASCQ 02h gives 0x3A02.
    if (LastSenseInfo.AddSenseCode != 0)
        DeviceError = uint16_t(LastSenseInfo.AddSenseCode * 256 + LastSenseInfo.AddSenQual);
    // With CloseFH set, an unclaimed handle is closed after each command.
    if (CloseFH)
        CloseHandle();
    return srb.SRB_Status;
}

uint8_t TSCSIDevice::SendCommand(std::initializer_list<uint8_t> cdb, uint8_t flags, void* buffer,
                                 uint32_t length) {
    // A CDB list longer than 16 bytes is cut to 16, the size of CDBByte.
    TSRB_ExecSCSICmd srb =
        MakeCommand(cdb.begin(), uint8_t(std::min<size_t>(cdb.size(), 16)), flags, buffer, length);
    return ExecSCSICommand(srb);
}

// Ids 72, 73 and 77 act rather than ask: open the trace at the default path, close it, or set TV.
// Ids 1–14 report read capabilities, 21–32 write capabilities, and 41–42 test write and underrun
// protection. Any other id returns false.
bool TSCSIDevice::DeviceCan(int id) {
    switch (id) {
    case 72:
        return OpenTrace(DefaultTracePath());
    case 73:
        return CloseTrace();
    case 77:
        TV = true;
        return true;
    case 1:
        return dc.Read_CDR;
    case 2:
        return dc.Read_CDRW;
    case 3:
        return dc.Read_DVDRAM;
    case 4:
        return dc.Read_DVDR;
    case 5:
        return dc.Read_DVDRW;
    case 6:
        return dc.Read_DVDPLUSR;
    case 7:
        return dc.Read_DVDPLUSRW;
    case 8:
        return dc.Read_DVDPLUSRDL;
    case 9:
        return dc.Read_HDDVDROM;
    case 10:
        return dc.Read_HDDVDR;
    case 11:
        return dc.Read_HDDVDRAM;
    case 12:
        return dc.Read_BDROM;
    case 13:
        return dc.Read_BDR;
    case 14:
        return dc.Read_BDRE;
    case 21:
        return dc.Write_CDR;
    case 22:
        return dc.Write_CDRW;
    case 23:
        return dc.Write_DVDRAM;
    case 24:
        return dc.Write_DVDR;
    case 25:
        return dc.Write_DVDRW;
    case 26:
        return dc.Write_DVDPLUSR;
    case 27:
        return dc.Write_DVDPLUSRW;
    case 28:
        return dc.Write_DVDPLUSRDL;
    case 29:
        return dc.Write_HDDVDR;
    case 30:
        return dc.Write_HDDVDRAM;
    case 31:
        return dc.Write_BDR;
    case 32:
        return dc.Write_BDRE;
    case 41:
        return dc.TestWrite;
    case 42:
        return dc.UnderRunProtection;
    default:
        return false;
    }
}

} // namespace burner
