/*
 * Runs the crop dialog, which plays the selected title under eight draggable handles and shows the
 * kept rectangle both drawn into each frame and as source-pixel numbers in four fields. Two
 * threads share the state in FShared under FSharedMutex. The GUI thread writes the two defining
 * handles, the panel size and the refresh and load requests. The video thread's frame hook records
 * the frame size, draws the rectangle and posts field updates back. Handles and fields feed each
 * other: a drag asks the next frame to rewrite the fields, and every field change re-places the
 * handles. Apply writes the fields, clipped to the frame, into the title as four margins and an
 * aspect index.
 */
#include "gui/CropForm.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <limits>

using namespace CropGeometry;

namespace {

// Every handle in one fixed order, so that loops over handles touch each widget exactly once.
constexpr THandle AllHandles[] = {THandle::LeftTop,     THandle::TopMiddle,   THandle::RightTop,
                                  THandle::RightMiddle, THandle::RightBottom, THandle::BottomMiddle,
                                  THandle::LeftBottom,  THandle::LeftMiddle};

// Fifteen significant digits, so the aspect in an error message shows the float's value nearly in
// full rather than a shortened form.
QString AspectText(float a) {
    return QString::number(double(a), 'g', 15);
}

// Reads cleanText (the text without prefix or suffix) rather than value(), so an emptied or
// unparsable field fails here instead of yielding the spin box's last value.
bool ReadInt(const QSpinBox* field, int& value) {
    bool ok = false;
    value = field->cleanText().trimmed().toInt(&ok);
    return ok;
}

} // namespace

TCropForm::TCropForm(TVideoFiles& files, std::function<int()> selectedIndex, QWidget* parent)
    : QDialog(parent), FFiles(files), FSelectedIndex(std::move(selectedIndex)) {
    setObjectName(QStringLiteral("CropForm"));
    setWindowTitle(QStringLiteral("Crop"));
    setFixedSize(500, 489);

    BuildPlayer();
    BuildHandles();
    BuildFields();

    auto* aspectCaption = new QLabel(QStringLiteral("Aspect Ratio:"), this);
    aspectCaption->setGeometry(20, 428, 130, 22);
    cmbAspectRatio = new QComboBox(this);
    cmbAspectRatio->setObjectName(QStringLiteral("cmbAspectRatio"));
    cmbAspectRatio->setGeometry(152, 428, 120, 22);
    for (int i = 0; i < AspectItemCount; ++i)
        cmbAspectRatio->addItem(AspectItemText(i));
    // The index is set before the change signal is connected, so building the form never runs
    // cmbAspectRatioChange.
    cmbAspectRatio->setCurrentIndex(0);
    connect(cmbAspectRatio, &QComboBox::currentIndexChanged, this,
            [this] { cmbAspectRatioChange(); });

    // Each button gets an object name as well as its text and geometry; the four sit in one row at
    // y 456, 84 pixels apart.
    auto button = [this](const char* name, const QString& text, const QRect& g) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(g);
        return b;
    };
    ApplyButton = button("ApplyButton", QStringLiteral("Apply"), {144, 456, 80, 26});
    OkButton = button("OkButton", QStringLiteral("OK"), {228, 456, 80, 26});
    CancelButton = button("CancelButton", QStringLiteral("Cancel"), {312, 456, 80, 26});
    ResetButton = button("ResetButton", QStringLiteral("Reset"), {396, 456, 80, 26});
    // OK is the default button, so Enter in the dialog applies the fields and closes.
    OkButton->setDefault(true);
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(ResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
}

