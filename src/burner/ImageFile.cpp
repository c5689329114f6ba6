/*
 * Adapts an atomic temporary file to the packet sink: writes go straight to the file, Finish
 * either discards it or commits it through the optional gate, and the file's errno maps to sink
 * errors 3 and 4.
 */
#include "burner/ImageFile.h"

#include <cerrno>

namespace burner {

TImageFileSink::TImageFileSink(std::string FileName, TCommitGate* Gate)
    : FFile(std::move(FileName)), FGate(Gate) {}

bool TImageFileSink::Write(const std::uint8_t* Data, std::uint32_t Size) {
    return FFile.Write(Data, Size);
}

bool TImageFileSink::Finish(bool Failed) {
    if (Failed) {
        FFile.Discard();
        return false;
    }
    return FFile.Commit(FGate);
}

std::uint32_t TImageFileSink::ErrorNumber() const {
    switch (FFile.ErrorNumber()) {
    case 0:
        return 0;
    case ECANCELED:
        return 4;
    default:
        return 3;
    }
}

} // namespace burner
