#include "burner/WriteThread.h"

#include "burner/Cache.h"
#include "burner/EngineErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace burner {

namespace {

// Polls for "not ready" end after this many answers (at 5 s each, half an hour): a drive that
// never becomes ready must not hang the burn for good.
constexpr unsigned MaxNotReadyPolls = 360;
constexpr unsigned NotReadyWaitMs = 5000;
// Waiting out a long write in progress or an immediate close: one poll a second, for at most
// half an hour.
constexpr unsigned SettlePollMs = 1000;
constexpr unsigned MaxSettlePolls = 1800;

bool IsWriteOnceDVD(TMedium m) {
    return m == mtDVDR || m == mtDVDRWSR || m == mtDVDRW || m == mtDVDPLUSR || m == mtDVDPLUSRDL;
}

// A thread can lower its own priority without privileges; raising it may be refused.
void LowerThreadPriority() {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, current + 1);
}

bool TakesStreaming(TMedium m) {
    switch (m) {
    case mtDVDR:
    case mtDVDRW:
    case mtDVDRWRO:
    case mtDVDRWSR:
    case mtDVDPLUSRW:
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
    case mtBDRSR:
    case mtBDRRR:
    case mtBDRE:
    case mtHDDVDR:
    case mtHDDVDRAM:
        return true;
    default:
        return false;
    }
}

bool IsDVDMinusRW(TMedium m) {
    return m == mtDVDRW || m == mtDVDRWRO || m == mtDVDRWSR;
}

} // namespace

