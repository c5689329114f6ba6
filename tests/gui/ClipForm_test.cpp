// The trim dialog on the offscreen platform, playing a generated clip.
#include "gui/ClipForm.h"
#include "gui/ClipGeometry.h"
#include "gui/TrimHandles.h"
#include "support/PlayerClips.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace PlayerClips;
using ClipGeometry::TimeToHandleX;

namespace {

// One generated clip serves the whole suite. Each test builds a fresh form over a title trimmed
// from 0.4 s to 0.8 s, with the form's sinks recording into lists that the tests assert on.
class ClipFormTest : public ::testing::Test {
protected:
    // The directory is on the heap, so it and the clip outlive every test; TearDownTestSuite
    // removes them.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        Clip = IndexClip(Dir->path(), false);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        // An empty path means the clip was not made, and every test then stops here instead of
        // failing inside the form.
        ASSERT_FALSE(Clip.isEmpty());
        TVideoFile title;
        title.Source = Clip;
        title.DestinationTitle = QStringLiteral("Index");
        title.TimeStart = 400000;
        title.TimeEnd = 800000;
        title.TrimmedLength = 400000;
        Files = {title};
        // The lambda reads Selected at each call, so a test that changes Selected later still
        // takes effect.
        Form = std::make_unique<TClipForm>(Files, [this] { return Selected; });
        Form->Sinks.ReportError = [this](const QString& m, const QString& c) {
            Reports << m + QLatin1Char('|') + c;
        };
        Form->Sinks.AppendEventsLog = [this](const QString& l) { Log << l; };
        Form->ShowMessage = [this](const QString& m) { Messages << m; };
        Form->OnTitleChanged = [this] { ++TitleChanges; };
    }
    // The form's callbacks capture this, so the form is destroyed before the fixture's members go.
    void TearDown() override { Form.reset(); }

    void ShowForm() {
        Form->show();
        // A duration above one second confirms the clip opened; the "00:00:01" expectations rely
        // on it.
        ASSERT_GT(Form->Duration(), 1000000);
    }
    // Drags a trim handle by dx pixels with the mouse, the way a user does.
    void Drag(QLabel* handle, int dx) {
        // Positions are in the handle's own coordinates, so (6, 6) is a point on the handle and dx
        // is a shift from it.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        QTest::mouseMove(handle, QPoint(6 + dx, 6));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(6 + dx, 6));
    }

    static QTemporaryDir* Dir;
    static QString Clip;
    TVideoFiles Files;
    int Selected = 0;
    std::unique_ptr<TClipForm> Form;
    QStringList Reports, Log, Messages;
    int TitleChanges = 0;
};
QTemporaryDir* ClipFormTest::Dir = nullptr;
QString ClipFormTest::Clip;

// The timeline spans x = 10 to 466, which is 456 px. With a duration near one second, 0.4 s lands
// near 10 + 0.4 × 456 ≈ 192. The trimmed line starts 12 px right of the left handle and ends at
// the right handle.
TEST_F(ClipFormTest, ShowingLoadsTheTitleAndPlaysFromTheStart) {
    ShowForm();
    const int64_t d = Form->Duration();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Trim"));
    EXPECT_EQ(Form->TimeStart->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(Form->TrimStart(), 400000);
    EXPECT_EQ(Form->TrimEnd(), 800000);
    EXPECT_EQ(Form->imgTrimLeft->x(), TimeToHandleX(400000, d, 456));
    EXPECT_EQ(Form->imgTrimRight->x(), TimeToHandleX(800000, d, 456));
    EXPECT_EQ(Form->TrimmedTimeLine->x(), Form->imgTrimLeft->x() + 12);
    EXPECT_EQ(Form->TrimmedTimeLine->width(),
              Form->imgTrimRight->x() - Form->imgTrimLeft->x() - 12);
    EXPECT_EQ(Form->FFPlayer2->PlayState(), psPlay);
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentPosition() > 0; }));
    EXPECT_TRUE(Form->lblPlayTime->text().endsWith(QStringLiteral(" / 00:00:01")));
}

