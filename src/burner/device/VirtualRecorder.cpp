// The virtual recorder: the disc put in it (blank or with content), its settings, the image
// file its sectors go to, and the command routine every command passes through.
#include "burner/device/VirtualRecorderParts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <thread>
#include <utility>

namespace burner {

using namespace recorder;

namespace {

// When the log reaches this many entries, RecordCommand drops the oldest half before adding one,
// so it falls back to 4097 entries and grows again.
constexpr size_t CommandLogLimit = 8192; // commands kept for inspection
// Only this many bytes of a command's outgoing data are kept in its record; a 65536-byte WRITE
// logs its first 4096.
constexpr size_t LoggedDataLimit = 4096;

// Turns a volume label into a file name: '/', '\\' and control bytes (NULs of a padded label too)
// become '_', and leading and trailing spaces go. An all-space label, ".", or ".." gives "disc"; "
// MY/DISC  " gives "MY_DISC".
std::string SanitizedLabel(const std::string& label) {
    std::string name;
    for (char c : label)
        name += (c == '/' || c == '\\' || (unsigned char)c < 32) ? '_' : c;
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "disc";
    // first was found, so find_last_not_of finds a character too and the length is at least 1.
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name == "." || name == "..")
        return "disc";
    return name;
}

// Sectors 0 to 20 of a finished ISO 9660 volume of volumeSectors sectors named label (ECMA-119):
// the primary volume descriptor at 16, the terminator at 17, the path tables at 18 and 19, and
// the empty root directory at 20.
void WriteIsoVolume(uint8_t* sectors, uint32_t volumeSectors, const char* label) {
    // Writes a 16-bit field twice, little-endian then big-endian: 2048 becomes 00 08 08 00.
    auto both16 = [](uint8_t* p, uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        PutBE16(p + 2, v);
    };
    // Same for 32 bits over 8 bytes: 20 becomes 14 00 00 00 00 00 00 14.
    auto both32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
        PutBE32(p + 4, v);
    };
    // Sectors of the little-endian path table, the big-endian path table and the root directory;
    // each is written below at that sector of the buffer.
    constexpr uint32_t PathL = 18, PathM = 19, Root = 20;
    // A directory record of the root (name 0: itself, 1: its parent).
    auto rootRecord = [&](uint8_t* r, uint8_t name) {
        // 34-byte record: the root sector holds two of them back to back, the second at offset 34.
        r[0] = 34;
        // The extent is the root sector itself, one sector long, for both the record naming the
        // root and the one naming its parent.
        both32(r + 2, Root);
        both32(r + 10, SectorSize);
        const uint8_t date[7] = {119, 7, 31, 12, 0, 0, 0}; // 31 July 2019, 12:00 UTC
        std::memcpy(r + 18, date, 7);
        r[25] = 0x02; // a directory
        both16(r + 28, 1);
        r[32] = 1;
        r[33] = name;
    };
    // The buffer must hold at least 21 sectors and be zeroed; fields not written here, such as the
    // last byte of each date field, rely on that.
    uint8_t* pvd = sectors + 16 * SectorSize;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // Blanks the system and volume identifiers with spaces; the label then overwrites the start of
    // the volume identifier, cut to 32 characters.
    std::memset(pvd + 8, ' ', 64);
    std::memcpy(pvd + 40, label, std::min<size_t>(std::strlen(label), 32));
    both32(pvd + 80, volumeSectors);
    both16(pvd + 120, 1);
    both16(pvd + 124, 1);
    both16(pvd + 128, uint16_t(SectorSize));
    // The path table is 10 bytes: the one root record written at sectors 18 and 19.
    both32(pvd + 132, 10); // one path table record: the root
    // Little-endian table location goes at 140 as four bytes; the big-endian one goes at 148.
    const uint8_t pathL[4] = {uint8_t(PathL), 0, 0, 0};
    std::memcpy(pvd + 140, pathL, 4);
    PutBE32(pvd + 148, PathM);
    rootRecord(pvd + 156, 0);
    std::memset(pvd + 190, ' ', 813 - 190); // the set, publisher, preparer ... identifiers
    // Four 17-byte date fields from offset 813: the first two get fixed digits, the other two all
    // zeros.
    for (int date = 0; date < 4; ++date) {
        uint8_t* d = pvd + 813 + 17 * date;
        std::memcpy(d, date < 2 ? "2019073112000000" : "0000000000000000", 16);
    }
    pvd[881] = 1;
    // The descriptor set terminator, type 255, at sector 17.
    uint8_t* end = sectors + 17 * SectorSize;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    // Each table gets the same root entry: name length 1, extent Root and parent 1, in the table's
    // own byte order.
    for (const uint32_t table : {PathL, PathM}) {
        uint8_t* t = sectors + size_t(table) * SectorSize;
        t[0] = 1;
        if (table == PathL) {
            t[2] = uint8_t(Root);
            t[6] = 1;
        } else {
            PutBE32(t + 2, Root);
            PutBE16(t + 6, 1);
        }
    }
    // Name 0 and name 1 both point at the root, so the directory is empty.
    uint8_t* root = sectors + size_t(Root) * SectorSize;
    rootRecord(root, 0);
    rootRecord(root + 34, 1);
}

} // namespace

