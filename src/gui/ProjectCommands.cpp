#include "gui/ProjectCommands.h"

#include "gui/MainForm.h"
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "project/Folders.h"
#include "gui/Settings.h"
#include "project/TitleList.h"
#include "gui/UserPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableWidget>

namespace {

const QString kRecentKey = QStringLiteral("RecentProjects");
constexpr int kMaxRecent = 8;
constexpr int kAutoSaveMs = 30'000;

QSettings RecentStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"),
                     QStringLiteral("Ordavine"));
}

QString ProjectFilter() {
    return QStringLiteral("Ordavine projects (*.%1)").arg(QLatin1String(kProjectExtension));
}

QAction* MakeAction(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

TProjectCommands::TProjectCommands(TMainForm& form, const QString& recoveryFolder)
    : QObject(&form), FForm(form) {
    setObjectName(QStringLiteral("ProjectCommands"));
    New1 = MakeAction(this, "New1", QStringLiteral("New"));
    Open1 = MakeAction(this, "Open1", QStringLiteral("Open..."));
    Save1 = MakeAction(this, "Save1", QStringLiteral("Save"));
    SaveAs1 = MakeAction(this, "SaveAs1", QStringLiteral("Save As..."));
    Locate1 = MakeAction(this, "Locate1", QStringLiteral("Locate..."));
    New1->setShortcut(QKeySequence::New);
    Save1->setShortcut(QKeySequence::Save);
    SaveAs1->setShortcut(QKeySequence::SaveAs);
    // Ctrl+O already adds video files; opening a project takes Ctrl+Shift+O.
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    RecentMenu = new QMenu(QStringLiteral("Recent Projects"), &form);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));

    // The project commands head the File menu; "Locate..." joins the title commands.
    QMenu* file =
        form.menuBar()->actions().isEmpty() ? nullptr : form.menuBar()->actions().first()->menu();
    if (file) {
        QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
        file->insertActions(first, {New1, Open1});
        file->insertMenu(first, RecentMenu);
        file->insertActions(first, {Save1, SaveAs1});
        file->insertSeparator(first);
    }
    if (form.ListMenu)
        form.ListMenu->addAction(Locate1);

    connect(New1, &QAction::triggered, this, &TProjectCommands::New1Click);
    connect(Open1, &QAction::triggered, this, &TProjectCommands::Open1Click);
    connect(Save1, &QAction::triggered, this, &TProjectCommands::Save1Click);
    connect(SaveAs1, &QAction::triggered, this, &TProjectCommands::SaveAs1Click);
    connect(Locate1, &QAction::triggered, this, &TProjectCommands::Locate1Click);
    connect(RecentMenu, &QMenu::aboutToShow, this, &TProjectCommands::BuildRecentMenu);
    connect(form.sgList, &QTableWidget::currentCellChanged, this, [this] { UpdateLocate(); });

    MarkSaved();
    FRecovery = std::make_unique<TProjectRecovery>(recoveryFolder);
    AutoSaveTimer.setInterval(kAutoSaveMs);
    connect(&AutoSaveTimer, &QTimer::timeout, this, &TProjectCommands::AutoSave);
    AutoSaveTimer.start();
    // Some changes (preferences, dialogs) reach the project without passing a refresh of the
    // window; a light check each second keeps the title's mark true for them as well.
    FChangeTimer.setInterval(1000);
    connect(&FChangeTimer, &QTimer::timeout, this, &TProjectCommands::NoteChange);
    FChangeTimer.start();
}

TProjectCommands::~TProjectCommands() = default;

TDiscJob TProjectCommands::Current() const {
    TDiscJob p;
    p.Titles = FForm.VideoFiles;
    p.Menu = FForm.MenuSettings;
    if (FForm.SettingsForm) {
        p.Standard = TVideoStandard::Of(FForm.SettingsForm->IsPAL());
        p.SkipMenu = FForm.SettingsForm->cbSkipMenu->isChecked();
    }
    p.DiscType = FForm.cmbDVDType->currentIndex() == 1 ? TDiscType::DVD9 : TDiscType::DVD5;
    p.VolumeLabel = FForm.edDiskTitle->text();
    p.ChapterMinutes = FForm.SettingsForm ? FForm.SettingsForm->spnChapters->value() : FChapterMinutes;
    p.Quality = FForm.SettingsForm ? (FForm.SettingsForm->BestQuality() ? TQuality::Best : TQuality::Fast)
                                   : FQuality;
    return p;
}

