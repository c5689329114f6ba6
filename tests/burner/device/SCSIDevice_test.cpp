// The device list, selection, the command routine with its status/sense bookkeeping, and the
// command trace.
#include "DeviceTestSupport.h"

#include <cctype>
#include <scsi/sg.h>
#include <unistd.h>

using namespace burner;
using devtest::TTempDir;
using devtest::TVirtualDrive;

namespace {

// Maps an open descriptor back to the path it was opened with, by reading the /proc/self/fd link,
// so the fake ioctl can tell which drive node a command went to. readlink does not terminate its
// output, so the string is built from the returned length, and one byte of the buffer is held
// back. A failed or empty read gives an empty path.
std::string FdPath(int fd) {
    char buffer[4096];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// A made-up sysfs tree with optical drives whose nodes are plain files; the ioctl stand-in
// answers INQUIRY with the identity given for each node.
struct TFakeDrives {
    // Root of the made-up tree: sys/<node> for the scan folder, dev/<node> for the nodes that get
    // opened, and devices/<address> as the targets of the device links.
    TTempDir Dir;
    // The keys are the full Dir/dev/<node> paths, because that is what FdPath reports for an
    // opened node.
    std::map<std::string, std::string> Identity; // node path -> 28 chars vendor+product+rev
    // Every CDB the fake received, in order, so a test can check what the scan sent, or that it
    // sent nothing.
    std::vector<std::vector<uint8_t>> Cdbs;

    // With an empty address no device link is made, and the drive is listed without a bus address.
    // With createNode false the dev node is missing, so opening it fails and the drive only leaves
    // error lines in the trace. The identity is recorded in either case.
    void AddDrive(const std::string& node, const std::string& address, const std::string& identity,
                  bool createNode = true) {
        namespace fs = std::filesystem;
        fs::create_directories(Dir / ("sys/" + node));
        fs::create_directories(Dir / "dev");
        if (!address.empty()) {
            fs::create_directories(Dir / ("devices/" + address));
            // The type file holds 5, the same value the fake INQUIRY answer puts in byte 0.
            std::ofstream(Dir / ("devices/" + address + "/type")) << "5\n";
            fs::create_symlink(Dir / ("devices/" + address), Dir / ("sys/" + node + "/device"));
        }
        if (createNode)
            std::ofstream(Dir / ("dev/" + node)) << "";
        Identity[Dir / ("dev/" + node)] = identity;
    }

    // The returned lambda captures this, so the TFakeDrives must outlive any device it is given
    // to. Each request is recorded and every status field is zeroed, so each command completes.
    // Only opcode 0x12 gets data back; any other command returns nothing, which is why the
    // capabilities check at the selection step finds no page.
    TIoctlFunction Ioctl() {
        return [this](int fd, unsigned long request, void* arg) -> int {
            EXPECT_EQ(request, (unsigned long)SG_IO);
            auto* h = static_cast<sg_io_hdr_t*>(arg);
            Cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
            h->status = h->host_status = h->driver_status = 0;
            h->sb_len_wr = 0;
            if (h->cmdp[0] == 0x12) {
                auto* d = static_cast<uint8_t*>(h->dxferp);
                // The whole transfer is zeroed before it is filled. A short identity such as
                // "GONE" therefore leaves the remaining product and revision bytes at zero.
                std::memset(d, 0, h->dxfer_len);
                d[0] = 5;
                // operator[] inserts an empty identity for a path that was never added, so such a
                // node answers with zero vendor, product and revision bytes.
                const std::string id = Identity[FdPath(fd)];
                std::memcpy(d + 8, id.data(), std::min<size_t>(id.size(), 28));
            }
            return 0;
        };
    }
};

} // namespace

// An empty sys folder yields no drives, so the recorder alone takes index 0, address 0:0:0 and
// letter C. GetDeviceName past the end returns an empty string rather than failing.
TEST(DeviceList, WithoutDrivesOnlyTheVirtualRecorderIsListed) {
    TTempDir dir;
    std::filesystem::create_directories(dir / "sys");
    TSCSIDevice dev;
    dev.SetDriveScanFolders(dir / "sys", dir / "dev");
    EXPECT_TRUE(dev.ListDrives());
    ASSERT_EQ(dev.DeviceCount(), 1);
    EXPECT_EQ(dev.GetDeviceName(0), "0:0:0,C: ORDAVINE VIRTUAL RECORDER 1.00 ");
    EXPECT_EQ(dev.GetDeviceName(1), "");
    EXPECT_FALSE(dev.RealDrivesListed);

    // Without the recorder nothing is left: no list, and commands go nowhere.
    TSCSIDevice bare;
    bare.SetDriveScanFolders(dir / "sys", dir / "dev");
    // The recorder is turned off before listing, so the list stays empty and ListDrives reports
    // false. SendCommand then has no target and ends with SS_ERR.
    bare.SetVirtualRecorderEnabled(false);
    EXPECT_FALSE(bare.ListDrives());
    EXPECT_EQ(bare.DeviceCount(), 0);
    EXPECT_EQ(bare.SendCommand({0, 0, 0, 0, 0, 0}), SS_ERR);
}

// Each identity is exactly 28 characters: 8 for the vendor, 16 for the product and 4 for the
// revision. The sr0 revision holds a control byte, and the name at index 0 shows it as a space.
TEST(DeviceList, RealDrivesComeFirstWithTheirAddressAndInquiryStrings) {
    TFakeDrives fake;
    fake.AddDrive("sr0", "1:0:0:0",
                  std::string("HL-DT-ST") + "DVDRAM GH24NSD1 " +
                      "LG\x01"
                      "0");
    fake.AddDrive("sr1", "2:0:3:0", std::string("ASUS    ") + "BW-16D1HT       " + "3.10");
    fake.AddDrive("sr2", "", std::string("PIONEER ") + "BD-RW   BDR-209D" + "1.10"); // no address
    fake.AddDrive("sr3", "4:0:0:0", "GONE", /*createNode=*/false); // cannot be opened
    // sda gets no device link or type file and is left out of the list.
    std::filesystem::create_directories(fake.Dir / "sys/sda");     // not an optical drive
    const std::string trace = fake.Dir / "trace.elg";

    TSCSIDevice dev;
    dev.SetDriveScanFolders(fake.Dir / "sys", fake.Dir / "dev");
    dev.SetIoctlFunction(fake.Ioctl());
    // Passing a trace path makes the scan write one line per drive it opened, and one line per
    // failed open, to that file.
    ASSERT_TRUE(dev.ListDrives(trace));
    // Four entries: the three nodes that opened, plus the recorder after them.
    ASSERT_EQ(dev.DeviceCount(), 4);
    // A four-part address prints without its second field, so 1:0:0:0 becomes 1:0:0 and 2:0:3:0
    // becomes 2:3:0. Letters follow list order from C.
    EXPECT_EQ(dev.GetDeviceName(0), "1:0:0,C: HL-DT-ST DVDRAM GH24NSD1  LG 0 ");
    EXPECT_EQ(dev.GetDeviceName(1), "2:3:0,D: ASUS     BW-16D1HT        3.10 ");
    // The drive without a bus address goes behind the others with the next adapter number.
    EXPECT_EQ(dev.GetDeviceName(2), "3:0:0,E: PIONEER  BD-RW   BDR-209D 1.10");
    EXPECT_EQ(dev.GetDeviceName(3), "4:0:0,F: ORDAVINE VIRTUAL RECORDER 1.00 ");
    EXPECT_TRUE(dev.RealDrivesListed);
    EXPECT_EQ(dev.DriveLetter, 'E'); // the last drive the scan opened
    // Each INQUIRY the scan sends asks for 0x40 = 64 bytes in byte 4.
    for (const auto& cdb : fake.Cdbs)
        EXPECT_EQ(cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0x40, 0}));

    dev.CloseTrace();
    const auto lines = devtest::SplitCrLf(devtest::ReadFile(trace));
    // The lines are the version header, one line per opened drive, and two error lines for sr3.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], BurnerVersion);
    EXPECT_EQ(lines[1], "C: 5 - ( 1:0:0,C: HL-DT-ST DVDRAM GH24NSD1  LG 0 )");
    EXPECT_EQ(lines[2], "D: 5 - ( 2:3:0,D: ASUS     BW-16D1HT        3.10 )");
    // The scan line shows the unaddressed drive as 0:0:0, not the 3:0:0 it has in the finished
    // list.
    EXPECT_EQ(lines[3], "E: 5 - ( 0:0:0,E: PIONEER  BD-RW   BDR-209D 1.10 )");
    // Error code 2 is ENOENT.
    EXPECT_EQ(lines[4], "System Error Code: 2"); // read-write open of the missing node
    EXPECT_EQ(lines[5], "System Error Code: 2"); // and the read-only one

    // Selecting by letter reaches the drive with that letter.
    EXPECT_TRUE(dev.SelectDeviceByLetter('D'));
    // Selecting by letter sets SelectedDevice to the list index and fills Vendor and ProductID
    // with the padded INQUIRY fields.
    EXPECT_EQ(dev.SelectedDevice, 1);
    EXPECT_STREQ(dev.Vendor, "ASUS    ");
    EXPECT_STREQ(dev.ProductID, "BW-16D1HT       ");
    EXPECT_FALSE(dev.DeviceIsBurner()); // the stand-in answers no capabilities page
    // F is the recorder, placed after the three real drives.
    EXPECT_TRUE(dev.SelectDeviceByLetter('F'));
    EXPECT_TRUE(dev.VirtualSelected());
    // A zero letter and a letter beyond the list both fail.
    EXPECT_FALSE(dev.SelectDeviceByLetter(0));
    EXPECT_FALSE(dev.SelectDeviceByLetter('Q'));
}

