/*
 * Writes a prepared file-system layout (CDFiles) to an image file, or an existing image to a
 * drive, and reports the outcome. BuildISOImage and BurnISOImage each make sure no write is
 * running, then create a TCacheThread reader and a sink and hand both to StartWrite. StartWrite
 * waits for the cache to fill and starts a writer thread running RunWriter. RunWriter copies
 * packets from the reader to the sink, checks the sector count, finishes the sink and calls
 * FinishOperation, which clears FBusy and dispatches OnWriteDone. The error code, its file name
 * and the closing and check reports are shared with callers under FErrorMutex; the reader and the
 * writer thread are shared under FOpMutex.
 */
#include "burner/DiscBurner.h"

#include "burner/Cache.h"
#include "burner/EngineErrors.h"
#include "burner/ImageFile.h"
#include "burner/image/Bytes.h"
#include "burner/image/Unicode.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burner {

namespace {

// Counted in characters, not UTF-16 units: ShortenLabel takes a surrogate pair as one character,
// so a shortened label can hold more than 31 units.
constexpr std::size_t MaxLabelCharacters = 31;

// Shortens a label to 31 characters without splitting a surrogate pair.
std::u16string ShortenLabel(std::u16string Label) {
    std::size_t units = 0, chars = 0;
    while (units < Label.size() && chars < MaxLabelCharacters) {
        // units walks the array and chars counts characters. A high surrogate followed by another
        // unit takes two units; at the very end it takes one. Example: 30 plain letters followed
        // by one pair give chars 31 and units 32.
        const bool pair =
            Label[units] >= 0xD800 && Label[units] <= 0xDBFF && units + 1 < Label.size();
        units += pair ? 2 : 1;
        ++chars;
    }
    // Cuts after the last whole character; a label already within the limit keeps its length.
    Label.resize(units);
    return Label;
}

} // namespace

TDiscBurner::TDiscBurner() = default;

// The running write is stopped and its writer thread joined, so the thread, which uses this
// object, never outlives it.
TDiscBurner::~TDiscBurner() {
    AbortOperation();
    WaitIdle();
}

std::string TDiscBurner::Version() {
    return "Ordavine disc engine 1.0";
}

std::string TDiscBurner::VolumeID() const {
    return std::string(CDFiles.VolumeLabel);
}

std::u16string TDiscBurner::VolumeIDW() const {
    return std::u16string(CDFiles.VolumeLabelW);
}

void TDiscBurner::SetVolumeIDW(const std::u16string& Label) {
    const std::u16string label = ShortenLabel(Label);
    // Zero-filled first, so a shorter label leaves no units of an earlier one behind.
    std::memset(CDFiles.VolumeLabelW, 0, sizeof CDFiles.VolumeLabelW);
    std::memcpy(CDFiles.VolumeLabelW, label.data(), label.size() * sizeof(char16_t));
    // The 8-bit label holds whole UTF-8 characters only, at most 31 bytes.
    const std::string utf8 = Utf16ToUtf8(label);
    // n starts at the longest length that leaves room for a terminating zero. It then backs off
    // while utf8[n] is a continuation byte (10xxxxxx), so the cut falls at the start of a
    // character. Example with a 32-byte field: 30 ASCII bytes and a three-byte character give 33
    // bytes, and n starts at 31. utf8[31] is a continuation byte, so n becomes 30. A string that
    // fits whole is not shortened.
    std::size_t n = std::min<std::size_t>(utf8.size(), sizeof CDFiles.VolumeLabel - 1);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memset(CDFiles.VolumeLabel, 0, sizeof CDFiles.VolumeLabel);
    std::memcpy(CDFiles.VolumeLabel, utf8.data(), n);
    // A new label invalidates the prepared layout; Prepare must run again before
    // ReadyToWriteLayout lets an image be built.
    CDFiles.Prepared = false;
}

void TDiscBurner::SetVolumeID(const std::string& Label) {
    SetVolumeIDW(Utf8ToUtf16Lossy(Label));
}

void TDiscBurner::SetCacheSize(std::uint32_t MB) {
    // The queue has room for 9999 packets (about 624 MB); below 2 MB the writer would starve.
    FCacheSizeMB = std::clamp<std::uint32_t>(MB, 2, MaxQueueSlots * (PacketSize / 1024) / 1024);
}

