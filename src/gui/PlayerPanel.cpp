/*
 * Wraps a TFFPlayer in a widget with a black screen, a seek bar of SeekBarMax steps, and Play and
 * Stop buttons. Pause, a time label and a volume bar are added only when the parts ask for them.
 * The player's callbacks come back through FileOpened, PositionReported and StateChanged: position
 * reports move the bar and the label unless the user holds the thumb, and the end of playback runs
 * Stop. A seek is made only when the bar is let go, or once its value has settled after a wheel or
 * key step. Play resumes a paused player itself and otherwise leaves what to start to OnPlay.
 */
#include "gui/PlayerPanel.h"
#include "model/VideoFile.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

// Parts not asked for stay null, and every later use checks them.
TPlayerPanel::TPlayerPanel(const TParts& parts, QWidget* parent)
    : QWidget(parent), Player(new TFFPlayer(this)), Screen(new QWidget(this)),
      SeekBar(new QSlider(Qt::Horizontal, this)),
      PlayButton(new QPushButton(QStringLiteral("Play"), this)),
      PauseButton(parts.PauseButton ? new QPushButton(QStringLiteral("Pause"), this) : nullptr),
      StopButton(new QPushButton(QStringLiteral("Stop"), this)),
      TimeLabel(parts.TimeLabel ? new QLabel(QStringLiteral("00:00:00 / 00:00:00"), this)
                                : nullptr),
      VolumeBar(parts.VolumeBar ? new QSlider(Qt::Horizontal, this) : nullptr) {
    setObjectName(QStringLiteral("PlayerPanel"));
    Screen->setObjectName(QStringLiteral("panPreview"));
    Screen->setAutoFillBackground(true);
    QPalette pal = Screen->palette();
    pal.setColor(QPalette::Window, Qt::black);
    Screen->setPalette(pal);

    SeekBar->setObjectName(QStringLiteral("VideoTrackBar"));
    SeekBar->setRange(0, SeekBarMax);
    SeekBar->setValue(0);
    SeekBar->setPageStep(0); // a click beside the thumb does not move it

    PlayButton->setObjectName(QStringLiteral("PlayButton"));
    PlayButton->setToolTip(QStringLiteral("Play full video"));
    PlayButton->setCheckable(true);
    FPlayGroup = new QButtonGroup(this);
    // The group starts non-exclusive; AddPlayButton turns exclusivity on once a second button
    // joins.
    FPlayGroup->setExclusive(false);
    AddPlayButton(PlayButton);
    if (PauseButton) {
        PauseButton->setObjectName(QStringLiteral("PauseButton"));
        PauseButton->setToolTip(QStringLiteral("Pause"));
        PauseButton->setCheckable(true);
        AddPlayButton(PauseButton);
    }
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setToolTip(QStringLiteral("Stop"));
    if (TimeLabel)
        TimeLabel->setObjectName(QStringLiteral("lblPlayTime"));
    if (VolumeBar) {
        VolumeBar->setObjectName(QStringLiteral("VolumeTrackBar"));
        // The bar runs from 0 to 128 and starts at 50; its value is set before the connection, so
        // only later changes reach SetAudioVolume.
        VolumeBar->setRange(0, 128);
        VolumeBar->setValue(50);
        connect(VolumeBar, &QSlider::valueChanged, this,
                [this](int volume) { Player->SetAudioVolume(volume); });
    }

    // OnControlUsed runs before playing or pausing, so the host reacts to the user's action first.
    connect(PlayButton, &QPushButton::clicked, this, [this] {
        if (OnControlUsed)
            OnControlUsed();
        Play();
    });
    if (PauseButton)
        connect(PauseButton, &QPushButton::clicked, this, [this] {
            if (OnControlUsed)
                OnControlUsed();
            TogglePause();
        });
    connect(StopButton, &QPushButton::clicked, this, [this] { Stop(); });
    // Pressing marks a drag that keeps position reports off the bar until the release seeks.
    connect(SeekBar, &QSlider::sliderPressed, this, [this] { SeekBarPressed(); });
    connect(SeekBar, &QSlider::sliderReleased, this, [this] { SeekBarSettled(); });
    connect(SeekBar, &QSlider::actionTriggered, this, [this](int action) {
        // Wheel and keys: the value is set after this signal, so seek once it is.
        if (action != QAbstractSlider::SliderMove && !SeekBar->isSliderDown())
            QTimer::singleShot(0, this, [this] { SeekBarSettled(); });
    });

    // Hands the screen's current size back to the player through the reference out parameters and
    // keeps the duration; the other values are ignored.
    Player->OnFileOpen = [this](TFFPlayer*, int64_t d, int, int, int& sw, int& sh) {
        FileOpened(d, sw, sh);
    };
    Player->OnPosition = [this](TFFPlayer*, int64_t pts) { PositionReported(pts); };
    Player->OnState = [this](TFFPlayer*, TPlayState s) { StateChanged(s); };
}