// Tries "<base>.iso", then "<base> (2).iso" and so on with no upper bound, returning the first
// path where nothing exists. symlink_status makes a dangling symlink count as taken.
std::string VirtualImageFileName(const std::string& folder, const std::string& label) {
    namespace fs = std::filesystem;
    const std::string base = SanitizedLabel(label);
    for (unsigned n = 1;; ++n) {
        const std::string name = n == 1 ? base + ".iso" : base + " (" + std::to_string(n) + ").iso";
        const fs::path path = fs::path(folder) / name;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec)))
            return path.string();
    }
}

// Starts with no disc: kind mtUNKNOWN, capacity 0, no image.
TVirtualRecorder::TVirtualRecorder() {
    LoadBlank(mtUNKNOWN, 0);
}

TVirtualRecorder::~TVirtualRecorder() {
    CloseImage();
}

// Callers hold FLock. Kind is set before RandomWritable and Sequential because both read FDisc.
// Closing the image first means the next write creates a new file. Sequential kinds start with one
// open track spanning the whole capacity in session 1.
void TVirtualRecorder::LoadBlank(TMedium kind, uint32_t capacity) {
    CloseImage();
    FDisc = TRecorderDisc{};
    FDisc.Kind = kind;
    FDisc.Capacity = kind == mtUNKNOWN ? 0 : capacity;
    FDisc.Formatted = RandomWritable();
    if (Sequential())
        FDisc.Tracks.push_back({0, capacity, 0, false, false, 1});
    if (kind == mtDVDROM) {
        // A pressed disc: one closed track over the whole disc, nothing left to write.
        FDisc.Tracks.back().Written = capacity;
        FDisc.Tracks.back().Closed = true;
        FDisc.ClosedSessions = 1;
        FDisc.Finalized = true;
    }
    // A new disc starts with an empty buffer, and with speeds and the write parameters page at the
    // defaults of its kind.
    FBufferFill = 0;
    ResetSpeeds();
    DefaultPage05();
}

// mtDVDRW becomes the sequential DVD-RW kind. A kind with no nominal capacity becomes no disc. A
// capacity of 0 takes the nominal one. The tray ends closed and any profile override set earlier
// is cleared.
void TVirtualRecorder::InsertMedium(TMedium kind, uint32_t capacityBlocks) {
    std::lock_guard lock(FLock);
    if (kind == mtDVDRW)
        kind = mtDVDRWSR;
    if (NominalCapacity(kind) == 0)
        kind = mtUNKNOWN;
    LoadBlank(kind, capacityBlocks ? capacityBlocks : NominalCapacity(kind));
    FTrayOpen = false;
    FProfileOverride = 0;
}

// Suitability is checked before anything changes. Data is refused on a pressed disc or a kind
// without capacity. Appendable is refused on a disc that is not sequential.
bool TVirtualRecorder::InsertMediumWithContent(TMedium kind, TRecorderContent content,
                                               uint32_t capacityBlocks) {
    if (kind == mtDVDRW)
        kind = mtDVDRWSR;
    const bool suits =
        content == TRecorderContent::Blank ||
        (content == TRecorderContent::Data && NominalCapacity(kind) != 0 && kind != mtDVDROM) ||
        (content == TRecorderContent::Appendable && SequentialKind(kind));
    if (!suits)
        return false;
    InsertMedium(kind, capacityBlocks);
    if (content == TRecorderContent::Blank)
        return true;
    std::lock_guard lock(FLock);
    return LoadContent(content);
}

