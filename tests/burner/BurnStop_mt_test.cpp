// A disc that already holds something, read before it is written over; and a stop while the
// drive is readied or formatted, honoured before the first write so that the disc is left as
// it was (or finishing its format in the drive).
#include "support/BurnerDriveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

using namespace burner;
using drivetest::TBurnRig;

namespace {

std::size_t Count(const std::vector<std::uint8_t>& Ops, std::uint8_t Op) {
    return static_cast<std::size_t>(std::count(Ops.begin(), Ops.end(), Op));
}

// The engine's waits, made instant and counted in simulated milliseconds: the abort comes once
// AbortAfterMs have passed, and every wait from the one it came in is counted after it.
struct TStopClock {
    explicit TStopClock(TDiscBurner& Burner, unsigned AbortAfterMs) {
        Burner.SetWaitFunction([this, &Burner, AbortAfterMs](unsigned Ms) {
            if (!Aborted && Before >= AbortAfterMs) {
                Aborted = true;
                Burner.AbortOperation();
            }
            (Aborted ? After : Before) += Ms;
        });
    }
    std::atomic<bool> Aborted{false};
    std::atomic<unsigned> Before{0}, After{0};
};

} // namespace

TEST(BurnStop, WhatADiscHoldsIsReadBeforeItIsWrittenOver) {
    struct TCase {
        const char* Name;
        TMedium Medium;
        TRecorderContent Content;
        bool Blank, Appendable, Closed, VolumeRead;
    };
    const TCase cases[] = {
        {"blank DVD-R", mtDVDR, TRecorderContent::Blank, true, false, false, false},
        {"blank DVD+RW", mtDVDPLUSRW, TRecorderContent::Blank, true, false, false, false},
        {"DVD+RW holding data", mtDVDPLUSRW, TRecorderContent::Data, false, false, false, true},
        {"DVD-RAM holding data", mtDVDRAM, TRecorderContent::Data, false, false, false, true},
        {"DVD-RW holding data", mtDVDRW, TRecorderContent::Data, false, false, true, true},
        {"appendable DVD+R", mtDVDPLUSR, TRecorderContent::Appendable, false, true, false, true},
        {"appendable DVD-RW", mtDVDRW, TRecorderContent::Appendable, false, true, false, true},
        {"closed DVD-R", mtDVDR, TRecorderContent::Data, false, false, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig;
        ASSERT_TRUE(rig.Rec->InsertMediumWithContent(c.Medium, c.Content));
        const TDiscContents d = rig.Burner.DiscContents();
        EXPECT_TRUE(d.Read);
        EXPECT_EQ(d.Blank, c.Blank);
        EXPECT_EQ(d.Appendable, c.Appendable);
        EXPECT_EQ(d.Closed, c.Closed);
        EXPECT_EQ(d.VolumeRead, c.VolumeRead);
        if (c.VolumeRead) {
            EXPECT_EQ(d.Label, "HOLIDAY_2019");
            EXPECT_EQ(d.VolumeBytes, std::uint64_t(TVirtualRecorder::ContentSectors) * 2048);
        }
    }
    TBurnRig rig;
    rig.Rec->InsertMedium(mtDVDPLUSRW);
    rig.Rec->InjectUnformatted();
    EXPECT_TRUE(rig.Burner.DiscContents().Blank) << "an unformatted DVD+RW holds nothing";
    // An overwritable disc whose volume area cannot be read may hold anything.
    ASSERT_TRUE(rig.Rec->InsertMediumWithContent(mtDVDPLUSRW, TRecorderContent::Data));
    rig.Rec->InjectCommandFailure(scsiop::Read10, sense::MediumError, 0x11, 0, 1u << 20);
    const TDiscContents unreadable = rig.Burner.DiscContents();
    EXPECT_TRUE(unreadable.Read);
    EXPECT_FALSE(unreadable.Blank);
    EXPECT_FALSE(unreadable.VolumeRead);
    rig.Rec->RemoveMedium();
    EXPECT_FALSE(rig.Burner.DiscContents().Read);
}

// A DVD-RW is formatted before it is written, and the drive takes minutes over it. A stop after
// ten of them ends the burn start within a second of it; the drive finishes the format by
// itself and nothing is written or closed.
TEST(BurnStop, AStopWhileADvdRwIsFormattedEndsTheBurnBeforeAnyWrite) {
    TBurnRig rig;
    ASSERT_TRUE(rig.Rec->InsertMediumWithContent(mtDVDRW, TRecorderContent::Data));
    rig.AddFiles({700000});
    rig.Rec->InjectNotReadyAfterFormat(100000);
    rig.Rec->ClearCommands();
    TStopClock clock(rig.Burner, 10 * 60 * 1000);
    const auto r = rig.BurnAndWait();
    EXPECT_TRUE(clock.Aborted);
    EXPECT_FALSE(r.Started);
    EXPECT_EQ(r.Error, "Aborted by user");
    EXPECT_LE(clock.After, 1000u);
    const auto ops = rig.Opcodes();
    EXPECT_EQ(Count(ops, scsiop::FormatUnit), 1u);
    EXPECT_EQ(Count(ops, scsiop::Write10), 0u);
    EXPECT_EQ(Count(ops, scsiop::CloseTrackSession), 0u);
    EXPECT_FALSE(rig.Burner.DiscWritten());
    EXPECT_TRUE(rig.Burner.FormatLeftRunning());
    EXPECT_EQ(rig.Burner.ComponentStatus(), 0);
    EXPECT_FALSE(rig.Rec->Claimed());

    // The next burn, once the format is done, writes the disc as usual.
    rig.Rec->ClearFaults();
    rig.Burner.SetWaitFunction([](unsigned) {});
    const auto again = rig.BurnAndWait();
    EXPECT_FALSE(again.Failed) << again.Error;
    EXPECT_TRUE(rig.Burner.DiscWritten());
    EXPECT_FALSE(rig.Burner.FormatLeftRunning());
}

// The writer readies the drive before the first packet (write parameters, the track
// reservation of a DVD-R) and waits out a drive that is not ready; and a new DVD+RW is
// formatted at its first write. A stop in those waits is honoured within a second, before any
// data reaches the disc, and the disc is not closed.
TEST(BurnStop, AStopWhileTheWriterReadiesTheDriveLeavesTheDiscAsItWas) {
    struct TCase {
        const char* Name;
        TMedium Medium;
        std::function<void(TVirtualRecorder&)> Arrange;
        std::size_t Writes; // WRITE (10) commands the drive got, none of them taken
        bool FormatLeftRunning;
    };
    const TCase cases[] = {
        {"DVD-R, drive not ready to reserve the track", mtDVDR,
         [](TVirtualRecorder& rec) {
             rec.InjectCommandFailure(scsiop::ReserveTrack, sense::NotReady, 0x04, 0x08, 100000);
         },
         0, false},
        {"new DVD+RW formatted at its first write", mtDVDPLUSRW,
         [](TVirtualRecorder& rec) {
             rec.InjectUnformatted();
             rec.InjectNotReadyAfterFormat(100000);
         },
         1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBurnRig rig(c.Medium);
        rig.AddFiles({700000});
        c.Arrange(*rig.Rec);
        rig.Rec->ClearCommands();
        TStopClock clock(rig.Burner, 60 * 1000);
        const auto r = rig.BurnAndWait();
        EXPECT_TRUE(clock.Aborted);
        EXPECT_TRUE(r.Started);
        EXPECT_TRUE(r.Failed);
        EXPECT_EQ(r.Error, "Aborted by user");
        EXPECT_LE(clock.After, 1000u);
        const auto ops = rig.Opcodes();
        EXPECT_EQ(Count(ops, scsiop::Write10), c.Writes);
        EXPECT_EQ(Count(ops, scsiop::CloseTrackSession), 0u);
        EXPECT_FALSE(rig.Burner.DiscWritten());
        EXPECT_EQ(rig.Burner.FormatLeftRunning(), c.FormatLeftRunning);
        const TRecorderDisc disc = rig.Rec->Disc();
        EXPECT_EQ(disc.ClosedSessions, 0);
        EXPECT_EQ(disc.HighestWritten, 0u);
        for (const TRecorderTrack& t : disc.Tracks)
            EXPECT_TRUE(t.Written == 0 && !t.Reserved);
        EXPECT_FALSE(rig.Rec->Claimed());
    }
}
