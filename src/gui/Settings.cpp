/*
 * Builds the preferences dialog and keeps its controls as the live settings other code reads
 * through the accessors and public fields. The constructor lays out the controls with their
 * defaults, fills the temporary and snapshot folders from the user data folders, and then lets
 * ReadSettings replace them with stored values. ReadSettings and SaveSettings both open the same
 * per-user native store through OpenStore. The burning speed combo rebuilds its list through the
 * BuildSpeedList callback each time it opens.
 */
#include "gui/Settings.h"

#include "gui/UserPrompts.h"
#include "project/Estimate.h"
#include "project/Folders.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A combo box that asks for its list to be rebuilt each time it is opened.
class TDropDownCombo : public QComboBox {
public:
    // Runs just before the popup opens; when unset, the popup shows the list as it is.
    std::function<void()> OnDropDown;
    using QComboBox::QComboBox;
    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// Each call makes a fresh QSettings over the same per-user store, so readers and writers never
// share an object.
QSettings OpenStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parvenor"),
                     QStringLiteral("Ordavine"));
}

} // namespace

QString SettingsFileName() {
    return OpenStore().fileName();
}

TSettingsForm::TSettingsForm(const TGuiContext& gui, const QString& documents, QWidget* parent)
    : QDialog(parent), FGui(gui) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);

    auto* video = new QGroupBox(QStringLiteral("Video Settings"), this);
    auto* videoForm = new QFormLayout(video);
    cmbNormType = new QComboBox(video);
    cmbNormType->setObjectName(QStringLiteral("cmbNormType"));
    cmbNormType->addItems({QStringLiteral("NTSC"), QStringLiteral("PAL")});
    cmbNormType->setCurrentIndex(0);
    videoForm->addRow(QStringLiteral("DVD standard:"), cmbNormType);
    cmbQuality = new QComboBox(video);
    cmbQuality->setObjectName(QStringLiteral("cmbQuality"));
    cmbQuality->addItems({QStringLiteral("Fast"), QStringLiteral("Best (slower)")});
    cmbQuality->setCurrentIndex(0);
    cmbQuality->setToolTip(
        QStringLiteral("Best takes up to twice as long for a better picture at the same size"));
    videoForm->addRow(QStringLiteral("Conversion quality:"), cmbQuality);
    cbSkipMenu = new QCheckBox(QStringLiteral("Skip DVD menu"), video);
    cbSkipMenu->setObjectName(QStringLiteral("cbSkipMenu"));
    videoForm->addRow(cbSkipMenu);
    spnChapters = new QSpinBox(video);
    spnChapters->setObjectName(QStringLiteral("spnChapters"));
    // 0 shows the special text "none" instead of "0 min".
    spnChapters->setRange(0, 999);
    spnChapters->setValue(5);
    spnChapters->setSuffix(QStringLiteral(" min"));
    spnChapters->setSpecialValueText(QStringLiteral("none"));
    videoForm->addRow(QStringLiteral("Chapter every:"), spnChapters);
    layout->addWidget(video);

    auto* general = new QGroupBox(QStringLiteral("General Settings"), this);
    auto* generalForm = new QFormLayout(general);
    auto* tempRow = new QHBoxLayout;
    edTempFolder = new QLineEdit(general);
    edTempFolder->setObjectName(QStringLiteral("edTempFolder"));
    btnBrowseTempFolder =
        new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), general);
    btnBrowseTempFolder->setObjectName(QStringLiteral("btnBrowseTempFolder"));
    btnBrowseTempFolder->setToolTip(QStringLiteral("Browse..."));
    tempRow->addWidget(edTempFolder, 1);
    tempRow->addWidget(btnBrowseTempFolder);
    generalForm->addRow(QStringLiteral("Temporary folder:"), tempRow);
    cbDeleteTempFiles =
        new QCheckBox(QStringLiteral("Delete temporary files after finishing"), general);
    cbDeleteTempFiles->setObjectName(QStringLiteral("cbDeleteTempFiles"));
    generalForm->addRow(cbDeleteTempFiles);
    // The callback captures this; the combo is a child of the dialog, so it cannot outlive it.
    auto* speed = new TDropDownCombo(general);
    speed->OnDropDown = [this] { cmbSpeedDropDown(); };
    cmbSpeed = speed;
    cmbSpeed->setObjectName(QStringLiteral("cmbSpeed"));
    // Only "Max" until the first opening, when cmbSpeedDropDown adds the drive's speeds.
    cmbSpeed->addItem(QStringLiteral("Max"));
    cmbSpeed->setCurrentIndex(0);
    generalForm->addRow(QStringLiteral("Burning speed:"), cmbSpeed);
    cbFinalizeDisc = new QCheckBox(QStringLiteral("Finalize the disc"), general);
    cbFinalizeDisc->setObjectName(QStringLiteral("cbFinalizeDisc"));
    cbFinalizeDisc->setChecked(true);
    cbFinalizeDisc->setToolTip(QStringLiteral(
        "Close the disc for good after burning. A DVD-Video disc that is left open does not "
        "play in most set-top DVD players."));
    generalForm->addRow(cbFinalizeDisc);
    layout->addWidget(general);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Both only close: the controls are the settings, and keep what the user set.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The browse dialog starts at the current text; an empty result (cancelled) leaves the field
    // unchanged.
    connect(btnBrowseTempFolder, &QPushButton::clicked, this, [this] {
        const QString dir = FGui.Prompts.GetExistingDirectory(this, QStringLiteral("Select folder"),
                                                              edTempFolder->text());
        if (!dir.isEmpty())
            edTempFolder->setText(dir);
    });

    // These defaults come before ReadSettings so that stored values override them.
    const TUserFolders folders = CreateUserDataFolders(documents);
    ScreenShotsPath = folders.ScreenShots;
    edTempFolder->setText(folders.Output);
    ReadSettings();
    // The height of 0 is raised to what the layout needs.
    resize(460, 0);
}

