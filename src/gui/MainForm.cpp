// The main window as a router: start-up, the dialogs handed over, closing, drops, the gauges and
// the menu preview. The controls are built in MainFormUi.cpp, the title commands live in
// TitleCommands.cpp and the run commands in RunCommands.cpp.
#include "gui/MainForm.h"

#include "gui/AboutForm.h"
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "gui/MenuForm.h"
#include "pipeline/MenuPictures.h"
#include "gui/Preview.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/TitleHistory.h"
#include "gui/UserPrompts.h"
#include "pipeline/MenuLayout.h"
#include "pipeline/SizePlan.h"
#include "project/Estimate.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

// VideoFiles and MenuSettings are bound here to the document's own titles and menu, so every later
// edit through them is an edit of the document. Preview is made only after BuildUi and BuildMenus,
// because it takes the player, the snapshot button and the JPEG and BMP actions, and those members
// stay null until the builders have run.
TMainForm::TMainForm(TAuthoringSession& session, TProjectDocument& document, const TGuiContext& gui)
    : Gui(gui), Session(session), Document(document), VideoFiles(document.EditTitles()),
      MenuSettings(document.EditMenu()), FFEncoder(session.Encoder()), Burner(session.Burner()) {
    setObjectName(QStringLiteral("MainForm"));
    History = new TTitleHistory(document, this);
    History->OnRestored = [this] { TitlesRestored(); };
    BuildUi();
    BuildMenus();
    TPreviewWidgets widgets;
    widgets.Player = PreviewArea;
    widgets.panPlayerArea = panPlayerArea;
    widgets.SnapshotButton = SnapshotButton;
    widgets.JPEG1 = JPEG1;
    widgets.BMP1 = BMP1;
    // The preview asks for the selected row through a callback each time it needs one, rather than
    // keeping an index, so it always follows the list's current selection.
    Preview = new TPreview(
        VideoFiles, [this] { return SelectedTitle(); }, widgets, this);
    // Dialogs that the preview opens go through the shared prompts, so prompts handed in by tests
    // answer these dialogs too.
    Preview->ExecDialog = [this](QDialog& d) { return Gui.Prompts.ExecDialog(d); };
    Preview->Sinks = Gui.EditingSinks();
    connect(Item12, &QAction::triggered, Preview, &TPreview::SnapshotButtonClick);
    FFLogger = new TFFLogger(this);
    connect(FFLogger, &TFFLogger::OnLog, this, &TMainForm::FFLoggerLog);
    connect(&Document, &TProjectDocument::Replaced, this, &TMainForm::ShowProject);
}

void TMainForm::SetProjectCommands(TProjectCommands* project) {
    Project = project;
    // The project commands head the File menu; "Locate..." joins the title commands.
    QMenu* file = menuBar()->actions().isEmpty() ? nullptr : menuBar()->actions().first()->menu();
    if (file) {
        // Each insert goes before the menu's former first entry, so New, Open, the recent list,
        // Save, Save As and a separator end up above the old entries in that order. With an empty
        // menu, first is null and the entries are appended.
        QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
        file->insertActions(first, {project->New1, project->Open1});
        file->insertMenu(first, project->RecentMenu);
        file->insertActions(first, {project->Save1, project->SaveAs1});
        file->insertSeparator(first);
    }
    ListMenu->addAction(project->Locate1);
    // Locate's state is checked again whenever the title list's current cell moves. The project is
    // the connection's context, so the connection ends when the project is deleted.
    connect(sgList, &QTableWidget::currentCellChanged, project,
            [project] { project->UpdateLocate(); });
}

