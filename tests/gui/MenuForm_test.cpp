/*
 * Checks the menu dialog against a program folder that the fixture builds in a temporary directory
 * before the application starts. The folder holds colour maps and background pictures. The tests
 * read the lists the dialog fills, then drive it in one of three ways: through `Prompts.OnDialog`
 * with Cancel or OK, through its own OK button, or through the main window's background arrows.
 * Each test then checks what reached `MenuSettings`, `MenuColors` and the preview. `Prepare` must
 * run before the dialog shows the design's current values.
 */
#include "gui/MenuForm.h"
#include "project/Folders.h"
#include "support/AppFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// A program folder of our own: four colour maps and three backgrounds.
class MenuFormTest : public TAppFixture {
protected:
    // Owned by the fixture, so the folder and everything written into it last until the test ends.
    QTemporaryDir Program;
    // Ends in a slash, so expected paths are built by appending a file name, as in `Backgrounds +
    // "Gamma.jpg"`.
    QString Backgrounds;

    void SetUp() override {
        TAppFixture::SetUp();
        const QString p = Program.path() + QLatin1Char('/');
        // The NTSC folder is created but stays empty; only the PAL folder gets colour maps.
        for (const char* sub : {"common-data", "menu-backgrounds", "png-colormaps/pal", "png-colormaps/ntsc"})
            QDir().mkpath(p + QLatin1String(sub));
        for (const char* c : {"black", "blue", "red", "white"}) {
            // Every map is 720x576 with two palette entries: index 0 transparent white and index 1
            // the named colour. `fill(0)` sets every pixel to index 0.
            QImage map(720, 576, QImage::Format_Indexed8);
            map.setColorTable({qRgba(255, 255, 255, 0), ColorOfName(QLatin1String(c)).rgb()});
            map.fill(0);
            // Saved under the lowercase colour name, in the order black, blue, red, white; the
            // combo boxes are expected to list them as Black, Red, Blue, White.
            map.save(p + QStringLiteral("png-colormaps/pal/%1.png").arg(QLatin1String(c)));
        }
        Backgrounds = p + QStringLiteral("menu-backgrounds/");
        // Their names sort Alpha, Beta, Gamma, which is the order the list and the arrows are
        // expected to follow.
        for (const char* b : {"Alpha.jpg", "Beta.jpg", "Gamma.jpg"}) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            img.save(Backgrounds + QLatin1String(b));
        }
        // Set before `Start()`, so the application that starts reads this folder.
        ProgramFolder = p;
        Start();
    }
};

// The lists are checked before `Prepare`, so they must already be filled when the application
// starts; the selected defaults are checked only after `Prepare`.
TEST_F(MenuFormTest, ListsAndDefaults) {
    TMenuForm& f = *App->MenuForm;
    for (QComboBox* c : {f.cmbColorBoxNormal, f.cmbColorBoxActive, f.cmbColorBoxSelected}) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        EXPECT_EQ(items, (QStringList{QStringLiteral("Black"), QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("White")}));
    }
    EXPECT_EQ(f.lbMenuBackgrounds->count(), 3);
    EXPECT_EQ(f.lbMenuBackgrounds->item(0)->text(), QStringLiteral("Alpha.jpg"));
    f.Prepare(Main().VideoFiles);
    EXPECT_EQ(f.cmbColorBoxNormal->currentText(), QStringLiteral("Black"));
    EXPECT_EQ(f.cmbColorBoxActive->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(f.cmbColorBoxSelected->currentText(), QStringLiteral("Red"));
    EXPECT_EQ(f.cmbFontSize->currentText(), QStringLiteral("28"));
    // The default background is the first listed one, given as its full path.
    EXPECT_EQ(f.edBackgroundFile->text(), Backgrounds + QStringLiteral("Alpha.jpg"));
    EXPECT_FALSE(f.cmbFontName->currentFont().family().isEmpty());
}