void TDiscBurner::ClearAll() {
    // Ignored during a write, because the reader was built on CDFiles and still reads from it.
    if (FBusy)
        return;
    CDFiles.ClearAll();
    // The layer-break candidates describe the content just cleared, so they go with it.
    FLayerBreakCandidates.reset();
}

void TDiscBurner::SetLayerBreakCandidates(std::vector<std::uint32_t> ImageSectors) {
    FLayerBreakCandidates = std::move(ImageSectors);
}

std::string TDiscBurner::LayerBreakNote() const {
    // The same lock guards the error fields and the closing and check reports.
    std::lock_guard lock(FErrorMutex);
    return FLayerNote;
}

TDirEntry* TDiscBurner::CreateDir(const std::string& DestPath, const std::string& DirName) {
    // Every insert and create first hooks the current OnAddFile into the layout, so a handler set
    // after an earlier call is the one that gets reports.
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.CreateDir(std::string_view(DestPath), std::string_view(DirName));
}
TDirEntry* TDiscBurner::CreateDirW(const std::u16string& DestPath, const std::u16string& DirName) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.CreateDir(std::u16string_view(DestPath), std::u16string_view(DirName));
}
TFileEntry* TDiscBurner::InsertFile(const std::string& DestPath, const std::string& FileName) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFile(std::string_view(DestPath), std::string_view(FileName));
}
TFileEntry* TDiscBurner::InsertFileW(const std::u16string& DestPath,
                                     const std::u16string& FileName) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFile(std::u16string_view(DestPath), std::u16string_view(FileName));
}
TFileEntry* TDiscBurner::InsertFileWithName(const std::string& DestPath,
                                            const std::string& FileName,
                                            const std::string& LongNameOnDisc,
                                            const std::string& ShortNameOnDisc) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFileWithName(std::string_view(DestPath), std::string_view(FileName),
                                      std::string_view(LongNameOnDisc),
                                      std::string_view(ShortNameOnDisc));
}
TFileEntry* TDiscBurner::InsertFileWithNameW(const std::u16string& DestPath,
                                             const std::u16string& FileName,
                                             const std::u16string& LongNameOnDisc,
                                             const std::u16string& ShortNameOnDisc) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFileWithName(std::u16string_view(DestPath), std::u16string_view(FileName),
                                      std::u16string_view(LongNameOnDisc),
                                      std::u16string_view(ShortNameOnDisc));
}
TFileEntry* TDiscBurner::InsertMemoryFile(const std::string& DestPath,
                                          const TFindData& FindFileData, TGetDataEvent OnGetData) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertMemoryFile(std::string_view(DestPath), FindFileData, std::move(OnGetData));
}
TFileEntry* TDiscBurner::InsertMemoryFileW(const std::u16string& DestPath,
                                           const TFindData& FindFileData, TGetDataEvent OnGetData) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertMemoryFile(std::u16string_view(DestPath), FindFileData,
                                    std::move(OnGetData));
}
TDirEntry* TDiscBurner::InsertDir(const std::string& DestPath, const std::string& DirPath,
                                  const std::string& FileSpecs, bool Recursive, bool SavePath) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertDir(std::string_view(DestPath), std::string_view(DirPath),
                             std::string_view(FileSpecs), Recursive, SavePath);
}
TDirEntry* TDiscBurner::InsertDirW(const std::u16string& DestPath, const std::u16string& DirPath,
                                   const std::u16string& FileSpecs, bool Recursive, bool SavePath) {
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertDir(std::u16string_view(DestPath), std::u16string_view(DirPath),
                             std::u16string_view(FileSpecs), Recursive, SavePath);
}
std::int64_t TDiscBurner::FindFile(const std::string& Directory,
                                   const std::string& FileToFind) const {
    return CDFiles.FindFile(std::string_view(Directory), std::string_view(FileToFind));
}
std::int64_t TDiscBurner::FindFileW(const std::u16string& Directory,
                                    const std::u16string& FileToFind) const {
    return CDFiles.FindFile(std::u16string_view(Directory), std::u16string_view(FileToFind));
}

std::uint32_t TDiscBurner::Prepare() {
    // Returns 0 during a write without touching the layout; otherwise it returns the layout's own
    // Prepare result.
    if (FBusy)
        return 0;
    return CDFiles.Prepare();
}

void TDiscBurner::SetError(std::uint32_t Code, const std::string& File) {
    SetFileError(Code, File, std::string());
}