// The panel lies over the form's upper part, so that its parts keep the form's coordinates.
void TCropForm::BuildPlayer() {
    // The panel covers the top 360 pixels at full form width. Its screen, buttons and seek bar are
    // then placed in form coordinates below.
    Player = new TPlayerPanel({.PauseButton = true, .TimeLabel = false}, this);
    Player->setGeometry(0, 0, width(), 360);
    FFPlayer1 = Player->Player;
    FFPlayer1->setObjectName(QStringLiteral("FFPlayer1"));
    panPreview1 = Player->Screen;
    panPreview1->setObjectName(QStringLiteral("panPreview1"));
    panPreview1->setGeometry(20, 48, 461, 271);
    panPreview1->installEventFilter(this);
    // The frame hook reads the panel size from FShared, never from the widget, because it runs off
    // the GUI thread; the resize filter keeps this copy current.
    FShared.PanelWidth = panPreview1->width();
    FShared.PanelHeight = panPreview1->height();
    PlayButton = Player->PlayButton;
    PlayButton->setGeometry(20, 330, 60, 26);
    PauseButton = Player->PauseButton;
    PauseButton->setGeometry(84, 330, 60, 26);
    StopButton = Player->StopButton;
    StopButton->setGeometry(148, 330, 60, 26);
    videotrackbar = Player->SeekBar;
    videotrackbar->setObjectName(QStringLiteral("videotrackbar"));
    // Beside the buttons, not under them: from past Stop to the picture's right edge.
    videotrackbar->setGeometry(216, 334, 20 + 461 - 216, 20);
    setTabOrder(StopButton, videotrackbar);

    // Play opens the title selected at that moment, and does nothing when no title is selected.
    Player->OnPlay = [this] {
        if (TVideoFile* title = SelectedTitle())
            OpenVideo(title->Source);
    };
    FFPlayer1->OnVideoHook = [this](TFFPlayer*, QImage& bitmap, int64_t pts, bool& update) {
        FFPlayer1VideoHook(bitmap, pts, update);
    };
    // Player log lines go to the events log through Sinks.
    FFPlayer1->OnLog = [this](const QString& line) { Sinks.AppendEventsLog(line); };
}

void TCropForm::BuildHandles() {
    const struct {
        QFrame** Field;
        const char* Name;
        Qt::CursorShape Cursor;
    } handles[] = {{&szLeftTop, "szLeftTop", Qt::SizeFDiagCursor},
                   {&szTopMiddle, "szTopMiddle", Qt::SizeVerCursor},
                   {&szRightTop, "szRightTop", Qt::SizeBDiagCursor},
                   {&szRightMiddle, "szRightMiddle", Qt::SizeHorCursor},
                   {&szRightBottom, "szRightBottom", Qt::SizeFDiagCursor},
                   {&szBottomMiddle, "szBottomMiddle", Qt::SizeVerCursor},
                   {&szLeftBottom, "szLeftBottom", Qt::SizeBDiagCursor},
                   {&szLeftMiddle, "szLeftMiddle", Qt::SizeHorCursor}};
    // Each handle is an 8 by 9 raised white frame that is a child of the preview, so its position
    // is in preview coordinates. The filter routes its mouse events to the drag methods.
    for (const auto& h : handles) {
        auto* f = new QFrame(panPreview1);
        f->setObjectName(QString::fromLatin1(h.Name));
        f->resize(8, 9);
        f->setFrameStyle(QFrame::Panel | QFrame::Raised);
        f->setAutoFillBackground(true);
        QPalette hp = f->palette();
        hp.setColor(QPalette::Window, Qt::white);
        f->setPalette(hp);
        f->setCursor(h.Cursor);
        f->installEventFilter(this);
        *h.Field = f;
    }
    // The first rectangle spans the whole preview: the corners are 4 pixels outside 0 and inside
    // 461 and 271, its width and height. SetHandles also publishes these two corners for the hook.
    SetHandles(HandlesFromCorners(QPoint(-4, -4), QPoint(457, 267)));
}