void RealWait(unsigned Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool IsOverwritable(TMedium m) {
    return m == mtDVDRAM || IsDVDMinusRW(m) || m == mtDVDPLUSRW;
}

TWriteThread::TWriteThread(TWriteSetup Setup) : FSetup(std::move(Setup)), FDev(*FSetup.Device) {
    if (!FSetup.Wait)
        FSetup.Wait = RealWait;
}

TWriteThread::~TWriteThread() {
    LetDriveGo();
}

// The tray is unlocked and the drive released on every way out of a burn.
void TWriteThread::LetDriveGo() {
    if (FReleased)
        return;
    FReleased = true;
    FDev.CloseFH = true;
    if (FSetup.TrayLocked && !DriveGone())
        FDev.UnlockMedium();
    if (FSetup.HoldsDrive)
        FDev.ReleaseDrive();
    FDev.CloseHandle();
}

bool TWriteThread::DriveGone() const {
    return FErrorNumber == ErrorDriveGone;
}

void TWriteThread::NoteDriveError(const std::string& Doing) {
    if (FErrorNumber != 0)
        return;
    const TEngineError e = DriveFailure(FDev, Doing);
    FErrorNumber = e.Code;
    FErrorDetail = e.Detail;
}

TAnswerKind TWriteThread::PollWhileNotReady(const std::function<bool()>& Command) {
    for (unsigned polls = 0;; ++polls) {
        const TAnswerKind answer = LastAnswer(Command());
        if (answer == TAnswerKind::Completed)
            return answer;
        if ((answer != TAnswerKind::NotReady && answer != TAnswerKind::Busy) ||
            polls >= MaxSettlePolls || (FPreparing && Aborted()))
            return answer;
        Wait(SettlePollMs);
    }
}

bool TWriteThread::Settle(const std::function<bool()>& Command, const std::string& Doing) {
    if (PollWhileNotReady(Command) == TAnswerKind::Completed)
        return true;
    if (FPreparing && Aborted()) {
        FErrorNumber = 4;
        FErrorDetail.clear();
        return false;
    }
    NoteDriveError(Doing);
    return false;
}

bool TWriteThread::AwaitImmediate(const std::string& Doing) {
    const TAnswerKind answer = PollWhileNotReady([this] { return FDev.TestUnitReady(); });
    if (answer == TAnswerKind::Completed)
        return true;
    // Only a drive that went away spoils the close; other answers are the next step's.
    if (answer == TAnswerKind::DriveGone || answer == TAnswerKind::TimedOut)
        NoteDriveError(Doing);
    return false;
}

void TWriteThread::MarkWritten() {
    FRecorded = true;
    if (FSetup.Progress)
        FSetup.Progress->DiscWritten = true;
}

void TWriteThread::Wait(unsigned Ms) const {
    FSetup.Wait(Ms);
}

TAnswerKind TWriteThread::LastAnswer(bool Ok) const {
    return FDev.LastAnswer(Ok);
}

void TWriteThread::WhileNotReady(const std::function<bool()>& Command, unsigned Ms) {
    for (unsigned polls = 0; polls < MaxNotReadyPolls; ++polls) {
        const bool ok = Command();
        if (ok || LastAnswer(ok) != TAnswerKind::NotReady)
            return;
        Wait(Ms);
    }
}

// Steps before the first packet: the drive is told what comes and how fast. False when the
// drive refuses what the write needs (its write parameters, the track reservation).
bool TWriteThread::StartWrite() {
    FStarted = true;
    if (Aborted())
        return false;
    LowerThreadPriority();
    if (FSetup.Progress) {
        FSetup.Progress->DeviceBufferSize = 0;
        FSetup.Progress->DeviceBufferPosition = 0;
    }
    const TMedium m = FSetup.Medium;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);

    FDev.SynchronizeCache(false);
    FDev.Rezero();
    if (!Settle(
            [&] { return FDev.SetWriteParameters(FSetup.TestWrite, FSetup.BurnProof, m, false); },
            "setting the write parameters (MODE SELECT)"))
        return false;
    FDev.ReadDiscInformation(64);
    // A drive that cannot report its buffer is not asked again during this write.
    FPollBuffer = FDev.ReadBufferCapacity();
    FLba = FSetup.ImageFile ? 0 : FSetup.FirstWritableSector;
    // Without FinalizeDisc a write-once DVD stays open for a next session; with it the closing
    // session ends the disc (for DVD-R the multi-session field decides that).
    const bool keepOpen = IsWriteOnceDVD(m) && !FSetup.FinalizeDisc;
    if (!Settle(
            [&] {
                return FDev.SetWriteParameters(FSetup.TestWrite, FSetup.BurnProof, m, keepOpen);
            },
            "setting the write parameters (MODE SELECT)"))
        return false;
    FDev.SetDeviceSpeed(FSetup.ReadSpeed, FSetup.WriteSpeed);

    if (TakesStreaming(m)) {
        FDev.RefreshCapabilities();
        const std::uint32_t writeSpeed = FDev.CurWriteSpeed;
        const std::uint32_t readSpeed = FDev.CurReadSpeed;
        std::uint32_t trackSize = FSetup.TotalImageSize + FLba;
        if (FDev.ReadTrackInformation(FDev.DiscInformation.LastTrackOfLastSession))
            trackSize = FDev.TrackInformation.TrackSize;
        FDev.SetStreaming(trackSize, readSpeed, writeSpeed);
    }

    FSessions = FDev.SessionsOnDisc();
    if (m == mtDVDR) {
        FDev.SendDVDTimeStamp(utc);
        // The reservation is the first change of the disc.
        if (Aborted() || !Settle([&] { return FDev.ReserveTrack(FSetup.TotalImageSize); },
                                 "reserving the track"))
            return false;
        if (FSetup.Progress)
            FSetup.Progress->DiscWritten = true;
    }
    FDev.CloseFH = false; // the handle stays open during the write
    return true;
}

void TWriteThread::Fail() {
    if (!Aborted())
        Wait(100);
    if (FSetup.Aborted && *FSetup.Aborted && FErrorNumber == 0)
        FErrorNumber = 4;
    if (FErrorNumber == 0)
        FErrorNumber = ErrorNoReason;
}

// A write that is given up: the drive's sense code is the error, with what it means (4 when
// the user aborted; a vanished drive or a system failure get the engine's own numbers, never
// the system's error code).
void TWriteThread::NoteWriteError(const std::string& Doing) {
    if (FSetup.Aborted && *FSetup.Aborted) {
        FErrorNumber = 4;
        FErrorDetail.clear();
        return;
    }
    FErrorNumber = 0;
    NoteDriveError(Doing);
}