// With the scan off, the sys tree is never read: no INQUIRY reaches the fake, and the recorder
// again takes C and 0:0:0.
TEST(DeviceList, WithTheScanOffOnlyTheRecorderIsListed) {
    TFakeDrives fake;
    fake.AddDrive("sr0", "1:0:0:0", "X");
    TSCSIDevice dev;
    dev.SetDriveScanFolders(fake.Dir / "sys", fake.Dir / "dev");
    dev.SetIoctlFunction(fake.Ioctl());
    dev.SetDriveScanEnabled(false);
    ASSERT_TRUE(dev.ListDrives());
    ASSERT_EQ(dev.DeviceCount(), 1);
    EXPECT_EQ(dev.GetDeviceName(0), "0:0:0,C: ORDAVINE VIRTUAL RECORDER 1.00 ");
    EXPECT_TRUE(fake.Cdbs.empty());
}

// An index equal to DeviceCount is one past the end. Selecting it fails and leaves the address at
// 255/255 with letter '?', so SendCommand refuses to send and the recorder logs nothing.
TEST(Selection, IndexBeyondTheListLeavesNoDriveAndCommandsAreNotSent) {
    TVirtualDrive drive;
    EXPECT_STREQ(drive.Dev.Vendor, "ORDAVINE");
    EXPECT_STREQ(drive.Dev.ProductID, "VIRTUAL RECORDER");
    EXPECT_FALSE(drive.Dev.SelectDevice(uint8_t(drive.Dev.DeviceCount())));
    EXPECT_EQ(drive.Dev.HaID, 255);
    EXPECT_EQ(drive.Dev.Target, 255);
    EXPECT_EQ(drive.Dev.DriveLetter, '?');
    EXPECT_EQ(drive.Dev.SendCommand({0, 0, 0, 0, 0, 0}), SS_ERR);
    EXPECT_TRUE(drive.Rec->Commands().empty());
    // Selecting again works.
    EXPECT_TRUE(drive.Dev.SelectDevice(0));
    EXPECT_TRUE(drive.Dev.TestUnitReady());
}