TPlayerPanel::~TPlayerPanel() {
    // The callbacks are cleared first, so the reports caused by stopping do not reach this panel
    // while it is being destroyed; an end state would otherwise run Stop on its widgets.
    Player->OnState = nullptr;
    Player->OnPosition = nullptr;
    Player->Stop(true);
}

// The screen takes all spare height. The button row is returned so callers can add controls after
// its stretch.
QBoxLayout* TPlayerPanel::ArrangeInColumn() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Screen, 1);
    column->addWidget(SeekBar);
    auto* row = new QHBoxLayout;
    row->addWidget(PlayButton);
    if (PauseButton)
        row->addWidget(PauseButton);
    row->addWidget(StopButton);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

void TPlayerPanel::AddPlayButton(QAbstractButton* button) {
    FPlayGroup->addButton(button);
    // A lone Play button toggles like any checkable button; beside Pause (and the trim dialog's
    // Trimmed) at most one of them is down.
    FPlayGroup->setExclusive(FPlayGroup->buttons().size() > 1);
}

void TPlayerPanel::ReleasePlayButtons() {
    // An exclusive group will not uncheck its checked button, so exclusivity is lifted while
    // clearing and then restored.
    const bool exclusive = FPlayGroup->exclusive();
    FPlayGroup->setExclusive(false);
    for (QAbstractButton* b : FPlayGroup->buttons())
        b->setChecked(false);
    FPlayGroup->setExclusive(exclusive);
}

TPlayerPanel::TOpenResult TPlayerPanel::Open(const QString& fileName) {
    // The library is loaded on the first Open from the LibAV folder beside the executable; later
    // opens skip loading.
    if (!Player->AVLibLoaded() &&
        !Player->LoadAVLib(QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV")))
        return TOpenResult::NoLibrary;
    return Player->Open(fileName, Screen, false) ? TOpenResult::Opened : TOpenResult::Failed;
}

void TPlayerPanel::Play() {
    // When paused, playback resumes where it stopped instead of starting again through OnPlay.
    if (FLastState == psPause) {
        Player->Resume();
        return;
    }
    if (OnPlay)
        OnPlay();
}

void TPlayerPanel::TogglePause() {
    Player->TogglePause();
}

void TPlayerPanel::Stop() {
    ReleasePlayButtons();
    Player->Stop(true);
    SeekBar->setValue(StoppedSeekValue);
    Screen->repaint();
    // After stopping, the label reads the duration on both sides.
    ShowTime(FDuration);
    if (OnStopped)
        OnStopped();
}

void TPlayerPanel::ShowTime(int64_t pts) {
    if (TimeLabel)
        TimeLabel->setText(FormatDuration(pts) + QStringLiteral(" / ") + FormatDuration(FDuration));
}

void TPlayerPanel::FileOpened(int64_t duration, int& screenWidth, int& screenHeight) {
    screenWidth = Screen->width();
    screenHeight = Screen->height();
    FDuration = duration;
}

void TPlayerPanel::PositionReported(int64_t pts) {
    // Seeks asked from here (the trim dialog's loop) must not start a second round of reports.
    if (FPositionBusy)
        return;
    FPositionBusy = true;
    // The bar moves in proportion: a report halfway through the duration sets SeekBarMax / 2.
    // Multiplying before dividing keeps the precision in 64 bits. The bar is left alone while it
    // is dragged or its thumb is held with the primary button.
    if (pts >= 0 && FDuration > 0 && !FTrackDrag &&
        !(ThumbHeldWhileMouseDown && PrimaryButtonDown()))
        SeekBar->setValue(static_cast<int>(pts * SeekBarMax / FDuration));
    // A report of exactly 0 leaves the label as it is.
    if (pts > 0)
        ShowTime(pts);
    if (OnPosition)
        OnPosition(pts);
    FPositionBusy = false;
}

void TPlayerPanel::StateChanged(TPlayState state) {
    // Remembered so that Play can tell a paused player from a stopped one.
    FLastState = state;
    if (state == psEnd)
        Stop();
}

void TPlayerPanel::SeekBarPressed() {
    if (OnControlUsed)
        OnControlUsed();
    FTrackDrag = true;
}

void TPlayerPanel::SeekBarSettled() {
    // While the button is still down the seek waits for the release, and the drag flag stays set.
    if (PrimaryButtonDown())
        return;
    // Seeks to the bar's share of the duration: a bar at a quarter of SeekBarMax seeks to a
    // quarter of the duration.
    Player->Seek(FDuration * SeekBar->value() / SeekBarMax, {}, false);
    FTrackDrag = false;
}
