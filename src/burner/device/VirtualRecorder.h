#pragma once
// The virtual recorder: an MMC drive simulated in the process. It answers the commands the
// engine sends as a real DVD/BD/CD writer does for the disc it holds (profiles, capability and
// write parameter pages, disc and track information, formattable capacities, speeds, sense
// data), keeps the state of that disc (tracks, sessions, format), and puts the written sectors
// into an image file. Faults can be injected so that every recovery path above it runs.
// The class is implemented in several files, listed in VirtualRecorderParts.h.
#include "burner/device/DeviceTypes.h"
#include "burner/device/Transport.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace burner {

// Image file for a burn in the program's drive list: "<label>.iso" in folder, or
// "<label> (2).iso", "<label> (3).iso" ... when that name is taken. An existing file is never
// chosen. Characters a file name cannot hold become "_"; an empty label gives "disc".
std::string VirtualImageFileName(const std::string& folder, const std::string& label);

// One command as the recorder received and answered it.
struct TRecordedCommand {
    std::vector<uint8_t> Cdb;     // CDB bytes (CDB length of them)
    uint8_t Flags = 0;            // SRB_READ, SRB_WRITE or SRB_NODATA
    uint32_t Length = 0;          // data length
    uint32_t TimeOut = 0;         // SRB_TimeOut as sent (0: the command's own, CommandTimeOut)
    std::vector<uint8_t> DataOut; // data sent to the drive (at most the first 4096 bytes)
    uint8_t Status = 0;           // SS_COMP or SS_ERR
    uint8_t TargetStatus = 0;
    uint8_t Key = 0, Asc = 0, Ascq = 0;
};

// A track of the disc in the recorder.
struct TRecorderTrack {
    uint32_t Start = 0;
    uint32_t Size = 0;    // reserved or closed size; for the open (invisible) track what is left
    uint32_t Written = 0; // sectors recorded from Start
    bool Reserved = false;
    bool Closed = false;
    uint16_t Session = 1;
};

// State of the disc in the recorder.
struct TRecorderDisc {
    TMedium Kind = mtUNKNOWN; // mtUNKNOWN: no disc
    uint32_t Capacity = 0;
    bool Formatted = false;  // rewritable media
    bool Finalized = false;  // write-once media closed for good: nothing more can be written
    uint32_t LayerBreak = 0; // layer 0 sectors set by SEND DVD STRUCTURE 20h (0: not set)
    uint16_t ClosedSessions = 0;
    std::vector<TRecorderTrack> Tracks; // write-once media
    uint32_t HighestWritten = 0;        // one past the last sector written (rewritable media)
    std::string ImagePath;              // image file of this disc, empty before its first write
    uint8_t TimeStamp[14] = {};         // last SEND DVD STRUCTURE time stamp (ASCII digits)
};

// What a disc put in the recorder holds.
enum class TRecorderContent {
    Blank,
    // A finished ISO 9660 file system (TVirtualRecorder::ContentLabel, at most ContentSectors
    // long) from sector 0: an overwritable disc formatted and written over it, a sequential disc
    // (DVD-R, DVD-RW, DVD+R, CD) holding it in one session closed for good.
    Data,
    // A sequential disc whose first session, holding that file system, is closed while the disc
    // takes another session: an earlier multi-session burn, or one left open on purpose.
    Appendable,
};

class TVirtualRecorder : public TScsiTransport {
public:
    static constexpr const char* VendorId = "ORDAVINE";
    static constexpr const char* ProductId = "VIRTUAL RECORDER";
    static constexpr const char* Revision = "1.00";

    TVirtualRecorder();
    ~TVirtualRecorder() override;
    TVirtualRecorder(const TVirtualRecorder&) = delete;
    TVirtualRecorder& operator=(const TVirtualRecorder&) = delete;