// Before ListDrives there is no device to address. After it, with nothing selected, the default
// address 0:0:0 reaches the recorder. The medium is inserted first so that TEST UNIT READY
// completes instead of reporting that no disc is present.
TEST(Selection, CommandsBeforeTheListEndWithErrorAndAfterItGoToTheScannedDrive) {
    TSCSIDevice dev;
    EXPECT_EQ(dev.SendCommand({0, 0, 0, 0, 0, 0}), SS_ERR);
    TTempDir dir;
    std::filesystem::create_directories(dir / "sys");
    dev.SetDriveScanFolders(dir / "sys", dir / "dev");
    dev.VirtualRecorder()->InsertMedium(mtDVDR);
    ASSERT_TRUE(dev.ListDrives());
    // No selection yet: the address is 0:0:0, which is the recorder here.
    EXPECT_EQ(dev.SendCommand({0, 0, 0, 0, 0, 0}), SS_COMP);
}

TEST(CommandRoutine, BusyAndSenseBookkeeping) {
    TVirtualDrive drive(mtDVDPLUSRW);
    TSCSIDevice& dev = drive.Dev;
    EXPECT_EQ(dev.DeviceError, 0);

    // One busy answer is injected, so only the next command sees it. TargetBusy is set without any
    // sense data, and the command after it completes and clears the flag.
    drive.Rec->InjectBusy(1);
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_TRUE(dev.TargetBusy);
    EXPECT_EQ(dev.DeviceError, 0); // busy carries no sense
    EXPECT_EQ(ClassifyAnswer(SS_ERR, dev.TargetBusy, dev.LastSenseInfo), TAnswerKind::Busy);
    EXPECT_TRUE(dev.TestUnitReady());
    EXPECT_FALSE(dev.TargetBusy);

    drive.Rec->InjectUnformatted();
    std::vector<uint8_t> packet(32 * 2048, 0);
    EXPECT_FALSE(dev.Write10(0, 32, packet.data()));
    EXPECT_FALSE(dev.TargetBusy);
    EXPECT_EQ(dev.LastSenseInfo.Key(), sense::IllegalRequest);
    EXPECT_EQ(dev.LastSenseInfo.AddSenseCode, 0x30);
    EXPECT_EQ(dev.LastSenseInfo.AddSenQual, 0x05);
    // 12293 is 0x3005, the ASC 0x30 and ASCQ 0x05 checked above, with the ASC in the high byte.
    EXPECT_EQ(dev.DeviceError, 12293);

    // A completed command clears the sense but leaves the drive error for the caller to read.
    EXPECT_TRUE(dev.TestUnitReady());
    EXPECT_EQ(dev.LastSenseInfo.AddSenseCode, 0);
    EXPECT_EQ(dev.LastSenseInfo.Key(), 0);
    EXPECT_EQ(dev.DeviceError, 12293);
}

