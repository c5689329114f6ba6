// The virtual recorder's recording state: WRITE (10) and READ (10) against the image file,
// SYNCHRONIZE CACHE, track reservations, closing tracks and sessions, FORMAT UNIT and BLANK,
// loading and ejecting, and the DVD structures the engine sends (layer break, time stamp).
#include "burner/device/VirtualRecorderParts.h"

#include <cerrno>
#include <unistd.h>

namespace burner {

using namespace recorder;

// Returns the position of the first track that is not closed, still has room, and whose next
// writable address (Start + Written) equals lba, or -1 if none does. Example: a track with Start
// 100, Written 20 and Size 50 matches only lba 120.
int TVirtualRecorder::OpenTrackAt(uint32_t lba) const {
    for (size_t i = 0; i < FDisc.Tracks.size(); ++i) {
        const auto& t = FDisc.Tracks[i];
        if (!t.Closed && t.Written < t.Size && t.Start + t.Written == lba)
            return int(i);
    }
    return -1;
}

// The checks run in a fixed order before the image is touched: medium ready, CDB against buffer,
// injected long-write refusals, zero length, injected write errors, then the address rules for the
// medium. A command refused by any of them leaves the image, the tracks and the sync flags
// unchanged.
void TVirtualRecorder::Write(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    // As in a WRITE (10) CDB, the start address comes from bytes 2-5 and the block count from
    // bytes 7-8, both big-endian.
    const uint32_t lba = GetBE32(srb.CDBByte + 2);
    const uint32_t blocks = GetBE16(srb.CDBByte + 7);
    // The buffer length must equal blocks times SectorSize exactly, and data must flow out to the
    // device. A null buffer is accepted only when the count is zero.
    if (srb.SRB_BufLen != blocks * SectorSize || !srb.DataOut() ||
        (blocks && !srb.SRB_BufPointer)) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    // FLongWrite counts upcoming writes to refuse with NOT READY, ASCQ 0x08. Each refusal uses up
    // one count and records nothing, so the sender has to repeat the same write.
    if (FLongWrite > 0) {
        --FLongWrite;
        answer.Fail(sense::NotReady, sense::AscNotReady, 0x08);
        return;
    }
    // A zero-block write that passes the checks above succeeds without touching the image or any
    // state.
    if (blocks == 0)
        return;
    // If any listed LBA falls in [lba, lba + blocks), the whole command fails before anything is
    // written. Example: lba 100 with 16 blocks covers 100 through 115.
    for (uint32_t bad : FWriteErrors)
        if (bad >= lba && bad < lba + blocks) {
            answer.Fail(sense::MediumError, sense::AscWriteError, 0x00);
            return;
        }
    // This is the test-write bit, 0x10 in byte 2 of the write parameters held in FPage05.
    const bool simulate = (FPage05[2] & 0x10) != 0;
    TRecorderTrack* track = nullptr;
    // There are three address rules. Random-writable media must be formatted and the write must
    // stay within capacity. A simulated write needs only an unfinalized disc and must stay within
    // capacity. A real sequential write must start exactly at an open track's next writable
    // address and fit in that track.
    if (RandomWritable()) {
        if (!FDisc.Formatted) {
            answer.Fail(sense::IllegalRequest, sense::AscIncompatibleMedium, 0x05);
            return;
        }
        // The sum is taken in 64 bits so that an lba near 2^32 cannot wrap around and slip past
        // the capacity test.
        if (uint64_t(lba) + blocks > FDisc.Capacity) {
            answer.Fail(sense::IllegalRequest, sense::AscLbaOutOfRange, 0x00);
            return;
        }
    } else if (simulate) {
        // A simulated write records nothing, so the next writable address never moves.
        if (FDisc.Finalized || uint64_t(lba) + blocks > FDisc.Capacity) {
            answer.Fail(sense::IllegalRequest, sense::AscLbaOutOfRange, 0x02);
            return;
        }
    } else {
        // A finalized disc has no writable track, so the lookup is skipped.
        const int index = FDisc.Finalized ? -1 : OpenTrackAt(lba);
        if (index < 0) {
            answer.Fail(sense::IllegalRequest, sense::AscLbaOutOfRange, 0x02);
            return;
        }
        track = &FDisc.Tracks[size_t(index)];
        // Example: Size 100, Written 90 and 16 blocks gives 106 > 100, so the write is refused
        // even though it starts at the right address.
        if (track->Written + blocks > track->Size) {
            answer.Fail(sense::IllegalRequest, sense::AscLbaOutOfRange, 0x00);
            return;
        }
    }
    // A simulated write stops here, after its address checks. The buffer fill, the sync flag and
    // the deferred errors stay as they were.
    if (simulate)
        return;
    // A failure here or in the pwrite loop is reported as the same hardware error, ASC 0x44.
    if (!EnsureImage(srb.SRB_BufPointer, lba, blocks)) {
        answer.Fail(sense::HardwareError, 0x44, 0x00); // internal target failure
        return;
    }
    const size_t bytes = size_t(blocks) * SectorSize;
    size_t done = 0;
    // pwrite may store fewer bytes than asked. The loop moves the buffer and file offsets on by
    // done until every byte is stored. An interrupted call is retried; a zero return or any other
    // error fails the command with the track count not advanced.
    while (done < bytes) {
        const ssize_t n = ::pwrite(FImageFd, srb.SRB_BufPointer + done, bytes - done,
                                   off_t(lba) * SectorSize + off_t(done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            answer.Fail(sense::HardwareError, 0x44, 0x00);
            return;
        }
        done += size_t(n);
    }
    // After the real data is stored, each listed LBA in range is overwritten with its sector XORed
    // with 0x5A. The command still succeeds, but a later read of that sector returns different
    // bytes from those sent.
    for (uint32_t bad : FCorrupt)
        if (bad >= lba && bad < lba + blocks) {
            uint8_t sector[SectorSize];
            std::memcpy(sector, srb.SRB_BufPointer + size_t(bad - lba) * SectorSize, SectorSize);
            for (uint8_t& b : sector)
                b ^= 0x5A;
            if (::pwrite(FImageFd, sector, SectorSize, off_t(bad) * SectorSize) != SectorSize) {
                answer.Fail(sense::HardwareError, 0x44, 0x00);
                return;
            }
        }
    // A sequential write advances its track's Written count. Any other write only raises
    // HighestWritten and never lowers it. Example: with HighestWritten at 500, a write of 16
    // blocks at 100 keeps it at 500.
    if (track)
        track->Written += blocks;
    else
        FDisc.HighestWritten = std::max(FDisc.HighestWritten, lba + blocks);
    FWrittenSinceSync = true;
    // Deferred-error LBAs let this write succeed and only raise a flag, which the next SYNCHRONIZE
    // CACHE reports.
    for (uint32_t bad : FDeferredErrors)
        if (bad >= lba && bad < lba + blocks)
            FDeferredPending = true;
    // The fill is set to this write's size, capped at BufferBytes; it is not added to earlier
    // writes.
    FBufferFill = std::min<uint32_t>(BufferBytes, uint32_t(bytes));
    // With pacing on, the answer is held until the time this write would take at FPace times
    // single speed.
    if (FPace > 0)
        FAnswerDue = PaceWrite(bytes);
}

// Keeps a running due time and adds each write's duration at FPace times single speed. If the due
// time has fallen more than a second behind now, it restarts from now, so an idle gap cannot let
// later writes through unpaced. Example: 65,536 bytes to a DVD at pace 4 adds 65536 / 5,540,000 ≈
// 11.8 ms. Write calls this only when FPace is above zero, which the division needs.
std::chrono::steady_clock::time_point TVirtualRecorder::PaceWrite(size_t bytes) {
    // Single speed in bytes a second: CD 176.4 kB/s, DVD 1,385 kB/s, BD 4,495 kB/s.
    const double single = IsCD() ? 176400.0 : IsBD() ? 4495000.0 : 1385000.0;
    const auto now = std::chrono::steady_clock::now();
    if (now > FPaceDue + std::chrono::seconds(1))
        FPaceDue = now;
    FPaceDue += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(bytes) / (single * FPace)));
    return FPaceDue;
}

