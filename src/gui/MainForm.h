#pragma once
// The main window: a router from its controls and commands to the logic that carries them out.
#include "burner/DiscBurner.h"
#include "gui/GuiContext.h"
#include "gui/MenuPreview.h"
#include "gui/ProjectCommands.h"
#include "media/FFEncoder.h"
#include "media/FFLogger.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"
#include "pipeline/AuthoringSession.h"
#include "pipeline/CreationRun.h"
#include "project/ProjectDocument.h"

#include <QMainWindow>
#include <QProgressBar>
#include <memory>

class QAction;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class TAboutForm;
class TFileInfoForm;
class TSettingsForm;
class TConvForm;
class TClipForm;
class TCropForm;
class TPlayerPanel;
class TPreview;
class TMenuForm;
class TProjectCommands;
class TTitleHistory;
struct TAddFailure;

// A size gauge that writes its own text over the bar.
class TSizeGauge : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;
    QString Caption;
    QColor BarColor = QColor(0x3d, 0x8e, 0xd8);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window shows the project document and edits it; the session it runs with holds the
// encoder, the drives and the program's folder.
class TMainForm : public QMainWindow, public TProjectView {
    Q_OBJECT
public:
    TMainForm(TAuthoringSession& session, TProjectDocument& document, const TGuiContext& gui);
    ~TMainForm() override;

    // The dialogs created after the main window (start-up order) are handed over here.
    void SetDialogs(TSettingsForm* settings, TFileInfoForm* fileInfo, TAboutForm* about,
                    TConvForm* conv);

    // Initialisation run during creation; public so that the start-up order stays visible in main.
    void FormCreate();
    // File › New, Open, Save...: made last at start-up, their commands join the menus here.
    void SetProjectCommands(TProjectCommands* project);

    // Commands.
    void AddButtonClick();
    void AddFiles(const QStringList& files); // the part of Add after the dialog
    // Files from the command line or dropped on the list: Add without the dialog.
    void AddFilesFromOutside(const QStringList& files);
    // One message for the files an add of `count` could not take, each with its reason; "Details…"
    // reaches the report form when a reason is not one the user can act on.
    void TellFailedFiles(const QList<TAddFailure>& failures, qsizetype count);
    void Remove1Click();
    // Asks first; the titles can be brought back with Undo.
    void ClearAll1Click();
    void Rename1Click();
    void edDestinationTitleExit();
    void MoveUp1Click();
    void MoveDown1Click();
    void FileInformation1Click();
    void EventsLog1Click();
    void Preferences1Click();
    void About1Click();
    void Exit1Click();
    void Help2Click();
    void Support1Click();
    void ProductPage1Click();
    void Item22Click();
    void Item32Click();
    void StartButtonClick();
    // File › "Burn Again…": burns (or images) the last run's authored disc without converting.
    void BurnAgain1Click();
    // "Image file" chosen as the destination: the Save dialog, suggested from the volume label.
    // False when cancelled (the name chosen before stays).
    bool ChooseImageFile();
    // The image file chosen for the virtual recorder; empty until one is chosen.
    QString ImagePath;
    // At start-up: an authored disc left in the temporary folder that was never burned (its
    // marker is there) becomes Burn Again's, and the user is asked whether to burn it now.
    void OfferUnburned();
    // The job of the window's controls and the preferences.
    TDiscJob BuildJob() const;
    void EditButtonClick();
    void ClipButtonClick();
    // The "Tracks..." dialog for the selected title.
    void TracksClick();
    void DVDMenu1Click();
    void PrevBackgroundButtonClick();
    void NextBackgroundButtonClick();

    void UpdateEstimatedOutputSize();
    void RefreshList(); // repaints the title list from VideoFiles
    void cmbDVDTypeChange();
    // PAL or NTSC for the project, from the window's list or the preferences: the document takes
    // it, both lists show it. A new project nobody has touched stays unmodified.
    void ChooseStandard(bool pal);
    void cmbDrivesChange();
    // The burning speed chosen in the preferences, in multiples of 1x (0: the drive's maximum).
    int ChosenSpeedFactor() const;
    void UpdateMenuPreview();
    void FFLoggerLog(quint64 threadId, const QString& message, int level);

    int SelectedTitle() const override; // -1 when none
    void SelectTitle(int index);

    // What the project commands ask of the window.
    QWidget& ProjectWindow() override { return *this; }
    void CommitEdits() override { edDestinationTitleExit(); }
    void ShowTitles() override;

    // The prompts, the events log and the reporter; the session; the project.
    const TGuiContext& Gui;
    TAuthoringSession& Session;
    TProjectDocument& Document;

    // State. The titles and the menu design are the document's, edited in place.
    TVideoFiles& VideoFiles;
    TMenuSettings& MenuSettings;
    QColor MenuColors[3];
    TMenuPreview MenuPreview;
    int EstimatedOutputSize = 0; // MB of the size plan
    int64_t FDuration = 0;
    QString SnapshotFolder() const;
    TRunOutcome LastOutcome;
    QString LastWorkFolder;
    // From the click that starts a run until its end has reached the window.
    bool RunActive() const { return FRunActive; }

    // Components: the session's encoder and burner.
    TFFEncoder& FFEncoder;
    TFFLogger* FFLogger = nullptr;
    burner::TDiscBurner& Burner;
    TProjectCommands* Project = nullptr; // File › New, Open, Save...; made at start-up
    TTitleHistory* History = nullptr;    // Edit › Undo and Redo of the title list

