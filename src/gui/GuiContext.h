#pragma once
// What the program's windows share, handed to each when it is made: the prompts that every modal
// question and dialog goes through, the events log and the error reporter. The host
// (TApplication) owns them; the tests hand in prompts of their own.
#include "gui/EditingCommon.h"

#include <QString>

class TErrorReporter;
class TLogForm;
class TUserPrompts;

struct TGuiContext {
    TUserPrompts& Prompts;
    TLogForm* Log = nullptr;            // the events log; without one, lines go to stderr
    TErrorReporter* Reporter = nullptr; // without one, reports go to stderr

    // One whole line of the events log. Safe from any thread.
    void AppendLog(const QString& line) const;
    // A failure, with its code line mark: the report dialog and, on "Send", the mailed report.
    // Safe from any thread.
    void ReportError(const QString& message, const QString& codeLineMark) const;
    // A file the decoder could not open: the three-line block in the events log, then the report,
    // which names the file on the line below its message.
    void ReportFileLoadError(const QString& decoderMessage, const QString& path) const;
    // The log and the reporter as the preview and the editing dialogs take them.
    TEditingSinks EditingSinks() const;
};