// Resetting FPaceDue to the clock's epoch puts it more than a second behind now, so the next paced
// write starts timing from now. A pace of zero turns pacing off in Write.
void TVirtualRecorder::SetPace(unsigned timesSingleSpeed) {
    std::lock_guard lock(FLock);
    FPace = timesSingleSpeed;
    FPaceDue = {};
}

unsigned TVirtualRecorder::Pace() const {
    std::lock_guard lock(FLock);
    return FPace;
}

// Uses the same CDB layout as Write. The range is checked against ReadableEnd, and random-writable
// media refuse every read until they are formatted.
void TVirtualRecorder::Read(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    const uint32_t lba = GetBE32(srb.CDBByte + 2);
    const uint32_t blocks = GetBE16(srb.CDBByte + 7);
    if (srb.SRB_BufLen != blocks * SectorSize || (blocks && !srb.SRB_BufPointer)) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    // The sum is taken in 64 bits so that a large lba cannot wrap past ReadableEnd.
    if (uint64_t(lba) + blocks > ReadableEnd() || (RandomWritable() && !FDisc.Formatted)) {
        answer.Fail(sense::IllegalRequest, sense::AscLbaOutOfRange, 0x00);
        return;
    }
    const size_t bytes = size_t(blocks) * SectorSize;
    // The buffer is zeroed first, so a read with no image open, or past the image's end, returns
    // zeros with success. A short pread is not retried; only an error fails the command.
    std::memset(srb.SRB_BufPointer, 0, bytes);
    if (FImageFd >= 0 && ::pread(FImageFd, srb.SRB_BufPointer, bytes, off_t(lba) * SectorSize) < 0)
        answer.Fail(sense::MediumError, sense::AscUnrecoveredRead, 0x00);
}

