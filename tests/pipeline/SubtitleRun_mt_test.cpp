// Subtitles through a whole run from the window: a title's subtitle file ends up as a subpicture
// stream of the burned disc, and a file that is gone by the time of the run ends it before
// anything is burned, naming the file.
#include "gui/Settings.h"
#include "pipeline/CreationRun.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

class SubtitleRunTest : public TAppFixture {
protected:
    QTemporaryDir Clips, Temp;
    QString Srt;

    // One PAL title of two seconds with an English subtitle file of one cue, on the virtual
    // recorder.
    void StartWithSubtitledTitle() {
        Start();
        TMainForm& m = Main();
        App->SettingsForm->cmbNormType->setCurrentIndex(1);
        App->SettingsForm->edTempFolder->setText(Temp.path());
        App->SettingsForm->cbDeleteTempFiles->setChecked(false);
        m.Burner.SetWaitFunction([](unsigned) {});
        m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 2.0)});
        ASSERT_EQ(m.VideoFiles.size(), 1);
        ASSERT_GE(m.cmbDrives->count(), 1);
        m.cmbDrives->setCurrentIndex(m.cmbDrives->count() - 1);
        m.cmbDrivesChange();
        Srt = Clips.filePath(QStringLiteral("a.en.srt"));
        QFile f(Srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,500 --> 00:00:01,500\nHello\n");
        f.close();
        m.VideoFiles[0].Tracks.Subtitles = {TSubtitleTrack{-1, Srt, QStringLiteral("eng")}};
        m.VideoFiles[0].Tracks.ShownSubtitle = 0;
    }
};

TEST_F(SubtitleRunTest, TheSubtitleFileBecomesASubpictureStreamOfTheDisc) {
    StartWithSubtitledTitle();
    Main().StartButtonClick();
    WaitForRun();
    ASSERT_EQ(Main().LastOutcome.Result, TRunOutcome::Done) << Marks.join('\n').toStdString();
    const TProcessResult ls = RunProcess(
        QStringLiteral("lsdvd"), {QStringLiteral("-s"), Main().LastWorkFolder + QStringLiteral("/dvd_out")});
    const QString listing = QString::fromUtf8(ls.Out);
    EXPECT_TRUE(listing.contains(QStringLiteral("Subpictures: 01"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Language: en"))) << listing.toStdString();
    EXPECT_TRUE(LogLines().join('\n').contains(
        QStringLiteral("Each title lists the planned audio and subpicture streams.")))
        << LogLines().join('\n').toStdString();
}

TEST_F(SubtitleRunTest, AFileGoneByTheRunEndsItBeforeTheBurnNamingTheFile) {
    StartWithSubtitledTitle();
    ASSERT_TRUE(QFile::remove(Srt));
    Main().StartButtonClick();
    WaitForRun();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_EQ(Marks.size(), 1);
    EXPECT_TRUE(Marks[0].startsWith(
        QStringLiteral("Cannot put the subtitles on the disc: Title 1 \"a\": subtitle track 1 (\"%1\"): ")
            .arg(Srt)))
        << Marks[0].toStdString();
    EXPECT_TRUE(Marks[0].endsWith(QStringLiteral("|CLM_subtitles"))) << Marks[0].toStdString();
    EXPECT_TRUE(Main().Burner.LastImagePath().empty()) << "nothing was burned";
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out")));
}
