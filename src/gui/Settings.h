#pragma once
#include "model/DiscJob.h"
// The preferences dialog: its controls are the live run-time settings. It also reads the three
// stored folder settings at creation and writes them when the main window closes.
#include "gui/GuiContext.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    // documents: the user's documents folder (the user data folders are created beneath it).
    TSettingsForm(const TGuiContext& gui, const QString& documents, QWidget* parent = nullptr);

    // Writes "OutputPath", "OpenVideoDialogPath" (when files were chosen this run) and
    // "ScreenShotsPath"; the first failing value is reported and the rest skipped.
    void SaveSettings();

    // Rebuilds the burning speed list from the selected drive (installed by the main window).
    void cmbSpeedDropDown();
    std::function<void(QComboBox&)> BuildSpeedList;

    bool IsPAL() const;
    // The standard a new project starts with: the one chosen last time, or at the first start
    // the locale's (PAL or NTSC, as the user's country broadcasts).
    const TVideoStandard& PreferredStandard() const;
    bool BestQuality() const; // the conversion quality "Best"
    QString TempFolder() const;

    QComboBox* cmbNormType = nullptr;
    QComboBox* cmbQuality = nullptr;
    QCheckBox* cbSkipMenu = nullptr;
    QSpinBox* spnChapters = nullptr; // a chapter mark every so many minutes; 0: none
    QLineEdit* edTempFolder = nullptr;
    QPushButton* btnBrowseTempFolder = nullptr;
    QCheckBox* cbDeleteTempFiles = nullptr;
    QComboBox* cmbSpeed = nullptr;
    QCheckBox* cbFinalizeDisc = nullptr; // close the burned disc for good (on by default)

    // Initial folder of the add dialog ("OpenVideoDialogPath"); empty for the default.
    QString OpenVideoDialogPath;
    // The first file of the add dialog's latest selection this run; empty when none.
    QString LastAddedFile;
    // The snapshot folder ("ScreenShotsPath").
    QString ScreenShotsPath;

signals:
    // Raised as SaveSettings begins writing.
    void Saving();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadSettings();

    const TGuiContext& FGui;
    QString FStoredStandard; // "PAL" or "NTSC" as last saved; empty before the first save
};

// Where the stored settings live: organisation "Parvenor", application "Ordavine".
QString SettingsFileName();