// Empties the buffer fill, then reports errors in order. A pending deferred error comes first: it
// is flagged as deferred, and both flags are cleared so it is reported once. Next comes an
// injected sync failure, raised only if data was written since the last sync. That failure leaves
// FWrittenSinceSync set, so every repeated sync fails while FFailSync holds.
void TVirtualRecorder::SynchronizeCache(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    FBufferFill = 0;
    if (FDeferredPending) {
        // A write the drive accepted into its cache could not be recorded.
        FDeferredPending = false;
        FWrittenSinceSync = false;
        answer.Fail(sense::MediumError, sense::AscWriteError, 0x00);
        answer.Deferred = true;
        return;
    }
    if (FFailSync && FWrittenSinceSync) {
        answer.Fail(sense::MediumError, sense::AscWriteError, 0x00);
        return;
    }
    FWrittenSinceSync = false;
    // Arms the not-ready countdown with ASCQ 0x08 for FBusyAfterImmediate commands.
    if (srb.CDBByte[1] & 0x02) { // immediate: the cache is still being written out
        FNotReadyLeft = FBusyAfterImmediate;
        FNotReadyAscq = 0x08;
    }
}
// Works only on sequential, unfinalized media, and only on the last track, which must be
// untouched. The size comes from CDB bytes 5-8, and on DVD it is rounded up to 16 blocks (1000
// becomes 1008). The track shrinks to that size, and any remainder becomes a new open track right
// after it in the same session.
void TVirtualRecorder::ReserveTrack(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    if (!Sequential() || FDisc.Finalized) {
        answer.Fail(sense::IllegalRequest, sense::AscCommandSequenceError);
        return;
    }
    uint32_t size = GetBE32(srb.CDBByte + 5);
    TRecorderTrack& t = FDisc.Tracks.back();
    if (t.Closed || t.Reserved || t.Written > 0) {
        answer.Fail(sense::IllegalRequest, sense::AscCommandSequenceError);
        return;
    }
    if (IsDVD())
        size = (size + 15) / 16 * 16; // whole ECC blocks
    if (size == 0 || size > t.Size) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    const uint32_t rest = t.Size - size;
    t.Size = size;
    t.Reserved = true;
    // next is built before push_back because push_back may reallocate the vector and invalidate
    // the reference t.
    const TRecorderTrack next{t.Start + size, rest, 0, false, false, t.Session};
    if (rest > 0)
        FDisc.Tracks.push_back(next);
}