// The handle moves at once, but the trim start changes only after the seek reaches a frame. The
// test therefore waits, then expects a frame-aligned time within three frames of the mapped one.
TEST_F(ClipFormTest, DraggedHandleSeeksAndTakesTheReachedFramePositionButCannotCross) {
    ShowForm();
    const int64_t d = Form->Duration();
    const int left0 = Form->imgTrimLeft->x();
    Drag(Form->imgTrimLeft, -60);
    const int left1 = Form->imgTrimLeft->x();
    EXPECT_EQ(left1, left0 - 60);
    // The follow and release flags copy the reached frame's position into the trim start.
    ASSERT_TRUE(WaitFor([&] { return Form->TrimStart() != 400000; }));
    const int64_t wanted = ClipGeometry::HandleXToSeekTime(left1, d, 456);
    EXPECT_NEAR(double(Form->TrimStart()), double(wanted), 3 * FrameUs);
    EXPECT_EQ(Form->TrimStart() % FrameUs, 0);
    EXPECT_FALSE(Form->FFPlayer2->Paused()); // resumed on release

    // Onto the right handle, past the timeline's start: refused.
    Drag(Form->imgTrimLeft, Form->imgTrimRight->x() - left1);
    EXPECT_EQ(Form->imgTrimLeft->x(), left1);
    Drag(Form->imgTrimLeft, 10 - left1);
    EXPECT_EQ(Form->imgTrimLeft->x(), left1);
    // The target is x = 475, beyond the right end of 466.
    Drag(Form->imgTrimRight, 470 - Form->imgTrimRight->x() + 5);
    EXPECT_LT(Form->imgTrimRight->x(), 466);
    Drag(Form->imgTrimRight, left1 - Form->imgTrimRight->x());
    EXPECT_GT(Form->imgTrimRight->x(), left1);
}

// Playback passes 0.88 s, beyond the 0.8 s end, so setting the start there pulls the end along.
// Equal times leave the handles 11 px apart. That makes the trimmed line's width 11 − 12 = −1, so
// the line is hidden.
TEST_F(ClipFormTest, OkWritesTheTitleAndCancelLeavesIt) {
    ShowForm();
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentPosition() >= 880000; }));
    Form->FFPlayer2->Pause();
    Form->SetStartButtonClick(); // after the end: start and end meet
    EXPECT_EQ(Form->TrimStart(), Form->TrimEnd());
    EXPECT_EQ(Form->TrimStart(), Form->CurrentPosition());
    EXPECT_EQ(Form->imgTrimRight->x() - Form->imgTrimLeft->x(), 11);
    EXPECT_FALSE(Form->TrimmedTimeLine->isVisible());
    // Cancel writes nothing, does not signal a title change and stops the player.
    QTest::mouseClick(Form->CancelButton, Qt::LeftButton);
    EXPECT_EQ(Files[0].TimeStart, 400000);
    EXPECT_EQ(Files[0].TrimmedLength, 400000);
    EXPECT_EQ(TitleChanges, 0);
    EXPECT_EQ(Form->FFPlayer2->PlayState(), psStop);

    // Showing again reloads the title; typed times then OK.
    ShowForm();
    EXPECT_EQ(Form->TrimStart(), 400000);
    Form->TimeEnd->setText(QStringLiteral("00:00:01"));
    QTest::mouseClick(Form->TimeEndOkButton, Qt::LeftButton);
    EXPECT_EQ(Form->TrimEnd(), 1000000);
    EXPECT_EQ(Form->imgTrimRight->x(), TimeToHandleX(1000000, Form->Duration(), 456));
    // 61 minutes is not a valid time. It brings one message and leaves the start unchanged.
    Form->TimeStart->setText(QStringLiteral("00:61:00"));
    QTest::mouseClick(Form->TimeStartOkButton, Qt::LeftButton);
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_EQ(Form->TrimStart(), 400000);
    // Enter in a time field applies what was typed there; the dialog stays.
    Form->TimeStart->setFocus();
    Form->TimeStart->setText(QStringLiteral("00:00:00"));
    QTest::keyClick(Form->TimeStart, Qt::Key_Return);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->TrimStart(), 0);
    Form->TimeStart->setText(QStringLiteral("00:00:00"));
    QTest::keyClick(Form->TimeStart, Qt::Key_Enter);
    EXPECT_TRUE(Form->isVisible());
    // Setting the start back to 0.4 s makes OK write 0.4 s to 1.0 s, a trimmed length of 1,000,000
    // − 400,000 = 600,000.
    Form->SetTrimStart(400000);
    QTest::mouseClick(Form->OkButton, Qt::LeftButton);
    EXPECT_EQ(Files[0].TimeStart, 400000);
    EXPECT_EQ(Files[0].TimeEnd, 1000000);
    EXPECT_EQ(Files[0].TrimmedLength, 600000);
    EXPECT_EQ(TitleChanges, 1);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(ClipFormTest, TypedStartAfterTheEndPullsTheEndAlong) {
    ShowForm();
    // A typed start of 1 s lies past the 0.8 s end, so the end moves to 1 s and its field shows
    // the new time.
    Form->TimeStart->setText(QStringLiteral("00:00:01"));
    Form->TimeStartOkButtonClick();
    EXPECT_EQ(Form->TrimStart(), 1000000);
    EXPECT_EQ(Form->TrimEnd(), 1000000);
    EXPECT_EQ(Form->TimeEnd->text(), QStringLiteral("00:00:01"));
    EXPECT_EQ(Form->imgTrimRight->x() - Form->imgTrimLeft->x(), 11);
    // A range of no length is refused: the title keeps its trim and the dialog stays open.
    Form->OkButtonClick();
    EXPECT_EQ(Messages, QStringList{QStringLiteral(
                            "The end of the trimmed part must come after its start.")});
    EXPECT_EQ(Files[0].TimeStart, 400000);
    EXPECT_EQ(Files[0].TrimmedLength, 400000);
    EXPECT_EQ(TitleChanges, 0);
    EXPECT_TRUE(Form->isVisible());
}