void TProjectCommands::Apply(const TDiscJob& project) {
    if (FForm.SettingsForm) {
        FForm.SettingsForm->cmbNormType->setCurrentIndex(project.Standard.IsPAL() ? 1 : 0);
        FForm.SettingsForm->cbSkipMenu->setChecked(project.SkipMenu);
    }
    FForm.cmbDVDType->setCurrentIndex(project.DiscType == TDiscType::DVD9 ? 1 : 0);
    FForm.edDiskTitle->setText(project.VolumeLabel);
    FChapterMinutes = project.ChapterMinutes;
    FQuality = project.Quality;
    if (FForm.SettingsForm) {
        FForm.SettingsForm->spnChapters->setValue(project.ChapterMinutes);
        FForm.SettingsForm->cmbQuality->setCurrentIndex(project.Quality == TQuality::Best ? 1 : 0);
    }
    FForm.MenuSettings = project.Menu;
    if (project.Titles.isEmpty()) {
        FForm.ClearAll1Click();
    } else {
        // The titles as they were saved, then the command states of an add, which follow them.
        FForm.VideoFiles = project.Titles;
        FForm.AddFiles({});
        FForm.RefreshList();
        FForm.SelectTitle(0);
    }
    FForm.UpdateEstimatedOutputSize();
    FForm.UpdateMenuPreview();
    UpdateLocate();
}

bool TProjectCommands::IsModified() const {
    return ProjectToJson(Current(), ProjectPath) != FSaved;
}

void TProjectCommands::MarkSaved() {
    FSaved = ProjectToJson(Current(), ProjectPath);
    NoteChange();
}

void TProjectCommands::NoteChange() {
    const bool modified = IsModified();
    if (ProjectPath.isEmpty() && !modified)
        FForm.setWindowTitle(QStringLiteral("Ordavine"));
    else
        FForm.setWindowTitle(
            QStringLiteral("%1%2 - Ordavine")
                .arg(modified ? QStringLiteral("*") : QString(), ProjectDisplayName(ProjectPath)));
}

bool TProjectCommands::MayDiscardChanges() {
    FForm.edDestinationTitleExit(); // a rename in progress belongs to the project
    if (!IsModified())
        return true;
    const QMessageBox::StandardButton answer = Prompts().MessageBox(
        &FForm, QStringLiteral("Ordavine"),
        QStringLiteral("Save the changes to the project \"%1\"?")
            .arg(ProjectDisplayName(ProjectPath)),
        QMessageBox::Question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save)
        return Save1Click();
    // Escape and the close box answer Cancel.
    return answer != QMessageBox::Cancel && answer != QMessageBox::NoButton;
}

void TProjectCommands::New1Click() {
    if (!MayDiscardChanges())
        return;
    TDiscJob fresh;
    fresh.Standard = Current().Standard; // the standard is the user's, not the project's
    fresh.Quality = Current().Quality;   // and so is the time they give the conversion
    fresh.Menu.BackgroundImage =
        FirstMenuBackground(ProgramFolder() + QStringLiteral("menu-backgrounds/"));
    Apply(fresh);
    ProjectPath.clear();
    MarkSaved();
    FRecovery->Clear();
}

void TProjectCommands::Open1Click() {
    QString folder =
        ProjectPath.isEmpty() ? DocumentsFolder() : QFileInfo(ProjectPath).absolutePath();
    const QStringList files =
        Prompts().GetOpenFileNames(&FForm, QStringLiteral("Open Project"), folder, ProjectFilter());
    if (!files.isEmpty())
        Open(files.first());
}

