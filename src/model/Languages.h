#pragma once
// Language codes as tracks carry them. Containers tag streams with ISO 639-2 codes in either of
// its two forms (Matroska writes the bibliographic "ger", MP4 and most tools the terminology
// "deu"), file names use ISO 639-1 ("de") or a name ("German"), and the DVD's IFOs want ISO 639-1.
// Everything is kept in one form, ISO 639-2/T, so that "ger" and "deu" are one language.
#include <QString>

// The ISO 639-2/T code of a language given as ISO 639-1, ISO 639-2/B or ISO 639-2/T in any letter
// case ("de", "GER", "deu" -> "deu"); empty for an unknown code and for the codes that name no
// language ("und", "mul", "zxx", "qaa".."qtz").
QString NormalLanguage(const QString& code);
// As NormalLanguage, also taking the language's English name ("German", "english").
QString LanguageFromCodeOrName(const QString& text);
// The ISO 639-1 code DVD-Video records for an ISO 639-2 code ("deu" -> "de"); empty when the
// language has none.
QString DvdLanguageCode(const QString& iso639_2);
// The language's English name for lists and logs ("deu" -> "German"); "unknown" when empty or not
// a language.
QString LanguageName(const QString& iso639_2);
