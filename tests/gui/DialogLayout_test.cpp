// The editing dialogs lay out their controls at fixed places: none lies over another, each lies
// inside the dialog, and each button's and label's text fits it. Places are in device-independent
// pixels, which a 200 % display scale (QT_SCALE_FACTOR=2) doubles together with the text, so
// the check holds at both scales (run the test with QT_SCALE_FACTOR=2 to see it).
#include "gui/ClipForm.h"
#include "gui/CropForm.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "support/QtPrint.h"

namespace {

bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QLabel*>(w) && !static_cast<const QLabel*>(w)->text().isEmpty());
}

QString Name(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    const QString text = label ? label->text() : button ? button->text() : QString();
    return QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
}

// Controls of `dialog` in the dialog's coordinates, each with what is wrong with it.
QStringList Problems(QWidget& dialog) {
    QStringList problems;
    QList<QWidget*> controls;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&dialog) || !IsControl(w))
            continue;
        // Controls made of controls (a spin box's editor, a combo's line edit) are one.
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != &dialog; p = p->parentWidget())
            inner = inner || IsControl(p);
        if (inner)
            continue;
        controls << w;
        const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        if (!QRect(QPoint(0, 0), dialog.size()).contains(r))
            problems << Name(w) + QStringLiteral(" lies outside the dialog");
        // A button's text needs its width and a little room at each side; a label's, its own.
        int needed = 0;
        if (const auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            needed = b->fontMetrics().horizontalAdvance(b->text()) + 8 +
                     (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
        else if (qobject_cast<QLabel*>(w))
            needed = w->sizeHint().width();
        if (needed > w->width())
            problems << Name(w) + QStringLiteral(" is too narrow for its text (%1 < %2)")
                                      .arg(w->width())
                                      .arg(needed);
    }
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QRect a(controls[i]->mapTo(&dialog, QPoint(0, 0)), controls[i]->size());
            const QRect b(controls[j]->mapTo(&dialog, QPoint(0, 0)), controls[j]->size());
            if (a.intersects(b))
                problems << Name(controls[i]) + QStringLiteral(" overlaps ") + Name(controls[j]);
        }
    return problems;
}

class DialogLayout : public ::testing::Test {
protected:
    TVideoFiles Files;
};

} // namespace

TEST_F(DialogLayout, TrimDialogControlsFitAndDoNotOverlap) {
    TClipForm form(Files, [] { return -1; });
    form.ensurePolished();
    EXPECT_EQ(Problems(form), QStringList());
}

TEST_F(DialogLayout, CropDialogControlsFitAndDoNotOverlap) {
    TCropForm form(Files, [] { return -1; });
    form.ensurePolished();
    EXPECT_EQ(Problems(form), QStringList());
}