bool TProjectCommands::Open(const QString& path) {
    if (!MayDiscardChanges())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    TDiscJob project;
    QString error;
    // The window changes only after the whole file has been read and checked.
    if (!OpenProjectFile(absolute, project, &error)) {
        Warn(QStringLiteral("Cannot open the project \"%1\":\n%2")
                 .arg(QDir::toNativeSeparators(absolute), error));
        return false;
    }
    Apply(project);
    ProjectPath = absolute;
    MarkSaved();
    FRecovery->Clear();
    RememberRecent(absolute);
    AppendEventsLog(QStringLiteral("Project opened: ") + absolute);
    const QString missing = MissingSourcesMessage(FForm.VideoFiles);
    if (!missing.isEmpty())
        Warn(missing);
    return true;
}

QStringList TProjectCommands::OpenProjectsAmong(const QStringList& files) {
    QStringList rest;
    for (const QString& f : files) {
        if (IsProjectPath(f))
            Open(f);
        else
            rest << f;
    }
    return rest;
}

bool TProjectCommands::Save1Click() {
    if (ProjectPath.isEmpty())
        return SaveAs1Click();
    return SaveTo(ProjectPath);
}

bool TProjectCommands::SaveAs1Click() {
    FForm.edDestinationTitleExit();
    const QString suggested =
        ProjectPath.isEmpty()
            ? QDir(DocumentsFolder())
                  .filePath(QStringLiteral("Untitled.") + QLatin1String(kProjectExtension))
            : ProjectPath;
    const QString chosen = Prompts().GetSaveFileName(&FForm, QStringLiteral("Save Project"),
                                                     suggested, ProjectFilter());
    if (chosen.isEmpty())
        return false;
    return SaveTo(QFileInfo(WithProjectExtension(chosen)).absoluteFilePath());
}