void TDiscBurner::SetFileError(std::uint32_t Code, const std::string& File,
                               const std::string& Reason) {
    // The code, file and reason are replaced together under the lock, so a reader never pairs one
    // error's code with another's file name.
    std::lock_guard lock(FErrorMutex);
    FErrorNumber = Code;
    FErrorFile = File;
    FFileReason = Reason;
}

std::string TDiscBurner::FileErrorReason() const {
    std::lock_guard lock(FErrorMutex);
    return FFileReason;
}

// Reads and clears the error in one step: a second call gives 0 unless a new error came in
// between.
std::uint32_t TDiscBurner::TakeError(std::string& File) {
    std::lock_guard lock(FErrorMutex);
    std::uint32_t code = FErrorNumber;
    File = FErrorFile;
    FErrorNumber = 0;
    FErrorFile.clear();
    // Without an engine error the drive's last error is reported (and cleared) instead.
    if (code == 0 && !FBusy)
        code = TakeDeviceError();
    return code;
}

// Consumes the error as well, so calling ErrorNumber before ErrorString leaves ErrorString without
// an engine error to describe.
std::uint32_t TDiscBurner::ErrorNumber() {
    std::string file;
    return TakeError(file);
}

std::string TDiscBurner::ErrorString() {
    std::string file;
    const std::uint32_t code = TakeError(file);
    // This file's own SetError calls set codes 1 to 4; any other code comes from the reader, the
    // sink or the drive.
    switch (code) {
    case 0:
        return "Unknown/No Error!";
    case 1:
        return "Data not prepared ";
    case 2:
        return file.empty() ? "Error opening file" : "Error opening file \\" + file + "\\";
    case 3:
        return file.empty() ? "Error creating file" : "Error creating file \\" + file + "\\";
    case 4:
        return "Aborted by user";
    default:
        // The drive's code with what it means and when it came, or the engine's own text.
        return EngineErrorText(code, file);
    }
}

std::u16string TDiscBurner::ErrorStringW() {
    std::string file;
    const std::uint32_t code = TakeError(file);
    std::string text;
    switch (code) {
    case 0:
        text = "Unknown/No Error!";
        break;
    case 1:
        text = "Data not prepared";
        break;
    case 2:
        text = file.empty() ? "Error opening file" : "Error opening file \\'" + file + "\\'";
        break;
    case 3:
        text = file.empty() ? "Error creating file" : "Error creating file \\'" + file + "\\'";
        break;
    case 4:
        text = "Aborted by user";
        break;
    default:
        // Unlike ErrorString, codes up to 0xFFFF are reported as a hardware error with their
        // number, and only larger codes go to EngineErrorText.
        text = code > 0xFFFF ? EngineErrorText(code, file)
                             : "Hardware Error \\'" + std::to_string(code) +
                                   (file.empty() ? "" : ": " + file);
        break;
    }
    return Utf8ToUtf16Lossy(text);
}

void TDiscBurner::AbortOperation() {
    // FStarting first: a burn start clears it only once FBusy is set.
    if (!FStarting && !FBusy)
        return;
    // Error 4 makes TakeError report an abort. Status 7 makes BurnProgress show Stopping.
    // StartWrite checks Aborted once the cache is ready.
    SetError(4, std::string());
    CDFiles.ComponentStatus = 7;
    CDFiles.Aborted = true;
    // The reader is reached under the same lock StartWrite holds while it installs a new one.
    std::lock_guard lock(FOpMutex);
    if (FReader)
        FReader->Cancel();
}

void TDiscBurner::WaitIdle() {
    std::thread writer;
    {
        // The thread is moved out under the lock but joined outside it, so the join does not hold
        // FOpMutex, which the progress queries need meanwhile.
        std::lock_guard lock(FOpMutex);
        writer = std::move(FWriter);
    }
    if (writer.joinable()) {
        // A thread that joins itself makes std::thread::join throw, so the writer detaches itself
        // instead.
        if (writer.get_id() == std::this_thread::get_id())
            writer.detach(); // called from the completion handler on the writer itself
        else
            writer.join();
    }
}

std::uint64_t TDiscBurner::CachePosition() const {
    std::lock_guard lock(FOpMutex);
    // Bytes the reader has cached, counted as packets times PacketSize; 0 before the first write.
    return FReader ? static_cast<std::uint64_t>(FReader->PacketCount()) * PacketSize : 0;
}

