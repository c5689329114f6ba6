#include "burner/device/SCSIDefs.h"
#include "burner/device/VirtualRecorder.h"
#include "gui/ConvForm.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

class BurnRunTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QTemporaryDir Temp;

    void Prepare() {
        Start();
        TMainForm& m = Main();
        App->SettingsForm->cmbNormType->setCurrentIndex(1);
        App->SettingsForm->edTempFolder->setText(Temp.path());
        m.Burner.SetWaitFunction([](unsigned) {});
        m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 1.0),
                               MakeTestClip(Clips.path(), QStringLiteral("b.mp4"), 1.5)});
        // No drive on this machine: the virtual recorder is the only, and chosen, entry.
        ASSERT_GE(m.cmbDrives->count(), 1);
        m.cmbDrives->setCurrentIndex(m.cmbDrives->count() - 1);
        m.cmbDrivesChange();
        ASSERT_TRUE(m.StartButton->isEnabled());
        m.edDiskTitle->setText(QStringLiteral("Holiday"));
    }
    // The last START STOP UNIT the drive got was an eject, and the drive carried it out (the
    // recorder then loads a fresh disc for the next run, as a user would).
    bool Ejected() {
        const auto commands = Main().Burner.VirtualRecorder()->Commands();
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (!it->Cdb.empty() && it->Cdb[0] == 0x1B)
                return (it->Cdb[4] & 0x03) == 0x02 && it->Status == 1;
        return false;
    }
    QStringList BurnLines() {
        QStringList lines;
        for (const QString& l : LogLines())
            if (l.contains(QStringLiteral("INSERTING")) || l.contains(QStringLiteral(">>>")))
                lines << l;
        return lines;
    }
};

// Reading the speed list leaves the drive at its lowest speed; "Max" must still write at the
// drive's maximum for the disc, and a chosen entry at that entry's speed. The log says what the
// drive reports.
TEST_F(BurnRunTest, TheChosenSpeedIsTheSpeedTheDiscIsWrittenAt) {
    Prepare();
    TMainForm& m = Main();
    TSettingsForm& s = *App->SettingsForm;
    auto recorder = m.Burner.VirtualRecorder();
    s.cmbSpeedDropDown();
    ASSERT_GT(s.cmbSpeed->count(), 2);
    ASSERT_EQ(s.cmbSpeed->currentText(), QStringLiteral("Max"));
    // "16x (22,160 KB/s)": the drive's speed in KB/s.
    auto kbsOf = [](const QString& entry) {
        return entry.section(QLatin1Char('('), 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')).toInt();
    };
    const int highest = kbsOf(s.cmbSpeed->itemText(1)); // the list starts with the fastest
    ASSERT_LT(recorder->CurrentWriteSpeed(), highest) << "the list was read at every speed";
    // What the drive reports just before the write (after it, the recorder holds a fresh disc).
    auto burnsAt = [&](int kbs) {
        m.StartButtonClick();
        WaitForRun();
        EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << Marks.join(QLatin1Char('\n')).toStdString();
        const QString line = QStringLiteral("Write speed: %1x (%2 KB/s), as the drive reports it")
                                 .arg(QString::number(kbs / 1385.0, 'g', 3))
                                 .arg(kbs);
        EXPECT_TRUE(LogLines().contains(line)) << line.toStdString() << "\n"
                                               << LogLines().join(QLatin1Char('\n')).toStdString();
    };
    burnsAt(highest);

    // The entry two below the maximum, in a second run.
    s.cmbSpeedDropDown();
    s.cmbSpeed->setCurrentIndex(2);
    const int kbs = kbsOf(s.cmbSpeed->currentText());
    ASSERT_GT(kbs, 0);
    ASSERT_LT(kbs, highest);
    burnsAt(kbs);
}

TEST_F(BurnRunTest, ARunEndsWithABurnedAndEjectedDisc) {
    Prepare();
    TMainForm& m = Main();
    m.StartButtonClick();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << Marks.join(QLatin1Char('\n')).toStdString();
    const QStringList lines = BurnLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("INSERTING STRUCTURE ON DVD"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" >>> WRITING DISC ... ")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\d >>> WRITE DONE\\.$")).match(lines[2]).hasMatch())
        << lines[2].toStdString();
    const QString image = QString::fromStdString(m.Burner.LastImagePath());
    EXPECT_TRUE(image.startsWith(Temp.path())) << image.toStdString();
    EXPECT_TRUE(QFileInfo(image).fileName().contains(QStringLiteral("Holiday"))) << image.toStdString();
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Disc image written to ") + image));
    // A video disc is finalised, and the log says so.
    EXPECT_TRUE(LogLines().contains(QStringLiteral("disc finalised"))) << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Ejected());
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {image});
    EXPECT_EQ(QString::fromUtf8(ls.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))), 2) << ls.Out.constData();
    const TProcessResult files = RunProcess(QStringLiteral("isoinfo"), {QStringLiteral("-f"), QStringLiteral("-i"), image});
    EXPECT_TRUE(files.Out.startsWith("/AUDIO_TS\n/VIDEO_TS")) << files.Out.constData();
    EXPECT_EQ(App->ConvForm->ProgressTotal->value(), 100);

    // A second run never overwrites the first image.
    m.StartButtonClick();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
    EXPECT_NE(QString::fromStdString(m.Burner.LastImagePath()), image);
    EXPECT_TRUE(QFileInfo::exists(image));
}