// The first WRITE (10) carries the full address 0x00010020, so CDB byte 3 is 0x01. Once
// DeviceCan(77) has returned true, the same call sends bytes 2 to 5 as 00 00 00 20, and only the
// low 16 bits of the address remain.
TEST(CommandRoutine, WriteAddressModeZeroesTheHighAddressBytes) {
    TVirtualDrive drive(mtDVDPLUSRW);
    std::vector<uint8_t> packet(2048, 0);
    drive.Dev.Write10(0x00010020, 1, packet.data());
    EXPECT_EQ(drive.Last().Cdb[3], 0x01);
    EXPECT_TRUE(drive.Dev.DeviceCan(77));
    EXPECT_TRUE(drive.Dev.Write10(0x00010020, 1, packet.data()));
    EXPECT_EQ(drive.Last().Cdb, (std::vector<uint8_t>{0x2A, 0, 0, 0, 0x00, 0x20, 0, 0, 1, 0}));
}

// The transfer length in CDB bytes 7 and 8 is multiplied by 2048 and compared with the buffer
// length. Two blocks make 4096, not 2048, and one block makes 2048, not 4096. Both calls are
// stopped before the recorder sees them, and the error is classified as Failed, so the command is
// not retried.
TEST(CommandRoutine, TransferWhoseLengthDisagreesWithTheCdbIsNeverSent) {
    TVirtualDrive drive(mtDVDPLUSRW);
    std::vector<uint8_t> buffer(4096, 0);
    // Two blocks in the CDB, one block of buffer.
    EXPECT_EQ(
        drive.Dev.SendCommand({0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, SRB_WRITE, buffer.data(), 2048),
        SS_ERR);
    EXPECT_EQ(
        drive.Dev.SendCommand({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SRB_READ, buffer.data(), 4096),
        SS_ERR);
    EXPECT_TRUE(drive.Rec->Commands().empty());
    EXPECT_EQ(drive.Dev.DeviceError, 0x2400);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, drive.Dev.TargetBusy, drive.Dev.LastSenseInfo),
              TAnswerKind::Failed);
}

