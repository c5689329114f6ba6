// Faults of the virtual recorder: what tests and scripted runs inject (a busy drive, write
// errors, a vanished drive or disc, failing commands...), how the command routine answers with
// them before the command itself runs, and the settings of ORDAVINE_VIRTUAL_RECORDER.
#include "burner/device/VirtualRecorderParts.h"

#include "burner/device/CommandTimeOut.h"

#include <cstdlib>
#include <cstring>

namespace burner {

using namespace recorder;

void TVirtualRecorder::InjectBusy(unsigned n) {
    std::lock_guard lock(FLock);
    FBusy = n;
}
void TVirtualRecorder::InjectLongWriteInProgress(unsigned n) {
    std::lock_guard lock(FLock);
    FLongWrite = n;
}
void TVirtualRecorder::InjectWriteError(uint32_t lba) {
    std::lock_guard lock(FLock);
    FWriteErrors.push_back(lba);
}
void TVirtualRecorder::InjectSilentCorruption(uint32_t lba) {
    std::lock_guard lock(FLock);
    FCorrupt.push_back(lba);
}
void TVirtualRecorder::InjectDeferredWriteError(uint32_t lba) {
    std::lock_guard lock(FLock);
    FDeferredErrors.push_back(lba);
}
void TVirtualRecorder::InjectSyncFailure() {
    std::lock_guard lock(FLock);
    FFailSync = true;
}
void TVirtualRecorder::InjectDriveGone(unsigned afterCommands) {
    std::lock_guard lock(FLock);
    FGoneCountdown = int(afterCommands);
}
void TVirtualRecorder::InjectUnformatted() {
    std::lock_guard lock(FLock);
    if (FDisc.Kind == mtDVDPLUSRW)
        FDisc.Formatted = false;
}
void TVirtualRecorder::InjectMediumRemoval(unsigned afterCommands) {
    std::lock_guard lock(FLock);
    if (afterCommands == 0) {
        LoadBlank(mtUNKNOWN, 0);
        FRemovalCountdown = -1;
    } else {
        FRemovalCountdown = int(afterCommands);
    }
}
void TVirtualRecorder::InjectNotReadyAfterFormat(unsigned n) {
    std::lock_guard lock(FLock);
    FNotReadyAfterFormat = n;
}
void TVirtualRecorder::InjectCommandFailure(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq,
                                            unsigned times) {
    std::lock_guard lock(FLock);
    FFailures.push_back({opcode, key, asc, ascq, times});
}
void TVirtualRecorder::InjectSlowAnswer(uint8_t opcode, uint32_t seconds, unsigned times) {
    std::lock_guard lock(FLock);
    FSlowAnswers.push_back({opcode, seconds, times});
}
void TVirtualRecorder::ClearFaults() {
    std::lock_guard lock(FLock);
    FBusy = FLongWrite = FNotReadyAfterFormat = FNotReadyLeft = 0;
    FRemovalCountdown = FGoneCountdown = -1;
    FGone = FFailSync = FDeferredPending = false;
    FDeferredErrors.clear();
    FWriteErrors.clear();
    FCorrupt.clear();
    FFailures.clear();
    FSlowAnswers.clear();
}

// --- Answers with a fault -------------------------------------------------------------------

// An unplugged drive: the adapter finds nobody at the address, and there is no sense to read.
// The countdown of InjectDriveGone ends with the command that finds it so.
bool TVirtualRecorder::AnswerDriveGone(TSRB_ExecSCSICmd& srb) {
    if (!FGone && FGoneCountdown >= 0 && FGoneCountdown-- == 0) {
        FGone = true;
        FGoneCountdown = -1;
        LoadBlank(mtUNKNOWN, 0);
    }
    if (!FGone)
        return false;
    std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
    srb.SRB_Status = SS_ERR;
    srb.SRB_TargStat = STATUS_GOOD;
    srb.SRB_HaStat = hostStatus::NoConnect;
    return true;
}

// A command the drive is slow to answer (InjectSlowAnswer) is given up on when its time-out is
// shorter than the drive takes.
bool TVirtualRecorder::TakesTooLong(const TSRB_ExecSCSICmd& srb) {
    for (TSlowAnswer& slow : FSlowAnswers)
        if (slow.Opcode == srb.CDBByte[0] && slow.Times > 0) {
            --slow.Times;
            return slow.Seconds > EffectiveTimeOut(srb);
        }
    return false;
}

// The faults that answer a command before it runs: a busy target, an injected failure of its
// operation code, the medium change a fresh disc reports, and the not-ready spell after an
// operation that runs on in the drive. INQUIRY, REQUEST SENSE and GET CONFIGURATION are never
// held up by the last two.
bool TVirtualRecorder::AnswerFault(uint8_t op, TAnswer& answer) {
    if (FBusy > 0) {
        --FBusy;
        answer.Status = SS_ERR;
        answer.TargetStatus = STATUS_BUSY;
        return true;
    }
    for (TCommandFailure& failure : FFailures)
        if (failure.Opcode == op && failure.Times > 0) {
            --failure.Times;
            answer.Fail(failure.Key, failure.Asc, failure.Ascq);
            return true;
        }
    const bool alwaysAnswered =
        op == scsiop::Inquiry || op == scsiop::RequestSense || op == scsiop::GetConfiguration;
    if (FMediumChanged && !alwaysAnswered) {
        FMediumChanged = false;
        answer.Fail(sense::UnitAttention, sense::AscMediumChanged, 0x00);
        return true;
    }
    if (FNotReadyLeft > 0 && !alwaysAnswered) {
        --FNotReadyLeft;
        answer.Fail(sense::NotReady, sense::AscNotReady, FNotReadyAscq);
        return true;
    }
    return false;
}

// The disc of InjectMediumRemoval disappears once its countdown of commands ends.
void TVirtualRecorder::RemoveMediumWhenDue() {
    if (FRemovalCountdown > 0 && --FRemovalCountdown == 0) {
        LoadBlank(mtUNKNOWN, 0);
        FRemovalCountdown = -1;
    }
}

// --- Scripted settings ------------------------------------------------------------------------
bool TVirtualRecorder::Configure(const std::string& settings, std::string* error) {
    bool ok = true;
    auto refuse = [&](const std::string& item) {
        ok = false;
        if (error)
            *error += (error->empty() ? "" : "; ") + ("unknown setting \"" + item + "\"");
    };
    TMedium medium = mtUNKNOWN;
    bool mediumSet = false;
    uint32_t sectors = 0;
    TRecorderContent content = TRecorderContent::Blank;
    std::string contentItem; // the content setting as given, empty when none
    size_t start = 0;
    while (start <= settings.size()) {
        size_t end = settings.find(',', start);
        if (end == std::string::npos)
            end = settings.size();
        std::string item = settings.substr(start, end - start);
        start = end + 1;
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key == "medium") {
            static const std::pair<const char*, TMedium> names[] = {
                {"none", mtUNKNOWN},   {"dvd-r", mtDVDR},       {"dvd-rw", mtDVDRWSR},
                {"dvd+r", mtDVDPLUSR}, {"dvd+rw", mtDVDPLUSRW}, {"dvd+r-dl", mtDVDPLUSRDL},
                {"dvd-ram", mtDVDRAM}, {"bd-r", mtBDRSR},       {"bd-re", mtBDRE},
                {"cd-r", mtCDR},       {"cd-rw", mtCDRW},       {"dvd-rom", mtDVDROM}};
            bool known = false;
            for (const auto& [name, kind] : names)
                if (value == name) {
                    medium = kind;
                    known = mediumSet = true;
                }
            if (!known)
                refuse(item);
        } else if (key == "sectors") {
            char* rest = nullptr;
            const unsigned long long n = std::strtoull(value.c_str(), &rest, 10);
            if (value.empty() || *rest != 0 || n == 0 || n > 0xFFFFFFF0ull)
                refuse(item);
            else
                sectors = uint32_t(n);
        } else if (key == "content" &&
                   (value == "blank" || value == "data" || value == "appendable")) {
            content = value == "data"         ? TRecorderContent::Data
                      : value == "appendable" ? TRecorderContent::Appendable
                                              : TRecorderContent::Blank;
            contentItem = item;
        } else if (key == "format-polls") {
            char* rest = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &rest, 10);
            if (value.empty() || *rest != 0 || n > 1000000)
                refuse(item);
            else
                InjectNotReadyAfterFormat(unsigned(n));
        } else if (key == "speed") {
            // "16x": the drive writes at sixteen times the medium's single speed.
            char* rest = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &rest, 10);
            if (value.empty() || std::string(rest) != "x" || n == 0 || n > 64)
                refuse(item);
            else
                SetPace(unsigned(n));
        } else if (key == "fail" && value == "sync") {
            InjectSyncFailure();
        } else if (key == "fail" && value == "close") {
            // A session fixation error on every close, as a drive with a bad disc answers.
            InjectCommandFailure(scsiop::CloseTrackSession, sense::MediumError,
                                 sense::AscSessionFixation, 0x00, 1u << 30);
        } else if (key == "fail" && value == "modeselect") {
            InjectCommandFailure(scsiop::ModeSelect10, sense::IllegalRequest,
                                 sense::AscInvalidFieldInParam, 0x00, 1u << 30);
        } else if (key == "fail" &&
                   (value.rfind("write:", 0) == 0 || value.rfind("corrupt:", 0) == 0)) {
            const bool corrupt = value[0] == 'c';
            char* rest = nullptr;
            const std::string number = value.substr(value.find(':') + 1);
            const unsigned long long lba = std::strtoull(number.c_str(), &rest, 10);
            if (number.empty() || *rest != 0 || lba > 0xFFFFFFFFull)
                refuse(item);
            else if (corrupt)
                InjectSilentCorruption(uint32_t(lba));
            else
                InjectWriteError(uint32_t(lba));
        } else {
            refuse(item);
        }
    }
    if (mediumSet || sectors != 0 || !contentItem.empty()) {
        TMedium kind = mediumSet ? medium : Disc().Kind;
        bool suits = content == TRecorderContent::Blank;
        if (kind == mtUNKNOWN)
            RemoveMedium();
        else if (!(suits = InsertMediumWithContent(kind, content, sectors)))
            InsertMedium(kind, sectors); // the disc and its size still apply
        if (!suits) {
            ok = false;
            if (error)
                *error += (error->empty() ? "" : "; ") +
                          ("\"" + contentItem + "\" does not suit the disc in the drive");
        }
    }
    return ok;
}

} // namespace burner
