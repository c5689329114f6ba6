/*
 * Turns one command-line track option and its value into changes on a TTrackRequest.
 * TakeTrackOption first recognises the option by name and only then asks the caller's callback for
 * a value. It then sends --audio and --subtitles to ParseStreamList and --subtitle-file to
 * ParseSubtitleFile, and handles --show-subtitle itself. A bad value writes a message into the
 * caller's string and yields Refused; an unknown option yields NotOne, so the caller can try its
 * other options.
 */
#include "cli/TrackOptions.h"

#include "media/SubtitleBitmap.h"
#include "model/Languages.h"
#include "project/SubtitleFiles.h"

#include <QFileInfo>

namespace {

// "all", "none", stream numbers "1,3" or languages "lang:eng,deu".
bool ParseStreamList(const QString& option, const QString& value, TTrackRequest::TWhich* which,
                     QVector<int>* numbers, QStringList* languages, QString* error) {
    // Case and surrounding spaces are ignored, so " ALL " means all and "Lang:ENG" starts a
    // language list.
    const QString v = value.trimmed().toLower();
    // Both lists are emptied first, so a repeated option replaces the earlier one instead of
    // adding to it; "all" and "none" leave them empty.
    numbers->clear();
    languages->clear();
    if (v == QStringLiteral("all") || v == QStringLiteral("none")) {
        *which = v == QStringLiteral("all") ? TTrackRequest::All : TTrackRequest::None;
        return true;
    }
    *which = TTrackRequest::Listed;
    const bool byLanguage = v.startsWith(QStringLiteral("lang:"));
    // The five characters of "lang:" are cut off before splitting on commas; "lang:eng, deu" gives
    // the items "eng" and " deu", trimmed below and kept in the order given.
    const QStringList items = (byLanguage ? v.mid(5) : v).split(QLatin1Char(','));
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        if (byLanguage) {
            const QString code = LanguageFromCodeOrName(item);
            if (code.isEmpty()) {
                *error = QStringLiteral("%1: \"%2\" is not a language (give ISO 639 codes such as "
                                        "eng or de, or English names)")
                             .arg(option, raw);
                // The message quotes the item as typed, before trimming.
                return false;
            }
            languages->append(code);
            continue;
        }
        bool ok = false;
        const int n = item.toInt(&ok);
        // An empty item, as in "1,,3", fails toInt and refuses the whole value; 0 is accepted.
        // Numbers are not checked against the file's streams here.
        if (!ok || n < 0) {
            *error = QStringLiteral("%1 wants all, none, stream numbers such as 1,3 or languages "
                                    "such as lang:eng,deu: %2")
                         .arg(option, value);
            return false;
        }
        numbers->append(n);
    }
    return true;
}

// FILE or FILE:LANG; the language only when what follows the last colon is one.
bool ParseSubtitleFile(const QString& value, TSubtitleFile* file, QString* error) {
    file->Path = value;
    file->Language.clear();
    // Only the last colon can separate a language, and a colon in first place never does.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString tail = value.mid(colon + 1);
        const QString code = LanguageFromCodeOrName(tail);
        // A tail holding '/' belongs to the path, so "C:/subs/a.srt" is never split;
        // "subs/a.srt:de" splits into the path "subs/a.srt" and the language code for "de".
        if (!code.isEmpty() && !tail.contains(QLatin1Char('/'))) {
            file->Path = value.left(colon);
            file->Language = code;
        } else if (!QFileInfo::exists(value) && !tail.contains(QLatin1Char('/'))) {
            *error = QStringLiteral("--subtitle-file: \"%1\" is not a language (give FILE:LANG "
                                    "with an ISO 639 code such as deu or de)")
                         .arg(tail);
            return false;
        }
    }
    // The path is made absolute against the current folder before the file is checked.
    file->Path = QFileInfo(file->Path).absoluteFilePath();
    QString why;
    // The file is checked at once, so a bad file refuses the option here and not later in the run.
    if (!CheckSubtitleFile(file->Path, &why)) {
        *error = QStringLiteral("--subtitle-file: ") + why;
        return false;
    }
    // A VobSub index names its language inside.
    if (file->Language.isEmpty() && IsVobSubFile(file->Path))
        file->Language = IdxLanguage(file->Path);
    return true;
}

} // namespace

TTrackOption TakeTrackOption(const QString& option, const std::function<bool(QString*)>& value,
                             TTrackRequest& request, QString* error) {
    QString v;
    // --stereo takes no value, so it is handled before the callback could consume the next
    // argument.
    if (option == QStringLiteral("--stereo")) {
        request.Stereo = true;
        return TTrackOption::Taken;
    }
    // An unknown option returns before value() is called, so no argument is used up for it.
    if (option != QStringLiteral("--audio") && option != QStringLiteral("--subtitles") &&
        option != QStringLiteral("--subtitle-file") && option != QStringLiteral("--show-subtitle"))
        return TTrackOption::NotOne;
    if (!value(&v))
        return TTrackOption::Refused;
    bool ok = true;
    if (option == QStringLiteral("--audio")) {
        ok = ParseStreamList(option, v, &request.Audio, &request.AudioStreams,
                             &request.AudioLanguages, error);
    } else if (option == QStringLiteral("--subtitles")) {
        ok = ParseStreamList(option, v, &request.Subtitles, &request.SubtitleStreams,
                             &request.SubtitleLanguages, error);
    } else if (option == QStringLiteral("--subtitle-file")) {
        TSubtitleFile file;
        ok = ParseSubtitleFile(v, &file, error);
        // Each --subtitle-file appends, so the request keeps the files in the order they were
        // given.
        if (ok)
            request.Files.append(file);
    } else if (v.trimmed().toLower() == QStringLiteral("off")) {
        request.ShownSubtitle = -1;
    } else {
        // Numbers from 1 are stored from 0: "2" becomes ShownSubtitle 1, "off" becomes -1, and "0"
        // or "x" is refused.
        const int n = v.trimmed().toInt(&ok);
        ok = ok && n >= 1;
        if (ok)
            request.ShownSubtitle = n - 1;
        else
            *error = QStringLiteral("--show-subtitle wants a subtitle track's number from 1, or "
                                    "off: %1")
                         .arg(v);
    }
    return ok ? TTrackOption::Taken : TTrackOption::Refused;
}

// The help column is fixed; continuation lines are padded to line up with it.
QString TrackOptionsUsage() {
    return QStringLiteral(
        "  --audio all|none|LIST   audio tracks, in this order: stream numbers as ffprobe counts\n"
        "                          them (1,3) or languages (lang:eng,deu); at most 8 (default:\n"
        "                          every audio stream, the source's default first)\n"
        "  --subtitles all|none|LIST   subtitle tracks from the file's streams and the subtitle\n"
        "                          files beside it, as for --audio; at most 32 (default: all)\n"
        "  --subtitle-file FILE[:LANG]  add a subtitle file (SRT, ASS, SSA, WebVTT) as a track\n"
        "                          of the next file; may be given again\n"
        "  --show-subtitle N|off   the subtitle track (from 1) shown from the start, or none\n"
        "  --stereo                mix every audio track down to two channels\n");
}