TEST_F(BurnRunTest, AFailedBurnIsShownAndStillEjects) {
    Prepare();
    TMainForm& m = Main();
    // Every packet is taken; the drive reports the failure only when its cache is flushed.
    m.Burner.VirtualRecorder()->InjectSyncFailure();
    m.StartButtonClick();
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_FALSE(BurnLines().isEmpty());
    EXPECT_TRUE(BurnLines().last().contains(QStringLiteral(" >>> WRITE FAILED (Hardware Error 3072: write error")))
        << BurnLines().last().toStdString();
    EXPECT_FALSE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral(" >>> WRITE DONE.")));
    m.Burner.VirtualRecorder()->ClearFaults();

    m.Burner.VirtualRecorder()->InjectWriteError(64);
    m.StartButtonClick();
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    // The window's message names the cause, as the outcome does.
    EXPECT_TRUE(Prompts.Messages.contains(m.LastOutcome.Message)) << Prompts.Messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m.LastOutcome.Message.startsWith(
        QStringLiteral("Burning failed: write error (sense 03/0C/00) while writing sectors 64 to ")))
        << m.LastOutcome.Message.toStdString();
    ASSERT_FALSE(BurnLines().isEmpty());
    EXPECT_TRUE(BurnLines().last().contains(QStringLiteral(" >>> WRITE FAILED ("))) << BurnLines().last().toStdString();
    EXPECT_TRUE(Ejected());
}

TEST_F(BurnRunTest, AFailedBurnKeepsTheWorkAndBurnAgainWritesTheDisc) {
    Prepare();
    TMainForm& m = Main();
    m.Burner.VirtualRecorder()->InjectWriteError(64);
    m.StartButtonClick();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_FALSE(m.LastOutcome.AuthoredFolder.isEmpty());
    EXPECT_TRUE(m.BurnAgain1->isEnabled());
    const QString title = m.LastOutcome.WorkFolder + QStringLiteral("/title1.mpg");
    const QDateTime converted = QFileInfo(title).lastModified();
    m.Burner.VirtualRecorder()->ClearFaults();
    Prompts.Messages.clear();
    m.BurnAgain1->trigger();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
    EXPECT_EQ(QFileInfo(title).lastModified(), converted) << "nothing was converted again";
    const QString image = QString::fromStdString(m.Burner.LastImagePath());
    EXPECT_EQ(m.LastOutcome.Made, image);
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {image});
    EXPECT_EQ(QString::fromUtf8(ls.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))), 2) << ls.Out.constData();
    // The end says what was made, and its button opens the image's folder.
    ASSERT_FALSE(Prompts.Messages.isEmpty());
    EXPECT_TRUE(Prompts.Messages.last().startsWith(QStringLiteral("Done: the disc image is ") + image)) << Prompts.Messages.last().toStdString();
}

