/*
 * Creates, wires and owns every long-lived object of the windowed program. The order matters: the
 * session, endpoints, log and error forms and the reporter come first because the GUI context
 * refers to them. The main form is then created and set up before the editing forms that share its
 * video list and pointer. The destructor clears the main form's pointers to each form before
 * releasing that form.
 */
#include "gui/Application.h"

#include "gui/AboutForm.h"
#include "gui/ClipForm.h"
#include "gui/ConvForm.h"
#include "gui/CropForm.h"
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "gui/FileInfo.h"
#include "gui/GuiContext.h"
#include "gui/MainForm.h"
#include "gui/MenuForm.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/UserPrompts.h"
#include "pipeline/AuthoringSession.h"
#include "pipeline/CreationRun.h"
#include "project/Endpoints.h"
#include "project/Folders.h"
#include "project/ProjectDocument.h"

#include <QStandardPaths>

TApplication::TApplication(const QString& programFolder, TUserPrompts* prompts)
    : Session(std::make_unique<TAuthoringSession>(programFolder)) {
    // A null prompts falls back to the member FScreenPrompts; whichever is chosen is kept by
    // reference in the context and the forms, so a given one must outlive the application.
    TUserPrompts& ask = prompts ? *prompts : FScreenPrompts;
    const TEndpoints endpoints =
        LoadEndpoints(Session->ProgramFolder(),
                      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    LogForm = std::make_unique<TLogForm>();
    ErrorForm = std::make_unique<TErrorForm>();
    Reporter = std::make_unique<TErrorReporter>(*LogForm, *ErrorForm, ask, endpoints);
    Gui = std::make_unique<TGuiContext>(TGuiContext{ask, LogForm.get(), Reporter.get()});

    Document = std::make_unique<TProjectDocument>();
    MainForm = std::make_unique<TMainForm>(*Session, *Document, *Gui);
    MainForm->FormCreate();

    // The clip and crop forms ask the main form for the selected title each time, rather than
    // holding a copy.
    auto selected = [main = MainForm.get()] { return main->SelectedTitle(); };
    ClipForm = std::make_unique<TClipForm>(MainForm->VideoFiles, selected, MainForm.get());
    // After a trim change the project is marked changed, then the size estimate is recomputed,
    // then the list is redrawn so it shows the new values.
    ClipForm->OnTitleChanged = [main = MainForm.get()] {
        main->Document.NoteChanged();
        main->UpdateEstimatedOutputSize();
        main->RefreshList();
    };
    ClipForm->ShowMessage = [main = MainForm.get(), gui = Gui.get()](const QString& text) {
        gui->Prompts.MessageBox(main, QStringLiteral("Ordavine"), text, QMessageBox::Warning,
                                QMessageBox::Ok);
    };
    ClipForm->Sinks = Gui->EditingSinks();
    MainForm->ClipForm = ClipForm.get();
    CropForm = std::make_unique<TCropForm>(MainForm->VideoFiles, selected, MainForm.get());
    CropForm->Sinks = Gui->EditingSinks();
    MainForm->CropForm = CropForm.get();
    ConvForm = std::make_unique<TConvForm>(*Gui, MainForm.get());
    Shutdown = std::make_unique<TShutdown>();
    ConvForm->Shutdown = Shutdown.get();
    AboutForm =
        std::make_unique<TAboutForm>(Gui->Prompts, Session->ProgramFolder(), endpoints.HomePage,
                                     endpoints.SupportPage, MainForm.get());
    FileInfoForm = std::make_unique<TFileInfoForm>(*Gui, MainForm.get());
    MenuForm =
        std::make_unique<TMenuForm>(*Gui, Session->ProgramFolder(), MainForm->MenuSettings,
                                    MainForm->MenuColors, MainForm->MenuPreview, MainForm.get());
    MainForm->MenuForm = MenuForm.get();
    SettingsForm = std::make_unique<TSettingsForm>(*Gui, DocumentsFolder(), MainForm.get());
    // A new project starts in the standard chosen last time, or the locale's at the first start.
    Document->SetStandard(SettingsForm->PreferredStandard());
    MainForm->SetDialogs(SettingsForm.get(), FileInfoForm.get(), AboutForm.get(), ConvForm.get());
    // Last: the project's baseline is the window as start-up left it.
    MainForm->SetProjectCommands(new TProjectCommands(
        *Document, *Session, *MainForm, *Gui, TProjectRecovery::DefaultFolder(), MainForm.get()));
}

TApplication::~TApplication() {
    // Dialogs parented to the main window go first; the reporter outlives every form that reports.
    SettingsForm.reset();
    // Each back-pointer is cleared before its form is released, so the main form never holds a
    // freed form.
    MainForm->MenuForm = nullptr;
    MenuForm.reset();
    FileInfoForm.reset();
    AboutForm.reset();
    ConvForm.reset();
    MainForm->ClipForm = nullptr;
    MainForm->CropForm = nullptr;
    CropForm.reset();
    ClipForm.reset();
    // The main form goes after every dialog built on it, and before the document and session,
    // which it uses by reference. The log form, error form, reporter and context are not reset
    // here, so they outlive every form released above.
    MainForm.reset();
    Document.reset();
    Session.reset();
}
