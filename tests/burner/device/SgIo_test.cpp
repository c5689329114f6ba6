// The SG_IO transport: the request built for each direction, the refusal of transfers whose
// length disagrees with the CDB, and the decoding of status and sense, all through the
// replaceable ioctl entry point.
#include "DeviceTestSupport.h"

#include "burner/device/CommandTimeOut.h"

#include <cerrno>
#include <scsi/sg.h>

using namespace burner;
using devtest::TTempDir;

namespace {

// The CDB length comes from the initializer list, so a 6-, 10- or 12-byte CDB can be written
// inline.
TSRB_ExecSCSICmd Command(std::initializer_list<uint8_t> cdb, uint8_t flags, void* buffer,
                         uint32_t length) {
    return MakeCommand(cdb.begin(), uint8_t(cdb.size()), flags, buffer, length);
}

// What the ioctl stand-in saw, and what it answers.
struct TFakeIoctl {
    // push_back(*h) stores a copy of the header. Its pointer fields still point into the caller's
    // buffers, so tests read only the scalar fields of the stored copies.
    std::vector<sg_io_hdr_t> Requests;
    std::vector<std::vector<uint8_t>> Cdbs;
    // A negative Result makes the fake set errno and return at once, leaving the header untouched,
    // as a failing ioctl would.
    int Result = 0;
    int Errno = 0;
    uint8_t Status = 0, HostStatus = 0, DriverStatus = 0;
    std::vector<uint8_t> Sense;

    TIoctlFunction Function() {
        return [this](int, unsigned long request, void* arg) -> int {
            EXPECT_EQ(request, (unsigned long)SG_IO);
            auto* h = static_cast<sg_io_hdr_t*>(arg);
            Requests.push_back(*h);
            Cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
            if (Result < 0) {
                errno = Errno;
                return Result;
            }
            h->status = Status;
            // masked_status is the status shifted right by one bit, as the sg header defines it.
            h->masked_status = Status >> 1;
            h->host_status = HostStatus;
            h->driver_status = DriverStatus;
            // Only as many sense bytes as the request allows are copied, and sb_len_wr reports
            // that count. A 32-byte sense is therefore cut to the 24 the request offers.
            const size_t n = std::min<size_t>(Sense.size(), h->mx_sb_len);
            if (n)
                std::memcpy(h->sbp, Sense.data(), n);
            h->sb_len_wr = uint8_t(n);
            return 0;
        };
    }
};

} // namespace

