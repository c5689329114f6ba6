#pragma once
// The writer of a burn: takes the packets the reader thread queues and sends each as one
// WRITE (10) to the drive, with the retries a drive's answers call for, then closes the track,
// session or disc the way the medium needs. It runs on the component's writer thread; the
// component's write loop hands it one packet at a time (Write) and ends it with Finish.
#include "burner/PacketSource.h"
#include "burner/WriteProgress.h"
#include "burner/device/SCSILib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace burner {

class TCacheThread;

struct TWriteSetup {
    TSCSIDevice* Device = nullptr;
    TMedium Medium = mtUNKNOWN;
    bool ImageFile = false; // burning an existing image file: written from LBA 0
    std::uint32_t FirstWritableSector = 0;
    std::uint32_t TotalImageSize = 0;
    bool TestWrite = false, BurnProof = true, FinalizeDisc = false;
    std::uint16_t ReadSpeed = 0, WriteSpeed = 0; // chosen by SetDeviceSpeed, 0: maximum
    TWaitFunction Wait;
    TWriteProgress* Progress = nullptr;
    const std::atomic<bool>* Aborted = nullptr; // the component's abort flag
    // The burn start claimed the drive and locked its tray: the writer gives both back at its
    // end, however it ends.
    bool HoldsDrive = false;
    bool TrayLocked = false;
    // While the written sectors are read back: the component's status (10) and the check's
    // progress in sectors.
    std::atomic<std::uint16_t>* Status = nullptr;
    std::atomic<std::uint32_t>* VerifyProgress = nullptr;
    std::atomic<std::uint32_t>* VerifySize = nullptr;
};

// True for the media whose first packet also goes to sector 0 and gets the first-write rules.
bool IsOverwritable(TMedium m);

class TWriteThread : public TPacketSink {
public:
    explicit TWriteThread(TWriteSetup Setup);
    ~TWriteThread() override;
    TWriteThread(const TWriteThread&) = delete;
    TWriteThread& operator=(const TWriteThread&) = delete;
    // The reader whose queue is watched for starvation (optional).
    void SetSource(const TCacheThread* Source) { FSource = Source; }
    // After a successful close, every written sector is read back and compared with a second
    // pass of the source, before the tray is unlocked; the first sector that differs fails
    // the burn. Without a factory nothing is read back.
    void SetVerifySource(TVerifySourceFactory Factory) override {
        FVerifySource = std::move(Factory);
    }
    std::string VerifiedAs() const override { return FVerifiedAs; }

    bool Write(const std::uint8_t* Data, std::uint32_t Size) override;
    // Closes the disc as the medium requires (also after a failure or an abort), unlocks the
    // tray and lets the drive go. False when the drive refused a step of the close or reported
    // an error at the flush of its cache (ErrorNumber and ErrorDetail tell which).
    bool Finish(bool Failed) override;
    // The drive's ASC x 256 + ASCQ of a failed write, or one of the engine's numbers.
    std::uint32_t ErrorNumber() const override { return FErrorNumber; }
    std::string ErrorDetail() const override { return FErrorDetail; }
    std::string ClosedAs() const override { return FClosedAs; }

    std::uint32_t Lba() const { return FLba; }

private:
    bool StartWrite();
    bool WritePacket(const std::uint8_t* Data, std::uint32_t Blocks);
    bool WriteFirstAtZero(const std::uint8_t* Data, std::uint32_t Blocks);
    bool FormatPlusRW();
    void PollBuffer();
    void CloseDisc();
    void CheckFinalized();
    void VerifyWritten();
    void LetDriveGo();
    // Repeats Command while the drive answers "not ready" (ASC 04h), waiting Ms after each.
    void WhileNotReady(const std::function<bool()>& Command, unsigned Ms);
    // Repeats Command while the drive answers not ready or busy; the last answer.
    TAnswerKind PollWhileNotReady(const std::function<bool()>& Command);
    // Runs Command until the drive takes it: "not ready" (a long write in progress) and a busy
    // target are waited out. False, with the error noted, when the drive refuses it.
    bool Settle(const std::function<bool()>& Command, const std::string& Doing);
    // After a command with the immediate bit: polls until the drive is ready again.
    bool AwaitImmediate(const std::string& Doing);
    // Keeps the first error of the close (the write's own error stays when there is one).
    void NoteDriveError(const std::string& Doing);
    bool DriveGone() const;
    bool Aborted() const { return FSetup.Aborted && *FSetup.Aborted; }
    // The disc is no longer as it was (see TWriteProgress::DiscWritten).
    void MarkWritten();
    TAnswerKind LastAnswer(bool Ok) const;
    void Fail();
    void NoteWriteError(const std::string& Doing);
    void Wait(unsigned Ms) const;

    TWriteSetup FSetup;
    TSCSIDevice& FDev;
    const TCacheThread* FSource = nullptr;
    bool FStarted = false;
    bool FWriteTried = false; // a WRITE went to the drive: the disc must be closed
    bool FRecorded = false;   // the drive took a WRITE
    // Readying the drive before the first write: an abort ends the waits at once, since the
    // disc is still as it was.
    bool FPreparing = false;
    bool FFirstDone = false;
    bool FPollBuffer = true;
    std::uint32_t FLba = 0;
    std::uint32_t FPackets = 0;
    unsigned FFirstCounter = 0; // retry counter of the first write
    int FSessions = 0;          // sessions on the disc when the write started
    std::uint32_t FErrorNumber = 0;
    std::string FErrorDetail;
    std::string FClosedAs;
    TVerifySourceFactory FVerifySource;
    std::string FVerifiedAs;
    bool FReleased = false;
    bool FFinalInfo = false; // the disc information read after the close holds its state
};

} // namespace burner
