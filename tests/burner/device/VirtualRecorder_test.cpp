// The virtual recorder as the writer will use it: whole burns per medium, the disc state they
// leave, the image file, and every injected fault seen as the sense a real drive gives.
#include "DeviceTestSupport.h"
#include "support/BurnerImageFixtures.h"

#include <chrono>

using namespace burner;
using devtest::TTempDir;
using devtest::TVirtualDrive;

namespace {

// An image of `blocks` sectors whose sector 16 is a primary volume descriptor with this label;
// every other sector is filled with its own number.
std::vector<uint8_t> MakeImage(uint32_t blocks, const std::string& label) {
    // Each sector is filled with the low byte of its number, so sector 300 holds 0x2C throughout,
    // and read-back data shows where it came from. Sector 16 is then overwritten.
    std::vector<uint8_t> image(size_t(blocks) * 2048);
    for (uint32_t s = 0; s < blocks; ++s)
        std::memset(&image[size_t(s) * 2048], int(s & 0xFF), 2048);
    if (blocks > 16) {
        uint8_t* pvd = &image[16 * 2048];
        std::memset(pvd, 0, 2048);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        // The 32-byte volume identifier at offset 40 is padded with spaces first, and then the
        // label is copied in, cut to 32 characters.
        std::memset(pvd + 40, ' ', 32);
        std::memcpy(pvd + 40, label.data(), std::min<size_t>(label.size(), 32));
    }
    return image;
}

// Writes the image in 32-sector packets from lba; false at the first refused packet.
bool WritePackets(TSCSIDevice& dev, uint32_t lba, const std::vector<uint8_t>& image) {
    // Any trailing partial sector is dropped. Packets are at most 32 sectors, so 90 sectors go as
    // 32, 32 and 26.
    const uint32_t blocks = uint32_t(image.size() / 2048);
    for (uint32_t done = 0; done < blocks; done += 32) {
        const uint16_t n = uint16_t(std::min<uint32_t>(32, blocks - done));
        if (!dev.Write10(lba + done, n, &image[size_t(done) * 2048]))
            return false;
    }
    return true;
}

// Turns the outcome of a single call into the classification the writer would act on, using the
// device's busy flag and last sense.
TAnswerKind Answer(const TSCSIDevice& dev, bool completed) {
    return ClassifyAnswer(completed ? SS_COMP : SS_ERR, dev.TargetBusy, dev.LastSenseInfo);
}

} // namespace

