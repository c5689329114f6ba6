// The crop dialog on the offscreen platform, playing a generated 720 x 576 clip.
#include "gui/CropForm.h"
#include "support/Clips.h"
#include "support/PlayerClips.h"

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace PlayerClips;
using CropGeometry::THandle;

namespace {

// Each test gets a fresh dialog over a single title, while the clip and its folder are made once
// for the suite. Reports and log lines from the dialog are collected here for the tests to check.
class CropFormTest : public ::testing::Test {
protected:
    // Runs once before any test. An empty path fails every test in SetUp, so a clip that could not
    // be made shows up there.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        Clip = SizedClip(Dir->path(), 720, 576, 3.0);
    }
    // Deleting the QTemporaryDir removes the folder and the clip in it.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    // Every test starts from a title with no margins and a source size equal to the clip's.
    void SetUp() override {
        ASSERT_FALSE(Clip.isEmpty());
        TVideoFile title;
        title.Source = Clip;
        title.SourceWidth = 720;
        title.SourceHeight = 576;
        title.AspectRatio = 3; // ignored while all four margins are 0
        Files = {title};
        // Tests change Files[0] after this line and the dialog loads those values on show, so it
        // reads the title when shown, not when built.
        Form = std::make_unique<TCropForm>(Files, [] { return 0; });
        // Message and mark are joined with '|' so tests check the message with startsWith and the
        // mark with endsWith.
        Form->Sinks.ReportError = [this](const QString& m, const QString& c) {
            Reports << m + QLatin1Char('|') + c;
        };
        Form->Sinks.AppendEventsLog = [this](const QString& l) { Log << l; };
    }
    // The form and its player go first, while Files and the lists its sinks write into still
    // exist.
    void TearDown() override { Form.reset(); }

    // show() starts the player, but the fields are filled only from the first decoded frame, so
    // tests wait here before reading them.
    void ShowAndLoad() {
        Form->show();
        ASSERT_TRUE(WaitFor([&] { return Form->FieldsLoaded(); }));
    }
    // Reads texts rather than values, so fields never filled give ",,," and an emptied spin box
    // gives an empty part.
    QString Fields() const {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(Form->edLeft->text(), Form->edTop->text(), Form->edWidth->text(),
                 Form->edHeight->text());
    }
    // Presses at (4, 4) inside the handle, the point on the crop corner, then moves by the offset
    // and releases. The handle moves by that offset only if the dialog takes the move.
    void Drag(QWidget* handle, QPoint by) {
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QTest::mouseMove(handle, QPoint(4, 4) + by);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4) + by);
    }

    // Static, so the clip is made once per suite.
    static QTemporaryDir* Dir;
    static QString Clip;
    // Owned by the fixture and handed to the form, which stores into Files[0] on Apply and OK.
    TVideoFiles Files;
    std::unique_ptr<TCropForm> Form;
    QStringList Reports, Log;
};
QTemporaryDir* CropFormTest::Dir = nullptr;
QString CropFormTest::Clip;