bool TWriteThread::WritePacket(const std::uint8_t* Data, std::uint32_t Blocks) {
    for (unsigned attempts = 1;; ++attempts) {
        const bool ok = FDev.Write10(FLba, static_cast<std::uint16_t>(Blocks), Data);
        const TAnswerKind answer = LastAnswer(ok);
        const TRetryVerdict verdict = PacketWriteVerdict(answer, attempts);
        if (verdict.Action == TSenseAction::GoOn) {
            MarkWritten();
            return true;
        }
        if (verdict.Action != TSenseAction::Retry || (FSetup.Aborted && *FSetup.Aborted)) {
            NoteWriteError("writing sectors " + std::to_string(FLba) + " to " +
                           std::to_string(FLba + Blocks - 1));
            return false;
        }
        if (FSetup.Progress)
            ++FSetup.Progress->Retries;
        Wait(verdict.DelayMs);
    }
}

bool TWriteThread::FormatPlusRW() {
    if (FSetup.Progress)
        ++FSetup.Progress->Formats;
    const bool ok = FDev.FormatUnit(FormatDVDPlusRW);
    // The format runs on in the drive: polled each second, for half an hour at most. An abort
    // is honoured between polls; the drive then finishes the format by itself.
    for (unsigned polls = 0; ok && polls < MaxNotReadyPolls * NotReadyWaitMs / 1000; ++polls) {
        if (Aborted()) {
            if (FSetup.Progress)
                FSetup.Progress->FormatRunsOn = true;
            break;
        }
        Wait(1000);
        const bool ready = FDev.ReadDiscInformation(42);
        if (ready || LastAnswer(ready) != TAnswerKind::NotReady)
            break;
    }
    return ok;
}

// The first packet of a rewritable disc also goes to sector 0 (its volume descriptors replace
// those of an earlier image there). The answers of this write get their own retry rules: an
// unformatted DVD+RW is formatted once, a drive still becoming ready is given time.
bool TWriteThread::WriteFirstAtZero(const std::uint8_t* Data, std::uint32_t Blocks) {
    const bool plusRW = FSetup.Medium == mtDVDPLUSRW;
    while (true) {
        bool ok = FDev.Write10(0, static_cast<std::uint16_t>(Blocks), Data);
        TAnswerKind answer = LastAnswer(ok);
        if (answer == TAnswerKind::Completed) {
            MarkWritten();
            return true;
        }
        if (answer == TAnswerKind::IncompatibleFormat && plusRW) {
            const bool formatted = FormatPlusRW();
            ++FFirstCounter;
            if (Aborted()) {
                NoteWriteError("formatting the disc");
                return false;
            }
            if (FFirstCounter == 1)
                continue;
            // Formatting did not help: the answer to the last command decides.
            answer = LastAnswer(formatted);
            if (answer == TAnswerKind::Completed || answer == TAnswerKind::IncompatibleFormat)
                answer = TAnswerKind::Failed;
        }
        const TRetryVerdict verdict = FirstWriteVerdict(answer, FFirstCounter, false);
        if (verdict.Action != TSenseAction::Retry || (FSetup.Aborted && *FSetup.Aborted)) {
            NoteWriteError("writing the first sectors at sector 0");
            return false;
        }
        if (FSetup.Progress)
            ++FSetup.Progress->Retries;
        ++FFirstCounter;
        Wait(verdict.DelayMs);
    }
}

void TWriteThread::PollBuffer() {
    if (!FPollBuffer || !FSetup.Progress)
        return;
    if (FPackets == 3 || (FPackets > 3 && (FPackets - 3) % 6 == 0)) {
        if (FDev.ReadBufferCapacity()) {
            FSetup.Progress->DeviceBufferSize = FDev.DeviceBufferSize;
            FSetup.Progress->DeviceBufferPosition = FDev.BufferPosition();
        }
    }
}

