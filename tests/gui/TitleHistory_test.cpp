// Undo and redo of the title list from the window, and the TV standard beside the disc type.
#include "gui/MainForm.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/TitleHistory.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

namespace {

QStringList Column(TMainForm& m, int column) {
    QStringList texts;
    for (int row = 0; row < m.sgList->rowCount(); ++row)
        texts << m.sgList->item(row, column)->text();
    return texts;
}

} // namespace

class TitleHistoryTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QStringList ClipFiles;

    void SetUp() override {
        TAppFixture::SetUp();
        ClipFiles << MakeTestClip(Clips.path(), QStringLiteral("one.mp4"), 1.0)
                  << MakeTestClip(Clips.path(), QStringLiteral("two.mkv"), 1.5, 640, 360)
                  << MakeTestClip(Clips.path(), QStringLiteral("three.mp4"), 1.0, 176, 144);
        ASSERT_FALSE(ClipFiles.contains(QString()));
    }
};

// Every change to the list is one step; undoing the steps one by one gives back each list as it
// was, down to the empty one, and redoing them gives back each list as it was made.
TEST_F(TitleHistoryTest, EachListChangeIsOneStepUndoneAndRedoneExactly) {
    Start();
    TMainForm& m = Main();
    QList<TVideoFiles> lists{m.VideoFiles};
    QStringList names;
    auto step = [&](const QString& name) {
        lists << m.VideoFiles;
        names << name;
        ASSERT_NE(lists.last(), lists[lists.size() - 2]) << name.toStdString();
        EXPECT_EQ(m.History->Stack.count(), names.size()) << name.toStdString();
        EXPECT_EQ(m.Undo1->text(), QStringLiteral("Undo ") + name);
    };

    Prompts.OpenFileAnswers << ClipFiles.mid(0, 2);
    m.AddButtonClick();
    step(QStringLiteral("Add Titles"));
    Prompts.OpenFileAnswers << ClipFiles.mid(2);
    m.AddButtonClick();
    step(QStringLiteral("Add Title"));
    m.SelectTitle(0);
    m.MoveDown1Click();
    step(QStringLiteral("Move Down"));
    m.MoveUp1Click();
    step(QStringLiteral("Move Up"));
    m.SelectTitle(1);
    m.Rename1Click();
    m.edDestinationTitle->setText(QStringLiteral("Beach"));
    QTest::keyClick(m.edDestinationTitle, Qt::Key_Return);
    step(QStringLiteral("Rename"));
    // The trim and crop dialogs edit the selected title where it is; here the script does.
    Prompts.OnDialog = [&m](QDialog& d) {
        TVideoFile& t = m.VideoFiles[m.SelectedTitle()];
        if (d.objectName() == QStringLiteral("ClipForm")) {
            t.TimeStart = 250'000;
            t.TrimmedLength = t.TimeEnd - t.TimeStart;
        } else if (d.objectName() == QStringLiteral("CropForm")) {
            t.CropLeft = t.CropRight = 16;
        } else if (d.objectName() == QStringLiteral("TracksForm")) {
            auto* stereo = d.findChild<QCheckBox*>(QStringLiteral("cbStereo"));
            stereo->setChecked(!stereo->isChecked());
        }
        return int(QDialog::Accepted);
    };
    m.ClipButtonClick();
    step(QStringLiteral("Trim"));
    m.EditButtonClick();
    step(QStringLiteral("Crop"));
    m.TracksClick();
    step(QStringLiteral("Tracks"));
    m.SelectTitle(0);
    m.Remove1Click();
    step(QStringLiteral("Remove"));
    // Clear All asks first; No keeps the list and records nothing.
    Prompts.Answer = QMessageBox::No;
    m.ClearAll1Click();
    EXPECT_EQ(m.VideoFiles, lists.last());
    EXPECT_TRUE(Prompts.Messages.last().startsWith(QStringLiteral("Remove all 2 titles")));
    Prompts.Answer = QMessageBox::Yes;
    m.ClearAll1Click();
    step(QStringLiteral("Clear All"));
    EXPECT_FALSE(m.Remove1->isEnabled());

    // Back to the start, one step at a time, through the Edit menu's command.
    for (int i = lists.size() - 2; i >= 0; --i) {
        ASSERT_TRUE(m.Undo1->isEnabled());
        m.Undo1->trigger();
        EXPECT_EQ(m.VideoFiles, lists[i]) << "after undoing " << names[i].toStdString();
        EXPECT_EQ(m.sgList->rowCount(), lists[i].size());
        EXPECT_EQ(m.Remove1->isEnabled(), !lists[i].isEmpty());
    }
    EXPECT_FALSE(m.Undo1->isEnabled());
    EXPECT_TRUE(m.Document.IsModified() == false) << "the list is as the new project had it";
    for (int i = 1; i < lists.size(); ++i) {
        m.Redo1->trigger();
        EXPECT_EQ(m.VideoFiles, lists[i]) << "after redoing " << names[i - 1].toStdString();
    }
    EXPECT_FALSE(m.Redo1->isEnabled());

    // The list shows what it holds after an undo, names and all.
    m.Undo1->trigger(); // Clear All
    m.Undo1->trigger(); // Remove
    EXPECT_EQ(Column(m, 3), (QStringList{QStringLiteral("one"), QStringLiteral("Beach"),
                                         QStringLiteral("three")}));
    EXPECT_EQ(m.ListPages->currentWidget(), m.sgList);
    EXPECT_EQ(m.MenuPreview.Labels().size(), 3);
    // A new change drops the steps that were undone.
    m.SelectTitle(2);
    m.Remove1Click();
    EXPECT_FALSE(m.Redo1->isEnabled());
}