// XDG_CACHE_HOME points DefaultTracePath into the temporary folder, which is where the trace read
// below comes from. setenv changes the whole process, so it is undone at the end of the test.
TEST(CommandTrace, LineForLine) {
    TTempDir cache;
    ::setenv("XDG_CACHE_HOME", (cache / "c").c_str(), 1);
    EXPECT_EQ(DefaultTracePath(), cache / "c/burner.elg");
    TVirtualDrive drive(mtUNKNOWN);
    TSCSIDevice& dev = drive.Dev;
    EXPECT_FALSE(dev.DeviceCan(73)); // nothing open yet
    ASSERT_TRUE(dev.DeviceCan(72));

    dev.TestUnitReady(); // no disc: 02/3A/01
    alignas(4) uint8_t inquiry[64] = {};
    dev.SendCommand({0x12, 0, 0, 0, 64, 0}, SRB_READ, inquiry, 64);
    // text + 1 is deliberately misaligned. Its three bytes 'A', 'B', 0 show up in that command's
    // line as data "41 42 00" and in its prefix.
    alignas(4) uint8_t text[8] = {0, 'A', 'B', 0, 'C', 0, 0, 0};
    dev.SendCommand({0x00, 0, 0, 0, 0, 0}, SRB_READ, text + 1, 3); // unaligned buffer
    // DeviceCan(73) is true once after the misaligned transfer, then false again.
    EXPECT_TRUE(dev.DeviceCan(73));
    EXPECT_FALSE(dev.DeviceCan(73));

    const auto lines = devtest::SplitCrLf(devtest::ReadFile(cache / "c/burner.elg"));
    // The four lines are the version header plus one line per command sent.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], BurnerVersion);
    const std::string zeros15 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    // Each line: [prefix] "mm:ss:zzz " then the rest; the time is the only varying part.
    auto matches = [](const std::string& line, const std::string& prefix, const std::string& rest) {
        if (line.size() != prefix.size() + 10 + rest.size() ||
            line.compare(0, prefix.size(), prefix))
            return false;
        const std::string time = line.substr(prefix.size(), 10);
        for (size_t i : {0, 1, 3, 4, 6, 7, 8})
            if (!std::isdigit(static_cast<unsigned char>(time[i])))
                return false;
        return time[2] == ':' && time[5] == ':' && time[9] == ' ' &&
               line.compare(prefix.size() + 10, rest.size(), rest) == 0;
    };
    EXPECT_TRUE(
        matches(lines[1], "",
                "TEST UNIT READY        (00) {40:06} - 0:0:0 <04> [00000] " + zeros15 + "| 3A:01"))
        << lines[1];
    // The INQUIRY answer is all 64 bytes read: 36 given bytes, then 28 zero bytes added by the
    // loop below.
    std::string answer = "05 80 05 32 1F 00 00 00 4F 52 44 41 56 49 4E 45 56 49 52 54 55 41 4C 20 "
                         "52 45 43 4F 52 44 45 52 31 2E 30 30 ";
    for (int i = 36; i < 64; ++i)
        answer += "00 ";
    EXPECT_TRUE(matches(lines[2], "",
                        "INQUIRY                (12) {48:06} - 0:0:0 <01> [00040] 00 00 00 40 " +
                            zeros15.substr(12) + "| " + answer + "00:00"))
        << lines[2];
    EXPECT_TRUE(matches(lines[3], "- NAL -> AB ",
                        "TEST UNIT READY        (00) {48:06} - 0:0:0 <04> [00003] " + zeros15 +
                            "| 41 42 00 3A:01"))
        << lines[3];
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(CommandTrace, PassThroughLinesEndWithTheSystemErrorAndNamesArePadded) {
    TSRB_ExecSCSICmd srb;
    srb.CDBByte[0] = 0x5C;
    srb.SRB_CDBLen = 10;
    srb.SRB_Flags = SRB_READ;
    srb.SRB_Status = SS_ERR;
    srb.SRB_HaId = 2;
    srb.SRB_Target = 0x0B;
    srb.SenseArea[12] = 0x14;
    // The arguments 5, 7 and 9 print as "05:07:009". Target 0x0B prints as a bare "B",
    // SenseArea[12] as the "14" of 14:00, and the final 121 is appended after a comma.
    EXPECT_EQ(FormatTraceLine(srb, 5, 7, 9, true, 121),
              "05:07:009 READ BUFFER CAPACITY   (5C) {48:0A} - 2:B:0 <04> [00000] " +
                  std::string("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ") + "| 14:00, 121");
    // Names are cut or padded to exactly 22 characters. An opcode without a name gives an empty
    // string.
    EXPECT_EQ(CommandName(0x4A), "GET EVENT/STATUS NOTIF");
    EXPECT_EQ(CommandName(0x00), "TEST UNIT READY       ");
    EXPECT_EQ(CommandName(0x02), "");
}

// Completion wins, then the busy flag, even with empty sense. Empty sense becomes TransportFailed
// only when a nonzero system error is passed as the fourth argument. ASC 0x30 counts as
// IncompatibleFormat only with ASCQ 05; with ASCQ 02 it is Failed.
TEST(SenseDecoding, AnswersBecomeGoOnRetryOrFail) {
    auto senseOf = [](uint8_t asc, uint8_t ascq) {
        TSENSE s;
        s.AddSenseCode = asc;
        s.AddSenQual = ascq;
        return s;
    };
    EXPECT_EQ(ClassifyAnswer(SS_COMP, false, senseOf(0, 0)), TAnswerKind::Completed);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, true, senseOf(0, 0)), TAnswerKind::Busy);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(4, 8)), TAnswerKind::NotReady);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0, 0)), TAnswerKind::NoSense);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0, 0), 5), TAnswerKind::TransportFailed);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0x29, 0)), TAnswerKind::PowerOnReset);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0x30, 5)), TAnswerKind::IncompatibleFormat);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0x30, 2)), TAnswerKind::Failed);
    EXPECT_EQ(ClassifyAnswer(SS_ERR, false, senseOf(0x0C, 0)), TAnswerKind::Failed);

    using A = TAnswerKind;
    using S = TSenseAction;
    struct TCase {
        A Answer;
        unsigned Count;
        TRetryVerdict Packet, First;
    };
    // Rows are answer, attempt count, the packet-write verdict and the first-write verdict. First
    // writes stop one attempt earlier: NotReady fails at 4999 instead of 5000, and NoSense at 99.
    // After a power-on reset only a first write is retried, with the longer value of 1200.
    const TCase cases[] = {
        {A::Completed, 0, {S::GoOn, 0}, {S::GoOn, 0}},
        {A::Busy, 0, {S::Retry, 100}, {S::Retry, 200}},
        {A::NotReady, 4998, {S::Retry, 100}, {S::Retry, 200}},
        {A::NotReady, 4999, {S::Retry, 100}, {S::Fail, 0}},
        {A::NotReady, 5000, {S::Fail, 0}, {S::Fail, 0}},
        {A::NoSense, 98, {S::Retry, 100}, {S::Retry, 200}},
        {A::NoSense, 99, {S::Retry, 100}, {S::Fail, 0}},
        {A::PowerOnReset, 0, {S::Fail, 0}, {S::Retry, 1200}},
        {A::IncompatibleFormat, 0, {S::Fail, 0}, {S::Format, 0}},
        {A::TransportFailed, 0, {S::Fail, 0}, {S::Fail, 0}},
        {A::Failed, 0, {S::Fail, 0}, {S::Fail, 0}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PacketWriteVerdict(c.Answer, c.Count), c.Packet)
            << int(c.Answer) << " " << c.Count;
        EXPECT_EQ(FirstWriteVerdict(c.Answer, c.Count, true), c.First)
            << int(c.Answer) << " " << c.Count;
    }
    // With the third argument false, an incompatible format on the first write fails instead of
    // asking for a format.
    EXPECT_EQ(FirstWriteVerdict(A::IncompatibleFormat, 0, false).Action, S::Fail);
}
