#pragma once
// One title of the project: a source file and the editing choices the user made for it.
#include "model/Tracks.h"

#include <QString>
#include <QVector>
#include <cstdint>

struct TVideoFile {
    QString Source;           // full path as chosen in the open dialog
    QString SourceTitleExt;   // file name with extension, no folder
    int64_t TrimmedLength = 0; // microseconds
    QString DestinationTitle; // button text in the menu; stem of snapshot names
    QString Status = QStringLiteral("-");
    int64_t TimeStart = 0; // microseconds from the beginning of the file
    int64_t TimeEnd = 0;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    int32_t CropLeft = 0;
    int32_t CropTop = 0;
    int32_t CropRight = 0; // margins, not coordinates
    int32_t CropBottom = 0;
    int32_t AspectRatio = 0; // 0 Keep Original, 1 Scal to fit, 2 4:3, 3 16:9, 4 1.85:1, 5 2.35:1
    int64_t Duration = 0;    // length of the whole source file as probed, microseconds
    // The file's length could not be read when it was added (its scan stopped early). Duration,
    // TimeEnd and TrimmedLength then hold only how far the scan got, and the title is converted
    // to the file's end until the user sets an end of their own.
    bool LengthUnknown = false;
    // The picture of the title on a menu button: microseconds into the trimmed title, or -1 for
    // the program's choice (a tenth of the way in, past black or one-colour frames).
    int64_t MenuPictureTime = -1;
    // Every audio and subtitle stream probing found in the source, and the subtitle files found
    // beside it or added by hand.
    TSourceStreams Streams;
    TSubtitleFiles SubtitleFiles;
    // The tracks the title puts on the disc.
    TTitleTracks Tracks;

    bool operator==(const TVideoFile&) const = default;
};

using TVideoFiles = QVector<TVideoFile>;

// "%.2d:%.2d:%.2d" of whole seconds; hours are not limited to two digits.
QString FormatDuration(int64_t microseconds);
// The "Duration" column of a title: its trimmed length, or "unknown" when the file's length
// could not be read and the title runs to the file's end.
QString TitleDurationText(const TVideoFile& title);
