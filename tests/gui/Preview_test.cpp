// The main window's preview and snapshots, driven with a generated clip.
#include "gui/Preview.h"
#include "support/PlayerClips.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PlayerClips;

namespace {

// One generated clip serves the whole suite. Each test builds a fresh `TPreview`, wires it to a
// player panel, a placeholder widget and two format actions, and replaces its error, log and
// mouse-button callbacks with ones the test can see.
class PreviewTest : public ::testing::Test {
protected:
    // The clip is made once and shared by every test in the suite.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        Clip = IndexClip(Dir->path(), false);
    }
    // Deleting the folder removes the shared clip after the last test.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        // An empty path means the clip could not be made, and every test stops here.
        ASSERT_FALSE(Clip.isEmpty());
        Panel.Screen->resize(320, 240);
        panPlayerArea.resize(320, 240);
        TVideoFile title;
        title.Source = Clip;
        title.DestinationTitle = QStringLiteral("Holiday");
        // The preview sees later changes to `Files`, as the snapshot-name tests show when they
        // edit `Files[0]` after construction.
        Files = {title};
        TPreviewWidgets w;
        w.Player = &Panel;
        w.panPlayerArea = &panPlayerArea;
        w.JPEG1 = &Jpeg;
        w.BMP1 = &Bmp;
        Preview = std::make_unique<TPreview>(
            Files, [this] { return Selected; }, w);
        // Message and code are joined with "|" so a single string comparison checks both.
        Preview->Sinks.ReportError = [this](const QString& m, const QString& c) {
            Reports << m + QLatin1Char('|') + c;
        };
        Preview->Sinks.AppendEventsLog = [this](const QString& l) { Log << l; };
        // Lets a test pretend the primary mouse button is held on the slider.
        Preview->PrimaryButtonDown = [this] { return ButtonDown; };
        Preview->SnapshotFolder = Shots.path();
    }
    // `Reports` and `Log` are declared after `Preview` and would be destroyed first. Resetting
    // here destroys the preview while the lambdas that write to them are still valid.
    void TearDown() override { Preview.reset(); }

    // Starts playback, pauses, seeks exactly, and waits until the slider shows the new position.
    void PlayPaused(int64_t at) {
        Preview->PlayButtonClick();
        ASSERT_EQ(Preview->FFPlayer->PlayState(), psPlay);
        Preview->FFPlayer->Pause();
        Preview->FFPlayer->Seek(at, {}, true);
        // The slider runs from 0 to 1000. For example, if `Duration()` were 2,000,000, seeking to
        // 400,000 would give 400,000 * 1000 / 2,000,000 = 200.
        ASSERT_TRUE(WaitFor([&] { return Slider.value() == at * 1000 / Preview->Duration(); }));
    }

    static QTemporaryDir* Dir;
    static QString Clip;
    QTemporaryDir Shots;
    // Built without a pause button but with a time label and a volume bar. The references below
    // bind to its widgets, so `Panel` must be declared before them.
    TPlayerPanel Panel{{.PauseButton = false, .TimeLabel = true, .VolumeBar = true}};
    QWidget panPlayerArea;
    QPushButton& PlayButton = *Panel.PlayButton;
    QSlider& Slider = *Panel.SeekBar;
    QSlider& Volume = *Panel.VolumeBar;
    QLabel& lblPlayTime = *Panel.TimeLabel;
    // The two actions choose the snapshot format; triggering one checks it and unchecks the other.
    QAction Jpeg{QStringLiteral("JPEG")}, Bmp{QStringLiteral("BMP")};
    TVideoFiles Files;
    int Selected = 0;
    bool ButtonDown = false;
    std::unique_ptr<TPreview> Preview;
    QStringList Reports, Log;
};
QTemporaryDir* PreviewTest::Dir = nullptr;
QString PreviewTest::Clip;

TEST_F(PreviewTest, PlaysToTheEndAndStopsWithThePlaceholderBack) {
    EXPECT_EQ(lblPlayTime.text(), QStringLiteral("00:00:00 / 00:00:00"));
    EXPECT_EQ(Volume.value(), 50);
    // The button is checked first, as a user's click would do before the handler runs.
    PlayButton.setChecked(true);
    Preview->PlayButtonClick();
    // The placeholder area is hidden while playing and is shown again once playback stops.
    EXPECT_TRUE(panPlayerArea.isHidden());
    EXPECT_GT(Preview->Duration(), 1000000);
    ASSERT_TRUE(WaitFor([&] { return Slider.value() > 300; }));
    ASSERT_TRUE(WaitFor([&] { return Preview->LastState() == psStop; }, 5000));
    EXPECT_FALSE(PlayButton.isChecked());
    EXPECT_FALSE(panPlayerArea.isHidden());
    EXPECT_EQ(Slider.value(), 0);
    EXPECT_EQ(lblPlayTime.text(), QStringLiteral("00:00:01 / 00:00:01"));
    Volume.setValue(100);
    EXPECT_EQ(Preview->FFPlayer->AudioVolume(), 100);
}

