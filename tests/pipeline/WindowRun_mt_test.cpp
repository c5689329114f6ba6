// A run started from the main window works beside the window's thread: the window turns its
// events all through the conversion with its menu video, the authoring and the burn.
#include "burner/device/SCSIDefs.h"
#include "burner/device/VirtualRecorder.h"
#include "gui/Settings.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

class WindowRunTest : public TAppFixture {
protected:
    QTemporaryDir Clips;
    QTemporaryDir Temp;
};

// A timer of the window's ticking every 10 ms never waits more than 100 ms from the click to
// the end, though the drive takes its time: it answers "not ready" to the first three tray
// commands after the burn, and the burner waits 150 ms before each new try.
TEST_F(WindowRunTest, TheWindowTurnsItsEventsThroughoutARun) {
    Start();
    TMainForm& m = Main();
    App->SettingsForm->cmbNormType->setCurrentIndex(1); // PAL
    App->SettingsForm->edTempFolder->setText(Temp.path());
    m.AddFilesFromOutside({MakeTestClip(Clips.path(), QStringLiteral("a.mp4"), 1.0),
                           MakeTestClip(Clips.path(), QStringLiteral("b.mp4"), 1.0)});
    ASSERT_EQ(m.VideoFiles.size(), 2);
    ASSERT_GE(m.cmbDrives->count(), 1);
    m.cmbDrives->setCurrentIndex(m.cmbDrives->count() - 1); // the virtual recorder
    m.cmbDrivesChange();
    // Nothing else answers "not ready" before the closing reloads the disc and the tray opens.
    auto recorder = m.Burner.VirtualRecorder();
    ASSERT_TRUE(recorder);
    recorder->InjectCommandFailure(burner::scsiop::StartStopUnit, burner::sense::NotReady, 0x04,
                                   0x07, 3);
    std::atomic<int> waits{0};
    m.Burner.SetWaitFunction([&waits](unsigned) {
        ++waits;
        QThread::msleep(150);
    });

    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start();
    m.StartButtonClick(); // the checks here, then the run goes to its own thread
    EXPECT_TRUE(m.RunActive());
    WaitForRun();
    ticker.stop();
    longestGap = std::max(longestGap, clock.elapsed() - last);

    ASSERT_EQ(m.LastOutcome.Result, TRunOutcome::Done)
        << Marks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m.LastOutcome.MadeKind, TDestinationKind::ImageFile);
    EXPECT_GT(QFileInfo(m.LastWorkFolder + QStringLiteral("/premenu.mpg")).size(), 0)
        << "the menu video was painted and converted";
    EXPECT_GE(waits.load(), 2) << "the drive kept the tray shut for a while";
    EXPECT_LE(longestGap, 100) << "the window waited " << longestGap << " ms for its events";
    EXPECT_GT(ticks, 20);
}
