#pragma once
// The drive side of the burning engine: the device list, the selected drive, the one command
// routine every drive command goes through (with the command trace), and the MMC drive and
// medium operations built on it. The device core is in SCSILib.cpp, the list and the
// selection in DriveList.cpp, the trace in CommandTrace.cpp, the operations in
// DriveOperations.cpp.
//
// Typical use (the virtual recorder stands in for a drive):
//   TSCSIDevice dev;
//   dev.ListDrives();                            // real drives, then the virtual recorder
//   dev.SelectDevice(dev.DeviceCount() - 1);      // the recorder is last
//   dev.VirtualRecorder()->InsertMedium(mtDVDR);
//   TMedium m = dev.DiscIs();
//   dev.SetWriteParameters(false, true, m, false);
//   dev.Write10(lba, blocks, buffer);             // blocks x 2048 bytes
#include "burner/device/CommandTrace.h"
#include "burner/device/DeviceTypes.h"
#include "burner/device/SCSIDefs.h"
#include "burner/device/SenseDecoding.h"
#include "burner/device/SgIoTransport.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace burner {

class TVirtualRecorder;

// The most drives the list holds (the drive letters C to Z run out first).
constexpr int MaxDevices = 26;

// Where the disc in the drive at devicePath is mounted, according to a mountinfo table (the
// format of /proc/self/mountinfo); empty when it is not. A mount counts when its source is the
// same path or, for a block device, the same device number.
std::string FindMountPoint(const std::string& mountInfoText, const std::string& devicePath);

// FORMAT UNIT parameter lists (header and one format descriptor).
using TFormatList = std::array<uint8_t, 12>;
extern const TFormatList FormatDVDRWQuick;      // DVD-RW sequential, first try
extern const TFormatList FormatDVDRWQuickRetry; // DVD-RW sequential, second try
extern const TFormatList FormatDVDRWRestricted; // DVD-RW restricted overwrite
extern const TFormatList FormatDVDPlusRW;       // DVD+RW answering "incompatible format"

// CLOSE TRACK/SESSION close functions.
constexpr uint8_t CloseTrack = 1;
constexpr uint8_t CloseSession = 2;
constexpr uint8_t CloseStopFormat = 3; // DVD+RW
constexpr uint8_t CloseFinalize = 6;   // DVD+R (DL)

// The device record: everything ListDrives clears.
struct TSCSIDeviceRecord {
    std::array<uint8_t, 65536> tmpBuffer{};  // answers of the layer's own commands
    std::array<uint8_t, 65537> tmpBuffer2{}; // second buffer
    std::array<TDeviceEntry, MaxDevices> Devices{};
    uint8_t NoOfDevices = 0;
    char DriveLetter = 0;
    uint8_t DeviceType = 0;
    uint32_t LastSystemError = 0; // errno of the last command's attempt; 0 when it was sent
    bool CloseFH = false;
    bool DrivesListed = false;     // the list holds a drive that commands can go to
    bool RealDrivesListed = false; // one of them is a drive of the system (SG_IO)
    uint8_t SelectedDevice = 0;
    uint8_t HaID = 0, Target = 0, Lun = 0;
    char Vendor[9] = {};
    char ProductID[17] = {};
    char ProductRev[5] = {};
    TMedium Medium = mtUNKNOWN;
    TSENSE LastSenseInfo{};
    bool TargetBusy = false;
    uint8_t LastHaStat = 0; // host adapter status of the last command
    bool BurnProof = false;
    uint16_t DeviceError = 0;

    uint32_t DeviceBufferSize = 0;
    uint32_t DeviceBufferPosition = 0; // free bytes in the drive buffer
    TTrackInformation TrackInformation{};
    TDiscInformation DiscInformation{};
    TDiscInformation BGFDI{};
    TConfigHeader ConfigHeader{};
    double bmWStart = 0, bmWStop = 0, bmWTotal = 0, bmWSize = 0;
    uint8_t bmWCounter = 0;
    uint16_t bmWriteSpeed = 0, bmAvgWriteSpeed = 0;
    double bmRStart = 0, bmRStop = 0, bmRTotal = 0, bmRSize = 0;
    uint8_t bmRCounter = 0;
    uint16_t bmAvgReadSpeed = 0, bmReadSpeed = 0;
    TModePage2A ModePage2A{};
    bool TV = false; // write-address mode
    TDC dc{};
    TModePage05 ModePage05{};
    char SonyPowerBurn = 0;
    uint16_t WriteSpeed = 0, ReadSpeed = 0;
    uint16_t MaxReadSpeed = 0, CurReadSpeed = 0, MaxWriteSpeed = 0, CurWriteSpeed = 0;
    bool TestWrite = false, PerformOPC = false, FinalizeDisc = false, FinalizeTrack = false;
    std::array<int64_t, 64> qTime{};
    std::array<int64_t, 64> qBytes{};
    int32_t qIndex = 0;
    double QPFreq = 0; // milliseconds per counter tick
};

