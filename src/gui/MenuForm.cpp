/*
 * Runs the DVD menu design dialog: the title font, the three button-state colours, a background
 * picture, the button layout and shape, each title's menu picture time, chapter menus and "Play
 * all". The dialog holds references to the caller's settings, colour array and menu preview.
 * Colour, font, background and layout edits go straight into the colour array and the preview,
 * while the settings are written only by ApplySettings when OK is pressed. Prepare must be called
 * with the titles and frame height before the dialog is shown. AdjacentBackground steps through a
 * background folder by name.
 */
#include "gui/MenuForm.h"

#include "gui/UserPrompts.h"
#include "pipeline/MenuPictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QCheckBox* AddCheckRow(QFormLayout* form, const QString& text, const char* name) {
    auto* box = new QCheckBox(text, form->parentWidget());
    box->setObjectName(QLatin1String(name));
    form->addRow(box);
    return box;
}

QString ChapterMenusTip() {
    return QStringLiteral("A page for each title with Play, its chapters and its sound and "
                          "subtitles. Partly checked: only when a title has four chapters or more.");
}

} // namespace

// Returns the .jpg beside current in folder, in name order, step places away. Only the file name
// of current is looked up, so a path from another folder still matches. Given a.jpg, b.jpg, c.jpg:
// b with step +1 gives folder/c.jpg, and c with step +1 returns current unchanged, since there is
// no wrap. If current is not found or is empty, the result is the folder's first .jpg, or current
// when there is none.
QString AdjacentBackground(const QString& folder, const QString& current, int step) {
    QString f = folder;
    // The separator is added so that f + name below forms a path inside the folder.
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    const QStringList list =
        QDir(f).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden, QDir::Name);
    const QString name = QFileInfo(current).fileName();
    if (QFileInfo::exists(f + name) && !name.isEmpty()) {
        const qsizetype i = list.indexOf(name);
        // A file that exists but is missing from the .jpg list, such as one with another
        // extension, also leaves current unchanged.
        if (i < 0 || i + step < 0 || i + step >= list.size())
            return current;
        return f + list[i + step];
    }
    return list.isEmpty() ? current : f + list.first();
}

namespace {
// Fills a combo with every standard colour name, each with a 14×14 swatch of that colour as its
// icon.
QComboBox* ColorChooser(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const QString& color : StandardColorNames()) {
        QPixmap swatch(14, 14);
        swatch.fill(ColorOfName(color));
        c->addItem(QIcon(swatch), color);
    }
    return c;
}

// Leaves the current selection unchanged when text is not in the list.
void SelectText(QComboBox* c, const QString& text) {
    const int i = c->findText(text, Qt::MatchFixedString); // case-insensitive
    if (i >= 0)
        c->setCurrentIndex(i);
}
} // namespace