void TCropForm::BuildFields() {
    auto field = [this](const char* name, const QString& caption, int x, int y) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(x, y, 130, 22);
        auto* e = new QSpinBox(this);
        e->setObjectName(QString::fromLatin1(name));
        // The full int range means the spin box never clamps what is typed. Values outside the
        // frame reach PlaceHandlesFromFields and Apply, which either fail or clip them.
        e->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        e->setSingleStep(1);
        e->setGeometry(x + 132, y, 80, 22);
        return e;
    };
    edLeft = field("edLeft", QStringLiteral("Left:"), 20, 372);
    edTop = field("edTop", QStringLiteral("Top:"), 20, 400);
    edWidth = field("edWidth", QStringLiteral("Cropped area width:"), 250, 372);
    edHeight = field("edHeight", QStringLiteral("Cropped area height:"), 250, 400);
    // A file that stores its picture turned (a phone held upright) is shown and cropped upright.
    const QString upright =
        QStringLiteral("Left, top, width and height are pixels of the picture as it is shown "
                       "here: turned upright, as the disc shows it, when the file stores it "
                       "rotated or mirrored.");
    auto* note = new QLabel(QStringLiteral("Pixels of the upright picture"), this);
    note->setObjectName(QStringLiteral("lbUprightNote"));
    note->setGeometry(284, 428, 206, 22);
    note->setToolTip(upright);
    for (QSpinBox* e : {edLeft, edTop, edWidth, edHeight})
        e->setToolTip(upright);
    for (QSpinBox* e : {edLeft, edTop, edWidth, edHeight}) {
        // Values set by the program come through the spin box; the editor's own signal adds the
        // texts that are not numbers (an emptied field), which the spin box keeps quiet about.
        connect(e, &QSpinBox::textChanged, this, [this] { PlaceHandlesFromFields(); });
        // The inner editor's signal fires for every edit. The handles are placed from it only when
        // the text is not a number, so a numeric edit, which the spin box signal already covers,
        // is not handled twice.
        connect(e->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
                [this, e](const QString&) {
                    bool ok = false;
                    e->cleanText().trimmed().toInt(&ok);
                    if (!ok)
                        PlaceHandlesFromFields();
                });
    }
}

TCropForm::~TCropForm() {
    // These two callbacks are cleared before the player stops with true.
    FFPlayer1->OnState = nullptr;
    FFPlayer1->OnPosition = nullptr;
    FFPlayer1->Stop(true); // no frame hook runs past this point
}

TVideoFile* TCropForm::SelectedTitle() const {
    // No callback, a negative index or one at or past the list's size all give no title.
    const int i = FSelectedIndex ? FSelectedIndex() : -1;
    return i >= 0 && i < FFiles.size() ? &FFiles[i] : nullptr;
}

// Maps a handle to its frame widget; LeftMiddle and any value not listed give szLeftMiddle.
QWidget* TCropForm::HandleWidget(THandle handle) const {
    switch (handle) {
    case THandle::LeftTop:
        return szLeftTop;
    case THandle::TopMiddle:
        return szTopMiddle;
    case THandle::RightTop:
        return szRightTop;
    case THandle::RightMiddle:
        return szRightMiddle;
    case THandle::RightBottom:
        return szRightBottom;
    case THandle::BottomMiddle:
        return szBottomMiddle;
    case THandle::LeftBottom:
        return szLeftBottom;
    case THandle::LeftMiddle:
        break;
    }
    return szLeftMiddle;
}

// Reads the handles back from the widgets' current positions. The widgets, not FShared, hold all
// eight points on the GUI thread.
THandles TCropForm::Handles() const {
    THandles h;
    for (THandle k : AllHandles)
        h.At(k) = HandleWidget(k)->pos();
    return h;
}

QSize TCropForm::SourceFrameSize() const {
    std::lock_guard g(FSharedMutex);
    return QSize(FShared.FrameWidth, FShared.FrameHeight);
}

// All eight widgets move, but only the two defining corners are published, since the hook derives
// the rectangle from those two alone.
void TCropForm::SetHandles(const THandles& handles) {
    for (THandle k : AllHandles)
        HandleWidget(k)->move(handles.At(k));
    std::lock_guard g(FSharedMutex);
    FShared.LeftTop = handles.LeftTop;
    FShared.RightBottom = handles.RightBottom;
}

