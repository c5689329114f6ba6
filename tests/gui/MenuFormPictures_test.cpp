// The menu dialog's layout, shape and scrubbing through a title for its picture; OK takes them
// over into the design and the titles, Cancel leaves both.
#include "gui/MenuForm.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSlider>

class MenuFormPicturesTest : public TAppFixture {
protected:
    QTemporaryDir Program, Clips;

    void SetUp() override {
        TAppFixture::SetUp();
        const QString p = Program.path() + QLatin1Char('/');
        for (const char* sub : {"common-data", "menu-backgrounds", "png-colormaps/pal"})
            QDir().mkpath(p + QLatin1String(sub));
        for (const char* c : {"black", "blue", "red"}) {
            QImage map(720, 576, QImage::Format_Indexed8);
            map.setColorTable({qRgba(255, 255, 255, 0), ColorOfName(QLatin1String(c)).rgb()});
            map.fill(0);
            map.save(p + QStringLiteral("png-colormaps/pal/%1.png").arg(QLatin1String(c)));
        }
        ProgramFolder = p;
        Start();
    }

    TVideoFile Title(const QString& name) {
        TVideoFile t;
        t.Source = MakeTestClip(Clips.path(), name + QStringLiteral(".mkv"), 2.0);
        t.DestinationTitle = name;
        t.TimeEnd = t.TrimmedLength = t.Duration = 2'000'000;
        t.SourceWidth = 320;
        t.SourceHeight = 240;
        return t;
    }
};

TEST_F(MenuFormPicturesTest, LayoutShapeAndScrubbedPicturesReachTheDesignAndTheTitles) {
    TMainForm& m = Main();
    m.VideoFiles << Title(QStringLiteral("One")) << Title(QStringLiteral("Two"));
    ASSERT_FALSE(m.VideoFiles[1].Source.isEmpty());
    TMenuForm& f = *App->MenuForm;
    TMenuPreview& preview = m.MenuPreview;

    // Cancel: nothing changes.
    Prompts.OnDialog = [](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("cmbMenuLayout"))->setCurrentIndex(1);
        return int(QDialog::Rejected);
    };
    m.DVDMenu1Click();
    EXPECT_EQ(m.MenuSettings.Style, TMenuStyle::List);
    EXPECT_EQ(m.VideoFiles[1].MenuPictureTime, -1);

    f.Prepare(m.VideoFiles);
    EXPECT_FALSE(f.sldPictureTime->isEnabled()); // a list has no pictures
    f.cmbMenuLayout->setCurrentIndex(1);
    EXPECT_TRUE(f.sldPictureTime->isEnabled());
    EXPECT_EQ(preview.Layout().Style, TMenuStyle::Grid);
    EXPECT_FALSE(preview.Picture(0).isNull());
    EXPECT_FALSE(preview.PagePicture().isNull());
    // The slider starts where the picture is taken by default, a tenth of the way in.
    f.cmbPictureTitle->setCurrentIndex(1);
    EXPECT_EQ(f.sldPictureTime->value(), 100);
    // Scrubbing to 80 %: the second title's picture is taken again there.
    const QImage before = preview.Picture(1);
    f.sldPictureTime->setValue(800);
    EXPECT_EQ(f.PictureTimes(), (QVector<int64_t>{-1, 1'600'000}));
    EXPECT_EQ(preview.Files()[1].MenuPictureTime, 1'600'000);
    EXPECT_NE(preview.Picture(1), before);
    EXPECT_EQ(f.lblPictureTime->text(), QStringLiteral("00:00:01"));

    // 16:9 is shown at 16:9 in the panel.
    f.cmbMenuAspect->setCurrentIndex(2);
    EXPECT_TRUE(preview.Layout().Wide);
    const QRect area = PreviewArea(preview.Layout(), f.panMenuPreview->size());
    EXPECT_NEAR(double(area.width()) / area.height(), 16.0 / 9.0, 0.02);

    // OK takes the layout, the shape and the picture's time over.
    Prompts.OnDialog = [](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("cmbMenuLayout"))->setCurrentIndex(2);
        d.findChild<QComboBox*>(QStringLiteral("cmbMenuAspect"))->setCurrentIndex(2);
        d.findChild<QComboBox*>(QStringLiteral("cmbPictureTitle"))->setCurrentIndex(0);
        d.findChild<QSlider*>(QStringLiteral("sldPictureTime"))->setValue(500);
        // What OK does before the dialog closes.
        return static_cast<TMenuForm&>(d).ApplySettings() ? int(QDialog::Accepted)
                                                          : int(QDialog::Rejected);
    };
    m.DVDMenu1Click();
    EXPECT_EQ(m.MenuSettings.Style, TMenuStyle::Filmstrip);
    EXPECT_EQ(m.MenuSettings.Aspect, TMenuAspect::Wide);
    EXPECT_EQ(m.VideoFiles[0].MenuPictureTime, 1'000'000);
    EXPECT_EQ(m.VideoFiles[1].MenuPictureTime, -1);
}
