#pragma once
// Every file the program writes for the user (images, projects, recovery copies, control files,
// error reports) is put in place whole or not at all. It is written beside its target under a
// hidden temporary name, every write and the flush are checked, and only then is it renamed over
// the target and the folder flushed. On any error the target stays as it was and the temporary
// file is removed; the OS reason is kept for the message.
//
// While it is being written, the temporary file is locked (flock), so that a later run can tell
// the leftovers of a killed run, which nobody holds, from a run that is still writing.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace burner {

// Decides, once, between putting a result in place and cancelling it. A cancel that comes first
// means the result is never put in place; one that comes after it is too late and changes nothing.
class TCommitGate {
public:
    // False when the result is already in place (too late to cancel).
    bool Cancel();
    // Runs Put, under the gate, unless a cancel came first. False when cancelled or Put failed.
    bool Commit(const std::function<bool()>& Put);
    bool Cancelled() const;
    bool Committed() const;
    void Reset();

private:
    enum class TState { Open, Cancelled, Committed };
    mutable std::mutex FLock;
    TState FState = TState::Open; // guarded by FLock
};

class TAtomicFile {
public:
    // Creates the temporary file beside Target; Ok() tells whether that worked.
    explicit TAtomicFile(std::string Target);
    ~TAtomicFile(); // removes the temporary file unless it was committed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Ok() const { return FFd >= 0; }
    // Writes all of Data; false on the first short or failed write.
    bool Write(const void* Data, std::size_t Size);
    // Flushes the data to the disk and renames the file over the target (under Gate when one is
    // given), then flushes the folder. False when anything failed or the gate was cancelled; the
    // target is then as it was.
    bool Commit(TCommitGate* Gate = nullptr);
    // Gives up: the temporary file goes, the target stays.
    void Discard();

    // errno of the first failure (ECANCELED when the gate was cancelled); 0 when none.
    int ErrorNumber() const { return FErrno; }
    // The OS reason, "No space left on device"; empty when nothing failed.
    std::string ErrorText() const;
    const std::string& Target() const { return FTarget; }
    const std::string& TempName() const { return FTempName; }

private:
    void Fail(int Errno);

    std::string FTarget, FTempName;
    int FFd = -1;
    int FErrno = 0;
};

// The hidden name a file or folder is written under beside Target, with the random part as
// mkstemp's "XXXXXX".
std::string PartNameTemplate(const std::string& Target);

// Flushes the folder holding Path, so that a rename in it survives a power cut.
bool SyncParentFolder(const std::string& Path);

// Removes what killed runs left beside Target: temporary files and folders of Target that no
// running writer holds. Returns what was removed.
std::vector<std::string> RemoveStaleParts(const std::string& Target);

// Takes a non-blocking exclusive flock on Fd (a file or a folder); false when someone else holds
// it (errno EWOULDBLOCK) or the file system has no locks.
bool LockPart(int Fd);

} // namespace burner