int TDiscBurner::ReadingFile() const {
    std::lock_guard lock(FOpMutex);
    // -1 before any write. The last reader is kept after its write ends, until StartWrite installs
    // the next one.
    return FReader ? FReader->ReadingFile() : -1;
}

int TDiscBurner::WritingFile() const {
    std::lock_guard lock(FOpMutex);
    return FReader ? FReader->WritingFile() : -1;
}

// Nothing else runs and the layout is prepared (error 1 when it is not).
bool TDiscBurner::ReadyToWriteLayout() {
    if (FBusy)
        return false;
    // FWriter is assigned a new thread later, and assigning to a thread that is still joinable
    // ends the program (std::terminate), so the finished writer is joined here.
    WaitIdle();
    if (!CDFiles.Prepared) {
        SetError(1, std::string());
        return false;
    }
    return true;
}

bool TDiscBurner::BuildISOImage(const std::string& FileName, TCommitGate* Gate) {
    if (!ReadyToWriteLayout())
        return false;
    auto sink = std::make_unique<TImageFileSink>(FileName, Gate);
    // A sink that cannot be created is error 3 naming the file, with the sink's own reason kept.
    if (!sink->Ok()) {
        SetFileError(3, FileName, sink->ErrorDetail());
        return false;
    }
    // The image is laid out from sector 0 as a single session before the header is built.
    CDFiles.FirstWritableSector = 0;
    CDFiles.UDFBridgeInfo.SessionStarting_LSA = 0;
    // A header that cannot be built counts as an unprepared layout; the sink is finished as failed
    // first.
    if (!CDFiles.BuildHeader()) {
        sink->Finish(true);
        SetError(1, std::string());
        return false;
    }
    // Cache size in bytes. Even at the clamp's upper bound of about 624 MB this stays below 2^32.
    return StartWrite(std::make_unique<TCacheThread>(CDFiles, FCacheSizeMB * 1024 * 1024),
                      std::move(sink));
}

bool TDiscBurner::BuildISOImageW(const std::u16string& FileName) {
    return BuildISOImage(Utf16ToUtf8(FileName));
}

bool TDiscBurner::BurnISOImage(const std::string& FileName) {
    if (FBusy)
        return false;
    WaitIdle();
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The image must be an open, non-empty regular file; anything else is error 2 naming it.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        if (fd >= 0)
            ::close(fd);
        SetError(2, FileName);
        return false;
    }
    // fd is not closed here; it stays open for the reader built on it.
    auto reader = std::make_unique<TCacheThread>(fd, static_cast<std::uint64_t>(st.st_size),
                                                 FileName, FCacheSizeMB * 1024 * 1024);
    // The image file, not the layout, is what gets written now: the layout must be prepared
    // again before it is built.
    CDFiles.TotalImageSize = reader->TotalSectors();
    CDFiles.Prepared = false;
    CDFiles.Aborted = false;
    // From here until StartWrite sets FBusy, FStarting lets AbortOperation record an abort, and
    // StartWrite then keeps CDFiles.Aborted instead of clearing it.
    FStarting = true;
    TStarting starting{FStarting, FBusy, CDFiles.ComponentStatus};
    auto sink = CreateDriveSink(reader->TotalSectors());
    if (!sink)
        return false;
    // With verification on, the sink gets a factory that captures copies of the name and cache
    // size, not this. The factory reopens the image, builds a reader that is already started, and
    // gives nullptr when the file cannot be opened.
    if (FVerifyAfterBurn)
        sink->SetVerifySource(
            [FileName, cache = FCacheSizeMB * 1024 * 1024]() -> std::unique_ptr<TPacketSource> {
                const int again = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat now {};
                if (again < 0 || ::fstat(again, &now) != 0) {
                    if (again >= 0)
                        ::close(again);
                    return nullptr;
                }
                auto source = std::make_unique<TCacheThread>(
                    again, static_cast<std::uint64_t>(now.st_size), FileName, cache);
                source->Start();
                return source;
            });
    return StartWrite(std::move(reader), std::move(sink));
}

bool TDiscBurner::BurnISOImageW(const std::u16string& FileName) {
    return BurnISOImage(Utf16ToUtf8(FileName));
}

std::string TDiscBurner::DiscClosing() const {
    std::lock_guard lock(FErrorMutex);
    return FClosedAs;
}

std::string TDiscBurner::DiscChecked() const {
    std::lock_guard lock(FErrorMutex);
    return FChecked;
}

