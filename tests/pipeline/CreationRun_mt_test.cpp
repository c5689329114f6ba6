#include "gui/ConvForm.h"
#include "pipeline/CreationRun.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

class TFakeShutdown : public TShutdown {
public:
    int Calls = 0;
    bool PowerOff(QString*) override {
        ++Calls;
        return true;
    }
};

int LsdvdTitles(const QString& folder, QString* out = nullptr) {
    const TProcessResult r = RunProcess(QStringLiteral("lsdvd"), {folder});
    if (out)
        *out = QString::fromUtf8(r.Out);
    return static_cast<int>(QString::fromUtf8(r.Out).count(QRegularExpression(QStringLiteral("(^|\\n)Title: "))));
}

} // namespace

class CreationRunTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QTemporaryDir Temp;
    QStringList Files;
    TFakeShutdown FakeShutdown;

    void StartWithTitles(const QStringList& names, double seconds = 1.0) {
        Start();
        App->SettingsForm->cmbNormType->setCurrentIndex(1); // PAL
        App->SettingsForm->edTempFolder->setText(Temp.path());
        App->ConvForm->Shutdown = &FakeShutdown;
        for (const QString& n : names)
            Files << MakeTestClip(Clips.path(), n, seconds, 320, 240);
        Main().AddFilesFromOutside(Files);
        ASSERT_EQ(Main().VideoFiles.size(), names.size());
    }
    TConvForm& Conv() { return *App->ConvForm; }
};

