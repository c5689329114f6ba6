#pragma once
// The trim dialog ("Clip"): plays the selected title in its own preview and lets the user choose
// the part of it that goes on the disc with two handles under the seek slider, two buttons that
// take the playing position, and two typed times. OK writes TimeStart, TimeEnd and
// TrimmedLength into the title.
#include "gui/ClipGeometry.h"
#include "gui/EditingCommon.h"
#include "gui/PlayerPanel.h"
#include "model/VideoFile.h"
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TTrimHandles;

class TClipForm : public QDialog {
    Q_OBJECT
public:
    using TTrimSide = ClipGeometry::TTrimSide;

    // files and selectedIndex stand for the main window's title list and its selected title
    // (grid row minus one); both outlive the dialog.
    TClipForm(TVideoFiles& files, std::function<int()> selectedIndex, QWidget* parent = nullptr);
    ~TClipForm() override;

    // Raised by OK after the title changed: the main window recomputes the size estimate and
    // repaints the title list.
    std::function<void()> OnTitleChanged;
    // Shows a message to the user (a typed time that is not a time of day).
    std::function<void(const QString& text)> ShowMessage;
    TEditingSinks Sinks;

    // Handlers, public so that the main window and tests can drive them.
    void FormShow();
    void FormClose();
    void OpenFile(const QString& fileName);
    void PlayButtonClick();
    void PauseButtonClick();
    void StopButtonClick();
    void SetStartButtonClick();
    void SetEndButtonClick();
    void PlayTrimmedButtonClick();
    void TimeStartOkButtonClick();
    void TimeEndOkButtonClick();
    // A position report of the player: the panel's controls follow it, then the trim.
    void FFPlayer2Position(int64_t pts);
    void OkButtonClick();
    void CancelButtonClick();
    void ResetButtonClick();

    void SetTrimStart(int64_t t) { SetTrim(TTrimSide::Start, t); }
    void SetTrimEnd(int64_t t) { SetTrim(TTrimSide::End, t); }

    int64_t TrimStart() const { return Trim(TTrimSide::Start); }
    int64_t TrimEnd() const { return Trim(TTrimSide::End); }
    int64_t CurrentPosition() const { return FCurrentPosition; }
    bool PlayTrimmed() const { return FPlayTrimmed; }
    int64_t Duration() const { return Player->Duration(); }
    TPlayState LastState() const { return Player->LastState(); }

    TPlayerPanel* Player = nullptr;
    TTrimHandles* TrimHandles = nullptr;
    // Parts of the panel and the handles, by the names the form has always given them.
    TFFPlayer* FFPlayer2 = nullptr;
    QWidget* panPreview = nullptr;
    QSlider* videotrackbar2 = nullptr;
    QLabel* imgTrimLeft = nullptr;
    QLabel* imgTrimRight = nullptr;
    QFrame* TrimmedTimeLine = nullptr;
    QPushButton* PlayButton = nullptr;
    QPushButton* PauseButton = nullptr;
    QPushButton* PlayTrimmedButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* SetStartButton = nullptr;
    QPushButton* SetEndButton = nullptr;
    QLabel* lblPlayTime = nullptr;
    QLineEdit* TimeStart = nullptr;
    QLineEdit* TimeEnd = nullptr;
    QPushButton* TimeStartOkButton = nullptr;
    QPushButton* TimeEndOkButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ResetButton = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Enter in a time field applies the time typed there, and leaves the dialog open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int Index(TTrimSide side) { return side == TTrimSide::Start ? 0 : 1; }
    TVideoFile* SelectedTitle() const;
    int TimelineWidth() const;
    void BuildPlayer();
    void BuildTrimFields();
    int64_t Trim(TTrimSide side) const { return FTrim[Index(side)]; }
    // Sets where the kept part starts or ends, and the typed time that shows it.
    void SetTrim(TTrimSide side, int64_t t);
    // Whether the start still comes before the end.
    bool TrimOrdered() const { return TrimStart() < TrimEnd(); }
    void TakePosition(TTrimSide side);
    void TakeTypedTime(TTrimSide side);
    void HandleGrabbed(TTrimSide side);
    void HandleMoved(TTrimSide side, int x);
    void HandleLetGo(TTrimSide side);
    void FollowPosition();

    TVideoFiles& FFiles;
    std::function<int()> FSelectedIndex;

    int64_t FTrim[2] = {0, 0};
    QLineEdit* FTimeFields[2] = {nullptr, nullptr};
    int64_t FCurrentPosition = 0;
    bool FPlayTrimmed = false;
    // A dragged handle takes the position of the frame shown while it is held (Follow), and
    // the first one after it is let go (Release), when the seek has been carried out.
    struct TFollow {
        bool Follow = false;
        bool Release = false;
    } FFollow[2];
    bool FClosing = false;
};
