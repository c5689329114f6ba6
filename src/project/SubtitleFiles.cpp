/*
 * Finds subtitle files lying beside a video source by their names alone. ParseSubtitleName
 * compares a file name with the source's base name and reads the dot-separated tokens in between,
 * with LanguageOfToken turning a token into a language. FindSubtitleFiles walks the source's
 * folder and keeps the names that parse. A VobSub index also needs its picture file, and when its
 * name gives no language, IdxLanguage reads one from the index text.
 */
#include "project/SubtitleFiles.h"

#include "model/Languages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The extensions of the subtitle files the title list takes, lower case.
bool IsSubtitleExtension(const QString& ext) {
    // The list is compared exactly, so callers lower the extension first. ".sub" is not listed, so
    // a .sub file is never taken alone and counts only as the partner of an .idx.
    static const QStringList extensions{QStringLiteral("srt"), QStringLiteral("ass"),
                                        QStringLiteral("ssa"), QStringLiteral("vtt"),
                                        QStringLiteral("idx")};
    return extensions.contains(ext);
}

// "pt-BR", "en_US", "zh-Hans", "es-419": a language with a region or script after it.
QString LanguageOfToken(const QString& token) {
    // The whole token is tried first. Only when that gives nothing is it read as a 2–3 letter
    // language followed by a region, script or three-digit area, and only the language part is
    // kept, so "pt-BR" yields the language of "pt".
    QString language = LanguageFromCodeOrName(token);
    if (!language.isEmpty())
        return language;
    static const QRegularExpression tagged(
        QStringLiteral("^([A-Za-z]{2,3})[-_]([A-Za-z]{2}|[A-Za-z]{4}|[0-9]{3})$"));
    const QRegularExpressionMatch m = tagged.match(token);
    return m.hasMatch() ? NormalLanguage(m.captured(1)) : QString();
}

} // namespace

QString IdxLanguage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Lines are read as Latin-1 and trimmed, and at most 2000 are looked at. The \b ends the code
    // at the comma in "id: en, index: 0".
    static const QRegularExpression id(QStringLiteral("^id:\\s*([A-Za-z]{2,3})\\b"));
    // An index is a few kilobytes of settings before its timestamps; the id lines come early.
    for (int line = 0; line < 2000 && !f.atEnd(); ++line) {
        const QRegularExpressionMatch m = id.match(QString::fromLatin1(f.readLine()).trimmed());
        if (m.hasMatch())
            return NormalLanguage(m.captured(1));
    }
    return QString();
}

TSubtitleName ParseSubtitleName(const QString& baseName, const QString& fileName) {
    TSubtitleName name;
    // "dot <= 0" rejects names with no dot and names that are only an extension, such as ".srt".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || baseName.isEmpty() || !IsSubtitleExtension(fileName.mid(dot + 1).toLower()))
        return name;
    const QString stem = fileName.left(dot);
    if (!stem.startsWith(baseName, Qt::CaseInsensitive))
        return name;
    // A stem equal to the base name, as in "film.srt", belongs to the source and names no
    // language.
    if (stem.size() == baseName.size()) {
        name.Matches = true;
        return name;
    }
    // The base name must end at a dot, so "filmy.srt" is not taken for "film".
    if (stem.at(baseName.size()) != QLatin1Char('.'))
        return name;
    const QStringList tokens = stem.mid(baseName.size() + 1).split(QLatin1Char('.'));
    for (const QString& token : tokens) {
        const QString lower = token.toLower();
        if (lower == QLatin1String("forced")) {
            name.Forced = true;
            continue;
        }
        // "hi" is Hindi on its own, and marks hearing-impaired subtitles after a language.
        if (!name.Language.isEmpty() &&
            (lower == QLatin1String("sdh") || lower == QLatin1String("cc") ||
             lower == QLatin1String("hi")))
            continue;
        // Any other token must be a language, and only one, or the whole name is rejected:
        // "film.en.fr.srt" and "film.part2.srt" both fail. "film.pt-BR.forced.vtt" gives the
        // language of "pt" and Forced.
        const QString language = LanguageOfToken(token);
        if (language.isEmpty() || !name.Language.isEmpty())
            return TSubtitleName{};
        name.Language = language;
    }
    name.Matches = true;
    return name;
}

TSubtitleFiles FindSubtitleFiles(const QString& sourcePath) {
    const QFileInfo source(sourcePath);
    // completeBaseName drops only the last extension, so "film.part2.mkv" looks for
    // "film.part2.*".
    const QString baseName = source.completeBaseName();
    const QDir dir = source.absoluteDir();
    TSubtitleFiles files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() == source.absoluteFilePath())
            continue;
        const TSubtitleName name = ParseSubtitleName(baseName, entry.fileName());
        if (!name.Matches)
            continue;
        TSubtitleFile file{entry.absoluteFilePath(), name.Language, name.Forced};
        if (entry.suffix().compare(QLatin1String("idx"), Qt::CaseInsensitive) == 0) {
            // The pictures are in the .sub of the same name, in either letter case.
            const QString stem = entry.fileName().chopped(entry.suffix().size());
            if (!dir.exists(stem + QLatin1String("sub")) &&
                !dir.exists(stem + QLatin1String("SUB")))
                continue;
            // A language in the file name wins over the one inside the index.
            if (file.Language.isEmpty())
                file.Language = IdxLanguage(file.Path);
        }
        files.append(file);
    }
    return files;
}
