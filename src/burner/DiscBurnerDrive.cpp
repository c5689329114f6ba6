// The burner component's drive side: the drive list, the burn start, and the single drive
// commands offered to the program.
#include "burner/Cache.h"
#include "burner/DiscBurner.h"
#include "burner/EngineErrors.h"
#include "burner/LayerBreak.h"
#include "burner/WriteThread.h"
#include "burner/device/SCSILib.h"
#include "burner/device/VirtualRecorder.h"

#include <cerrno>
#include <cstring>

namespace burner {

namespace {

constexpr std::uint32_t ErrorNoMedium = 0x3A00;       // medium not present
constexpr std::uint32_t ErrorWriteProtected = 0x2700; // nothing can be written to this disc

bool IsWriteOnce(TMedium m) {
    switch (m) {
    case mtCDR:
    case mtDVDR:
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
    case mtBDRSR:
    case mtBDRRR:
    case mtHDDVDR:
    case mtDDCDR:
        return true;
    default:
        return false;
    }
}

bool IsReadOnly(TMedium m) {
    return m == mtCDROM || m == mtDVDROM || m == mtBDROM || m == mtHDDVDROM || m == mtDDCDROM;
}

// Media written from sector 0 whatever the track information says.
bool StartsAtZero(TMedium m) {
    return m == mtDVDRAM || m == mtDVDPLUSRW || m == mtBDRE;
}

} // namespace

void TDiscBurner::TDeviceDeleter::operator()(TSCSIDevice* Device) const {
    delete Device;
}
TSCSIDevice* TDiscBurner::NewDevice() {
    return new TSCSIDevice();
}

std::uint32_t TDiscBurner::TakeDeviceError() {
    const std::uint32_t code = FDevice->DeviceError;
    FDevice->DeviceError = 0;
    return code;
}

std::shared_ptr<TVirtualRecorder> TDiscBurner::VirtualRecorder() const {
    return FDevice->VirtualRecorder();
}

void TDiscBurner::SetWaitFunction(TWaitFunction Wait) {
    FWait = Wait ? std::move(Wait) : RealWait;
}

// ---- device list ----

bool TDiscBurner::ListDrives() {
    if (!DriveIdle())
        return false;
    return FDevice->ListDrives();
}

std::uint16_t TDiscBurner::DeviceCount() const {
    return FDevice->DeviceCount();
}

std::string TDiscBurner::GetDeviceName(int DeviceIndex) const {
    if (DeviceIndex < 0 || DeviceIndex >= FDevice->DeviceCount())
        return std::string();
    return FDevice->GetDeviceName(static_cast<std::uint8_t>(DeviceIndex));
}

bool TDiscBurner::SelectDevice(int DeviceIndex) {
    if (!DriveIdle() || DeviceIndex < 0 || DeviceIndex >= FDevice->DeviceCount())
        return false;
    return FDevice->SelectDevice(static_cast<std::uint8_t>(DeviceIndex));
}

bool TDiscBurner::SelectDeviceByLetter(char DriveLetter) {
    return DriveIdle() && FDevice->SelectDeviceByLetter(DriveLetter);
}

bool TDiscBurner::DeviceCan(int DeviceCapabilityID) {
    return DriveIdle() && FDevice->DeviceCan(DeviceCapabilityID);
}

void TDiscBurner::SetUpForDriveList(const std::string& TempFolder) {
    if (auto rec = FDevice->VirtualRecorder())
        rec->SetUpForDriveList(TempFolder);
}

std::string TDiscBurner::LastImagePath() const {
    auto rec = FDevice->VirtualRecorder();
    return rec ? rec->LastImagePath() : std::string();
}

// ---- single commands ----

bool TDiscBurner::LockMedium() {
    return DriveIdle() && FDevice->LockMedium();
}
bool TDiscBurner::UnlockMedium() {
    return DriveIdle() && FDevice->UnlockMedium();
}
bool TDiscBurner::UnlockDrive() {
    return DriveIdle() && FDevice->UnlockDrive();
}
bool TDiscBurner::FlushCache() {
    return DriveIdle() && FDevice->FlushCache();
}
bool TDiscBurner::TestUnitReady() {
    return DriveIdle() && FDevice->TestUnitReady();
}
bool TDiscBurner::LoadMedium(bool Immediate) {
    return DriveIdle() && FDevice->LoadMedium(Immediate);
}
bool TDiscBurner::EjectMedium(bool Immediate) {
    if (!DriveIdle())
        return false;
    // Right after a flush or close the drive may still be writing: the tray opens once it is
    // done (a minute at most).
    for (int polls = 0;; ++polls) {
        if (FDevice->EjectMedium(Immediate))
            return true;
        if (polls >= 60 || FDevice->LastAnswer(false) != TAnswerKind::NotReady)
            return false;
        FWait(1000);
    }
}
bool TDiscBurner::Erasable() {
    return DriveIdle() && FDevice->Erasable();
}
bool TDiscBurner::Writable() {
    return DriveIdle() && FDevice->Writable();
}
// A drive answers the first command after a disc change or a reset with UNIT ATTENTION, and
// after a burn's closing commands it may stay busy for a while ("not ready, operation in
// progress"). Neither answers the question about to be asked: TEST UNIT READY takes the
// attention (several may be queued), and a drive on its way to ready is polled for a minute at
// most. No disc, or any other answer, is left for the question itself to tell.
void TDiscBurner::SettleDrive() {
    const std::uint16_t deviceError = FDevice->DeviceError;
    for (int attentions = 0, polls = 0; attentions < 8 && polls < 600;) {
        if (FDevice->TestUnitReady())
            break;
        const TSENSE& s = FDevice->LastSenseInfo;
        if (s.Key() == sense::UnitAttention) {
            ++attentions;
            continue;
        }
        const bool onItsWay = s.Key() == sense::NotReady && s.AddSenseCode == sense::AscNotReady &&
                              (s.AddSenQual == 0x01 || s.AddSenQual == 0x04 ||
                               s.AddSenQual == 0x07 || s.AddSenQual == 0x08);
        if (!onItsWay || (FStarting && CDFiles.Aborted))
            break;
        ++polls;
        FWait(100);
    }
    // What settling met is no error of the caller's.
    FDevice->DeviceError = deviceError;
}

bool TDiscBurner::DeviceIsBurner() {
    if (!DriveIdle())
        return false;
    SettleDrive();
    FDevice->RefreshCapabilities();
    return FDevice->DeviceIsBurner();
}
std::int32_t TDiscBurner::SessionsOnDisc() {
    return DriveIdle() ? FDevice->SessionsOnDisc() : 0;
}
TMedium TDiscBurner::DiscIs() {
    if (!DriveIdle())
        return FMedium;
    SettleDrive();
    return FDevice->DiscIs();
}

void TDiscBurner::SetDeviceSpeed(std::uint16_t ReadSpeed, std::uint16_t WriteSpeed) {
    if (DriveIdle())
        FDevice->SetDeviceSpeed(ReadSpeed, WriteSpeed);
}
std::uint16_t TDiscBurner::DeviceMaxReadSpeed() {
    return DriveIdle() ? FDevice->GetDeviceMaxReadSpeed() : 0;
}
std::uint16_t TDiscBurner::DeviceMaxWriteSpeed() {
    return DriveIdle() ? FDevice->GetDeviceMaxWriteSpeed() : 0;
}
std::uint16_t TDiscBurner::ReadSpeed() {
    return DriveIdle() ? FDevice->GetReadSpeed() : 0;
}
std::uint16_t TDiscBurner::WriteSpeed() {
    return DriveIdle() ? FDevice->GetWriteSpeed() : 0;
}
std::uint16_t TDiscBurner::MaxWriteSpeed() {
    return DriveIdle() ? FDevice->GetMaxWriteSpeed() : 0;
}
std::uint32_t TDiscBurner::FreeBlocksOnDisc() {
    return DriveIdle() ? FDevice->FreeBlocksOnDisc() : 0;
}
std::uint32_t TDiscBurner::TotalBlocksOnDisc() {
    return DriveIdle() ? FDevice->TotalBlocksOnDisc() : 0;
}

// ---- burning ----

// Discs the engine recognises but does not write, by their profile.
static const char* UnsupportedDiscName(std::uint16_t Profile) {
    switch (Profile) {
    case 0x15:
    case 0x16:
        return "DVD-R DL";
    case 0x2A:
        return "DVD+RW DL";
    default:
        return nullptr;
    }
}

// The drive half of the burn start: takes the drive for this program, finds the disc, readies
// it and decides where the image goes. Null (with the error set, the tray unlocked and the
// drive let go) when nothing can be written; nothing has been written then.
std::unique_ptr<TWriteThread> TDiscBurner::MakeDriveWriter(bool ImageFile,
                                                           std::uint32_t TotalSectors) {
    ResetDriveProgress();
    if (!ClaimDriveForBurn())
        return nullptr;
    // Until the writer takes them over, a refusal unlocks the tray and lets the drive go.
    struct THold {
        TSCSIDevice& Dev;
        bool Locked = false;
        bool Handed = false;
        ~THold() {
            if (Handed)
                return;
            if (Locked && Dev.LastAnswer(false) != TAnswerKind::DriveGone)
                Dev.UnlockMedium();
            Dev.ReleaseDrive();
            Dev.CloseHandle();
        }
    } hold{*FDevice};

    TDiscSpace space;
    if (!ReadyDiscForBurn(hold.Locked) || !FormatDVDRWForBurn() ||
        !FindDiscSpace(TotalSectors, space) || !PlaceLayerBreak(space, TotalSectors))
        return nullptr;

    if (!ImageFile) {
        CDFiles.VDImageSize = 0;
        CDFiles.FirstWritableSector = space.First;
        // Media written from sector 0 hold one session starting there.
        if (CDFiles.UDFBridge)
            CDFiles.UDFBridgeInfo.SessionStarting_LSA = space.SessionStart;
    }

    if (CDFiles.Aborted) {
        RefuseBurn(4, std::string());
        return nullptr;
    }
    if (FDevice->VirtualSelected())
        if (auto rec = FDevice->VirtualRecorder())
            rec->SetVolumeLabel(VolumeID());

    TWriteSetup setup;
    setup.Device = FDevice.get();
    setup.HoldsDrive = true;
    setup.TrayLocked = hold.Locked;
    setup.Medium = FMedium;
    setup.ImageFile = ImageFile;
    setup.FirstWritableSector = ImageFile ? 0 : space.First;
    setup.TotalImageSize = TotalSectors;
    setup.TestWrite = FTestWrite;
    setup.BurnProof = FBurnProof;
    setup.FinalizeDisc = FFinalizeDisc;
    setup.ReadSpeed = FDevice->ReadSpeed;
    setup.WriteSpeed = FDevice->WriteSpeed;
    setup.Wait = FWait;
    setup.Progress = &FProgress;
    setup.Aborted = &CDFiles.Aborted;
    setup.Status = &CDFiles.ComponentStatus;
    setup.VerifyProgress = &FVerifyProgress;
    setup.VerifySize = &FVerifySize;
    hold.Handed = true;
    return std::make_unique<TWriteThread>(std::move(setup));
}

void TDiscBurner::ResetDriveProgress() {
    FProgress.DeviceBufferSize = 0;
    FProgress.DeviceBufferPosition = 0;
    FProgress.WriteSpeed = 0;
    FProgress.Starved = 0;
    FProgress.Retries = 0;
    FProgress.Formats = 0;
    FProgress.DiscWritten = false;
    FProgress.FormatRunsOn = false;
    FProgress.WritingEnded = false;
    FDevice->DeviceError = 0;
    std::lock_guard lock(FErrorMutex);
    FLayerNote.clear();
}

bool TDiscBurner::RefuseBurn(std::uint32_t Code, const std::string& Detail) {
    FDevice->DeviceError = 0;
    SetError(Code, Detail);
    return false;
}

bool TDiscBurner::DriveRefusedBurn(const std::string& Doing) {
    const TEngineError e = DriveFailure(*FDevice, Doing);
    return RefuseBurn(e.Code, e.Detail);
}

// Writing under a mounted file system would corrupt both; another program holding the drive
// would interleave its commands with ours.
bool TDiscBurner::ClaimDriveForBurn() {
    if (const std::string mountPoint = FDevice->MountPoint(); !mountPoint.empty()) {
        SetError(ErrorDiscMounted, mountPoint);
        return false;
    }
    if (const std::uint32_t error = FDevice->ClaimDrive(); error != 0) {
        if (error == EBUSY)
            SetError(ErrorDriveInUse, std::string());
        else if (error == ENODEV || error == ENXIO || error == ENOENT)
            SetError(ErrorDriveGone, "opening the drive");
        else
            SetError(ErrorTransport, std::string(std::strerror(static_cast<int>(error))) +
                                         " while opening the drive");
        return false;
    }
    return true;
}

// Finds the disc, locks the tray (TrayLocked tells whether it did), sets the write parameters
// and refuses a disc that takes nothing more.
bool TDiscBurner::ReadyDiscForBurn(bool& TrayLocked) {
    // The disc may have been changed while the titles were converted.
    SettleDrive();
    if (CDFiles.Aborted)
        return RefuseBurn(4, std::string());
    FMedium = FDevice->DiscIs();
    if (FMedium == mtUNKNOWN || IsReadOnly(FMedium)) {
        if (FDevice->LastAnswer(false) == TAnswerKind::DriveGone)
            return DriveRefusedBurn("finding the disc");
        if (const char* name = UnsupportedDiscName(FDevice->ConfigHeader.CurrentProfile))
            return RefuseBurn(ErrorUnsupportedDisc, name);
        std::uint32_t code = FDevice->DeviceError != 0 ? FDevice->DeviceError : ErrorNoMedium;
        if (IsReadOnly(FMedium))
            return RefuseBurn(ErrorWriteProtected, "the disc is not recordable");
        return RefuseBurn(code, code == ErrorNoMedium ? "there is no disc in the drive" : "");
    }
    // The tray stays shut until the writer is done with the disc.
    if (FDevice->LockMedium())
        TrayLocked = true;
    else if (FDevice->LastAnswer(false) == TAnswerKind::DriveGone)
        return DriveRefusedBurn("locking the tray");
    FDevice->ResetThroughputSamples();
    // Without its write parameters the drive would write with its own defaults: no underrun
    // protection, and the wrong write type for a DVD-R.
    if (!FDevice->SetWriteParameters(FTestWrite, FBurnProof, FMedium, false))
        return DriveRefusedBurn("setting the write parameters (MODE SELECT)");
    FDevice->ReadDiscInformation(64);
    // A closed write-once disc takes nothing more.
    if (IsWriteOnce(FMedium) && FDevice->DiscInformation.DiscStatus() == 2)
        return RefuseBurn(ErrorWriteProtected,
                          "the disc is closed; nothing more can be written to it");
    if (CDFiles.Aborted)
        return RefuseBurn(4, std::string());
    return true;
}

// A DVD-RW is formatted before it is written (quickly, in the mode it is in).
bool TDiscBurner::FormatDVDRWForBurn() {
    if (FMedium != mtDVDRW && FMedium != mtDVDRWSR && FMedium != mtDVDRWRO)
        return true;
    if (FMedium == mtDVDRWRO)
        FDevice->FormatUnit(FormatDVDRWRestricted);
    else if (!FDevice->FormatUnit(FormatDVDRWQuick))
        FDevice->FormatUnit(FormatDVDRWQuickRetry);
    bool formatting = true;
    // The format runs on in the drive (immediate bit), which answers "not ready" until it is
    // done: polled each second, for half an hour at most. An abort is honoured between
    // polls; the drive then finishes the format by itself, and nothing is written.
    for (int polls = 0; formatting && polls < 1800; ++polls) {
        if (FDevice->ReadDiscInformation(42) || FDevice->LastAnswer(false) != TAnswerKind::NotReady)
            formatting = false;
        else if (CDFiles.Aborted)
            break;
        else
            FWait(1000);
    }
    if (CDFiles.Aborted) {
        FProgress.FormatRunsOn = formatting;
        return RefuseBurn(4, std::string());
    }
    return true;
}

// Where the image goes and how much room the disc has; a layout that does not fit is refused
// before anything is written.
bool TDiscBurner::FindDiscSpace(std::uint32_t TotalSectors, TDiscSpace& Space) {
    if (!StartsAtZero(FMedium)) {
        if (FDevice->ReadTrackInformation(FDevice->DiscInformation.LastTrackOfLastSession)) {
            Space.First = FDevice->TrackInformation.NextWritableAddress;
            if (Space.First == 1000)
                Space.First = 0;
            Space.SessionStart = FDevice->TrackInformation.TrackStartAddress;
            Space.FreeBlocks = FDevice->TrackInformation.FreeBlocks;
        } else if (FDevice->ReadTrackInformation(1)) {
            Space.First = FDevice->TrackInformation.TrackStartAddress;
            Space.SessionStart = Space.First;
        }
    } else if (std::uint32_t capacity = 0;
               FDevice->ReadCapacity(capacity) && capacity != 0xFFFFFFFFu) {
        Space.FreeBlocks = capacity;
    }
    if (FDevice->LastAnswer(false) == TAnswerKind::DriveGone)
        return DriveRefusedBurn("reading the disc's free space");
    if (Space.FreeBlocks != 0 && TotalSectors > Space.FreeBlocks)
        return RefuseBurn(ErrorDiscTooSmall, "the image needs " + std::to_string(TotalSectors) +
                                                 " sectors, the disc has " +
                                                 std::to_string(Space.FreeBlocks) + " free");
    return true;
}

// A double layer DVD+R gets its layer break where the layout wants layer 0 to end; an image
// that fits layer 0 needs none. The note says which (LayerBreakNote).
bool TDiscBurner::PlaceLayerBreak(const TDiscSpace& Space, std::uint32_t TotalSectors) {
    std::string layerNote;
    if (FMedium == mtDVDPLUSRDL && Space.FreeBlocks != 0 && !FTestWrite) {
        const std::uint32_t layer0 = Space.FreeBlocks / 2 / 16 * 16;
        std::uint32_t planned = 0;
        if (FLayerBreakCandidates) {
            // The candidates count from the image's start; the disc's from its first sector.
            std::vector<std::uint32_t> onDisc;
            onDisc.reserve(FLayerBreakCandidates->size());
            for (const std::uint32_t c : *FLayerBreakCandidates)
                onDisc.push_back(Space.First + c);
            const TLayerBreakPlan plan = PlanLayerBreak(onDisc, Space.First + TotalSectors, layer0);
            if (plan.Kind == TLayerBreakPlan::NoBoundary)
                return RefuseBurn(ErrorLayerBreak,
                                  "no cell of the video starts on a 16-sector boundary between "
                                  "sectors " +
                                      std::to_string(plan.Lowest) + " and " +
                                      std::to_string(plan.Highest) +
                                      ", where layer 0 of this disc could end (chapter marks "
                                      "closer together give more cells)");
            if (plan.Kind == TLayerBreakPlan::NotNeeded)
                layerNote = "everything fits on layer 0; no layer break";
            planned = plan.Sector;
            if (planned != 0)
                layerNote = "layer 0 ends before sector " + std::to_string(planned) +
                            ", where a cell of the video starts";
        } else if (TotalSectors > layer0) {
            const std::uint32_t half = (TotalSectors + 1) / 2;
            planned = FLayerBreak != 0 ? FLayerBreak : (half + 15) / 16 * 16;
            // Layer 1 may not hold more than layer 0, and the break lies on a whole ECC block.
            if (planned < half || planned > layer0 || planned % 16 != 0)
                return RefuseBurn(ErrorLayerBreak, "sector " + std::to_string(planned) +
                                                       " is not between " + std::to_string(half) +
                                                       " and " + std::to_string(layer0) +
                                                       " on a 16-sector boundary");
            layerNote = "layer 0 ends before sector " + std::to_string(planned);
        } else {
            layerNote = "everything fits on layer 0; no layer break";
        }
        if (planned != 0 && !FDevice->SendLayerBreak(planned))
            return DriveRefusedBurn("setting the layer break (SEND DVD STRUCTURE)");
    }
    std::lock_guard lock(FErrorMutex);
    FLayerNote = layerNote;
    return true;
}

std::unique_ptr<TPacketSink> TDiscBurner::CreateDriveSink(std::uint32_t TotalSectors) {
    return MakeDriveWriter(true, TotalSectors);
}

bool TDiscBurner::Burn() {
    if (!ReadyToWriteLayout())
        return false;
    CDFiles.Aborted = false;
    FStarting = true;
    TStarting starting{FStarting, FBusy, CDFiles.ComponentStatus};
    auto writer = MakeDriveWriter(false, CDFiles.TotalImageSize);
    if (!writer)
        return false;
    if (!CDFiles.BuildHeader()) {
        SetError(1, std::string());
        return false;
    }
    auto reader = std::make_unique<TCacheThread>(CDFiles, FCacheSizeMB * 1024 * 1024);
    writer->SetSource(reader.get());
    if (FVerifyAfterBurn)
        // The layout streamed a second time, from the same header and files.
        writer->SetVerifySource([this]() -> std::unique_ptr<TPacketSource> {
            auto again = std::make_unique<TCacheThread>(CDFiles, FCacheSizeMB * 1024 * 1024);
            again->Start();
            return again;
        });
    return StartWrite(std::move(reader), std::move(writer));
}

// ---- threaded operations ----

bool TDiscBurner::RunOperation(std::uint16_t Status, std::function<void()> Body) {
    if (FBusy)
        return false;
    WaitIdle();
    SetError(0, std::string());
    CDFiles.Aborted = false;
    FBusy = true;
    CDFiles.ComponentStatus = Status;
    std::lock_guard lock(FOpMutex);
    FWriter = std::thread(std::move(Body));
    return true;
}

void TDiscBurner::EndOperation() {
    CDFiles.ComponentStatus = 0;
    FBusy = false;
}

} // namespace burner