bool TDiscBurner::StartWrite(std::unique_ptr<TCacheThread> Reader,
                             std::unique_ptr<TPacketSink> Sink) {
    // A new write clears the previous error and both reports before anything can fail.
    SetError(0, std::string());
    {
        std::lock_guard lock(FErrorMutex);
        FClosedAs.clear();
        FChecked.clear();
    }
    // An abort that came while a burn start readied the drive holds.
    if (!FStarting)
        CDFiles.Aborted = false;
    FBlocksWritten = 0;
    // FBusy is set before FStarting is cleared, so AbortOperation never sees both false during the
    // handover.
    FBusy = true;
    FStarting = false;
    {
        // Replacing the reader destroys the previous one; the lock keeps the progress queries from
        // seeing it halfway.
        std::lock_guard lock(FOpMutex);
        FReader = std::move(Reader);
        FSink = std::move(Sink);
    }
    FReader->Start();
    // The writer starts once the cache is full (or the reader is done), so that its first
    // writes are backed by the whole cache.
    FReader->WaitCanStart();
    // A reader error takes precedence over an abort. Either way the reader is stopped and joined,
    // the sink is finished as failed, and no writer thread starts.
    if (FReader->ErrorNumber() != 0 || CDFiles.Aborted) {
        FReader->Cancel();
        FReader->Join();
        if (FReader->ErrorNumber() != 0)
            SetError(FReader->ErrorNumber(), FReader->ErrorFileName());
        else
            SetError(4, std::string());
        FSink->Finish(true);
        FinishOperation(true);
        return false;
    }
    // Status 1 is set before the thread exists, so BurnProgress shows Writing at once.
    CDFiles.ComponentStatus = 1;
    std::lock_guard lock(FOpMutex);
    // Created under FOpMutex, the lock WaitIdle takes to move the thread out.
    FWriter = std::thread([this] { RunWriter(); });
    return true;
}

void TDiscBurner::RunWriter() {
    CDFiles.ComponentStatus = 1;
    std::unique_ptr<std::uint8_t[]> buffer;
    bool failed = false;
    std::uint32_t written = 0;
    while (true) {
        std::uint32_t size = 0;
        const TTake t = FReader->Take(buffer, size);
        if (t == TTake::End)
            break;
        if (t == TTake::Failed) {
            failed = true;
            if (FReader->ErrorNumber() != 0)
                SetError(FReader->ErrorNumber(), FReader->ErrorFileName());
            break;
        }
        if (!FSink->Write(buffer.get(), size)) {
            failed = true;
            CDFiles.Aborted = true;
            FReader->Cancel();
            CDFiles.ComponentStatus = 9;
            auto* file = dynamic_cast<TImageFileSink*>(FSink.get());
            if (file)
                SetFileError(FSink->ErrorNumber(), file->FileName(), file->ErrorDetail());
            else
                SetError(FSink->ErrorNumber(), FSink->ErrorDetail());
            break;
        }
        // size is in bytes and written counts whole sectors. Example with 2048-byte sectors: a
        // 65536-byte packet adds 32. FBlocksWritten carries this to BurnProgress.
        written += size / SectorSize;
        FBlocksWritten = written;
    }
    // The bytes written must be the plan, no more and no less.
    if (!failed && written != FReader->TotalSectors()) {
        failed = true;
        SetError(1, std::string());
    }
    if (!failed)
        CDFiles.ComponentStatus = 4;
    // A close the drive refused, or an error it reports only when its cache is written out,
    // makes the burn a failure even though every packet was accepted.
    if (!FSink->Finish(failed) && !failed) {
        failed = true;
        auto* file = dynamic_cast<TImageFileSink*>(FSink.get());
        if (file)
            // A cancel that came before the image was put in place is an abort, not a failure.
            SetFileError(file->ErrorNumber(), file->FileName(), file->ErrorDetail());
        else
            SetError(FSink->ErrorNumber() != 0 ? FSink->ErrorNumber() : ErrorNoReason,
                     FSink->ErrorDetail());
    }
    // Reached on success and on failure alike: the reader is always stopped and joined before the
    // reports are read.
    FReader->Cancel();
    FReader->Join();
    {
        std::lock_guard lock(FErrorMutex);
        // An error set during the write, such as an abort's error 4, fails even a write whose
        // packets all went through. The closing and check reports are kept only on success.
        failed = failed || FErrorNumber != 0;
        FClosedAs = failed ? std::string() : FSink->ClosedAs();
        FChecked = failed ? std::string() : FSink->VerifiedAs();
    }
    // Runs on the writer thread, which is why a completion handler calling WaitIdle takes the
    // detach branch.
    FinishOperation(failed);
}

