#pragma once
// A DVD folder written for the user (--folder, or the window's folder destination): the new
// VIDEO_TS and an empty AUDIO_TS are first copied into a hidden folder beside the target's, and
// swapped in only once complete. A disc already there stays whole until then, and is removed only
// after; a failed or cancelled copy leaves it as it was. The result holds exactly the new disc.
#include "burner/AtomicFile.h"

#include <QString>
#include <atomic>

struct TFolderWrite {
    bool Ok = false;
    bool Cancelled = false; // a cancel came before the new disc was put in place
    QString Error;          // what failed and the OS reason, when neither
    // The OS reason alone ("No space left on device").
    QString Reason() const { return Error.section(QStringLiteral(": "), -1); }
};

// Copies VideoTs (an authored VIDEO_TS folder) into Target/VIDEO_TS with an empty
// Target/AUDIO_TS. The swap happens under Gate, when one is given; Cancel is checked between files.
TFolderWrite WriteDvdFolder(const QString& VideoTs, const QString& Target,
                            burner::TCommitGate* Gate = nullptr,
                            const std::atomic<bool>* Cancel = nullptr);