    // Controls (object names as the design gives them).
    QStackedWidget* ListPages = nullptr;
    QWidget* GettingStartedPanel = nullptr;
    QLabel* GettingStartedImage = nullptr;
    QTableWidget* sgList = nullptr;
    QLineEdit* edDestinationTitle = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* EditButton = nullptr;
    QPushButton* ClipButton = nullptr;
    QPushButton* TracksButton = nullptr;
    QPushButton* StartButton = nullptr;
    TSizeGauge* SizeLine = nullptr;
    TSizeGauge* OutSizeLine = nullptr;
    QComboBox* cmbDrives = nullptr;
    QComboBox* cmbDVDType = nullptr;
    QComboBox* cmbStandard = nullptr; // NTSC, PAL (the preferences' order)
    QLineEdit* edDiskTitle = nullptr;
    TPlayerPanel* PreviewArea = nullptr; // picture, seek slider, buttons, time and volume
    QWidget* panPlayerArea = nullptr;
    QLabel* imgPlayerArea = nullptr;
    QWidget* panPreview = nullptr;
    QPushButton* PlayButton = nullptr;
    QPushButton* StopButton = nullptr;
    QToolButton* SnapshotButton = nullptr;
    QMenu* SnapshotMenu = nullptr;
    QSlider* VideoTrackBar = nullptr;
    QSlider* VolumeTrackBar = nullptr;
    QLabel* lblPlayTime = nullptr;
    QWidget* panDVDMenu = nullptr;
    QLabel* imgMenuPreview = nullptr;
    QLabel* lblTheme = nullptr;
    QToolButton* PrevBackgroundButton = nullptr;
    QToolButton* NextBackgroundButton = nullptr;
    QPushButton* DesignButton = nullptr;
    QMenu* ListMenu = nullptr;

    // Commands whose enabled state follows the title list.
    QAction* AddVideoFiles1 = nullptr;
    QAction* AddVideoFiles2 = nullptr;
    QAction* StartConversion1 = nullptr;
    QAction* BurnAgain1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* ClearAll1 = nullptr;
    QAction* Rename1 = nullptr;
    QAction* MoveUp1 = nullptr;
    QAction* MoveDown1 = nullptr;
    QAction* EditVideo1 = nullptr;
    QAction* EditVideo2 = nullptr;
    QAction* ClipVideo1 = nullptr;
    QAction* ClipVideo2 = nullptr;
    QAction* Tracks1 = nullptr;
    QAction* Tracks2 = nullptr;
    QAction* FileInformation1 = nullptr;
    QAction* EventsLog1 = nullptr;
    QAction* DVDMenu1 = nullptr;
    QAction* Preferences1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* Support1 = nullptr;
    QAction* ProductPage1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Item12 = nullptr;
    QAction* Item22 = nullptr;
    QAction* Item32 = nullptr;
    QAction* JPEG1 = nullptr;
    QAction* BMP1 = nullptr;

    TSettingsForm* SettingsForm = nullptr;
    TFileInfoForm* FileInfoForm = nullptr;
    TAboutForm* AboutForm = nullptr;
    TConvForm* ConvForm = nullptr;
    TClipForm* ClipForm = nullptr;
    TCropForm* CropForm = nullptr;
    TPreview* Preview = nullptr;
    TMenuForm* MenuForm = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls (MainFormUi.cpp): the title list on the left, the preview and menu panels on
    // the right, the gauges and disc settings below; then the actions and their menus.
    void BuildUi();
    void BuildTitleList(QWidget* central, QBoxLayout* top);
    QGroupBox* BuildPreviewBox(QWidget* central);
    QGroupBox* BuildMenuBox(QWidget* central);
    void BuildDiscBar(QWidget* central, QBoxLayout* root);
    void ConnectControls();
    void MakeActions();
    void BuildMenus();
    void ConnectActions();
    // The project was replaced (New, Open, recovery): every control shows it again.
    void ShowProject();
    // The preferences' project settings (standard, skip-menu, chapters, quality) edit the
    // document as they change.
    void BindProjectSettings();
    void SetTitleCommandsEnabled(bool enabled);
    // Empties the list without asking (the last title removed, an empty project shown).
    void ClearTitles();
    // The titles were put back by Undo or Redo: the list, the commands and the gauges follow.
    void TitlesRestored();
    void SetStartEnabled(bool enabled);
    void SetGaugeRanges();
    void FormClose();
    void OpenPage(const QString& address);
    bool LoadMediaLibraries(); // the check before adding files
    void StopButtonClick();
    // Both start commands follow the title list and the drive, and stay off while a run lasts.
    void UpdateStartCommands();
    // Starts the run and returns; the progress dialog's Finished brings its end to RunEnded.
    void RunJob(const TDiscJob& job);
    void RunEnded(const TRunOutcome& outcome, const QString& fromFolder);
    // Before a run writes an image over an existing file: Replace, another name, or Cancel.
    bool MayReplaceImage(TDiscJob& job);
    // Before a new run, an authored disc never burned: "Burn it" (true, Burn Again starts),
    // "Delete it" or "Keep it" (false: the new run goes on); a folder that cannot be deleted is
    // said and sets `cancelled`.
    bool BurnUnburnedInstead(bool& cancelled);
    // The newest work folder beneath the temporary folder whose authored disc was never burned.
    QString UnburnedWorkFolder() const;
    bool FStartAllowed = false;
    bool FDriveCanBurn = false;
    bool FRunActive = false;
    // The run under way, or the last one; it works on a thread of its own and goes before the
    // encoder and the burner it uses.
    std::unique_ptr<TCreationRun> FRun;
    int FRenameRow = -1;
};