TEST(RecorderBurn, DvdMinusRReservedTrackClosedAndLeftAppendable) {
    // A blank DVD-R of 100000 sectors: disc status 0, next writable address 0, every sector free
    // and no sessions.
    TVirtualDrive drive(mtDVDR, 100000);
    TSCSIDevice& dev = drive.Dev;
    const TMedium m = dev.DiscIs();
    ASSERT_EQ(m, mtDVDR);
    // Multi-session: the closing session leaves the disc open for another border.
    ASSERT_TRUE(dev.SetWriteParameters(false, true, m, true));
    ASSERT_TRUE(dev.ReadDiscInformation(64));
    EXPECT_EQ(dev.DiscInformation.DiscStatus(), 0);
    ASSERT_TRUE(dev.ReadTrackInformation(dev.DiscInformation.LastTrackOfLastSession));
    EXPECT_EQ(dev.TrackInformation.NextWritableAddress, 0u);
    EXPECT_EQ(dev.TrackInformation.FreeBlocks, 100000u);
    EXPECT_EQ(dev.TrackInformation.info2 & 0x40, 0x40); // blank
    const int q = dev.SessionsOnDisc();
    EXPECT_EQ(q, 0);

    // tm_year counts from 1900 and tm_mon from 0, so 125, 0, 31 is the last day of January 2025,
    // stored as 14 digits with a zero time.
    std::tm stamp{};
    stamp.tm_year = 125;
    stamp.tm_mon = 0;
    stamp.tm_mday = 31;
    ASSERT_TRUE(dev.SendDVDTimeStamp(stamp));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(drive.Rec->Disc().TimeStamp), 14),
              "20250131000000");
    const auto image = MakeImage(90, "MYDISC");
    ASSERT_TRUE(dev.ReserveTrack(90));
    ASSERT_TRUE(dev.ReadTrackInformation(1));
    EXPECT_EQ(dev.TrackInformation.info2 & 0x80, 0x80); // reserved
    // 90 sectors round up to the next multiple of 16: 6 × 16 = 96.
    EXPECT_EQ(dev.TrackInformation.TrackSize, 96u);     // whole ECC blocks
    ASSERT_TRUE(dev.ReadTrackInformation(2));
    // The track after the reservation starts where it ends, at 96.
    EXPECT_EQ(dev.TrackInformation.TrackStartAddress, 96u);

    ASSERT_TRUE(WritePackets(dev, 0, image));
    ASSERT_TRUE(dev.SynchronizeCache(false));
    // The 90 sectors fill only part of the reserved 96. Track 1 is closed, then the empty track 2,
    // then the session.
    EXPECT_TRUE(dev.CloseTrackSession(false, CloseTrack, uint16_t(q + 1)));
    EXPECT_TRUE(dev.CloseTrackSession(false, CloseTrack, uint16_t(q + 2))); // the empty one
    EXPECT_TRUE(dev.CloseTrackSession(false, CloseSession, uint16_t(q + 3)));

    const TRecorderDisc disc = drive.Rec->Disc();
    EXPECT_EQ(disc.ClosedSessions, 1);
    EXPECT_FALSE(disc.Finalized);
    ASSERT_TRUE(dev.ReadDiscInformation(64));
    EXPECT_EQ(dev.DiscInformation.DiscStatus(), 1);
    EXPECT_EQ(dev.SessionsOnDisc(), 1);
    EXPECT_TRUE(dev.Writable());

    // The sectors are in the image file, named after the volume label, and read back.
    EXPECT_EQ(disc.ImagePath, (drive.Dir / "MYDISC.iso"));
    const std::string file = devtest::ReadFile(disc.ImagePath);
    ASSERT_EQ(file.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    std::vector<uint8_t> back(32 * 2048);
    ASSERT_TRUE(dev.Read10(32, 32, back.data()));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + 32 * 2048));
    // Sector 96 lies in the empty track after the reservation, so the read fails with 0x2100.
    EXPECT_FALSE(dev.Read10(96, 1, back.data())); // nothing recorded there
    EXPECT_EQ(dev.DeviceError, 0x2100);
}

TEST(RecorderBurn, DvdPlusRIsFinalisedOnlyByTheFinalizeFunction) {
    for (bool finalize : {false, true}) {
        SCOPED_TRACE(finalize);
        TVirtualDrive drive(mtDVDPLUSR, 50000);
        TSCSIDevice& dev = drive.Dev;
        // Whatever the multi-session field says, closing the session keeps a DVD+R appendable.
        ASSERT_TRUE(dev.SetWriteParameters(false, true, mtDVDPLUSR, false));
        ASSERT_TRUE(WritePackets(dev, 0, MakeImage(64, "PLUS")));
        EXPECT_TRUE(dev.CloseTrackSession(false, CloseTrack, 1));
        // 255 is passed as the number when the session is closed or finalised.
        EXPECT_TRUE(dev.CloseTrackSession(false, finalize ? CloseFinalize : CloseSession, 255));
        ASSERT_TRUE(dev.ReadDiscInformation(64));
        EXPECT_EQ(dev.DiscInformation.DiscStatus(), finalize ? 2 : 1);
        EXPECT_EQ(dev.Writable(), !finalize);
        if (!finalize) {
            // The next session starts after the lead-out and lead-in.
            ASSERT_TRUE(dev.ReadTrackInformation(255));
            // The data ends at 64, and the next session starts 1024 sectors later.
            EXPECT_EQ(dev.TrackInformation.NextWritableAddress, 64u + 1024u);
            EXPECT_EQ(dev.TrackInformation.SessionNumber, 2);
            EXPECT_EQ(dev.SessionsOnDisc(), 1);
        } else {
            std::vector<uint8_t> packet(2048);
            EXPECT_FALSE(dev.Write10(64, 1, packet.data()));
            // After finalising, writing at the old next writable address is refused with 0x2102.
            EXPECT_EQ(dev.DeviceError, 0x2102); // invalid address for write
        }
    }
}