bool TProjectCommands::SaveTo(const QString& path) {
    FForm.edDestinationTitleExit();
    QString error;
    if (!SaveProjectFile(Current(), path, &error)) {
        Warn(QStringLiteral("Cannot save the project \"%1\":\n%2")
                 .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    ProjectPath = path;
    MarkSaved();
    FRecovery->Clear();
    RememberRecent(path);
    return true;
}

void TProjectCommands::Locate1Click() {
    const int s = FForm.SelectedTitle();
    if (s < 0)
        return;
    TVideoFile& title = FForm.VideoFiles[s];
    QString folder = QFileInfo(title.Source).absolutePath();
    while (!folder.isEmpty() && !QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    QStringList filters = OpenDialogNameFilters();
    filters << QStringLiteral("All files (*)");
    const QStringList chosen = Prompts().GetOpenFileNames(
        &FForm, QStringLiteral("Locate \"%1\"").arg(title.SourceTitleExt), folder,
        filters.join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return;
    if (!FForm.FFEncoder.LoadAVLib(ProgramFolder() + QStringLiteral("LibAV")))
        return;
    TVideoFile found;
    if (!ProbeTitle(FForm.FFEncoder.Decoder, QFileInfo(chosen.first()).absoluteFilePath(), found)) {
        ReportFileLoadError(FForm.FFEncoder.Decoder.LastErrMsg(), chosen.first());
        return;
    }
    // The title keeps everything the user set on it, as far as the file found allows.
    const QString oldFolder = QFileInfo(title.Source).absolutePath();
    title.Source = found.Source;
    title.SourceTitleExt = found.SourceTitleExt;
    title.Duration = found.Duration;
    if (title.LengthUnknown) { // it ran to the file's end: to the new file's end, as far as known
        title.LengthUnknown = found.LengthUnknown;
        title.TimeEnd = found.TimeEnd;
        title.TimeStart = std::min(title.TimeStart, title.TimeEnd);
        title.TrimmedLength = title.TimeEnd - title.TimeStart;
    }
    if (found.Duration > 0 && title.TimeEnd > found.Duration) {
        title.TimeEnd = found.Duration;
        title.TimeStart = std::min(title.TimeStart, title.TimeEnd);
        title.TrimmedLength = title.TimeEnd - title.TimeStart;
    }
    if (found.SourceWidth != title.SourceWidth || found.SourceHeight != title.SourceHeight) {
        title.SourceWidth = found.SourceWidth;
        title.SourceHeight = found.SourceHeight;
        if (title.CropLeft + title.CropRight >= title.SourceWidth ||
            title.CropTop + title.CropBottom >= title.SourceHeight)
            title.CropLeft = title.CropTop = title.CropRight = title.CropBottom = 0;
    }
    // A moved folder: the other missing titles that sat beside this one are found with it.
    const QString newFolder = QFileInfo(found.Source).absolutePath();
    for (TVideoFile& other : FForm.VideoFiles) {
        if (QFileInfo(other.Source).isFile() || QFileInfo(other.Source).absolutePath() != oldFolder)
            continue;
        const QString candidate = QDir(newFolder).filePath(other.SourceTitleExt);
        if (QFileInfo(candidate).isFile())
            other.Source = candidate;
    }
    FForm.RefreshList();
    FForm.UpdateEstimatedOutputSize();
    FForm.UpdateMenuPreview();
    UpdateLocate();
}

bool TProjectCommands::CheckSourcesBeforeRun() {
    const QString missing = MissingSourcesMessage(FForm.VideoFiles);
    if (missing.isEmpty())
        return true;
    Warn(missing);
    return false;
}

void TProjectCommands::AutoSave() {
    if (!IsModified()) {
        FRecovery->Clear();
        return;
    }
    QString error;
    if (!FRecovery->Write(Current(), ProjectPath, &error))
        AppendEventsLog(QStringLiteral("Cannot keep the unsaved project for recovery: ") + error);
}

void TProjectCommands::OfferRecovery() {
    const QStringList orphans = FRecovery->Orphans();
    if (orphans.isEmpty())
        return;
    const QString orphan = orphans.first();
    TDiscJob project;
    QString path, error;
    if (!TProjectRecovery::Read(orphan, project, &path, &error)) {
        AppendEventsLog(QStringLiteral("Unreadable recovery file ") + orphan +
                        QStringLiteral(": ") + error);
        TProjectRecovery::Remove(orphan);
        return;
    }
    const QMessageBox::StandardButton answer = Prompts().MessageBox(
        &FForm, QStringLiteral("Ordavine"),
        QStringLiteral("Ordavine did not close properly last time. Restore the unsaved changes to "
                       "the project \"%1\" (%2 titles)?")
            .arg(ProjectDisplayName(path))
            .arg(project.Titles.size()),
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // Restored changes are unsaved changes: compared with the project file as it stands.
        TDiscJob onDisk;
        ProjectPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
        if (!ProjectPath.isEmpty() && OpenProjectFile(ProjectPath, onDisk, nullptr)) {
            Apply(onDisk);
            MarkSaved();
        } else {
            FSaved.clear();
        }
        Apply(project);
        NoteChange();
        AutoSave(); // the restored state is ours to keep now
        const QString missing = MissingSourcesMessage(FForm.VideoFiles);
        if (!missing.isEmpty())
            Warn(missing);
    }
    TProjectRecovery::Remove(orphan);
}

QStringList TProjectCommands::RecentProjects() const {
    return RecentStore().value(kRecentKey).toStringList();
}

void TProjectCommands::RememberRecent(const QString& path) {
    QStringList recent = RecentProjects();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kMaxRecent)
        recent.removeLast();
    RecentStore().setValue(kRecentKey, recent);
}

void TProjectCommands::BuildRecentMenu() {
    RecentMenu->clear();
    const QStringList recent = RecentProjects();
    for (const QString& path : recent) {
        QAction* a = RecentMenu->addAction(ProjectDisplayName(path));
        a->setToolTip(path);
        a->setStatusTip(path);
        a->setEnabled(QFileInfo(path).isFile());
        connect(a, &QAction::triggered, this, [this, path] { Open(path); });
    }
    if (recent.isEmpty())
        RecentMenu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void TProjectCommands::UpdateLocate() {
    const int s = FForm.SelectedTitle();
    Locate1->setEnabled(s >= 0 && !QFileInfo(FForm.VideoFiles[s].Source).isFile());
}

void TProjectCommands::Warn(const QString& text) {
    Prompts().MessageBox(&FForm, QStringLiteral("Ordavine"), text, QMessageBox::Warning,
                         QMessageBox::Ok);
}
