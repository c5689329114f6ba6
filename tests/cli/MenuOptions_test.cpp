// The picture menu's options: --menu-layout, --menu-aspect and --thumbnail as the command line
// reads them, and the project file keeping the layout, the shape and each title's chosen picture.
#include "cli/CommandLine.h"
#include "project/ProjectFile.h"
#include "support/QtPrint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// One parse reads every option plus two files, and the expected pairs show each --thumbnail value
// as a title number and then a time in microseconds. "2:1:05.5" is title 2 at 1 min 5.5 s, which
// is 65,500,000. "1:00:00:03" is title 1 at 00:00:03, which is 3,000,000.
TEST(MenuOptions, TheCommandLineReadsLayoutShapeAndPictureTimes) {
    TCliOptions o;
    QString error;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("--menu-layout"), QStringLiteral("Grid"),
                                  QStringLiteral("--menu-aspect"), QStringLiteral("16:9"),
                                  QStringLiteral("--thumbnail"), QStringLiteral("2:1:05.5"),
                                  QStringLiteral("--thumbnail"), QStringLiteral("1:00:00:03"),
                                  QStringLiteral("a.mkv"), QStringLiteral("b.mkv")},
                                 o, &error))
        << error.toStdString();
    // The command line takes "Grid" with a capital letter, while the project file refuses that
    // same spelling in the refusal cases below.
    EXPECT_EQ(o.Job.Menu.Style, TMenuStyle::Grid);
    // "16:9" becomes Wide, yet "auto" is refused below even though Automatic is the default.
    EXPECT_EQ(o.Job.Menu.Aspect, TMenuAspect::Wide);
    ASSERT_EQ(o.Thumbnails.size(), 2);
    EXPECT_EQ(o.Thumbnails[0], (QPair<int, int64_t>{2, 65'500'000}));
    EXPECT_EQ(o.Thumbnails[1], (QPair<int, int64_t>{1, 3'000'000}));

    // A fresh TCliOptions keeps the first parse's values from hiding missing defaults.
    TCliOptions defaults;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("a.mkv")}, defaults, &error));
    EXPECT_EQ(defaults.Job.Menu.Style, TMenuStyle::List);
    EXPECT_EQ(defaults.Job.Menu.Aspect, TMenuAspect::Automatic);

    // Each case pairs arguments that must be refused with a fragment of the error. The fragment is
    // matched with contains, so the wording around it may change. Title 0 is refused alongside a
    // non-numeric title, a missing time and a non-numeric time.
    const struct {
        QStringList Args;
        const char* Says;
    } refused[] = {
        {{QStringLiteral("--menu-layout"), QStringLiteral("mosaic")}, "list, grid or filmstrip"},
        {{QStringLiteral("--menu-aspect"), QStringLiteral("auto")}, "4:3 or 16:9"},
        {{QStringLiteral("--menu-aspect"), QStringLiteral("2.35:1")}, "4:3 or 16:9"},
        {{QStringLiteral("--thumbnail"), QStringLiteral("0:10")}, "N:TIME"},
        {{QStringLiteral("--thumbnail"), QStringLiteral("x:10")}, "N:TIME"},
        {{QStringLiteral("--thumbnail"), QStringLiteral("3")}, "N:TIME"},
        {{QStringLiteral("--thumbnail"), QStringLiteral("3:ten")}, "N:TIME"},
        {{QStringLiteral("--menu-layout")}, "needs a value"},
    };
    // Each case gets its own options and message, so one case's leftovers cannot make the next
    // pass.
    for (const auto& c : refused) {
        TCliOptions bad;
        QString why;
        // The option last: nothing follows to take as its value.
        const QStringList args = QStringList{QStringLiteral("a.mkv")} + c.Args;
        // The streamed arguments name the failing case in the test output.
        EXPECT_FALSE(ParseCommandLine(args, bad, &why))
            << c.Args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.Says))) << why.toStdString();
    }
}