TEST_F(MenuFormTest, OkCancelAndBadSize) {
    TMainForm& m = Main();
    TVideoFile t;
    t.DestinationTitle = QStringLiteral("One");
    m.VideoFiles << t;
    // Cancel after changing colours: the design stays, and the preview shows its colours again.
    Prompts.OnDialog = [](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("cmbColorBoxNormal"))->setCurrentText(QStringLiteral("White"));
        return int(QDialog::Rejected);
    };
    // Opens the dialog; the `OnDialog` hook acts as the user and returns the result.
    m.DVDMenu1Click();
    // The default colour name is stored in lowercase, while a chosen one is stored as the combo
    // text, such as "White".
    EXPECT_EQ(m.MenuSettings.ColorName[0], QStringLiteral("black"));
    EXPECT_EQ(m.MenuColors[0], QColor(Qt::black));

    // A size that is not a number: the colours are taken, size and background not; the dialog stays.
    TMenuForm& f = *App->MenuForm;
    f.Prepare(m.VideoFiles);
    f.cmbColorBoxActive->setCurrentText(QStringLiteral("White"));
    f.cmbFontSize->setCurrentText(QStringLiteral("big"));
    f.lbMenuBackgrounds->setCurrentRow(2);
    // The click signal is emitted as well as the row being set, as a real click would do both.
    emit f.lbMenuBackgrounds->itemClicked(f.lbMenuBackgrounds->item(2));
    f.show();
    f.OKButton->click();
    EXPECT_TRUE(f.isVisible());
    // A size that does not parse as an integer makes OK show this message and leave the dialog
    // open.
    EXPECT_EQ(Prompts.Messages.last(), QStringLiteral("'big' is not a valid integer value"));
    EXPECT_EQ(m.MenuSettings.ColorName[1], QStringLiteral("White"));
    EXPECT_EQ(m.MenuSettings.FontSize, 28);
    EXPECT_EQ(m.MenuSettings.BackgroundImage, Backgrounds + QStringLiteral("Alpha.jpg"));
    // Then OK with a good size takes the rest.
    f.cmbFontSize->setCurrentText(QStringLiteral("36"));
    f.OKButton->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(m.MenuSettings.FontSize, 36);
    EXPECT_EQ(m.MenuSettings.BackgroundImage, Backgrounds + QStringLiteral("Gamma.jpg"));
    // Rebuilt by hand so the theme label and the preview labels reflect the new design.
    m.UpdateMenuPreview();
    EXPECT_EQ(m.lblTheme->text(), QStringLiteral("Theme: Gamma"));
    ASSERT_EQ(m.MenuPreview.Labels().size(), 1);
    // The active colour chosen before the failed OK survives into the preview's single label.
    EXPECT_EQ(m.MenuPreview.Labels()[0]->Active, QColor(Qt::white));
}

// The arrows step through the three backgrounds in list order and stop at both ends.
TEST_F(MenuFormTest, BackgroundArrowsWithoutWrapAround) {
    TMainForm& m = Main();
    EXPECT_TRUE(m.MenuSettings.BackgroundImage.endsWith(QStringLiteral("Alpha.jpg")));
    m.PrevBackgroundButtonClick(); // the first: nothing changes
    EXPECT_TRUE(m.MenuSettings.BackgroundImage.endsWith(QStringLiteral("Alpha.jpg")));
    m.NextBackgroundButtonClick();
    m.NextBackgroundButtonClick();
    EXPECT_EQ(m.MenuSettings.BackgroundImage, Backgrounds + QStringLiteral("Gamma.jpg"));
    m.NextBackgroundButtonClick(); // the last: nothing changes
    EXPECT_EQ(m.MenuSettings.BackgroundImage, Backgrounds + QStringLiteral("Gamma.jpg"));
    EXPECT_EQ(m.lblTheme->text(), QStringLiteral("Theme: Gamma"));
    // A background of the user's own: either arrow picks the first ready-made one.
    m.MenuSettings.BackgroundImage = Home.path() + QStringLiteral("/mine.jpg");
    m.PrevBackgroundButtonClick();
    EXPECT_EQ(m.MenuSettings.BackgroundImage, Backgrounds + QStringLiteral("Alpha.jpg"));
}

// With the size fixed at 28, the label size grows with the second argument: 120 gives 5 and 379
// gives 15.
TEST(MenuPreviewGeometry, FontSizes) {
    EXPECT_EQ(MenuLabelFontSize(28, 120), 5);
    EXPECT_EQ(MenuLabelFontSize(28, 379), 15);
}

TEST_F(MenuFormTest, ChapterMenusAndPlayAllBoxes) {
    // Partly checked is the default (on when a title has four chapters or more); each state and
    // "Play all" reach the design with OK, and the dialog shows them again when it opens.
    TMainForm& m = Main();
    TMenuForm& f = *App->MenuForm;
    f.Prepare(m.VideoFiles);
    EXPECT_EQ(f.chkChapterMenus->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(f.chkPlayAll->isChecked());
    // Each check box state paired with the value OK must store for it.
    const std::pair<Qt::CheckState, TChapterMenus> states[] = {
        {Qt::Checked, TChapterMenus::On},
        {Qt::Unchecked, TChapterMenus::Off},
        {Qt::PartiallyChecked, TChapterMenus::Default}};
    for (const auto& [state, chosen] : states) {
        // `Prepare` reloads the dialog from the design, so each round starts from what the
        // previous OK stored.
        f.Prepare(m.VideoFiles);
        f.chkChapterMenus->setCheckState(state);
        f.chkPlayAll->setChecked(state == Qt::Checked);
        f.show();
        f.OKButton->click();
        EXPECT_EQ(m.MenuSettings.ChapterMenus, chosen);
        EXPECT_EQ(m.MenuSettings.PlayAll, state == Qt::Checked);
        // Reopening must show the stored state again, which proves the value survives the round
        // trip.
        f.Prepare(m.VideoFiles);
        EXPECT_EQ(f.chkChapterMenus->checkState(), state);
        EXPECT_EQ(f.chkPlayAll->isChecked(), state == Qt::Checked);
    }
}
