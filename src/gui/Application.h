#pragma once
// Start-up of the program: the session first, then the events log and the error dialog, which
// with the prompts make the windows' context, then the project document and the main window,
// then the dialogs in their fixed order, the preferences last (it reads the stored settings).
#include "gui/UserPrompts.h"

#include <QString>
#include <memory>

class TAboutForm;
class TAuthoringSession;
class TProjectDocument;
class TConvForm;
class TClipForm;
class TCropForm;
class TMenuForm;
class TShutdown;
struct TGuiContext;
class TErrorForm;
class TErrorReporter;
class TFileInfoForm;
class TLogForm;
class TMainForm;
class TSettingsForm;

struct TApplication {
private:
    TUserPrompts FScreenPrompts; // the dialogs on the screen, when no other prompts are given

public:
    // What the window runs with: made first, since the program's folder comes with it.
    std::unique_ptr<TAuthoringSession> Session;
    std::unique_ptr<TLogForm> LogForm;
    std::unique_ptr<TErrorForm> ErrorForm;
    std::unique_ptr<TErrorReporter> Reporter;
    // The prompts, the events log and the reporter, as every window is handed them.
    std::unique_ptr<TGuiContext> Gui;
    // The project the window shows; it outlives every window.
    std::unique_ptr<TProjectDocument> Document;
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TClipForm> ClipForm;
    std::unique_ptr<TCropForm> CropForm;
    std::unique_ptr<TConvForm> ConvForm;
    std::unique_ptr<TShutdown> Shutdown;
    std::unique_ptr<TAboutForm> AboutForm;
    std::unique_ptr<TFileInfoForm> FileInfoForm;
    std::unique_ptr<TMenuForm> MenuForm;
    std::unique_ptr<TSettingsForm> SettingsForm;

    // programFolder: where the data folders are; empty for the folder of the executable.
    // prompts: what answers the program's questions and shows its dialogs; none: the screen.
    explicit TApplication(const QString& programFolder = QString(),
                          TUserPrompts* prompts = nullptr);
    ~TApplication();
};