class TSCSIDevice : public TSCSIDeviceRecord {
public:
    TSCSIDevice();
    ~TSCSIDevice();
    TSCSIDevice(const TSCSIDevice&) = delete;
    TSCSIDevice& operator=(const TSCSIDevice&) = delete;

    // --- Settings kept across ListDrives -----------------------------------------------------
    // Where the scan looks for drives (tests point these at a made-up sysfs tree).
    void SetDriveScanFolders(std::string sysClassBlock, std::string devDir);
    // The ioctl entry point of the SG_IO transports created from now on.
    void SetIoctlFunction(TIoctlFunction ioctlFunction);
    // Whether the list starts with the system's optical drives (on by default).
    void SetDriveScanEnabled(bool enabled) { FScanEnabled = enabled; }
    // Whether the virtual recorder joins the list after the real drives (on by default).
    void SetVirtualRecorderEnabled(bool enabled) { FVirtualEnabled = enabled; }
    // The virtual recorder of this device list; it keeps its medium and image settings across
    // ListDrives.
    const std::shared_ptr<TVirtualRecorder>& VirtualRecorder() const { return FRecorder; }
    // Uses this recorder instead of an own one (two device lists then share one drive).
    void SetVirtualRecorder(std::shared_ptr<TVirtualRecorder> recorder);
    // The mount table the mount check reads (/proc/self/mountinfo).
    void SetMountInfoPath(std::string path) { FMountInfoPath = std::move(path); }

    // --- Device list and command routine ------------------------------------------------------
    // Lists the drives anew: the system's optical drives (unless the scan is off), then the
    // virtual recorder. The record is cleared and the trace closed; a trace is opened at
    // tracePath when one is given. False when no drive is listed.
    bool ListDrives(const std::string& tracePath = {});
    uint16_t DeviceCount() const { return NoOfDevices; }
    std::string GetDeviceName(uint8_t DeviceIndex) const;
    bool SelectDevice(uint8_t DeviceIndex);
    bool SelectDeviceByLetter(char DriveLetter);
    // Sends one command to the selected drive; returns SS_COMP or SS_ERR.
    uint8_t ExecSCSICommand(TSRB_ExecSCSICmd& srb);
    // Builds the command block for a CDB and sends it.
    uint8_t SendCommand(std::initializer_list<uint8_t> cdb, uint8_t flags = SRB_NODATA,
                        void* buffer = nullptr, uint32_t length = 0);
    // True when the selected drive is the virtual recorder.
    bool VirtualSelected() const;
    // Closes the open device handle, if any (a claimed drive keeps its handle).
    void CloseHandle();
    // Takes the selected drive for this program alone until ReleaseDrive; the system error code
    // (EBUSY when another program holds it), 0 when held.
    uint32_t ClaimDrive();
    void ReleaseDrive();
    // The selected drive's device node (empty for the virtual recorder unless it was given one).
    std::string SelectedDevicePath();
    // Where the disc of the selected drive is mounted, empty when it is not.
    std::string MountPoint();
    // How the last command's answer reads (Completed when ok).
    TAnswerKind LastAnswer(bool ok) const {
        return ClassifyAnswer(ok ? SS_COMP : SS_ERR, TargetBusy, LastSenseInfo, LastSystemError,
                              LastHaStat);
    }

    // Trace switches and capability queries (72 open the trace, 73 close it, 77 write-address
    // mode; the others read the flags of the last capabilities refresh).
    bool DeviceCan(int id);
    bool OpenTrace(const std::string& path);
    bool CloseTrace();
    bool TraceOpen() const { return FTrace != nullptr; }

