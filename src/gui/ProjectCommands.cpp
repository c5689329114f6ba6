/*
 * Carries out the project commands on the project document and keeps the window title's modified
 * mark in step with its Changed signal. Open, Save and New all end the same way: set the path,
 * mark the document saved, clear the recovery file and, for files, remember the path in the recent
 * list. A 30-second timer writes unsaved state to the recovery store. At start-up OfferRecovery
 * restores it as unsaved changes. Locate swaps a missing source for a probed file and also repairs
 * other titles that were missing from the same folder.
 */
#include "gui/ProjectCommands.h"

#include "gui/UserPrompts.h"
#include "pipeline/AuthoringSession.h"
#include "project/Folders.h"
#include "project/TitleList.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QWidget>

namespace {

const QString kRecentKey = QStringLiteral("RecentProjects");
// The recent list holds at most this many paths, and the oldest ones drop off the end.
constexpr int kMaxRecent = 8;
constexpr int kAutoSaveMs = 30'000;

// A new settings object is made on each call, in the native format and user scope. Every run of
// the program by this user therefore shares one recent list.
QSettings RecentStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"),
                     QStringLiteral("Ordavine"));
}

QString ProjectFilter() {
    return QStringLiteral("Ordavine projects (*.%1)").arg(QLatin1String(kProjectExtension));
}

// The object name lets the action be found by name with findChild.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

// The document is marked saved before anything else, so the title starts without a mark. The
// recovery store exists before the timer starts, so AutoSave always finds it.
TProjectCommands::TProjectCommands(TProjectDocument& document, TAuthoringSession& session,
                                   TProjectView& view, const TGuiContext& gui,
                                   const QString& recoveryFolder, QObject* parent)
    : QObject(parent), FDocument(document), FSession(session), FView(view), FGui(gui) {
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
    // The menu belongs to the window, and it is rebuilt from the stored list each time it is about
    // to show.
    RecentMenu = new QMenu(QStringLiteral("Recent Projects"), &view.ProjectWindow());
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));

    connect(New1, &QAction::triggered, this, &TProjectCommands::New1Click);
    connect(Open1, &QAction::triggered, this, &TProjectCommands::Open1Click);
    connect(Save1, &QAction::triggered, this, &TProjectCommands::Save1Click);
    connect(SaveAs1, &QAction::triggered, this, &TProjectCommands::SaveAs1Click);
    connect(Locate1, &QAction::triggered, this, &TProjectCommands::Locate1Click);
    connect(RecentMenu, &QMenu::aboutToShow, this, &TProjectCommands::BuildRecentMenu);
    // The window title's mark follows every change of the project, wherever it was made.
    connect(&FDocument, &TProjectDocument::Changed, this, &TProjectCommands::NoteChange);

    MarkSaved();
    FRecovery = std::make_unique<TProjectRecovery>(recoveryFolder, FSession.ProgramFolder());
    AutoSaveTimer.setInterval(kAutoSaveMs);
    connect(&AutoSaveTimer, &QTimer::timeout, this, &TProjectCommands::AutoSave);
    AutoSaveTimer.start();
}

TProjectCommands::~TProjectCommands() = default;

TDiscJob TProjectCommands::Current() const {
    return FDocument.ToJob();
}

// Locate is re-evaluated because the selected title may now have a different source.
void TProjectCommands::Apply(const TDiscJob& project) {
    FDocument.Apply(project); // the window shows the project it is handed
    UpdateLocate();
}

bool TProjectCommands::IsModified() const {
    return FDocument.IsModified();
}

void TProjectCommands::MarkSaved() {
    FDocument.MarkSaved();
    NoteChange();
}

// A project with no path and no changes shows only the program name. Otherwise the display name is
// shown, with a leading star while there are unsaved changes.
void TProjectCommands::NoteChange() {
    const bool modified = IsModified();
    const QString& path = FDocument.Path();
    QWidget& window = FView.ProjectWindow();
    if (path.isEmpty() && !modified)
        window.setWindowTitle(QStringLiteral("Ordavine"));
    else
        window.setWindowTitle(
            QStringLiteral("%1%2 - Ordavine")
                .arg(modified ? QStringLiteral("*") : QString(), ProjectDisplayName(path)));
}

