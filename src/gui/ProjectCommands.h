#pragma once
// The project commands of the main window: New, Open, Save, Save As, recent projects, "Locate..."
// for a title whose source has moved, the question before unsaved changes are lost, the window
// title with its modified mark, and crash recovery. The main window only routes to this class.
#include "project/ProjectFile.h"
#include "project/ProjectRecovery.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QAction;
class QMenu;
class TMainForm;

class TProjectCommands : public QObject {
    Q_OBJECT
public:
    // recoveryFolder: where unsaved state is kept against a crash.
    TProjectCommands(TMainForm& form, const QString& recoveryFolder);
    ~TProjectCommands() override;

    // The project the window shows (the project fields of a job), and the window made to show
    // a project.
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

    QString ProjectPath; // empty for a project never saved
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
    void UpdateLocate();
    void Warn(const QString& text);

    TMainForm& FForm;
    QByteArray FSaved;                               // the project as last saved or opened
    int FChapterMinutes = TDiscJob().ChapterMinutes; // without the preferences dialog
    TQuality FQuality = TDiscJob().Quality;           // without the preferences dialog
    QTimer FChangeTimer;
    std::unique_ptr<TProjectRecovery> FRecovery;
};
