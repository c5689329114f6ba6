// The run commands of the main window: the job its controls and the preferences describe, Burn
// DVD, Burn Again and the drive choice that both follow.
#include "gui/MainForm.h"

#include "gui/ConvForm.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "pipeline/CreationRun.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

void TMainForm::SetStartEnabled(bool enabled) {
    // "Burn DVD" and "Start Conversion" are one command, and both stay off while a run lasts.
    FStartAllowed = enabled;
    UpdateStartCommands();
}

void TMainForm::cmbDrivesChange() {
    FDriveCanBurn = Session.ChooseDrive(cmbDrives->currentIndex());
    SetStartEnabled(FDriveCanBurn);
}

int TMainForm::ChosenSpeedFactor() const {
    if (!SettingsForm)
        return 0;
    // "8x (11,080 KB/s)": the factor before the "x"; "Max" asks for the maximum.
    const QString entry = SettingsForm->cmbSpeed->currentText();
    const qsizetype x = entry.indexOf(QLatin1Char('x'));
    return x > 0 ? std::max(0, entry.left(x).trimmed().toInt()) : 0;
}

TDiscJob TMainForm::BuildJob() const {
    // The project as the document holds it; where and how it is made, from the window and the
    // preferences.
    TDiscJob job;
    Document.FillJob(job);
    job.Destination = TDestinationKind::Drive;
    job.DeviceIndex = cmbDrives->currentIndex();
    if (SettingsForm) {
        job.TempFolder = SettingsForm->TempFolder();
        job.DeleteTemp = SettingsForm->cbDeleteTempFiles->isChecked();
        job.FinalizeDisc = SettingsForm->cbFinalizeDisc->isChecked();
        job.Speed = ChosenSpeedFactor();
    }
    return job;
}

void TMainForm::UpdateStartCommands() {
    const bool start = FStartAllowed && !FRunActive;
    if (StartButton)
        StartButton->setEnabled(start);
    if (StartConversion1)
        StartConversion1->setEnabled(start);
    if (BurnAgain1)
        BurnAgain1->setEnabled(!FRunActive && FDriveCanBurn &&
                               !TCreationRun::AuthoredRoot(LastOutcome.AuthoredFolder).isEmpty());
}

void TMainForm::RunJob(const TDiscJob& job) {
    // Off from the click until the run has ended: a second run would take the first one's work
    // folder from under it.
    if (FRunActive || !ConvForm)
        return;
    FRunActive = true;
    UpdateStartCommands();
    // The virtual recorder writes its image into the temporary folder.
    if (!job.TempFolder.isEmpty())
        Session.PutImagesIn(job.TempFolder);
    // The run asks its questions now and then works on a thread of its own; the window goes on
    // turning its events, and the dialog brings the end.
    ConvForm->OnFinished = [this, fromFolder = job.FromFolder](const TRunOutcome& outcome) {
        RunEnded(outcome, fromFolder);
    };
    FRun = Session.MakeRun();
    FRun->Start(job, *ConvForm);
}

void TMainForm::RunEnded(const TRunOutcome& outcome, const QString& fromFolder) {
    LastOutcome = outcome;
    if (!LastOutcome.WorkFolder.isEmpty() || fromFolder.isEmpty())
        LastWorkFolder = LastOutcome.WorkFolder;
    // A failed second try still leaves the same authored disc to burn.
    if (!fromFolder.isEmpty() && LastOutcome.AuthoredFolder.isEmpty() &&
        LastOutcome.Result != TRunOutcome::Done)
        LastOutcome.AuthoredFolder = fromFolder;
    FRunActive = false;
    UpdateStartCommands();
}

void TMainForm::StartButtonClick() {
    if (!ConvForm || !SettingsForm || FRunActive)
        return;
    StopButtonClick();
    edDestinationTitleExit();
    if (Project && !Project->CheckSourcesBeforeRun())
        return;
    RunJob(BuildJob());
}

void TMainForm::BurnAgain1Click() {
    if (!ConvForm || !SettingsForm || FRunActive || LastOutcome.AuthoredFolder.isEmpty())
        return;
    StopButtonClick();
    TDiscJob job = BuildJob();
    job.FromFolder = LastOutcome.AuthoredFolder;
    RunJob(job);
}