// Each setValue that changes a value raises textChanged and so reruns PlaceHandlesFromFields.
// Callers that must not place from half-set fields clear FFieldsLoaded first.
void TCropForm::SetFields(int left, int top, int width, int height) {
    edLeft->setValue(left);
    edTop->setValue(top);
    edWidth->setValue(width);
    edHeight->setValue(height);
}

void TCropForm::SelectAspectItem(int index) {
    // An index outside the combo's range falls back to item 0.
    if (index < 0 || index >= AspectItemCount)
        index = 0;
    cmbAspectRatio->setCurrentIndex(index); // raises the change only when it differs
}

void TCropForm::PlaceHandlesFromFields() {
    // The frame and panel sizes are copied under the lock and used after it is released, so the
    // geometry below runs unlocked.
    int w, h, pw, ph;
    {
        std::lock_guard g(FSharedMutex);
        w = FShared.FrameWidth;
        h = FShared.FrameHeight;
        pw = FShared.PanelWidth;
        ph = FShared.PanelHeight;
    }
    // Before the first frame of the title there is no picture to place the handles on.
    if (w <= 0 || h <= 0 || !FFieldsLoaded)
        return;
    // The display fit depends on the player's current aspect as well as the frame and panel sizes.
    // An aspect change therefore moves the handles while the fields stay the same.
    const float a = FFPlayer1->AspectRatio();
    auto fail = [&] {
        Sinks.ReportError(
            QStringLiteral("Error painting Selection Area with edited values. BitmapWidth=%1; "
                           "BitmapHeight=%2; AspectRatio=%3")
                .arg(w)
                .arg(h)
                .arg(AspectText(a)),
            QStringLiteral("CLM_ValuesToCropArea"));
    };
    int x, y, wd, ht;
    if (!ReadInt(edLeft, x) || !ReadInt(edTop, y))
        return fail();
    const TDisplayFit fit = ComputeDisplayFit(w, h, a, pw, ph);
    // The left and top fields give the top-left handle's place. Failure to parse or to map reports
    // CLM_ValuesToCropArea with the frame size and aspect.
    const auto lt = HandleForSourcePoint(fit, x, y);
    if (!lt)
        return fail();
    // The top-left handle keeps its new place when the rest fails; the frame hook sees the new
    // pair of defining handles only once both are known (or the failure is certain).
    szLeftTop->move(*lt);
    const auto publishLeftTop = [&] {
        std::lock_guard g(FSharedMutex);
        FShared.LeftTop = *lt;
    };
    if (!ReadInt(edWidth, wd) || !ReadInt(edHeight, ht)) {
        publishLeftTop();
        return fail();
    }
    // The bottom-right point is x + width, y + height, summed in double so that two large ints
    // cannot overflow. For example, fields 0, 0, 720, 576 map the source point (720, 576).
    const auto rb = HandleForSourcePoint(fit, double(x) + wd, double(y) + ht);
    if (!rb) {
        publishLeftTop();
        return fail();
    }
    // The other six handles are derived from the two corners, and the new corners are published
    // together for the hook.
    SetHandles(HandlesFromCorners(*lt, *rb));
}

void TCropForm::HandleMouseDown(THandle, QPoint pointer) {
    // FGrab is the pointer's position inside the handle at the press. A move keeps that same point
    // of the handle under the pointer.
    FGrab = pointer;
    FHandleDrag = true;
}

