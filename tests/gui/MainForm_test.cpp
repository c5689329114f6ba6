/*
 * Drives the main window through the fixture's started application and checks what the user sees:
 * the folders and settings made at start-up, adding files by dialog, by drop or from outside,
 * moving, renaming and removing titles, the size gauges, the file information dialog and closing.
 * Each fixture test calls Start() before it touches Main() or App. Prompts stands in for the
 * dialogs: it queues file answers and records messages and dialogs shown. Marks collects error
 * reports and LogLines returns the log. The plain TEST cases check the formatting and folder
 * helpers without a window.
 */
#include "gui/MainForm.h"
#include "pipeline/MenuLayout.h"
#include "pipeline/SizePlan.h"
#include "gui/Preview.h"
#include "project/Estimate.h"
#include "gui/FileInfo.h"
#include "media/TranscodeProbe.h"
#include "project/Folders.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"
#include "support/PlayerClips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// Builds the application's document folder below the fixture's temporary home. Start-up is
// expected to create Output and ScreenShots inside it, and the expectations compare against these
// paths.
QString Documents(const QTemporaryDir& home) {
    return home.path() + QStringLiteral("/Documents/Parvenor/Ordavine");
}

// Enabled state of the five commands that follow the title list. Edit and Trim come from
// EditButton and ClipButton, Remove from Remove1, Snapshot from Item12 and Start from StartButton.
struct TTitleState {
    bool Edit, Trim, Remove, Snapshot, Start;
};

// Reads all five at one moment, so one expectation can check them together on an empty or a full
// list.
TTitleState States(TMainForm& m) {
    return {m.EditButton->isEnabled(), m.ClipButton->isEnabled(), m.Remove1->isEnabled(), m.Item12->isEnabled(),
            m.StartButton->isEnabled()};
}

} // namespace

