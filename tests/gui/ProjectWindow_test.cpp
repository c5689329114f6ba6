/*
 * Drives the main window and its project commands through the fixture's scripted prompts, which
 * supply answers for open and save dialogs and message boxes and record every message shown. The
 * tests check saving and reopening a project, dropping a project file on the window, the
 * unsaved-changes question on close, refusal of an invalid file, marking and relocating a moved
 * clip, crash recovery, and the desktop type registration. Each fixture test calls Start() before
 * touching Main() or Project(). AddAndEdit gives every test the same modified two-title project to
 * work from.
 */
#include "gui/MainForm.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>

class ProjectWindowTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QStringList ClipFiles;

    void SetUp() override {
        TAppFixture::SetUp();
        // The accented name puts non-ASCII text through paths and titles. The 640x360 second clip
        // sets the picture height that the bad crop in ABadFileChangesNothing goes beyond.
        ClipFiles << MakeTestClip(Clips.path(), QStringLiteral("Fête d'été.mp4"), 2.0)
                  << MakeTestClip(Clips.path(), QStringLiteral("wide.mkv"), 1.5, 640, 360);
        // An empty path means a clip was not made, so the test stops here instead of failing later
        // on a missing file.
        ASSERT_FALSE(ClipFiles.contains(QString()));
    }

    // This dereferences Main().Project, so it is only usable after Start().
    TProjectCommands& Project() { return *Main().Project; }

    // Two titles with the edits a user makes in the dialogs, and the disc settings changed.
    void AddAndEdit() {
        TMainForm& m = Main();
        // The queued answers are taken by the next open dialog, so both clips come in through one
        // Add.
        Prompts.OpenFileAnswers << ClipFiles;
        m.AddButtonClick();
        ASSERT_EQ(m.VideoFiles.size(), 2);
        m.VideoFiles[0].DestinationTitle = QStringLiteral("Fête — 夏");
        m.VideoFiles[0].TimeStart = 500'000;
        m.VideoFiles[0].TimeEnd = 1'500'000;
        // The trimmed length is TimeEnd - TimeStart, 1,500,000 - 500,000 = 1,000,000, which the
        // list later shows as 00:00:01.
        m.VideoFiles[0].TrimmedLength = 1'000'000;
        m.VideoFiles[1].CropLeft = 80;
        m.VideoFiles[1].CropRight = 80;
        m.VideoFiles[1].AspectRatio = 3;
        m.MenuSettings.ColorName[1] = QStringLiteral("yellow");
        m.edDiskTitle->setText(QStringLiteral("FETE"));
        m.cmbDVDType->setCurrentIndex(1);
        // Index 1 of the norm list is the one that IsPAL() reports after reopening, so the project
        // must carry it.
        App->SettingsForm->cmbNormType->setCurrentIndex(1);
        // The fields above were written straight into VideoFiles, so the list and the menu preview
        // are redrawn to match them.
        m.RefreshList();
        m.UpdateMenuPreview();
    }

    // This counts matches instead of testing for any, so a question asked twice shows up as a
    // count of 2.
    int MessagesContaining(const QString& text) const {
        int n = 0;
        for (const QString& m : Prompts.Messages)
            n += m.contains(text) ? 1 : 0;
        return n;
    }
};