TEST(RecorderBurn, DvdPlusRDoubleLayerFinalizesWithFunction6) {
    TVirtualDrive drive(mtDVDPLUSRDL, 50000);
    TSCSIDevice& dev = drive.Dev;
    // Multi-session is asked for here, yet CloseFinalize still finalises the disc.
    ASSERT_TRUE(dev.SetWriteParameters(false, true, mtDVDPLUSRDL, true));
    ASSERT_TRUE(WritePackets(dev, 0, MakeImage(32, "DL")));
    EXPECT_TRUE(dev.CloseTrackSession(false, CloseTrack, 1));
    EXPECT_TRUE(dev.CloseTrackSession(false, CloseFinalize, 0));
    EXPECT_TRUE(drive.Rec->Disc().Finalized);
}

// A write at 32 before anything is recorded is refused, because the next writable address is still
// 0. Two packets in order then move it to 64, with the last recorded address one below it at 63.
TEST(RecorderBurn, SequentialDiscsTakeWritesOnlyAtTheNextWritableAddress) {
    TVirtualDrive drive(mtBDRSR, 10000);
    std::vector<uint8_t> packet(32 * 2048, 7);
    EXPECT_FALSE(drive.Dev.Write10(32, 32, packet.data()));
    EXPECT_EQ(drive.Dev.LastSenseInfo.Key(), sense::IllegalRequest);
    EXPECT_EQ(drive.Dev.DeviceError, 0x2102);
    EXPECT_TRUE(drive.Dev.Write10(0, 32, packet.data()));
    EXPECT_TRUE(drive.Dev.Write10(32, 32, packet.data()));
    ASSERT_TRUE(drive.Dev.ReadTrackInformation(1));
    EXPECT_EQ(drive.Dev.TrackInformation.NextWritableAddress, 64u);
    EXPECT_EQ(drive.Dev.TrackInformation.LastRecordedAddress, 63u);
}

// "speed=4x" makes the drive write at 4 x 1,385 kB/s: 4 MB take about 0.76 s, however fast the
// image file takes them, and a drive that answers a query meanwhile does so at once.
TEST(RecorderBurn, APacedDriveWritesAtItsSpeed) {
    TVirtualDrive drive(mtDVDR);
    std::string error;
    // Rejected are a zero multiplier, a missing "x", a missing number, 65, and trailing
    // characters. Pace() returns the accepted multiplier.
    for (const char* bad : {"speed=0x", "speed=4", "speed=x", "speed=65x", "speed=4xx"})
        EXPECT_FALSE(drive.Rec->Configure(bad, &error)) << bad;
    ASSERT_TRUE(drive.Rec->Configure("speed=4x", &error)) << error;
    EXPECT_EQ(drive.Rec->Pace(), 4u);
    std::vector<uint8_t> packet(32 * 2048, 7);
    const auto start = std::chrono::steady_clock::now();
    // 64 packets × 32 sectors × 2048 bytes = 4 MiB, 4194304 bytes. At 4 × 1385000 B/s that takes
    // about 0.757 s, and the lower bound allows 2 % less.
    for (uint32_t lba = 0; lba < 64 * 32; lba += 32)
        ASSERT_TRUE(drive.Dev.Write10(lba, 32, packet.data()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 4.0 * 1048576 / (4 * 1385000.0) * 0.98);
    EXPECT_LT(seconds, 3.0) << "paced far below the speed asked for";

    // Pace 0 turns pacing off, so the next 4 MiB must take less time than the paced run.
    drive.Rec->SetPace(0);
    const auto unpaced = std::chrono::steady_clock::now();
    for (uint32_t lba = 64 * 32; lba < 128 * 32; lba += 32)
        ASSERT_TRUE(drive.Dev.Write10(lba, 32, packet.data()));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - unpaced).count(),
              seconds);
}

