// The main window as a router: start-up, the dialogs handed over, closing, drops, the gauges and
// the menu preview. The controls are built in MainFormUi.cpp, the title commands live in
// TitleCommands.cpp and the run commands in RunCommands.cpp.
#include "gui/MainForm.h"

#include "gui/AboutForm.h"
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "gui/MenuForm.h"
#include "gui/Preview.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/UserPrompts.h"
#include "pipeline/MenuLayout.h"
#include "project/Estimate.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

TMainForm::TMainForm() {
    setObjectName(QStringLiteral("MainForm"));
    BuildUi();
    BuildMenus();
    TPreviewWidgets widgets;
    widgets.panPreview = panPreview;
    widgets.panPlayerArea = panPlayerArea;
    widgets.PlayButton = PlayButton;
    widgets.StopButton = StopButton;
    widgets.SnapshotButton = SnapshotButton;
    widgets.VideoTrackBar = VideoTrackBar;
    widgets.VolumeTrackBar = VolumeTrackBar;
    widgets.lblPlayTime = lblPlayTime;
    widgets.JPEG1 = JPEG1;
    widgets.BMP1 = BMP1;
    Preview = new TPreview(
        VideoFiles, [this] { return SelectedTitle(); }, widgets, this);
    Preview->ExecDialog = [](QDialog& d) { return Prompts().ExecDialog(d); };
    connect(Item12, &QAction::triggered, Preview, &TPreview::SnapshotButtonClick);
    FFLogger = new TFFLogger(this);
    connect(FFLogger, &TFFLogger::OnLog, this, &TMainForm::FFLoggerLog);
}

TMainForm::~TMainForm() {
    // Before the list it watches goes.
    delete Project;
    Project = nullptr;
    MenuPreview.Clear();
}

void TMainForm::SetDialogs(TSettingsForm* settings, TFileInfoForm* fileInfo, TAboutForm* about,
                           TConvForm* conv) {
    ConvForm = conv;
    SettingsForm = settings;
    if (settings)
        settings->BuildSpeedList = [this](QComboBox& list) {
            const auto medium = static_cast<int>(Burner.DiscIs());
            list.addItems(SpeedListEntries(medium, Burner.MaxWriteSpeed(), [this](int request) {
                Burner.SetDeviceSpeed(0, static_cast<std::uint16_t>(request));
                return static_cast<int>(Burner.WriteSpeed());
            }));
        };
    if (settings)
        Preview->SnapshotFolder = settings->ScreenShotsPath;
    FileInfoForm = fileInfo;
    AboutForm = about;
}

QString TMainForm::SnapshotFolder() const {
    return Preview->SnapshotFolder;
}

void TMainForm::FormCreate() {
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QStringLiteral("Ordavine"));
    setWindowTitle(QStringLiteral("Ordavine"));
    if (ErrorReporter())
        ErrorReporter()->LoggerHistory = QStringList{QStringLiteral("FFLOGGER HISTORY:")};
    cmbDVDTypeChange();
    sgList->setColumnWidth(0, 132);
    sgList->setColumnWidth(1, 92);
    sgList->setColumnWidth(2, 87);
    sgList->setColumnWidth(3, std::max(40, sgList->viewport()->width() - 132 - 92 - 87));

    const QString program = ProgramFolder();
    if (!FFEncoder.AVLibLoaded() && !FFEncoder.LoadAVLib(program + QStringLiteral("LibAV"))) {
        ReportError(FFEncoder.LastErrMsg(), QStringLiteral("CLM_FFAVLibLoad"));
        AppendEventsLog(FFEncoder.LastErrMsg());
        return;
    }

    // The drives, the virtual recorder last; its images go to the default work folder until a
    // run points it at the preferences' temporary folder.
    Burner.SetCacheSize(32);
    Burner.SetUDFBridge(false);
    Burner.ListDrives();
    Burner.SetUpForDriveList(
        QFile::encodeName(DocumentsFolder() + QStringLiteral("/Parvenor/Ordavine/Output"))
            .toStdString());
    for (int i = 0; i < std::min<int>(Burner.DeviceCount(), 256); ++i)
        cmbDrives->addItem(QString::fromStdString(Burner.GetDeviceName(i)));
    if (cmbDrives->count() > 0) {
        cmbDrives->setCurrentIndex(0);
        cmbDrivesChange();
    }
    connect(cmbDrives, &QComboBox::activated, this, &TMainForm::cmbDrivesChange);

    GettingStartedImage->setPixmap(QPixmap(program + QStringLiteral("/common-data/gs.bmp")));
    const QString preview = program + QStringLiteral("/common-data/preview.bmp");
    if (QFileInfo::exists(preview))
        imgPlayerArea->setPixmap(QPixmap(preview));
    else
        panPlayerArea->hide();

    MenuSettings = TMenuSettings();
    MenuSettings.BackgroundImage =
        FirstMenuBackground(program + QStringLiteral("menu-backgrounds/"));
    UpdateMenuPreview();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Project && !Project->MayDiscardChanges()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
    StopButtonClick();
    if (SettingsForm) {
        SettingsForm->ScreenShotsPath = Preview->SnapshotFolder;
        SettingsForm->SaveSettings();
    }
    MenuPreview.Clear();
}