// Builds the dialog: the fixed-size preview on the left and the font, background and buttons
// groups on the right. It fills the ready background list once and drops colours without a colour
// map. It then connects the controls so that each edit updates the preview at once. The background
// folder is programFolder with "menu-backgrounds/" appended directly, so programFolder must
// already end with a separator.
TMenuForm::TMenuForm(const TGuiContext& gui, const QString& programFolder, TMenuSettings& settings,
                     QColor (&colors)[3], TMenuPreview& preview, QWidget* parent)
    : QDialog(parent), FBackgroundFolder(programFolder + QStringLiteral("menu-backgrounds/")),
      FSettings(settings), FColors(colors), FPreview(preview), FGui(gui) {
    setObjectName(QStringLiteral("MenuForm"));
    setWindowTitle(QStringLiteral("DVD Menu"));
    auto* layout = new QHBoxLayout(this);
    panMenuPreview = new QWidget(this);
    panMenuPreview->setObjectName(QStringLiteral("panMenuPreview"));
    // The preview has a fixed 379×270 size, with imgMenu filling it exactly. The menu labels are
    // later placed on this same panel by BuildLabels.
    panMenuPreview->setFixedSize(379, 270);
    panMenuPreview->setStyleSheet(QStringLiteral("background: black;"));
    imgMenu = new QLabel(panMenuPreview);
    imgMenu->setObjectName(QStringLiteral("imgMenu"));
    imgMenu->setScaledContents(true);
    imgMenu->setGeometry(0, 0, 379, 270);
    layout->addWidget(panMenuPreview, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    auto* fontGroup = new QGroupBox(QStringLiteral("Font of Titles"), this);
    auto* fontForm = new QFormLayout(fontGroup);
    cmbColorBoxNormal = ColorChooser(fontGroup, "cmbColorBoxNormal");
    cmbColorBoxActive = ColorChooser(fontGroup, "cmbColorBoxActive");
    cmbColorBoxSelected = ColorChooser(fontGroup, "cmbColorBoxSelected");
    cmbFontName = new QFontComboBox(fontGroup);
    cmbFontName->setObjectName(QStringLiteral("cmbFontName"));
    cmbFontSize = new QComboBox(fontGroup);
    cmbFontSize->setObjectName(QStringLiteral("cmbFontSize"));
    cmbFontSize->setEditable(true);
    fontForm->addRow(QStringLiteral("Normal state:"), cmbColorBoxNormal);
    fontForm->addRow(QStringLiteral("Active state:"), cmbColorBoxActive);
    fontForm->addRow(QStringLiteral("Selected state:"), cmbColorBoxSelected);
    fontForm->addRow(QStringLiteral("Font name:"), cmbFontName);
    fontForm->addRow(QStringLiteral("Font size:"), cmbFontSize);
    right->addWidget(fontGroup);

    auto* bgGroup = new QGroupBox(QStringLiteral("Background Picture"), this);
    auto* bgLayout = new QVBoxLayout(bgGroup);
    auto* fileRow = new QHBoxLayout;
    edBackgroundFile = new QLineEdit(bgGroup);
    edBackgroundFile->setObjectName(QStringLiteral("edBackgroundFile"));
    edBackgroundFile->setReadOnly(true);
    btnBrowseBackground =
        new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), bgGroup);
    btnBrowseBackground->setObjectName(QStringLiteral("btnBrowseBackground"));
    fileRow->addWidget(edBackgroundFile, 1);
    fileRow->addWidget(btnBrowseBackground);
    bgLayout->addLayout(fileRow);
    bgLayout->addWidget(new QLabel(QStringLiteral(" Available ready backgrounds:"), bgGroup));
    lbMenuBackgrounds = new QListWidget(bgGroup);
    lbMenuBackgrounds->setObjectName(QStringLiteral("lbMenuBackgrounds"));
    bgLayout->addWidget(lbMenuBackgrounds);
    right->addWidget(bgGroup);

    auto* layoutGroup = new QGroupBox(QStringLiteral("Buttons"), this);
    auto* layoutForm = new QFormLayout(layoutGroup);
    cmbMenuLayout = new QComboBox(layoutGroup);
    cmbMenuLayout->setObjectName(QStringLiteral("cmbMenuLayout"));
    cmbMenuLayout->addItems({QStringLiteral("List"), QStringLiteral("Grid"), QStringLiteral("Filmstrip")});
    cmbMenuAspect = new QComboBox(layoutGroup);
    cmbMenuAspect->setObjectName(QStringLiteral("cmbMenuAspect"));
    cmbMenuAspect->addItems({QStringLiteral("As most titles"), QStringLiteral("4:3"), QStringLiteral("16:9")});
    cmbPictureTitle = new QComboBox(layoutGroup);
    cmbPictureTitle->setObjectName(QStringLiteral("cmbPictureTitle"));
    sldPictureTime = new QSlider(Qt::Horizontal, layoutGroup);
    sldPictureTime->setObjectName(QStringLiteral("sldPictureTime"));
    sldPictureTime->setRange(0, 1000);
    lblPictureTime = new QLabel(layoutGroup);
    lblPictureTime->setObjectName(QStringLiteral("lblPictureTime"));
    layoutForm->addRow(QStringLiteral("Layout:"), cmbMenuLayout);
    layoutForm->addRow(QStringLiteral("Shape:"), cmbMenuAspect);
    layoutForm->addRow(QStringLiteral("Picture of:"), cmbPictureTitle);
    layoutForm->addRow(sldPictureTime, lblPictureTime);
    chkChapterMenus = AddCheckRow(layoutForm, QStringLiteral("Chapter menus"), "chkChapterMenus");
    chkChapterMenus->setTristate(true);
    chkChapterMenus->setToolTip(ChapterMenusTip());
    chkPlayAll = AddCheckRow(layoutForm, QStringLiteral("\"Play all\" button"), "chkPlayAll");
    right->addWidget(layoutGroup);

    auto* buttons = new QDialogButtonBox(this);
    OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TMenuForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);
    layout->addLayout(right);

    // Lists made once: the ready-made backgrounds, and the colours that have a colour map.
    lbMenuBackgrounds->addItems(
        QDir(FBackgroundFolder)
            .entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden, QDir::Name));
    QStringList available;
    for (const QString& f : QDir(programFolder + QStringLiteral("png-colormaps/pal"))
                                .entryList({QStringLiteral("*.png")}, QDir::Files))
        available << f.left(f.size() - 4).toLower();
    for (QComboBox* c : {cmbColorBoxNormal, cmbColorBoxActive, cmbColorBoxSelected})
        for (int i = c->count() - 1; i >= 0; --i)
            if (!available.contains(c->itemText(i).toLower()))
                c->removeItem(i);

    // k indexes FColors: 0 is the normal state, 1 active and 2 selected, matching the order of
    // ColorName in the settings.
    auto colorChanged = [this](int k, QComboBox* c) {
        connect(c, &QComboBox::currentIndexChanged, this, [this, k, c] {
            FColors[k] = ColorOfName(c->currentText());
            Restyle();
        });
    };
    colorChanged(0, cmbColorBoxNormal);
    colorChanged(1, cmbColorBoxActive);
    colorChanged(2, cmbColorBoxSelected);
    // The sizes offered depend on the family, so the size list is refilled before restyling.
    connect(cmbFontName, &QFontComboBox::currentFontChanged, this, [this] {
        FillSizes();
        Restyle();
    });
    connect(cmbFontSize, &QComboBox::currentTextChanged, this, [this] { Restyle(); });
    // A click stores the full path; the textChanged handler below then loads and applies it.
    connect(lbMenuBackgrounds, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        edBackgroundFile->setText(FBackgroundFolder + item->text());
    });
    // textChanged also fires on programmatic setText, so Prepare reaches this handler too, but
    // only when the text actually changes.
    connect(edBackgroundFile, &QLineEdit::textChanged, this, [this] {
        LoadPicture();
        ApplyDesign();
    });
    connect(btnBrowseBackground, &QPushButton::clicked, this, [this] {
        const QStringList files = FGui.Prompts.GetOpenFileNames(
            this, QStringLiteral("Open file"), QFileInfo(edBackgroundFile->text()).absolutePath(),
            QStringLiteral("All files (*)"));
        if (!files.isEmpty())
            edBackgroundFile->setText(files.first());
    });
    connect(cmbMenuLayout, &QComboBox::currentIndexChanged, this, [this] { ApplyDesign(); });
    connect(cmbMenuAspect, &QComboBox::currentIndexChanged, this, [this] { ApplyDesign(); });
    connect(cmbPictureTitle, &QComboBox::currentIndexChanged, this, [this] { ShowPictureTime(); });
    // Scrubbing: the picture is taken again where the slider is let go (or moved by keys).
    connect(sldPictureTime, &QSlider::valueChanged, this, [this](int value) {
        const int i = cmbPictureTitle->currentIndex();
        if (i < 0 || i >= FFiles.size() || sldPictureTime->isSliderDown())
            return;
        FFiles[i].MenuPictureTime =
            ClampPictureTime(FFiles[i], MenuTitleLength(FFiles[i]) * value / 1000);
        FPreview.SetPictureTime(i, FFiles[i].MenuPictureTime);
        lblPictureTime->setText(FormatDuration(FFiles[i].MenuPictureTime));
    });
    // Re-emitting valueChanged with the final value makes the handler above take the picture once,
    // where the slider was released.
    connect(sldPictureTime, &QSlider::sliderReleased, this,
            [this] { emit sldPictureTime->valueChanged(sldPictureTime->value()); });
    FillSizes();
}

