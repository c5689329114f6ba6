// Where the disc goes from the window: an image file named once through the Save dialog, a
// question before an image is replaced, and an authored disc that was never burned offered again
// after a restart.
#include "gui/ConvForm.h"
#include "gui/MainForm.h"
#include "gui/Settings.h"
#include "pipeline/CreationRun.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

bool CopyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

class DiscDestinationTest : public TAppFixture {
protected:
    QTemporaryDir Temp, Out, Clips;

    void StartPal() {
        Start();
        App->SettingsForm->cmbNormType->setCurrentIndex(1);
        App->SettingsForm->edTempFolder->setText(Temp.path());
    }
    int Recorder() { return Main().cmbDrives->count() - 1; }
};

TEST_F(DiscDestinationTest, ImageFileNamedOnceReplacedOnlyWhenAskedAndBurnedAgainAfterARestart) {
    StartPal();
    TMainForm& m = Main();
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 1.0)});
    ASSERT_EQ(m.VideoFiles.size(), 1);
    m.edDiskTitle->setText(QStringLiteral("Holiday 2026"));

    // Choosing the image destination asks for the file, suggested from the volume label.
    const QString image = Out.filePath(QStringLiteral("holiday"));
    Prompts.SaveFileAnswers << image;
    m.cmbDrives->setCurrentIndex(Recorder());
    emit m.cmbDrives->activated(Recorder());
    EXPECT_EQ(Prompts.SaveFileSuggested, QStringList{Temp.filePath(QStringLiteral("Holiday 2026.iso"))});
    EXPECT_EQ(m.BuildJob().Destination, TDestinationKind::ImageFile);
    EXPECT_EQ(m.BuildJob().TargetPath, image + QStringLiteral(".iso"));
    m.StartButtonClick();
    WaitForRun();
    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
    EXPECT_EQ(m.LastOutcome.Made, image + QStringLiteral(".iso"));
    EXPECT_GT(QFileInfo(image + QStringLiteral(".iso")).size(), 1'000'000);
    EXPECT_TRUE(QDir(Temp.path()).entryList({QStringLiteral("*.iso")}).isEmpty()) << "no numbered image";
    EXPECT_EQ(Prompts.SaveFileSuggested.size(), 1) << "asked once";
    const QString authored = m.LastOutcome.AuthoredFolder;
    ASSERT_FALSE(authored.isEmpty());

    // The same name again: asked first; Cancel (Escape) starts nothing and keeps the image.
    const QDateTime made = QFileInfo(image + QStringLiteral(".iso")).lastModified();
    m.StartButtonClick();
    EXPECT_FALSE(m.RunActive());
    ASSERT_FALSE(Prompts.ChoicesOffered.isEmpty());
    EXPECT_EQ(Prompts.ChoicesOffered.last(), (QStringList{QStringLiteral("Replace"), QStringLiteral("Choose Another Name…"),
                                                          QStringLiteral("Cancel")}));
    EXPECT_TRUE(Prompts.Messages.last().startsWith(QStringLiteral("The disc image \"") +
                                                   QDir::toNativeSeparators(image) + QStringLiteral(".iso\" is already there")));
    EXPECT_EQ(QFileInfo(image + QStringLiteral(".iso")).lastModified(), made);

    // An authored disc left unburned, as a run that failed at the burn leaves it.
    const QString unburned = Temp.filePath(QStringLiteral("parvenor_temp/7"));
    ASSERT_TRUE(CopyFolder(authored, unburned + QStringLiteral("/dvd_out")));
    QFile marker(unburned + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("The authored disc in dvd_out has not been burned yet.\nVolume label: Holiday 2026\n");
    marker.close();
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly)); // the write is over: the date stays
    ASSERT_TRUE(marker.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(20, 0)),
                                   QFileDevice::FileModificationTime));
    marker.close();
    App->MainForm->close();
    App.reset();

    // After a restart it is offered, and Burn Again is on even when the offer is declined.
    StartPal();
    TMainForm& again = Main();
    EXPECT_FALSE(again.BurnAgain1->isEnabled());
    Prompts.Messages.clear();
    Prompts.Answer = QMessageBox::No;
    again.OfferUnburned();
    EXPECT_EQ(Prompts.Messages, QStringList{QStringLiteral(
                                    "The disc \"Holiday 2026\" was authored on 12 Dec but not burned. Burn it now?")});
    EXPECT_FALSE(again.RunActive());
    EXPECT_TRUE(again.BurnAgain1->isEnabled());
    again.ImagePath = Out.filePath(QStringLiteral("again.iso"));
    again.BurnAgain1->trigger();
    WaitForRun();
    ASSERT_EQ(again.LastOutcome.Result, TRunOutcome::Done) << again.LastOutcome.Message.toStdString();
    EXPECT_GT(QFileInfo(Out.filePath(QStringLiteral("again.iso"))).size(), 1'000'000);
}