    // --- The disc ---------------------------------------------------------------------------
    // Puts a blank disc of this kind in the drive (tray closed). capacityBlocks 0 gives the
    // real size of the kind. mtDVDRW counts as DVD-RW sequential; mtUNKNOWN removes the disc.
    // mtDVDROM is a pressed disc, complete and read-only.
    // A DVD+RW, DVD-RAM and BD-RE come formatted, a DVD-RW restricted overwrite formatted.
    void InsertMedium(TMedium kind, uint32_t capacityBlocks = 0);
    // Puts a disc of this kind holding content in the drive; its sectors go to the image file
    // at once (named after ContentLabel in the image folder, or the image path). False, with
    // nothing changed, when the kind cannot hold it (Data needs a recordable disc, Appendable a
    // sequential one) or the image file cannot be written.
    bool InsertMediumWithContent(TMedium kind, TRecorderContent content,
                                 uint32_t capacityBlocks = 0);
    static constexpr const char* ContentLabel = "HOLIDAY_2019";
    static constexpr uint32_t ContentSectors = 25600; // 50 MB; half the disc when it is smaller
    void RemoveMedium();
    static uint32_t NominalCapacity(TMedium kind);
    TRecorderDisc Disc() const;
    bool TrayOpen() const;
    // After an eject a fresh blank disc of the same kind sits in the drive at once, as when a
    // user swaps discs (the program's drive list uses this; off by default). As on a real drive,
    // the next command after a disc is put in or the tray closes on one is answered UNIT
    // ATTENTION 28h/00h (INQUIRY, REQUEST SENSE and GET CONFIGURATION excepted).
    void SetAutoReload(bool on);

    // The recorder as the program's drive list offers it: a blank disc of this kind (a double
    // layer DVD+R holds either disc size), a fresh blank one after every eject, and each burn's
    // image in imageFolder, named after the volume label.
    void SetUpForDriveList(const std::string& imageFolder, TMedium medium = mtDVDPLUSRDL);

    // --- Drive behaviour ----------------------------------------------------------------------
    // MODE SENSE answers with an 8-byte block descriptor before the page (off by default).
    void SetBlockDescriptor(bool on);
    // Whether the drive answers MODE SENSE of page 30h (on by default).
    void SetPage30Supported(bool on);
    // Buffer underrun protection in the capabilities page (on by default).
    void SetUnderrunProtection(bool on);
    // Commands answered NOT READY after an operation started with the immediate bit (SYNCHRONIZE
    // CACHE: 04h/08h long write in progress; CLOSE TRACK/SESSION: 04h/07h operation in
    // progress), as a drive is busy for a while after it accepted them. 3 by default.
    void SetBusyAfterImmediate(unsigned commands);
    // A disc the engine does not write (double layer DVD-R 15h/16h, double layer DVD+RW 2Ah):
    // GET CONFIGURATION reports this current profile.
    void InsertUnsupportedMedium(uint16_t profile);
    // The device node the drive pretends to have (for the mount check); none by default.
    void SetDevicePath(const std::string& path);
    // Settings from ORDAVINE_VIRTUAL_RECORDER (comma-separated): medium=none|dvd-r|dvd-rw|
    // dvd+r|dvd+rw|dvd+r-dl|dvd-ram|bd-r|bd-re|cd-r|cd-rw|dvd-rom (a pressed disc: readable,
    // never writable or erasable), sectors=N, content=blank|data|appendable (what the disc
    // holds, see TRecorderContent), format-polls=N (InjectNotReadyAfterFormat), fail=sync|close|
    // write:LBA|corrupt:LBA|modeselect. An empty text changes nothing. False (with the reason in
    // error) for a setting it does not know or a content the disc cannot hold; the others still
    // apply.
    bool Configure(const std::string& settings, std::string* error = nullptr);

    // --- Image file -----------------------------------------------------------------------------
    // Written sectors go to this file (created or truncated at a disc's first write).
    void SetImagePath(const std::string& path);
    // Without an explicit path: the image of each disc is named by VirtualImageFileName in this
    // folder, after the volume label (SetVolumeLabel, else the label in the written primary
    // volume descriptor).
    void SetImageFolder(const std::string& folder);
    void SetVolumeLabel(const std::string& label);
    // Image file of the disc in the drive (empty until its first write).
    std::string ImagePath() const;
    // The image file created last, kept when the disc is ejected (for the events log).
    std::string LastImagePath() const;
    // Reads a sector of the disc's image (zeros where nothing was written).
    bool ReadSector(uint32_t lba, uint8_t* sector2048) const;