// A pressed DVD, as the scripted drive list offers it: it reads, but no write, blank or format
// ever reaches it.
TEST(RecorderBurn, PressedDvdIsReadableAndNeverWritten) {
    TVirtualDrive drive;
    // A pressed disc configured by name: it reads at sector 1000, refuses writes with ILLEGAL
    // REQUEST, cannot be blanked and never gets an image file. An unknown medium name is refused.
    ASSERT_TRUE(drive.Rec->Configure("medium=dvd-rom"));
    EXPECT_EQ(drive.Dev.DiscIs(), mtDVDROM);
    EXPECT_FALSE(drive.Dev.Writable());
    EXPECT_FALSE(drive.Dev.Erasable());
    EXPECT_EQ(drive.Dev.FreeBlocksOnDisc(), 0u);
    std::vector<uint8_t> packet(32 * 2048, 7);
    EXPECT_TRUE(drive.Dev.Read10(1000, 32, packet.data()));
    EXPECT_FALSE(drive.Dev.Write10(0, 32, packet.data()));
    EXPECT_EQ(drive.Dev.LastSenseInfo.Key(), sense::IllegalRequest);
    EXPECT_FALSE(drive.Dev.Blank(true));
    EXPECT_EQ(drive.Rec->ImagePath(), "");
    EXPECT_FALSE(drive.Rec->Configure("medium=dvd-rom-xl"));
}

TEST(RecorderBurn, TestWriteRecordsNothing) {
    TVirtualDrive drive(mtDVDR, 10000);
    // The first argument true asks for a test write. The packets are accepted, but nothing is
    // counted as written and no image file appears.
    ASSERT_TRUE(drive.Dev.SetWriteParameters(true, true, mtDVDR, false));
    ASSERT_TRUE(WritePackets(drive.Dev, 0, MakeImage(64, "SIM")));
    EXPECT_EQ(drive.Rec->Disc().Tracks[0].Written, 0u);
    EXPECT_EQ(drive.Rec->ImagePath(), "");
}

TEST(RecorderFaults, UnformattedDvdPlusRwAsksForAFormat) {
    TVirtualDrive drive(mtDVDPLUSRW, 20000);
    TSCSIDevice& dev = drive.Dev;
    drive.Rec->InjectUnformatted();
    // The two commands after the format answer not ready with 04/04. The loop counts them and is
    // bounded at 10 so a stuck drive cannot hang the test.
    drive.Rec->InjectNotReadyAfterFormat(2);
    const auto image = MakeImage(32, "RW");
    const bool written = dev.Write10(0, 32, image.data());
    ASSERT_FALSE(written);
    EXPECT_EQ(dev.DeviceError, 12293);
    // On a first write, with formatting allowed, the incompatible-format answer (12293 = 0x3005)
    // asks for a format.
    EXPECT_EQ(FirstWriteVerdict(Answer(dev, written), 0, true).Action, TSenseAction::Format);
    ASSERT_TRUE(dev.FormatUnit(FormatDVDPlusRW));
    // The immediate format runs on: the drive is not ready for a while.
    int notReady = 0;
    while (!dev.ReadDiscInformation(42)) {
        ASSERT_EQ(dev.LastSenseInfo.AddSenseCode, 0x04);
        ASSERT_EQ(dev.LastSenseInfo.AddSenQual, 0x04);
        ASSERT_LT(++notReady, 10);
    }
    EXPECT_EQ(notReady, 2);
    EXPECT_TRUE(dev.Write10(0, 32, image.data()));
}

TEST(RecorderFaults, DvdMinusRwFormatRetryAndRestrictedOverwrite) {
    TVirtualDrive drive(mtDVDRWSR, 20000);
    TSCSIDevice& dev = drive.Dev;
    // The injected failure hits the first FORMAT UNIT with 05/26/00, and the retry variant after
    // it goes through. The disc stays sequential.
    drive.Rec->InjectCommandFailure(0x04, sense::IllegalRequest, 0x26, 0x00);
    EXPECT_FALSE(dev.FormatUnit(FormatDVDRWQuick));
    EXPECT_TRUE(dev.FormatUnit(FormatDVDRWQuickRetry));
    EXPECT_EQ(dev.DiscIs(), mtDVDRWSR);
    // The restricted-overwrite list does not apply to a sequential disc.
    EXPECT_FALSE(dev.FormatUnit(FormatDVDRWRestricted));

    TVirtualDrive ro(mtDVDRWRO, 20000);
    // On a restricted-overwrite disc a write at 64 comes first. After the restricted format, a
    // write at 0, below it, is still accepted.
    ASSERT_TRUE(WritePackets(ro.Dev, 64, MakeImage(32, "RO")));
    EXPECT_TRUE(ro.Dev.FormatUnit(FormatDVDRWRestricted));
    EXPECT_EQ(ro.Dev.DiscIs(), mtDVDRWRO);
    EXPECT_TRUE(WritePackets(ro.Dev, 0, MakeImage(32, "RO")));
    // Blanking turns it into an empty sequential disc.
    EXPECT_TRUE(ro.Dev.Blank(true));
    EXPECT_EQ(ro.Dev.DiscIs(), mtDVDRWSR);
}