// The disc in the drive is blank; it gets the file system, and the sessions the content calls
// for. A disc of fewer than 64 sectors cannot hold it.
bool TVirtualRecorder::LoadContent(TRecorderContent content) {
    // Half the capacity rounded down to a multiple of 16, at most ContentSectors. Capacity 64
    // gives 32, which is accepted; 63 gives 16, which is refused below.
    const uint32_t size = std::min(ContentSectors, FDisc.Capacity / 2 / 16 * 16);
    // Only sectors 0 to 20 carry data; ftruncate extends the file to the rest of the volume, which
    // reads as zeros.
    constexpr uint32_t Written = 21;
    std::vector<uint8_t> sectors(size_t(Written) * SectorSize, 0);
    WriteIsoVolume(sectors.data(), size, ContentLabel);
    // The image is named after the disc's own volume, not after a label set for a burn.
    const std::string label = std::exchange(FVolumeLabel, std::string());
    // The size check comes first, so a disc that is too small never creates a file.
    bool ok = size >= 32 && EnsureImage(sectors.data(), 0, Written);
    FVolumeLabel = label;
    ok = ok && ::pwrite(FImageFd, sectors.data(), sectors.size(), 0) == ssize_t(sectors.size()) &&
         ::ftruncate(FImageFd, off_t(size) * SectorSize) == 0;
    // On failure the disc goes back to blank with the same kind and capacity. LoadBlank closes the
    // image, but a file already created stays on disk.
    if (!ok) {
        LoadBlank(FDisc.Kind, FDisc.Capacity);
        return false;
    }
    // An overwritable disc only records how far it is written; its tracks are not touched.
    if (RandomWritable()) {
        FDisc.HighestWritten = size;
        return true;
    }
    // size is at most half the capacity, so this cannot underflow.
    const uint32_t rest = FDisc.Capacity - size;
    // One closed track from sector 0 with every sector written, in session 1.
    FDisc.Tracks = {{0, size, size, false, true, 1}};
    FDisc.ClosedSessions = 1;
    // The second session's open track starts SessionGap sectors after the first. Without more room
    // than that, the disc is finalized instead.
    if (content == TRecorderContent::Appendable && rest > SessionGap)
        FDisc.Tracks.push_back({size + SessionGap, rest - SessionGap, 0, false, false, 2});
    else
        FDisc.Finalized = true;
    return true;
}

// InsertMedium clears FProfileOverride, so the override is set afterwards.
void TVirtualRecorder::InsertUnsupportedMedium(uint16_t profile) {
    InsertMedium(mtDVDR);
    std::lock_guard lock(FLock);
    FProfileOverride = profile;
}

void TVirtualRecorder::SetBusyAfterImmediate(unsigned commands) {
    std::lock_guard lock(FLock);
    FBusyAfterImmediate = commands;
}

void TVirtualRecorder::SetDevicePath(const std::string& path) {
    std::lock_guard lock(FLock);
    FDevicePath = path;
}

std::string TVirtualRecorder::DevicePath() const {
    std::lock_guard lock(FLock);
    return FDevicePath;
}

// ENODEV once the drive is gone. Otherwise EBUSY for any second claim, including one from the same
// holder, until Release.
uint32_t TVirtualRecorder::Claim() {
    std::lock_guard lock(FLock);
    if (FGone)
        return ENODEV;
    if (FClaimed)
        return EBUSY;
    FClaimed = true;
    return 0;
}

void TVirtualRecorder::Release() {
    std::lock_guard lock(FLock);
    FClaimed = false;
}

bool TVirtualRecorder::Claimed() const {
    std::lock_guard lock(FLock);
    return FClaimed;
}

// The image path is cleared so that each burn's image lands in the folder, named after its label.
// Environment settings are applied last, so they can replace the medium chosen here.
void TVirtualRecorder::SetUpForDriveList(const std::string& imageFolder, TMedium medium) {
    InsertMedium(medium);
    {
        std::lock_guard lock(FLock);
        FAutoReload = true;
        FImageFolder = imageFolder;
        FImagePathSetting.clear();
    }
    // Scripted runs choose the disc and the faults from outside.
    if (const char* settings = std::getenv("ORDAVINE_VIRTUAL_RECORDER")) {
        std::string error;
        if (!Configure(settings, &error))
            std::fprintf(stderr, "ORDAVINE_VIRTUAL_RECORDER: %s\n", error.c_str());
    }
}