TBurnProgress TDiscBurner::BurnProgress() const {
    TBurnProgress p;
    // The engine's status codes of a write: 1 writing, 4 every sector written, 10 reading back,
    // 6 laying out the file system, 7 aborting, 9 the writer failed.
    const std::uint16_t status = CDFiles.ComponentStatus.load();
    switch (status) {
    case 1:
    case 4:
        p.State = status == 1 ? TBurnProgress::Writing : TBurnProgress::Closing;
        p.BlocksDone = FBlocksWritten.load();
        p.BlocksTotal = CDFiles.TotalImageSize;
        return p;
    case 10:
        p.State = TBurnProgress::Verifying;
        p.BlocksDone = FVerifyProgress.load();
        p.BlocksTotal = FVerifySize.load();
        return p;
    case 7:
    case 9:
        p.State = TBurnProgress::Stopping;
        return p;
    default:
        break;
    }
    // Otherwise it is Preparing while a write is being set up or running, and the stored outcome
    // of the last write when idle.
    if (FStarting || FBusy || status != 0)
        p.State = TBurnProgress::Preparing;
    else
        p.State = FLastWriteEnd.load();
    return p;
}

void TDiscBurner::FinishOperation(bool Failed) {
    // The outcome is stored and the header released before FBusy drops, so a caller that sees the
    // burner idle also sees the result and can start again.
    FLastWriteEnd = Failed ? TBurnProgress::Failed : TBurnProgress::Done;
    CDFiles.ReleaseHeader();
    CDFiles.ComponentStatus = 0;
    FBusy = false;
    if (OnWriteDone) {
        // The handler is copied, so a later change of OnWriteDone does not affect the call already
        // queued through Dispatcher.
        TWriteDoneEvent handler = OnWriteDone;
        Dispatch(Dispatcher, [this, handler, Failed] { handler(this, 0, Failed); });
    }
}

const TFileEntry* TDiscBurner::EntryAt(int FileId) const {
    // An id outside 0 to FileCounter()-1 gives nullptr, so every per-file query below returns its
    // empty value (-1, empty string, false) instead of indexing out of range.
    if (FileId < 0 || FileId >= CDFiles.FileCounter())
        return nullptr;
    return CDFiles.Files[static_cast<std::size_t>(FileId)];
}

std::string TDiscBurner::SourcePath(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    return e ? e->Path : std::string();
}
std::string TDiscBurner::DestinationPath(int FileId) const {
    // Gives the same Path as SourcePath.
    return SourcePath(FileId);
}
std::u16string TDiscBurner::FileName(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    return e ? e->LongName : std::u16string();
}
std::string TDiscBurner::ShortFileName(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    return e ? std::string(e->ShortName) : std::string();
}
std::int64_t TDiscBurner::FileSize(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    return e ? e->FileSize : -1;
}
bool TDiscBurner::IsDirectory(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    return e && e->DirRecord;
}
std::int64_t TDiscBurner::FileAddress(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    // Address counts sectors; times SectorSize gives bytes. With 2048-byte sectors, address 10 is
    // byte 20480.
    return e ? static_cast<std::int64_t>(e->Address) * SectorSize : -1;
}
std::int64_t TDiscBurner::FileSector(int FileId) const {
    const TFileEntry* e = EntryAt(FileId);
    // Gives -1 for folders, empty files and imported entries. An entry with a ReferenceEntry
    // reports the referenced entry's address, offset by FirstDataSector.
    if (!e || e->DirRecord || e->FileSize <= 0 || e->Imported)
        return -1;
    const TFileEntry* data = e->ReferenceEntry ? e->ReferenceEntry : e;
    return static_cast<std::int64_t>(CDFiles.FirstDataSector) + data->Address;
}
std::u16string TDiscBurner::DirName(int DirId) const {
    // An id out of range gives an empty name.
    if (DirId < 0 || DirId >= CDFiles.DirCounter())
        return std::u16string();
    return CDFiles.Dirs[static_cast<std::size_t>(DirId)]->LongName;
}

} // namespace burner