TEST_F(PreviewTest, HeldThumbIsNotMovedButTheLabelAdvancesAndReleaseSeeks) {
    PlayPaused(400000);
    ButtonDown = true;
    Preview->FFPlayerPosition(800000);
    // While the button is held, a position report does not move the thumb.
    EXPECT_EQ(Slider.value(), 400000 * 1000 / Preview->Duration());
    // The label still advances: 800,000 shows 00:00:00 and 1,100,000 shows 00:00:01.
    EXPECT_TRUE(lblPlayTime.text().startsWith(QStringLiteral("00:00:00 / ")));
    Preview->FFPlayerPosition(1100000);
    EXPECT_TRUE(lblPlayTime.text().startsWith(QStringLiteral("00:00:01 / ")));
    // Still held at release time: nothing happens.
    Slider.setValue(500);
    // A drag that starts and ends while the button is still down leaves the drag flag set and does
    // not seek.
    Preview->VideoTrackBarStartDragButton();
    Preview->VideoTrackBarLastChange();
    EXPECT_TRUE(Preview->TrackDrag());
    ButtonDown = false;
    Preview->FFPlayerPosition(1100000); // the drag flag holds the thumb as well
    EXPECT_EQ(Slider.value(), 500);
    // The button is now released, so this call clears the flag and seeks to where the thumb was
    // left.
    Preview->VideoTrackBarLastChange();
    EXPECT_FALSE(Preview->TrackDrag());
    // A slider value of 500 of 1000 means half the duration.
    const int64_t target = Preview->Duration() * 500 / 1000;
    ASSERT_TRUE(WaitFor([&] { return !Preview->FFPlayer->Seeking(); }));
    EXPECT_EQ(FrameIndex(Preview->FFPlayer->CurrentFrame()), int(target / FrameUs));
    // A report of exactly 0 leaves the label alone.
    const QString label = lblPlayTime.text();
    Preview->FFPlayerPosition(0);
    EXPECT_EQ(lblPlayTime.text(), label);
}

TEST_F(PreviewTest, SnapshotsAreNamedPerFormatAndCounted) {
    Preview->SnapshotButtonClick(); // nothing open: nothing happens
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_TRUE(QDir(Shots.path()).isEmpty());
    PlayPaused(800000);
    // Three JPEGs numbered 1 to 3 from the JPEG counter.
    for (int i = 0; i < 3; ++i)
        Preview->SnapshotButtonClick();
    Bmp.trigger();
    EXPECT_TRUE(Bmp.isChecked());
    EXPECT_FALSE(Jpeg.isChecked());
    // BMP has its own counter, so this shot is numbered 1.
    Preview->SnapshotButtonClick();
    QStringList names = QDir(Shots.path()).entryList(QDir::Files, QDir::Name);
    // Listed sorted by name, so the BMP comes before the JPEGs.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Holiday_1.bmp"), QStringLiteral("Holiday_1.jpg"),
                           QStringLiteral("Holiday_2.jpg"), QStringLiteral("Holiday_3.jpg")}));
    QImage bmp(QDir(Shots.path()).filePath(QStringLiteral("Holiday_1.bmp")));
    EXPECT_EQ(bmp.size(), QSize(Width, Height));
    EXPECT_EQ(FrameIndex(bmp), 20);
    EXPECT_EQ(QImageReader(QDir(Shots.path()).filePath(QStringLiteral("Holiday_2.jpg"))).format(),
              "jpeg");
    // The counters hold the next number to use: 4 after three JPEGs and 2 after one BMP.
    EXPECT_EQ(Preview->JpegSnapshotCounter(), 4);
    EXPECT_EQ(Preview->BmpSnapshotCounter(), 2);
    EXPECT_TRUE(Reports.isEmpty());
}