void TMainForm::StopButtonClick() {
    if (Preview)
        Preview->StopButtonClick();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Anywhere on the window: a project file opens (the list itself also takes video files).
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsProjectPath(url.toLocalFile())) {
            event->acceptProposedAction();
            return;
        }
    QMainWindow::dragEnterEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    AddFilesFromOutside(files);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edDestinationTitle && event->type() == QEvent::FocusOut &&
        !edDestinationTitle->isHidden())
        edDestinationTitleExit();
    if ((watched == sgList->viewport() || watched == GettingStartedPanel) &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
                files << url.toLocalFile(); // folders too: their videos are added
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        // The add runs its own event loop while it probes; the drag source is answered first.
        if (event->type() == QEvent::Drop)
            QMetaObject::invokeMethod(
                this, [this, files] { AddFilesFromOutside(files); }, Qt::QueuedConnection);
        return true;
    }
    if ((watched == SizeLine || watched == OutSizeLine) && event->type() == QEvent::Resize) {
        SetGaugeRanges();
        UpdateEstimatedOutputSize(); // the values were clipped to the old ranges
    }
    if (watched == panDVDMenu && event->type() == QEvent::Resize)
        UpdateMenuPreview(); // labels and font follow the panel's size
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::UpdateEstimatedOutputSize() {
    const TEstimate e = EstimateOutputSize(VideoFiles, cmbDVDType->currentIndex());
    if (e.Failed)
        ReportError(QStringLiteral("Error updating Size Line"),
                    QStringLiteral("CLM_UpdateSizeLine"));
    EstimatedOutputSize = e.Size;
    SizeLine->setValue(std::min(EstimatedOutputSize, SizeLine->maximum()));
    SizeLine->Caption = QString::number(EstimatedOutputSize) + QStringLiteral(" MB");
    OutSizeLine->setValue(std::min(e.Overflow, OutSizeLine->maximum()));
    OutSizeLine->Caption = cmbDVDType->currentText();
    SizeLine->update();
    OutSizeLine->update();
    if (Project)
        Project->NoteChange();
}

void TMainForm::cmbDVDTypeChange() {
    SetGaugeRanges();
    UpdateEstimatedOutputSize();
}

void TMainForm::SetGaugeRanges() {
    const int capacity = DiscCapacity[cmbDVDType->currentIndex() == 1 ? 1 : 0];
    SizeLine->setMaximum(capacity);
    // Widths mean something only once the window is laid out; until then the layout's share
    // stands in, and the resize that comes with the first showing sets the real range.
    const bool laidOut = SizeLine->isVisible() && OutSizeLine->isVisible();
    OutSizeLine->setMaximum(OverflowGaugeMaximum(capacity, laidOut ? SizeLine->width() : 0,
                                                 laidOut ? OutSizeLine->width() : 0));
}

void TMainForm::UpdateMenuPreview() {
    for (int i = 0; i < 3; ++i)
        MenuColors[i] = ColorOfName(MenuSettings.ColorName[i]);
    imgMenuPreview->setGeometry(panDVDMenu->rect());
    MenuPreview.BuildLabels(panDVDMenu, VideoFiles, MenuSettings.FontName, MenuSettings.FontSize,
                            MenuColors, SettingsForm && !SettingsForm->IsPAL() ? 480 : 576);
    if (QFileInfo::exists(MenuSettings.BackgroundImage)) {
        imgMenuPreview->setPixmap(QPixmap(MenuSettings.BackgroundImage));
        lblTheme->setText(ThemeCaption(MenuSettings.BackgroundImage));
    }
    if (Project)
        Project->NoteChange();
}

void TMainForm::FFLoggerLog(quint64 threadId, const QString& message, int level) {
    if (ErrorReporter())
        ErrorReporter()->FFLoggerLog(threadId, message, level);
}

void TMainForm::EventsLog1Click() {
    if (EventsLog())
        Prompts().ExecDialog(*EventsLog());
}

void TMainForm::Preferences1Click() {
    if (SettingsForm)
        Prompts().ExecDialog(*SettingsForm);
}

void TMainForm::About1Click() {
    if (AboutForm)
        Prompts().ExecDialog(*AboutForm);
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::OpenPage(const QString& address) {
    if (!address.isEmpty())
        OpenUrlOrSay(this, QUrl(address));
}

void TMainForm::Help2Click() {
    OpenPage(ErrorReporter() ? ErrorReporter()->Endpoints.OnlineGuide : QString());
}

void TMainForm::Support1Click() {
    OpenPage(ErrorReporter() ? ErrorReporter()->Endpoints.SupportPage : QString());
}

void TMainForm::ProductPage1Click() {
    OpenPage(ErrorReporter() ? ErrorReporter()->Endpoints.HomePage : QString());
}

void TMainForm::Item22Click() {
    OpenUrlOrSay(this, QUrl::fromLocalFile(SnapshotFolder()));
}

void TMainForm::Item32Click() {
    const QString dir =
        Prompts().GetExistingDirectory(this, QStringLiteral("Select folder"), SnapshotFolder());
    if (!dir.isEmpty())
        Preview->SnapshotFolder = dir;
}

void TMainForm::DVDMenu1Click() {
    if (!MenuForm)
        return;
    MenuForm->Prepare(VideoFiles, SettingsForm && !SettingsForm->IsPAL() ? 480 : 576);
    Prompts().ExecDialog(*MenuForm); // OK takes the design over, Cancel leaves it
    UpdateMenuPreview();
}

void TMainForm::PrevBackgroundButtonClick() {
    MenuSettings.BackgroundImage = AdjacentBackground(
        ProgramFolder() + QStringLiteral("menu-backgrounds/"), MenuSettings.BackgroundImage, -1);
    UpdateMenuPreview();
}

void TMainForm::NextBackgroundButtonClick() {
    MenuSettings.BackgroundImage = AdjacentBackground(
        ProgramFolder() + QStringLiteral("menu-backgrounds/"), MenuSettings.BackgroundImage, +1);
    UpdateMenuPreview();
}
