#pragma once
// The DVD menu design: button text colours for the three states, the font, the background, how
// the buttons are laid out (names only, or a picture of each title) and the frame shape.
#include <QColor>
#include <QString>
#include <QStringList>

// How the title buttons are shown: a list of names, a grid of pictures with their names under
// them, or one row of larger pictures.
enum class TMenuStyle { List, Grid, Filmstrip };
// The menu's frame shape: Automatic is 16:9 when most titles are 16:9, else 4:3.
enum class TMenuAspect { Automatic, Standard, Wide };

// Chapter menus: on or off as the user chose, or on by default when some title has four chapters
// or more.
enum class TChapterMenus { Default, On, Off };

struct TMenuSettings {
    QString ColorName[3] = {QStringLiteral("black"), QStringLiteral("blue"), QStringLiteral("red")};
    QString FontName = QStringLiteral("Arial");
    int FontSize = 28;
    QString BackgroundImage;
    TMenuStyle Style = TMenuStyle::List;
    TMenuAspect Aspect = TMenuAspect::Automatic;

    TChapterMenus ChapterMenus = TChapterMenus::Default;
    bool PlayAll = false; // a "Play all" button after the titles

    bool operator==(const TMenuSettings&) const = default;
};

// The 16 standard colour names, as listed to the user.
const QStringList& StandardColorNames();
// The colour of a standard name in any letter case; black for an unknown name.
QColor ColorOfName(const QString& name, bool* known = nullptr);
// The first "*.jpg" of the folder in listing order, as a full path; empty when there is none.
QString FirstMenuBackground(const QString& folder);
// "Theme: " + file name without folder and extension.
QString ThemeCaption(const QString& backgroundImage);

// "list", "grid", "filmstrip"; a name in any letter case back to its style (false: unknown).
QString MenuStyleName(TMenuStyle style);
bool MenuStyleOfName(const QString& name, TMenuStyle* style);
// "auto", "4:3", "16:9"; and back (false: unknown).
QString MenuAspectName(TMenuAspect aspect);
bool MenuAspectOfName(const QString& name, TMenuAspect* aspect);
// Whether the menu is 16:9: as chosen, or for Automatic when more than half of the titles'
// display shapes (width / height) are 16:9 rather than 4:3 (at least 1.55).
bool MenuIsWide(TMenuAspect aspect, const QList<double>& titleShapes);