    // --- Drive and medium operations ----------------------------------------------------------
    bool Inquiry();
    bool RefreshCapabilities();
    bool DeviceIsBurner();
    TMedium DiscIs();
    bool SetWriteParameters(bool testWrite, bool burnProof, TMedium medium, bool multisession);
    bool SetDeviceSpeed(uint16_t readSpeed, uint16_t writeSpeed);
    uint16_t GetReadSpeed();
    uint16_t GetWriteSpeed();
    uint16_t GetMaxWriteSpeed();
    uint16_t GetDeviceMaxReadSpeed();
    uint16_t GetDeviceMaxWriteSpeed();
    bool SetStreaming(uint32_t endLba, uint32_t readSpeed, uint32_t writeSpeed);

    bool GetConfiguration(uint16_t feature, uint16_t length);
    bool ModeSense10(uint8_t pageCode, bool defaultValues, uint16_t length);
    bool ModeSelect10(const uint8_t* data, uint16_t length);
    bool ReadTOC(uint8_t format, bool msf, uint8_t track, uint16_t length);
    bool ReadDiscInformation(uint16_t length = 64);
    bool ReadDiscInformation(TDiscInformation& info, uint16_t length);
    bool ReadTrackInformation(uint32_t trackNumber);
    bool ReadFormatCapacities();
    uint32_t FormattableCapacity();
    // READ CAPACITY: the number of readable (for a formatted disc: writable) sectors.
    bool ReadCapacity(uint32_t& blocks);
    // SEND DVD STRUCTURE format 20h: layer 0 of a double layer DVD+R holds this many sectors.
    bool SendLayerBreak(uint32_t layer0Sectors);

    int SessionsOnDisc();
    bool Erasable();
    bool Writable();
    uint32_t FreeBlocksOnDisc();
    uint32_t TotalBlocksOnDisc();

    bool TestUnitReady();
    bool Rezero();
    bool LoadMedium(bool immediate);
    bool EjectMedium(bool immediate);
    bool LockMedium();
    bool UnlockMedium();
    bool UnlockDrive();
    bool FlushCache();
    bool SynchronizeCache(bool immediate);
    bool ReadBufferCapacity();
    uint32_t BufferPosition() const; // bytes held in the drive buffer

    bool FormatUnit(const TFormatList& list);
    bool Blank(bool quick);
    bool ReserveTrack(uint32_t blocks);
    bool SendDVDTimeStamp(const std::tm& utc);
    bool CloseTrackSession(bool immediate, uint8_t function, uint16_t number);

    bool Read10(uint32_t lba, uint16_t blocks, void* buffer);
    bool Write10(uint32_t lba, uint16_t blocks, const void* buffer);
    void ResetThroughputSamples();
    uint16_t BMWriteSpeed();
    uint16_t BMReadSpeed();
    uint16_t BMAvgWriteSpeed() const { return bmAvgWriteSpeed; }
    uint16_t BMAvgReadSpeed() const { return bmAvgReadSpeed; }

private:
    struct TRoute {
        std::unique_ptr<TScsiTransport> Owned; // SG_IO transports
        TScsiTransport* Transport = nullptr;
    };
    TScsiTransport* CurrentTransport();
    void ListRealDrives(char& nextLetter);
    void ListVirtualRecorder(char letter);
    int HighestAdapter() const;
    void WriteTrace(const std::string& text);
    // One line of the command trace for a command just answered (nothing when it is closed).
    void TraceCommand(const TSRB_ExecSCSICmd& srb, bool passThrough);
    void ClearRecord();
    bool Transfer(bool write, uint32_t lba, uint16_t blocks, void* buffer);
    uint32_t SampledThroughput() const;

    std::string FSysClassBlock = "/sys/class/block";
    std::string FDevDir = "/dev";
    TIoctlFunction FIoctl;
    bool FScanEnabled = true;
    bool FVirtualEnabled = true;
    std::shared_ptr<TVirtualRecorder> FRecorder;
    std::array<TRoute, MaxDevices> FRoutes{};
    TScsiTransport* FOpenTransport = nullptr; // transport whose handle is open
    TScsiTransport* FClaimed = nullptr;       // transport held exclusively
    std::string FMountInfoPath = "/proc/self/mountinfo";
    std::FILE* FTrace = nullptr;
};

} // namespace burner