bool TProjectCommands::MayDiscardChanges() {
    FView.CommitEdits(); // a rename in progress belongs to the project
    if (!IsModified())
        return true;
    const QMessageBox::StandardButton answer = FGui.Prompts.MessageBox(
        &FView.ProjectWindow(), QStringLiteral("Ordavine"),
        QStringLiteral("Save the changes to the project \"%1\"?")
            .arg(ProjectDisplayName(FDocument.Path())),
        QMessageBox::Question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // A save decides the answer. A failed save, or a Save As the user cancels, returns false, so
    // the caller does not go on.
    if (answer == QMessageBox::Save)
        return Save1Click();
    // Escape and the close box answer Cancel.
    return answer != QMessageBox::Cancel && answer != QMessageBox::NoButton;
}

void TProjectCommands::New1Click() {
    if (!MayDiscardChanges())
        return;
    // The new project starts from a default job. It keeps the current standard and quality, and
    // the session supplies the menu background.
    TDiscJob fresh;
    fresh.Standard = Current().Standard; // the standard is the user's, not the project's
    fresh.Quality = Current().Quality;   // and so is the time they give the conversion
    fresh.Menu.BackgroundImage = FSession.DefaultMenuBackground();
    Apply(fresh);
    // The path is cleared before MarkSaved, so the window shows an untitled project without a
    // mark. The recovery file is cleared because nothing is unsaved.
    FDocument.SetPath(QString());
    MarkSaved();
    FRecovery->Clear();
}

void TProjectCommands::Open1Click() {
    const QString& path = FDocument.Path();
    // The dialog starts in the current project's folder, or in the documents folder for an
    // untitled project.
    QString folder = path.isEmpty() ? DocumentsFolder() : QFileInfo(path).absolutePath();
    const QStringList files = FGui.Prompts.GetOpenFileNames(
        &FView.ProjectWindow(), QStringLiteral("Open Project"), folder, ProjectFilter());
    // Only the first chosen file is opened.
    if (!files.isEmpty())
        Open(files.first());
}

bool TProjectCommands::Open(const QString& path) {
    if (!MayDiscardChanges())
        return false;
    // An absolute path makes the recent list and the window title name the same file with one
    // spelling.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    TDiscJob project;
    QString error;
    // The window changes only after the whole file has been read and checked.
    if (!OpenProjectFile(absolute, project, &error, FSession.ProgramFolder(),
                         FSession.StreamProbe())) {
        Warn(QStringLiteral("Cannot open the project \"%1\":\n%2")
                 .arg(QDir::toNativeSeparators(absolute), error));
        return false;
    }
    // The standard shown before is kept, so that it can be compared with the opened project's
    // standard.
    const TVideoStandard before = FDocument.Standard();
    Apply(project);
    // SetPath comes before MarkSaved, so the refreshed title shows the new name without a mark.
    FDocument.SetPath(absolute);
    MarkSaved();
    FRecovery->Clear();
    RememberRecent(absolute);
    FGui.AppendLog(QStringLiteral("Project opened: ") + absolute);
    // The project keeps its own standard; the user chose the other one, so it is said.
    if (!(project.Standard == before))
        FGui.Prompts.MessageBox(
            &FView.ProjectWindow(), QStringLiteral("Ordavine"),
            QStringLiteral("The project \"%1\" is made for %2, so its disc will be %2 (%3 was "
                           "chosen before).")
                .arg(ProjectDisplayName(absolute), project.Standard.Name, before.Name),
            QMessageBox::Information, QMessageBox::Ok);
    // Missing sources are reported after the project is already shown, and they do not undo the
    // open.
    const QString missing = MissingSourcesMessage(FDocument.Titles());
    if (!missing.isEmpty())
        Warn(missing);
    return true;
}

// Each project is opened in turn, so each may ask about unsaved changes. A project that fails to
// open is not returned in the rest.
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
    // An untitled project goes through Save As to get a path.
    if (FDocument.Path().isEmpty())
        return SaveAs1Click();
    return SaveTo(FDocument.Path());
}

