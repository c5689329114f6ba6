// The title commands of the main window: add (from the dialog, the command line or a drop),
// remove, clear, rename in place, move, crop, trim and file information, and the list they show in.
#include "gui/MainForm.h"

#include "gui/ClipForm.h"
#include "gui/CropForm.h"
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "gui/FileInfo.h"
#include "gui/Preview.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/TitleAdder.h"
#include "gui/TitleHistory.h"
#include "gui/TracksForm.h"
#include "gui/UserPrompts.h"
#include "project/Folders.h"
#include "project/TitleList.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>

// Switches the buttons and menu actions that act on a title all together; callers pass whether the
// list holds any title, so an empty list leaves none of them active.
void TMainForm::SetTitleCommandsEnabled(bool enabled) {
    EditButton->setEnabled(enabled);
    ClipButton->setEnabled(enabled);
    TracksButton->setEnabled(enabled);
    for (QAction* a : {Remove1, ClearAll1, Rename1, MoveUp1, MoveDown1, EditVideo1, EditVideo2,
                       ClipVideo1, ClipVideo2, Tracks1, Tracks2, FileInformation1})
        a->setEnabled(enabled);
}

// The table's current row counts only when it names an existing title. With no current cell (row
// -1) or a row past the list's end, the result is -1, which every command here treats as nothing
// selected.
int TMainForm::SelectedTitle() const {
    const int row = sgList->currentRow();
    return row >= 0 && row < VideoFiles.size() ? row : -1;
}

// Out-of-range indexes are ignored. The current column is kept, and column 0 is used when there is
// none (-1).
void TMainForm::SelectTitle(int index) {
    if (index >= 0 && index < VideoFiles.size())
        sgList->setCurrentCell(index, std::max(0, sgList->currentColumn()));
}

// Brings the table in line with the title list: it sets the row count, then fills the five columns
// of each row, reusing cells that already exist and creating only the missing ones, so the
// repeated calls during an add do not rebuild the whole table.
void TMainForm::RefreshList() {
    static const QIcon fileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const int current = sgList->currentRow();
    // Shrinking the row count drops the rows past the list's end together with their cells.
    sgList->setRowCount(static_cast<int>(VideoFiles.size()));
    for (int i = 0; i < VideoFiles.size(); ++i) {
        const TVideoFile& f = VideoFiles[i];
        auto set = [this, i](int column, const QString& text, Qt::Alignment align) {
            QTableWidgetItem* item = sgList->item(i, column);
            if (!item) {
                item = new QTableWidgetItem;
                sgList->setItem(i, column, item);
            }
            item->setText(text);
            item->setTextAlignment(align);
            return item;
        };
        set(0, f.SourceTitleExt, Qt::AlignLeft | Qt::AlignVCenter)->setIcon(fileIcon);
        set(0, f.SourceTitleExt, Qt::AlignLeft | Qt::AlignVCenter)->setToolTip(f.Source);
        set(1, QStringLiteral("%1x%2").arg(f.SourceWidth).arg(f.SourceHeight), Qt::AlignCenter);
        set(2, TitleDurationText(f), Qt::AlignCenter);
        set(3, f.DestinationTitle, Qt::AlignLeft | Qt::AlignVCenter);
        set(4, TracksSummary(f.Tracks), Qt::AlignLeft | Qt::AlignVCenter);
        // A title whose source has gone (a project from another machine) stays, marked.
        const bool missing = !f.Source.isEmpty() && !QFileInfo(f.Source).isFile();
        for (int column = 0; column < sgList->columnCount(); ++column)
            sgList->item(i, column)->setForeground(missing ? QBrush(Qt::red) : QBrush());
        // For a missing source this replaces the source-path tooltip set above on the first
        // column.
        if (missing)
            sgList->item(i, 0)->setToolTip(QStringLiteral("Missing: ") + f.Source);
    }
    // If the current row lay past the new end because titles were removed, the last row becomes
    // current. With an empty list this asks for row -1, so nothing is current.
    if (current >= VideoFiles.size())
        sgList->setCurrentCell(static_cast<int>(VideoFiles.size()) - 1, 0);
    sgList->viewport()->update();
}

// Loads the decoding libraries on demand. On failure the error goes to the report form and to the
// log, and false tells the caller to stop.
bool TMainForm::LoadMediaLibraries() {
    if (Session.LoadLibraries())
        return true;
    Gui.ReportError(Session.LibrariesError(), QStringLiteral("CLM_FFLoadAVLib2"));
    Gui.AppendLog(Session.LibrariesError());
    return false;
}