TEST(RecorderFaults, LongWriteInProgressIsRetriedUntilTheDriveTakesThePacket) {
    TVirtualDrive drive(mtDVDPLUSRW, 20000);
    TSCSIDevice& dev = drive.Dev;
    // Three refusals with 04/08 (0x0408), each classified by PacketWriteVerdict as a retry after
    // 100 at attempts 1 to 3, and the fourth call takes the packet.
    drive.Rec->InjectLongWriteInProgress(3);
    const auto image = MakeImage(32, "LW");
    unsigned attempts = 0;
    for (;;) {
        const bool ok = dev.Write10(0, 32, image.data());
        if (ok)
            break;
        ++attempts;
        EXPECT_EQ(dev.LastSenseInfo.Key(), sense::NotReady);
        EXPECT_EQ(dev.DeviceError, 0x0408);
        ASSERT_EQ(PacketWriteVerdict(Answer(dev, ok), attempts),
                  (TRetryVerdict{TSenseAction::Retry, 100}));
    }
    EXPECT_EQ(attempts, 3u);
}

TEST(RecorderFaults, WriteErrorAtAnAddressFailsThePacketCoveringIt) {
    TVirtualDrive drive(mtDVDR, 20000);
    TSCSIDevice& dev = drive.Dev;
    // The fault at sector 40 lies inside the second packet, 32 to 63. Only that packet fails, with
    // medium error 0x0C00, which is fatal on the first attempt.
    drive.Rec->InjectWriteError(40);
    const auto image = MakeImage(64, "WE");
    EXPECT_TRUE(dev.Write10(0, 32, image.data()));
    const bool ok = dev.Write10(32, 32, image.data() + 32 * 2048);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dev.LastSenseInfo.Key(), sense::MediumError);
    EXPECT_EQ(dev.DeviceError, 0x0C00);
    EXPECT_EQ(PacketWriteVerdict(Answer(dev, ok), 1).Action, TSenseAction::Fail);
    ASSERT_TRUE(dev.ReadTrackInformation(1));
    // No sector of the failed packet counts: the next writable address stays at 32.
    EXPECT_EQ(dev.TrackInformation.NextWritableAddress, 32u);
}

TEST(RecorderFaults, BusyTargetAndMediumRemoval) {
    TVirtualDrive drive(mtDVDR);
    TSCSIDevice& dev = drive.Dev;
    // Two commands answer busy: ReadDiscInformation and the first TEST UNIT READY. The third
    // completes.
    drive.Rec->InjectBusy(2);
    EXPECT_FALSE(dev.ReadDiscInformation(64));
    EXPECT_TRUE(dev.TargetBusy);
    EXPECT_EQ(PacketWriteVerdict(Answer(dev, false), 1).Action, TSenseAction::Retry);
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_TRUE(dev.TestUnitReady());

    // Two commands succeed before the disc goes. The third reports 02/3A/01, and after that no
    // medium is seen and nothing is writable.
    drive.Rec->InjectMediumRemoval(2);
    EXPECT_TRUE(dev.TestUnitReady());
    EXPECT_TRUE(dev.TestUnitReady());
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_EQ(dev.LastSenseInfo.Key(), sense::NotReady);
    EXPECT_EQ(dev.DeviceError, 0x3A01);
    EXPECT_EQ(dev.DiscIs(), mtUNKNOWN);
    EXPECT_FALSE(dev.Writable());
}

TEST(RecorderFaults, LockedTrayRefusesToEjectAndAnOpenTrayHasNoDisc) {
    TVirtualDrive drive(mtDVDR);
    TSCSIDevice& dev = drive.Dev;
    ASSERT_TRUE(dev.LockMedium());
    EXPECT_FALSE(dev.EjectMedium(false));
    // A locked tray refuses to eject with 0x5302. Once unlocked, ejecting opens the tray, and an
    // open tray reports 0x3A02 rather than the 0x3A01 of a removed disc.
    EXPECT_EQ(dev.DeviceError, 0x5302);
    ASSERT_TRUE(dev.UnlockMedium());
    ASSERT_TRUE(dev.EjectMedium(false));
    EXPECT_TRUE(drive.Rec->TrayOpen());
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_EQ(dev.DeviceError, 0x3A02);
    EXPECT_EQ(dev.DiscIs(), mtUNKNOWN);
    // Loading closes the tray, and the same DVD-R is seen again.
    ASSERT_TRUE(dev.LoadMedium(false));
    EXPECT_EQ(dev.DiscIs(), mtDVDR);
}