bool TWriteThread::Write(const std::uint8_t* Data, std::uint32_t Size) {
    if (!FStarted) {
        FPreparing = true;
        const bool started = StartWrite();
        FPreparing = false;
        if (!started && !Aborted()) {
            Fail();
            return false;
        }
    }
    // An abort that came while the drive was readied is honoured before the first write, at
    // once: the disc stays as it was, and is not closed.
    if (!FWriteTried && Aborted()) {
        FErrorNumber = 4;
        FErrorDetail.clear();
        return false;
    }
    FWriteTried = true;
    const std::uint32_t blocks = (Size + SectorSize - 1) / SectorSize;
    bool writtenHere = false;
    if (!FFirstDone) {
        FFirstDone = true;
        if (!FSetup.ImageFile && IsOverwritable(FSetup.Medium)) {
            FDev.SynchronizeCache(false);
            if (!WriteFirstAtZero(Data, blocks)) {
                Fail();
                return false;
            }
            // At sector 0 the first write was the packet's own write.
            writtenHere = FLba == 0;
            // The drive may report only now that it could not record what it took.
            if (!Settle([this] { return FDev.SynchronizeCache(false); },
                        "flushing the drive's cache after the first write")) {
                Fail();
                return false;
            }
        }
    }
    if (!writtenHere && !WritePacket(Data, blocks)) {
        Fail();
        return false;
    }
    FLba += blocks;
    ++FPackets;
    if (FSetup.Progress)
        FSetup.Progress->WriteSpeed = FDev.BMWriteSpeed();
    PollBuffer();
    // The reader should always be ahead; an empty queue here, with sectors still to come, means
    // the drive waits for data. (After the last packet the reader may not have noted its end yet.)
    if (FSource && FSource->PacketCount() == 0 && FSource->RemainingBlocks() > 0 &&
        !FSource->Finished() && FSetup.Progress)
        ++FSetup.Progress->Starved;
    return true;
}