// Guesses each title's shape and lets MenuIsWide choose a wide or narrow menu for the chosen shape
// setting. It then pushes the layout, width and background to the preview. max(0, …) turns a -1
// index from an empty combo into the first entry. The picture controls are enabled only for
// layouts past index 0, "List".
void TMenuForm::ApplyDesign() {
    QList<double> shapes;
    for (const TVideoFile& f : FFiles)
        shapes << TitleShapeGuess(f);
    const auto aspect = static_cast<TMenuAspect>(std::max(0, cmbMenuAspect->currentIndex()));
    FPreview.SetDesign(static_cast<TMenuStyle>(std::max(0, cmbMenuLayout->currentIndex())),
                       MenuIsWide(aspect, shapes), edBackgroundFile->text());
    const bool pictures = cmbMenuLayout->currentIndex() > 0;
    cmbPictureTitle->setEnabled(pictures);
    sldPictureTime->setEnabled(pictures);
    Restyle();
}

void TMenuForm::ShowPictureTime() {
    const int i = cmbPictureTitle->currentIndex();
    if (i < 0 || i >= FFiles.size())
        return;
    const TVideoFile& f = FFiles[i];
    // A negative MenuPictureTime means none was chosen, so the default picture time is shown
    // instead.
    const int64_t time = f.MenuPictureTime >= 0 ? f.MenuPictureTime : DefaultPictureTime(f);
    // The length is at least 1 so the division below cannot be by zero. For example, time 30000 of
    // length 120000 puts the slider at 250.
    const int64_t length = std::max<int64_t>(1, MenuTitleLength(f));
    // Signals are blocked so moving the slider here does not write a time back into the title.
    QSignalBlocker block(sldPictureTime);
    sldPictureTime->setValue(static_cast<int>(time * 1000 / length));
    lblPictureTime->setText(FormatDuration(time));
}