    // --- Faults ---------------------------------------------------------------------------------
    // The next n commands end with target status BUSY.
    void InjectBusy(unsigned n);
    // The next n WRITE (10) commands answer NOT READY, 04h/08h (long write in progress).
    void InjectLongWriteInProgress(unsigned n);
    // Every WRITE (10) covering this sector answers MEDIUM ERROR, 0Ch/00h (write error).
    void InjectWriteError(uint32_t lba);
    // Writes covering this sector are taken into the cache, and the next SYNCHRONIZE CACHE
    // reports the failure as a deferred error (response code 71h, MEDIUM ERROR 0Ch/00h).
    void InjectDeferredWriteError(uint32_t lba);
    // Writes covering this sector succeed, but the sector is recorded wrongly: only reading it
    // back shows the fault (a disc with a bad spot, a drive with a weak laser).
    void InjectSilentCorruption(uint32_t lba);
    // Every SYNCHRONIZE CACHE that follows a write fails with MEDIUM ERROR, 0Ch/00h.
    void InjectSyncFailure();
    // The drive vanishes (unplugged) after n more commands: from then on every command ends
    // with the adapter reporting no connection and no sense at all.
    void InjectDriveGone(unsigned afterCommands);
    // The DVD+RW in the drive is unformatted: writes answer 30h/05h until FORMAT UNIT.
    void InjectUnformatted();
    // The disc disappears after n more commands (0: at once).
    void InjectMediumRemoval(unsigned afterCommands);
    // After an immediate FORMAT UNIT or BLANK, the next n commands answer NOT READY, 04h/04h.
    void InjectNotReadyAfterFormat(unsigned n);
    // The next `times` commands with this operation code fail with this sense.
    void InjectCommandFailure(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq,
                              unsigned times = 1);
    // The drive takes this many seconds to answer the next `times` commands with this operation
    // code. One whose time-out is shorter is given up on: it ends with the adapter reporting a
    // time-out and no sense, and the drive does not carry it out. The others run as usual.
    void InjectSlowAnswer(uint8_t opcode, uint32_t seconds, unsigned times = 1);
    void ClearFaults();

    // The drive writes at this many times the medium's single speed (a DVD's 1x is 1,385 kB/s), as
    // a real drive's mechanism does: a WRITE returns once its data would have reached the disc at
    // that rate, so a writer that cannot keep up finds its cache empty. 0 (the default) writes as
    // fast as the image file takes it. A pause of over a second between writes starts afresh,
    // as a drive waiting for data does.
    void SetPace(unsigned timesSingleSpeed);
    unsigned Pace() const;

    // --- What the drive saw ---------------------------------------------------------------------
    std::vector<TRecordedCommand> Commands() const;
    void ClearCommands();
    // The write parameters page as the drive holds it (52 bytes).
    std::vector<uint8_t> Page05() const;
    uint16_t CurrentReadSpeed() const;
    uint16_t CurrentWriteSpeed() const;
    // The last SET STREAMING performance descriptor (28 bytes, empty before one).
    std::vector<uint8_t> StreamingDescriptor() const;
    bool Locked() const;

    uint32_t Execute(TSRB_ExecSCSICmd& srb) override;
    // One program at a time holds the drive (as O_EXCL on a device node): a second claim fails
    // with EBUSY until the first is released.
    uint32_t Claim() override;
    void Release() override;
    bool Claimed() const;
    std::string DevicePath() const override;

private:
    struct TAnswer;
    struct TCommandFailure {
        uint8_t Opcode, Key, Asc, Ascq;
        unsigned Times;
    };
    struct TSlowAnswer {
        uint8_t Opcode;
        uint32_t Seconds;
        unsigned Times;
    };

