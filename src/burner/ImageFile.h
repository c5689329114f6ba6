#pragma once
// Packets to an image file. The image is written beside its target under a temporary name and
// renamed over the target only once every byte is on the disk, so a failed or aborted build never
// leaves an image that looks complete, and never destroys a file the user already had there.
#include "burner/AtomicFile.h"
#include "burner/PacketSource.h"

#include <string>

namespace burner {

class TImageFileSink : public TPacketSink {
public:
    // Creates the temporary file beside FileName; Ok() tells whether that worked (else error 3).
    // With a Gate, the image is put in place only when no cancel came through it first.
    explicit TImageFileSink(std::string FileName, TCommitGate* Gate = nullptr);
    bool Ok() const { return FFile.Ok(); }
    bool Write(const std::uint8_t* Data, std::uint32_t Size) override;
    // Without Failed: flushes the image to the disk and puts it in place of FileName. With it, or
    // when that does not work: removes the temporary file and leaves FileName as it was.
    bool Finish(bool Failed) override;
    // 3 when the file could not be written, 4 when a cancel came before it was put in place.
    std::uint32_t ErrorNumber() const override;
    // The OS reason of a failure ("No space left on device").
    std::string ErrorDetail() const override { return FFile.ErrorText(); }
    const std::string& FileName() const { return FFile.Target(); }

private:
    TAtomicFile FFile;
    TCommitGate* FGate;
};

} // namespace burner