// Remembers the first chosen file and its folder in the settings, so the next open dialog starts
// there. The size estimate and menu preview are refreshed even when the dialog was cancelled.
void TMainForm::AddButtonClick() {
    if (!LoadMediaLibraries())
        return;
    const QString folder = SettingsForm ? SettingsForm->OpenVideoDialogPath : QString();
    QStringList filters = OpenDialogNameFilters();
    filters << QStringLiteral("All files (*)");
    const QStringList files = Gui.Prompts.GetOpenFileNames(
        this, QStringLiteral("Open file"), folder, filters.join(QStringLiteral(";;")));
    if (!files.isEmpty()) {
        if (SettingsForm) {
            SettingsForm->LastAddedFile = files.first();
            SettingsForm->OpenVideoDialogPath = QFileInfo(files.first()).absolutePath();
        }
        AddFiles(files);
    }
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

void TMainForm::AddFiles(const QStringList& files) {
    // One title set holds at most 99 titles; refuse the whole addition rather than cut it short.
    if (!TAuthoringSession::RoomForTitles(VideoFiles.size(), files.size())) {
        // The check is all-or-nothing: the message reports how many titles the list has and how
        // many were refused, and nothing is added.
        Gui.Prompts.MessageBox(
            this, QStringLiteral("Ordavine"),
            QStringLiteral(
                "A DVD holds at most %1 titles. The list has %2, so these %3 cannot be added.")
                .arg(kMaxDiscTitles)
                .arg(VideoFiles.size())
                .arg(files.size()),
            QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    ListPages->setCurrentWidget(sgList);
    SetStartEnabled(true);
    Item12->setEnabled(true);
    // The list from before the add is kept so that the whole add, however many files it brings,
    // undoes as one history step.
    const TVideoFiles before = VideoFiles;
    // Probing runs off the GUI thread; the list grows as the files come in, repainted now and
    // then rather than per file, so that a thousand files do not cost a thousand repaints.
    TTitleAdder adder(this);
    adder.Probes = FFEncoder.Probes();
    QElapsedTimer sinceRefresh;
    sinceRefresh.start();
    QStringList unknownLength;
    // Runs on the GUI thread for each file that loaded, in list order. It captures locals by
    // reference; they outlive every call because Run does not return until handling has ended.
    adder.OnTitle = [&](const TVideoFile& title) {
        VideoFiles.push_back(title);
        Document.NoteChanged();
        if (title.LengthUnknown)
            unknownLength << QDir::toNativeSeparators(title.Source);
        // Repaints at most once every 200 ms. Titles that arrive in between appear at the next
        // repaint or at the one after Run.
        if (sinceRefresh.elapsed() >= 200) {
            RefreshList();
            sinceRefresh.restart();
        }
    };
    QList<TAddFailure> failures;
    // Each failure is logged between blank lines and kept for a single summary after the add,
    // instead of a dialog per file.
    adder.OnFailed = [this, &failures](const QString& path, const QString& message) {
        Gui.AppendLog(QString());
        Gui.AppendLog(QStringLiteral("***File load error: ") + message);
        Gui.AppendLog(QString());
        failures.push_back({path, message});
    };
    // Blocks in a local event loop until every file is handled or the user cancels. Titles taken
    // over before a cancel stay in the list.
    adder.Run(files);
    // The step is named after the number of files asked for, not the number added. Record leaves
    // no step when no title came in, for example when every file failed.
    History->Record(files.size() == 1 ? QStringLiteral("Add Title") : QStringLiteral("Add Titles"),
                    before);
    RefreshList();
    // Selects the first title when no valid row is current, as after adding to an empty list.
    if (SelectedTitle() < 0 && !VideoFiles.isEmpty())
        SelectTitle(0);
    // The title commands follow the list as it is now, whether the add succeeded or not.
    SetTitleCommandsEnabled(!VideoFiles.isEmpty());
    TellFailedFiles(failures, files.size());
    if (!unknownLength.isEmpty()) {
        const QString notice = TTitleAdder::UnknownLengthNotice(unknownLength);
        Gui.AppendLog(notice);
        Gui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), notice, QMessageBox::Information,
                               QMessageBox::Ok);
    }
}

// Logs one summary of the failed files and shows it. When every failure has a plain reason, it is
// a plain warning. Otherwise a Details… button opens the error report with the path and decoder
// message of each failure that has no plain reason.
void TMainForm::TellFailedFiles(const QList<TAddFailure>& failures, qsizetype count) {
    if (failures.isEmpty())
        return;
    const QString summary = TTitleAdder::FailureSummary(failures, count);
    Gui.AppendLog(summary);
    // Files the user can do something about are only told; a failure with no plain reason may
    // be the program's own fault, and its report is one click away.
    QStringList faults;
    for (const TAddFailure& f : failures)
        if (TTitleAdder::PlainReason(f.Path, f.Message).isEmpty())
            faults << QDir::toNativeSeparators(f.Path) + QStringLiteral(": ") + f.Message;
    if (faults.isEmpty()) {
        Gui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), summary, QMessageBox::Warning,
                               QMessageBox::Ok);
        return;
    }
    const int choice =
        Gui.Prompts.Choose(this, QStringLiteral("Ordavine"), summary, QMessageBox::Warning,
                           {QStringLiteral("OK"), QStringLiteral("Details…")}, 0);
    // Choose returns the index of the pressed button; index 1 is Details….
    if (choice == 1)
        Gui.ReportError(QStringLiteral("Error loading file\n") + faults.join(QLatin1Char('\n')),
                        QStringLiteral("CLM_DecoderLoadFile"));
}