// The next Burn offers the unburned disc: "Burn it" as well as "Delete it".
TEST_F(DiscDestinationTest, TheNextBurnOffersToBurnOrDeleteAnUnburnedDisc) {
    const QString unburned = Temp.filePath(QStringLiteral("parvenor_temp/3"));
    ASSERT_TRUE(QDir().mkpath(unburned + QStringLiteral("/dvd_out/VIDEO_TS")));
    QFile ifo(unburned + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO"));
    ASSERT_TRUE(ifo.open(QIODevice::WriteOnly));
    ifo.write(QByteArray(2048, '\0'));
    ifo.close();
    QFile marker(unburned + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("The authored disc in dvd_out has not been burned yet.\nVolume label: Summer\n");
    marker.close();
    StartPal();
    TMainForm& m = Main();
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 1.0)});
    // "Burn it": the run burns that folder instead of converting (this one is no real disc).
    Prompts.ChoiceAnswer = 0;
    m.StartButtonClick();
    ASSERT_FALSE(Prompts.ChoicesOffered.isEmpty());
    EXPECT_EQ(Prompts.ChoicesOffered[0],
              (QStringList{QStringLiteral("Burn it"), QStringLiteral("Delete it"), QStringLiteral("Keep it")}));
    EXPECT_TRUE(Prompts.Messages[0].startsWith(QStringLiteral("The disc \"Summer\" authored on ")));
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.ExitStatus, esNotAuthored) << m.LastOutcome.Message.toStdString();
    // "Delete it": the folder goes, and the new run is the one that starts.
    Prompts.ChoiceAnswer = 1;
    m.StartButtonClick();
    EXPECT_FALSE(QFileInfo::exists(unburned));
    EXPECT_TRUE(m.RunActive());
    WaitForRun();
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
}

// Esc's question while the run goes on: when the run ends first, the question closes by itself
// and the run's real end is what the user is shown; nothing is cancelled after the end.
TEST_F(DiscDestinationTest, TheCancelQuestionClosesWhenTheRunEndsFirst) {
    StartPal();
    TMainForm& m = Main();
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 3.0)});
    Prompts.RealMessageBoxFor = QStringLiteral("Cancel the run?");
    // Should the question stay open, the test fails instead of waiting for ever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->done(QMessageBox::Yes);
    });
    guard.start(120'000);
    bool asked = false;
    QTimer::singleShot(300, [&] {
        asked = m.RunActive();
        if (asked)
            QTest::keyClick(App->ConvForm.get(), Qt::Key_Escape); // returns when the question closes
    });
    m.StartButtonClick();
    WaitForRun();
    ASSERT_TRUE(asked) << "the run was over before Esc";
    EXPECT_TRUE(guard.isActive()) << "the question stayed open after the run ended";
    EXPECT_EQ(m.LastOutcome.Result, TRunOutcome::Done) << m.LastOutcome.Message.toStdString();
    const qsizetype question = Prompts.Messages.indexOf(QStringLiteral("Cancel the run?"));
    ASSERT_GE(question, 0);
    ASSERT_GT(Prompts.Messages.size(), question + 1);
    EXPECT_TRUE(Prompts.Messages[question + 1].startsWith(QStringLiteral("Done"))) << Prompts.Messages[question + 1].toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}