void TCropForm::HandleMouseMove(THandle handle, QPoint pointer) {
    if (!FHandleDrag)
        return;
    // The pointer position is relative to the handle, which moves with each accepted step. Adding
    // pointer - FGrab to the handle's place therefore gives its new place. Example: grabbed at (3,
    // 4), now at (10, 4), so the handle moves 7 right.
    THandles h = Handles();
    const QPoint at = h.At(handle);
    QPoint candidate = at + pointer - FGrab;
    // Side handles move on one axis only: the left and right ones keep their y, the top and bottom
    // ones keep their x.
    if (handle == THandle::LeftMiddle || handle == THandle::RightMiddle)
        candidate.setY(at.y());
    if (handle == THandle::TopMiddle || handle == THandle::BottomMiddle)
        candidate.setX(at.x());
    // A move that would cross the opposite side is rejected and leaves every handle where it was.
    if (!DragHandle(h, handle, candidate))
        return;
    SetHandles(h);
    std::lock_guard g(FSharedMutex);
    // The next frame turns the new corners into source pixels and posts them to the fields. The
    // fields then re-place the handles on whole source pixels.
    FShared.RefreshFields = true;
}

void TCropForm::HandleMouseUp(THandle) {
    FHandleDrag = false;
}

void TCropForm::FFPlayer1VideoHook(QImage& bitmap, int64_t, bool&) {
    // Runs on the video thread. Everything shared is copied in one locked block; drawing and
    // geometry happen after the lock is released.
    const int w = bitmap.width(), h = bitmap.height();
    const float a = FFPlayer1->AspectRatio();
    QPoint lt, rb;
    bool refresh, load;
    TTitleValues title;
    int pw, ph;
    {
        std::lock_guard g(FSharedMutex);
        FShared.FrameWidth = w;
        FShared.FrameHeight = h;
        lt = FShared.LeftTop;
        rb = FShared.RightBottom;
        pw = FShared.PanelWidth;
        ph = FShared.PanelHeight;
        // std::exchange takes and clears each request in one step, so a refresh or a load is
        // served by exactly one frame.
        refresh = std::exchange(FShared.RefreshFields, false);
        load = std::exchange(FShared.LoadFromTitle, false);
        title = FShared.Title;
    }
    // Handles are in panel pixels and the rectangle is in pixels of this frame; the display fit
    // converts between them.
    const auto rect = SourceRectFromHandles(ComputeDisplayFit(w, h, a, pw, ph), lt, rb);
    if (!rect) {
        const QString message =
            QStringLiteral("Error painting Selection Area. BitmapWidth=%1; BitmapHeight=%2; "
                           "AspectRatio=%3")
                .arg(w)
                .arg(h)
                .arg(AspectText(a));
        // The error is reported on the GUI thread; the frame then goes out without a rectangle.
        QMetaObject::invokeMethod(
            this,
            [this, message] { Sinks.ReportError(message, QStringLiteral("CLM_PaintCropArea")); },
            Qt::QueuedConnection);
        return;
    }
    {
        // The painter draws straight into the frame the player passes in, so the dotted 2-pixel
        // white outline is part of the picture shown.
        QPainter painter(&bitmap);
        QPen pen(QColor(255, 255, 255), 2, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect->Left, rect->Top, rect->Right - rect->Left, rect->Bottom - rect->Top);
    }
    // Widgets belong to the GUI thread: the field and aspect changes are carried out there.
    if (refresh) {
        // The rectangle is copied into the posted call, since the optional is local to this frame.
        const TSourceRect r = *rect;
        QMetaObject::invokeMethod(
            this, [this, r] { SetFields(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); },
            Qt::QueuedConnection);
    }
    if (load) {
        QMetaObject::invokeMethod(
            this,
            [this, title, w, h] {
                // The fields may be empty before this: handles are placed once all four hold
                // values.
                FFieldsLoaded = false;
                // All-zero margins, including the case of no selected title, fill the fields with
                // the whole frame and select item 0.
                if (title.CropLeft == 0 && title.CropTop == 0 && title.CropRight == 0 &&
                    title.CropBottom == 0) {
                    SetFields(0, 0, w, h);
                    FFieldsLoaded = true;
                    PlaceHandlesFromFields();
                    SelectAspectItem(0);
                } else {
                    // Margins become a rectangle: width is the frame width minus the right and
                    // left margins. For example, 720 wide with left 8 and right 12 gives a width
                    // of 700.
                    SetFields(title.CropLeft, title.CropTop, w - title.CropRight - title.CropLeft,
                              h - title.CropBottom - title.CropTop);
                    FFieldsLoaded = true;
                    // In this branch the aspect is set before the handles are placed, so the
                    // placement uses the title's aspect. A changed item places them once more
                    // through cmbAspectRatioChange.
                    SelectAspectItem(title.AspectRatio);
                    PlaceHandlesFromFields();
                }
            },
            Qt::QueuedConnection);
    }
}

