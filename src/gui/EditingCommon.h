#pragma once
// Small pieces shared by the preview and the two editing dialogs.
#include <QString>
#include <functional>

class TFFPlayer;

// Where the preview and the editing dialogs report failures and log lines: the host hands in the
// program's reporter and events log (TGuiContext::EditingSinks), tests their own; without either,
// both go to stderr.
struct TEditingSinks {
    std::function<void(const QString& message, const QString& codeLineMark)> ReportError;
    std::function<void(const QString& line)> AppendEventsLog;
    TEditingSinks();
};

// The primary mouse button is held down at this moment. Position reports are kept from moving a
// slider under the user's pointer with it.
bool PrimaryMouseButtonDown();

// Keeps the GUI's events flowing until the player has carried out its pending seek.
void WaitForSeekEnd(TFFPlayer& player, int timeoutMs = 10000);
