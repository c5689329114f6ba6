/*
 * Builds the read-only, unwrapped events log window and appends lines to it. Each line is kept in
 * FLines, whose copy Lines returns, and shown in mmoLog, and LineAppended is emitted after both.
 */
#include "gui/EventsLog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

TLogForm::TLogForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("Events Log"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mmoLog);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TLogForm::AppendLine(const QString& line) {
    // Off the form's thread, the call is re-posted to that thread and the caller blocks until it
    // has run. This way FLines and mmoLog change only on the form's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, line] { AppendLine(line); }, Qt::BlockingQueuedConnection);
        return;
    }
    FLines << line;
    mmoLog->appendPlainText(line);
    emit LineAppended(line);
}