// Each request takes its transfer length from the CDB rather than trusting the SRB alone: 2 blocks
// × 2048 = 4096 for the READ (10).
TEST(SgIoRequest, BuiltForEachDirection) {
    std::vector<uint8_t> buffer(32 * 2048);
    uint8_t sense[32];
    sg_io_hdr_t h;

    auto read = Command({0x28, 0, 0, 0, 0x10, 0, 0, 0, 2, 0}, SRB_READ, buffer.data(), 4096);
    ASSERT_TRUE(BuildSgIoRequest(read, h, sense));
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(h.dxfer_len, 4096u); // 2 blocks x 2048
    EXPECT_EQ(h.dxferp, buffer.data());
    EXPECT_EQ(h.cmd_len, 10);
    EXPECT_EQ(h.cmdp, read.CDBByte);
    EXPECT_EQ(h.mx_sb_len, 24);
    EXPECT_EQ(h.sbp, sense);
    // The command's time-out is in seconds and is multiplied by 1000 for the request's
    // milliseconds.
    EXPECT_EQ(h.timeout, timeOut::Transfer * 1000u); // a READ's own, in milliseconds

    // 32 blocks × 2048 = 65536 bytes.
    auto write = Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 32, 0}, SRB_WRITE, buffer.data(), 65536);
    ASSERT_TRUE(BuildSgIoRequest(write, h, sense));
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(h.dxfer_len, 65536u);

    // With no data direction, the buffer and the length of 100 are both dropped: the pointer is
    // null and the length is zero.
    auto none = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, buffer.data(), 100);
    ASSERT_TRUE(BuildSgIoRequest(none, h, sense));
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
    EXPECT_EQ(h.dxfer_len, 0u);
    EXPECT_EQ(h.dxferp, nullptr);
    EXPECT_EQ(h.cmd_len, 6);

    // Byte 8 of this CDB holds the parameter length 60, which matches the buffer. An explicit
    // SRB_TimeOut of 30 replaces the command's own time-out and becomes 30000 ms.
    auto select = Command({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, SRB_WRITE, buffer.data(), 60);
    select.SRB_TimeOut = 30;
    ASSERT_TRUE(BuildSgIoRequest(select, h, sense));
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(h.dxfer_len, 60u);
    EXPECT_EQ(h.timeout, 30000u);

    auto blank = Command({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    ASSERT_TRUE(BuildSgIoRequest(blank, h, sense));
    EXPECT_EQ(h.cmd_len, 12);
}

// Each case is refused: the CDB's transfer length disagrees with the buffer, the direction does
// not match the opcode, both directions are set, or a length is given with no buffer. The READ
// (12) case asks for 3 blocks in bytes 6 to 9, which is 6144 bytes against 4096.
TEST(SgIoRequest, TransfersThatDisagreeWithTheirCdbAreRefused) {
    std::vector<uint8_t> buffer(65536);
    uint8_t sense[32];
    sg_io_hdr_t h;
    struct TCase {
        const char* Name;
        TSRB_ExecSCSICmd Srb;
    } cases[] = {
        {"READ short buffer",
         Command({0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, SRB_READ, buffer.data(), 2048)},
        {"WRITE long buffer",
         Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SRB_WRITE, buffer.data(), 4096)},
        {"WRITE sent as data in",
         Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SRB_READ, buffer.data(), 2048)},
        {"READ sent as data out",
         Command({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SRB_WRITE, buffer.data(), 2048)},
        {"READ (12) short",
         Command({0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, SRB_READ, buffer.data(), 4096)},
        {"both directions",
         Command({0x12, 0, 0, 0, 64, 0}, SRB_READ | SRB_WRITE, buffer.data(), 64)},
        {"no buffer", Command({0x12, 0, 0, 0, 64, 0}, SRB_READ, nullptr, 64)},
    };
    for (auto& c : cases)
        EXPECT_FALSE(BuildSgIoRequest(c.Srb, h, sense)) << c.Name;

    // Through the transport: the ioctl is never reached.
    TTempDir dir;
    std::ofstream(dir / "sr0") << "";
    TFakeIoctl fake;
    TSgIoTransport transport(dir / "sr0", fake.Function());
    auto srb = Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, SRB_WRITE, buffer.data(), 2048);
    // The refusal comes back from Execute as EINVAL with SS_ERR, and no request reaches the ioctl.
    EXPECT_EQ(transport.Execute(srb), uint32_t(EINVAL));
    EXPECT_EQ(srb.SRB_Status, SS_ERR);
    EXPECT_TRUE(fake.Requests.empty());
}

TEST(SgIoAnswer, StatusAndSenseDecoding) {
    TTempDir dir;
    std::ofstream(dir / "sr0") << "";
    TFakeIoctl fake;
    TSgIoTransport transport(dir / "sr0", fake.Function());
    uint8_t data[64];

    auto good = Command({0x12, 0, 0, 0, 64, 0}, SRB_READ, data, 64);
    // Execute returns the system error of the call, not the SCSI outcome. Zero here means the
    // ioctl succeeded, and SRB_Status carries the command's result.
    EXPECT_EQ(transport.Execute(good), 0u);
    EXPECT_EQ(good.SRB_Status, SS_COMP);
    EXPECT_EQ(good.SRB_TargStat, 0);
    EXPECT_TRUE(transport.IsOpen());
    EXPECT_FALSE(transport.IsReadOnly());

    // CHECK CONDITION: the first 24 sense bytes come back, no more.
    fake.Status = STATUS_CHKCOND;
    fake.DriverStatus = 0x08; // driver sense
    fake.Sense.assign(32, 0xEE);
    fake.Sense[0] = 0x70;
    fake.Sense[2] = 0x03;
    fake.Sense[12] = 0x0C;
    fake.Sense[13] = 0x00;
    auto check = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    EXPECT_EQ(transport.Execute(check), 0u);
    EXPECT_EQ(check.SRB_Status, SS_ERR);
    EXPECT_EQ(check.SRB_TargStat, STATUS_CHKCOND);
    EXPECT_EQ(check.SenseArea[2], 0x03);
    EXPECT_EQ(check.SenseArea[12], 0x0C);
    // Byte 23 still holds the fake's 0xEE, while byte 24 stays zero. The copy stops at the 24
    // bytes the request allows, and the rest of SenseArea keeps what Command put there.
    EXPECT_EQ(check.SenseArea[23], 0xEE);
    EXPECT_EQ(check.SenseArea[24], 0x00);

    // BUSY: error with the status as target status and no sense.
    fake.Status = STATUS_BUSY;
    fake.DriverStatus = 0;
    fake.Sense.clear();
    auto busy = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    transport.Execute(busy);
    EXPECT_EQ(busy.SRB_Status, SS_ERR);
    EXPECT_EQ(busy.SRB_TargStat, STATUS_BUSY);
    // A busy answer carries no sense, so the ASC byte stays zero.
    EXPECT_EQ(busy.SenseArea[12], 0);

    // A host adapter failure (time-out) with a good SCSI status is still an error.
    fake.Status = 0;
    fake.HostStatus = 0x03;
    auto timeout = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    transport.Execute(timeout);
    EXPECT_EQ(timeout.SRB_Status, SS_ERR);
    // The host status is copied into SRB_HaStat even though the SCSI status was good.
    EXPECT_EQ(timeout.SRB_HaStat, 0x03);

    // The ioctl itself failing gives the system error.
    fake.Result = -1;
    fake.Errno = EIO;
    auto failed = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    // When the ioctl itself fails, Execute returns the errno the fake set.
    EXPECT_EQ(transport.Execute(failed), uint32_t(EIO));
    EXPECT_EQ(failed.SRB_Status, SS_ERR);

    transport.Close();
    EXPECT_FALSE(transport.IsOpen());
    TSgIoTransport missing(dir / "sr9", fake.Function());
    auto none = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
    // A node that does not exist makes Execute return ENOENT with SS_ERR.
    EXPECT_EQ(missing.Execute(none), uint32_t(ENOENT));
    EXPECT_EQ(none.SRB_Status, SS_ERR);
}

// This tree has a device link but no type file, and the drive is still listed: the node plus the
// recorder make two entries.
TEST(SgIoAnswer, ThroughTheDeviceList) {
    TTempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "sys/sr0");
    fs::create_directories(dir / "devices/0:0:0:0");
    fs::create_symlink(dir / "devices/0:0:0:0", dir / "sys/sr0/device");
    fs::create_directories(dir / "dev");
    std::ofstream(dir / "dev/sr0") << "";
    TFakeIoctl fake;
    TSCSIDevice dev;
    dev.SetDriveScanFolders(dir / "sys", dir / "dev");
    dev.SetIoctlFunction(fake.Function());
    ASSERT_TRUE(dev.ListDrives());
    ASSERT_EQ(dev.DeviceCount(), 2);
    ASSERT_TRUE(dev.SelectDevice(0));
    ASSERT_TRUE(dev.OpenTrace(dir / "t.elg"));

    std::vector<uint8_t> packet(32 * 2048);
    // Clearing the requests drops the scan's INQUIRY, so only the two transfers below are counted.
    fake.Requests.clear();
    EXPECT_TRUE(dev.Write10(100, 32, packet.data()));
    EXPECT_TRUE(dev.Read10(100, 3, packet.data()));
    ASSERT_EQ(fake.Requests.size(), 2u);
    EXPECT_EQ(fake.Requests[0].dxfer_direction, SG_DXFER_TO_DEV);
    // 32 × 2048 = 65536 bytes out, then 3 × 2048 = 6144 bytes in.
    EXPECT_EQ(fake.Requests[0].dxfer_len, 32u * 2048);
    EXPECT_EQ(fake.Requests[1].dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(fake.Requests[1].dxfer_len, 3u * 2048);

    fake.Status = STATUS_BUSY;
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_TRUE(dev.TargetBusy);
    fake.Status = 0;
    fake.Result = -1;
    // ENODEV is kept in LastSystemError, and TargetBusy from the busy answer before is cleared.
    fake.Errno = ENODEV;
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_EQ(dev.LastSystemError, uint32_t(ENODEV));
    EXPECT_FALSE(dev.TargetBusy);
    // The node answering "no such device": the drive is gone, nothing to retry.
    EXPECT_EQ(dev.LastAnswer(false), TAnswerKind::DriveGone);
    dev.CloseTrace();
    const auto lines = devtest::SplitCrLf(devtest::ReadFile(dir / "t.elg"));
    // The five lines are the version header, WRITE, READ, the busy TEST UNIT READY and the failed
    // one. Each pass-through line ends with ", " and the system error of its call: 0, or ENODEV
    // for the last.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find("WRITE (10)"), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("00:00, 0")) << lines[1];
    EXPECT_TRUE(lines[4].ends_with("00:00, " + std::to_string(ENODEV))) << lines[4];

    // With CloseFH the node is closed after each command.
    dev.CloseFH = true;
    fake.Result = 0;
    // With CloseFH set, the next command still completes.
    EXPECT_TRUE(dev.TestUnitReady());

    // Each request carries the time-out of its command.
    EXPECT_EQ(fake.Requests[0].timeout, timeOut::Transfer * 1000u);
    fake.Requests.clear();
    EXPECT_TRUE(dev.SynchronizeCache(false));
    EXPECT_TRUE(dev.TestUnitReady());
    ASSERT_EQ(fake.Requests.size(), 2u);
    // SYNCHRONIZE CACHE carries the recording time-out and TEST UNIT READY the query time-out,
    // each in milliseconds.
    EXPECT_EQ(fake.Requests[0].timeout, timeOut::Recording * 1000u);
    EXPECT_EQ(fake.Requests[1].timeout, timeOut::Query * 1000u);
}

TEST(SgIoAnswer, HostStatusAndDescriptorSenseAreDecoded) {
    TTempDir dir;
    std::ofstream(dir / "sr0") << "";
    TFakeIoctl fake;
    TSgIoTransport transport(dir / "sr0", fake.Function());
    struct TCase {
        const char* Name;
        uint8_t Status, HostStatus, DriverStatus;
        int Errno;
        TAnswerKind Kind;
    };
    const std::vector<TCase> cases = {
        {"no connection: the drive is gone", 0, 0x01, 0, 0, TAnswerKind::DriveGone},
        {"bad target", 0, 0x04, 0, 0, TAnswerKind::DriveGone},
        {"adapter time-out", 0, 0x03, 0, 0, TAnswerKind::TimedOut},
        {"driver time-out", 0, 0, 0x06, 0, TAnswerKind::TimedOut},
        {"bus reset: try again", 0, 0x08, 0, 0, TAnswerKind::Busy},
        {"node gone", 0, 0, 0, ENODEV, TAnswerKind::DriveGone},
        {"other system error", 0, 0, 0, EIO, TAnswerKind::TransportFailed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fake.Status = c.Status;
        fake.HostStatus = c.HostStatus;
        fake.DriverStatus = c.DriverStatus;
        fake.Result = c.Errno ? -1 : 0;
        fake.Errno = c.Errno;
        auto srb = Command({0x00, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
        // Every case ends with SS_ERR, even with a good SCSI status. The returned system error and
        // the host status are what ClassifyAnswer uses to tell the kinds apart.
        const uint32_t error = transport.Execute(srb);
        EXPECT_EQ(srb.SRB_Status, SS_ERR);
        TSENSE sense;
        // The sense is read by copying the front of SenseArea into a TSENSE, so TSENSE's field
        // layout must match the fixed-format sense bytes.
        std::memcpy(&sense, srb.SenseArea, sizeof sense);
        EXPECT_EQ(ClassifyAnswer(srb.SRB_Status, false, sense, error, srb.SRB_HaStat), c.Kind);
    }

    // Descriptor-format sense reads like fixed format: key, ASC, ASCQ, and 73h is deferred.
    fake.Result = 0;
    fake.HostStatus = fake.DriverStatus = 0;
    fake.Status = STATUS_CHKCOND;
    for (uint8_t code : {uint8_t(0x72), uint8_t(0x73)}) {
        SCOPED_TRACE(int(code));
        // Header, then an information descriptor holding sector 0x1234.
        fake.Sense = {code, 0x03, 0x0C, 0x00, 0, 0, 0, 12, 0x00, 0x0A,
                      0x80, 0,    0,    0,    0, 0, 0, 0,  0x12, 0x34};
        auto write = Command({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_NODATA, nullptr, 0);
        transport.Execute(write);
        TSENSE sense;
        std::memcpy(&sense, write.SenseArea, sizeof sense);
        EXPECT_EQ(sense.Key(), 0x03);
        EXPECT_EQ(sense.AddSenseCode, 0x0C);
        EXPECT_EQ(sense.AddSenQual, 0x00);
        EXPECT_EQ(sense.Deferred(), code == 0x73);
        // GetBE32 reads the four bytes starting at InfoByte0 as big-endian, giving the low half of
        // the descriptor's field, 0x1234.
        EXPECT_EQ(GetBE32(&sense.InfoByte0), 0x1234u);
        EXPECT_EQ(ClassifyAnswer(write.SRB_Status, false, sense), TAnswerKind::Failed);
    }
    EXPECT_EQ(DescribeSense(0x03, 0x0C, 0x00), "write error (03/0C/00)");
    // The key, ASC and ASCQ are printed as two hex digits each. An ASC with no text of its own
    // falls back to the key's description.
    EXPECT_EQ(DescribeSense(0x05, 0x99, 0x01), "illegal request (05/99/01)");
}