TEST(RecorderImage, EveryBurnGetsItsOwnFileAfterTheLabel) {
    TVirtualDrive drive(mtDVDPLUSR, 10000);
    // With auto-reload, ejecting puts a fresh blank disc of the same kind in. ImagePath is
    // cleared, while LastImagePath keeps the previous burn's file.
    drive.Rec->SetAutoReload(true);
    TSCSIDevice& dev = drive.Dev;
    const auto first = MakeImage(64, "VACATION");
    ASSERT_TRUE(WritePackets(dev, 0, first));
    const std::string firstPath = drive.Rec->ImagePath();
    EXPECT_EQ(firstPath, drive.Dir / "VACATION.iso");
    ASSERT_TRUE(dev.EjectMedium(false)); // a fresh blank disc sits in the drive again
    EXPECT_EQ(drive.Rec->ImagePath(), "");
    EXPECT_EQ(drive.Rec->LastImagePath(), firstPath);
    EXPECT_EQ(dev.DiscIs(), mtDVDPLUSR);
    // The drive tells of the new disc once, at the first command that reports it.
    EXPECT_FALSE(dev.TestUnitReady());
    EXPECT_EQ(dev.LastSenseInfo.Key(), sense::UnitAttention);
    EXPECT_EQ(dev.LastSenseInfo.AddSenseCode, sense::AscMediumChanged);
    EXPECT_TRUE(dev.TestUnitReady());
    const auto second = MakeImage(32, "VACATION");
    ASSERT_TRUE(WritePackets(dev, 0, second));
    // The first file keeps its name, so the second burn with the same label gets the " (2)"
    // suffix.
    EXPECT_EQ(drive.Rec->ImagePath(), drive.Dir / "VACATION (2).iso");
    EXPECT_EQ(devtest::ReadFile(firstPath).size(), first.size()); // untouched

    drive.Rec->SetVolumeLabel("Given label");
    ASSERT_TRUE(dev.EjectMedium(false));
    dev.TestUnitReady();
    ASSERT_TRUE(WritePackets(dev, 0, second));
    // A label set on the recorder takes the place of the one in sector 16.
    EXPECT_EQ(drive.Rec->ImagePath(), drive.Dir / "Given label.iso");

    drive.Rec->SetVolumeLabel("");
    drive.Rec->SetImageFolder(drive.Dir / "not/yet");
    ASSERT_TRUE(dev.EjectMedium(false));
    dev.TestUnitReady();
    ASSERT_TRUE(WritePackets(dev, 0, second));
    // An empty label falls back to the label in sector 16. The folder did not exist before this
    // burn.
    EXPECT_EQ(drive.Rec->ImagePath(), drive.Dir / "not/yet/VACATION.iso");

    drive.Rec->SetImagePath(drive.Dir / "fixed.img");
    ASSERT_TRUE(dev.EjectMedium(false));
    dev.TestUnitReady();
    ASSERT_TRUE(WritePackets(dev, 0, second));
    // A fixed image path takes the place of the label-based name.
    EXPECT_EQ(drive.Rec->ImagePath(), drive.Dir / "fixed.img");
}