void TMainForm::ShowProject() {
    // Another project: the steps that made this one cannot be undone into it.
    History->Clear();
    const TDiscJob& project = Document.ToJob();
    if (SettingsForm) {
        // In both standard lists, index 0 is NTSC and 1 is PAL. For quality, index 1 means Best
        // and 0 means Fast.
        SettingsForm->cmbNormType->setCurrentIndex(project.Standard.IsPAL() ? 1 : 0);
        SettingsForm->cbSkipMenu->setChecked(project.SkipMenu);
        SettingsForm->spnChapters->setValue(project.ChapterMinutes);
        SettingsForm->cmbQuality->setCurrentIndex(project.Quality == TQuality::Best ? 1 : 0);
    }
    cmbDVDType->setCurrentIndex(project.DiscType == TDiscType::DVD9 ? 1 : 0);
    cmbStandard->setCurrentIndex(project.Standard.IsPAL() ? 1 : 0);
    edDiskTitle->setText(project.VolumeLabel);
    if (VideoFiles.isEmpty()) {
        ClearTitles();
    } else {
        // The titles as they were saved, then the command states of an add, which follow them.
        AddFiles({});
        RefreshList();
        SelectTitle(0);
    }
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

void TMainForm::BindProjectSettings() {
    TSettingsForm* s = SettingsForm;
    // The controls are filled from the document before the connections below exist, so filling
    // them does not write back into the document or call ChooseStandard.
    s->cmbNormType->setCurrentIndex(Document.Standard().IsPAL() ? 1 : 0);
    cmbStandard->setCurrentIndex(Document.Standard().IsPAL() ? 1 : 0);
    s->cbSkipMenu->setChecked(Document.SkipMenu());
    s->spnChapters->setValue(Document.ChapterMinutes());
    s->cmbQuality->setCurrentIndex(Document.Quality() == TQuality::Best ? 1 : 0);
    connect(s->cmbNormType, &QComboBox::currentIndexChanged, this,
            [this, s] { ChooseStandard(s->IsPAL()); });
    connect(s->cbSkipMenu, &QCheckBox::toggled, this,
            [this](bool skip) { Document.SetSkipMenu(skip); });
    connect(s->spnChapters, &QSpinBox::valueChanged, this,
            [this](int minutes) { Document.SetChapterMinutes(minutes); });
    connect(s->cmbQuality, &QComboBox::currentIndexChanged, this,
            [this, s] { Document.SetQuality(s->BestQuality() ? TQuality::Best : TQuality::Fast); });
}

void TMainForm::ChooseStandard(bool pal) {
    // A new project that holds nothing yet takes the standard as its starting point: choosing one
    // is not a change that a question at exit should be about.
    const bool untouched =
        Document.Path().isEmpty() && Document.Titles().isEmpty() && !Document.IsModified();
    Document.SetStandard(TVideoStandard::Of(pal));
    if (untouched && Document.IsModified())
        Document.MarkSaved();
    // Both lists are set whichever one the choice came from, so the two always agree.
    cmbStandard->setCurrentIndex(pal ? 1 : 0);
    if (SettingsForm)
        SettingsForm->cmbNormType->setCurrentIndex(pal ? 1 : 0);
    UpdateMenuPreview(); // the labels sit on a frame of the standard's height
}

void TMainForm::ShowTitles() {
    RefreshList();
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

TMainForm::~TMainForm() {
    // Before the list it watches goes.
    delete Project;
    Project = nullptr;
    MenuPreview.Clear();
}

void TMainForm::SetDialogs(TSettingsForm* settings, TFileInfoForm* fileInfo, TAboutForm* about,
                           TConvForm* conv) {
    // Any of the dialogs may be null; each step that needs the settings form checks for it first.
    ConvForm = conv;
    SettingsForm = settings;
    if (settings)
        BindProjectSettings();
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
    // The reporter's logger history is replaced by a list holding only its header line.
    if (Gui.Reporter)
        Gui.Reporter->LoggerHistory = QStringList{QStringLiteral("FFLOGGER HISTORY:")};
    // Sets the gauge ranges and makes the first estimate before any library or drive is loaded.
    cmbDVDTypeChange();
    sgList->setColumnWidth(0, 132);
    sgList->setColumnWidth(1, 92);
    sgList->setColumnWidth(2, 87);
    // The last column takes what the viewport leaves after the three fixed widths, but never less
    // than 40 pixels. For example, a 400-pixel viewport gives 400 − 311 = 89, and a 330-pixel one
    // gives 40.
    sgList->setColumnWidth(3, std::max(40, sgList->viewport()->width() - 132 - 92 - 87));

    const QString program = Session.ProgramFolder();
    // Without the media libraries nothing further is set up (no drives, pictures or default menu),
    // and the error is both reported and logged.
    if (!Session.LoadLibraries()) {
        Gui.ReportError(Session.LibrariesError(), QStringLiteral("CLM_FFAVLibLoad"));
        Gui.AppendLog(Session.LibrariesError());
        return;
    }

    // The drives, the virtual recorder last; its images go to the default work folder until a
    // run points it at the preferences' temporary folder.
    Session.OpenDrives();
    Session.PutImagesIn(DocumentsFolder() + QStringLiteral("/Parvenor/Ordavine/Output"));
    cmbDrives->addItems(Session.DriveNames().mid(0, 256));
    if (cmbDrives->count() > 0) {
        cmbDrives->setCurrentIndex(0);
        // The handler is called directly because setCurrentIndex does not emit activated, the only
        // signal connected to it, and that connection is made only afterwards.
        cmbDrivesChange();
    }
    connect(cmbDrives, &QComboBox::activated, this, &TMainForm::cmbDrivesChange);

    GettingStartedImage->setPixmap(QPixmap(program + QStringLiteral("/common-data/gs.bmp")));
    const QString preview = program + QStringLiteral("/common-data/preview.bmp");
    // Without the preview picture, the whole player area is hidden instead of showing an empty
    // frame.
    if (QFileInfo::exists(preview))
        imgPlayerArea->setPixmap(QPixmap(preview));
    else
        panPlayerArea->hide();

    TMenuSettings menu;
    menu.BackgroundImage = Session.DefaultMenuBackground();
    Document.SetMenu(menu);
    UpdateMenuPreview();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The window stays open when the user does not agree to drop unsaved changes. Without project
    // commands, it closes without asking.
    if (Project && !Project->MayDiscardChanges()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
    // Playback is stopped, and the preview's current snapshot folder is copied into the
    // preferences before they are saved.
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
    // Only existing regular files are passed on; unlike a drop on the list, folders are left out.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    AddFilesFromOutside(files);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the rename box commits the rename, but only while the box is shown.
    if (watched == edDestinationTitle && event->type() == QEvent::FocusOut &&
        !edDestinationTitle->isHidden())
        edDestinationTitleExit();
    // Drag enter, drag move and drop on the list or the getting-started panel all get the same URL
    // check, so the cursor shows that a drop will be accepted exactly when it would add something.
    if ((watched == sgList->viewport() || watched == GettingStartedPanel) &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
                files << url.toLocalFile(); // folders too: their videos are added
        // With nothing usable, returning false lets the event go on to the watched widget.
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        // The add runs its own event loop while it probes; the drag source is answered first.
        if (event->type() == QEvent::Drop)
            QMetaObject::invokeMethod(
                this, [this, files] { AddFilesFromOutside(files); }, Qt::QueuedConnection);
        // All three event types stop here, so the widget never handles these drags itself.
        return true;
    }
    if ((watched == SizeLine || watched == OutSizeLine) && event->type() == QEvent::Resize) {
        // The overflow gauge's range depends on both gauges' widths, so a resize of either one
        // recomputes it.
        SetGaugeRanges();
        UpdateEstimatedOutputSize(); // the values were clipped to the old ranges
    }
    if (watched == panDVDMenu && event->type() == QEvent::Resize)
        UpdateMenuPreview(); // labels and font follow the panel's size
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::UpdateEstimatedOutputSize() {
    // The size plan the run's checks go by: each title at the rates the encoder will use, the
    // menu and the disc's structure; an empty list counts nothing.
    TDiscJob job = Document.ToJob();
    job.Titles = VideoFiles;
    job.DiscType = cmbDVDType->currentIndex() == 1 ? TDiscType::DVD9 : TDiscType::DVD5;
    const TSizePlan plan = PlanDiscSize(job);
    EstimatedOutputSize = SizeMB(plan.DiscBytes);
    // The overflow is the MB above capacity. For example, 4200 MB planned on a 4000 MB disc gives
    // 200, and any plan within capacity gives 0.
    const int overflow = std::max(0, EstimatedOutputSize - SizeMB(plan.CapacityBytes));
    // Both bars are clamped to their maximum, while the first gauge's caption shows the full
    // estimate.
    SizeLine->setValue(std::min(EstimatedOutputSize, SizeLine->maximum()));
    SizeLine->Caption = QString::number(EstimatedOutputSize) + QStringLiteral(" MB");
    OutSizeLine->setValue(std::min(overflow, OutSizeLine->maximum()));
    OutSizeLine->Caption = cmbDVDType->currentText();
    // update repaints the captions even when the clamped value has not changed.
    SizeLine->update();
    OutSizeLine->update();
}

void TMainForm::cmbDVDTypeChange() {
    SetGaugeRanges();
    UpdateEstimatedOutputSize();
}

void TMainForm::SetGaugeRanges() {
    const int capacity = SizeMB(
        DiscCapacityBytes(cmbDVDType->currentIndex() == 1 ? TDiscType::DVD9 : TDiscType::DVD5));
    SizeLine->setMaximum(capacity);
    // Widths mean something only once the window is laid out; until then the layout's share
    // stands in, and the resize that comes with the first showing sets the real range.
    const bool laidOut = SizeLine->isVisible() && OutSizeLine->isVisible();
    OutSizeLine->setMaximum(OverflowGaugeMaximum(capacity, laidOut ? SizeLine->width() : 0,
                                                 laidOut ? OutSizeLine->width() : 0));
}

void TMainForm::UpdateMenuPreview() {
    // The three menu colours are resolved again from their names on every refresh.
    for (int i = 0; i < 3; ++i)
        MenuColors[i] = ColorOfName(MenuSettings.ColorName[i]);
    imgMenuPreview->setGeometry(panDVDMenu->rect());
    QList<double> shapes;
    // Each title's shape guess goes, together with the menu's aspect setting, into MenuIsWide,
    // which chooses the wide or the narrow form of the design.
    for (const TVideoFile& f : VideoFiles)
        shapes << TitleShapeGuess(f);
    MenuPreview.SetDesign(MenuSettings.Style, MenuIsWide(MenuSettings.Aspect, shapes),
                          MenuSettings.BackgroundImage);
    // The labels are built again on the panel each time, placed against the frame height of the
    // current standard.
    MenuPreview.BuildLabels(panDVDMenu, VideoFiles, MenuSettings.FontName, MenuSettings.FontSize,
                            MenuColors, Document.Standard().FrameHeight);
    // When the background file is missing, the previous picture and theme caption stay in place.
    if (QFileInfo::exists(MenuSettings.BackgroundImage)) {
        imgMenuPreview->setPixmap(QPixmap(MenuSettings.BackgroundImage));
        lblTheme->setText(ThemeCaption(MenuSettings.BackgroundImage));
    }
}

void TMainForm::FFLoggerLog(quint64 threadId, const QString& message, int level) {
    // Decoder log lines reach only the reporter; with no reporter they are dropped.
    if (Gui.Reporter)
        Gui.Reporter->FFLoggerLog(threadId, message, level);
}

void TMainForm::EventsLog1Click() {
    if (Gui.Log)
        Gui.Prompts.ExecDialog(*Gui.Log);
}

void TMainForm::Preferences1Click() {
    if (SettingsForm)
        Gui.Prompts.ExecDialog(*SettingsForm);
}

void TMainForm::About1Click() {
    if (AboutForm)
        Gui.Prompts.ExecDialog(*AboutForm);
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::OpenPage(const QString& address) {
    // An empty address, such as when there is no reporter, opens nothing.
    if (!address.isEmpty())
        OpenUrlOrSay(Gui.Prompts, this, QUrl(address));
}

void TMainForm::Help2Click() {
    OpenPage(Gui.Reporter ? Gui.Reporter->Endpoints.OnlineGuide : QString());
}

void TMainForm::Support1Click() {
    OpenPage(Gui.Reporter ? Gui.Reporter->Endpoints.SupportPage : QString());
}

void TMainForm::ProductPage1Click() {
    OpenPage(Gui.Reporter ? Gui.Reporter->Endpoints.HomePage : QString());
}

void TMainForm::Item22Click() {
    // Opens the snapshot folder, as a local-file URL, in the system's handler, or tells the user
    // why it could not.
    OpenUrlOrSay(Gui.Prompts, this, QUrl::fromLocalFile(SnapshotFolder()));
}

void TMainForm::Item32Click() {
    const QString dir =
        Gui.Prompts.GetExistingDirectory(this, QStringLiteral("Select folder"), SnapshotFolder());
    // A cancelled folder dialog returns an empty string, which keeps the current folder.
    if (!dir.isEmpty())
        Preview->SnapshotFolder = dir;
}

void TMainForm::DVDMenu1Click() {
    // Without a menu dialog, nothing is prepared, marked changed or refreshed.
    if (!MenuForm)
        return;
    MenuForm->Prepare(VideoFiles, Document.Standard().FrameHeight);
    // OK takes the design over, Cancel leaves it; the pictures chosen go with their titles.
    if (Gui.Prompts.ExecDialog(*MenuForm) == QDialog::Accepted) {
        const QVector<int64_t> times = MenuForm->PictureTimes();
        TVideoFiles titles = VideoFiles;
        // Picture times are paired with titles by index, up to the shorter of the two lists. For
        // example, three titles and two times update only titles 0 and 1.
        for (qsizetype i = 0; i < titles.size() && i < times.size(); ++i)
            titles[i].MenuPictureTime = times[i];
        // SetTitles is called only when a time actually differs, so an unchanged list is not
        // written back.
        if (titles != VideoFiles)
            Document.SetTitles(titles);
    }
    Document.NoteChanged();
    UpdateMenuPreview();
}

void TMainForm::PrevBackgroundButtonClick() {
    TMenuSettings menu = Document.Menu();
    // The background steps one image back within the session's background folder. The menu is
    // copied, changed and set through the document rather than edited through MenuSettings.
    menu.BackgroundImage = AdjacentBackground(Session.BackgroundFolder(), menu.BackgroundImage, -1);
    Document.SetMenu(menu);
    UpdateMenuPreview();
}

void TMainForm::NextBackgroundButtonClick() {
    TMenuSettings menu = Document.Menu();
    // +1 steps to the next background in the same folder, through the same copy-and-set path.
    menu.BackgroundImage = AdjacentBackground(Session.BackgroundFolder(), menu.BackgroundImage, +1);
    Document.SetMenu(menu);
    UpdateMenuPreview();
}
