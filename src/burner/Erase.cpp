// Erasing a rewritable disc.
#include "burner/DiscBurner.h"
#include "burner/EngineErrors.h"
#include "burner/device/SCSILib.h"

#include <vector>

namespace burner {

namespace {
// A quick erase of an overwritable disc clears the volume structures at its start (the ISO 9660
// descriptors and the UDF anchor at sector 256 lie in the first 2 MB).
constexpr std::uint32_t QuickEraseSectors = 1024;
} // namespace

bool TDiscBurner::EraseDisc(bool Quick) {
    // While another operation runs, nothing is started and no error or callback is produced.
    if (FBusy)
        return false;
    const TMedium m = FDevice->DiscIs();
    if (m == mtUNKNOWN) {
        // With no usable disc, the device's own error number is reported if set, else 0x3A00;
        // DeviceError is then cleared so it does not carry into the next call.
        SetError(FDevice->DeviceError != 0 ? FDevice->DeviceError : 0x3A00, std::string());
        FDevice->DeviceError = 0;
        return false;
    }
    FMedium = m;
    return RunOperation(2, [this, m, Quick] {
        bool ok = true;
        auto whileNotReady = [this](const std::function<bool()>& Command) {
            // Repeats Command up to 360 times, calling FWait(5000) between tries, for as long as
            // it fails with a not-ready answer; success or any other failure ends the loop at
            // once, and running out of polls counts as failure.
            for (int polls = 0; polls < 360; ++polls) {
                const bool done = Command();
                if (done || FDevice->LastAnswer(false) != TAnswerKind::NotReady)
                    return done;
                FWait(5000);
            }
            return false;
        };
        auto zeroStart = [this] {
            // Writes zeros in runs of 32 sectors over the first QuickEraseSectors sectors,
            // stopping on abort, then flushes the cache so the result only counts once the drive
            // has written it.
            std::vector<std::uint8_t> zeros(32 * SectorSize, 0);
            for (std::uint32_t lba = 0; lba < QuickEraseSectors && !CDFiles.Aborted; lba += 32)
                if (!FDevice->Write10(lba, 32, zeros.data()))
                    return false;
            return FDevice->SynchronizeCache(false) && !CDFiles.Aborted;
        };
        // The format or blank runs on in the drive: its end, which the poll sees, decides.
        std::string doing = "erasing the disc";
        // DVD+RW is formatted first only for a full erase, then its start is overwritten either
        // way; DVD-RAM and BD-RE only get the overwrite; any other disc gets the drive's blank
        // command.
        if (m == mtDVDPLUSRW) {
            if (!Quick) {
                doing = "formatting the disc";
                ok = FDevice->FormatUnit(FormatDVDPlusRW) &&
                     whileNotReady([this] { return FDevice->ReadDiscInformation(42); });
                CDFiles.ComponentStatus = 3;
            }
            // doing names the step that failed for the error detail; after a failed format it
            // stays "formatting the disc".
            if (ok)
                doing = "overwriting the start of the disc";
            ok = ok && zeroStart();
        } else if (m == mtDVDRAM || m == mtBDRE) {
            doing = "overwriting the start of the disc";
            ok = zeroStart();
        } else {
            doing = "blanking the disc";
            ok = FDevice->Blank(Quick) &&
                 whileNotReady([this] { return FDevice->ReadDiscInformation(42); });
        }
        // An abort is not a drive failure, so no error is set for it.
        if (!ok && !CDFiles.Aborted) {
            const TEngineError e = DriveFailure(*FDevice, doing);
            SetError(e.Code, e.Detail);
        }
        FDevice->DeviceError = 0;
        // failed is taken before EndOperation, and the handler gets 0 and failed through Dispatch,
        // using a copy of OnEraseDone.
        const bool failed = !ok || CDFiles.Aborted;
        EndOperation();
        if (OnEraseDone) {
            auto handler = OnEraseDone;
            Dispatch(Dispatcher, [this, handler, failed] { handler(this, 0, failed); });
        }
    });
}

} // namespace burner
