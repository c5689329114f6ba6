// The run commands of the main window: the job its controls and the preferences describe, Burn
// DVD, Burn Again and the drive choice that both follow.
#include "gui/MainForm.h"

#include "gui/ConvForm.h"
#include "gui/ProjectCommands.h"
#include "gui/Settings.h"
#include "gui/UserPrompts.h"
#include "pipeline/CreationRun.h"
#include "pipeline/WorkFolder.h"
#include "project/Folders.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// What the marker of an unburned disc says its volume label is; empty for an older marker.
QString MarkedLabel(const QString& workFolder) {
    QFile marker(workFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    const QString prefix = QStringLiteral("Volume label: ");
    for (const QString& line : QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

QString DayText(const QDateTime& when) {
    return QLocale().toString(when.date(), QStringLiteral("d MMM"));
}

} // namespace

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
    // The virtual recorder with a file chosen: the image goes there.
    if (Session.IsVirtualRecorder(job.DeviceIndex) && !ImagePath.isEmpty()) {
        job.Destination = TDestinationKind::ImageFile;
        job.TargetPath = ImagePath;
    }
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
    bool cancelled = false;
    if (BurnUnburnedInstead(cancelled) || cancelled)
        return;
    TDiscJob job = BuildJob();
    if (!MayReplaceImage(job))
        return;
    RunJob(job);
}

void TMainForm::BurnAgain1Click() {
    if (!ConvForm || !SettingsForm || FRunActive || LastOutcome.AuthoredFolder.isEmpty())
        return;
    StopButtonClick();
    TDiscJob job = BuildJob();
    job.FromFolder = LastOutcome.AuthoredFolder;
    if (!MayReplaceImage(job))
        return;
    RunJob(job);
}

bool TMainForm::ChooseImageFile() {
    QString label = edDiskTitle->text().trimmed();
    label.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (label.isEmpty())
        label = QStringLiteral("Video DVD");
    const QString folder = !ImagePath.isEmpty() ? QFileInfo(ImagePath).absolutePath()
                           : SettingsForm       ? SettingsForm->TempFolder()
                                                : DocumentsFolder();
    const QString chosen = Gui.Prompts.GetSaveFileName(
        this, QStringLiteral("Save the Disc Image As"),
        QDir(folder).filePath(label + QStringLiteral(".iso")),
        QStringLiteral("Disc images (*.iso);;All files (*)"));
    if (chosen.isEmpty())
        return false;
    ImagePath = QFileInfo(QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".iso")
                                                               : chosen)
                    .absoluteFilePath();
    cmbDrives->setToolTip(QDir::toNativeSeparators(ImagePath));
    return true;
}

bool TMainForm::MayReplaceImage(TDiscJob& job) {
    while (job.Destination == TDestinationKind::ImageFile && QFileInfo::exists(job.TargetPath)) {
        const QFileInfo there(job.TargetPath);
        const int answer = Gui.Prompts.Choose(
            this, QStringLiteral("Ordavine"),
            QStringLiteral("The disc image \"%1\" is already there (made on %2). Replace it?")
                .arg(QDir::toNativeSeparators(there.absoluteFilePath()),
                     DayText(there.lastModified())),
            QMessageBox::Question,
            {QStringLiteral("Replace"), QStringLiteral("Choose Another Name…"),
             QStringLiteral("Cancel")},
            2);
        if (answer == 0)
            return true;
        if (answer != 1 || !ChooseImageFile())
            return false;
        // The Save dialog has asked about a file that is there already.
        job.TargetPath = ImagePath;
        return true;
    }
    return true;
}

QString TMainForm::UnburnedWorkFolder() const {
    if (!SettingsForm || SettingsForm->TempFolder().isEmpty())
        return {};
    const QString base =
        QDir::cleanPath(SettingsForm->TempFolder()) + QStringLiteral("/parvenor_temp");
    QString newest;
    QDateTime newestTime;
    for (int n = 0; n <= 20; ++n) {
        const QString folder = n == 0 ? base : base + QLatin1Char('/') + QString::number(n);
        const QFileInfo marker(folder + QLatin1Char('/') + QLatin1String(NotBurnedMarker));
        // A folder another run holds is that run's.
        if (!marker.isFile() || TFolderClaim::IsTaken(folder) ||
            TCreationRun::AuthoredRoot(folder + QStringLiteral("/dvd_out")).isEmpty())
            continue;
        if (newest.isEmpty() || marker.lastModified() > newestTime) {
            newest = folder;
            newestTime = marker.lastModified();
        }
    }
    return newest;
}

void TMainForm::OfferUnburned() {
    const QString folder = UnburnedWorkFolder();
    if (folder.isEmpty() || FRunActive)
        return;
    // Burn Again is the way to it, now or later.
    LastOutcome.AuthoredFolder = folder + QStringLiteral("/dvd_out");
    LastWorkFolder = folder;
    UpdateStartCommands();
    const QString label = MarkedLabel(folder);
    const QDateTime when =
        QFileInfo(folder + QLatin1Char('/') + QLatin1String(NotBurnedMarker)).lastModified();
    const QString question =
        QStringLiteral("The disc \"%1\" was authored on %2 but not burned. Burn it now?")
            .arg(label.isEmpty() ? QDir::toNativeSeparators(folder) : label, DayText(when));
    Gui.AppendLog(question.left(question.indexOf(QStringLiteral(" Burn it now?"))) +
                  QStringLiteral(" (") + QDir::toNativeSeparators(folder) + QLatin1Char(')'));
    if (Gui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), question, QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        BurnAgain1Click();
}

bool TMainForm::BurnUnburnedInstead(bool& cancelled) {
    cancelled = false;
    const QString folder = UnburnedWorkFolder();
    if (folder.isEmpty())
        return false;
    const QString label = MarkedLabel(folder);
    const QDateTime when =
        QFileInfo(folder + QLatin1Char('/') + QLatin1String(NotBurnedMarker)).lastModified();
    const int answer = Gui.Prompts.Choose(
        this, QStringLiteral("Ordavine"),
        QStringLiteral("The disc \"%1\" authored on %2 was never burned (it is in %3). Burn it "
                       "now instead of making the new disc, delete it, or keep it and make the "
                       "new disc?")
            .arg(label.isEmpty() ? QStringLiteral("?") : label, DayText(when),
                 QDir::toNativeSeparators(folder)),
        QMessageBox::Question,
        {QStringLiteral("Burn it"), QStringLiteral("Delete it"), QStringLiteral("Keep it")}, 2);
    if (answer == 0) {
        LastOutcome.AuthoredFolder = folder + QStringLiteral("/dvd_out");
        LastWorkFolder = folder;
        BurnAgain1Click();
        return true;
    }
    if (answer == 1) {
        if (!QDir(folder).removeRecursively()) {
            Gui.Prompts.MessageBox(this, QStringLiteral("Ordavine"),
                                   QStringLiteral("The folder %1 could not be deleted.")
                                       .arg(QDir::toNativeSeparators(folder)),
                                   QMessageBox::Warning, QMessageBox::Ok);
            cancelled = true;
            return false;
        }
        Gui.AppendLog(QStringLiteral("Deleted the authored disc that was never burned: ") + folder);
        if (QDir::cleanPath(LastOutcome.AuthoredFolder).startsWith(QDir::cleanPath(folder)))
            LastOutcome.AuthoredFolder.clear();
        UpdateStartCommands();
    }
    return false; // kept: the new run goes on beside it
}
