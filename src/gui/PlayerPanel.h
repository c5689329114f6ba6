#pragma once
// The player as the main window's preview and the trim and crop dialogs show it: the picture, the
// seek slider, the Play, Pause and Stop buttons and the "position / length" label, all wired to
// one TFFPlayer. The host decides where the parts go (the dialogs place them where their forms
// have them, the main window lays them out in a column) and supplies what is its own: the file
// Play opens, and what a stop or a position report means to it beyond the controls.
#include "gui/EditingCommon.h"
#include "player/FFPlayer.h"
#include <QWidget>
#include <functional>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

class TPlayerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int SeekBarMax = 1000;

    // The optional parts; the picture, the seek slider, Play and Stop are always there.
    struct TParts {
        bool PauseButton = true;
        bool TimeLabel = true;
        bool VolumeBar = false; // 0..128, starting at 50
    };
    explicit TPlayerPanel(const TParts& parts, QWidget* parent = nullptr);
    ~TPlayerPanel() override;

    TFFPlayer* const Player;
    QWidget* const Screen; // the picture is drawn in it
    QSlider* const SeekBar;
    QPushButton* const PlayButton;
    QPushButton* const PauseButton; // null without one
    QPushButton* const StopButton;
    QLabel* const TimeLabel;  // null without one
    QSlider* const VolumeBar; // null without one

    // Puts the picture, the seek slider and a row with the buttons under each other; returns
    // the row, for the host's own buttons.
    QBoxLayout* ArrangeInColumn();
    // A checkable button of the host that takes turns with Play and Pause: pressing one
    // releases the others, and every stop releases them all.
    void AddPlayButton(QAbstractButton* button);

    // What Play does when nothing is paused: the host opens its file.
    std::function<void()> OnPlay;
    // The user pressed Play or Pause or took hold of the seek slider.
    std::function<void()> OnControlUsed;
    // Raised after the controls have followed a position report.
    std::function<void(int64_t pts)> OnPosition;
    // Raised after every stop: the Stop button, the end of the file, or the host's own.
    std::function<void()> OnStopped;
    // The primary mouse button test; the preview's tests put their own in.
    std::function<bool()> PrimaryButtonDown = PrimaryMouseButtonDown;
    // While the primary mouse button is down the slider's thumb keeps still, so that it does not
    // jump away under the user's pointer. The trim dialog lets it follow: its handles are
    // dragged with the mouse, and the thumb shows the frame they have sought to.
    bool ThumbHeldWhileMouseDown = true;
    // Where the thumb goes when playback stops: the end in the dialogs, the start in the preview.
    int StoppedSeekValue = SeekBarMax;

    enum class TOpenResult { Opened, NoLibrary, Failed };
    // Loads FFmpeg if it is not yet loaded and plays the file in the picture; on failure the
    // reason is in Player->LastErrMsg().
    TOpenResult Open(const QString& fileName);
    // Resumes a paused playback, or else asks the host to open its file.
    void Play();
    void TogglePause();
    // Releases the play buttons, stops the player and puts the slider and label to rest.
    void Stop();

    // Handlers of the player and the seek slider, public so that hosts and tests can drive them.
    void FileOpened(int64_t duration, int& screenWidth, int& screenHeight);
    void PositionReported(int64_t pts);
    void StateChanged(TPlayState state);
    void SeekBarPressed();
    // The slider was let go, or moved by the wheel or keys: seek to where it stands.
    void SeekBarSettled();

    int64_t Duration() const { return FDuration; }
    TPlayState LastState() const { return FLastState; }
    bool TrackDrag() const { return FTrackDrag; }

private:
    void ReleasePlayButtons();
    void ShowTime(int64_t pts);

    QButtonGroup* FPlayGroup = nullptr;
    int64_t FDuration = 0;
    TPlayState FLastState = psPlay;
    bool FTrackDrag = false;
    bool FPositionBusy = false;
};
