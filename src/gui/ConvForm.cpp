/*
 * Shows a creation run's progress and puts the run's questions to the user. The run drives
 * TConvForm: Started hands over the TRunControl and shows the dialog, Progress updates the gauges
 * and labels, and the Ask methods answer through the context's prompts. Finished drops the
 * control, closes any open question, hides the dialog, reports the outcome and then raises
 * OnFinished. Cancel, Pause and Escape reach the run through FControl, which is set only between
 * Started and Finished. TShutdown::PowerOff asks systemd-logind over the system D-Bus to turn the
 * computer off.
 */
#include "gui/ConvForm.h"

#include "gui/UserPrompts.h"
#include "pipeline/CreationRun.h"

#include <QCheckBox>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// Returns true when the call comes back without an error; otherwise the D-Bus error message goes
// into error when it is given.
bool TShutdown::PowerOff(QString* error) {
    // Ask systemd-logind, as the desktop's own power-off does (polkit decides whether we may).
    QDBusInterface logind(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!logind.isValid()) {
        if (error)
            *error = logind.lastError().message();
        return false;
    }
    // The true argument is logind's interactive flag, which lets polkit ask the user to
    // authenticate rather than refusing outright.
    const QDBusMessage reply = logind.call(QStringLiteral("PowerOff"), true);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

TConvForm::TConvForm(const TGuiContext& gui, QWidget* parent) : QDialog(parent), FGui(gui) {
    setObjectName(QStringLiteral("ConvForm"));
    setWindowTitle(QStringLiteral("Ordavine"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblConvertingTitle = new QLabel(QStringLiteral("Converting ..."), this);
    lblConvertingTitle->setObjectName(QStringLiteral("lblConvertingTitle"));
    QFont bold = lblConvertingTitle->font();
    bold.setBold(true);
    lblConvertingTitle->setFont(bold);
    layout->addWidget(lblConvertingTitle);
    // The step under way above, the whole run below, each with its name beside it.
    auto* gauges = new QGridLayout;
    ProgressCurrent = new QProgressBar(this);
    ProgressCurrent->setObjectName(QStringLiteral("ProgressCurrent"));
    ProgressCurrent->setRange(0, 100);
    ProgressTotal = new QProgressBar(this);
    ProgressTotal->setObjectName(QStringLiteral("ProgressTotal"));
    ProgressTotal->setRange(0, 100);
    lblCurrent = new QLabel(QStringLiteral("This step:"), this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    lblCurrent->setBuddy(ProgressCurrent);
    lblTotal = new QLabel(QStringLiteral("Overall:"), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setBuddy(ProgressTotal);
    gauges->addWidget(lblCurrent, 0, 0);
    gauges->addWidget(ProgressCurrent, 0, 1);
    gauges->addWidget(lblTotal, 1, 0);
    gauges->addWidget(ProgressTotal, 1, 1);
    gauges->setColumnStretch(1, 1);
    layout->addLayout(gauges);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(lblStatus);
    lblTimeLeft = new QLabel(this);
    lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    layout->addWidget(lblTimeLeft);
    // The run may burn or write an image after converting: the choice waits for all of it.
    cbShutdownPC =
        new QCheckBox(QStringLiteral("Shut down the computer when the run completes"), this);
    cbShutdownPC->setObjectName(QStringLiteral("cbShutdownPC"));
    layout->addWidget(cbShutdownPC);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    PauseButton = new QPushButton(QStringLiteral("Pause"), this);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(PauseButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(CancelButton, &QPushButton::clicked, this, &TConvForm::CancelButtonClick);
    connect(PauseButton, &QPushButton::clicked, this, &TConvForm::PauseButtonClick);
    // A height of 0 lets the layout raise the dialog to its minimum height, at a width of 480.
    resize(480, 0);
}

void TConvForm::Started(TRunControl& control) {
    // The dialog is reused from run to run, so every button, gauge and label is reset to its
    // starting state here.
    FControl = &control;
    PauseButton->setText(QStringLiteral("Pause"));
    PauseButton->setEnabled(true);
    CancelButton->setEnabled(true);
    lblConvertingTitle->setText(QStringLiteral("Converting ..."));
    ProgressCurrent->setValue(0);
    ProgressTotal->setValue(0);
    lblStatus->clear();
    lblTimeLeft->clear();
    // Modal to the program; the run works on its own thread while the program's loop turns the
    // events, so the dialog never nests one.
    show();
}

void TConvForm::Progress(const TRunProgress& p) {
    lblConvertingTitle->setText(p.Caption);
    // Percentages are clamped to 0..100, so out-of-range values fill or empty a gauge instead of
    // being dropped.
    ProgressCurrent->setValue(std::clamp(p.StepPercent, 0, 100));
    ProgressTotal->setValue(std::clamp(p.TotalPercent, 0, 100));
    lblStatus->setText(p.Status);
    // A negative RemainingMs hides the estimate. The milliseconds are turned into microseconds for
    // FormatDuration, so 90,000 ms becomes 90,000,000.
    lblTimeLeft->setText(p.RemainingMs < 0 ? QString()
                                           : QStringLiteral("Time left: about %1")
                                                 .arg(FormatDuration(p.RemainingMs * 1000)));
    // Pausing is offered only while converting; the other steps leave the button disabled.
    PauseButton->setEnabled(p.Step == TRunStep::Converting);
}

void TConvForm::LogLine(const QString& line) {
    FGui.AppendLog(line);
}

void TConvForm::ReportError(const QString& message, const QString& mark) {
    FGui.ReportError(message, mark);
}

bool TConvForm::AskOverCapacity(const QString& question) {
    // Only Yes counts as consent; any other way of closing the box returns false.
    return FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question, QMessageBox::Warning,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TConvForm::AskInsertDisc(const QString& question) {
    // Only Ok lets the run go on; Cancel or closing the box returns false.
    return FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question,
                                   QMessageBox::Information,
                                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool TConvForm::AskDeleteUnburned(const QString& question) {
    return FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question,
                                   QMessageBox::Question,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TConvForm::AskEraseDisc(const QString& question) {
    return FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question, QMessageBox::Warning,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TConvForm::Finished(const TRunOutcome& outcome) {
    FControl = nullptr;
    // A question about cancelling that is still open has no run left to ask about: it closes
    // (answered No) and the run's real end is shown instead.
    for (QMessageBox* question : findChildren<QMessageBox*>())
        if (question->isVisible())
            question->done(QMessageBox::No);
    hide();
    switch (outcome.Result) {
    case TRunOutcome::Done: {
        // Any destination other than a drive left something on disk, so only then is the Open
        // button offered.
        const bool file = outcome.MadeKind != TDestinationKind::Drive;
        // For an image or a folder, a button opens the folder that holds it.
        const auto answer = FGui.Prompts.MessageBox(
            parentWidget(), QStringLiteral("Ordavine"), TCreationRun::DoneText(outcome),
            QMessageBox::Information, file ? QMessageBox::Open | QMessageBox::Ok : QMessageBox::Ok);
        if (answer == QMessageBox::Open) {
            const QFileInfo made(outcome.Made);
            // For a folder the folder itself is opened; for an image, the folder that contains the
            // file.
            FGui.Prompts.OpenUrl(QUrl::fromLocalFile(outcome.MadeKind == TDestinationKind::Folder
                                                         ? made.absoluteFilePath()
                                                         : made.absolutePath()));
        }
        // Shutdown happens only after a completed run, with the box ticked and a TShutdown given.
        // A failure is only logged.
        if (cbShutdownPC->isChecked() && Shutdown) {
            QString error;
            if (!Shutdown->PowerOff(&error))
                FGui.AppendLog(QStringLiteral("The computer could not be shut down: ") + error);
        }
        break;
    }
    case TRunOutcome::Cancelled:
        FGui.Prompts.MessageBox(parentWidget(), QStringLiteral("Ordavine"), outcome.Message,
                                QMessageBox::Warning, QMessageBox::Ok);
        break;
    case TRunOutcome::Failed:
        // Failures with a code line mark were shown by the error dialog already.
        if (outcome.Mark.isEmpty() && !outcome.Message.isEmpty())
            FGui.Prompts.MessageBox(parentWidget(), QStringLiteral("Ordavine"), outcome.Message,
                                    QMessageBox::Warning, QMessageBox::Ok);
        break;
    }
    if (OnFinished)
        OnFinished(outcome);
}

bool TConvForm::CancelConfirmed(const QString& question) {
    // Callers check FControl before calling. A run that would spoil the disc asks its own question
    // in place of the given one, and a disc that is already closing refuses outright.
    switch (FControl->CancelRisk()) {
    case TCancelRisk::SpoilsDisc:
        return FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"),
                                       QStringLiteral("The disc will not be usable. Stop writing?"),
                                       QMessageBox::Warning,
                                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    case TCancelRisk::TooLate:
        FGui.Prompts.MessageBox(
            this, QStringLiteral("Ordavine"),
            QStringLiteral("Every sector is written and the drive is closing the "
                           "disc; that can no longer be stopped."),
            QMessageBox::Information, QMessageBox::Ok);
        return false;
    case TCancelRisk::None:
        break;
    }
    // With no risk, an empty question means consent without asking.
    return question.isEmpty() ||
           FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question,
                                   QMessageBox::Question,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TConvForm::CancelButtonClick() {
    // The run may end while the question is open.
    if (FControl && CancelConfirmed(QString()) && FControl)
        FControl->Cancel();
}

void TConvForm::PauseButtonClick() {
    // The button's own text holds the state. It flips even when no run is present, and then
    // nothing is sent.
    const bool pause = PauseButton->text() == QStringLiteral("Pause");
    PauseButton->setText(pause ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    if (FControl)
        FControl->SetPaused(pause);
}

void TConvForm::reject() {
    // Escape and the window's close button both come here. The dialog never closes by itself; it
    // only offers to cancel the run, and it hides in Finished.
    if (FControl && CancelConfirmed(QStringLiteral("Cancel the run?")) && FControl)
        FControl->Cancel();
}