void TSettingsForm::ReadSettings() {
    // Only read a store that exists: reading must not create it.
    if (!QFileInfo::exists(SettingsFileName()))
        return;
    QSettings store = OpenStore();
    // A store that cannot be read is ignored as a whole, and the defaults stay.
    if (store.status() != QSettings::NoError)
        return;
    if (store.contains(QStringLiteral("OutputPath")))
        edTempFolder->setText(store.value(QStringLiteral("OutputPath")).toString());
    if (store.contains(QStringLiteral("OpenVideoDialogPath"))) {
        OpenVideoDialogPath = store.value(QStringLiteral("OpenVideoDialogPath")).toString();
        // A stored folder that no longer exists is dropped, so the add dialog falls back to its
        // default.
        if (!QFileInfo(OpenVideoDialogPath).isDir())
            OpenVideoDialogPath.clear();
    }
    if (store.contains(QStringLiteral("ScreenShotsPath")))
        ScreenShotsPath = store.value(QStringLiteral("ScreenShotsPath")).toString();
    // Only the exact texts "PAL" and "NTSC" are kept; a missing or other value leaves the locale
    // to decide.
    const QString standard = store.value(QStringLiteral("Standard")).toString();
    if (standard == QStringLiteral("PAL") || standard == QStringLiteral("NTSC"))
        FStoredStandard = standard;
}

// A stored choice wins; otherwise the system locale picks the standard.
const TVideoStandard& TSettingsForm::PreferredStandard() const {
    if (!FStoredStandard.isEmpty())
        return TVideoStandard::Of(FStoredStandard == QStringLiteral("PAL"));
    return TVideoStandard::ForLocale(QLocale::system());
}

void TSettingsForm::SaveSettings() {
    emit Saving();
    // The store is created when missing; whether it can be written shows at the first value.
    QSettings store = OpenStore();
    struct TValue {
        QString Name;
        QString Value;
    };
    // OutputPath is always written. OpenVideoDialogPath is written only after an add this run, and
    // then holds that file's folder, so an older stored folder stays otherwise.
    QVector<TValue> values{{QStringLiteral("OutputPath"), edTempFolder->text()}};
    if (!LastAddedFile.isEmpty())
        values.push_back(
            {QStringLiteral("OpenVideoDialogPath"), QFileInfo(LastAddedFile).absolutePath()});
    values.push_back({QStringLiteral("ScreenShotsPath"), ScreenShotsPath});
    // The combo's text is "NTSC" or "PAL", which is exactly what ReadSettings accepts.
    values.push_back({QStringLiteral("Standard"), cmbNormType->currentText()});
    for (const TValue& v : values) {
        store.setValue(v.Name, v.Value);
        // Syncing after each value finds a failure at that value. The values before it stay
        // written, and the ones after it are skipped.
        store.sync();
        if (store.status() != QSettings::NoError) {
            FGui.ReportError(QStringLiteral("Error writing data to Registry"),
                             QStringLiteral("CLM_RegDataWrite"));
            return;
        }
    }
}

void TSettingsForm::cmbSpeedDropDown() {
    // Example: the list "Max", "8x (…)", "4x (…)" has 8x chosen at index 1, and the new drive
    // offers only 4x. findText fails, and index 1 is still below the count of 2, so "4x (…)" is
    // chosen. With only "Max" left, the count is 1 and index 0 is chosen.
    const int previous = cmbSpeed->currentIndex();
    const QString previousText = cmbSpeed->currentText();
    cmbSpeed->clear();
    cmbSpeed->addItem(QStringLiteral("Max"));
    if (BuildSpeedList)
        BuildSpeedList(*cmbSpeed);
    // The same speed where the rebuilt list still has it; else the same position, else "Max".
    const int same = cmbSpeed->findText(previousText);
    cmbSpeed->setCurrentIndex(same >= 0                                       ? same
                              : previous >= 0 && previous < cmbSpeed->count() ? previous
                                                                              : 0);
}

// Only the base class runs here; nothing resets cmbSpeed on show.
void TSettingsForm::showEvent(QShowEvent* event) {
    // The chosen burning speed stays chosen when the dialog is shown again: the burn uses it, and
    // a dialog that quietly put it back to "Max" would burn at a speed the user did not pick.
    QDialog::showEvent(event);
}

bool TSettingsForm::IsPAL() const {
    // Index 1 is "PAL" in the order the items were added.
    return cmbNormType->currentIndex() == 1;
}

// Index 1 is "Best (slower)".
bool TSettingsForm::BestQuality() const {
    return cmbQuality->currentIndex() == 1;
}

// The field's raw text: not cleaned, and possibly empty, which callers check for.
QString TSettingsForm::TempFolder() const {
    return edTempFolder->text();
}