// Layout and shape are set away from their defaults, so a round trip that fell back to defaults
// would fail.
TEST(MenuOptions, TheProjectKeepsLayoutShapeAndChosenPictures) {
    TDiscJob job;
    job.Menu.Style = TMenuStyle::Filmstrip;
    job.Menu.Aspect = TMenuAspect::Standard;
    TVideoFile chosen;
    chosen.Source = QStringLiteral("/videos/a.mkv");
    chosen.DestinationTitle = QStringLiteral("A");
    // The title runs 10 s. The picture at 4.5 s lies inside it, while 10,000,000 itself is refused
    // below as outside.
    chosen.Duration = chosen.TimeEnd = chosen.TrimmedLength = 10'000'000;
    chosen.SourceWidth = 320;
    chosen.SourceHeight = 240;
    chosen.MenuPictureTime = 4'500'000;
    TVideoFile automatic = chosen;
    automatic.Source = QStringLiteral("/videos/b.mkv");
    // This -1 comes back as -1, yet a menuPicture of -1 in the file is refused below. So the
    // writer cannot store it as that value.
    automatic.MenuPictureTime = -1;
    job.Titles << chosen << automatic;
    const QString path = QStringLiteral("/projects/p.ordavine");
    const QByteArray json = ProjectToJson(job, path, QString());
    TDiscJob back;
    QString error;
    ASSERT_TRUE(ProjectFromJson(json, path, back, &error, QString())) << error.toStdString();
    EXPECT_EQ(back.Menu.Style, TMenuStyle::Filmstrip);
    EXPECT_EQ(back.Menu.Aspect, TMenuAspect::Standard);
    ASSERT_EQ(back.Titles.size(), 2);
    EXPECT_EQ(back.Titles[0].MenuPictureTime, 4'500'000);
    EXPECT_EQ(back.Titles[1].MenuPictureTime, -1);

    // A project from before these fields reads as a list at the titles' shape.
    QJsonObject root = QJsonDocument::fromJson(json).object();
    // Only the two keys are removed and the rest of the written project stays, so a failure here
    // points at their absence alone.
    QJsonObject menu = root.value(QStringLiteral("menu")).toObject();
    menu.remove(QStringLiteral("layout"));
    menu.remove(QStringLiteral("aspect"));
    root.insert(QStringLiteral("menu"), menu);
    TDiscJob old;
    ASSERT_TRUE(ProjectFromJson(QJsonDocument(root).toJson(), path, old, &error, QString()))
        << error.toStdString();
    EXPECT_EQ(old.Menu.Style, TMenuStyle::List);
    EXPECT_EQ(old.Menu.Aspect, TMenuAspect::Automatic);

    // Bad values are refused naming the field.
    auto refuse = [&](const char* field, const QJsonValue& value, const char* says) {
        // Every call starts again from the good JSON, so each refusal tests exactly one bad value.
        QJsonObject r = QJsonDocument::fromJson(json).object();
        // A "menu." field goes into the menu object with its five-character prefix cut off, and
        // any other field goes into the first title.
        if (QByteArray(field).startsWith("menu.")) {
            QJsonObject m = r.value(QStringLiteral("menu")).toObject();
            m.insert(QString::fromLatin1(field + 5), value);
            r.insert(QStringLiteral("menu"), m);
        } else {
            QJsonArray titles = r.value(QStringLiteral("titles")).toArray();
            QJsonObject t = titles[0].toObject();
            t.insert(QString::fromLatin1(field), value);
            // toArray and toObject hand back copies, so the changed title is put back into the
            // array and the array back into the root.
            titles[0] = t;
            r.insert(QStringLiteral("titles"), titles);
        }
        TDiscJob untouched;
        QString why;
        EXPECT_FALSE(ProjectFromJson(QJsonDocument(r).toJson(), path, untouched, &why, QString()))
            << field;
        EXPECT_TRUE(why.contains(QLatin1String(says))) << why.toStdString();
    };
    // Capitalisation matters in the file, and a number where a name belongs is refused too.
    refuse("menu.layout", QStringLiteral("Grid"), "menu.layout");
    refuse("menu.layout", 3, "menu.layout");
    refuse("menu.aspect", QStringLiteral("21:9"), "menu.aspect");
    refuse("menuPicture", -1, "menuPicture");
    // 10,000,000 equals the title's TimeEnd and TrimmedLength, so a picture at the very end counts
    // as outside.
    refuse("menuPicture", 10'000'000, "must lie inside the title");
    refuse("menuPicture", QStringLiteral("10"), "menuPicture");
}
