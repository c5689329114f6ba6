/*
 * Runs drive commands through the Linux SG_IO ioctl and finds the system's optical drives in
 * sysfs. BuildSgIoRequest checks a command block and turns it into an sg_io_hdr_t. Execute opens
 * the device node when needed and issues the ioctl, and DecodeSgIoAnswer writes the status, host
 * state and normalized sense back into the same block. The transport keeps one file descriptor:
 * Open reuses it, Close drops it unless the drive is claimed, and Claim reopens it with O_EXCL
 * until Release. FindOpticalDrives lists the sr nodes in number order, with the SCSI address taken
 * from each node's device link.
 */
#include "burner/device/SgIoTransport.h"

#include "burner/device/CommandTimeOut.h"
#include "burner/device/SenseDecoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace burner {

// Only read and write opcodes with a block count yield a byte length, blocks x SectorSize. For
// example, READ(10) with 16 in bytes 7-8 expects 16 x SectorSize bytes. Every other opcode gives
// -1, meaning its length is not checked.
int64_t CdbTransferLength(const uint8_t* cdb) {
    switch (cdb[0]) {
    case scsiop::Read10:
    case scsiop::Write10:
    case 0x2E: // WRITE AND VERIFY (10)
        return int64_t(GetBE16(cdb + 7)) * SectorSize;
    case 0xA8: // READ (12)
    case 0xAA: // WRITE (12)
        return int64_t(GetBE32(cdb + 6)) * SectorSize;
    default:
        return -1;
    }
}

// Refuses a block that both reads and writes, and a CDB length outside 1 to 16. Also refuses a
// read or write whose buffer length or direction disagrees with its CDB, and a data transfer with
// a null buffer.
bool BuildSgIoRequest(TSRB_ExecSCSICmd& srb, sg_io_hdr_t& hdr, uint8_t* senseBuffer) {
    std::memset(&hdr, 0, sizeof hdr);
    const bool in = srb.DataIn(), out = srb.DataOut();
    if (in && out)
        return false;
    if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > 16)
        return false;
    const int64_t expected = CdbTransferLength(srb.CDBByte);
    if (expected >= 0) {
        const bool isRead = srb.CDBByte[0] == scsiop::Read10 || srb.CDBByte[0] == 0xA8;
        if (int64_t(srb.SRB_BufLen) != expected || (expected > 0 && !(isRead ? in : out)))
            return false;
    }
    if ((in || out) && srb.SRB_BufLen > 0 && srb.SRB_BufPointer == nullptr)
        return false;
    hdr.interface_id = 'S';
    if (in && srb.SRB_BufLen > 0)
        hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    else if (out && srb.SRB_BufLen > 0)
        hdr.dxfer_direction = SG_DXFER_TO_DEV;
    else
        hdr.dxfer_direction = SG_DXFER_NONE;
    hdr.cmd_len = srb.SRB_CDBLen;
    // The sense length falls back to SenseLength when the block leaves it 0, and is capped at 32,
    // the size of the buffer Execute passes in.
    hdr.mx_sb_len = std::min<uint8_t>(srb.SRB_SenseLen ? srb.SRB_SenseLen : SenseLength, 32);
    hdr.dxfer_len = hdr.dxfer_direction == SG_DXFER_NONE ? 0 : srb.SRB_BufLen;
    hdr.dxferp = hdr.dxfer_direction == SG_DXFER_NONE ? nullptr : srb.SRB_BufPointer;
    hdr.cmdp = srb.CDBByte;
    hdr.sbp = senseBuffer;
    // EffectiveTimeOut gives seconds, and SG_IO takes milliseconds.
    hdr.timeout = EffectiveTimeOut(srb) * 1000u; // milliseconds
    return true;
}

void DecodeSgIoAnswer(const sg_io_hdr_t& hdr, bool ioctlSucceeded, const uint8_t* senseBuffer,
                      TSRB_ExecSCSICmd& srb) {
    std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
    // After a failed ioctl nothing in hdr is meaningful, so only the error status is set. The
    // errno reaches the caller through Execute's return value.
    if (!ioctlSucceeded) {
        srb.SRB_Status = SS_ERR;
        srb.SRB_TargStat = 0;
        srb.SRB_HaStat = 0;
        return;
    }
    srb.SRB_HaStat = uint8_t(hdr.host_status);
    // The driver gave up waiting (DRIVER_TIMEOUT): the same as the adapter timing out.
    if (srb.SRB_HaStat == hostStatus::Ok && (hdr.driver_status & 0x0F) == 0x06)
        srb.SRB_HaStat = hostStatus::TimeOut;
    // DRIVER_SENSE alone only says that sense bytes came back with a CHECK CONDITION.
    const bool driverOk = (hdr.driver_status & 0x0F) == 0 || (hdr.driver_status & 0x0F) == 0x08;
    // Success needs a GOOD target status, no host error, and a driver status that is either none
    // or only DRIVER_SENSE.
    if (hdr.status == 0 && hdr.host_status == 0 && driverOk && srb.SRB_HaStat == 0) {
        srb.SRB_Status = SS_COMP;
        srb.SRB_TargStat = STATUS_GOOD;
        return;
    }
    srb.SRB_Status = SS_ERR;
    srb.SRB_TargStat = hdr.status;
    // No more sense is copied than the driver wrote, the block holds, or the request allowed.
    const size_t n = std::min<size_t>({hdr.sb_len_wr, SenseLength, hdr.mx_sb_len});
    if (senseBuffer && n > 0) {
        std::memcpy(srb.SenseArea, senseBuffer, n);
        NormalizeSense(srb.SenseArea, n);
    }
}