TEST_F(CropFormTest, FirstFrameLoadsTheWholeFrameAndPlacesTheHandles) {
    Form->show();
    // Before the first frame: empty fields, and Apply stores nothing.
    EXPECT_EQ(Fields(), QStringLiteral(",,,"));
    Files[0].CropLeft = 0;
    // Before the first frame, Apply must leave the aspect at 3, showing nothing was stored.
    Form->ApplyButtonClick();
    EXPECT_EQ(Files[0].AspectRatio, 3);
    ASSERT_TRUE(WaitFor([&] { return Form->FieldsLoaded(); }));
    EXPECT_EQ(Fields(), QStringLiteral("0,0,720,576"));
    // With all margins 0 the stored aspect 3 is not used: index 0 is the source's own ratio, which
    // the player gets as 0.
    EXPECT_EQ(Form->cmbAspectRatio->currentIndex(), 0);
    EXPECT_EQ(Form->FFPlayer1->AspectRatio(), 0.0f);
    EXPECT_EQ(Form->SourceFrameSize(), QSize(720, 576));
    // The 461 x 271 panel shows the picture height-fitted, 338.75 wide from x = 61.125. Each
    // handle sits 4 up and left of its corner, so the corner (61, 0) gives (57, -4), and (400,
    // 271), with 400 rounded from 399.875, gives (396, 267).
    EXPECT_EQ(Form->szLeftTop->pos(), QPoint(57, -4));
    EXPECT_EQ(Form->szRightBottom->pos(), QPoint(396, 267));
    EXPECT_EQ(Form->szLeftBottom->pos(), QPoint(57, 267));
    // The corners are 339 apart, and 339 / 2 truncates to 169, so the top middle handle is at x =
    // 226.
    EXPECT_EQ(Form->szTopMiddle->pos(), QPoint(57 + 339 / 2, -4));
    // The outline is drawn into the frames: the frame's edge is white where it runs.
    QImage frame;
    // The player paints the outline into the frames it hands out, so the frame's top row holds it.
    ASSERT_TRUE(WaitFor([&] { return !(frame = Form->FFPlayer1->CurrentFrame()).isNull(); }));
    ASSERT_EQ(frame.size(), QSize(720, 576));
    int white = 0;
    // Counts pure white pixels on the top row: a solid line would give 720.
    for (int x = 0; x < 720; ++x)
        white += frame.pixelColor(x, 0) == QColor(255, 255, 255) ? 1 : 0;
    EXPECT_GT(white, 100);
    EXPECT_LT(white, 700); // dotted
    // Whole frame applied: no crop.
    Form->ApplyButtonClick();
    EXPECT_EQ(Files[0].CropLeft, 0);
    EXPECT_EQ(Files[0].CropRight, 0);
    EXPECT_EQ(Files[0].CropBottom, 0);
    EXPECT_EQ(Files[0].AspectRatio, 0);
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CropFormTest, DraggedHandleRefreshesTheFieldsAndSettlesOnWholePixels) {
    ShowAndLoad();
    // The handles sharing the top left handle's column or row follow it.
    Drag(Form->szLeftTop, QPoint(20, 10));
    EXPECT_EQ(Form->szLeftTop->pos(), QPoint(77, 6));
    EXPECT_EQ(Form->szLeftBottom->pos(), QPoint(77, 267));
    EXPECT_EQ(Form->szRightTop->pos(), QPoint(396, 6));
    // (81 - 61.125) * 576 / 271 = 42.2 and 10 * 576 / 271 = 21.3.
    ASSERT_TRUE(WaitFor([&] { return Fields() == QStringLiteral("42,21,678,555"); }))
        << Fields().toStdString();
    // The fields round to 42 and 21, and 61.125 + 42 * 271 / 576 = 80.9 rounds back to 81, so the
    // handle stays at 77.
    EXPECT_EQ(Form->szLeftTop->pos(), QPoint(77, 6));
    // Crossing the opposite handle is refused; leaving the picture is taken.
    Drag(Form->szLeftTop, QPoint(400, 0));
    EXPECT_EQ(Form->szLeftTop->pos(), QPoint(77, 6));
    // The middle handle moves only sideways. Its corner at 37 + 4 = 41 lies left of the picture's
    // 61, so the left field goes to about (41 - 61.125) * 576 / 271 = -43.
    Drag(Form->szLeftMiddle, QPoint(-40, 0));
    EXPECT_EQ(Form->szLeftTop->x(), 37);
    ASSERT_TRUE(WaitFor([&] { return Form->edLeft->value() < 0; }));

    // Only the part inside the picture is stored: no margin is negative, the right edge stays.
    const int rightEdge = Form->edLeft->value() + Form->edWidth->value();
    Form->OkButtonClick();
    EXPECT_EQ(Files[0].CropLeft, 0);
    EXPECT_EQ(Files[0].CropTop, 21);
    EXPECT_EQ(Files[0].CropRight, 720 - rightEdge);
    EXPECT_EQ(Files[0].CropBottom, 0);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->FFPlayer1->PlayState(), psStop);
}