TEST(RecorderImage, FileNamesNeverOverwrite) {
    TTempDir dir;
    EXPECT_EQ(VirtualImageFileName(dir.Path(), "DVD_VIDEO"), dir / "DVD_VIDEO.iso");
    std::ofstream(dir / "DVD_VIDEO.iso") << "x";
    std::ofstream(dir / "DVD_VIDEO (2).iso") << "x";
    // Numbering starts at (2) and skips every name already taken.
    EXPECT_EQ(VirtualImageFileName(dir.Path(), "DVD_VIDEO"), dir / "DVD_VIDEO (3).iso");
    // Slashes, backslashes and tabs each become an underscore.
    EXPECT_EQ(VirtualImageFileName(dir.Path(), "a/b\\c\td"), dir / "a_b_c_d.iso");
    EXPECT_EQ(VirtualImageFileName(dir.Path(), "  "), dir / "disc.iso");
    EXPECT_EQ(VirtualImageFileName(dir.Path(), ".."), dir / "disc.iso");
    // Surrounding spaces are trimmed. A name that is empty after trimming, or is "..", becomes
    // "disc".
    EXPECT_EQ(VirtualImageFileName(dir.Path(), " MY DISC  "), dir / "MY DISC.iso");
    // A dangling link counts as taken too.
    std::filesystem::create_symlink(dir / "nowhere", dir / "LINK.iso");
    EXPECT_EQ(VirtualImageFileName(dir.Path(), "LINK"), dir / "LINK (2).iso");
}

TEST(RecorderAnswers, UnknownCommandsAndRequestSense) {
    TVirtualDrive drive(mtUNKNOWN);
    // Opcode 0xE7 is unknown to the recorder and fails with 0x2000.
    EXPECT_EQ(drive.Dev.SendCommand({0xE7, 0, 0, 0, 0, 0}), SS_ERR);
    EXPECT_EQ(drive.Dev.DeviceError, 0x2000);
    EXPECT_FALSE(drive.Dev.TestUnitReady());
    alignas(4) uint8_t sense[18] = {};
    // REQUEST SENSE returns the sense of the failed TEST UNIT READY just before it: no disc, key
    // at byte 2 and ASC at byte 12.
    ASSERT_EQ(drive.Dev.SendCommand({0x03, 0, 0, 0, 18, 0}, SRB_READ, sense, 18), SS_COMP);
    EXPECT_EQ(sense[2], sense::NotReady);
    EXPECT_EQ(sense[12], 0x3A);
}

// Discs that already hold something, as the scripted drive list offers them: each answers as a
// real drive does for it (disc status, state of the last session, erasable bit, where the next
// write may go), and the file system on it reads as one (isoinfo reads the image file).
TEST(RecorderContent, DiscsHoldingDataAnswerAsTheDiscsTheyStandFor) {
    struct TCase {
        const char* Settings;
        TMedium Kind;
        uint8_t Status, State; // disc status, state of the last session
        bool Erasable;
        uint8_t Sessions;
        bool Writable; // Writable(): more can be recorded without erasing
    };
    // Content "data" gives disc status 2 with last-session state 3. Content "appendable" gives
    // status 1 and state 0, with two sessions in the disc information while SessionsOnDisc counts
    // one.
    const TCase cases[] = {
        {"medium=dvd+rw,content=data", mtDVDPLUSRW, 2, 3, true, 1, true},
        {"medium=dvd-ram,content=data", mtDVDRAM, 2, 3, true, 1, true},
        {"medium=dvd-rw,content=data", mtDVDRWSR, 2, 3, true, 1, false},
        {"medium=dvd-r,content=data", mtDVDR, 2, 3, false, 1, false},
        {"medium=dvd+r,content=appendable", mtDVDPLUSR, 1, 0, false, 2, true},
        {"medium=dvd-r,content=appendable", mtDVDR, 1, 0, false, 2, true},
        {"medium=dvd-rw,content=appendable", mtDVDRWSR, 1, 0, true, 2, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        TVirtualDrive drive;
        std::string error;
        ASSERT_TRUE(drive.Rec->Configure(c.Settings, &error)) << error;
        TSCSIDevice& dev = drive.Dev;
        EXPECT_EQ(dev.DiscIs(), c.Kind);
        ASSERT_TRUE(dev.ReadDiscInformation(64));
        EXPECT_EQ(dev.DiscInformation.DiscStatus(), c.Status);
        EXPECT_EQ(dev.DiscInformation.LastSessionState(), c.State);
        EXPECT_EQ(dev.DiscInformation.IsErasable(), c.Erasable);
        EXPECT_EQ(dev.DiscInformation.Sessions, c.Sessions);
        EXPECT_EQ(dev.Writable(), c.Writable);
        // The primary volume descriptor names the volume and its size.
        std::vector<uint8_t> pvd(2048);
        ASSERT_TRUE(dev.Read10(16, 1, pvd.data()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&pvd[1]), 5), "CD001");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&pvd[40]), 12), "HOLIDAY_2019");
        // Bytes 84 to 87 hold the volume size big-endian. The image tool's 25600 is therefore
        // ContentSectors.
        EXPECT_EQ(GetBE32(&pvd[84]), TVirtualRecorder::ContentSectors);
        const imagetest::TRun info =
            imagetest::RunCommand("isoinfo -d -i " + imagetest::Quote(drive.Rec->ImagePath()));
        EXPECT_NE(info.Output.find("Volume id: HOLIDAY_2019"), std::string::npos) << info.Output;
        EXPECT_NE(info.Output.find("Volume size is: 25600"), std::string::npos) << info.Output;
        const imagetest::TRun list =
            imagetest::RunCommand("isoinfo -l -i " + imagetest::Quote(drive.Rec->ImagePath()));
        EXPECT_EQ(list.ExitCode, 0) << list.Output;
        // Only appendable discs take a further write below.
        if (c.Status != 1)
            continue;
        // An appendable disc: the next session starts after the lead-out and lead-in of the
        // first; nothing can be written over the first.
        ASSERT_TRUE(dev.ReadTrackInformation(dev.DiscInformation.LastTrackOfLastSession));
        EXPECT_EQ(dev.TrackInformation.SessionNumber, 2);
        // 25600 + 1024 = 26624.
        const uint32_t nwa = TVirtualRecorder::ContentSectors + 1024;
        EXPECT_EQ(dev.TrackInformation.NextWritableAddress, nwa);
        EXPECT_EQ(dev.SessionsOnDisc(), 1);
        const auto image = MakeImage(32, "NEXT");
        // Sector 0 belongs to the first session, so a write there is refused.
        EXPECT_FALSE(dev.Write10(0, 32, image.data()));
        EXPECT_TRUE(dev.Write10(nwa, 32, image.data()));
    }
}

