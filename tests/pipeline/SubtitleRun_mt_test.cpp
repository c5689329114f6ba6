// Subtitles through a whole run from the window: a title's subtitle file ends up as a subpicture
// stream of the burned disc, and a file that is gone by the time of the run ends it before
// anything is burned, naming the file.
#include "gui/Settings.h"
#include "pipeline/CreationRun.h"
#include "support/AppFixture.h"
#include "support/BitmapSubtitleClips.h"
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

// A source with subtitles drawn as pictures and a VobSub pair beside it, added as users add
// files: both become subpicture streams of the burned disc, shown at their cues.
TEST_F(SubtitleRunTest, PictureSubtitlesAndAVobSubFileReachTheDisc) {
    Start();
    TMainForm& m = Main();
    App->SettingsForm->cmbNormType->setCurrentIndex(1);
    App->SettingsForm->edTempFolder->setText(Temp.path());
    App->SettingsForm->cbDeleteTempFiles->setChecked(false);
    m.Burner.SetWaitFunction([](unsigned) {});
    const TBitmapSubtitleClip clip = MakeBitmapSubtitleClip(Clips.path());
    ASSERT_FALSE(clip.Idx.isEmpty());
    // The pictures with their sound in Matroska, and the pair named after it.
    const QString film = MakeClip(Clips.path(), QStringLiteral("film.mkv"),
                                  {QStringLiteral("-i"), clip.Mpg, QStringLiteral("-map"),
                                   QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("0:a"),
                                   QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c"),
                                   QStringLiteral("copy")});
    ASSERT_FALSE(film.isEmpty());
    ASSERT_TRUE(QFile::copy(clip.Idx, Clips.filePath(QStringLiteral("film.idx"))));
    ASSERT_TRUE(QFile::copy(clip.Sub, Clips.filePath(QStringLiteral("film.sub"))));
    m.AddFilesFromOutside({film});
    ASSERT_EQ(m.VideoFiles.size(), 1);
    ASSERT_EQ(m.VideoFiles[0].Tracks.Subtitles.size(), 2) << "the stream and the pair";
    ASSERT_GE(m.cmbDrives->count(), 1);
    m.cmbDrives->setCurrentIndex(m.cmbDrives->count() - 1);
    m.cmbDrivesChange();
    m.StartButtonClick();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << Marks.join('\n').toStdString();
    EXPECT_FALSE(LogLines().join('\n').contains(QStringLiteral("left out")))
        << LogLines().join('\n').toStdString();
    const QString out = m.LastWorkFolder + QStringLiteral("/dvd_out");
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {QStringLiteral("-s"), out});
    const QString listing = QString::fromUtf8(ls.Out);
    EXPECT_TRUE(listing.contains(QStringLiteral("Subpictures: 02"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Language: de"))) << listing.toStdString();
    // FFmpeg decodes a picture of each stream while the first box shows, none after it.
    for (const char* s : {"s:0", "s:1"}) {
        const TProcessResult frames = RunProcess(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"),
             QStringLiteral("50M"), QStringLiteral("-analyzeduration"), QStringLiteral("50M"),
             QStringLiteral("-select_streams"), QLatin1String(s), QStringLiteral("-show_entries"),
             QStringLiteral("subtitle=num_rects"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
             out + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")});
        EXPECT_EQ(QString::fromUtf8(frames.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{QStringLiteral("1"), QStringLiteral("1")}))
            << s << ": one picture for each box: " << frames.Out.toStdString();
    }
}