void TMainForm::AddFilesFromOutside(const QStringList& given) {
    // What OpenProjectsAmong leaves is what gets added; when it leaves nothing, the media
    // libraries are not even loaded.
    const QStringList files = Project ? Project->OpenProjectsAmong(given) : given;
    if (files.isEmpty())
        return;
    if (!LoadMediaLibraries())
        return;
    QStringList paths;
    // ExpandAddPaths turns the given paths into the files to add, and each one is made absolute
    // before the add.
    for (const QString& f : ExpandAddPaths(files))
        paths << QFileInfo(f).absoluteFilePath();
    if (SettingsForm && !paths.isEmpty())
        SettingsForm->LastAddedFile = paths.first();
    AddFiles(paths);
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

void TMainForm::Remove1Click() {
    const int selected = SelectedTitle();
    if (!VideoFiles.isEmpty() && selected >= 0) {
        const TVideoFiles before = VideoFiles;
        // Removing the only title goes through ClearTitles, so the commands are disabled as they
        // are for Clear All. That path returns before the trailing updates because ClearTitles
        // already does them.
        if (VideoFiles.size() == 1) {
            ClearTitles();
            History->Record(QStringLiteral("Remove"), before);
            return;
        }
        VideoFiles.removeAt(selected);
        Document.NoteChanged();
        History->Record(QStringLiteral("Remove"), before);
        RefreshList();
        // The same row stays selected, or the new last row: removing row 2 of 3 selects row 1.
        SelectTitle(std::min<int>(selected, static_cast<int>(VideoFiles.size()) - 1));
    }
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

// Asks first. Answering No or closing the box leaves both the list and the history alone.
void TMainForm::ClearAll1Click() {
    if (VideoFiles.isEmpty())
        return;
    const QMessageBox::StandardButton answer = Gui.Prompts.MessageBox(
        this, QStringLiteral("Ordavine"),
        QStringLiteral("Remove all %1 titles from the list? Edit › Undo brings them back.")
            .arg(VideoFiles.size()),
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const TVideoFiles before = VideoFiles;
    ClearTitles();
    History->Record(QStringLiteral("Clear All"), before);
}

// Empties the titles through the document without recording history; the callers record the step.
// Item12 stays enabled, as AddFiles also enables it.
void TMainForm::ClearTitles() {
    Document.SetTitles({});
    RefreshList();
    SetTitleCommandsEnabled(false);
    Item12->setEnabled(true);
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}

// Opens the inline editor over the Destination cell of the selected row, extended one pixel above
// and below. The row is kept in FRenameRow so the edit lands on it even if the selection moves
// before editing ends.
void TMainForm::Rename1Click() {
    const int row = SelectedTitle();
    if (row < 0)
        return;
    FRenameRow = row;
    const QRect cell = sgList->visualRect(sgList->model()->index(row, 3));
    edDestinationTitle->setGeometry(cell.left(), cell.top() - 1, sgList->columnWidth(3),
                                    cell.height() + 2);
    edDestinationTitle->setText(VideoFiles[row].DestinationTitle);
    edDestinationTitle->show();
    edDestinationTitle->setFocus();
    edDestinationTitle->selectAll();
}

void TMainForm::edDestinationTitleExit() {
    // Once the editor is hidden, a second call returns here, so the text cannot be applied twice.
    if (!!edDestinationTitle->isHidden())
        return;
    // Falls back to the selected row when FRenameRow no longer names a title. A rename to the same
    // text leaves no history step, because Record skips unchanged lists.
    const int row =
        FRenameRow >= 0 && FRenameRow < VideoFiles.size() ? FRenameRow : SelectedTitle();
    FRenameRow = -1;
    edDestinationTitle->hide();
    if (row >= 0) {
        const TVideoFiles before = VideoFiles;
        VideoFiles[row].DestinationTitle = edDestinationTitle->text();
        Document.NoteChanged();
        History->Record(QStringLiteral("Rename"), before);
        RefreshList();
    }
    UpdateMenuPreview();
}

void TMainForm::MoveUp1Click() {
    const int s = SelectedTitle();
    // Needs a selected title that is not already first; the selection follows the moved title.
    if (VideoFiles.size() >= 2 && s > 0) {
        const TVideoFiles before = VideoFiles;
        SwapTitles(VideoFiles, s, s - 1);
        Document.NoteChanged();
        History->Record(QStringLiteral("Move Up"), before);
        RefreshList();
        SelectTitle(s - 1);
    }
    UpdateMenuPreview();
}

void TMainForm::MoveDown1Click() {
    const int s = SelectedTitle();
    // Needs a selected title that is not already last; the selection follows the moved title.
    if (VideoFiles.size() >= 2 && s >= 0 && s < VideoFiles.size() - 1) {
        const TVideoFiles before = VideoFiles;
        SwapTitles(VideoFiles, s, s + 1);
        Document.NoteChanged();
        History->Record(QStringLiteral("Move Down"), before);
        RefreshList();
        SelectTitle(s + 1);
    }
    UpdateMenuPreview();
}

void TMainForm::FileInformation1Click() {
    const int s = SelectedTitle();
    // Does nothing without a selected title or before the file information form exists.
    if (s < 0 || !FileInfoForm)
        return;
    FileInfoForm->ShowFor(FFEncoder.Decoder, VideoFiles[s], Document.Standard());
}

void TMainForm::EditButtonClick() {
    // The dialogs edit the selected title where it is.
    if (CropForm && SelectedTitle() >= 0) {
        const TVideoFiles before = VideoFiles;
        Preview->EditButtonClick(*CropForm);
        Document.NoteChanged();
        History->Record(QStringLiteral("Crop"), before);
    }
}

void TMainForm::TracksClick() {
    const int row = SelectedTitle();
    if (row < 0)
        return;
    TTracksForm form(Gui, this);
    const TVideoFiles before = VideoFiles;
    // Edit returns true only when the dialog was accepted with a valid and different choice, so
    // only then is the document marked and a step recorded.
    if (form.Edit(VideoFiles[row])) {
        Document.NoteChanged();
        History->Record(QStringLiteral("Tracks"), before);
        RefreshList();
        UpdateEstimatedOutputSize();
    }
}

void TMainForm::ClipButtonClick() {
    // Works like crop: the trim dialog edits the selected title in place, and an unchanged list
    // leaves no history step.
    if (ClipForm && SelectedTitle() >= 0) {
        const TVideoFiles before = VideoFiles;
        Preview->ClipButtonClick(*ClipForm);
        Document.NoteChanged();
        History->Record(QStringLiteral("Trim"), before);
    }
}

// Reshows the list after the titles were replaced as a whole. The old current row is clamped into
// the new list: row 5 becomes row 2 when three titles remain.
void TMainForm::TitlesRestored() {
    const int selected = sgList->currentRow();
    if (!VideoFiles.isEmpty())
        ListPages->setCurrentWidget(sgList);
    RefreshList();
    if (!VideoFiles.isEmpty())
        SelectTitle(std::clamp(selected, 0, static_cast<int>(VideoFiles.size()) - 1));
    SetTitleCommandsEnabled(!VideoFiles.isEmpty());
    if (Project)
        Project->UpdateLocate();
    UpdateEstimatedOutputSize();
    UpdateMenuPreview();
}