// Each step of the close is checked: a flush that reports a write error, or a close the drive
// refuses, means the disc is not what was planned. The steps after a refusal still run, so
// that the disc is closed as far as the drive allows and the tray is unlocked.
void TWriteThread::CloseDisc() {
    const TMedium m = FSetup.Medium;
    const auto q = static_cast<std::uint16_t>(FSessions < 0 ? 0 : FSessions);
    auto clearBuffer = [this] {
        FDev.DeviceBufferSize = 0;
        FDev.DeviceBufferPosition = 0;
        if (FSetup.Progress) {
            FSetup.Progress->DeviceBufferSize = 0;
            FSetup.Progress->DeviceBufferPosition = 0;
        }
    };
    auto discInfoWhileNotReady = [this] {
        WhileNotReady(
            [this] {
                Wait(NotReadyWaitMs);
                return FDev.ReadDiscInformation(42);
            },
            0);
    };
    auto flush = [&] {
        Settle([this] { return FDev.SynchronizeCache(false); }, "flushing the drive's cache");
        clearBuffer();
    };
    auto closeStep = [&](bool immediate, std::uint8_t function, std::uint16_t number,
                         const char* doing) {
        const bool ok =
            Settle([&] { return FDev.CloseTrackSession(immediate, function, number); }, doing);
        if (ok && immediate)
            AwaitImmediate(doing);
        return ok;
    };
    // A close that may be retried another way: the first refusal is no error yet.
    auto tryClose = [&](bool immediate, std::uint8_t function, std::uint16_t number) {
        const bool ok = FDev.CloseTrackSession(immediate, function, number);
        const TAnswerKind answer = LastAnswer(ok);
        if (answer == TAnswerKind::NotReady || answer == TAnswerKind::Busy)
            return closeStep(immediate, function, number, "closing");
        if (ok && immediate)
            AwaitImmediate("closing");
        if (answer == TAnswerKind::DriveGone || answer == TAnswerKind::TimedOut)
            NoteDriveError("closing");
        return ok;
    };
    const bool finalize = FSetup.FinalizeDisc;

    switch (m) {
    case mtDVDR:
        flush();
        // The reserved track, then the session: with the multi-session field cleared the
        // drive closes the disc for good.
        closeStep(false, CloseTrack, q + 1, "closing the track");
        closeStep(false, CloseSession, q + 1,
                  finalize ? "closing the disc" : "closing the session");
        break;
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
        flush();
        closeStep(false, CloseTrack, q + 1, "closing the track");
        if (finalize)
            closeStep(false, CloseFinalize, 255, "finalising the disc");
        else
            closeStep(false, CloseSession, 255, "closing the session");
        break;
    case mtDVDPLUSRW:
        flush();
        closeStep(false, CloseStopFormat, 255, "ending the disc's format");
        break;
    case mtDVDRW:
    case mtDVDRWRO:
    case mtDVDRWSR:
        flush();
        closeStep(false, CloseTrack, 1, "closing the track");
        if (closeStep(true, CloseSession, 1, finalize ? "closing the disc" : "closing the session"))
            discInfoWhileNotReady();
        break;
    default: {
        Settle([this] { return FDev.SynchronizeCache(true); }, "flushing the drive's cache");
        AwaitImmediate("flushing the drive's cache");
        clearBuffer();
        if (m != mtDVDRAM) {
            // At least ten seconds pass here: the drive settles the cache before the close.
            WhileNotReady(
                [this] {
                    const bool ok = FDev.ReadDiscInformation(42);
                    Wait(NotReadyWaitMs);
                    return ok;
                },
                0);
            WhileNotReady(
                [this] {
                    const bool ok = FDev.TestUnitReady();
                    Wait(NotReadyWaitMs);
                    return ok;
                },
                0);
        }
        auto params = [&] {
            Settle(
                [&] {
                    return FDev.SetWriteParameters(FSetup.TestWrite, FSetup.BurnProof, m,
                                                   !finalize);
                },
                "setting the write parameters (MODE SELECT)");
        };
        if (m == mtCDR || m == mtCDRW) {
            params();
            if (!tryClose(true, CloseSession, q + 1))
                closeStep(true, CloseTrack, q + 1, "closing the track");
        } else {
            if (!tryClose(false, CloseTrack, q + 1))
                closeStep(true, CloseTrack, q + 1, "closing the track");
            params();
            if (!tryClose(true, CloseSession, q + 1))
                closeStep(false, CloseSession, q + 1, "closing the session");
        }
        break;
    }
    }
    // The drive's own account of the closed disc: read once it is ready again.
    FFinalInfo = false;
    if (m != mtDVDRAM && !DriveGone()) {
        for (unsigned polls = 0; polls < MaxNotReadyPolls; ++polls) {
            FFinalInfo = FDev.ReadDiscInformation(42);
            if (FFinalInfo || LastAnswer(false) != TAnswerKind::NotReady)
                break;
            Wait(NotReadyWaitMs);
        }
    }
    if (!DriveGone()) {
        if (FDev.UnlockMedium())
            FSetup.TrayLocked = false;
        FDev.LoadMedium(false);
        FDev.Rezero();
        FDev.TestUnitReady();
    }
}

// A disc that was to be finalised must read as complete once the drive has closed it.
void TWriteThread::CheckFinalized() {
    const TMedium m = FSetup.Medium;
    if (!IsWriteOnceDVD(m)) {
        FClosedAs = IsOverwritable(m) ? "disc written; a rewritable disc needs no finalising"
                                      : "session closed";
        return;
    }
    if (FSetup.TestWrite) {
        FClosedAs = "test write done; nothing was recorded";
        return;
    }
    if (!FFinalInfo) {
        FErrorNumber = ErrorNotFinalized;
        FErrorDetail = "the drive did not report the disc's state after the close";
        return;
    }
    const bool complete = FDev.DiscInformation.DiscStatus() == 2;
    if (FSetup.FinalizeDisc && !complete) {
        FErrorNumber = ErrorNotFinalized;
        FErrorDetail = "the disc still takes another session";
        return;
    }
    FClosedAs =
        complete ? "disc finalised" : "session closed; the disc stays open for another session";
}

