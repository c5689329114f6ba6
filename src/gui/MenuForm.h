#pragma once
// The menu design dialog: button colours, font and background, the layout (a list of names or
// pictures of the titles) and the frame shape, with a live preview; the picture of each title
// is chosen by scrubbing through it.
#include "gui/GuiContext.h"
#include "gui/MenuPreview.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

// The ready-made background before (step -1) or after (step +1) the current one; the first one
// when the current background is not ready-made; the current one at either end.
QString AdjacentBackground(const QString& folder, const QString& current, int step);

class TMenuForm : public QDialog {
    Q_OBJECT
public:
    // programFolder: where "menu-backgrounds" and "png-colormaps" are. The lists are built here.
    TMenuForm(const TGuiContext& gui, const QString& programFolder, TMenuSettings& settings,
              QColor (&colors)[3], TMenuPreview& preview, QWidget* parent = nullptr);

    // Fills the controls from the settings and builds the preview for these titles on the disc's
    // frame height (576 PAL, 480 NTSC).
    void Prepare(const TVideoFiles& files, int frameHeight = 576);
    // OK: takes the controls over into the settings; false (dialog stays) on a bad size.
    bool ApplySettings();
    // Each title's picture time as left in the dialog (-1: the program's choice), by title.
    QVector<int64_t> PictureTimes() const;

    QWidget* panMenuPreview = nullptr;
    QLabel* imgMenu = nullptr;
    QComboBox* cmbColorBoxNormal = nullptr;
    QComboBox* cmbColorBoxActive = nullptr;
    QComboBox* cmbColorBoxSelected = nullptr;
    QFontComboBox* cmbFontName = nullptr;
    QComboBox* cmbFontSize = nullptr;
    QLineEdit* edBackgroundFile = nullptr;
    QPushButton* btnBrowseBackground = nullptr;
    QListWidget* lbMenuBackgrounds = nullptr;
    QComboBox* cmbMenuLayout = nullptr;  // List, Grid, Filmstrip
    QComboBox* cmbMenuAspect = nullptr;  // Automatic, 4:3, 16:9
    QComboBox* cmbPictureTitle = nullptr; // the title whose picture the slider moves
    QSlider* sldPictureTime = nullptr;    // through the title, in thousandths
    QLabel* lblPictureTime = nullptr;
    // Chapter menus: checked on, unchecked off, partly checked by default (on when a title has
    // four chapters or more).
    QCheckBox* chkChapterMenus = nullptr;
    QCheckBox* chkPlayAll = nullptr; // a "Play all" button after the titles
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

public slots:
    void accept() override;

private:
    void Restyle();
    void FillSizes();
    void LoadPicture();
    void ApplyDesign();
    void ShowPictureTime();

    QString FBackgroundFolder;
    TMenuSettings& FSettings;
    QColor (&FColors)[3];
    TMenuPreview& FPreview;
    const TGuiContext& FGui;
    TVideoFiles FFiles;
};