// Takes the disc out but leaves the tray state as it was.
void TVirtualRecorder::RemoveMedium() {
    std::lock_guard lock(FLock);
    LoadBlank(mtUNKNOWN, 0);
}

TRecorderDisc TVirtualRecorder::Disc() const {
    std::lock_guard lock(FLock);
    return FDisc;
}

bool TVirtualRecorder::TrayOpen() const {
    std::lock_guard lock(FLock);
    return FTrayOpen;
}

void TVirtualRecorder::SetAutoReload(bool on) {
    std::lock_guard lock(FLock);
    FAutoReload = on;
}
void TVirtualRecorder::SetBlockDescriptor(bool on) {
    std::lock_guard lock(FLock);
    FBlockDescriptor = on;
}
void TVirtualRecorder::SetPage30Supported(bool on) {
    std::lock_guard lock(FLock);
    FPage30 = on;
}
void TVirtualRecorder::SetUnderrunProtection(bool on) {
    std::lock_guard lock(FLock);
    FUnderrun = on;
}
void TVirtualRecorder::SetImagePath(const std::string& path) {
    std::lock_guard lock(FLock);
    FImagePathSetting = path;
}
void TVirtualRecorder::SetImageFolder(const std::string& folder) {
    std::lock_guard lock(FLock);
    FImageFolder = folder;
}
void TVirtualRecorder::SetVolumeLabel(const std::string& label) {
    std::lock_guard lock(FLock);
    FVolumeLabel = label;
}
std::string TVirtualRecorder::ImagePath() const {
    std::lock_guard lock(FLock);
    return FDisc.ImagePath;
}

std::string TVirtualRecorder::LastImagePath() const {
    std::lock_guard lock(FLock);
    return FLastImagePath;
}

// The sector is zeroed first. With no image yet it stays zero and true is returned; a read past
// the end of the file also leaves zeros. Only a pread error gives false.
bool TVirtualRecorder::ReadSector(uint32_t lba, uint8_t* sector) const {
    std::lock_guard lock(FLock);
    std::memset(sector, 0, SectorSize);
    if (FImageFd < 0)
        return true;
    const ssize_t n = ::pread(FImageFd, sector, SectorSize, off_t(lba) * SectorSize);
    return n >= 0;
}

std::vector<TRecordedCommand> TVirtualRecorder::Commands() const {
    std::lock_guard lock(FLock);
    return FCommands;
}
void TVirtualRecorder::ClearCommands() {
    std::lock_guard lock(FLock);
    FCommands.clear();
}
std::vector<uint8_t> TVirtualRecorder::Page05() const {
    std::lock_guard lock(FLock);
    return std::vector<uint8_t>(FPage05, FPage05 + sizeof FPage05);
}
uint16_t TVirtualRecorder::CurrentReadSpeed() const {
    std::lock_guard lock(FLock);
    return FCurRead;
}
uint16_t TVirtualRecorder::CurrentWriteSpeed() const {
    std::lock_guard lock(FLock);
    return FCurWrite;
}
std::vector<uint8_t> TVirtualRecorder::StreamingDescriptor() const {
    std::lock_guard lock(FLock);
    return FStreaming;
}
bool TVirtualRecorder::Locked() const {
    std::lock_guard lock(FLock);
    return FLocked;
}

// --- Image file -------------------------------------------------------------------------------

void TVirtualRecorder::CloseImage() {
    // FDisc.ImagePath is cleared by LoadBlank afterwards; FLastImagePath keeps the name.
    if (FImageFd >= 0)
        ::close(FImageFd);
    FImageFd = -1;
}