// Returns one time per title in list order, with negative values left as they are for titles that
// have no chosen time.
QVector<int64_t> TMenuForm::PictureTimes() const {
    QVector<int64_t> times;
    for (const TVideoFile& f : FFiles)
        times << f.MenuPictureTime;
    return times;
}

// Rebuilds the size list for the current family while keeping what the user typed. Signals are
// blocked so clearing the list does not restyle with an empty size. The menu sizes 28 to 48 are
// added when missing, and the list is sorted. The kept text is put back even when it is not in the
// new list, since the combo is editable.
void TMenuForm::FillSizes() {
    const QString keep = cmbFontSize->currentText();
    QSignalBlocker block(cmbFontSize);
    cmbFontSize->clear();
    QList<int> sizes = QFontDatabase::pointSizes(cmbFontName->currentFont().family());
    if (sizes.isEmpty())
        sizes = QFontDatabase::standardSizes();
    for (int s : {28, 32, 36, 40, 48})
        if (!sizes.contains(s))
            sizes << s;
    std::sort(sizes.begin(), sizes.end());
    for (int s : sizes)
        cmbFontSize->addItem(QString::number(s));
    if (!keep.isEmpty())
        cmbFontSize->setCurrentText(keep);
}

// An empty path gives a null pixmap and clears the picture without a message. A path that cannot
// be loaded shows an error and keeps the previous picture.
void TMenuForm::LoadPicture() {
    const QPixmap picture(edBackgroundFile->text());
    if (picture.isNull() && !edBackgroundFile->text().isEmpty()) {
        FGui.Prompts.MessageBox(
            this, QStringLiteral("DVD Menu"),
            QStringLiteral("Cannot load the picture \"%1\".").arg(edBackgroundFile->text()),
            QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    imgMenu->setPixmap(picture);
}

// Sizes that are not numbers or are not positive fall back to the saved FSettings.FontSize. For
// example, "abc" restyles at the saved size.
void TMenuForm::Restyle() {
    bool ok = false;
    const int size = cmbFontSize->currentText().toInt(&ok);
    FPreview.Restyle(cmbFontName->currentFont().family(),
                     ok && size > 0 ? size : FSettings.FontSize, FColors);
}

// Loads the saved settings and the given titles into the controls before the dialog is shown.
// Layout, shape and picture-title changes are blocked so nothing redraws the design early. The
// labels are built on the preview panel, and ApplyDesign is called last, once the labels exist.
// The colour combos are not blocked, but FColors is reset from the saved names afterwards.
void TMenuForm::Prepare(const TVideoFiles& files, int frameHeight) {
    SelectText(cmbFontSize, QString::number(FSettings.FontSize));
    if (cmbFontSize->findText(QString::number(FSettings.FontSize)) < 0)
        cmbFontSize->setCurrentText(QString::number(FSettings.FontSize));
    SelectText(cmbColorBoxNormal, FSettings.ColorName[0]);
    SelectText(cmbColorBoxActive, FSettings.ColorName[1]);
    SelectText(cmbColorBoxSelected, FSettings.ColorName[2]);
    {
        QSignalBlocker block(cmbFontName);
        cmbFontName->setCurrentFont(QFont(FSettings.FontName));
    }
    FFiles = files;
    {
        QSignalBlocker a(cmbMenuLayout), b(cmbMenuAspect), c(cmbPictureTitle);
        cmbMenuLayout->setCurrentIndex(static_cast<int>(FSettings.Style));
        cmbMenuAspect->setCurrentIndex(static_cast<int>(FSettings.Aspect));
        // TChapterMenus::On maps to Checked and Off to Unchecked; any other value shows as partly
        // checked.
        chkChapterMenus->setCheckState(FSettings.ChapterMenus == TChapterMenus::On ? Qt::Checked
                                       : FSettings.ChapterMenus == TChapterMenus::Off
                                           ? Qt::Unchecked
                                           : Qt::PartiallyChecked);
        chkPlayAll->setChecked(FSettings.PlayAll);
        cmbPictureTitle->clear();
        for (const TVideoFile& f : files)
            cmbPictureTitle->addItem(f.DestinationTitle);
    }
    ShowPictureTime();
    edBackgroundFile->setText(FSettings.BackgroundImage);
    // Called directly because setText emits no textChanged when the saved path is already in the
    // field.
    LoadPicture();
    for (int k = 0; k < 3; ++k)
        FColors[k] = ColorOfName(FSettings.ColorName[k]);
    FPreview.BuildLabels(panMenuPreview, files, cmbFontName->currentFont().family(),
                         FSettings.FontSize, FColors, frameHeight);
    ApplyDesign();
}

// Copies the dialog's choices into the settings. The font size must parse, after trimming, to a
// positive integer, so " 36 " gives 36. Any other size shows an error and returns false, leaving
// the dialog open. The partly checked state maps back to TChapterMenus::Default.
bool TMenuForm::ApplySettings() {
    FSettings.ColorName[0] = cmbColorBoxNormal->currentText();
    FSettings.ColorName[1] = cmbColorBoxActive->currentText();
    FSettings.ColorName[2] = cmbColorBoxSelected->currentText();
    FSettings.FontName = cmbFontName->currentFont().family();
    bool ok = false;
    const int size = cmbFontSize->currentText().trimmed().toInt(&ok);
    if (!ok || size <= 0) {
        FGui.Prompts.MessageBox(
            this, QStringLiteral("DVD Menu"),
            QStringLiteral("'%1' is not a valid integer value").arg(cmbFontSize->currentText()),
            QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    FSettings.FontSize = size;
    FSettings.BackgroundImage = edBackgroundFile->text();
    FSettings.Style = static_cast<TMenuStyle>(std::max(0, cmbMenuLayout->currentIndex()));
    FSettings.Aspect = static_cast<TMenuAspect>(std::max(0, cmbMenuAspect->currentIndex()));
    FSettings.ChapterMenus = chkChapterMenus->checkState() == Qt::Checked     ? TChapterMenus::On
                             : chkChapterMenus->checkState() == Qt::Unchecked ? TChapterMenus::Off
                                                                              : TChapterMenus::Default;
    FSettings.PlayAll = chkPlayAll->isChecked();
    return true;
}

// Closes the dialog only when ApplySettings succeeds.
void TMenuForm::accept() {
    if (ApplySettings())
        QDialog::accept();
}
