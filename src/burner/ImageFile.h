#pragma once
// Packets to an image file. The image is written beside its target under a temporary name and
// renamed over the target only once every byte is on the disk, so a failed or aborted build never
// leaves an image that looks complete, and never destroys a file the user already had there.
#include "burner/PacketSource.h"

#include <string>

namespace burner {

class TImageFileSink : public TPacketSink {
public:
    // Creates the temporary file beside FileName; Ok() tells whether that worked (else error 3).
    explicit TImageFileSink(std::string FileName);
    ~TImageFileSink() override;
    bool Ok() const { return FFd >= 0; }
    bool Write(const std::uint8_t* Data, std::uint32_t Size) override;
    // Without Failed: flushes the image to the disk and puts it in place of FileName. With it, or
    // when that does not work: removes the temporary file and leaves FileName as it was.
    bool Finish(bool Failed) override;
    std::uint32_t ErrorNumber() const override { return FErrorNumber; }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName, FTempName;
    int FFd = -1;
    std::uint32_t FErrorNumber = 0;
};

} // namespace burner