TEST_F(PreviewTest, SnapshotNamesThatLeaveTheFolderOrCannotBeWrittenAreRefused) {
    PlayPaused(400000);
    const QString outside = Shots.filePath(QStringLiteral("sub"));
    QDir().mkpath(outside);
    Preview->SnapshotFolder = outside;
    // A title that climbs out of the folder and a title that contains a separator are both
    // refused.
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral("a/b")}) {
        Files[0].DestinationTitle = name;
        Preview->SnapshotButtonClick();
    }
    Files[0].DestinationTitle = QStringLiteral("Ok");
    // A folder that does not exist cannot be written to.
    Preview->SnapshotFolder = Shots.filePath(QStringLiteral("missing"));
    Preview->SnapshotButtonClick();
    EXPECT_EQ(Reports, QStringList(3, QStringLiteral("Error making snapshot|CLM_Snapshot")));
    // Failed shots do not use up a number; the counter is still at 1.
    EXPECT_EQ(Preview->JpegSnapshotCounter(), 1);
    EXPECT_EQ(QDir(Shots.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(
        Log.join(QLatin1Char('\n'))
            .contains(
                QStringLiteral("Cannot create the snapshot %1/Ok_1.jpg: No such file or directory")
                    .arg(Shots.filePath(QStringLiteral("missing")))))
        << Log.join(QLatin1Char('\n')).toStdString();
    // Building the name performs no check of its own, so ".." passes through unchanged. The
    // refusal happens when the snapshot is taken.
    EXPECT_EQ(SnapshotFileName(QStringLiteral("/x"), QStringLiteral(".."), 1, TSnapshotFormat::Bmp),
              QStringLiteral("/x/.._1.bmp"));
}

// Snapshots of an earlier session are still in the folder while this one counts from 1 again:
// every taken name is passed over, whatever is there under it, and nothing is overwritten.
TEST_F(PreviewTest, SnapshotsTakeTheNextFreeNumberAndOverwriteNothing) {
    PlayPaused(400000);
    const QDir shots(Shots.path());
    for (const char* name : {"Holiday_1.jpg", "Holiday_2.jpg", "Holiday_4.jpg", "Holiday_1.bmp"}) {
        QFile old(shots.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier");
    }
    // A folder under a snapshot's name also counts as taken.
    ASSERT_TRUE(shots.mkdir(QStringLiteral("Holiday_5.jpg"))); // a folder by that name
    // A link to where nothing is yet: never followed.
    const QString elsewhere = Dir->filePath(QStringLiteral("elsewhere.jpg"));
    ASSERT_TRUE(QFile::link(elsewhere, shots.filePath(QStringLiteral("Holiday_6.jpg"))));
    // The JPEG counter starts at 1. Numbers 1 and 2 are taken, so the first shot gets 3; 4, 5 and
    // 6 are taken, so the second gets 7 and the counter ends at 8.
    for (int i = 0; i < 2; ++i)
        Preview->SnapshotButtonClick();
    Bmp.trigger();
    // BMP number 1 is taken, so this shot gets 2 and the BMP counter ends at 3.
    Preview->SnapshotButtonClick();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"Holiday_1.jpg", "Holiday_2.jpg", "Holiday_4.jpg", "Holiday_1.bmp"}) {
        QFile old(shots.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "earlier") << name;
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    for (const char* name : {"Holiday_3.jpg", "Holiday_7.jpg"})
        EXPECT_EQ(QImageReader(shots.filePath(QString::fromLatin1(name))).format(), "jpeg") << name;
    EXPECT_EQ(QImageReader(shots.filePath(QStringLiteral("Holiday_2.bmp"))).format(), "bmp");
    EXPECT_EQ(Preview->JpegSnapshotCounter(), 8);
    EXPECT_EQ(Preview->BmpSnapshotCounter(), 3);
}

TEST_F(PreviewTest, DialogsStopThePreviewFirstAndPlayNeedsAnExistingTitle) {
    Preview->PlayButtonClick();
    int shown = 0;
    TPlayState stateAtShow = psPlay;
    // Replaces the modal run and records the player's state at the moment the dialog would show.
    Preview->ExecDialog = [&](QDialog&) {
        ++shown;
        stateAtShow = Preview->FFPlayer->PlayState();
        return 0;
    };
    QDialog crop;
    Preview->EditButtonClick(crop);
    EXPECT_EQ(shown, 1);
    // Playback was stopped before the dialog appeared.
    EXPECT_EQ(stateAtShow, psStop);
    EXPECT_FALSE(panPlayerArea.isHidden());
    Preview->ClipButtonClick(crop);
    EXPECT_EQ(shown, 2);

    // Only one title exists, so index 1 plays nothing.
    Selected = 1;
    Preview->PlayButtonClick();
    EXPECT_EQ(Preview->FFPlayer->PlayState(), psStop);
    Selected = 0;
    // A source that no longer exists stays stopped without any report, unlike the unreadable file
    // in the next test.
    Files[0].Source = Dir->filePath(QStringLiteral("gone.mkv"));
    Preview->PlayButtonClick();
    EXPECT_EQ(Preview->FFPlayer->PlayState(), psStop);
    EXPECT_FALSE(panPlayerArea.isHidden());
    EXPECT_TRUE(Reports.isEmpty());
}

TEST_F(PreviewTest, UnknownDurationNeverMovesTheSliderAndSeeksToZero) {
    // With nothing open there is no duration, so a position report cannot move the slider.
    Preview->FFPlayerPosition(5000000);
    EXPECT_EQ(Slider.value(), 0);
    Slider.setValue(700);
    Preview->VideoTrackBarLastChange(); // no file: harmless
    EXPECT_FALSE(Preview->TrackDrag());
    // A file that exists but is no video is reported.
    const QString junk = Dir->filePath(QStringLiteral("junk.mkv"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a video at all");
    f.close();
    // An existing file that is not a video gives exactly one error report, with code
    // `CLM_FFPlayerOpen`, and one log line.
    Files[0].Source = junk;
    Preview->PlayButtonClick();
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].endsWith(QStringLiteral("|CLM_FFPlayerOpen")));
    EXPECT_EQ(Log.size(), 1);
}

} // namespace