// A rewritable disc that holds data: the window asks before anything is converted, naming what
// is on the disc as read from it. No keeps the disc as it was; Yes burns over it, without a
// second question before the burn.
TEST_F(BurnRunTest, TheWindowAsksBeforeItErasesADiscThatHoldsData) {
    Prepare();
    TMainForm& m = Main();
    // Every run puts a fresh disc holding data in the recorder; its image names the volume.
    qputenv("ORDAVINE_VIRTUAL_RECORDER", "medium=dvd+rw,content=data");
    Prompts.Answer = QMessageBox::No;
    m.StartButtonClick();
    WaitForRun();
    const QString first = Temp.filePath(QStringLiteral("HOLIDAY_2019.iso"));
    const QByteArray untouched = [&] {
        QFile f(first);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_EQ(m.LastOutcome.ExitStatus, esDiscNotBlank);
    EXPECT_EQ(m.LastOutcome.Step, TRunStep::Checking);
    ASSERT_FALSE(Prompts.Messages.isEmpty());
    EXPECT_TRUE(Prompts.Messages[0].startsWith(
        QStringLiteral("The DVD+RW in the drive %1 is not blank: it holds the volume "
                       "\"HOLIDAY_2019\" (50 MB).\r\nErase it and write the video over it?")
            .arg(m.cmbDrives->currentText().trimmed())))
        << Prompts.Messages[0].toStdString();
    EXPECT_TRUE(Prompts.Messages.last().contains(QStringLiteral("was not erased")));
    EXPECT_TRUE(m.LastOutcome.WorkFolder.isEmpty()) << "nothing was converted";
    // The disc: its file system and nothing else, as the recorder made it.
    EXPECT_EQ(untouched.size(), 25600 * 2048);
    EXPECT_EQ(untouched.mid(16 * 2048 + 40, 12), QByteArray("HOLIDAY_2019"));
    EXPECT_EQ(QDir(Temp.path()).entryList({QStringLiteral("*.iso")}),
              QStringList{QStringLiteral("HOLIDAY_2019.iso")});

    Prompts.Messages.clear();
    Prompts.Answer = QMessageBox::Yes;
    m.StartButtonClick();
    WaitForRun();
    qunsetenv("ORDAVINE_VIRTUAL_RECORDER");
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
    EXPECT_EQ(Prompts.Messages.filter(QStringLiteral("Erase it")).size(), 1)
        << Prompts.Messages.join(QLatin1Char('\n')).toStdString();
    const QString second = QString::fromStdString(m.Burner.LastImagePath());
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("HOLIDAY_2019 (2).iso"));
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {second});
    EXPECT_EQ(QString::fromUtf8(ls.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))),
              2)
        << ls.Out.constData();
    QFile again(first);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), untouched) << "the first disc stays as it was";
}

// Once a burn has begun, the dialog's Cancel asks first, since the disc may not be usable
// afterwards: No keeps burning, Yes stops. When every sector is written and the drive closes
// the disc, it is too late: the dialog says so and the run ends as the burn does.
TEST_F(BurnRunTest, CancelDuringTheBurnAsksFirst) {
    Prepare();
    TMainForm& m = Main();
    auto* rec = m.Burner.VirtualRecorder().get();
    struct TCase {
        const char* Name;
        bool WhileClosing; // the drive is busy closing the disc, not taking the first writes
        QMessageBox::StandardButton Answer;
        TRunOutcome::TResult Result;
        const char* Message; // the dialog's message at the click
    } cases[] = {
        {"declined", false, QMessageBox::No, TRunOutcome::Done,
         "The disc will not be usable. Stop writing?"},
        {"agreed", false, QMessageBox::Yes, TRunOutcome::Cancelled,
         "The disc will not be usable. Stop writing?"},
        {"too late", true, QMessageBox::Yes, TRunOutcome::Done,
         "Every sector is written and the drive is closing the disc; that can no longer be "
         "stopped."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.WhileClosing)
            rec->InjectCommandFailure(burner::scsiop::CloseTrackSession, burner::sense::NotReady,
                                      0x04, 0x07, 3);
        else
            rec->InjectLongWriteInProgress(3);
        // The click comes at the drive's first "not ready", and is answered before it goes on.
        bool clicked = false;
        m.Burner.SetWaitFunction([&](unsigned) {
            if (!clicked && (clicked = true))
                QMetaObject::invokeMethod(
                    App->ConvForm.get(), [&] { App->ConvForm->CancelButton->click(); },
                    Qt::BlockingQueuedConnection);
        });
        Prompts.Messages.clear();
        Prompts.Answer = c.Answer;
        m.StartButtonClick();
        WaitForRun();
        rec->ClearFaults();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(m.LastOutcome.Result, c.Result) << m.LastOutcome.Message.toStdString();
        // (An earlier case's unburned folder may be asked about first.)
        EXPECT_EQ(Prompts.Messages.filter(QStringLiteral("stop"), Qt::CaseInsensitive).size(), 1)
            << Prompts.Messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(Prompts.Messages.contains(QString::fromLatin1(c.Message)))
            << Prompts.Messages.join(QLatin1Char('\n')).toStdString();
        if (c.Result == TRunOutcome::Cancelled) {
            EXPECT_TRUE(m.LastOutcome.Message.contains(QStringLiteral("cannot be used any more")))
                << m.LastOutcome.Message.toStdString();
        }
        m.Burner.SetWaitFunction([](unsigned) {});
    }
}
