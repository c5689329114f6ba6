// Command time-outs: queries are given seconds, data transfers a minute, the operations that
// write out, close or reserve minutes, and a format or blank that is waited for an hour; the
// device sends every command with its own, and a drive slower than that is given up on.
#include "DeviceTestSupport.h"

#include "burner/device/CommandTimeOut.h"

#include <functional>

using namespace burner;
using devtest::TVirtualDrive;

namespace {

// Builds a command whose CDB length is the number of bytes listed, so the six-, ten- and
// twelve-byte lists below give CDBs of exactly those lengths; with no further arguments it carries
// no data and no buffer.
TSRB_ExecSCSICmd Command(std::initializer_list<uint8_t> cdb, uint8_t flags = SRB_NODATA,
                         void* buffer = nullptr, uint32_t length = 0) {
    return MakeCommand(cdb.begin(), uint8_t(cdb.size()), flags, buffer, length);
}

} // namespace

TEST(CommandTimeOut, EachKindOfCommandWaitsAsLongAsItNeeds) {
    // The classes themselves: a query is a matter of seconds, an unattended full erase of an hour.
    EXPECT_GE(timeOut::Query, 10u);
    // The query class must lie between ten and thirty seconds inclusive, and each later class must
    // be strictly longer than the one before, so the four values differ and each case below can
    // tell them apart.
    EXPECT_LE(timeOut::Query, 30u);
    EXPECT_LT(timeOut::Query, timeOut::Transfer);
    EXPECT_LT(timeOut::Transfer, timeOut::Recording);
    EXPECT_LT(timeOut::Recording, timeOut::Erase);
    EXPECT_GE(timeOut::Erase, 60u * 60u) << "a full blank of a DVD-RW at 1x takes about an hour";

    // These twelve bytes are the FORMAT UNIT parameter list the drive receives; only byte 1
    // differs between the three, and it alone decides between the recording and the erase time-out
    // in the cases below.
    uint8_t immediateFormat[12] = {0x00, 0x82, 0x00, 0x08}; // FOV and IMMED
    uint8_t waitedFormat[12] = {0x00, 0x80, 0x00, 0x08};    // FOV without IMMED
    uint8_t immedWithoutFov[12] = {0x00, 0x02, 0x00, 0x08}; // IMMED only counts with FOV
    // Each case pairs a command with the class CommandTimeOut must pick: the opcode decides,
    // except that FORMAT UNIT and BLANK also look at their immediate bits. An opcode not listed,
    // such as EE, falls to the transfer class; SYNCHRONIZE CACHE gets the recording class whether
    // byte 1 is 00 or 02; BLANK with byte 1 = 11 gets the recording class and 00 the erase hour;
    // FORMAT UNIT without a parameter list gets the erase class.
    struct TCase {
        const char* Name;
        TSRB_ExecSCSICmd Srb;
        uint32_t Seconds;
    } cases[] = {
        {"TEST UNIT READY", Command({0x00, 0, 0, 0, 0, 0}), timeOut::Query},
        {"REQUEST SENSE", Command({0x03, 0, 0, 0, 18, 0}, SRB_READ), timeOut::Query},
        {"INQUIRY", Command({0x12, 0, 0, 0, 64, 0}, SRB_READ), timeOut::Query},
        {"PREVENT ALLOW", Command({0x1E, 0, 0, 0, 1, 0}), timeOut::Query},
        {"READ FORMAT CAPACITIES", Command({0x23, 0, 0, 0, 0, 0, 0, 0, 124, 0}), timeOut::Query},
        {"READ CAPACITY", Command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), timeOut::Query},
        {"READ TOC", Command({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}), timeOut::Query},
        {"GET CONFIGURATION", Command({0x46, 2, 0, 0, 0, 0, 0, 0, 8, 0}), timeOut::Query},
        {"READ DISC INFORMATION", Command({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}), timeOut::Query},
        {"READ TRACK INFORMATION", Command({0x52, 1, 0, 0, 0, 1, 0, 0, 48, 0}), timeOut::Query},
        {"MODE SELECT", Command({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}), timeOut::Query},
        {"MODE SENSE", Command({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 64, 0}), timeOut::Query},
        {"READ BUFFER CAPACITY", Command({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}), timeOut::Query},
        {"GET PERFORMANCE", Command({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), timeOut::Query},
        {"SET STREAMING", Command({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}), timeOut::Query},
        {"SET CD SPEED", Command({0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
         timeOut::Query},
        {"SEND DVD STRUCTURE", Command({0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}),
         timeOut::Query},
        {"READ (10)", Command({0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0}), timeOut::Transfer},
        {"WRITE (10)", Command({0x2A, 0, 0, 0, 0, 0, 0, 0, 32, 0}), timeOut::Transfer},
        {"WRITE (12)", Command({0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}), timeOut::Transfer},
        {"START STOP UNIT (eject)", Command({0x1B, 0, 0, 0, 2, 0}), timeOut::Transfer},
        {"an unknown command", Command({0xEE, 0, 0, 0, 0, 0}), timeOut::Transfer},
        {"SYNCHRONIZE CACHE", Command({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), timeOut::Recording},
        {"SYNCHRONIZE CACHE immediate", Command({0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}),
         timeOut::Recording},
        {"RESERVE TRACK", Command({0x53, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}), timeOut::Recording},
        {"CLOSE SESSION", Command({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}), timeOut::Recording},
        {"FORMAT UNIT immediate", Command({0x04, 0x11, 0, 0, 0, 0}, SRB_WRITE, immediateFormat, 12),
         timeOut::Recording},
        {"FORMAT UNIT waited for", Command({0x04, 0x11, 0, 0, 0, 0}, SRB_WRITE, waitedFormat, 12),
         timeOut::Erase},
        {"FORMAT UNIT, IMMED without FOV",
         Command({0x04, 0x11, 0, 0, 0, 0}, SRB_WRITE, immedWithoutFov, 12), timeOut::Erase},
        {"FORMAT UNIT without a list", Command({0x04, 0, 0, 0, 0, 0}), timeOut::Erase},
        {"BLANK immediate", Command({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         timeOut::Recording},
        {"BLANK waited for", Command({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), timeOut::Erase},
    };
    // Each case is taken by non-const reference because SRB_TimeOut is overwritten in place after
    // the derived checks.
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // CommandTimeOut derives the seconds from the command alone; EffectiveTimeOut must give
        // the same while SRB_TimeOut holds what Command left in it, and the caller's value once
        // one is set, whatever the command's class.
        EXPECT_EQ(CommandTimeOut(c.Srb), c.Seconds);
        EXPECT_EQ(EffectiveTimeOut(c.Srb), c.Seconds);
        c.Srb.SRB_TimeOut = 7; // a caller's own choice stands
        EXPECT_EQ(EffectiveTimeOut(c.Srb), 7u);
    }
}

// Runs each operation on a fresh virtual drive holding a medium that accepts it and reads the
// time-out the recorder saw on the last command; the format and blank here are the immediate
// forms, so they expect the recording class, not the erase hour.
TEST(CommandTimeOut, TheDeviceSendsEachOperationWithItsOwn) {
    // Static so the captureless lambdas below can reach it; 32 blocks of 2048 bytes is exactly
    // what the WRITE (10) case sends.
    static std::vector<uint8_t> buffer(32 * 2048, 0);
    struct TCase {
        const char* Name;
        TMedium Medium;
        std::function<bool(TSCSIDevice&)> Run;
        uint32_t Seconds;
    } const cases[] = {
        {"TEST UNIT READY", mtDVDR, [](auto& d) { return d.TestUnitReady(); }, timeOut::Query},
        {"READ DISC INFORMATION", mtDVDR, [](auto& d) { return d.ReadDiscInformation(); },
         timeOut::Query},
        {"WRITE (10)", mtDVDR, [](auto& d) { return d.Write10(0, 32, buffer.data()); },
         timeOut::Transfer},
        {"SYNCHRONIZE CACHE", mtDVDR, [](auto& d) { return d.SynchronizeCache(false); },
         timeOut::Recording},
        {"RESERVE TRACK", mtDVDR, [](auto& d) { return d.ReserveTrack(1024); }, timeOut::Recording},
        {"CLOSE TRACK", mtDVDPLUSRW,
         [](auto& d) { return d.CloseTrackSession(false, CloseStopFormat, 0); },
         timeOut::Recording},
        {"FORMAT UNIT (immediate)", mtDVDPLUSRW,
         [](auto& d) { return d.FormatUnit(FormatDVDPlusRW); }, timeOut::Recording},
        {"BLANK (immediate)", mtDVDRWSR, [](auto& d) { return d.Blank(true); }, timeOut::Recording},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVirtualDrive drive(c.Medium);
        EXPECT_TRUE(c.Run(drive.Dev));
        EXPECT_EQ(drive.Last().TimeOut, c.Seconds);
    }

    // A time-out the caller set is sent as it is.
    TVirtualDrive drive;
    // A bare TEST UNIT READY sent straight through ExecSCSICommand with its own three seconds must
    // complete and reach the recorder with 3, not the query class.
    TSRB_ExecSCSICmd srb = Command({0x00, 0, 0, 0, 0, 0});
    srb.SRB_TimeOut = 3;
    EXPECT_EQ(drive.Dev.ExecSCSICommand(srb), SS_COMP);
    EXPECT_EQ(drive.Last().TimeOut, 3u);
}

// InjectSlowAnswer makes the recorder take the given seconds over the next command with that
// opcode, and the device gives the command up when that exceeds the command's time-out, reporting
// TimedOut.
TEST(CommandTimeOut, ADriveSlowerThanTheTimeOutIsGivenUpOn) {
    TVirtualDrive drive(mtDVDPLUSRW);
    TSCSIDevice& dev = drive.Dev;
    // Five minutes are too long for a query but not for a format.
    drive.Rec->InjectSlowAnswer(scsiop::TestUnitReady, 5 * 60);
    drive.Rec->InjectSlowAnswer(scsiop::FormatUnit, 5 * 60);
    // 300 seconds exceed the query class, at most 30, so TEST UNIT READY fails, while the
    // immediate FORMAT UNIT under the recording class still completes.
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_EQ(dev.LastAnswer(false), TAnswerKind::TimedOut);
    EXPECT_EQ(dev.LastSenseInfo.AddSenseCode, 0) << "a command given up on has no sense";
    EXPECT_TRUE(dev.FormatUnit(FormatDVDPlusRW));
    EXPECT_TRUE(dev.TestUnitReady()) << "only the next command was slow";

    // A write given up on records nothing; within its minute it is written.
    std::vector<uint8_t> packet(32 * 2048, 0x5A);
    // 61 seconds is past the transfer minute and 59 within it, so the same write first times out
    // and leaves HighestWritten at 0, then records all 32 blocks.
    drive.Rec->InjectSlowAnswer(scsiop::Write10, 61);
    EXPECT_FALSE(dev.Write10(0, 32, packet.data()));
    EXPECT_EQ(dev.LastAnswer(false), TAnswerKind::TimedOut);
    EXPECT_EQ(drive.Rec->Disc().HighestWritten, 0u);
    drive.Rec->InjectSlowAnswer(scsiop::Write10, 59);
    EXPECT_TRUE(dev.Write10(0, 32, packet.data()));
    EXPECT_EQ(drive.Rec->Disc().HighestWritten, 32u);

    // ClearFaults forgets a slow answer not yet used.
    drive.Rec->InjectSlowAnswer(scsiop::TestUnitReady, 5 * 60);
    // Clearing before the slow answer is used means the following TEST UNIT READY answers at once
    // and succeeds.
    drive.Rec->ClearFaults();
    EXPECT_TRUE(dev.TestUnitReady());
}
