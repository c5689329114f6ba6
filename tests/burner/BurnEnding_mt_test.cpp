// How a burn ends when the drive is as strict as a real one: failures reported only at the
// flush or the close, refusals before the first write, finalisation, the layer break of a
// double layer disc, and the drive held for the burn alone.
#include "burner/device/SCSILib.h"
#include "support/BurnerDriveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace burner;
using drivetest::TBurnRig;

namespace {

std::size_t Count(const std::vector<std::uint8_t>& Ops, std::uint8_t Op) {
    return static_cast<std::size_t>(std::count(Ops.begin(), Ops.end(), Op));
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// Index of the first command with this operation code (and first CDB byte 4 when given).
std::ptrdiff_t FirstIndex(const std::vector<std::uint8_t>& Ops, std::uint8_t Op) {
    const auto it = std::find(Ops.begin(), Ops.end(), Op);
    return it == Ops.end() ? -1 : it - Ops.begin();
}

} // namespace

TEST(BurnEnding, FailuresTheDriveReportsAtTheFlushOrCloseFailTheBurn) {
    struct TCase {
        const char* Name;
        TMedium Medium;
        std::function<void(TVirtualRecorder&)> Inject;
        std::string Error; // part of the readable message
    };
    const std::vector<TCase> cases = {
        {"failed flush", mtDVDR, [](TVirtualRecorder& r) { r.InjectSyncFailure(); },
         "Hardware Error 3072: write error (03/0C/00) while flushing the drive's cache"},
        {"deferred write error", mtDVDPLUSR,
         [](TVirtualRecorder& r) { r.InjectDeferredWriteError(100); },
         "write error (03/0C/00), reported late for an earlier write, while flushing"},
        {"refused track close", mtDVDR,
         [](TVirtualRecorder& r) {
             r.InjectCommandFailure(scsiop::CloseTrackSession, sense::MediumError,
                                    sense::AscSessionFixation, 0, 1000);
         },
         "Hardware Error 29184: the drive could not close the session (03/72/00) while closing "
         "the track"},
        // An immediate close that the drive turns down after the flush (CD-style closing).
        {"refused session close of a BD-R", mtBDRSR,
         [](TVirtualRecorder& r) {
             r.InjectCommandFailure(scsiop::CloseTrackSession, sense::MediumError,
                                    sense::AscSessionFixation, 0, 1000);
         },
         "the drive could not close the session (03/72/00) while closing the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(c.Medium);
        rig.Burner.SetFinalizeDisc(true);
        rig.AddFiles({400000});
        c.Inject(*rig.Rec);
        const auto r = rig.BurnAndWait();
        ASSERT_TRUE(r.Started);
        EXPECT_TRUE(r.Done);
        EXPECT_TRUE(r.Failed) << "reported as written";
        EXPECT_TRUE(Contains(r.Error, c.Error)) << r.Error;
        EXPECT_TRUE(rig.Burner.DiscClosing().empty());
        // Every packet was accepted: only the drive's answer at the end tells the truth.
        EXPECT_EQ(rig.Burner.BlocksWritten(), rig.Burner.ImageSize());
        EXPECT_FALSE(rig.Rec->Locked()) << "the tray stays locked";
    }
}

TEST(BurnEnding, WriteParametersAreSentAsAStrictDriveWantsThem) {
    drivetest::TBurnRig rig(mtDVDR);
    TSCSIDevice& dev = rig.Burner.Device();
    // The parameter list as MODE SENSE returned it (mode data length set) is refused...
    ASSERT_TRUE(dev.ModeSense10(0x05, false, 512));
    std::vector<std::uint8_t> asSensed(dev.tmpBuffer.begin(), dev.tmpBuffer.begin() + 60);
    ASSERT_NE(GetBE16(asSensed.data()), 0);
    EXPECT_FALSE(dev.ModeSelect10(asSensed.data(), 60));
    EXPECT_EQ(dev.DeviceError, 0x2600);
    // ...and the one the engine sends is taken.
    EXPECT_TRUE(dev.SetWriteParameters(false, true, mtDVDR, false));

    // A drive that refuses the write parameters ends the burn before anything is written.
    rig.Rec->InjectCommandFailure(scsiop::ModeSelect10, sense::IllegalRequest,
                                  sense::AscInvalidFieldInParam, 0, 1000);
    rig.AddFiles({100000});
    rig.Rec->ClearCommands();
    const auto r = rig.BurnAndWait();
    EXPECT_FALSE(r.Started);
    EXPECT_TRUE(Contains(r.Error, "Hardware Error 9728: the drive refused a field of the "
                                  "parameters (05/26/00) while setting the write parameters"))
        << r.Error;
    EXPECT_EQ(Count(rig.Opcodes(), scsiop::Write10), 0u);
    EXPECT_FALSE(rig.Rec->Locked());
}

TEST(BurnEnding, RefusedBeforeTheFirstWrite) {
    struct TCase {
        const char* Name;
        TMedium Medium;
        std::uint32_t Capacity;
        std::function<void(TBurnRig&)> Setup;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {"layout larger than a DVD-R", mtDVDR, 200, {}, "the disc is too small: the image needs "},
        {"layout larger than a DVD+RW", mtDVDPLUSRW, 200, {}, "sectors, the disc has 200 free"},
        {"double layer DVD-R", mtUNKNOWN, 0,
         [](TBurnRig& rig) { rig.Rec->InsertUnsupportedMedium(0x15); },
         "DVD-R DL discs cannot be burned by this program"},
        {"double layer DVD+RW", mtUNKNOWN, 0,
         [](TBurnRig& rig) { rig.Rec->InsertUnsupportedMedium(0x2A); },
         "DVD+RW DL discs cannot be burned by this program"},
        {"no disc", mtUNKNOWN, 0, {}, "Hardware Error 14848: there is no disc in the drive"},
        {"drive held by another program", mtDVDR, 0,
         [](TBurnRig& rig) { ASSERT_EQ(rig.Rec->Claim(), 0u); },
         "the drive is in use by another program"},
        {"drive gone", mtDVDR, 0, [](TBurnRig& rig) { rig.Rec->InjectDriveGone(0); },
         "the drive stopped answering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(c.Medium, c.Capacity);
        rig.AddFiles({700000});
        if (c.Setup)
            c.Setup(rig);
        rig.Rec->ClearCommands();
        const auto r = rig.BurnAndWait();
        EXPECT_FALSE(r.Started);
        EXPECT_TRUE(Contains(r.Error, c.Error)) << r.Error;
        EXPECT_EQ(Count(rig.Opcodes(), scsiop::Write10), 0u);
        EXPECT_FALSE(rig.Rec->Locked());
    }
}

TEST(BurnEnding, AMountedDiscIsLeftAlone) {
    TBurnRig rig(mtDVDR);
    const std::string node = rig.Dir / "sr9";
    rig.Rec->SetDevicePath(node);
    const std::string table = rig.Dir / "mountinfo";
    std::ofstream(table) << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                         << "36 22 11:0 / /media/user/MY\\040DISC ro,nosuid shared:9 - udf " << node
                         << " ro\n";
    rig.Burner.Device().SetMountInfoPath(table);
    rig.AddFiles({1000});
    rig.Rec->ClearCommands();
    const auto r = rig.BurnAndWait();
    EXPECT_FALSE(r.Started);
    EXPECT_EQ(r.Error, "the disc in the drive is mounted at /media/user/MY DISC; unmount it first");
    EXPECT_TRUE(rig.Opcodes().empty()) << "the drive was touched";

    // Other mounts, or none, do not stop a burn.
    std::ofstream(table) << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    EXPECT_FALSE(rig.BurnAndWait().Failed);
    EXPECT_EQ(FindMountPoint("", node), "");
}

TEST(BurnEnding, ASecondOpenerIsRefusedWhileABurnHoldsTheDrive) {
    TBurnRig rig(mtDVDR);
    rig.AddFiles({300000});
    // A second program's view of the same drive.
    TSCSIDevice other;
    other.SetDriveScanFolders(rig.Dir / "sys", rig.Dir / "dev");
    other.SetVirtualRecorder(rig.Rec);
    ASSERT_TRUE(other.ListDrives());
    ASSERT_TRUE(other.SelectDevice(0));
    std::uint32_t whileBurning = 0;
    rig.OnNextWait([&] { whileBurning = other.ClaimDrive(); });
    rig.Rec->InjectLongWriteInProgress(1); // a pause inside the burn
    const auto r = rig.BurnAndWait();
    EXPECT_FALSE(r.Failed) << r.Error;
    EXPECT_EQ(whileBurning, std::uint32_t(EBUSY));
    // After the burn the drive is free again.
    EXPECT_EQ(other.ClaimDrive(), 0u);
    other.ReleaseDrive();
}

TEST(BurnEnding, VideoDiscsAreFinalisedWhenAsked) {
    struct TCase {
        TMedium Medium;
        bool Finalize;
        std::string Closing;
    };
    const std::vector<TCase> cases = {
        {mtDVDR, true, "disc finalised"},
        {mtDVDR, false, "session closed; the disc stays open for another session"},
        {mtDVDPLUSR, true, "disc finalised"},
        {mtDVDPLUSR, false, "session closed; the disc stays open for another session"},
        {mtDVDPLUSRDL, true, "disc finalised"},
        {mtDVDRW, true, "disc finalised"},
        {mtDVDPLUSRW, true, "disc written; a rewritable disc needs no finalising"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MediumName(c.Medium)) + (c.Finalize ? " finalised" : " open"));
        TBurnRig rig(c.Medium);
        rig.Burner.SetFinalizeDisc(c.Finalize);
        rig.AddFiles({200000});
        const auto r = rig.BurnAndWait();
        EXPECT_FALSE(r.Failed) << r.Error;
        EXPECT_EQ(rig.Burner.DiscClosing(), c.Closing);
        if (c.Medium != mtDVDPLUSRW) {
            EXPECT_EQ(rig.Rec->Disc().Finalized, c.Finalize);
        }
        // The tray was locked before the first write and unlocked at the end.
        const auto ops = rig.Opcodes();
        const auto lock = FirstIndex(ops, scsiop::PreventAllow);
        ASSERT_GE(lock, 0);
        EXPECT_EQ(rig.Rec->Commands()[std::size_t(lock)].Cdb[4], 1);
        EXPECT_LT(lock, FirstIndex(ops, scsiop::Write10));
        EXPECT_FALSE(rig.Rec->Locked());
    }
    // The drive is busy for a while after an immediate close; the burn waits that out.
    TBurnRig rig(mtDVDRW);
    rig.Burner.SetFinalizeDisc(true);
    rig.AddFiles({1000});
    ASSERT_FALSE(rig.BurnAndWait().Failed);
    bool operationInProgress = false;
    for (const auto& cmd : rig.Rec->Commands())
        operationInProgress = operationInProgress || (cmd.Asc == 0x04 && cmd.Ascq == 0x07);
    EXPECT_TRUE(operationInProgress);
}

TEST(BurnEnding, DoubleLayerDiscGetsItsLayerBreakAtThePlannedSector) {
    // A small double layer disc: 8192 sectors, 4096 on layer 0.
    struct TCase {
        const char* Name;
        std::uint32_t Planned;
        std::function<void(TVirtualRecorder&)> Inject;
        bool Starts;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {"planned break", 3200, {}, true, ""},
        {"middle by default", 0, {}, true, ""},
        {"break beyond layer 0", 4112, {}, false, "the layer break cannot be set: sector 4112"},
        {"layer 1 larger than layer 0", 1600, {}, false, "is not between"},
        {"drive refuses the structure", 3200,
         [](TVirtualRecorder& r) {
             r.InjectCommandFailure(scsiop::SendDVDStructure, sense::IllegalRequest,
                                    sense::AscInvalidFieldInParam, 0);
         },
         false, "while setting the layer break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(mtDVDPLUSRDL, 8192);
        rig.Burner.SetFinalizeDisc(true);
        rig.Burner.SetLayerBreak(c.Planned);
        rig.AddFiles({5000000, 4000000}); // about 4400 sectors: more than layer 0 holds
        if (c.Inject)
            c.Inject(*rig.Rec);
        rig.Rec->ClearCommands();
        const auto r = rig.BurnAndWait();
        EXPECT_EQ(r.Started, c.Starts) << r.Error;
        const auto ops = rig.Opcodes();
        if (!c.Starts) {
            EXPECT_TRUE(Contains(r.Error, c.Error)) << r.Error;
            EXPECT_EQ(Count(ops, scsiop::Write10), 0u);
            continue;
        }
        EXPECT_FALSE(r.Failed) << r.Error;
        const std::uint32_t size = rig.Burner.ImageSize();
        ASSERT_GT(size, 4096u);
        const std::uint32_t expected = c.Planned ? c.Planned : ((size + 1) / 2 + 15) / 16 * 16;
        EXPECT_EQ(rig.Rec->Disc().LayerBreak, expected);
        EXPECT_LT(FirstIndex(ops, scsiop::SendDVDStructure), FirstIndex(ops, scsiop::Write10));
        EXPECT_TRUE(rig.Rec->Disc().Finalized);
    }
    // An image that fits layer 0 needs no break.
    TBurnRig rig(mtDVDPLUSRDL, 8192);
    rig.AddFiles({100000});
    ASSERT_FALSE(rig.BurnAndWait().Failed);
    EXPECT_EQ(Count(rig.Opcodes(), scsiop::SendDVDStructure), 0u);
    EXPECT_EQ(rig.Burner.LayerBreakNote(), "everything fits on layer 0; no layer break");
}

// A video disc changes layers only where a cell starts: of the cell starts the burner is given,
// the last one on a whole ECC block that leaves layer 0 within its capacity and no smaller
// than layer 1.
TEST(BurnEnding, DoubleLayerVideoDiscBreaksAtTheLastCellStartThatFits) {
    struct TCase {
        const char* Name;
        std::vector<std::uint32_t> Cells;
        std::uint32_t Expected; // 0: refused before writing
    };
    // About 4400 sectors on a disc of 8192: layer 1 may start from about 2200 up to 4096.
    const std::vector<TCase> cases = {
        {"last aligned cell within layer 0", {16, 2400, 3200, 3203, 3216, 4100, 4112}, 3216},
        {"a cell right at the end of layer 0", {3200, 4096}, 4096},
        {"only unaligned cells in range", {32, 2401, 3203, 4100}, 0},
        {"only cells that leave layer 1 the larger", {16, 1600, 2048}, 0},
        {"no cells at all", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(mtDVDPLUSRDL, 8192);
        rig.Burner.SetFinalizeDisc(true);
        rig.AddFiles({5000000, 4000000});
        rig.Burner.Prepare();
        ASSERT_GT(rig.Burner.ImageSize(), 4096u);
        ASSERT_LT(rig.Burner.ImageSize(), 4800u);
        rig.Burner.SetLayerBreakCandidates(c.Cells);
        // The middle would be chosen without candidates; they replace it.
        rig.Burner.SetLayerBreak(2400);
        rig.Rec->ClearCommands();
        const auto r = rig.BurnAndWait(false);
        const auto ops = rig.Opcodes();
        if (c.Expected == 0) {
            EXPECT_FALSE(r.Started);
            EXPECT_TRUE(Contains(r.Error, "the layer break cannot be set: no cell of the video "
                                          "starts on a 16-sector boundary between sectors "))
                << r.Error;
            EXPECT_EQ(Count(ops, scsiop::Write10), 0u);
            EXPECT_EQ(rig.Rec->Disc().LayerBreak, 0u);
            continue;
        }
        ASSERT_TRUE(r.Started) << r.Error;
        EXPECT_FALSE(r.Failed) << r.Error;
        EXPECT_EQ(rig.Rec->Disc().LayerBreak, c.Expected);
        EXPECT_LT(FirstIndex(ops, scsiop::SendDVDStructure), FirstIndex(ops, scsiop::Write10));
        EXPECT_TRUE(rig.Rec->Disc().Finalized);
        EXPECT_EQ(rig.Burner.LayerBreakNote(), "layer 0 ends before sector " +
                                                   std::to_string(c.Expected) +
                                                   ", where a cell of the video starts");
    }
}

TEST(BurnEnding, AVanishedDriveFailsAtOnce) {
    TBurnRig rig(mtDVDR);
    rig.AddFiles({4000000});
    rig.Rec->ClearCommands();
    // Unplugged in the middle of writing: some thirty commands prepare it, then 64 packets.
    rig.Rec->InjectDriveGone(60);
    const auto r = rig.BurnAndWait();
    ASSERT_TRUE(r.Started);
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(r.Error.rfind("the drive stopped answering (writing sectors ", 0) == 0) << r.Error;
    EXPECT_EQ(rig.Burner.WriteRetries(), 0u);
    // No retry pauses: one short pause after the failure, nothing more.
    EXPECT_LE(rig.Waits().size(), 2u);
    EXPECT_GT(rig.Burner.BlocksWritten(), 0u);
}

TEST(BurnEnding, RecorderSetUpFromTheEnvironment) {
    TBurnRig rig(mtDVDPLUSR);
    ::setenv("ORDAVINE_VIRTUAL_RECORDER", "medium=dvd-r, sectors=50000,fail=close", 1);
    rig.Burner.SetUpForDriveList(rig.Dir / "images");
    ::unsetenv("ORDAVINE_VIRTUAL_RECORDER");
    EXPECT_EQ(rig.Rec->Disc().Kind, mtDVDR);
    EXPECT_EQ(rig.Rec->Disc().Capacity, 50000u);
    rig.AddFiles({100000});
    const auto r = rig.BurnAndWait();
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(Contains(r.Error, "while closing the track")) << r.Error;

    TVirtualRecorder rec;
    std::string error;
    EXPECT_TRUE(rec.Configure("medium=cd-rw,fail=write:64,fail=sync,fail=modeselect", &error));
    EXPECT_EQ(rec.Disc().Kind, mtCDRW);
    EXPECT_FALSE(rec.Configure("medium=floppy,sectors=12x,fail=sometimes", &error));
    EXPECT_EQ(error, "unknown setting \"medium=floppy\"; unknown setting \"sectors=12x\"; "
                     "unknown setting \"fail=sometimes\"");
    EXPECT_TRUE(rec.Configure("medium=none", &error));
    EXPECT_EQ(rec.Disc().Kind, mtUNKNOWN);
}

TEST(BurnEnding, ARefusalWhenTheWriteStartsLeavesTheDiscBlank) {
    TBurnRig rig(mtDVDR);
    rig.AddFiles({100000});
    rig.Rec->InjectCommandFailure(scsiop::ReserveTrack, sense::IllegalRequest,
                                  sense::AscInvalidFieldInCdb, 0);
    rig.Rec->ClearCommands();
    const auto r = rig.BurnAndWait();
    ASSERT_TRUE(r.Started);
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(Contains(r.Error, "while reserving the track")) << r.Error;
    const auto ops = rig.Opcodes();
    EXPECT_EQ(Count(ops, scsiop::Write10), 0u);
    // Nothing was written, so nothing is closed: the disc is still blank.
    EXPECT_EQ(Count(ops, scsiop::CloseTrackSession), 0u);
    EXPECT_EQ(rig.Rec->Disc().ClosedSessions, 0);
    EXPECT_FALSE(rig.Rec->Locked());
}

// With the check after burning, success means every written sector was read back, after the
// close, and found as written; a sector the drive recorded wrongly without a word, or one it
// cannot read, fails the burn with the sector named.
TEST(BurnEnding, WrittenSectorsAreReadBackBeforeTheBurnSucceeds) {
    enum TFault { None, CorruptHeader, CorruptLastFile, Unreadable };
    struct TCase {
        const char* Name;
        TMedium Medium;
        TFault Fault;
    };
    const std::vector<TCase> cases = {
        {"DVD-R", mtDVDR, None},
        {"DVD+R", mtDVDPLUSR, None},
        {"DVD+RW, first packet written twice", mtDVDPLUSRW, None},
        {"BD-R", mtBDRSR, None},
        {"volume descriptor recorded wrongly", mtDVDR, CorruptHeader},
        {"end of the last file recorded wrongly", mtDVDPLUSR, CorruptLastFile},
        {"rewritable disc recorded wrongly", mtDVDPLUSRW, CorruptLastFile},
        {"a sector the drive cannot read", mtDVDR, Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(c.Medium);
        rig.Burner.SetFinalizeDisc(true);
        rig.Burner.SetVerifyAfterBurn(true);
        rig.AddFiles({3000000, 1234567});
        rig.Burner.Prepare();
        const std::uint32_t size = rig.Burner.ImageSize();
        const std::uint32_t bad = c.Fault == CorruptHeader ? 16u : size - 40;
        if (c.Fault == CorruptHeader || c.Fault == CorruptLastFile)
            rig.Rec->InjectSilentCorruption(bad);
        if (c.Fault == Unreadable)
            rig.Rec->InjectCommandFailure(scsiop::Read10, sense::MediumError,
                                          sense::AscUnrecoveredRead, 0);
        rig.Rec->ClearCommands();
        const auto r = rig.BurnAndWait(false);
        ASSERT_TRUE(r.Started) << r.Error;
        EXPECT_FALSE(rig.Rec->Locked());
        if (c.Fault == None) {
            EXPECT_FALSE(r.Failed) << r.Error;
            EXPECT_EQ(rig.Burner.DiscChecked(), "disc checked: all " + std::to_string(size) +
                                                    " sectors read back match what was written");
            // Every sector is read, and only once the disc is closed.
            std::uint64_t read = 0;
            std::ptrdiff_t lastClose = -1, firstRead = -1, index = 0;
            for (const auto& cmd : rig.Rec->Commands()) {
                if (cmd.Cdb[0] == scsiop::CloseTrackSession)
                    lastClose = index;
                if (cmd.Cdb[0] == scsiop::Read10 && cmd.Status == 1) {
                    read += (cmd.Cdb[7] << 8) | cmd.Cdb[8];
                    if (firstRead < 0)
                        firstRead = index;
                }
                ++index;
            }
            EXPECT_EQ(read, size);
            EXPECT_GT(firstRead, lastClose);
            continue;
        }
        EXPECT_TRUE(r.Failed);
        EXPECT_TRUE(rig.Burner.DiscChecked().empty());
        if (c.Fault == Unreadable)
            EXPECT_TRUE(Contains(r.Error, "while reading sectors 0 to 31 back")) << r.Error;
        else
            EXPECT_EQ(r.Error, "the disc does not read back as written: sector " +
                                   std::to_string(bad) +
                                   " read back differs from what was written");
    }
}

// An image file burned as it is is checked against the file.
TEST(BurnEnding, AnImageFileBurnedAsItIsIsReadBackAgainstTheFile) {
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "a sector recorded wrongly" : "recorded as sent");
        TBurnRig rig(mtDVDPLUSR);
        rig.AddFiles({700000});
        rig.Burner.Prepare();
        rig.BuildImageBytes("image.iso");
        const std::string image = rig.Dir / "image.iso";
        rig.Burner.SetVerifyAfterBurn(true);
        if (corrupt)
            rig.Rec->InjectSilentCorruption(300);
        std::mutex m;
        std::condition_variable cv;
        bool done = false, failed = false;
        rig.Burner.OnWriteDone = [&](TDiscBurner*, std::uint8_t, bool Failed) {
            std::lock_guard lock(m);
            done = true;
            failed = Failed;
            cv.notify_all();
        };
        ASSERT_TRUE(rig.Burner.BurnISOImage(image)) << rig.Burner.ErrorString();
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
        }
        rig.Burner.WaitIdle();
        rig.Burner.OnWriteDone = nullptr;
        EXPECT_EQ(failed, corrupt);
        const std::string error = rig.Burner.ErrorString();
        if (corrupt)
            EXPECT_TRUE(Contains(error, "sector 300 read back differs")) << error;
        else
            EXPECT_TRUE(Contains(rig.Burner.DiscChecked(), "disc checked: all ")) << error;
    }
}

// The next run checks the drive right after a burn ended, as the program does when the user
// burns again: the first question gets its answer while the drive still writes out its cache,
// and again when a fresh disc has just been put in (the drive tells of the change once).
TEST(BurnEnding, TheDriveIsCheckedOnceRightAfterABurn) {
    for (TMedium m : {mtDVDR, mtDVDPLUSR, mtDVDPLUSRW, mtDVDRW}) {
        SCOPED_TRACE(MediumName(m));
        TBurnRig rig(m);
        rig.Rec->SetAutoReload(true);
        rig.AddFiles({700000});
        const auto r = rig.BurnAndWait();
        ASSERT_TRUE(r.Done);
        ASSERT_FALSE(r.Failed) << r.Error;
        auto answered = [&](std::uint8_t key) {
            const auto commands = rig.Rec->Commands();
            return std::count_if(commands.begin(), commands.end(),
                                 [key](const TRecordedCommand& c) { return c.Key == key; });
        };
        rig.Burner.FlushCache(); // with the immediate bit: the drive is busy for a while
        rig.Rec->ClearCommands();
        EXPECT_TRUE(rig.Burner.DeviceIsBurner());
        EXPECT_GT(answered(sense::NotReady), 0);
        EXPECT_TRUE(rig.Burner.EjectMedium(false));
        rig.Rec->ClearCommands();
        EXPECT_TRUE(rig.Burner.DeviceIsBurner());
        EXPECT_EQ(answered(sense::UnitAttention), 1);
        EXPECT_EQ(rig.Burner.DiscIs(), m == mtDVDRW ? mtDVDRWSR : m);
        EXPECT_TRUE(rig.Burner.Writable());
        EXPECT_EQ(rig.Burner.ErrorNumber(), 0u) << "what settling met is no error";
    }
}