TEST_F(TitleHistoryTest, ShortcutsAndAProjectOpenedStartsItsOwnHistory) {
    Start();
    TMainForm& m = Main();
    EXPECT_EQ(m.Undo1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(m.Redo1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    Prompts.OpenFileAnswers << ClipFiles;
    m.AddButtonClick();
    const QString path = Clips.filePath(QStringLiteral("three.ordavine"));
    Prompts.SaveFileAnswers << path;
    ASSERT_TRUE(m.Project->Save1Click());
    Prompts.Answer = QMessageBox::Discard;
    m.Project->New1Click();
    EXPECT_FALSE(m.Undo1->isEnabled()) << "the new project's titles were never added";
    ASSERT_TRUE(m.Project->Open(path));
    EXPECT_EQ(m.VideoFiles.size(), 3);
    EXPECT_FALSE(m.Undo1->isEnabled());
}

// The standard sits beside the disc type and is the project's: saved with it, restored when it is
// opened (saying so when it is not the one chosen), and a choice made on an untouched new project
// is not a change to save.
TEST_F(TitleHistoryTest, TheStandardInTheWindowIsTheProjects) {
    Start();
    TMainForm& m = Main();
    ASSERT_NE(m.cmbStandard, nullptr);
    EXPECT_EQ(m.cmbStandard->parentWidget(), m.cmbDVDType->parentWidget());
    m.cmbStandard->setCurrentIndex(0);
    m.cmbStandard->setCurrentIndex(1);
    EXPECT_TRUE(m.Document.Standard().IsPAL());
    EXPECT_TRUE(App->SettingsForm->IsPAL()) << "the preferences show the window's choice";
    EXPECT_FALSE(m.Document.IsModified());
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Ordavine"));
    // The preferences' list moves the window's.
    App->SettingsForm->cmbNormType->setCurrentIndex(0);
    EXPECT_EQ(m.cmbStandard->currentText(), QStringLiteral("NTSC"));
    EXPECT_FALSE(m.Document.IsModified());

    // A project with titles: the standard is a change, saved with the project.
    Prompts.OpenFileAnswers << ClipFiles.mid(0, 1);
    m.AddButtonClick();
    m.cmbStandard->setCurrentIndex(1);
    EXPECT_TRUE(m.BuildJob().Standard.IsPAL());
    const QString path = Clips.filePath(QStringLiteral("pal.ordavine"));
    Prompts.SaveFileAnswers << path;
    ASSERT_TRUE(m.Project->Save1Click());
    Prompts.Answer = QMessageBox::Discard;
    m.Project->New1Click();
    m.cmbStandard->setCurrentIndex(0);
    EXPECT_FALSE(m.Document.IsModified());
    Prompts.Messages.clear();
    ASSERT_TRUE(m.Project->Open(path));
    EXPECT_TRUE(m.Document.Standard().IsPAL());
    EXPECT_EQ(m.cmbStandard->currentText(), QStringLiteral("PAL"));
    EXPECT_TRUE(m.BuildJob().Standard.IsPAL());
    EXPECT_FALSE(m.Document.IsModified());
    ASSERT_EQ(Prompts.Messages.size(), 1);
    EXPECT_EQ(Prompts.Messages[0],
              QStringLiteral("The project \"pal\" is made for PAL, so its disc will be PAL (NTSC "
                             "was chosen before)."));
    // Opened again while PAL is chosen: nothing to say.
    Prompts.Messages.clear();
    ASSERT_TRUE(m.Project->Open(path));
    EXPECT_TRUE(Prompts.Messages.isEmpty());
}