TEST_F(ProjectWindowTest, SaveNewOpenAndTheTitleMark) {
    Start();
    TMainForm& m = Main();
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Ordavine"));
    AddAndEdit();
    // Quality is changed after the snapshot's edits; the reopen later expects Best back, so
    // quality belongs to the project.
    App->SettingsForm->cmbQuality->setCurrentIndex(1); // Best
    EXPECT_EQ(m.windowTitle(), QStringLiteral("*Untitled - Ordavine"));
    const TDiscJob edited = Project().Current();

    const QString path = Clips.filePath(QStringLiteral("Fête"));
    // The answer has no extension; the file checked next has ".ordavine" added.
    Prompts.SaveFileAnswers << path; // the extension is added
    ASSERT_TRUE(Project().Save1Click());
    EXPECT_TRUE(QFileInfo(path + QStringLiteral(".ordavine")).isFile());
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Fête - Ordavine"));
    EXPECT_EQ(Project().RecentProjects(), QStringList{path + QStringLiteral(".ordavine")});

    m.edDiskTitle->setText(QStringLiteral("CHANGED"));
    Project().NoteChange();
    EXPECT_EQ(m.windowTitle(), QStringLiteral("*Fête - Ordavine"));
    // Discard lets New drop the "CHANGED" title without saving it.
    Prompts.Answer = QMessageBox::Discard;
    Project().New1Click();
    EXPECT_TRUE(m.VideoFiles.isEmpty());
    EXPECT_EQ(m.edDiskTitle->text(), QStringLiteral("Video DVD"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Ordavine"));
    // Quality is put back to the first entry so that only the opened file can restore Best.
    App->SettingsForm->cmbQuality->setCurrentIndex(0);

    // Opened by a drop on the window, as a double-click or the command line would.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path + QStringLiteral(".ordavine"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &enter);
    // A real drag only reaches the drop if the window accepts the enter event.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &drop);
    // Equality with the snapshot shows that the file, and not the "CHANGED" state, was loaded.
    EXPECT_TRUE(Project().Current() == edited);
    EXPECT_EQ(m.sgList->item(0, 3)->text(), QStringLiteral("Fête — 夏"));
    EXPECT_EQ(m.sgList->item(0, 2)->text(), QStringLiteral("00:00:01"));
    EXPECT_TRUE(m.EditButton->isEnabled());
    EXPECT_EQ(m.cmbDVDType->currentIndex(), 1);
    EXPECT_TRUE(App->SettingsForm->IsPAL());
    EXPECT_TRUE(App->SettingsForm->BestQuality()) << "the project's quality comes back";
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Fête - Ordavine"));
    EXPECT_FALSE(Project().IsModified());
}

TEST_F(ProjectWindowTest, ClosingWithUnsavedChangesAsks) {
    Start();
    TMainForm& m = Main();
    m.show();
    AddAndEdit();
    Prompts.Answer = QMessageBox::Cancel;
    // Cancel keeps the window open and the titles in place, and the question names the untitled
    // project once.
    EXPECT_FALSE(m.close());
    EXPECT_EQ(m.VideoFiles.size(), 2);
    EXPECT_EQ(MessagesContaining(QStringLiteral("Save the changes to the project \"Untitled\"?")),
              1);

    // Save, but the save dialog is cancelled: the window stays.
    Prompts.Answer = QMessageBox::Save;
    // Answer is still Save, but no save path is queued, so the save dialog gets no file and the
    // close is refused.
    EXPECT_FALSE(m.close());
    const QString path = Clips.filePath(QStringLiteral("closing.ordavine"));
    Prompts.SaveFileAnswers << path;
    // With a path queued, the same Save answer writes the file and the close goes through.
    EXPECT_TRUE(m.close());
    TDiscJob saved;
    // The file is read back with OpenProjectFile instead of the window, so the check does not
    // depend on the window's own open path.
    ASSERT_TRUE(OpenProjectFile(path, saved, nullptr));
    EXPECT_EQ(saved.Titles, m.VideoFiles);
}

TEST_F(ProjectWindowTest, ABadFileChangesNothing) {
    Start();
    TMainForm& m = Main();
    AddAndEdit();
    const TDiscJob before = Project().Current();
    const QString bad = Clips.filePath(QStringLiteral("bad.ordavine"));
    TDiscJob p = before;
    // The picture is 360 lines high, so a 400-line bottom crop cannot be valid.
    p.Titles[1].CropBottom = 400; // more than the 360 lines of the picture
    // Written by hand: the program refuses to save it.
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // ProjectToJson writes the job as given; the window's save would refuse it.
    ASSERT_GT(file.write(ProjectToJson(p, bad)), 0);
    file.close();
    Prompts.Answer = QMessageBox::Discard;
    // Discard answers any unsaved-changes question, so the refusal comes from the file's content
    // and not from the prompt.
    EXPECT_FALSE(Project().Open(bad));
    // The error names the field by its JSON path, with the title index counted from zero.
    EXPECT_EQ(MessagesContaining(QStringLiteral("field \"titles[1].crop\"")), 1);
    EXPECT_TRUE(Project().Current() == before);
    EXPECT_EQ(m.windowTitle(), QStringLiteral("*Untitled - Ordavine"));
}

TEST_F(ProjectWindowTest, MissingSourceIsMarkedAndRefusedUntilLocated) {
    Start();
    TMainForm& m = Main();
    AddAndEdit();
    const QString path = Clips.filePath(QStringLiteral("p.ordavine"));
    Prompts.SaveFileAnswers << path;
    ASSERT_TRUE(Project().SaveAs1Click());
    // The clip moves to another folder behind the program's back.
    QTemporaryDir moved;
    const QString newPlace = moved.filePath(QStringLiteral("wide.mkv"));
    ASSERT_TRUE(QFile::rename(ClipFiles[1], newPlace));

    // Cleared so that the counts below cover only what the open reports.
    Prompts.Messages.clear();
    Project().New1Click();
    ASSERT_TRUE(Project().Open(path));
    ASSERT_EQ(m.VideoFiles.size(), 2);
    ASSERT_EQ(Prompts.Messages.size(), 1);
    // The message numbers titles from 1 and names the title by its clip's base name, followed by
    // the old path.
    EXPECT_TRUE(Prompts.Messages[0].contains(QStringLiteral("Title 2 \"wide\": ") + ClipFiles[1]));
    EXPECT_EQ(m.sgList->item(1, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_NE(m.sgList->item(0, 0)->foreground().color(), QColor(Qt::red));

    // The run refuses to start, before any work folder is made.
    m.StartButtonClick();
    EXPECT_EQ(Prompts.Messages.size(), 2);
    EXPECT_TRUE(Prompts.Messages[1].contains(QStringLiteral("wide.mkv")));
    // An empty LastWorkFolder shows that the refusal came before any folder was made.
    EXPECT_TRUE(m.LastWorkFolder.isEmpty());

    m.SelectTitle(0);
    // Locate is enabled only while a title with a missing source is selected.
    EXPECT_FALSE(Project().Locate1->isEnabled());
    m.SelectTitle(1);
    EXPECT_TRUE(Project().Locate1->isEnabled());
    Prompts.OpenFileAnswers << QStringList{newPlace};
    // Locate takes the queued path and replaces Source only; the crop and aspect edits are kept.
    Project().Locate1Click();
    EXPECT_EQ(m.VideoFiles[1].Source, newPlace);
    EXPECT_EQ(m.VideoFiles[1].CropLeft, 80); // the user's edits stay
    EXPECT_EQ(m.VideoFiles[1].AspectRatio, 3);
    EXPECT_FALSE(Project().Locate1->isEnabled());
    EXPECT_NE(m.sgList->item(1, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(Project().CheckSourcesBeforeRun());
    // A relocated source is a change to the project, so it must be saved again.
    EXPECT_TRUE(Project().IsModified());
}

TEST_F(ProjectWindowTest, RecoveryAfterACrashRestoresTheList) {
    Start();
    AddAndEdit();
    const TDiscJob unsaved = Project().Current();
    Project().AutoSave();
    const QString folder = TProjectRecovery::DefaultFolder();
    // The recovery folder lies under the fixture's Home, so the test never touches the user's own
    // files.
    ASSERT_TRUE(folder.startsWith(Home.path()));
    const QStringList written = QDir(folder).entryList({QStringLiteral("recovery-*.ordavine")});
    ASSERT_EQ(written.size(), 1);
    // What a crash leaves: the state without a live program holding its lock.
    ASSERT_TRUE(QFile::copy(QDir(folder).filePath(written[0]),
                            QDir(folder).filePath(QStringLiteral("recovery-1-1.ordavine"))));
    // A clean end removes the instance's own recovery file, so only the copy remains.
    App.reset(); // this program's own state goes with its clean end
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("recovery-*.ordavine")}),
              QStringList{QStringLiteral("recovery-1-1.ordavine")});

    Start();
    // Yes accepts the recovery offer that the restarted program makes.
    Prompts.Answer = QMessageBox::Yes;
    Prompts.Messages.clear();
    Project().OfferRecovery();
    ASSERT_EQ(Prompts.Messages.size(), 1);
    EXPECT_TRUE(Prompts.Messages[0].contains(QStringLiteral("did not close properly")));
    EXPECT_TRUE(Project().Current() == unsaved);
    // The recovered list is unsaved, so the title is marked and names no file.
    EXPECT_EQ(Main().windowTitle(), QStringLiteral("*Untitled - Ordavine"));
    EXPECT_EQ(Main().sgList->rowCount(), 2);
    // Offered once: the next start finds nothing left over.
    App.reset();
    Start();
    Prompts.Messages.clear();
    Project().OfferRecovery();
    EXPECT_TRUE(Prompts.Messages.isEmpty());
}

TEST(ProjectFileType, DesktopDatabaseKnowsTheExtension) {
    QTemporaryDir dir;
    const QString packages = dir.filePath(QStringLiteral("mime/packages"));
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORDAVINE_BIN_DIR "/ordavine-mime.xml"),
                            packages + QStringLiteral("/ordavine.xml")));
    const TProcessResult r =
        RunProcess(QStringLiteral("update-mime-database"), {dir.filePath(QStringLiteral("mime"))});
    // The tool's error output is printed when it fails.
    ASSERT_TRUE(r.Ok()) << r.Err.constData();
    QFile globs(dir.filePath(QStringLiteral("mime/globs2")));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    // globs2 must map the extension to the project's MIME type.
    EXPECT_TRUE(globs.readAll().contains(":application/x-ordavine-project:*.ordavine"));
    QFile desktop(QStringLiteral(ORDAVINE_BIN_DIR "/ordavine.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    // The desktop entry must list the same type so that opening the file launches the program.
    EXPECT_TRUE(desktop.readAll().contains("application/x-ordavine-project;"));
}
