#pragma once
// The project commands of the program: New, Open, Save, Save As, recent projects, "Locate..." for
// a title whose source has moved, the question before unsaved changes are lost, the window title
// with its modified mark, and crash recovery. They work on the project document; of the window
// that shows it they know only what TProjectView offers.
#include "gui/GuiContext.h"
#include "project/ProjectDocument.h"
#include "project/ProjectFile.h"
#include "project/ProjectRecovery.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TAuthoringSession;

// What the project commands need of the window that shows the project.
class TProjectView {
public:
    // The window: the questions' parent, and its title shows the project's name and mark.
    virtual QWidget& ProjectWindow() = 0;
    virtual int SelectedTitle() const = 0; // -1 when none
    // Ends an edit under way in the window (a rename belongs to the project).
    virtual void CommitEdits() = 0;
    // The titles changed in place: the list, the size estimate and the menu preview show them.
    virtual void ShowTitles() = 0;

protected:
    ~TProjectView() = default;
};

class TProjectCommands : public QObject {
    Q_OBJECT
public:
    // recoveryFolder: where unsaved state is kept against a crash.
    TProjectCommands(TProjectDocument& document, TAuthoringSession& session, TProjectView& view,
                     const TGuiContext& gui, const QString& recoveryFolder,
                     QObject* parent = nullptr);
    ~TProjectCommands() override;

    // The project (the project fields of a job), and a project to show instead.
    TDiscJob Current() const;
    void Apply(const TDiscJob& project);

    bool IsModified() const;
    // Brings the window title up to date ("*name - Ordavine" while there are unsaved changes).
    void NoteChange();

    void New1Click();
    void Open1Click();
    bool Open(const QString& path);
    bool Save1Click();
    bool SaveAs1Click();
    void Locate1Click();
    // Files from outside (command line, drop): projects are opened; the rest is returned.
    QStringList OpenProjectsAmong(const QStringList& files);

    // Before unsaved changes would be lost: asks Save / Discard / Cancel. True when the caller may
    // go on (saved or discarded), false when the user cancelled or the save failed.
    bool MayDiscardChanges();
    // Before a run: false, after telling the user, while any source file is missing.
    bool CheckSourcesBeforeRun();

    // Writes the unsaved state for recovery (the 30 s timer), or removes it when all is saved.
    void AutoSave();
    // At start-up: offers the state a crashed program left behind.
    void OfferRecovery();

    QStringList RecentProjects() const;
    // "Locate..." is on for a selected title whose source is missing.
    void UpdateLocate();

    // The commands, for the window's menus: New, Open, the recent projects, Save and Save As
    // head its File menu; "Locate..." joins the title commands.
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Locate1 = nullptr;
    QMenu* RecentMenu = nullptr;
    QTimer AutoSaveTimer;

private:
    bool SaveTo(const QString& path);
    void MarkSaved();
    void RememberRecent(const QString& path);
    void BuildRecentMenu();
    void Warn(const QString& text);
    // After a located file: the title keeps what the user set on it, as far as the file allows.
    void TakeLocated(TVideoFile& title, const TVideoFile& found);

    TProjectDocument& FDocument;
    TAuthoringSession& FSession;
    TProjectView& FView;
    const TGuiContext& FGui;
    std::unique_ptr<TProjectRecovery> FRecovery;
};
