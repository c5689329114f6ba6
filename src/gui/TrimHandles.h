#pragma once
// The trim dialog's two handles under its seek slider: the left one marks where the kept part
// starts, the right one where it ends, with a line between them. A handle dragged with the mouse
// moves along the timeline but never onto or past its partner; what a place means in time is the
// dialog's business, told through the three events.
#include "gui/ClipGeometry.h"
#include <QObject>
#include <functional>

class QFrame;
class QLabel;
class QSlider;
class QWidget;

class TTrimHandles : public QObject {
    Q_OBJECT
public:
    using TTrimSide = ClipGeometry::TTrimSide;

    // The handles and the line are children of parent, placed in its coordinates: the timeline
    // starts at x = 10 and is as long as the slider is wide.
    TTrimHandles(QWidget* parent, const QSlider* timeline);

    QLabel* Handle(TTrimSide side) const { return FHandles[Index(side)]; }
    QFrame* Line() const { return FLine; }
    int X(TTrimSide side) const;

    // Puts a handle at x. When the two meet (the start not before the end) the partner goes to x
    // and this handle a little outward, so both stay in sight. The line follows.
    void Place(TTrimSide side, int x, bool meet = false);
    // Both handles to the ends of the timeline, just under the slider.
    void Reset();

    // The mouse on a handle (x inside the handle); public so that tests can drive them.
    void Press(TTrimSide side, int x);
    void Drag(TTrimSide side, int x);
    void Release(TTrimSide side);

    std::function<void(TTrimSide side)> OnGrab;
    // The handle was dragged to x.
    std::function<void(TTrimSide side, int x)> OnMoved;
    std::function<void(TTrimSide side)> OnLetGo;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int Index(TTrimSide side) { return side == TTrimSide::Start ? 0 : 1; }
    void MoveX(TTrimSide side, int x);
    void UpdateLine();

    const QSlider* FTimeline;
    QLabel* FHandles[2] = {nullptr, nullptr};
    QFrame* FLine = nullptr;
    struct TDrag {
        bool Active = false;
        int GrabX = 0;
    } FDrag[2];
};