TEST(RecorderContent, ContentTheDiscCannotHoldIsRefused) {
    TVirtualDrive drive;
    std::string error;
    // Overwritable discs have no sessions to leave open.
    EXPECT_FALSE(drive.Rec->Configure("medium=dvd+rw,content=appendable", &error));
    // The configuration is refused as a whole: the disc is still an empty DVD+RW.
    EXPECT_EQ(error, "\"content=appendable\" does not suit the disc in the drive");
    EXPECT_EQ(drive.Rec->Disc().Kind, mtDVDPLUSRW);
    EXPECT_EQ(drive.Rec->Disc().HighestWritten, 0u);
    error.clear();
    EXPECT_FALSE(drive.Rec->Configure("medium=dvd-rom,content=data,content=sometimes", &error));
    // Errors are joined with "; ", and the unknown setting comes first.
    EXPECT_EQ(error, "unknown setting \"content=sometimes\"; \"content=data\" does not suit the "
                     "disc in the drive");
    // A small disc holds a volume of half its size.
    ASSERT_TRUE(drive.Rec->Configure("medium=dvd+r,sectors=4000,content=appendable"));
    // 4000 sectors hold a 2000-sector volume. The next track starts 1024 sectors after it, at
    // 3024.
    EXPECT_EQ(drive.Rec->Disc().Tracks[0].Size, 2000u);
    EXPECT_EQ(drive.Rec->Disc().Tracks[1].Start, 3024u);
}

// format-polls: a format or blank with the immediate bit runs on in the drive, which answers
// NOT READY, format in progress, for that many commands.
TEST(RecorderContent, AFormatCanBeMadeToTakeItsTime) {
    TVirtualDrive drive;
    ASSERT_TRUE(drive.Rec->Configure("medium=dvd-rw,content=data,format-polls=3"));
    ASSERT_TRUE(drive.Dev.FormatUnit(FormatDVDRWQuick));
    int notReady = 0;
    while (!drive.Dev.ReadDiscInformation(42)) {
        // Three commands answer 0x0404 while the format runs. The loop is capped at 10 commands.
        ASSERT_EQ(drive.Dev.DeviceError, 0x0404);
        ASSERT_LT(++notReady, 10);
    }
    EXPECT_EQ(notReady, 3);
    EXPECT_EQ(drive.Dev.DiscInformation.DiscStatus(), 0) << "the format erased the disc";
    // A count that is not a number is refused.
    EXPECT_FALSE(drive.Rec->Configure("format-polls=soon"));
}
