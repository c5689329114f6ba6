/*
 * Helpers behind the menu settings: a fixed 16-colour name table and its lookup, finding a default
 * background picture in a folder, and the round trip between the style and aspect enums and their
 * short names. Each *OfName parser reuses the matching *Name function for its spellings, so a new
 * enum value must appear both in the switch and in the parser's loop list. MenuIsWide settles the
 * Automatic aspect from the titles' shapes.
 */
#include "model/MenuSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

const QStringList& StandardColorNames() {
    static const QStringList names = {
        QStringLiteral("Black"), QStringLiteral("Maroon"), QStringLiteral("Green"),  QStringLiteral("Olive"),
        QStringLiteral("Navy"),  QStringLiteral("Purple"), QStringLiteral("Teal"),   QStringLiteral("Gray"),
        QStringLiteral("Silver"), QStringLiteral("Red"),   QStringLiteral("Lime"),   QStringLiteral("Yellow"),
        QStringLiteral("Blue"),  QStringLiteral("Fuchsia"), QStringLiteral("Aqua"),  QStringLiteral("White")};
    return names;
}

// The name is trimmed and lower-cased, so " Navy " finds navy. The out flag is written only when a
// pointer is given. An unknown name still returns black, so callers that care must check *known.
QColor ColorOfName(const QString& name, bool* known) {
    // The classic 16-colour table the names come from.
    static const QHash<QString, QRgb> table = {
        {QStringLiteral("black"), 0x000000}, {QStringLiteral("maroon"), 0x800000}, {QStringLiteral("green"), 0x008000},
        {QStringLiteral("olive"), 0x808000}, {QStringLiteral("navy"), 0x000080},   {QStringLiteral("purple"), 0x800080},
        {QStringLiteral("teal"), 0x008080},  {QStringLiteral("gray"), 0x808080},   {QStringLiteral("silver"), 0xC0C0C0},
        {QStringLiteral("red"), 0xFF0000},   {QStringLiteral("lime"), 0x00FF00},   {QStringLiteral("yellow"), 0xFFFF00},
        {QStringLiteral("blue"), 0x0000FF},  {QStringLiteral("fuchsia"), 0xFF00FF}, {QStringLiteral("aqua"), 0x00FFFF},
        {QStringLiteral("white"), 0xFFFFFF}};
    const auto it = table.find(name.trimmed().toLower());
    if (known)
        *known = it != table.end();
    return it != table.end() ? QColor(*it) : QColor(Qt::black);
}

QString FirstMenuBackground(const QString& folder) {
    // Hidden and system files count too. The list is sorted by name, so "a.jpg" wins over "b.jpg".
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System,
                                                     QDir::Name);
    if (files.isEmpty())
        return QString();
    // A slash is added only when missing, so "themes" and "themes/" both give "themes/a.jpg".
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + files.first();
}

QString ThemeCaption(const QString& backgroundImage) {
    return QStringLiteral("Theme: ") + QFileInfo(backgroundImage).completeBaseName();
}

// List breaks out to the shared return, so any value not handled by a case also gives "list".
QString MenuStyleName(TMenuStyle style) {
    switch (style) {
    case TMenuStyle::Grid:
        return QStringLiteral("grid");
    case TMenuStyle::Filmstrip:
        return QStringLiteral("filmstrip");
    case TMenuStyle::List:
        break;
    }
    return QStringLiteral("list");
}

// The name is trimmed and compared without letter case. *style is left untouched when nothing
// matches.
bool MenuStyleOfName(const QString& name, TMenuStyle* style) {
    for (TMenuStyle s : {TMenuStyle::List, TMenuStyle::Grid, TMenuStyle::Filmstrip})
        if (name.trimmed().compare(MenuStyleName(s), Qt::CaseInsensitive) == 0) {
            *style = s;
            return true;
        }
    return false;
}

QString MenuAspectName(TMenuAspect aspect) {
    switch (aspect) {
    case TMenuAspect::Standard:
        return QStringLiteral("4:3");
    case TMenuAspect::Wide:
        return QStringLiteral("16:9");
    case TMenuAspect::Automatic:
        break;
    }
    return QStringLiteral("auto");
}

bool MenuAspectOfName(const QString& name, TMenuAspect* aspect) {
    for (TMenuAspect a : {TMenuAspect::Automatic, TMenuAspect::Standard, TMenuAspect::Wide})
        if (name.trimmed().compare(MenuAspectName(a), Qt::CaseInsensitive) == 0) {
            *aspect = a;
            return true;
        }
    return false;
}

// The threshold of 1.55 lies between 4:3 (1.33) and 16:9 (1.78). Example: shapes 1.78, 1.33 and
// 1.78 give wide = 2, and 4 > 3, so the menu is 16:9. Shapes 1.78 and 1.33 give 2 > 2, which is
// false, so a tie is 4:3, as is an empty list.
bool MenuIsWide(TMenuAspect aspect, const QList<double>& titleShapes) {
    if (aspect != TMenuAspect::Automatic)
        return aspect == TMenuAspect::Wide;
    qsizetype wide = 0;
    for (double shape : titleShapes)
        if (shape >= 1.55)
            ++wide;
    return 2 * wide > titleShapes.size();
}