    // The disc, the image file and the command routine (VirtualRecorder.cpp).
    void LoadBlank(TMedium kind, uint32_t capacity);
    bool LoadContent(TRecorderContent content);
    bool EnsureImage(const uint8_t* firstData, uint32_t lba, uint32_t blocks);
    void CloseImage();
    void Dispatch(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void PutAnswer(TSRB_ExecSCSICmd& srb, const TAnswer& answer);
    void RecordCommand(const TSRB_ExecSCSICmd& srb, const TAnswer& answer);
    bool MediumReady(TAnswer& answer) const;

    // Kinds of disc, profiles and speeds (VirtualRecorderProfiles.cpp).
    bool Sequential() const;
    bool RandomWritable() const;
    bool IsDVD() const;
    bool IsBD() const;
    bool IsCD() const;
    uint16_t Profile() const;
    const std::vector<uint16_t>& WriteSpeeds() const;
    const std::vector<uint16_t>& ReadSpeeds() const;
    void ResetSpeeds();
    void DefaultPage05();
    void SetCDSpeed(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void SetStreaming(TSRB_ExecSCSICmd& srb, TAnswer& answer);

    // Answers to queries (VirtualRecorderQueries.cpp).
    void Inquiry(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void RequestSense(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void GetConfiguration(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ModeSense(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ModeSelect(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReadDiscInformation(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReadTrackInformation(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReadFormatCapacities(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    uint32_t ReadableEnd() const;
    void ReadCapacity(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReadToc(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReadBufferCapacity(TSRB_ExecSCSICmd& srb, TAnswer& answer);

    // Recording state (VirtualRecorderRecording.cpp).
    int OpenTrackAt(uint32_t lba) const;
    void CloseTrackAt(size_t index);
    void CloseOpenSession(bool finalize);
    void Write(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void Read(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void SynchronizeCache(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void ReserveTrack(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void CloseTrackSession(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void FormatUnit(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void Blank(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void StartStop(TSRB_ExecSCSICmd& srb, TAnswer& answer);
    void SendDVDStructure(TSRB_ExecSCSICmd& srb, TAnswer& answer);

    // Faults answered before a command runs (VirtualRecorderFaults.cpp).
    bool AnswerDriveGone(TSRB_ExecSCSICmd& srb);
    bool TakesTooLong(const TSRB_ExecSCSICmd& srb);
    bool AnswerFault(uint8_t op, TAnswer& answer);
    void RemoveMediumWhenDue();

    mutable std::mutex FLock; // guards everything below
    TRecorderDisc FDisc;
    bool FTrayOpen = false;
    bool FLocked = false;
    bool FAutoReload = false;
    bool FBlockDescriptor = false;
    bool FPage30 = true;
    bool FUnderrun = true;
    uint8_t FPage05[52] = {};
    uint16_t FCurRead = 0, FCurWrite = 0;
    std::vector<uint8_t> FStreaming;
    uint32_t FBufferFill = 0;
    uint8_t FLastSense[18] = {};
    uint16_t FProfileOverride = 0;
    bool FClaimed = false;
    std::string FDevicePath;
    unsigned FBusyAfterImmediate = 3;
    uint8_t FNotReadyAscq = 0x04;
    std::vector<uint32_t> FDeferredErrors;
    bool FDeferredPending = false;
    bool FFailSync = false;
    bool FWrittenSinceSync = false;
    int FGoneCountdown = -1;
    bool FGone = false;

    std::string FImagePathSetting, FImageFolder, FVolumeLabel, FLastImagePath;
    int FImageFd = -1;

    unsigned FBusy = 0, FLongWrite = 0, FNotReadyAfterFormat = 0, FNotReadyLeft = 0;
    // A disc was just put in: the next command (other than those that never report it) is
    // answered UNIT ATTENTION 28h/00h, as a real drive tells of a medium change.
    bool FMediumChanged = false;
    int FRemovalCountdown = -1;
    std::vector<uint32_t> FWriteErrors;
    std::vector<uint32_t> FCorrupt;
    std::vector<TCommandFailure> FFailures;
    std::vector<TSlowAnswer> FSlowAnswers;
    std::vector<TRecordedCommand> FCommands;

    unsigned FPace = 0;
    std::chrono::steady_clock::time_point FPaceDue{}; // when the data written so far is on the disc
    // Paces a write of this many bytes; returns when the command may return.
    std::chrono::steady_clock::time_point PaceWrite(size_t bytes);
    std::chrono::steady_clock::time_point FAnswerDue{}; // a paced write's, set under the lock
};

} // namespace burner