TEST_F(CreationRunTest, ARunEndsWithAnAuthoredDiscFolder) {
    StartWithTitles({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    QList<int> captions;
    Conv().cbShutdownPC->setChecked(true);
    Main().StartButtonClick();
    WaitForRun();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Done) << Marks.join(QLatin1Char('\n')).toStdString();
    const QString w = Main().LastWorkFolder;
    EXPECT_EQ(w, Temp.path() + QStringLiteral("/parvenor_temp/1"));
    for (const char* f : {"title1.mpg", "title2.mpg", "premenu.mpg", "menu.mpg", "normal.png", "active.png",
                          "selected.png", "spumux.xml", "spumux.sh", "dvdauthor.xml", "dvdauthor.sh"})
        EXPECT_TRUE(QFileInfo(w + QLatin1Char('/') + QLatin1String(f)).size() > 0) << f;
    QString listing;
    EXPECT_EQ(LsdvdTitles(w + QStringLiteral("/dvd_out"), &listing), 2) << listing.toStdString();
    EXPECT_TRUE(QFileInfo::exists(w + QStringLiteral("/dvd_out/VIDEO_TS/VTS_01_0.VOB"))) << "the menu video";
    EXPECT_EQ(Conv().ProgressTotal->value(), 100);
    EXPECT_EQ(Conv().lblConvertingTitle->text(), QStringLiteral("Step 3 of 3: Burning DVD..."));
    EXPECT_EQ(FakeShutdown.Calls, 1);
    EXPECT_TRUE(Marks.isEmpty());
}

TEST_F(CreationRunTest, SkipMenuAuthorsTitlesOnly) {
    StartWithTitles({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    App->SettingsForm->cbSkipMenu->setChecked(true);
    App->SettingsForm->cbDeleteTempFiles->setChecked(false);
    Main().StartButtonClick();
    WaitForRun();
    ASSERT_EQ(Main().LastOutcome.Result, TRunOutcome::Done) << Marks.join(QLatin1Char('\n')).toStdString();
    const QString w = Main().LastWorkFolder;
    EXPECT_FALSE(QFileInfo::exists(w + QStringLiteral("/premenu.mpg")));
    EXPECT_FALSE(QFileInfo::exists(w + QStringLiteral("/spumux.xml")));
    EXPECT_EQ(LsdvdTitles(w + QStringLiteral("/dvd_out")), 2);
    EXPECT_EQ(FakeShutdown.Calls, 0);
}

TEST_F(CreationRunTest, DeleteTemporaryFilesAfterASuccessfulRun) {
    StartWithTitles({QStringLiteral("a.mp4")});
    App->SettingsForm->cbSkipMenu->setChecked(true);
    App->SettingsForm->cbDeleteTempFiles->setChecked(true);
    Main().StartButtonClick();
    WaitForRun();
    ASSERT_EQ(Main().LastOutcome.Result, TRunOutcome::Done);
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder));
}

TEST_F(CreationRunTest, CancelDuringConversion) {
    StartWithTitles({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 4.0);
    // Pause and resume, then cancel, from inside the running dialog.
    QStringList pauseCaptions;
    QTimer::singleShot(300, [this, &pauseCaptions] {
        Conv().PauseButton->click();
        pauseCaptions << Conv().PauseButton->text();
        Conv().PauseButton->click();
        pauseCaptions << Conv().PauseButton->text();
        Conv().CancelButton->click();
    });
    Main().StartButtonClick();
    WaitForRun();
    EXPECT_EQ(pauseCaptions, (QStringList{QStringLiteral("Resume"), QStringLiteral("Pause")}));
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Cancelled);
    EXPECT_TRUE(Prompts.Messages.contains(QStringLiteral("Conversion cancelled.")));
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out")));
    EXPECT_FALSE(Main().FFEncoder.Working());
    EXPECT_TRUE(Marks.isEmpty());
}

TEST_F(CreationRunTest, ATitleFailingMidRunEndsTheRun) {
    StartWithTitles({QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")},
                    2.0);
    // The last source is cut short while the first ones convert (two titles convert side by side
    // on a machine of two cores, so the last may already be open). The run registers its tasks on
    // its own thread, so the cut waits for the encoder to be at work rather than for a fixed time.
    QTimer cut;
    cut.setInterval(5);
    QObject::connect(&cut, &QTimer::timeout, [this, &cut] {
        if (!Main().FFEncoder.Working())
            return;
        QFile(Files[2]).resize(0);
        cut.stop();
    });
    cut.start();
    Main().StartButtonClick();
    WaitForRun();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    ASSERT_EQ(Marks.size(), 1);
    EXPECT_TRUE(Marks[0].startsWith(QStringLiteral("Conversion terminated with error: ")))
        << Marks[0].toStdString();
    EXPECT_TRUE(Marks[0].endsWith(QStringLiteral("|CLM_Terminate")));
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/dvd_out")));
    EXPECT_FALSE(QFileInfo::exists(Main().LastWorkFolder + QStringLiteral("/title3.mpg")));
}

TEST_F(CreationRunTest, ChecksBeforeTheRun) {
    StartWithTitles({QStringLiteral("a.mp4")});
    TMainForm& m = Main();
    auto lengthen = [&m](int64_t seconds) {
        // The size plan counts no more than the source holds: make it that long too.
        m.VideoFiles[0].Duration = seconds * 1'000'000;
        m.VideoFiles[0].TimeEnd = seconds * 1'000'000;
        m.VideoFiles[0].TrimmedLength = m.VideoFiles[0].TimeEnd - m.VideoFiles[0].TimeStart;
    };
    // Over capacity (eight hours need about 8 GB even at the encoder's lowest rate): the question;
    // No ends the run before anything is made.
    lengthen(30'000);
    Prompts.Answer = QMessageBox::No;
    m.StartButtonClick();
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_EQ(m.LastOutcome.ExitStatus, esCapacity);
    EXPECT_EQ(Prompts.Messages.last(), QStringLiteral("The ouput size may be over the selected disk.\r\nWould you like to continue?"));
    EXPECT_FALSE(QFileInfo::exists(Temp.path() + QStringLiteral("/parvenor_temp")));
    // Not enough space: the message names the mount point and the megabytes needed.
    lengthen(2'000'000'000LL);
    m.cmbDVDType->setCurrentIndex(1);
    Prompts.Answer = QMessageBox::Yes;
    m.StartButtonClick();
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_TRUE(Prompts.Messages.last().startsWith(QStringLiteral("Not enough free space on drive /"))) << Prompts.Messages.last().toStdString();
    EXPECT_TRUE(Prompts.Messages.last().contains(QStringLiteral(" MB required for temporary files")));
    // No temporary folder setting: no space known, the message with an empty drive.
    lengthen(1);
    App->SettingsForm->edTempFolder->clear();
    m.StartButtonClick();
    WaitForRun();
    EXPECT_TRUE(Prompts.Messages.last().startsWith(QStringLiteral("Not enough free space on drive \r\n")));
    // An empty title list is refused with a message.
    m.ClearAll1Click(); // "Remove all ... titles?" is answered Yes
    App->SettingsForm->edTempFolder->setText(Temp.path());
    m.StartButtonClick();
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_TRUE(Prompts.Messages.last().contains(QStringLiteral("no titles")));
}

TEST_F(CreationRunTest, UncreatableTemporaryFolderIsReported) {
    StartWithTitles({QStringLiteral("a.mp4")});
    const QString blocked = Temp.filePath(QStringLiteral("file-not-folder"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    App->SettingsForm->edTempFolder->setText(blocked + QStringLiteral("/sub"));
    Main().StartButtonClick();
    WaitForRun();
    EXPECT_EQ(Main().LastOutcome.Result, TRunOutcome::Failed);
    EXPECT_EQ(Marks, QStringList{QStringLiteral("Cannot create temporary directory ") + blocked +
                                 QStringLiteral("/sub|CLM_TempDirCreate")});
}

TEST_F(CreationRunTest, EscapeAsksAndNoSecondRunStartsWhileOneLasts) {
    StartWithTitles({QStringLiteral("a.mp4")}, 4.0);
    TMainForm& m = Main();
    bool startsOff = false;
    QTimer::singleShot(300, [&] {
        startsOff = !m.StartButton->isEnabled() && !m.StartConversion1->isEnabled() && !m.BurnAgain1->isEnabled();
        // A start while the run lasts does nothing (no nested run, no second dialog).
        m.StartButtonClick();
        // Escape asks first; No goes on.
        Prompts.Answer = QMessageBox::No;
        static_cast<QDialog&>(Conv()).reject(); // what Escape and the close box do
        Prompts.Answer = QMessageBox::Yes;
        static_cast<QDialog&>(Conv()).reject(); // what Escape and the close box do
        // Winding down: still no start.
        m.StartButtonClick();
    });
    m.StartButtonClick();
    WaitForRun();
    EXPECT_TRUE(startsOff);
    EXPECT_EQ(Prompts.Messages.count(QStringLiteral("Cancel the run?")), 2);
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Cancelled);
    EXPECT_EQ(Prompts.Messages.count(QStringLiteral("Conversion cancelled.")), 1) << "one message";
    EXPECT_TRUE(m.StartButton->isEnabled());
    EXPECT_TRUE(m.StartConversion1->isEnabled());
}
