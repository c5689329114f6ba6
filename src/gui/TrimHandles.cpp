/*
 * Builds the trim handles and the line between them as child widgets of the parent, and turns
 * mouse events on the handles into Press, Drag and Release. Press records where inside the handle
 * the grab happened. Each Drag moves the handle by the mouse's offset from that point if
 * HandleMoveAllowed accepts the new x, then redraws the line and reports through OnMoved. Place
 * and Reset move handles from code and also redraw the line.
 */
#include "gui/TrimHandles.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

using namespace ClipGeometry;

namespace {

const QColor TrimColor(60, 137, 191);

// Draws a filled triangle with its apex at the top middle on a transparent square of HandleWidth;
// both handles share this one picture.
QPixmap HandlePicture() {
    QPixmap pm(HandleWidth, HandleWidth);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(TrimColor);
    p.setPen(Qt::NoPen);
    const QPointF tri[3] = {{6, 0}, {12, 12}, {0, 12}};
    p.drawPolygon(tri, 3);
    return pm;
}

} // namespace

TTrimHandles::TTrimHandles(QWidget* parent, const QSlider* timeline)
    : QObject(parent), FTimeline(timeline) {
    const QPixmap picture = HandlePicture();
    const struct {
        const char* Name;
        int X;
    } handles[2] = {{"imgTrimLeft", 11}, {"imgTrimRight", 473}};
    for (int i = 0; i < 2; ++i) {
        auto* h = new QLabel(parent);
        h->setObjectName(QString::fromLatin1(handles[i].Name));
        h->setGeometry(handles[i].X, 358, HandleWidth, HandleWidth);
        h->setPixmap(picture);
        h->setCursor(Qt::SizeHorCursor);
        h->installEventFilter(this);
        FHandles[i] = h;
    }

    FLine = new QFrame(parent);
    FLine->setObjectName(QStringLiteral("TrimmedTimeLine"));
    FLine->setGeometry(24, 364, 447, 1);
    FLine->setAutoFillBackground(true);
    QPalette linePal = FLine->palette();
    linePal.setColor(QPalette::Window, TrimColor);
    FLine->setPalette(linePal);
}

int TTrimHandles::X(TTrimSide side) const {
    return Handle(side)->x();
}

void TTrimHandles::MoveX(TTrimSide side, int x) {
    QLabel* h = Handle(side);
    h->move(x, h->y());
}

// A width that is not positive hides the line, and the clamp keeps setGeometry from getting a
// negative size.
void TTrimHandles::UpdateLine() {
    const TTrimmedLine line = TrimmedLine(X(TTrimSide::Start), X(TTrimSide::End));
    FLine->setGeometry(line.Left, Handle(TTrimSide::Start)->y(), std::max(0, line.Width), 1);
    FLine->setVisible(line.Width > 0);
}

void TTrimHandles::Place(TTrimSide side, int x, bool meet) {
    MoveX(side, x);
    // When the handles meet, both first go to x and then this one steps MeetingGap outward: the
    // start to the left, the end to the right. Example: Place(End, 200, true) leaves the start at
    // 200 and the end at 200 + MeetingGap.
    if (meet) {
        MoveX(Partner(side), x);
        MoveX(side, side == TTrimSide::Start ? x - MeetingGap : x + MeetingGap);
    }
    UpdateLine();
}

void TTrimHandles::Reset() {
    // The handles' top is the slider's bottom edge, and the end handle is the slider's width to
    // the right of the start.
    const int y = FTimeline->y() + FTimeline->height();
    Handle(TTrimSide::Start)->move(Origin, y);
    Handle(TTrimSide::End)->move(FTimeline->width() + Origin, y);
    UpdateLine();
}

void TTrimHandles::Press(TTrimSide side, int x) {
    FDrag[Index(side)] = {true, x};
    if (OnGrab)
        OnGrab(side);
}

void TTrimHandles::Drag(TTrimSide side, int x) {
    const TDrag& drag = FDrag[Index(side)];
    if (!drag.Active)
        return;
    // The mouse x is relative to the handle, which moves with every step, so its offset from GrabX
    // is the distance to move. Example: a handle at 100 grabbed at 5 with the mouse now at 9 gives
    // newX 104, and after the move the mouse is again at 5 inside it.
    const int newX = X(side) + x - drag.GrabX;
    // A refused position leaves the handle, the line and the listeners untouched, but the drag
    // stays active, so a later move back into range continues it.
    if (!HandleMoveAllowed(side, newX, X(Partner(side)), FTimeline->width()))
        return;
    MoveX(side, newX);
    UpdateLine();
    if (OnMoved)
        OnMoved(side, newX);
}

void TTrimHandles::Release(TTrimSide side) {
    TDrag& drag = FDrag[Index(side)];
    if (!drag.Active)
        return;
    drag.Active = false;
    if (OnLetGo)
        OnLetGo(side);
}

bool TTrimHandles::eventFilter(QObject* watched, QEvent* event) {
    TTrimSide side;
    if (watched == Handle(TTrimSide::Start))
        side = TTrimSide::Start;
    else if (watched == Handle(TTrimSide::End))
        side = TTrimSide::End;
    else
        return QObject::eventFilter(watched, event);
    // Only the left button starts or ends a drag; other buttons get the default handling. Move
    // events are always swallowed, and without a press Drag ignores them.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            break;
        Press(side, me->position().toPoint().x());
        return true;
    }
    case QEvent::MouseMove:
        Drag(side, static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        Release(side);
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
