#pragma once
// Subtitle files that lie beside a source and go with it: the source's base name, then optionally
// a language and marks, then a subtitle extension ("film.srt", "film.en.srt", "film.ger.ass",
// "film.pt-BR.forced.vtt", the VobSub pair "film.idx" + "film.sub").
#include "model/Tracks.h"

#include <QString>

// What a subtitle file's name says about it, relative to the source's base name.
struct TSubtitleName {
    bool Matches = false; // the name belongs to the source
    QString Language;     // ISO 639-2/T; empty when the name gives none
    bool Forced = false;
};

// Whether fileName (no folder) is a subtitle file of a source whose name without its extension is
// baseName. The part between the base name and the extension may only hold a language (ISO 639-1,
// ISO 639-2, an English name, with a region or script such as "pt-BR"), "forced", and the marks of
// hearing-impaired subtitles ("sdh", "cc", "hi" after a language), so that "film.part2.srt" is not
// taken for a subtitle of "film.mkv". Letter case is ignored in the base name and the extension.
TSubtitleName ParseSubtitleName(const QString& baseName, const QString& fileName);

// The language of a VobSub index: its first "id: xx, index: n" line (ISO 639-2/T); empty when
// it names none or cannot be read.
QString IdxLanguage(const QString& path);

// The subtitle files beside sourcePath, in name order. A VobSub .idx is taken only with its .sub
// beside it; its language comes from the name, else from the first "id:" line of the .idx.
TSubtitleFiles FindSubtitleFiles(const QString& sourcePath);