bool TProjectCommands::SaveAs1Click() {
    FView.CommitEdits();
    const QString suggested =
        FDocument.Path().isEmpty()
            ? QDir(DocumentsFolder())
                  .filePath(QStringLiteral("Untitled.") + QLatin1String(kProjectExtension))
            : FDocument.Path();
    const QString chosen = FGui.Prompts.GetSaveFileName(
        &FView.ProjectWindow(), QStringLiteral("Save Project"), suggested, ProjectFilter());
    if (chosen.isEmpty())
        return false;
    // The project extension is ensured and the path made absolute before saving.
    return SaveTo(QFileInfo(WithProjectExtension(chosen)).absoluteFilePath());
}

// On failure the path, the saved mark and the recovery file stay as they were.
bool TProjectCommands::SaveTo(const QString& path) {
    FView.CommitEdits();
    QString error;
    if (!SaveProjectFile(Current(), path, &error, {}, FSession.ProgramFolder())) {
        Warn(QStringLiteral("Cannot save the project \"%1\":\n%2")
                 .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    FDocument.SetPath(path);
    MarkSaved();
    FRecovery->Clear();
    RememberRecent(path);
    return true;
}

void TProjectCommands::Locate1Click() {
    const int s = FView.SelectedTitle();
    if (s < 0)
        return;
    const TVideoFile& title = FDocument.Titles()[s];
    QString folder = QFileInfo(title.Source).absolutePath();
    // The dialog starts at the nearest existing folder. For a source /a/b/c.mkv with /a/b gone,
    // the loop moves from /a/b to /a. It stops at the root or at an empty path.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    QStringList filters = OpenDialogNameFilters();
    filters << QStringLiteral("All files (*)");
    const QStringList chosen = FGui.Prompts.GetOpenFileNames(
        &FView.ProjectWindow(), QStringLiteral("Locate \"%1\"").arg(title.SourceTitleExt), folder,
        filters.join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return;
    // The libraries must be loaded before the chosen file can be probed.
    if (!FSession.LoadLibraries())
        return;
    TVideoFile found;
    QString error;
    if (!FSession.ProbeFile(QFileInfo(chosen.first()).absoluteFilePath(), found, &error)) {
        FGui.ReportFileLoadError(error, chosen.first());
        return;
    }
    // NoteChanged marks the project modified. ShowTitles redraws the list, and UpdateLocate turns
    // Locate off now that the source exists.
    TakeLocated(FDocument.EditTitles()[s], found);
    FDocument.NoteChanged();
    FView.ShowTitles();
    UpdateLocate();
}

void TProjectCommands::TakeLocated(TVideoFile& title, const TVideoFile& found) {
    // The old folder is taken before Source is overwritten, because the sibling search below needs
    // it.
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
    // The trim is clamped to the new file. For example, TimeStart 100 and TimeEnd 120 with a new
    // duration of 90 become 90 and 90, with TrimmedLength 0.
    if (found.Duration > 0 && title.TimeEnd > found.Duration) {
        title.TimeEnd = found.Duration;
        title.TimeStart = std::min(title.TimeStart, title.TimeEnd);
        title.TrimmedLength = title.TimeEnd - title.TimeStart;
    }
    // The crop survives unless it covers the new frame. For example, a new width of 640 with left
    // 400 and right 300 (700 ≥ 640) resets all four sides to 0.
    if (found.SourceWidth != title.SourceWidth || found.SourceHeight != title.SourceHeight) {
        title.SourceWidth = found.SourceWidth;
        title.SourceHeight = found.SourceHeight;
        if (title.CropLeft + title.CropRight >= title.SourceWidth ||
            title.CropTop + title.CropBottom >= title.SourceHeight)
            title.CropLeft = title.CropTop = title.CropRight = title.CropBottom = 0;
    }
    // A moved folder: the other missing titles that sat beside this one are found with it.
    const QString newFolder = QFileInfo(found.Source).absolutePath();
    // Only titles whose source is missing and sat in the old folder are touched. The located title
    // itself now exists and is skipped.
    for (TVideoFile& other : FDocument.EditTitles()) {
        if (QFileInfo(other.Source).isFile() || QFileInfo(other.Source).absolutePath() != oldFolder)
            continue;
        // A sibling is matched by its file name in the new folder, and it is moved only when that
        // file exists.
        const QString candidate = QDir(newFolder).filePath(other.SourceTitleExt);
        if (QFileInfo(candidate).isFile())
            other.Source = candidate;
    }
}

bool TProjectCommands::CheckSourcesBeforeRun() {
    const QString missing = MissingSourcesMessage(FDocument.Titles());
    if (missing.isEmpty())
        return true;
    Warn(missing);
    return false;
}

void TProjectCommands::AutoSave() {
    // Once everything is saved, any recovery file left from earlier edits is dropped.
    if (!IsModified()) {
        FRecovery->Clear();
        return;
    }
    QString error;
    if (!FRecovery->Write(Current(), FDocument.Path(), &error))
        FGui.AppendLog(QStringLiteral("Cannot keep the unsaved project for recovery: ") + error);
}

void TProjectCommands::OfferRecovery() {
    // Each call offers only the first orphan, and the others stay where they are.
    const QStringList orphans = FRecovery->Orphans();
    if (orphans.isEmpty())
        return;
    const QString orphan = orphans.first();
    TDiscJob project;
    QString path, error;
    if (!TProjectRecovery::Read(orphan, project, &path, &error, FSession.ProgramFolder())) {
        FGui.AppendLog(QStringLiteral("Unreadable recovery file ") + orphan + QStringLiteral(": ") +
                       error);
        // An unreadable recovery file is removed so that it is not offered again.
        TProjectRecovery::Remove(orphan);
        return;
    }
    const QMessageBox::StandardButton answer = FGui.Prompts.MessageBox(
        &FView.ProjectWindow(), QStringLiteral("Ordavine"),
        QStringLiteral("Ordavine did not close properly last time. Restore the unsaved changes to "
                       "the project \"%1\" (%2 titles)?")
            .arg(ProjectDisplayName(path))
            .arg(project.Titles.size()),
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // Restored changes are unsaved changes: compared with the project file as it stands.
        TDiscJob onDisk;
        // The saved file is applied and marked saved first, so the restored project that follows
        // counts as modified against it. With no path, or with an unreadable file, ForgetSaved
        // leaves no saved state to match.
        FDocument.SetPath(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath());
        if (!FDocument.Path().isEmpty() &&
            OpenProjectFile(FDocument.Path(), onDisk, nullptr, FSession.ProgramFolder())) {
            Apply(onDisk);
            MarkSaved();
        } else {
            FDocument.ForgetSaved();
        }
        Apply(project);
        NoteChange();
        // The restored state goes into this session's own recovery file before the orphan is
        // removed.
        AutoSave(); // the restored state is ours to keep now
        const QString missing = MissingSourcesMessage(FDocument.Titles());
        if (!missing.isEmpty())
            Warn(missing);
    }
    // The orphan is removed whatever the answer was.
    TProjectRecovery::Remove(orphan);
}

QStringList TProjectCommands::RecentProjects() const {
    return RecentStore().value(kRecentKey).toStringList();
}

void TProjectCommands::RememberRecent(const QString& path) {
    // For example, the list [a, b, c] with b remembered becomes [b, a, c], and anything past the
    // eighth entry is cut.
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
        // Projects whose file no longer exists are listed but disabled.
        a->setEnabled(QFileInfo(path).isFile());
        // The path is captured by value. clear() deletes the old actions each time the menu is
        // rebuilt.
        connect(a, &QAction::triggered, this, [this, path] { Open(path); });
    }
    if (recent.isEmpty())
        RecentMenu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void TProjectCommands::UpdateLocate() {
    const int s = FView.SelectedTitle();
    // Locate is on only for a selection inside the list whose source is not an existing file.
    Locate1->setEnabled(s >= 0 && s < FDocument.Titles().size() &&
                        !QFileInfo(FDocument.Titles()[s].Source).isFile());
}

void TProjectCommands::Warn(const QString& text) {
    FGui.Prompts.MessageBox(&FView.ProjectWindow(), QStringLiteral("Ordavine"), text,
                            QMessageBox::Warning, QMessageBox::Ok);
}
