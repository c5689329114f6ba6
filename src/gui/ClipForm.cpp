/*
 * The trim dialog keeps the kept range in FTrim, in microseconds, with the start at index 0 and
 * the end at index 1. SetTrim keeps each typed-time field in step with that range. Player position
 * reports set FCurrentPosition, which FollowPosition copies into the boundary whose handle is held
 * or has just been let go. While "Trimmed" plays, the same reports loop playback back to the
 * start. FormShow loads the selected title's range and file each time the program shows the
 * dialog, and OK writes the range back into the title.
 */
#include "gui/ClipForm.h"
#include "gui/TrimHandles.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>

using namespace ClipGeometry;

namespace {

// The button is a child of parent, so Qt deletes it with the form; the object name lets tests find
// it, and a tooltip is set only for a non-empty hint.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QRect& geometry, const QString& hint = QString()) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

TClipForm::TClipForm(TVideoFiles& files, std::function<int()> selectedIndex, QWidget* parent)
    : QDialog(parent), FFiles(files), FSelectedIndex(std::move(selectedIndex)) {
    setObjectName(QStringLiteral("ClipForm"));
    setWindowTitle(QStringLiteral("Trim"));
    // The size is fixed because every control is placed by absolute coordinates that assume these
    // 500 by 495 pixels.
    setFixedSize(500, 495);

    BuildPlayer();
    // The handles are made after BuildPlayer because they are laid out against videotrackbar2,
    // which only exists once the panel is built.
    TrimHandles = new TTrimHandles(this, videotrackbar2);
    imgTrimLeft = TrimHandles->Handle(TTrimSide::Start);
    imgTrimRight = TrimHandles->Handle(TTrimSide::End);
    TrimmedTimeLine = TrimHandles->Line();
    TrimHandles->OnGrab = [this](TTrimSide side) { HandleGrabbed(side); };
    TrimHandles->OnMoved = [this](TTrimSide side, int x) { HandleMoved(side, x); };
    TrimHandles->OnLetGo = [this](TTrimSide side) { HandleLetGo(side); };

    PlayTrimmedButton = MakeButton(this, "PlayTrimmedButton", QStringLiteral("Trimmed"),
                                   {146, 384, 70, 26}, QStringLiteral("Play trimmed video"));
    PlayTrimmedButton->setCheckable(true);
    Player->AddPlayButton(PlayTrimmedButton);
    // The Trimmed button is created after the panel's buttons, so the tab order is set by hand to
    // put it right after Pause.
    setTabOrder(PauseButton, PlayTrimmedButton);
    SetStartButton =
        MakeButton(this, "SetStartButton", QStringLiteral("Set start"), {290, 384, 90, 26});
    SetEndButton = MakeButton(this, "SetEndButton", QStringLiteral("Set end"), {389, 384, 90, 26});
    BuildTrimFields();

    OkButton = MakeButton(this, "OkButton", QStringLiteral("OK"), {228, 458, 80, 28});
    CancelButton = MakeButton(this, "CancelButton", QStringLiteral("Cancel"), {314, 458, 80, 28});
    ResetButton = MakeButton(this, "ResetButton", QStringLiteral("Reset"), {400, 458, 80, 28});
    // Enter anywhere in the dialog presses OK, except in the two time fields, whose Enter is taken
    // by eventFilter.
    OkButton->setDefault(true);

    connect(PlayTrimmedButton, &QPushButton::clicked, this, [this] { PlayTrimmedButtonClick(); });
    connect(SetStartButton, &QPushButton::clicked, this, [this] { SetStartButtonClick(); });
    connect(SetEndButton, &QPushButton::clicked, this, [this] { SetEndButtonClick(); });
    connect(TimeStartOkButton, &QPushButton::clicked, this, [this] { TimeStartOkButtonClick(); });
    connect(TimeEndOkButton, &QPushButton::clicked, this, [this] { TimeEndOkButtonClick(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(ResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
    // This default shows a warning box; the member is public, so it can be replaced to capture
    // messages instead.
    ShowMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

// The panel lies over the form's upper part, so that its parts keep the form's coordinates.
void TClipForm::BuildPlayer() {
    Player = new TPlayerPanel({}, this);
    Player->setGeometry(0, 0, width(), 410);
    FFPlayer2 = Player->Player;
    FFPlayer2->setObjectName(QStringLiteral("FFPlayer2"));
    panPreview = Player->Screen;
    panPreview->setGeometry(18, 48, 461, 271);
    videotrackbar2 = Player->SeekBar;
    videotrackbar2->setObjectName(QStringLiteral("videotrackbar2"));
    videotrackbar2->setGeometry(19, 336, 456, 20);
    PlayButton = Player->PlayButton;
    PlayButton->setGeometry(18, 384, 60, 26);
    PauseButton = Player->PauseButton;
    PauseButton->setGeometry(82, 384, 60, 26);
    StopButton = Player->StopButton;
    StopButton->setGeometry(220, 384, 60, 26);
    auto* caption = new QLabel(QStringLiteral("Play time:"), Player);
    caption->setGeometry(18, 12, 70, 24);
    lblPlayTime = Player->TimeLabel;
    lblPlayTime->setAlignment(Qt::AlignCenter);
    lblPlayTime->setGeometry(90, 12, 320, 24);

    // The thumb shows where a dragged trim handle has taken the picture.
    Player->ThumbHeldWhileMouseDown = false;
    // Pressing Play opens the selected title's file; with no title selected nothing is opened.
    Player->OnPlay = [this] {
        if (TVideoFile* title = SelectedTitle())
            OpenFile(title->Source);
    };
    // Using any panel control, or the player stopping, ends the looping of the trimmed part.
    Player->OnControlUsed = [this] { FPlayTrimmed = false; };
    Player->OnStopped = [this] { FPlayTrimmed = false; };
    // Reports of zero or less leave FCurrentPosition unchanged, so a following boundary never
    // jumps to them. Once looping playback reaches the end boundary, it seeks back to the start.
    // For example, with a range of 2.5 s to 10 s, a report of 10,000,000 goes back to 2,500,000.
    Player->OnPosition = [this](int64_t pts) {
        if (pts > 0) {
            FCurrentPosition = pts;
            FollowPosition();
        }
        if (FPlayTrimmed && pts >= TrimEnd())
            FFPlayer2->Seek(TrimStart(), {}, true);
    };
    // The player's log lines go to the program's events log.
    FFPlayer2->OnLog = [this](const QString& line) { Sinks.AppendEventsLog(line); };
}

void TClipForm::BuildTrimFields() {
    auto* startCaption = new QLabel(QStringLiteral("Set start time:"), this);
    startCaption->setGeometry(18, 420, 100, 24);
    TimeStart = new QLineEdit(this);
    TimeStart->setObjectName(QStringLiteral("TimeStart"));
    TimeStart->setGeometry(120, 420, 80, 24);
    // "Apply", not a second "OK": the dialog has one OK, which closes it.
    TimeStartOkButton =
        MakeButton(this, "TimeStartOkButton", QStringLiteral("Apply"), {204, 420, 48, 24});
    auto* endCaption = new QLabel(QStringLiteral("Set end time:"), this);
    endCaption->setGeometry(258, 420, 86, 24);
    TimeEnd = new QLineEdit(this);
    TimeEnd->setObjectName(QStringLiteral("TimeEnd"));
    TimeEnd->setGeometry(348, 420, 80, 24);
    TimeEndOkButton =
        MakeButton(this, "TimeEndOkButton", QStringLiteral("Apply"), {432, 420, 48, 24});
    // The mask makes the first hour digit optional and every other digit required, with blanks
    // shown as spaces, which TimeToMicroseconds trims. The length of 8 fits "hh:mm:ss".
    for (QLineEdit* e : {TimeStart, TimeEnd}) {
        e->installEventFilter(this);
        e->setInputMask(QStringLiteral("90:00:00; "));
        e->setMaxLength(8);
        e->setText(QStringLiteral("00:00:00"));
    }
    // With the fields indexed by side, SetTrim and TakeTypedTime reach the right field without a
    // branch.
    FTimeFields[Index(TTrimSide::Start)] = TimeStart;
    FTimeFields[Index(TTrimSide::End)] = TimeEnd;
}

TClipForm::~TClipForm() {
    // The callbacks are cleared before the stop, so that stopping reports nothing to a form that
    // is being destroyed.
    FFPlayer2->OnState = nullptr;
    FFPlayer2->OnPosition = nullptr;
    FFPlayer2->Stop(true);
}

TVideoFile* TClipForm::SelectedTitle() const {
    // Without a selector the index is -1. Any index outside the list, such as one equal to its
    // size, gives null.
    const int i = FSelectedIndex ? FSelectedIndex() : -1;
    return i >= 0 && i < FFiles.size() ? &FFiles[i] : nullptr;
}

int TClipForm::TimelineWidth() const {
    return videotrackbar2->width();
}

void TClipForm::SetTrim(TTrimSide side, int64_t t) {
    FTrim[Index(side)] = t;
    FTimeFields[Index(side)]->setText(FormatDuration(t));
}

void TClipForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events, such as a minimised window being restored, do not reload the title;
    // only a show() from the program does.
    if (!event->spontaneous())
        FormShow();
}

bool TClipForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == TimeStart || watched == TimeEnd) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeTypedTime(watched == TimeStart ? TTrimSide::Start : TTrimSide::End);
            // Consuming the key keeps the Enter from reaching OK, the default button.
            return true; // not the dialog's default button
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TClipForm::done(int result) {
    // Accept, reject and a window close all end up here, so FormClose runs once for every way the
    // dialog closes. FClosing stops a nested done() from running it again.
    if (!FClosing) {
        FClosing = true;
        FormClose();
        FClosing = false;
    }
    QDialog::done(result);
}

void TClipForm::FormShow() {
    TVideoFile* title = SelectedTitle();
    // With no title selected, the dialog keeps whatever range and file it showed before.
    if (!title)
        return;
    SetTrimStart(title->TimeStart);
    SetTrimEnd(title->TimeEnd);
    FPlayTrimmed = false;
    OpenFile(title->Source);

    // The handles are placed after the file is opened, because Duration comes from it. With an
    // unknown duration both handles sit at x = 10, and start and end not in order places them as
    // meeting.
    const int w = TimelineWidth();
    for (TTrimSide side : {TTrimSide::Start, TTrimSide::End})
        TrimHandles->Place(side, TimeToHandleX(Trim(side), Duration(), w), !TrimOrdered());
    OkButton->setFocus();
}

void TClipForm::FormClose() {
    FPlayTrimmed = false;
    StopButtonClick();
}

void TClipForm::OpenFile(const QString& fileName) {
    switch (Player->Open(fileName)) {
    case TPlayerPanel::TOpenResult::Opened:
        return;
    case TPlayerPanel::TOpenResult::NoLibrary:
        Sinks.ReportError(QStringLiteral("Error Loading AV Lib: ") + FFPlayer2->LastErrMsg(),
                          QStringLiteral("CLM_FFPlayer2LoadAVLib"));
        break;
    case TPlayerPanel::TOpenResult::Failed:
        Sinks.ReportError(QStringLiteral("Error open file: ") + FFPlayer2->LastErrMsg(),
                          QStringLiteral("CLM_FFPlayer2Open"));
        break;
    }
    // Only a failed open gets here. The player's last error is both reported with its mark and
    // written to the events log.
    Sinks.AppendEventsLog(FFPlayer2->LastErrMsg());
}

void TClipForm::FFPlayer2Position(int64_t pts) {
    Player->PositionReported(pts);
}

void TClipForm::FollowPosition() {
    // A boundary whose handle is held takes every new position. Once the handle is let go, Release
    // takes one more position and then clears both flags. For example, a start handle released at
    // 4 s takes the 4 s report, and after that stops following.
    for (TTrimSide side : {TTrimSide::Start, TTrimSide::End}) {
        TFollow& f = FFollow[Index(side)];
        if (!f.Follow && !f.Release)
            continue;
        SetTrim(side, FCurrentPosition);
        if (f.Release)
            f.Follow = f.Release = false;
    }
}

void TClipForm::PlayButtonClick() {
    FPlayTrimmed = false;
    Player->Play();
}

void TClipForm::PauseButtonClick() {
    FPlayTrimmed = false;
    Player->TogglePause();
}

void TClipForm::StopButtonClick() {
    Player->Stop();
}

void TClipForm::PlayTrimmedButtonClick() {
    FPlayTrimmed = true;
    // Paused, the player resumes where it is; playing, it jumps to the start boundary. Stopped or
    // at the end, it reopens the title and seeks to the start. In the other states only the flag
    // is set, so looping takes effect from the next report on.
    switch (FFPlayer2->PlayState()) {
    case psPause:
        FFPlayer2->Resume();
        break;
    case psPlay:
        FFPlayer2->Seek(TrimStart(), {}, false);
        break;
    case psStop:
    case psEnd:
        if (TVideoFile* title = SelectedTitle())
            OpenFile(title->Source);
        FFPlayer2->Seek(TrimStart(), {}, false);
        break;
    case psResume:
    case psStep:
        break;
    }
}

// Set start and Set end: the boundary goes to the position now shown, its handle under the
// slider's thumb. A boundary moved onto or past the other one takes the other along.
void TClipForm::TakePosition(TTrimSide side) {
    // The slider maps 0..1000 onto the timeline width. For example, a value of 250 with a
    // 456-pixel slider gives 456 * 250 / 1000 + 10 = 124.
    const int x = SliderToHandleX(videotrackbar2->value(), TimelineWidth());
    SetTrim(side, FCurrentPosition);
    // For example, with a start of 3 s and an end of 8 s, taking Set start at 9 s leaves the start
    // not before the end, so the end moves to 9 s too and the handles are placed as meeting.
    const bool meet = !TrimOrdered();
    if (meet)
        SetTrim(Partner(side), FCurrentPosition);
    TrimHandles->Place(side, x, meet);
}

void TClipForm::SetStartButtonClick() {
    TakePosition(TTrimSide::Start);
}

void TClipForm::SetEndButtonClick() {
    TakePosition(TTrimSide::End);
}

// A typed time: the field keeps the text as typed; a boundary moved onto or past the other one
// takes the other along.
void TClipForm::TakeTypedTime(TTrimSide side) {
    QString error;
    // The value is in microseconds. On failure, error holds the message naming the typed text, and
    // the range stays as it was.
    const auto value = TimeToMicroseconds(FTimeFields[Index(side)]->text(), &error);
    if (!value) {
        if (ShowMessage)
            ShowMessage(error);
        return;
    }
    // The array is written directly rather than through SetTrim, so the field is not rewritten.
    FTrim[Index(side)] = *value;
    const bool meet = !TrimOrdered();
    if (meet)
        SetTrim(Partner(side), *value);
    // For example, 00:00:05 in a 10 s file on a 456-pixel timeline places the handle at 456 * 500
    // / 1000 + 10 = 238.
    TrimHandles->Place(side, TimeToHandleX(*value, Duration(), TimelineWidth()), meet);
}

void TClipForm::TimeStartOkButtonClick() {
    TakeTypedTime(TTrimSide::Start);
}

void TClipForm::TimeEndOkButtonClick() {
    TakeTypedTime(TTrimSide::End);
}

// A handle held with the mouse pauses the playback and seeks to where it is dragged; once it is
// let go and the seek carried out, the boundary takes the position of the frame reached.
void TClipForm::HandleGrabbed(TTrimSide side) {
    // Grabbing a handle ends trimmed looping and pauses the player, so that each drag step shows a
    // still frame.
    FPlayTrimmed = false;
    FFollow[Index(side)].Follow = true;
    FFPlayer2->Pause();
}

void TClipForm::HandleMoved(TTrimSide, int x) {
    // For example, x = 124 on a 456-pixel timeline gives r = 250, which in a 10 s file is a seek
    // to 2,500,000.
    FFPlayer2->Seek(HandleXToSeekTime(x, Duration(), TimelineWidth()), {}, false);
}

void TClipForm::HandleLetGo(TTrimSide side) {
    // Waiting for the seek first makes the next position report, the one Release takes, the frame
    // that the last drag step reached.
    WaitForSeekEnd(*FFPlayer2);
    FFollow[Index(side)].Release = true;
    // The player resumes whenever it is paused here, including a pause the user made before the
    // grab.
    if (FFPlayer2->Paused())
        FFPlayer2->Resume();
}

void TClipForm::OkButtonClick() {
    if (TVideoFile* title = SelectedTitle()) {
        // Start and end can meet while the handles are moved; a title of no length cannot be
        // converted, so the dialog stays open until the range has a length.
        if (TrimEnd() <= TrimStart()) {
            if (ShowMessage)
                ShowMessage(
                    QStringLiteral("The end of the trimmed part must come after its start."));
            return;
        }
        // A title of unknown length keeps running to the file's end unless its end was moved.
        if (title->LengthUnknown && TrimEnd() != title->TimeEnd)
            title->LengthUnknown = false;
        title->TimeStart = TrimStart();
        title->TimeEnd = TrimEnd();
        // For example, a start of 2.5 s and an end of 10 s give a length of 7,500,000.
        title->TrimmedLength = TrimEnd() - TrimStart();
        if (OnTitleChanged)
            OnTitleChanged();
    }
    // With no title selected, OK just closes the dialog and changes nothing.
    accept();
}

void TClipForm::CancelButtonClick() {
    reject();
}

void TClipForm::ResetButtonClick() {
    // Reset moves the handles back, the slider to its start and the range to the whole file; the
    // typed fields follow through SetTrim.
    TrimHandles->Reset();
    videotrackbar2->setValue(0);
    SetTrimStart(0);
    SetTrimEnd(Duration());
}
