/*
 * Maps language codes and English language names onto one ISO 639-2/T form using QLocale's tables.
 * Every public function starts from LanguageOfCode, which turns a two- or three-letter ASCII code
 * into a QLocale language. A name table, built on first use, backs the lookup by name. Unknown
 * input comes back as an empty code, or as "unknown" from LanguageName.
 */
#include "model/Languages.h"

#include <QHash>
#include <QLocale>

namespace {

// ISO 639-3 codes are left out on purpose: they would take words found in file names ("sdh" is
// Southern Kurdish there) for languages.
constexpr QLocale::LanguageCodeTypes kCodeTypes = QLocale::ISO639Part1 | QLocale::ISO639Part2;

// Anything but two or three ASCII letters is rejected before QLocale sees it. A returned
// QLocale::C is folded into AnyLanguage, so callers test only one "not a language" value.
QLocale::Language LanguageOfCode(const QString& code) {
    if (code.size() != 2 && code.size() != 3)
        return QLocale::AnyLanguage;
    for (const QChar c : code)
        if (!c.isLetter() || c.unicode() > 0x7f)
            return QLocale::AnyLanguage;
    const QLocale::Language language = QLocale::codeToLanguage(code.toLower(), kCodeTypes);
    if (language == QLocale::C)
        return QLocale::AnyLanguage;
    return language;
}

// Empty for AnyLanguage, so a failed lookup stays empty through NormalLanguage and the name table.
QString Part2T(QLocale::Language language) {
    if (language == QLocale::AnyLanguage)
        return QString();
    return QLocale::languageToCode(language, QLocale::ISO639Part2T);
}

// The English names of every language with an ISO 639-2 code, lower case, built once.
const QHash<QString, QString>& CodesByName() {
    // The table is built once, on first call; a function-local static is initialised
    // thread-safely. Languages whose 2/T code is empty are skipped.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> names;
        for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
            const auto language = static_cast<QLocale::Language>(l);
            if (language == QLocale::C)
                continue;
            const QString code = Part2T(language);
            if (!code.isEmpty())
                names.insert(QLocale::languageToString(language).toLower(), code);
        }
        return names;
    }();
    return table;
}

} // namespace

QString NormalLanguage(const QString& code) {
    return Part2T(LanguageOfCode(code.trimmed()));
}

// The code path is tried first, so a text that parses as a code never reaches the name table.
QString LanguageFromCodeOrName(const QString& text) {
    const QString code = NormalLanguage(text);
    if (!code.isEmpty())
        return code;
    return CodesByName().value(text.trimmed().toLower());
}

// An unknown or empty input gives an empty code without asking QLocale for a Part 1 code.
QString DvdLanguageCode(const QString& iso639_2) {
    const QLocale::Language language = LanguageOfCode(iso639_2);
    if (language == QLocale::AnyLanguage)
        return QString();
    return QLocale::languageToCode(language, QLocale::ISO639Part1);
}

QString LanguageName(const QString& iso639_2) {
    const QLocale::Language language = LanguageOfCode(iso639_2);
    if (language == QLocale::AnyLanguage)
        return QStringLiteral("unknown");
    return QLocale::languageToString(language);
}