void TCropForm::cmbAspectRatioChange() {
    // The player gets the value for the chosen item, and the handles are re-placed for the new fit
    // while the fields keep their source pixels.
    FFPlayer1->SetAspectRatio(AspectValue(cmbAspectRatio->currentIndex()));
    PlaceHandlesFromFields();
}

// Copies the title's margins and aspect under the lock and asks the next frame to load them; with
// no title the zero defaults are sent.
void TCropForm::LoadTitleValues() {
    TTitleValues values;
    if (const TVideoFile* t = SelectedTitle())
        values = {t->CropLeft, t->CropTop, t->CropRight, t->CropBottom, t->AspectRatio};
    std::lock_guard g(FSharedMutex);
    FShared.Title = values;
    FShared.LoadFromTitle = true;
}

void TCropForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring the window. Only a
    // show made by the program resets the form and starts playing.
    if (!event->spontaneous())
        FormShow();
}

void TCropForm::done(int result) {
    // FClosing keeps FormClose from running again if done is re-entered while it runs.
    if (!FClosing) {
        FClosing = true;
        FormClose();
        FClosing = false;
    }
    QDialog::done(result);
}

void TCropForm::FormShow() {
    // Until the first frame of this title arrives nothing is known of its picture: the fields
    // stay empty and Apply stores nothing.
    {
        std::lock_guard g(FSharedMutex);
        // A frame size of 0 makes PlaceHandlesFromFields and Apply refuse until this showing's
        // first frame arrives. This keeps the previous title's size from being used.
        FShared.FrameWidth = FShared.FrameHeight = 0;
        FShared.RefreshFields = false;
    }
    FFieldsLoaded = false;
    // Signals are blocked so that emptying the fields does not try to place the handles.
    for (QSpinBox* e : {edLeft, edTop, edWidth, edHeight}) {
        const QSignalBlocker blocker(e);
        e->clear();
    }
    FFPlayer1->SetVideoHook(true);
    // The load request is queued before playing, so the first frame of the title fills the fields.
    LoadTitleValues();
    PlayButtonClick();
}

void TCropForm::FormClose() {
    StopButtonClick();
}

void TCropForm::OpenVideo(const QString& fileName) {
    // On failure the player's last error is both reported, with a mark that tells a missing
    // library from a failed open, and written to the events log.
    switch (Player->Open(fileName)) {
    case TPlayerPanel::TOpenResult::Opened:
        return;
    case TPlayerPanel::TOpenResult::NoLibrary:
        Sinks.ReportError(FFPlayer1->LastErrMsg(), QStringLiteral("CLM_FFPlayer1LoadAVLib"));
        break;
    case TPlayerPanel::TOpenResult::Failed:
        Sinks.ReportError(FFPlayer1->LastErrMsg(), QStringLiteral("CLM_FFPlayer1Open"));
        break;
    }
    Sinks.AppendEventsLog(FFPlayer1->LastErrMsg());
}

void TCropForm::PlayButtonClick() {
    Player->Play();
}

void TCropForm::PauseButtonClick() {
    Player->TogglePause();
}

void TCropForm::StopButtonClick() {
    Player->Stop();
}