// The end's side of the same rule: an end set or typed before the start takes the start along,
// and the end's handle stands to the right.
TEST_F(ClipFormTest, EndBeforeTheStartPullsTheStartAlong) {
    // Pausing and waiting until the position is exactly 0.2 s lets Set End take a known time that
    // lies before the 0.4 s start.
    ShowForm();
    Form->FFPlayer2->Pause();
    Form->FFPlayer2->Seek(200000, {}, true);
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentPosition() == 200000; }));
    Form->SetEndButtonClick();
    EXPECT_EQ(Form->TrimEnd(), 200000);
    EXPECT_EQ(Form->TrimStart(), 200000);
    // The left handle follows the slider value here, and the right handle stands 11 px to its
    // right.
    EXPECT_EQ(Form->imgTrimLeft->x(),
              ClipGeometry::SliderToHandleX(Form->videotrackbar2->value(), 456));
    EXPECT_EQ(Form->imgTrimRight->x() - Form->imgTrimLeft->x(), 11);
    EXPECT_FALSE(Form->TrimmedTimeLine->isVisible());

    Form->TimeEnd->setText(QStringLiteral("00:00:00"));
    Form->TimeEndOkButtonClick();
    EXPECT_EQ(Form->TrimEnd(), 0);
    EXPECT_EQ(Form->TrimStart(), 0);
    // A typed end of 0 takes the start to 0, which puts the handles at the origin (10) and at 10 +
    // 11 = 21.
    EXPECT_EQ(Form->imgTrimLeft->x(), 10);
    EXPECT_EQ(Form->imgTrimRight->x(), 21);
    Form->OkButtonClick(); // no length: refused
    EXPECT_EQ(Files[0].TimeEnd, 800000);
}

// The replaced OnPosition records every position and still passes it to the form's handler, so the
// form sees positions as before.
TEST_F(ClipFormTest, PlayTrimmedLoopsInsideTheRange) {
    ShowForm();
    Form->PlayTrimmedButtonClick();
    EXPECT_TRUE(Form->PlayTrimmed());
    std::vector<int64_t> seen;
    Form->FFPlayer2->OnPosition = [&](TFFPlayer*, int64_t pts) {
        seen.push_back(pts);
        Form->FFPlayer2Position(pts);
    };
    // Waits the full 1.5 s, since the condition never holds.
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(Form->LastState(), psPlay); // never reached the end
    ASSERT_GT(seen.size(), 5u);
    // Positions before the first one at or after 0.4 s are skipped, because playback can begin
    // before the range.
    const auto after =
        std::find_if(seen.begin(), seen.end(), [](int64_t p) { return p >= 400000; });
    ASSERT_NE(after, seen.end());
    int loops = 0;
    // Every position must stay inside the range, with two frames allowed past the end. Each
    // backward step counts as one loop, and 1.5 s over a 0.4 s range must give at least two.
    for (auto it = after; it != seen.end(); ++it) {
        EXPECT_GE(*it, 400000);
        EXPECT_LE(*it, 800000 + 2 * FrameUs);
        if (it != after && *it < *(it - 1))
            ++loops;
    }
    EXPECT_GE(loops, 2);
    Form->PauseButtonClick();
    EXPECT_FALSE(Form->PlayTrimmed());
}

