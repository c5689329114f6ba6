// Reading the ISO 9660 tree of an earlier session (or of an image file) into the layout as
// imported entries: their data stays where it is on the disc and is not written again.
#include "burner/DiscBurner.h"
#include "burner/ISOReader.h"
#include "burner/device/SCSILib.h"
#include "burner/image/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace burner {

namespace {

// These media kinds are treated as holding one session that starts at sector 0, without asking the
// drive for its sessions.
bool WrittenFromZero(TMedium m) {
    return m == mtDVDRAM || m == mtDVDPLUSRW || m == mtBDRE || m == mtDVDRWRO;
}

} // namespace

// First sector of session SessionNo (0: the last one); false when the disc has no such session.
static bool SessionStart(TSCSIDevice& Dev, int& SessionNo, std::uint32_t& Start) {
    const TMedium m = Dev.DiscIs();
    if (m == mtUNKNOWN)
        return false;
    if (WrittenFromZero(m)) {
        // Only 0 (the last) and 1 can name that single session; both become 1.
        if (SessionNo > 1)
            return false;
        SessionNo = 1;
        Start = 0;
        return true;
    }
    const int sessions = Dev.SessionsOnDisc();
    // SessionNo is updated in place so the caller learns what 0 resolved to, e.g. 0 on a disc with
    // 3 sessions becomes 3.
    if (sessions <= 0 || SessionNo < 0 || SessionNo > sessions)
        return false;
    if (SessionNo == 0)
        SessionNo = sessions;
    if (!Dev.ReadDiscInformation(64))
        return false;
    const unsigned lastTrack = Dev.DiscInformation.LastTrackOfLastSession;
    // Walks the tracks from 1 and returns the start of the first track in the wanted session;
    // track numbers stop at 255.
    for (unsigned t = 1; t <= lastTrack && t <= 255; ++t) {
        if (!Dev.ReadTrackInformation(t))
            return false;
        if (Dev.TrackInformation.SessionNumber == SessionNo) {
            Start = Dev.TrackInformation.TrackStartAddress;
            return true;
        }
    }
    return false;
}

static int ImportVolume(TCDFiles& Files, const TISOVolume& Volume, const std::u16string& DestPath) {
    TDirEntry* dest = Files.FindDirByPath(DestPath);
    if (!dest)
        return -1;
    // paths and dirs are indexed like Volume.Entries, so a child finds its parent's path and
    // created directory by the parent's index.
    std::vector<std::u16string> paths(Volume.Entries.size());
    std::vector<TDirEntry*> dirs(Volume.Entries.size(), nullptr);
    for (std::size_t i = 0; i < Volume.Entries.size(); ++i) {
        const TISOEntry& e = Volume.Entries[i];
        TDirEntry* parent = dest;
        std::u16string parentPath = DestPath;
        // A parent must come earlier in the list and must have been created; otherwise the entry
        // is skipped, and so in turn are its own children.
        if (e.Parent >= 0) {
            if (static_cast<std::size_t>(e.Parent) >= i ||
                !dirs[static_cast<std::size_t>(e.Parent)])
                continue;
            parent = dirs[static_cast<std::size_t>(e.Parent)];
            parentPath = paths[static_cast<std::size_t>(e.Parent)];
        }
        paths[i] = parentPath + u"\\" + e.Name;
        if (e.Directory) {
            // A directory that CreateDir does not make stays null in dirs, which makes its
            // contents skip too.
            dirs[i] = Files.CreateDir(std::u16string_view(parentPath), std::u16string_view(e.Name));
            continue;
        }
        TFindData fd;
        fd.FileName = e.Name;
        fd.FileSize = e.Size;
        fd.LastWriteTime = e.Time;
        // A file with data needs a real place; one pointing at sector 0 is damaged.
        if (e.Size > 0 && e.Extent == 0)
            continue;
        Files.InsertImportedFile(parent, fd, e.Extent);
    }
    // Skipped entries do not fail the import; only a missing destination directory gives -1.
    return 0;
}

std::int32_t TDiscBurner::ImportSession(int SessionNo, const std::string& DestPath) {
    std::u16string dest;
    // A path that is not valid UTF-8 gives -1 without touching the drive.
    if (!Utf8ToUtf16(DestPath, dest))
        return -1;
    return ImportSessionW(SessionNo, dest);
}

std::int32_t TDiscBurner::ImportSessionW(int SessionNo, const std::u16string& DestPath) {
    if (FBusy)
        return -1;
    // ComponentStatus is held at 8 while the import runs and set back to 0 on every way out.
    CDFiles.ComponentStatus = 8;
    std::uint32_t start = 0;
    int session = SessionNo;
    std::int32_t result = -1;
    if (SessionStart(*FDevice, session, start)) {
        const TISOVolume v =
            ReadISOVolume([this](std::uint32_t Lba,
                                 std::uint8_t* Sector) { return FDevice->Read10(Lba, 1, Sector); },
                          start, true);
        // Returns the session actually read, so passing 0 yields the number of the last session.
        if (v.Valid && ImportVolume(CDFiles, v, DestPath) == 0)
            result = session;
    }
    CDFiles.ComponentStatus = 0;
    return result;
}