// A closed track is left alone. A reserved track is closed and counted as fully written at its
// reserved size. An empty unreserved track stays open. Otherwise the size is rounded up to whole
// units (BD 32, DVD 16, CD 1), capped by the room available, and the leftover becomes a new open
// track. Example: DVD with Size 1000 and Written 37 gives size 48 and a new track of 952 blocks at
// Start + 48.
void TVirtualRecorder::CloseTrackAt(size_t index) {
    TRecorderTrack& t = FDisc.Tracks[index];
    if (t.Closed)
        return;
    if (t.Reserved) {
        t.Closed = true; // the unwritten rest of a reserved track is padded
        t.Written = t.Size;
        return;
    }
    if (t.Written == 0)
        return; // an empty invisible track has nothing to close
    const uint32_t unit = IsBD() ? 32 : (IsDVD() ? 16 : 1);
    const uint32_t available = t.Size;
    const uint32_t size = std::min(available, (t.Written + unit - 1) / unit * unit);
    t.Size = size;
    t.Closed = true;
    if (available > size)
        FDisc.Tracks.push_back({t.Start + size, available - size, 0, false, false, t.Session});
}

// The open session is ClosedSessions + 1, and every track in it is closed. Tracks that
// CloseTrackAt appends during the loop are visited too; being empty, they stay open. The disc is
// finalized if finalize is asked, or if the last track is not an empty open one, or if that track
// cannot hold SessionGap. Otherwise the empty last track moves to the next session, starting
// SessionGap later and shorter by the same amount.
void TVirtualRecorder::CloseOpenSession(bool finalize) {
    const uint16_t session = uint16_t(FDisc.ClosedSessions + 1);
    bool content = false;
    for (size_t i = 0; i < FDisc.Tracks.size(); ++i)
        if (FDisc.Tracks[i].Session == session) {
            content = content || FDisc.Tracks[i].Written > 0 || FDisc.Tracks[i].Reserved;
            CloseTrackAt(i);
        }
    if (!content) {
        // An empty session changes nothing, except that a finalize on a disc that already has a
        // closed session drops the trailing track and finalizes.
        if (finalize && FDisc.ClosedSessions > 0) {
            FDisc.Tracks.pop_back();
            FDisc.Finalized = true;
        }
        return;
    }
    ++FDisc.ClosedSessions;
    TRecorderTrack& last = FDisc.Tracks.back();
    const bool emptyInvisible = !last.Closed && !last.Reserved && last.Written == 0;
    if (finalize || !emptyInvisible || last.Size <= SessionGap) {
        if (emptyInvisible)
            FDisc.Tracks.pop_back();
        FDisc.Finalized = true;
        return;
    }
    last.Session = uint16_t(session + 1);
    last.Start += SessionGap;
    last.Size -= SessionGap;
}