TEST_F(CropFormTest, StoredCropAndAspectAreLoadedAndCancelKeepsThem) {
    Files[0].CropLeft = 8;
    Files[0].CropTop = 16;
    Files[0].CropRight = 24;
    Files[0].CropBottom = 32;
    Files[0].AspectRatio = 3;
    ShowAndLoad();
    // Width 720 - 8 - 24 = 688 and height 576 - 16 - 32 = 528.
    EXPECT_EQ(Fields(), QStringLiteral("8,16,688,528"));
    // With margins set, the stored aspect is used: index 3, which the player gets as 16:9.
    EXPECT_EQ(Form->cmbAspectRatio->currentIndex(), 3);
    EXPECT_FLOAT_EQ(Form->FFPlayer1->AspectRatio(), 16.0f / 9.0f);
    // 16:9 in 461 x 271 is width-fitted: the handles follow the player's picture.
    const TDisplayFit fit = ComputeDisplayFit(720, 576, 16.0f / 9.0f, 461, 271);
    EXPECT_EQ(Form->szLeftTop->pos(), *CropGeometry::HandleForSourcePoint(fit, 8, 16));

    // A field edit moves its handle at once, with no frame to wait for.
    Form->edLeft->setValue(100);
    EXPECT_EQ(Form->szLeftTop->pos(), *CropGeometry::HandleForSourcePoint(fit, 100, 16));
    // Index 1 is "Scale to fit", which the player gets as -1.
    Form->cmbAspectRatio->setCurrentIndex(1);
    EXPECT_EQ(Form->FFPlayer1->AspectRatio(), -1.0f);
    // Cancel leaves the title as loaded, despite the edits above.
    Form->CancelButtonClick();
    EXPECT_EQ(Files[0].CropLeft, 8);
    EXPECT_EQ(Files[0].AspectRatio, 3);
}

TEST_F(CropFormTest, EmptiedFieldIsReportedAndResetBringsBackTheTitle) {
    ShowAndLoad();
    // A paused player delivers no new frame, so a reset cannot take effect until it resumes.
    Form->FFPlayer1->Pause();
    Form->edWidth->selectAll(); // the user empties the field
    // Backspace over the selection empties the spin box, which the dialog reports once instead of
    // drawing the area.
    QTest::keyClick(Form->edWidth, Qt::Key_Backspace);
    EXPECT_EQ(Form->edWidth->text(), QString());
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(
        Reports[0].startsWith(QStringLiteral("Error painting Selection Area with edited values. "
                                             "BitmapWidth=720; BitmapHeight=576; AspectRatio=0|")));
    EXPECT_TRUE(Reports[0].endsWith(QStringLiteral("|CLM_ValuesToCropArea")));
    Form->edWidth->setValue(300);
    Form->ResetButtonClick(); // paused: nothing yet
    // Waits 200 ms, time enough for a reset that acted at once to show.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(Form->edWidth->value(), 300);
    Form->FFPlayer1->Resume();
    // On the next frame the title's zero margins come back, with no further report.
    ASSERT_TRUE(WaitFor([&] { return Form->edWidth->value() == 720; }));
    EXPECT_EQ(Reports.size(), 1);
}

TEST_F(CropFormTest, MissingFileIsReported) {
    // A path in the suite's folder that was never created.
    Files[0].Source = Dir->filePath(QStringLiteral("gone.mkv"));
    Form->show();
    // Opening fails at show: one report with its own mark, and one log line.
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].endsWith(QStringLiteral("|CLM_FFPlayer1Open")));
    EXPECT_EQ(Log.size(), 1);
    // No frame was ever loaded, so Apply stores nothing.
    Form->ApplyButtonClick();
    EXPECT_EQ(Files[0].AspectRatio, 3);
}

// A phone's picture stored on its side: the dialog shows it upright and its fields and margins
// are in the upright picture's pixels, as the conversion crops it (after turning it).
TEST_F(CropFormTest, RotatedSourceIsCroppedUpright) {
    // Copies a 320 x 240 clip into a new file without re-encoding and marks its video stream as
    // turned by 90 degrees.
    const QString turned = MakeClip(Dir->path(), QStringLiteral("turned.mp4"),
                                    {QStringLiteral("-i"), SizedClip(Dir->path(), 320, 240),
                                     QStringLiteral("-c"), QStringLiteral("copy"),
                                     QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
    ASSERT_FALSE(turned.isEmpty());
    Files[0].Source = turned;
    Files[0].SourceWidth = 320;
    Files[0].SourceHeight = 240;
    ShowAndLoad();
    // The dialog works on the upright 240 x 320 picture, though the title records 320 x 240.
    EXPECT_EQ(Form->SourceFrameSize(), QSize(240, 320));
    EXPECT_EQ(Fields(), QStringLiteral("0,0,240,320"));
    Form->edTop->setValue(20);
    Form->edHeight->setValue(280);
    // Top 20 and height 280 of 320 leave 20 below, so the margins come out in upright pixels.
    Form->ApplyButtonClick();
    EXPECT_EQ(Files[0].CropTop, 20);
    EXPECT_EQ(Files[0].CropBottom, 20);
    EXPECT_EQ(Files[0].CropLeft, 0);
    EXPECT_EQ(Files[0].CropRight, 0);
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join(QLatin1Char('\n')).toStdString();
}

} // namespace