// Creates the image at the first write of a disc and does nothing once it is open. An explicit
// path is truncated even if a file exists there. Otherwise the name comes from the set label, else
// from the primary volume descriptor at sector 16, but only when the written data covers that
// sector: lba 0 and 32 blocks read it at data + 16 × 2048.
bool TVirtualRecorder::EnsureImage(const uint8_t* data, uint32_t lba, uint32_t blocks) {
    if (FImageFd >= 0)
        return true;
    if (!FImagePathSetting.empty()) {
        FImageFd = ::open(FImagePathSetting.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (FImageFd < 0)
            return false;
        FDisc.ImagePath = FLastImagePath = FImagePathSetting;
        return true;
    }
    std::string label = FVolumeLabel;
    if (label.empty() && lba <= 16 && lba + blocks > 16) {
        // The primary volume descriptor of the image being written carries its label.
        const uint8_t* pvd = data + size_t(16 - lba) * SectorSize;
        if (pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0)
            label.assign(reinterpret_cast<const char*>(pvd + 40), 32);
    }
    // Directory creation errors are ignored; an unusable folder shows up as a failing open.
    const std::string folder =
        FImageFolder.empty() ? std::filesystem::temp_directory_path().string() : FImageFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // O_EXCL refuses a name created since VirtualImageFileName checked it. EEXIST tries again, up
    // to 1000 times; any other error gives up.
    for (int attempt = 0; attempt < 1000 && FImageFd < 0; ++attempt) {
        const std::string path = VirtualImageFileName(folder, label);
        FImageFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (FImageFd >= 0)
            FDisc.ImagePath = FLastImagePath = path;
        else if (errno != EEXIST)
            return false;
    }
    return FImageFd >= 0;
}

// --- Commands ---------------------------------------------------------------------------------

uint32_t TVirtualRecorder::Execute(TSRB_ExecSCSICmd& srb) {
    // A vanished drive answers before anything else. A command that takes too long is not carried
    // out: it ends SS_ERR, and after PutAnswer its host status becomes TimeOut. The system error
    // returned is always 0.
    std::unique_lock lock(FLock);
    if (AnswerDriveGone(srb))
        return 0;
    // Cleared so that only a paced write in this command can delay the return.
    FAnswerDue = {};
    srb.SRB_HaStat = hostStatus::Ok;
    TAnswer answer;
    const bool timedOut = TakesTooLong(srb);
    if (timedOut)
        answer.Status = SS_ERR;
    else if (!AnswerFault(srb.CDBByte[0], answer))
        Dispatch(srb, answer);
    PutAnswer(srb, answer);
    if (timedOut)
        srb.SRB_HaStat = hostStatus::TimeOut;
    // Medium removal is checked after the command is recorded, so the command counted as the last
    // one still saw the disc.
    RecordCommand(srb, answer);
    RemoveMediumWhenDue();
    // A paced write returns when its data is on the disc; the drive answers other callers
    // meanwhile, as a real one answers queries during a write.
    const auto due = FAnswerDue;
    // The lock is released before sleeping, so other threads' commands are answered during a paced
    // write.
    lock.unlock();
    if (due != std::chrono::steady_clock::time_point{})
        std::this_thread::sleep_until(due);
    return 0;
}

// The outcome goes into the command block; a later REQUEST SENSE returns its sense.
void TVirtualRecorder::PutAnswer(TSRB_ExecSCSICmd& srb, const TAnswer& answer) {
    // Fixed-format sense: response code 70h, or 71h for a deferred error, then the key, additional
    // length 10, and ASC/ASCQ at 12 and 13.
    srb.SRB_Status = answer.Status;
    srb.SRB_TargStat = answer.TargetStatus;
    std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
    if (answer.TargetStatus == STATUS_CHKCOND) {
        srb.SenseArea[0] = answer.Deferred ? 0x71 : 0x70;
        srb.SenseArea[2] = answer.Key;
        srb.SenseArea[7] = 10;
        srb.SenseArea[12] = answer.Asc;
        srb.SenseArea[13] = answer.Ascq;
    }
    // Every command other than REQUEST SENSE replaces the saved sense: a no-sense block on
    // success, or its own sense on CHECK CONDITION. REQUEST SENSE thus reports the command before
    // it.
    if (srb.CDBByte[0] != scsiop::RequestSense) {
        std::memset(FLastSense, 0, sizeof FLastSense);
        FLastSense[0] = 0x70;
        FLastSense[7] = 10;
        if (answer.TargetStatus == STATUS_CHKCOND)
            std::memcpy(FLastSense, srb.SenseArea, sizeof FLastSense);
    }
}

void TVirtualRecorder::RecordCommand(const TSRB_ExecSCSICmd& srb, const TAnswer& answer) {
    TRecordedCommand record;
    // At most 16 CDB bytes, fewer when SRB_CDBLen is shorter.
    record.Cdb.assign(srb.CDBByte, srb.CDBByte + std::min<uint8_t>(srb.SRB_CDBLen, 16));
    record.Flags = srb.SRB_Flags;
    record.Length = srb.SRB_BufLen;
    record.TimeOut = srb.SRB_TimeOut;
    if (srb.DataOut() && srb.SRB_BufPointer)
        record.DataOut.assign(srb.SRB_BufPointer,
                              srb.SRB_BufPointer +
                                  std::min<size_t>(srb.SRB_BufLen, LoggedDataLimit));
    record.Status = answer.Status;
    record.TargetStatus = answer.TargetStatus;
    record.Key = answer.Key;
    record.Asc = answer.Asc;
    record.Ascq = answer.Ascq;
    if (FCommands.size() >= CommandLogLimit)
        FCommands.erase(FCommands.begin(), FCommands.begin() + CommandLogLimit / 2);
    FCommands.push_back(std::move(record));
}

// An open tray is checked first and gives ASCQ 02h; a closed tray with no disc gives 01h. Both are
// NOT READY with the medium-not-present ASC.
bool TVirtualRecorder::MediumReady(TAnswer& answer) const {
    if (FTrayOpen) {
        answer.Fail(sense::NotReady, sense::AscMediumNotPresent, 0x02);
        return false;
    }
    if (FDisc.Kind == mtUNKNOWN) {
        answer.Fail(sense::NotReady, sense::AscMediumNotPresent, 0x01);
        return false;
    }
    return true;
}

// Opcodes without a case fail ILLEGAL REQUEST, invalid opcode. REZERO is accepted and does
// nothing. PREVENT/ALLOW sets the lock from bit 0 of byte 4 without checking for a disc.
void TVirtualRecorder::Dispatch(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    switch (srb.CDBByte[0]) {
    case scsiop::TestUnitReady:
        MediumReady(answer);
        break;
    case scsiop::Rezero:
        break;
    case scsiop::RequestSense:
        RequestSense(srb, answer);
        break;
    case scsiop::FormatUnit:
        FormatUnit(srb, answer);
        break;
    case scsiop::Inquiry:
        Inquiry(srb, answer);
        break;
    case scsiop::StartStopUnit:
        StartStop(srb, answer);
        break;
    case scsiop::PreventAllow:
        FLocked = (srb.CDBByte[4] & 1) != 0;
        break;
    case scsiop::ReadFormatCapacities:
        ReadFormatCapacities(srb, answer);
        break;
    case scsiop::ReadCapacity:
        ReadCapacity(srb, answer);
        break;
    case scsiop::Read10:
        Read(srb, answer);
        break;
    case scsiop::Write10:
        Write(srb, answer);
        break;
    case scsiop::SynchronizeCache:
        SynchronizeCache(srb, answer);
        break;
    case scsiop::ReadTOC:
        ReadToc(srb, answer);
        break;
    case scsiop::GetConfiguration:
        GetConfiguration(srb, answer);
        break;
    case scsiop::ReadDiscInformation:
        ReadDiscInformation(srb, answer);
        break;
    case scsiop::ReadTrackInformation:
        ReadTrackInformation(srb, answer);
        break;
    case scsiop::ReserveTrack:
        ReserveTrack(srb, answer);
        break;
    case scsiop::ModeSelect10:
        ModeSelect(srb, answer);
        break;
    case scsiop::ModeSense10:
        ModeSense(srb, answer);
        break;
    case scsiop::CloseTrackSession:
        CloseTrackSession(srb, answer);
        break;
    case scsiop::ReadBufferCapacity:
        ReadBufferCapacity(srb, answer);
        break;
    case scsiop::Blank:
        Blank(srb, answer);
        break;
    case scsiop::SetStreaming:
        SetStreaming(srb, answer);
        break;
    case scsiop::SetCDSpeed:
        SetCDSpeed(srb, answer);
        break;
    case scsiop::SendDVDStructure:
        SendDVDStructure(srb, answer);
        break;
    default:
        answer.Fail(sense::IllegalRequest, sense::AscInvalidOpcode);
        break;
    }
}

} // namespace burner