// Adds a clip maker to the fixture. Its names check that adding keeps odd file names intact and
// that the menu name loses only the last extension.
class MainFormTest : public TAppFixture {
protected:
    // Three short clips in a folder whose names hold spaces, quotes, unicode and several dots.
    QStringList MakeClips(QTemporaryDir& dir) {
        // 2 seconds at 320x240 and 25 fps. The test below checks the length 00:00:02 and the width
        // 320. Because the name has two dots, the menu name must keep "holiday.part1" and drop
        // only ".avi".
        const QString a = MakeTestClip(dir.path(), QStringLiteral("holiday.part1.avi"), 2.0, 320, 240,
                                       QStringLiteral("25"), {QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
        // 3 seconds at 640x360 with the helper's default rate and codec. The quote marks and
        // accented letters must reach DestinationTitle unchanged.
        const QString b = MakeTestClip(dir.path(), QStringLiteral("my \"best\" ünïcode clip.mkv"), 3.0, 640, 360);
        // A name that is nothing but an extension, so its menu title comes out empty. The second
        // add in the next test checks this.
        const QString c = MakeTestClip(dir.path(), QStringLiteral(".avi"), 1.0, 176, 144, QStringLiteral("25"),
                                       {QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
        return {a, b, c};
    }
};

// Runs two start-ups against the same home. The first must create the folders and defaults; the
// second must find them and leave alone a file placed between the starts.
TEST_F(MainFormTest, StartUpOnAFreshAndAnExistingHome) {
    Start();
    TMainForm& m = Main();
    for (const char* sub : {"Output", "ScreenShots"})
        EXPECT_TRUE(QFileInfo(Documents(Home) + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    EXPECT_EQ(App->SettingsForm->edTempFolder->text(), Documents(Home) + QStringLiteral("/Output"));
    EXPECT_EQ(m.SnapshotFolder(), Documents(Home) + QStringLiteral("/ScreenShots"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Ordavine"));
    // An empty list counts nothing.
    EXPECT_EQ(m.EstimatedOutputSize, 0);
    EXPECT_EQ(m.SizeLine->Caption, QStringLiteral("0 MB"));
    // 2,295,104 sectors of 2048 bytes are 4,700,372,992 bytes; divided by 1,024,000 that is
    // 4590.2, and the gauge maximum is that value rounded up.
    EXPECT_EQ(m.SizeLine->maximum(), 4591); // 2,295,104 sectors in MB of 1,024,000 bytes
    EXPECT_EQ(m.OutSizeLine->value(), 0);
    EXPECT_EQ(m.cmbDVDType->currentText(), QStringLiteral("D5    4.7G"));
    EXPECT_EQ(m.edDiskTitle->text(), QStringLiteral("Video DVD"));
    EXPECT_EQ(m.ListPages->currentWidget(), m.GettingStartedPanel);
    EXPECT_FALSE(m.GettingStartedImage->pixmap().isNull());
    // The menu background file and the theme label must both name Blue Sky at start.
    EXPECT_TRUE(m.MenuSettings.BackgroundImage.endsWith(QStringLiteral("/menu-backgrounds/Blue Sky.jpg")));
    EXPECT_EQ(m.lblTheme->text(), QStringLiteral("Theme: Blue Sky"));
    EXPECT_EQ(m.MenuSettings.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(m.MenuSettings.FontSize, 28);
    // On an empty list the title commands are off, while Start stays on because the drive list,
    // checked next, ends with a writer.
    const TTitleState s = States(m);
    EXPECT_FALSE(s.Edit || s.Trim || s.Remove || s.Snapshot);
    // The drive list ends with the virtual recorder, a writer: "Burn DVD" follows the drive.
    ASSERT_GE(m.cmbDrives->count(), 1);
    EXPECT_TRUE(m.cmbDrives->itemText(m.cmbDrives->count() - 1).contains(QStringLiteral("VIRTUAL RECORDER")));
    EXPECT_TRUE(s.Start);
    EXPECT_FALSE(m.FileInformation1->isEnabled());
    // Every command is reachable by its name.
    for (const char* name : {"AddButton", "StartButton", "sgList", "cmbDrives", "cmbDVDType", "edDiskTitle", "SizeLine",
                             "OutSizeLine", "panPreview", "panPlayerArea", "PlayButton", "StopButton", "SnapshotButton",
                             "VideoTrackBar", "panDVDMenu", "DesignButton", "edDestinationTitle"})
        EXPECT_NE(m.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // Destroys the running application so the next Start() builds a new one against the same home,
    // as a second launch would.
    App.reset();

    // A second start finds everything in place and keeps what was there.
    QFile marker(Documents(Home) + QStringLiteral("/Output/keep.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    Start();
    EXPECT_TRUE(marker.exists());
    EXPECT_EQ(App->SettingsForm->edTempFolder->text(), Documents(Home) + QStringLiteral("/Output"));
}

// Adds three files with an unreadable one in the middle. The two good ones must keep their chosen
// order, and one message must explain the skip.
TEST_F(MainFormTest, AddKeepsGoodFilesInOrderAndSaysWhyABadOneWasNot) {
    QTemporaryDir dir;
    const QStringList clips = MakeClips(dir);
    QFile bad(dir.filePath(QStringLiteral("broken.avi")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of one repeated letter carry no media header, so loading fails and the file is
    // skipped.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    Start();
    TMainForm& m = Main();
    // The queued list is what the open dialog returns to AddButtonClick. Its order is the order
    // the titles must keep.
    Prompts.OpenFileAnswers << QStringList{clips[0], bad.fileName(), clips[1]};
    m.AddButtonClick();

    ASSERT_EQ(m.VideoFiles.size(), 2);
    EXPECT_EQ(m.VideoFiles[0].SourceTitleExt, QStringLiteral("holiday.part1.avi"));
    // The menu name is the file name without its last extension.
    EXPECT_EQ(m.VideoFiles[0].DestinationTitle, QStringLiteral("holiday.part1"));
    EXPECT_EQ(m.VideoFiles[1].DestinationTitle, QStringLiteral("my \"best\" ünïcode clip"));
    EXPECT_EQ(m.VideoFiles[1].SourceWidth, 640);
    EXPECT_EQ(m.VideoFiles[1].Source, clips[1]);
    // Not a fault of the program: the user is told why, and no report is offered.
    EXPECT_TRUE(Marks.isEmpty());
    EXPECT_EQ(Prompts.Messages,
              QStringList{QStringLiteral("1 of 3 files was not added: broken.avi is not a video file")});
    const QStringList log = LogLines();
    // The log for the failed add holds four lines: a blank line, the load error with its detail
    // (longer than the 20-character prefix), another blank line, and then the same text the user
    // was shown.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0], QString());
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("***File load error: ")));
    EXPECT_GT(log[1].size(), 20);
    EXPECT_EQ(log[2], QString());
    EXPECT_EQ(log[3], Prompts.Messages[0]);
    EXPECT_EQ(m.ListPages->currentWidget(), m.sgList);
    EXPECT_EQ(m.sgList->rowCount(), 2);
    EXPECT_EQ(m.sgList->item(1, 1)->text(), QStringLiteral("640x360"));
    EXPECT_EQ(m.sgList->item(0, 2)->text(), QStringLiteral("00:00:02"));
    EXPECT_EQ(m.sgList->horizontalHeaderItem(3)->text(), QStringLiteral("Title in Menu"));
    const TTitleState s = States(m);
    EXPECT_TRUE(s.Edit && s.Trim && s.Remove && s.Snapshot && s.Start);
    // 2 s + 3 s of titles at 8 Mbit/s with their sound, the menu and the structure: the plan.
    TDiscJob job = m.Document.ToJob();
    job.Titles = m.VideoFiles;
    EXPECT_EQ(m.EstimatedOutputSize, SizeMB(PlanDiscSize(job).DiscBytes));
    EXPECT_GE(m.EstimatedOutputSize, 6);
    EXPECT_LE(m.EstimatedOutputSize, 8);

    // A later add appends and keeps the earlier titles' edits; ".avi" has an empty menu name.
    m.VideoFiles[0].CropLeft = 8;
    Prompts.OpenFileAnswers << QStringList{clips[2]};
    m.AddButtonClick();
    ASSERT_EQ(m.VideoFiles.size(), 3);
    EXPECT_EQ(m.VideoFiles[0].CropLeft, 8);
    EXPECT_EQ(m.VideoFiles[2].DestinationTitle, QString());
    // The menu preview has one label per title, including the one with an empty name.
    EXPECT_EQ(m.MenuPreview.Labels().size(), 3);

    // The folder of the first chosen file is remembered at exit.
    App->MainForm->close();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"), QStringLiteral("Ordavine"));
    EXPECT_EQ(store.value(QStringLiteral("OpenVideoDialogPath")).toString(), QFileInfo(clips[2]).absolutePath());
}

// Walks one title list through moves, renames and removes, and tracks the order by source path.
TEST_F(MainFormTest, MoveRemoveClearAndRename) {
    QTemporaryDir dir;
    const QStringList clips = MakeClips(dir);
    Start();
    TMainForm& m = Main();
    Prompts.OpenFileAnswers << clips;
    m.AddButtonClick();
    ASSERT_EQ(m.VideoFiles.size(), 3);
    const QStringList names{m.VideoFiles[0].Source, m.VideoFiles[1].Source, m.VideoFiles[2].Source};
    // Turns the current list into the 1-based positions the sources had right after the add. For
    // example, {2, 1, 3} means the first two titles swapped.
    auto order = [&m, &names] {
        QList<int> o;
        for (const TVideoFile& f : m.VideoFiles)
            o << static_cast<int>(names.indexOf(f.Source)) + 1;
        return o;
    };

    m.SelectTitle(0);
    m.MoveUp1Click(); // first title up: nothing
    EXPECT_EQ(order(), (QList<int>{1, 2, 3}));
    m.MoveDown1Click();
    EXPECT_EQ(order(), (QList<int>{2, 1, 3}));
    // The selection moves with the title, so it is now on row 1.
    EXPECT_EQ(m.SelectedTitle(), 1);
    EXPECT_EQ(m.VideoFiles[0].SourceWidth, 640); // resolutions travel with their titles
    m.SelectTitle(2);
    m.MoveDown1Click(); // last title down: nothing
    EXPECT_EQ(order(), (QList<int>{2, 1, 3}));

    // Rename in place; Enter commits, an empty name is kept as empty.
    m.SelectTitle(1);
    m.Rename1Click();
    ASSERT_FALSE(m.edDestinationTitle->isHidden());
    EXPECT_EQ(m.edDestinationTitle->text(), QStringLiteral("holiday.part1"));
    m.edDestinationTitle->setText(QStringLiteral("Summer & Sea"));
    // Return in the editor commits the rename and hides the editor. Both the list and the menu
    // label take the new name.
    QTest::keyClick(m.edDestinationTitle, Qt::Key_Return);
    EXPECT_TRUE(m.edDestinationTitle->isHidden());
    EXPECT_EQ(m.VideoFiles[1].DestinationTitle, QStringLiteral("Summer & Sea"));
    EXPECT_EQ(m.MenuPreview.Labels()[1]->text(), QStringLiteral("Summer & Sea"));
    m.Rename1Click();
    m.edDestinationTitle->clear();
    // Leaving the editor with empty text also commits, and the list cell shows the empty name.
    m.edDestinationTitleExit();
    EXPECT_EQ(m.VideoFiles[1].DestinationTitle, QString());
    EXPECT_EQ(m.sgList->item(1, 3)->text(), QString());

    // Removing the first of three keeps the others' own values.
    m.SelectTitle(0);
    // The order was {2, 1, 3}. Removing row 0 drops the 640-wide clip and leaves sources 1 and 3
    // with their own widths, 320 and 176.
    m.Remove1Click();
    EXPECT_EQ(order(), (QList<int>{1, 3}));
    EXPECT_EQ(m.VideoFiles[0].SourceWidth, 320);
    EXPECT_EQ(m.VideoFiles[1].SourceWidth, 176);
    // A second remove, using the selection left by the first, leaves one title.
    m.Remove1Click();
    ASSERT_EQ(m.VideoFiles.size(), 1);
    // Removing the only title is a "Clear All".
    m.SelectTitle(0);
    m.Remove1Click();
    EXPECT_TRUE(m.VideoFiles.isEmpty());
    const TTitleState s = States(m);
    EXPECT_FALSE(s.Edit || s.Trim || s.Remove);
    // Unlike at a fresh start, Snapshot stays on once the list empties. The list page stays shown
    // instead of the getting-started panel.
    EXPECT_TRUE(s.Snapshot);
    EXPECT_TRUE(s.Start); // "Burn DVD" keeps its state
    EXPECT_FALSE(m.FileInformation1->isEnabled());
    EXPECT_EQ(m.ListPages->currentWidget(), m.sgList);
    EXPECT_EQ(m.sgList->rowCount(), 0);
    EXPECT_EQ(m.EstimatedOutputSize, 0);
    EXPECT_TRUE(m.MenuPreview.Labels().isEmpty());
}

TEST_F(MainFormTest, CancelledAddChangesNothingButRefreshes) {
    Start();
    TMainForm& m = Main();
    // An empty answer stands for a cancelled open dialog.
    Prompts.OpenFileAnswers << QStringList();
    m.AddButtonClick();
    EXPECT_TRUE(m.VideoFiles.isEmpty());
    EXPECT_EQ(m.ListPages->currentWidget(), m.GettingStartedPanel);
    EXPECT_FALSE(m.EditButton->isEnabled());
}

TEST_F(MainFormTest, SettingsFirstRunAndExit) {
    Start();
    // Start-up only reads the settings, so no file may exist until close writes the folders. The
    // open-dialog folder is not written when nothing was opened.
    EXPECT_FALSE(QFileInfo::exists(SettingsFileName())) << "reading must not create the store";
    App->MainForm->close();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"), QStringLiteral("Ordavine"));
    EXPECT_EQ(store.value(QStringLiteral("OutputPath")).toString(), Documents(Home) + QStringLiteral("/Output"));
    EXPECT_EQ(store.value(QStringLiteral("ScreenShotsPath")).toString(), Documents(Home) + QStringLiteral("/ScreenShots"));
    EXPECT_FALSE(store.contains(QStringLiteral("OpenVideoDialogPath")));
}

TEST_F(MainFormTest, StoredSettingsAreApplied) {
    // Stores three paths before start: an existing folder, a path below it that was never created,
    // and an absolute path that does not exist. Each one is handled differently.
    QTemporaryDir other;
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"), QStringLiteral("Ordavine"));
        store.setValue(QStringLiteral("OutputPath"), other.path());
        store.setValue(QStringLiteral("OpenVideoDialogPath"), other.path() + QStringLiteral("/gone"));
        store.setValue(QStringLiteral("ScreenShotsPath"), QStringLiteral("/no/such/shots"));
    }
    Start();
    EXPECT_EQ(App->SettingsForm->edTempFolder->text(), other.path());
    EXPECT_EQ(App->SettingsForm->OpenVideoDialogPath, QString()); // a removed folder is forgotten
    EXPECT_EQ(Main().SnapshotFolder(), QStringLiteral("/no/such/shots")); // used as it is
}

// The standard chosen is the one the next start (and its new projects) begins with.
TEST_F(MainFormTest, TheStandardIsRememberedAcrossARestart) {
    // Flips the standard in the settings combo, which the document follows at once. After a
    // restart, the settings, the document and a built job must all start from the flipped value.
    Start();
    const bool pal = App->SettingsForm->IsPAL();
    // Index 0 is NTSC and index 1 is PAL, as the next test's default and PAL choice show, so this
    // picks the other standard.
    App->SettingsForm->cmbNormType->setCurrentIndex(pal ? 0 : 1);
    EXPECT_EQ(App->Document->Standard().IsPAL(), !pal);
    App->MainForm->close();
    App.reset();
    Start();
    EXPECT_EQ(App->SettingsForm->IsPAL(), !pal);
    EXPECT_EQ(App->Document->Standard().IsPAL(), !pal);
    EXPECT_EQ(Main().BuildJob().Standard.IsPAL(), !pal);
}

// Changes made in the preferences dialog stay, whether it is cancelled or accepted.
TEST_F(MainFormTest, PreferencesKeepChangesWhicheverButtonCloses) {
    Start();
    TSettingsForm& s = *App->SettingsForm;
    EXPECT_EQ(s.cmbNormType->currentText(), QStringLiteral("NTSC"));
    // Runs while the dialog is shown: it sets the standard combo to PAL and then closes as Cancel.
    Prompts.OnDialog = [](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("cmbNormType"))->setCurrentIndex(1);
        return int(QDialog::Rejected); // Cancel
    };
    Main().Preferences1Click();
    EXPECT_TRUE(s.IsPAL());
    // Before any drive is asked, the speed list holds only Max.
    EXPECT_EQ(s.cmbSpeed->count(), 1);
    EXPECT_EQ(s.cmbSpeed->currentText(), QStringLiteral("Max"));

    // A chosen burning speed is still chosen when the dialog is shown again, and the burn uses it.
    s.cmbSpeedDropDown();
    ASSERT_GT(s.cmbSpeed->count(), 2) << "the virtual recorder lists its speeds";
    s.cmbSpeed->setCurrentIndex(2);
    const QString chosen = s.cmbSpeed->currentText();
    const int speed = Main().ChosenSpeedFactor();
    EXPECT_GT(speed, 0);
    // Showing and hiding the dialog must not reset the chosen speed.
    s.show();
    s.hide();
    EXPECT_EQ(s.cmbSpeed->currentText(), chosen);
    s.cmbSpeedDropDown(); // rebuilt for the same disc: the same speed
    EXPECT_EQ(s.cmbSpeed->currentText(), chosen);
    EXPECT_EQ(Main().ChosenSpeedFactor(), speed);

    // The disc is finalised unless the user leaves it open, and the switch says what that costs.
    EXPECT_TRUE(s.cbFinalizeDisc->isChecked());
    EXPECT_TRUE(Main().BuildJob().FinalizeDisc);
    EXPECT_TRUE(s.cbFinalizeDisc->toolTip().contains(QStringLiteral("set-top")));
    // This time the dialog clears finalising and is accepted, so the next job leaves the disc
    // open.
    Prompts.OnDialog = [](QDialog& d) {
        d.findChild<QCheckBox*>(QStringLiteral("cbFinalizeDisc"))->setChecked(false);
        return int(QDialog::Accepted);
    };
    Main().Preferences1Click();
    EXPECT_FALSE(Main().BuildJob().FinalizeDisc);
}

TEST_F(MainFormTest, UnwritableSettingsReportOnce) {
    Start();
    // A folder where the settings file should be: every write fails, whoever runs the test.
    QDir().mkpath(SettingsFileName());
    App->MainForm->close();
    EXPECT_EQ(Marks, QStringList{QStringLiteral("Error writing data to Registry|CLM_RegDataWrite")});
}

TEST_F(MainFormTest, DiscTypeChangeMovesTheOverflow) {
    Start();
    TMainForm& m = Main();
    // Five hours: more than a single layer holds even at the encoder's lowest rate.
    TVideoFile big;
    big.DestinationTitle = QStringLiteral("Marathon");
    big.TimeEnd = big.TrimmedLength = 5LL * 3600 * 1'000'000;
    m.VideoFiles << big;
    m.UpdateEstimatedOutputSize();
    // The overflow gauge shows the excess over 4591 MB, capped at its own maximum, and its caption
    // names the current disc type.
    EXPECT_GT(m.EstimatedOutputSize, 4591);
    EXPECT_EQ(m.OutSizeLine->value(), std::min(m.EstimatedOutputSize - 4591, m.OutSizeLine->maximum()));
    EXPECT_GT(m.OutSizeLine->value(), 0);
    EXPECT_EQ(m.OutSizeLine->Caption, QStringLiteral("D5    4.7G"));
    // Index 1 is the D9 type. Its 8344 MB limit absorbs the five hours, so the overflow drops to
    // 0.
    m.cmbDVDType->setCurrentIndex(1);
    EXPECT_EQ(m.SizeLine->maximum(), 8344);
    EXPECT_EQ(m.OutSizeLine->value(), 0);
    EXPECT_EQ(m.OutSizeLine->Caption, QStringLiteral("D9    8.5G"));
}

// Checks the file information dialog for a clip with two sounds and an NTSC rate, for a silent
// clip with a set bit rate, and for a source deleted after it was added.
TEST_F(MainFormTest, FileInformation) {
    QTemporaryDir dir;
    // NTSC rate, two audio streams, a video stream without a bit rate.
    const QString two = MakeClip(dir.path(), QStringLiteral("two.mkv"),
                                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=30000/1001:duration=2"),
                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=sample_rate=44100:duration=2"),
                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=sample_rate=22050:duration=2"),
                                  QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("2"),
                                  QStringLiteral("-ac:2"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    // -b:v asks for a bit rate just under 1.5 Mb/s. The check below only needs a nonzero whole
    // number of Kb.
    const QString silent = MakeClip(dir.path(), QStringLiteral("silent.mp4"),
                                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=25:duration=1"),
                                     QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-b:v"), QStringLiteral("1499999")});
    ASSERT_FALSE(two.isEmpty());
    ASSERT_FALSE(silent.isEmpty());
    Start();
    TMainForm& m = Main();
    Prompts.OpenFileAnswers << QStringList{two, silent};
    m.AddButtonClick();
    ASSERT_EQ(m.VideoFiles.size(), 2);
    // A trim that differs from the file length; the dialog must still show 00:00:02.
    m.VideoFiles[0].TrimmedLength = 1'000'000; // the dialog shows the file's own length

    TFileInfoForm& f = *App->FileInfoForm;
    m.SelectTitle(0);
    m.FileInformation1Click();
    EXPECT_EQ(Prompts.DialogsShown.last(), QStringLiteral("FileInfoForm"));
    EXPECT_EQ(f.edFileName->text(), QStringLiteral("two.mkv"));
    EXPECT_EQ(f.edMediaLength->text(), QStringLiteral("00:00:02"));
    EXPECT_EQ(f.edVideoCodec->text(), QStringLiteral("mpeg4"));
    EXPECT_EQ(f.edResolution->text(), QStringLiteral("320x240, 4:3"));
    EXPECT_EQ(f.edFrameRate->text(), QStringLiteral("29.97 fps"));
    EXPECT_EQ(f.edVideoBitRate->text(), QStringLiteral("unknown"));
    EXPECT_EQ(f.edScan->text(), QStringLiteral("progressive"));
    EXPECT_EQ(f.edRotation->text(), QStringLiteral("none"));
    EXPECT_EQ(f.edColour->text(), QStringLiteral("SDR, untagged (BT.601 assumed)"));
    EXPECT_TRUE(f.edOnDisc->text().endsWith(QStringLiteral(": taken as it is")))
        << f.edOnDisc->text().toStdString();
    // The first sound in the fields, every one in the list.
    EXPECT_EQ(f.edSampleRate->text(), QStringLiteral("44100 Hz"));
    EXPECT_EQ(f.edChannels->text(), QStringLiteral("1 channel"));
    EXPECT_EQ(f.lbStreams->count(), 2);
    EXPECT_TRUE(m.FFEncoder.Decoder.FileOpened()) << "the file stays open until the next load";

    m.SelectTitle(1);
    m.FileInformation1Click();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]* Kb$")).match(f.edVideoBitRate->text()).hasMatch())
        << f.edVideoBitRate->text().toStdString();
    EXPECT_EQ(f.edFrameRate->text(), QStringLiteral("25 fps"));
    EXPECT_EQ(f.edSampleRate->text(), QStringLiteral("No audio track"));
    EXPECT_EQ(f.edChannels->text(), QString()) << "no stale audio values for a silent file";
    ASSERT_EQ(f.lbStreams->count(), 1);
    EXPECT_EQ(f.lbStreams->item(0)->text(), QStringLiteral("No audio track"));

    // A source deleted after it was added: report and log block, no dialog.
    const int shown = static_cast<int>(Prompts.DialogsShown.size());
    QFile::remove(silent);
    m.FileInformation1Click();
    EXPECT_EQ(Prompts.DialogsShown.size(), shown + 1); // the error dialog only
    ASSERT_FALSE(Marks.isEmpty());
    EXPECT_TRUE(Marks.last().startsWith(QStringLiteral("Error getting file info! ")));
    EXPECT_TRUE(Marks.last().endsWith(QStringLiteral("|CLM_ProbeLoadFile")));
    // The load error is the second-to-last log line; one more line follows it.
    EXPECT_TRUE(LogLines().at(LogLines().size() - 2).startsWith(QStringLiteral("***File load error: ")));
}

// What the disc does to the picture follows the project's standard: PAL DV stays interlaced on
// PAL and becomes a picture per field on NTSC.
TEST_F(MainFormTest, FileInformationSaysWhatTheDiscDoesToThePicture) {
    QTemporaryDir dir;
    // Makes a bottom-field-first DV clip. tinterlace merges pairs of 720x288 frames at 50 per
    // second into 720x576 frames at 25 per second, and setfield marks them bottom first.
    const QString dv = MakeClip(dir.path(), QStringLiteral("camcorder.dv"),
                                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=s=720x288:r=50:d=0.4"), QStringLiteral("-vf"),
                                 QStringLiteral("tinterlace=mode=merge,setfield=bff"), QStringLiteral("-c:v"),
                                 QStringLiteral("dvvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    ASSERT_FALSE(dv.isEmpty());
    Start();
    TMainForm& m = Main();
    Prompts.OpenFileAnswers << QStringList{dv};
    m.AddButtonClick();
    ASSERT_EQ(m.VideoFiles.size(), 1);
    TFileInfoForm& f = *App->FileInfoForm;
    m.SelectTitle(0);
    // true selects PAL, as the PAL wording checked on the disc line shows.
    m.ChooseStandard(true);
    m.FileInformation1Click();
    EXPECT_EQ(f.edScan->text(), QStringLiteral("interlaced, bottom field first"));
    EXPECT_EQ(f.edFrameRate->text(), QStringLiteral("25 fps"));
    EXPECT_EQ(f.edOnDisc->text(), QStringLiteral("PAL: kept interlaced BFF"));
    EXPECT_EQ(f.edSampleRate->text(), QStringLiteral("No audio track"));
    m.ChooseStandard(false);
    m.FileInformation1Click();
    EXPECT_EQ(f.edOnDisc->text(), QStringLiteral("NTSC: deinterlaced to the field rate"));
}

TEST(FileInfoFormat, Values) {
    // Bits per second are divided by 1000 and truncated: 1,499,999 gives 1499, not 1500. Zero and
    // negative rates read "unknown".
    EXPECT_EQ(FormatBitRate(1'499'999), QStringLiteral("1499 Kb"));
    EXPECT_EQ(FormatBitRate(0), QStringLiteral("unknown"));
    EXPECT_EQ(FormatBitRate(-1), QStringLiteral("unknown"));
    // Exact rates, not rounded to whole frames.
    EXPECT_EQ(FormatFrameRate({30000, 1001}), QStringLiteral("29.97 fps"));
    EXPECT_EQ(FormatFrameRate({24000, 1001}), QStringLiteral("23.976 fps"));
    EXPECT_EQ(FormatFrameRate({60000, 1001}), QStringLiteral("59.94 fps"));
    EXPECT_EQ(FormatFrameRate({25, 1}), QStringLiteral("25 fps"));
    EXPECT_EQ(FormatFrameRate({25, 2}), QStringLiteral("12.5 fps"));
    // A zero denominator throws instead of dividing.
    EXPECT_THROW(FormatFrameRate({25, 0}), std::domain_error);
    // The display aspect is width × pixel aspect over height. 720×16 / (576×15) = 11520/8640 gives
    // 4:3, and 720×32 / (480×27) = 23040/12960 gives 16:9.
    EXPECT_EQ(FormatDisplayAspect(720, 576, 16, 15), QStringLiteral("4:3"));
    EXPECT_EQ(FormatDisplayAspect(720, 480, 32, 27), QStringLiteral("16:9"));
    // A pixel aspect of 0 counts as square, so 1920/1080 gives 16:9. 1920/800 = 2.4 is shown as
    // 2.40:1, and a zero size gives empty text.
    EXPECT_EQ(FormatDisplayAspect(1920, 1080, 0, 1), QStringLiteral("16:9"));
    EXPECT_EQ(FormatDisplayAspect(1080, 1920, 1, 1), QStringLiteral("9:16"));
    EXPECT_EQ(FormatDisplayAspect(1920, 800, 1, 1), QStringLiteral("2.40:1"));
    EXPECT_EQ(FormatDisplayAspect(0, 0, 1, 1), QString());

    // A default probe reports no rotation.
    TSourceProbe p;
    EXPECT_EQ(FormatRotation(p), QStringLiteral("none"));
    // -90 degrees comes out as 270 clockwise, and mirroring is added after it. 44 degrees is not a
    // quarter turn, so the picture counts as unrotated but the stored angle is still shown.
    p.Orientation = OrientationFromDegrees(-90);
    EXPECT_EQ(FormatRotation(p), QStringLiteral("270° clockwise"));
    p.Orientation.Mirrored = true;
    EXPECT_EQ(FormatRotation(p), QStringLiteral("270° clockwise, mirrored"));
    p.Orientation = OrientationFromDegrees(44);
    EXPECT_EQ(FormatRotation(p), QStringLiteral("none, stored as 44.0°"));
    struct TColourCase {
        int Transfer, Matrix, Range, Height;
        const char* Text;
    };
    // Each row sets transfer, matrix, range and height, with the text expected. Untagged colour at
    // 1080 lines is taken as BT.709, while the 240-line clip above was taken as BT.601. Full range
    // is named only when it is set.
    const TColourCase colours[] = {
        {AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 1080, "SDR, BT.709"},
        {AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 2160, "PQ (HDR10), BT.2020"},
        {AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 2160, "HLG, BT.2020"},
        {AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 1080,
         "SDR, untagged (BT.709 assumed)"},
        {AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 480, "SDR, BT.601, full range"},
    };
    for (const TColourCase& c : colours) {
        p.Colour.Transfer = c.Transfer;
        p.Colour.Matrix = c.Matrix;
        p.Colour.Range = c.Range;
        p.Colour.Height = c.Height;
        EXPECT_EQ(FormatColour(p).toStdString(), c.Text);
    }
}

// Drops a local file and a web address on the getting-started panel, then the same data on the
// list's viewport. Only the local file is added each time, so the count goes to 1 and then 2. The
// add finishes later, hence the waits.
TEST_F(MainFormTest, FilesDroppedOnTheListAreAdded) {
    QTemporaryDir dir;
    const QString clip = MakeTestClip(dir.path(), QStringLiteral("dropped.mp4"), 1.0);
    Start();
    TMainForm& m = Main();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(clip), QUrl(QStringLiteral("https://example.org/x.mp4"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.GettingStartedPanel, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.GettingStartedPanel, &drop);
    ASSERT_TRUE(PlayerClips::WaitFor([&] { return m.VideoFiles.size() == 1; }, 10000));
    EXPECT_EQ(m.VideoFiles[0].DestinationTitle, QStringLiteral("dropped"));
    EXPECT_EQ(m.ListPages->currentWidget(), m.sgList);
    QDragEnterEvent enterList(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.sgList->viewport(), &enterList);
    QDropEvent again(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.sgList->viewport(), &again);
    ASSERT_TRUE(PlayerClips::WaitFor([&] { return m.VideoFiles.size() == 2; }, 10000));
}

// After an add whose only file fails, the list is empty and the title commands say so; "Start
// Conversion" follows "Burn DVD" throughout.
TEST_F(MainFormTest, CommandsFollowTheListAfterEveryAdd) {
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("damaged.mkv")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 2048 bytes with no media header, so loading fails.
    bad.write(QByteArray(2048, '\x11'));
    bad.close();
    const QString good = MakeTestClip(dir.path(), QStringLiteral("good.mp4"), 1.0);
    Start();
    TMainForm& m = Main();
    // StartConversion1 and StartButton must agree in their enabled state after every add.
    auto same = [&m] { return m.StartConversion1->isEnabled() == m.StartButton->isEnabled(); };
    EXPECT_TRUE(same());

    // The only file fails: the message uses the single-file wording, no report is made, and the
    // title commands stay off.
    m.AddFilesFromOutside({bad.fileName()});
    EXPECT_TRUE(m.VideoFiles.isEmpty());
    EXPECT_TRUE(Marks.isEmpty());
    EXPECT_EQ(Prompts.Messages,
              QStringList{QStringLiteral("The file was not added: damaged.mkv is not a video file")});
    EXPECT_FALSE(m.EditButton->isEnabled() || m.ClipButton->isEnabled() || m.Remove1->isEnabled() ||
                 m.FileInformation1->isEnabled());
    EXPECT_TRUE(same());

    m.AddFilesFromOutside({good});
    EXPECT_TRUE(m.EditButton->isEnabled() && m.ClipButton->isEnabled() && m.Remove1->isEnabled());
    // A failing add over a list that has titles leaves them usable.
    m.AddFilesFromOutside({bad.fileName()});
    EXPECT_TRUE(m.EditButton->isEnabled() && m.ClipButton->isEnabled());
    EXPECT_TRUE(m.StartButton->isEnabled());
    EXPECT_TRUE(same());

    // A folder the desktop cannot open is said, not passed over.
    Prompts.Messages.clear();
    // Item22Click opens the snapshot folder on the desktop. Because that open is made to fail, the
    // user gets one message naming the folder.
    Prompts.OpenUrlResult = false;
    m.Item22Click();
    ASSERT_EQ(Prompts.Messages.size(), 1);
    EXPECT_TRUE(Prompts.Messages[0].contains(m.SnapshotFolder()));
}

// 200 files with a damaged one in the middle: the event loop keeps turning while they are probed,
// the list keeps the order, one report names the damaged file. Cancel halfway keeps what was
// added before it.
TEST_F(MainFormTest, AddingManyFilesKeepsTheWindowResponsiveAndCancelKeepsWhatWasAdded) {
    QTemporaryDir dir;
    const QString clip = MakeTestClip(dir.path(), QStringLiteral("seed.mp4"), 0.5, 160, 120);
    ASSERT_FALSE(clip.isEmpty());
    QStringList files;
    // As many files as a disc holds (99 titles), one of them damaged.
    for (int i = 0; i < kMaxDiscTitles; ++i) {
        const QString name =
            dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 3, 10, QLatin1Char('0')));
        if (i == 70) {
            QFile damaged(name);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(8192, '\x42'));
        } else {
            ASSERT_TRUE(QFile::copy(clip, name));
        }
        files << name;
    }
    Start();
    TMainForm& m = Main();

    int ticks = 0;
    QStringList labels;
    int cancelAt = -1;
    QTimer timer;
    // A 1 ms timer fires only if the add lets the event loop run. It counts ticks and records the
    // progress label. Once cancelAt is set, it clicks the dialog's Cancel when that many titles
    // are in.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* progress = m.findChild<QProgressDialog*>(QStringLiteral("AddProgress"))) {
            labels << progress->labelText();
            if (cancelAt >= 0 && m.VideoFiles.size() >= cancelAt)
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton); // "Cancel"
        }
    });
    timer.start(1);
    Prompts.OpenFileAnswers << files;
    m.AddButtonClick();
    // 98 titles remain because the damaged file is skipped. From index 70 on, each title is
    // therefore one file further along in the list.
    ASSERT_EQ(m.VideoFiles.size(), kMaxDiscTitles - 1);
    for (int i = 0; i < kMaxDiscTitles - 1; ++i)
        ASSERT_EQ(m.VideoFiles[i].Source, files[i < 70 ? i : i + 1]) << i;
    EXPECT_EQ(m.sgList->rowCount(), kMaxDiscTitles - 1);
    EXPECT_TRUE(Marks.isEmpty());
    EXPECT_TRUE(Prompts.Messages.contains(
        QStringLiteral("1 of 99 files was not added: clip 070.mp4 is not a video file")));
    EXPECT_GT(ticks, 5) << "the event loop turned during the add";
    EXPECT_TRUE(labels.contains(
        QRegularExpression(QStringLiteral("^Adding \\d+ of 99: clip \\d{3}\\.mp4$"))));
    // The progress dialog must be gone once the add returns.
    EXPECT_EQ(m.findChild<QProgressDialog*>(QStringLiteral("AddProgress")), nullptr);

    // ClearAll1Click asks first, and Yes lets it clear. The answer then goes back to Ok for later
    // prompts.
    Prompts.Answer = QMessageBox::Yes; // "Remove all ... titles?"
    m.ClearAll1Click();
    Prompts.Answer = QMessageBox::Ok;
    Marks.clear();
    cancelAt = 30;
    Prompts.OpenFileAnswers << files;
    m.AddButtonClick();
    timer.stop();
    const qsizetype kept = m.VideoFiles.size();
    // At least 30 titles were in before the click, and fewer than 98 shows the cancel stopped the
    // add. The titles kept are the first files, in order.
    EXPECT_GE(kept, 30);
    EXPECT_LT(kept, kMaxDiscTitles - 1) << "the add stopped after the cancel";
    for (qsizetype i = 0; i < kept; ++i)
        ASSERT_EQ(m.VideoFiles[i].Source, files[i]);
    EXPECT_EQ(m.sgList->rowCount(), kept);
    // The damaged file is index 70, so when fewer than 70 titles were kept it was never probed and
    // cannot have caused a report.
    if (kept < 70) {
        EXPECT_TRUE(Marks.isEmpty()) << "the damaged file was never reached";
    }
    EXPECT_TRUE(m.EditButton->isEnabled());
}

// A dropped folder adds its videos sorted by file name and skips the text file. "a day one"
// therefore comes before "b day two", even though b was made first.
TEST_F(MainFormTest, DroppedFolderAddsItsVideosByName) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("trip"));
    const QString folder = dir.filePath(QStringLiteral("trip"));
    MakeTestClip(folder, QStringLiteral("b day two.mp4"), 0.5, 160, 120);
    MakeTestClip(folder, QStringLiteral("a day one.mkv"), 0.5, 160, 120);
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    Start();
    TMainForm& m = Main();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.GettingStartedPanel, &enter);
    // The panel must accept a drag that carries a folder.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.GettingStartedPanel, &drop);
    ASSERT_TRUE(PlayerClips::WaitFor([&] { return m.VideoFiles.size() == 2; }, 10000))
        << m.VideoFiles.size();
    EXPECT_EQ(m.VideoFiles[0].DestinationTitle, QStringLiteral("a day one"));
    EXPECT_EQ(m.VideoFiles[1].DestinationTitle, QStringLiteral("b day two"));
    EXPECT_TRUE(Marks.isEmpty());
}

// The overflow gauge's range depends on the laid-out widths of both gauges: right after start-up
// it is the one a disc type change gives, and it follows a resize.
TEST_F(MainFormTest, OverflowGaugeRangeFollowsTheLayout) {
    Start();
    TMainForm& m = Main();
    // Shows the window and waits for exposure, so the gauge widths are real laid-out values.
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    QCoreApplication::processEvents();
    const int atStart = m.OutSizeLine->maximum();
    // OverflowGaugeMaximum takes the disc size in MB and both gauge widths.
    EXPECT_EQ(atStart, OverflowGaugeMaximum(4591, m.SizeLine->width(), m.OutSizeLine->width()));
    m.cmbDVDType->setCurrentIndex(1);
    // Switching to D9 and back recomputes the range, and it must equal the start-up value.
    m.cmbDVDType->setCurrentIndex(0);
    EXPECT_EQ(m.OutSizeLine->maximum(), atStart);
    // Making the window 400 pixels wider changes the gauge widths. The range is compared again
    // once the layout settles.
    m.resize(m.width() + 400, m.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(m.OutSizeLine->maximum(),
              OverflowGaugeMaximum(4591, m.SizeLine->width(), m.OutSizeLine->width()));
}

// Plays a 4-second clip and closes the window. The Saving signal records the player state at the
// moment settings are saved, and that state must already be stopped.
TEST_F(MainFormTest, ClosingWhilePreviewPlaysStopsThePlayerBeforeSavingSettings) {
    QTemporaryDir dir;
    const QString clip = MakeTestClip(dir.path(), QStringLiteral("long.mp4"), 4.0);
    Start();
    TMainForm& m = Main();
    m.AddFilesFromOutside({clip});
    ASSERT_EQ(m.SelectedTitle(), 0);
    m.Preview->PlayButtonClick();
    ASSERT_EQ(m.Preview->FFPlayer->PlayState(), psPlay);
    TPlayState atSave = psPlay;
    bool saved = false;
    QObject::connect(App->SettingsForm.get(), &TSettingsForm::Saving, [&] {
        saved = true;
        atSave = m.Preview->FFPlayer->PlayState();
    });
    m.close();
    EXPECT_TRUE(saved);
    EXPECT_EQ(atSave, psStop);
}

TEST(Folders, DocumentsFolderFallsBackToHome) {
    // ResolveDocumentsFolder keeps an absolute documents folder, without its trailing slash. It
    // falls back to home when that folder is empty, relative or the root.
    const struct {
        const char* Documents;
        const char* Home;
        const char* Want;
    } cases[] = {
        {"/home/ann/Documents", "/home/ann", "/home/ann/Documents"},
        {"", "/home/ann", "/home/ann"},
        {"Documents", "/home/ann", "/home/ann"}, // relative: would follow the current directory
        {"/", "/home/ann", "/home/ann"},
        {"/home/ann/Documents/", "/home/ann", "/home/ann/Documents"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveDocumentsFolder(QString::fromUtf8(c.Documents), QString::fromUtf8(c.Home)),
                  QString::fromUtf8(c.Want))
            << c.Documents;
    // Neither usable: the temporary folder, never the root.
    EXPECT_EQ(ResolveDocumentsFolder(QString(), QStringLiteral("/")), QDir::tempPath());
}