bool TDiscBurner::MountISOImage(const std::string& ISOFileName) {
    if (FBusy)
        return false;
    const int fd = ::open(ISOFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(2, ISOFileName);
        return false;
    }
    struct stat st {};
    // A failed fstat leaves the size at 0, so every sector read fails and the volume reads as
    // invalid.
    const std::uint64_t bytes = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const TISOVolume v = ReadISOVolume(
        [fd, bytes](std::uint32_t Lba, std::uint8_t* Sector) {
            const std::uint64_t offset = std::uint64_t(Lba) * 2048;
            // Reads past the end of the file fail: sector 16 needs bytes 32768 to 34815, so a file
            // shorter than 34816 bytes cannot supply it.
            if (offset + 2048 > bytes)
                return false;
            std::size_t got = 0;
            // pread may return fewer bytes than asked, so the loop runs until the whole 2048-byte
            // sector is in, retrying on EINTR and failing at end of file or on other errors.
            while (got < 2048) {
                const ssize_t n =
                    ::pread(fd, Sector + got, 2048 - got, static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                got += static_cast<std::size_t>(n);
            }
            return true;
        },
        0, true);
    ::close(fd);
    if (!v.Valid) {
        SetError(2, ISOFileName);
        return false;
    }
    // The image's tree goes under the layout's root, with extents counted from the image's own
    // sector 0.
    return ImportVolume(CDFiles, v, u"\\") == 0;
}

std::u16string TDiscBurner::ReadVolumeLabelOfDisc(int SessionNo) {
    if (FBusy)
        return std::u16string();
    std::uint32_t start = 0;
    int session = SessionNo;
    // Busy, or no such session, gives an empty label.
    if (!SessionStart(*FDevice, session, start))
        return std::u16string();
    return ReadISOVolume([this](std::uint32_t Lba,
                                std::uint8_t* Sector) { return FDevice->Read10(Lba, 1, Sector); },
                         start, false)
        .Label;
}

} // namespace burner

namespace burner {

TDiscContents TDiscBurner::DiscContents() {
    TDiscContents c;
    if (FBusy)
        return c;
    // The device error is saved after SettleDrive and restored at the end, so probing the disc
    // leaves the caller's error state as it was.
    SettleDrive();
    const std::uint16_t deviceError = FDevice->DeviceError;
    const TMedium m = FDevice->DiscIs();
    if (m == mtUNKNOWN)
        return c;
    c.Read = true;
    const bool info = FDevice->ReadDiscInformation(64);
    // Status 0 is read as blank, 1 as appendable and 2 as closed; without disc information the
    // status counts as 0.
    const std::uint8_t status = info ? FDevice->DiscInformation.DiscStatus() : 0;
    if (WrittenFromZero(m)) {
        // Unformatted, it holds nothing; formatted, it says "complete" whatever it holds.
        std::uint8_t sector[2048] = {};
        // For these media a blank status from the drive is believed; otherwise sector 16, where
        // ISO 9660 volume descriptors begin, is read and the disc counts as blank only when that
        // sector is all zeros. A failed read leaves Blank false.
        if (info && status == 0)
            c.Blank = true;
        else if (FDevice->Read10(16, 1, sector))
            c.Blank = std::all_of(std::begin(sector), std::end(sector),
                                  [](std::uint8_t b) { return b == 0; });
    } else {
        // If the disc information cannot be read, the disc is reported as blank.
        c.Blank = !info || status == 0;
        c.Appendable = status == 1;
        c.Closed = status == 2;
    }
    if (!c.Blank) {
        std::uint32_t start = 0;
        int session = 0;
        // Session 0 asks for the last session, whose volume describes what the disc holds now.
        if (SessionStart(*FDevice, session, start)) {
            const TISOVolume v = ReadISOVolume(
                [this](std::uint32_t Lba, std::uint8_t* Sector) {
                    return FDevice->Read10(Lba, 1, Sector);
                },
                start, false);
            if (v.Valid) {
                c.VolumeRead = true;
                c.Label = Utf16ToUtf8(v.Label);
                // VolumeSpace counts 2048-byte sectors: 1000 sectors give 2,048,000 bytes.
                c.VolumeBytes = std::uint64_t(v.VolumeSpace) * 2048;
            }
        }
    }
    // What the disc holds is no error of the caller's.
    FDevice->DeviceError = deviceError;
    return c;
}

} // namespace burner