// The whole clip plays to its end within 5 s. The slider then stands at its maximum of 1000, and
// the label shows the duration on both sides.
TEST_F(ClipFormTest, EndOfFileStopsAndResetRestoresTheWholeRange) {
    ShowForm();
    ASSERT_TRUE(WaitFor([&] { return Form->LastState() == psStop; }, 5000));
    EXPECT_EQ(Form->videotrackbar2->value(), 1000);
    const QString d = FormatDuration(Form->Duration());
    EXPECT_EQ(Form->lblPlayTime->text(), d + QStringLiteral(" / ") + d);
    Form->ResetButtonClick();
    // Reset puts the handles at both ends of the timeline, x = 10 and 466.
    EXPECT_EQ(Form->imgTrimLeft->pos(), QPoint(10, 356));
    EXPECT_EQ(Form->imgTrimRight->pos(), QPoint(466, 356));
    EXPECT_EQ(Form->TrimStart(), 0);
    EXPECT_EQ(Form->TrimEnd(), Form->Duration());
    EXPECT_EQ(Form->videotrackbar2->value(), 0);
}

// A missing file gives one report with its call-site tag and one log line. The duration stays 0
// and the right handle stays at the origin.
TEST_F(ClipFormTest, MissingFileIsReportedAndTheTimelineStaysEmpty) {
    Files[0].Source = Dir->filePath(QStringLiteral("gone.mkv"));
    Form->show();
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].startsWith(QStringLiteral("Error open file: ")));
    EXPECT_TRUE(Reports[0].endsWith(QStringLiteral("|CLM_FFPlayer2Open")));
    EXPECT_EQ(Log.size(), 1);
    EXPECT_EQ(Form->Duration(), 0);
    EXPECT_EQ(Form->imgTrimRight->x(), 10);
    // With a duration of 0, neither a drag nor a position may move the slider or divide by zero.
    Form->TrimHandles->Press(ClipGeometry::TTrimSide::Start, 6);
    Form->TrimHandles->Drag(ClipGeometry::TTrimSide::Start, 30);
    Form->TrimHandles->Release(ClipGeometry::TTrimSide::Start);
    Form->FFPlayer2Position(5000);
    EXPECT_EQ(Form->videotrackbar2->value(), 0);
}

TEST_F(ClipFormTest, NoSelectedTitleDoesNothing) {
    // Index 3 does not exist among one title, so play and OK must do nothing and report nothing.
    Selected = 3;
    Form->show();
    Form->PlayButtonClick();
    Form->OkButtonClick();
    EXPECT_EQ(TitleChanges, 0);
    EXPECT_TRUE(Reports.isEmpty());
}

} // namespace

// Two positions asked in quick succession: the second seek replaces the first, still pending, and
// the trim start stored is where the handle was let go.
TEST_F(ClipFormTest, TwoQuickDragsStoreTheSecondPosition) {
    // Mouse positions are relative to the handle, which moves. After the move to −120, the +70
    // lands at left0 − 120 + 70 = left0 − 50.
    ShowForm();
    const int64_t d = Form->Duration();
    QLabel* left = Form->imgTrimLeft;
    const int left0 = left->x();
    QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    QTest::mouseMove(left, QPoint(6 - 120, 6)); // far left
    QTest::mouseMove(left, QPoint(6 + 70, 6));  // then back, before the first seek is done
    QTest::mouseRelease(left, Qt::LeftButton, Qt::NoModifier, QPoint(6 + 70, 6));
    const int finalX = left->x();
    ASSERT_EQ(finalX, left0 - 50);
    const int64_t wanted = ClipGeometry::HandleXToSeekTime(finalX, d, 456);
    ASSERT_TRUE(WaitFor([&] { return Form->TrimStart() != 400000; }));
    // The stored start must match where the handle was let go, within two frames, not where the
    // first move put it.
    EXPECT_NEAR(double(Form->TrimStart()), double(wanted), 2 * FrameUs);
    QTest::mouseClick(Form->OkButton, Qt::LeftButton);
    EXPECT_EQ(Files[0].TimeStart, Form->TrimStart());
}