void TCropForm::ApplyButtonClick() {
    TVideoFile* title = SelectedTitle();
    if (!title)
        return;
    const QSize frame = SourceFrameSize();
    // Nothing is stored while the frame size is empty or the fields do not yet describe this
    // title.
    if (frame.isEmpty() || !FFieldsLoaded)
        return; // no frame of this title yet: nothing to store
    int left, top, width, height;
    if (!ReadInt(edLeft, left) || !ReadInt(edTop, top) || !ReadInt(edWidth, width) ||
        !ReadInt(edHeight, height)) {
        Sinks.ReportError(QStringLiteral("Error setting cropped area"),
                          QStringLiteral("CLM_CropSet"));
        return;
    }
    // A handle dragged past the picture's edge leaves part of the rectangle outside it; only the
    // part inside is kept, so the stored margins are never negative.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    // The right and bottom edges are summed in 64 bits because the spin boxes allow any int.
    // Example: frame 720 wide, left -10, width 100 gives x0 = 0 and x1 = 90.
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, frame.width());
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, frame.height());
    // A rectangle that lies wholly outside the frame, or has zero or negative size, is reported
    // and nothing is stored.
    if (x1 <= x0 || y1 <= y0) {
        Sinks.ReportError(QStringLiteral("Error setting cropped area"),
                          QStringLiteral("CLM_CropSet"));
        return;
    }
    left = int(x0);
    top = int(y0);
    width = int(x1 - x0);
    height = int(y1 - y0);
    auto fits = [](int64_t v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    };
    title->CropLeft = left;
    title->CropTop = top;
    // The right margin is what is left of the frame width. Continuing the example, 720 - 90 - 0 =
    // 630.
    const int64_t right = int64_t(frame.width()) - width - left;
    if (!fits(right)) {
        Sinks.ReportError(QStringLiteral("Error setting cropped area"),
                          QStringLiteral("CLM_CropSet"));
        return;
    }
    title->CropRight = static_cast<int>(right);
    const int64_t bottom = int64_t(frame.height()) - height - top;
    if (!fits(bottom)) {
        Sinks.ReportError(QStringLiteral("Error setting cropped area"),
                          QStringLiteral("CLM_CropSet"));
        return;
    }
    title->CropBottom = static_cast<int>(bottom);
    // The combo's index is stored as the title's aspect, so it must keep the same item order that
    // AspectValue and AspectItemText use.
    title->AspectRatio = cmbAspectRatio->currentIndex();
}

void TCropForm::OkButtonClick() {
    // accept runs whether or not Apply stored anything.
    ApplyButtonClick();
    accept();
}

void TCropForm::CancelButtonClick() {
    reject();
}

void TCropForm::ResetButtonClick() {
    // Only a request is queued; the fields and handles change when the next frame reaches the
    // hook.
    LoadTitleValues();
}

bool TCropForm::eventFilter(QObject* watched, QEvent* event) {
    // Preview resizes are copied into FShared for the hook; the event itself goes on to normal
    // handling.
    if (watched == panPreview1) {
        if (event->type() == QEvent::Resize) {
            std::lock_guard g(FSharedMutex);
            FShared.PanelWidth = panPreview1->width();
            FShared.PanelHeight = panPreview1->height();
        }
        return QDialog::eventFilter(watched, event);
    }
    for (THandle k : AllHandles) {
        if (watched != HandleWidget(k))
            continue;
        const QEvent::Type type = event->type();
        // Other events on a handle, such as painting or cursor changes, are passed on.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonRelease)
            return QDialog::eventFilter(watched, event);
        auto* me = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            // A press, move or release on a handle is consumed. Only the left button starts or
            // ends a drag, and a move does nothing unless a drag is active.
            if (me->button() == Qt::LeftButton)
                HandleMouseDown(k, me->position().toPoint());
            return true;
        case QEvent::MouseMove:
            HandleMouseMove(k, me->position().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton)
                HandleMouseUp(k);
            return true;
        default:
            return QDialog::eventFilter(watched, event);
        }
    }
    return QDialog::eventFilter(watched, event);
}