// The function code is the low three bits of byte 2, and the track number is in bytes 4-5. The
// busy countdown is armed before any validation, so even a refused command leaves it set. On
// non-sequential media, functions 1-3 succeed without doing anything.
void TVirtualRecorder::CloseTrackSession(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    const uint8_t function = srb.CDBByte[2] & 7;
    const uint16_t number = GetBE16(srb.CDBByte + 4);
    // With the immediate bit the drive answers at once and goes on closing for a while.
    if ((srb.CDBByte[1] & 1) && FBusyAfterImmediate > 0) {
        FNotReadyLeft = FBusyAfterImmediate;
        FNotReadyAscq = 0x07;
    }
    if (!Sequential()) {
        if (function < 1 || function > 3)
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    if (FDisc.Finalized) {
        answer.Fail(sense::IllegalRequest, sense::AscCommandSequenceError);
        return;
    }
    const bool plusR = FDisc.Kind == mtDVDPLUSR || FDisc.Kind == mtDVDPLUSRDL;
    switch (function) {
    case 1:
        // The number is a 1-based position in the track list.
        if (number < 1 || number > FDisc.Tracks.size()) {
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
            return;
        }
        CloseTrackAt(number - 1);
        return;
    case 2:
        // DVD+R: closing a session leaves the disc appendable; only the finalize functions
        // close it. Other media: the multi-session field of the write parameters decides.
        CloseOpenSession(plusR ? false : (FPage05[3] >> 6) != 3);
        return;
    // Functions 5 and 6 finalize only on DVD+R. On other media they fall through to the
    // invalid-field error below.
    case 5:
    case 6:
        if (plusR) {
            CloseOpenSession(true);
            return;
        }
        break;
    default:
        break;
    }
    answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
}

// Requires the low five bits of CDB byte 1 to equal 0x11. The parameter list must hold at least 12
// bytes, with a descriptor length of 8 at bytes 2-3, and the format type is the upper six bits of
// byte 8. Kind and capacity are read before any LoadBlank call. An accepted type reloads a blank
// disc of the same capacity, except type 0x13 on a restricted-overwrite disc, which only sets
// Formatted.
void TVirtualRecorder::FormatUnit(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    if ((srb.CDBByte[1] & 0x1F) != 0x11) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    if (srb.SRB_BufLen < 12 || !srb.SRB_BufPointer || !srb.DataOut()) {
        answer.Fail(sense::IllegalRequest, 0x1A);
        return;
    }
    const uint8_t* d = srb.SRB_BufPointer;
    if (GetBE16(d + 2) != 8) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    const bool immediate = (d[1] & 0x02) != 0;
    const uint8_t type = d[8] >> 2;
    const uint32_t cap = FDisc.Capacity;
    const TMedium k = FDisc.Kind;
    bool ok = true;
    switch (k) {
    case mtDVDRWSR:
    case mtDVDRWRO:
        if (type == 0x15 || type == 0x10)
            LoadBlank(mtDVDRWSR, cap);
        else if (type == 0x00)
            LoadBlank(mtDVDRWRO, cap);
        else if (type == 0x13 && k == mtDVDRWRO)
            FDisc.Formatted = true; // grows the last session; the data stays
        else
            ok = false;
        break;
    case mtDVDPLUSRW:
        if (type == 0x26)
            LoadBlank(mtDVDPLUSRW, cap);
        else
            ok = false;
        break;
    case mtDVDRAM:
        if (type == 0x00 || type == 0x01)
            LoadBlank(mtDVDRAM, cap);
        else
            ok = false;
        break;
    case mtBDRE:
        if (type == 0x00 || type == 0x30 || type == 0x31)
            LoadBlank(mtBDRE, cap);
        else
            ok = false;
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    // Zeroing FNotReadyAfterFormat makes the not-ready spell (ASCQ 0x04) happen only on the first
    // immediate format.
    if (immediate && FNotReadyAfterFormat > 0) {
        FNotReadyLeft = FNotReadyAfterFormat;
        FNotReadyAscq = 0x04;
        FNotReadyAfterFormat = 0;
    }
}

// Accepts only DVD-RW in either mode and CD-RW. A DVD-RW always reloads in the sequential mode,
// and the blanking type in the CDB is not read. The immediate bit 0x10 arms the same one-time
// not-ready spell as FormatUnit.
void TVirtualRecorder::Blank(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    if (FDisc.Kind != mtDVDRWSR && FDisc.Kind != mtDVDRWRO && FDisc.Kind != mtCDRW) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    LoadBlank(FDisc.Kind == mtCDRW ? mtCDRW : mtDVDRWSR, FDisc.Capacity);
    if ((srb.CDBByte[1] & 0x10) && FNotReadyAfterFormat > 0) {
        FNotReadyLeft = FNotReadyAfterFormat;
        FNotReadyAscq = 0x04;
        FNotReadyAfterFormat = 0;
    }
}

// Does nothing unless the LoEj bit is set. A load closes the tray and flags a medium change if the
// tray was open with a disc in it; an earlier flag is kept. An eject is refused while the tray is
// locked. With auto-reload and a disc present, the disc is replaced by a blank one and the tray
// stays closed.
void TVirtualRecorder::StartStop(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    const bool loadEject = (srb.CDBByte[4] & 0x02) != 0;
    const bool start = (srb.CDBByte[4] & 0x01) != 0;
    if (!loadEject)
        return;
    if (start) {
        FMediumChanged = FMediumChanged || (FTrayOpen && FDisc.Kind != mtUNKNOWN);
        FTrayOpen = false;
        return;
    }
    if (FLocked) {
        answer.Fail(sense::IllegalRequest, sense::AscRemovalPrevented, 0x02);
        return;
    }
    if (FAutoReload && FDisc.Kind != mtUNKNOWN) {
        LoadBlank(FDisc.Kind == mtDVDRWRO ? mtDVDRWRO : FDisc.Kind, FDisc.Capacity);
        FMediumChanged = true;
        return;
    }
    FTrayOpen = true;
}

// Accepts two formats. Format 0x20 on DVD+R DL without a profile override sets the layer break.
// Format 0x0F on DVD-R or DVD-RW stores the time stamp. Any other format or medium fails with an
// invalid field.
void TVirtualRecorder::SendDVDStructure(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    const uint8_t format = srb.CDBByte[7];
    const uint16_t length = GetBE16(srb.CDBByte + 8);
    const TMedium k = FDisc.Kind;
    if (format == 0x20 && k == mtDVDPLUSRDL && FProfileOverride == 0) {
        // Layer boundary: where layer 0's data zone ends. Only before anything is recorded,
        // on a whole ECC block, and within layer 0.
        if (length < 12 || srb.SRB_BufLen < length || !srb.SRB_BufPointer) {
            answer.Fail(sense::IllegalRequest, 0x1A);
            return;
        }
        const bool written = std::any_of(FDisc.Tracks.begin(), FDisc.Tracks.end(),
                                         [](const auto& t) { return t.Written > 0 || t.Closed; });
        if (written || FDisc.Finalized) {
            answer.Fail(sense::IllegalRequest, sense::AscCommandSequenceError);
            return;
        }
        const uint32_t layer0 = GetBE32(srb.SRB_BufPointer + 8);
        // The data length field must read 10. Example: with a capacity of 4,000,000, layer0 may be
        // any nonzero multiple of 16 up to 2,000,000.
        if (GetBE16(srb.SRB_BufPointer) != 10 || layer0 == 0 || layer0 % 16 != 0 ||
            layer0 > FDisc.Capacity / 2) {
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
            return;
        }
        FDisc.LayerBreak = layer0;
        return;
    }
    if (format != 0x0F || (k != mtDVDR && k != mtDVDRWSR && k != mtDVDRWRO)) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    if (length < 22 || srb.SRB_BufLen < length || !srb.SRB_BufPointer) {
        answer.Fail(sense::IllegalRequest, 0x1A);
        return;
    }
    const uint8_t* d = srb.SRB_BufPointer;
    // Bytes 8-21 must all be ASCII digits and the header length must read 20; exactly these 14
    // bytes are copied.
    const bool digits = std::all_of(d + 8, d + 22, [](uint8_t c) { return c >= '0' && c <= '9'; });
    if (GetBE16(d) != 20 || !digits) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    std::memcpy(FDisc.TimeStamp, d + 8, 14);
}

} // namespace burner