TSgIoTransport::TSgIoTransport(std::string devicePath, TIoctlFunction ioctlFunction)
    : FDevicePath(std::move(devicePath)), FIoctl(std::move(ioctlFunction)) {
    // Without a supplied function the system ioctl is used; tests pass their own to answer without
    // a drive.
    if (!FIoctl)
        FIoctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
}

TSgIoTransport::~TSgIoTransport() {
    Release();
}

uint32_t TSgIoTransport::Open() {
    // An open handle is reused, so Execute opens the node only on the first command after a Close.
    if (FFd >= 0)
        return 0;
    FReadWriteError = 0;
    const int exclusive = FExclusive ? O_EXCL : 0;
    FFd = ::open(FDevicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | exclusive);
    if (FFd >= 0) {
        FReadOnly = false;
        return 0;
    }
    FReadWriteError = uint32_t(errno);
    // Busy means someone else holds the drive: a read-only open would not change that.
    if (FExclusive && FReadWriteError == EBUSY)
        return EBUSY;
    // A drive refused for read-write (for example EACCES) is tried read-only, and FReadOnly
    // records which open worked.
    FFd = ::open(FDevicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | exclusive);
    if (FFd >= 0) {
        FReadOnly = true;
        return 0;
    }
    return uint32_t(errno);
}

void TSgIoTransport::Close() {
    // While claimed the handle is what keeps the drive ours: it stays open until Release.
    if (FExclusive)
        return;
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

uint32_t TSgIoTransport::Claim() {
    // The flag is cleared first so that Close really closes a shared handle, which is then
    // reopened with O_EXCL. On failure the flag is dropped, so later opens go back to sharing the
    // drive.
    FExclusive = false;
    Close();
    FExclusive = true;
    const uint32_t error = Open();
    if (error != 0)
        FExclusive = false;
    return error;
}

void TSgIoTransport::Release() {
    FExclusive = false;
    Close();
}

uint32_t TSgIoTransport::Execute(TSRB_ExecSCSICmd& srb) {
    std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
    srb.SRB_TargStat = 0;
    if (const uint32_t error = Open(); error != 0) {
        srb.SRB_Status = SS_ERR;
        return error;
    }
    sg_io_hdr_t hdr;
    uint8_t senseBuffer[32] = {};
    if (!BuildSgIoRequest(srb, hdr, senseBuffer)) {
        srb.SRB_Status = SS_ERR;
        return EINVAL;
    }
    int result;
    // The ioctl is repeated when a signal interrupts it.
    do
        result = FIoctl(FFd, SG_IO, &hdr);
    while (result < 0 && errno == EINTR);
    // The ioctl's errno is returned beside the decoded status, so a caller can tell a failed send
    // from a drive's error answer.
    const uint32_t error = result < 0 ? uint32_t(errno) : 0;
    DecodeSgIoAnswer(hdr, result >= 0, senseBuffer, srb);
    return error;
}

namespace {

bool ReadSmallNumber(const std::filesystem::path& file, int& value) {
    std::ifstream in(file);
    return bool(in >> value);
}

} // namespace

std::vector<TFoundDrive> FindOpticalDrives(const std::string& sysClassBlock,
                                           const std::string& devDir) {
    namespace fs = std::filesystem;
    std::vector<std::pair<unsigned long, TFoundDrive>> found;
    std::error_code ec;
    // An error opening or walking the folder ends the scan with what was found so far; a missing
    // folder gives an empty list.
    for (fs::directory_iterator it(sysClassBlock, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string node = it->path().filename().string();
        // Only "sr" followed by 1 to 9 digits counts: sr0 and sr12 pass, while sr, srA and sda do
        // not.
        if (node.size() < 3 || node.size() > 11 || node.compare(0, 2, "sr") != 0 ||
            !std::all_of(node.begin() + 2, node.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        TFoundDrive drive;
        drive.Node = node;
        drive.DevicePath = (fs::path(devDir) / node).string();
        const fs::path device = it->path() / "device";
        // The type stays 5 when the type file is missing or holds no number.
        int type = 5;
        if (ReadSmallNumber(device / "type", type))
            drive.DeviceType = uint8_t(type);
        // The device link ends in the SCSI address "host:channel:target:lun".
        std::error_code linkError;
        const fs::path target = fs::read_symlink(device, linkError);
        unsigned h, c, t, l;
        char tail;
        // Exactly four numbers with nothing after them are accepted. For example, "2:0:1:0" gives
        // host 2, target 1 and lun 0, while "2:0:1:0x" reads five items and leaves HasAddress
        // false.
        if (!linkError &&
            std::sscanf(target.filename().string().c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l,
                        &tail) == 4 &&
            h < 255 && t < 255 && l < 256) {
            drive.HasAddress = true;
            drive.Host = uint8_t(h);
            drive.Channel = uint8_t(c);
            drive.Target = uint8_t(t);
            drive.Lun = uint8_t(l);
        }
        found.emplace_back(std::stoul(node.substr(2)), std::move(drive));
    }
    // Sorting by the number after "sr" puts sr2 before sr10, whatever order the directory lists
    // them in.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TFoundDrive> drives;
    for (auto& [number, drive] : found)
        drives.push_back(std::move(drive));
    return drives;
}

} // namespace burner