// A drive that accepted every write and closed the disc can still have recorded a sector
// badly: only reading it back shows that. The tray is locked again for the check, so that the
// disc cannot leave the drive half read.
void TWriteThread::VerifyWritten() {
    if (FDev.LockMedium())
        FSetup.TrayLocked = true;
    std::unique_ptr<TPacketSource> source = FVerifySource();
    if (!source) {
        FErrorNumber = ErrorNoReason;
        FErrorDetail = "the written data could not be read again for the check";
        return;
    }
    const std::uint32_t total = source->TotalSectors();
    if (FSetup.VerifySize)
        *FSetup.VerifySize = total;
    if (FSetup.VerifyProgress)
        *FSetup.VerifyProgress = 0;
    if (FSetup.Status)
        *FSetup.Status = 10;
    const std::uint32_t first = FSetup.ImageFile ? 0 : FSetup.FirstWritableSector;
    std::uint32_t lba = first;
    std::unique_ptr<std::uint8_t[]> packet;
    std::vector<std::uint8_t> disc;
    while (true) {
        if (FSetup.Aborted && *FSetup.Aborted) {
            FErrorNumber = 4;
            FErrorDetail.clear();
            break;
        }
        std::uint32_t size = 0;
        const TTake t = source->Take(packet, size);
        if (t == TTake::End)
            break;
        if (t == TTake::Failed) {
            FErrorNumber = source->ErrorNumber() != 0 ? source->ErrorNumber() : ErrorNoReason;
            FErrorDetail = source->ErrorNumber() != 0
                               ? source->ErrorFileName()
                               : "the written data could not be read again for the check";
            break;
        }
        const std::uint32_t blocks = (size + SectorSize - 1) / SectorSize;
        disc.assign(static_cast<std::size_t>(blocks) * SectorSize, 0);
        // Right after the close the drive may still be settling: "not ready" is waited out.
        if (PollWhileNotReady([&] {
                return FDev.Read10(lba, static_cast<std::uint16_t>(blocks), disc.data());
            }) != TAnswerKind::Completed) {
            NoteDriveError("reading sectors " + std::to_string(lba) + " to " +
                           std::to_string(lba + blocks - 1) + " back");
            break;
        }
        for (std::uint32_t i = 0; i < blocks; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * SectorSize;
            const std::size_t n = std::min<std::size_t>(SectorSize, size - at);
            if (std::memcmp(packet.get() + at, disc.data() + at, n) != 0) {
                FErrorNumber = ErrorVerifyMismatch;
                FErrorDetail = "sector " + std::to_string(lba + i) +
                               " read back differs from what was written";
                break;
            }
        }
        if (FErrorNumber != 0)
            break;
        lba += blocks;
        if (FSetup.VerifyProgress)
            *FSetup.VerifyProgress = lba - first;
    }
    source->Cancel();
    if (FErrorNumber == 0 && lba - first != total) {
        FErrorNumber = ErrorNoReason;
        FErrorDetail = "the check read " + std::to_string(lba - first) + " of " +
                       std::to_string(total) + " sectors";
    }
    if (FErrorNumber == 0)
        FVerifiedAs = "disc checked: all " + std::to_string(total) +
                      " sectors read back match what was written";
    if (FSetup.Status)
        *FSetup.Status = 4;
}

bool TWriteThread::Finish(bool Failed) {
    const std::uint32_t writeError = FErrorNumber;
    if (!Failed && FSetup.Progress)
        FSetup.Progress->WritingEnded = true;
    // Stopped before the first packet went to the disc (also when the drive refused what the
    // write needed): the disc stays as it was, blank discs are not closed empty. A vanished
    // drive is not talked to any more.
    // An overwritable disc stopped during its first write (while the drive formatted it) holds
    // nothing to close, and a close would wait for the format.
    const bool nothingToClose = IsOverwritable(FSetup.Medium) && !FRecorded && Aborted();
    if (FStarted && FWriteTried && !DriveGone() && !nothingToClose) {
        FDev.CloseFH = true;
        if (FSetup.Progress && !FSetup.TestWrite)
            FSetup.Progress->DiscWritten = true;
        CloseDisc();
        if (!Failed && FErrorNumber == 0)
            CheckFinalized();
        if (!Failed && FErrorNumber == 0 && FVerifySource && !FSetup.TestWrite && !DriveGone())
            VerifyWritten();
    }
    LetDriveGo();
    // The drive's last code is in the error of the close (or of the write) already.
    FDev.DeviceError = 0;
    if (Failed)
        return true; // the write's own error stands
    return FErrorNumber == writeError;
}

} // namespace burner
