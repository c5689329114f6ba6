// The drive list of TSCSIDevice: the optical drives the system has (found through sysfs and
// asked for their INQUIRY strings), then the virtual recorder; and the selection of one of them,
// which every command goes to.
#include "burner/device/FormatText.h"
#include "burner/device/SCSILib.h"
#include "burner/device/VirtualRecorder.h"

#include <algorithm>
#include <vector>

namespace burner {

namespace {

// Asks a drive for its INQUIRY strings, with control characters turned into blanks; they stay
// empty when it does not answer as a CD/DVD device.
void InquireDrive(TScsiTransport& transport, std::string& vendor, std::string& product,
                  std::string& revision) {
    uint8_t answer[64] = {};
    const uint8_t cdb[6] = {scsiop::Inquiry, 0, 0, 0, 64, 0};
    TSRB_ExecSCSICmd srb = MakeCommand(cdb, 6, SRB_READ, answer, 64);
    transport.Execute(srb);
    if (srb.SRB_Status != SS_COMP || answer[0] != 5)
        return;
    char text[40];
    for (int i = 0; i < 40; ++i)
        text[i] = answer[8 + i] < 32 ? ' ' : char(answer[8 + i]);
    vendor.assign(text, 8);
    product.assign(text + 8, 16);
    revision.assign(text + 24, 4);
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string EntryName(unsigned ha, unsigned target, unsigned lun, char letter,
                      const std::string& vendor, const std::string& product,
                      const std::string& revision) {
    std::string name = FormatText("%d:%d:%d,%c: %s %s %s ", int(ha), int(target), int(lun), letter,
                                  vendor.c_str(), product.c_str(), revision.c_str());
    if (name.size() > 127)
        name.resize(127);
    return name;
}

} // namespace

void TSCSIDevice::SetDriveScanFolders(std::string sysClassBlock, std::string devDir) {
    FSysClassBlock = std::move(sysClassBlock);
    FDevDir = std::move(devDir);
}

void TSCSIDevice::SetIoctlFunction(TIoctlFunction ioctlFunction) {
    FIoctl = std::move(ioctlFunction);
}

void TSCSIDevice::SetVirtualRecorder(std::shared_ptr<TVirtualRecorder> recorder) {
    if (recorder)
        FRecorder = std::move(recorder);
}

bool TSCSIDevice::ListDrives(const std::string& tracePath) {
    ReleaseDrive();
    CloseHandle();
    // The record is cleared, the trace with it; a new one is opened when asked for.
    CloseTrace();
    ClearRecord();
    for (auto& route : FRoutes)
        route = TRoute{};
    if (!tracePath.empty())
        OpenTrace(tracePath);

    NoOfDevices = 0;
    char nextLetter = 'C';
    if (FScanEnabled)
        ListRealDrives(nextLetter);
    // The virtual recorder comes after the real drives.
    if (FVirtualEnabled && NoOfDevices < MaxDevices && nextLetter <= 'Z')
        ListVirtualRecorder(nextLetter);
    return DrivesListed;
}

// The optical drives sysfs knows, each given the next drive letter. A drive that cannot be
// opened is left out (its system error goes to the trace).
void TSCSIDevice::ListRealDrives(char& nextLetter) {
    struct TPending { // drives without a SCSI address, listed after the others
        TDeviceEntry Entry;
        std::unique_ptr<TScsiTransport> Transport;
    };
    std::vector<TPending> unaddressed;
    // Keep one slot for the virtual recorder.
    const int realLimit = MaxDevices - (FVirtualEnabled ? 1 : 0);
    for (const TFoundDrive& drive : FindOpticalDrives(FSysClassBlock, FDevDir)) {
        if (NoOfDevices + int(unaddressed.size()) >= realLimit || nextLetter > 'Z')
            break;
        const char letter = nextLetter;
        auto transport = std::make_unique<TSgIoTransport>(drive.DevicePath, FIoctl);
        const uint32_t error = transport->Open();
        if (transport->ReadWriteError() != 0)
            WriteTrace(FormatText("System Error Code: %u\r\n", transport->ReadWriteError()));
        if (error != 0) {
            WriteTrace(FormatText("System Error Code: %u\r\n", error));
            continue;
        }
        ++nextLetter;
        DrivesListed = RealDrivesListed = true;
        DriveLetter = letter;

        TDeviceEntry entry;
        entry.DriveLetter = letter;
        entry.DeviceType = 5;
        if (drive.HasAddress) {
            entry.HaId = drive.Host;
            entry.Target = drive.Target;
            entry.Lun = drive.Lun;
        }
        std::string vendor, product, revision;
        InquireDrive(*transport, vendor, product, revision);
        entry.Name =
            EntryName(entry.HaId, entry.Target, entry.Lun, letter, vendor, product, revision);
        WriteTrace(FormatText("%c: %d - ( %s)\r\n", letter, 5, entry.Name.c_str()));
        transport->Close();
        if (drive.HasAddress) {
            FRoutes[NoOfDevices].Transport = transport.get();
            FRoutes[NoOfDevices].Owned = std::move(transport);
            Devices[NoOfDevices++] = std::move(entry);
        } else {
            unaddressed.push_back({std::move(entry), std::move(transport)});
        }
    }

    int highestHa = HighestAdapter();
    for (TPending& pending : unaddressed) {
        TDeviceEntry& entry = pending.Entry;
        entry.HaId = uint8_t(++highestHa);
        const std::string rest = entry.Name.size() > 9 ? entry.Name.substr(9) : std::string();
        entry.Name = Trim(
            FormatText("%d:%d:%d,%c: ", entry.HaId, entry.Target, entry.Lun, entry.DriveLetter) +
            rest);
        FRoutes[NoOfDevices].Transport = pending.Transport.get();
        FRoutes[NoOfDevices].Owned = std::move(pending.Transport);
        Devices[NoOfDevices++] = std::move(entry);
    }
}

// The recorder takes the next adapter number after the real drives.
void TSCSIDevice::ListVirtualRecorder(char letter) {
    TDeviceEntry entry;
    entry.DriveLetter = letter;
    entry.DeviceType = 5;
    entry.HaId = uint8_t(HighestAdapter() + 1);
    std::string vendor, product, revision;
    InquireDrive(*FRecorder, vendor, product, revision);
    entry.Name = EntryName(entry.HaId, 0, 0, entry.DriveLetter, vendor, product, revision);
    FRoutes[NoOfDevices].Transport = FRecorder.get();
    Devices[NoOfDevices++] = std::move(entry);
    DrivesListed = true;
}

// The highest adapter number in the list so far, -1 for an empty list.
int TSCSIDevice::HighestAdapter() const {
    int highestHa = -1;
    for (int i = 0; i < NoOfDevices; ++i)
        highestHa = std::max<int>(highestHa, Devices[i].HaId);
    return highestHa;
}

std::string TSCSIDevice::GetDeviceName(uint8_t DeviceIndex) const {
    if (DeviceIndex >= NoOfDevices)
        return {};
    return Devices[DeviceIndex].Name;
}

bool TSCSIDevice::SelectDevice(uint8_t DeviceIndex) {
    HaID = Target = Lun = DeviceType = 255;
    DriveLetter = '?';
    bmWTotal = bmWSize = bmRTotal = bmRSize = 0;
    bmWCounter = bmRCounter = 0;
    if (DeviceIndex >= NoOfDevices)
        return false;
    SelectedDevice = DeviceIndex;
    const TDeviceEntry& entry = Devices[DeviceIndex];
    HaID = entry.HaId;
    Target = entry.Target;
    Lun = entry.Lun;
    DriveLetter = entry.DriveLetter;
    DeviceType = entry.DeviceType;
    CloseHandle();
    if (!Inquiry()) {
        RefreshCapabilities();
        return false;
    }
    RefreshCapabilities();
    return true;
}

bool TSCSIDevice::SelectDeviceByLetter(char letter) {
    if (letter == 0)
        return false;
    bool result = false;
    for (int i = 0; i < NoOfDevices; ++i)
        if (Devices[i].DriveLetter == letter)
            result = SelectDevice(uint8_t(i));
    return result;
}

TScsiTransport* TSCSIDevice::CurrentTransport() {
    // The drive with the selected letter; before any selection the address picks the entry.
    for (int i = 0; i < NoOfDevices; ++i)
        if (DriveLetter != 0 && Devices[i].DriveLetter == DriveLetter)
            return FRoutes[i].Transport;
    for (int i = 0; i < NoOfDevices; ++i)
        if (Devices[i].HaId == HaID && Devices[i].Target == Target && Devices[i].Lun == Lun)
            return FRoutes[i].Transport;
    return nullptr;
}

bool TSCSIDevice::VirtualSelected() const {
    return const_cast<TSCSIDevice*>(this)->CurrentTransport() == FRecorder.get() && DrivesListed;
}

} // namespace burner
