/*
 * Formats microsecond times as zero-padded hours:minutes:seconds, and chooses a title's duration
 * text from its trimmed length or its unknown-length flag.
 */
#include "model/VideoFile.h"

QString FormatDuration(int64_t microseconds) {
    // Truncates to whole seconds: 3,725,900,000 µs gives 3725 s, printed "01:02:05".
    const int64_t s = microseconds / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
}

QString TitleDurationText(const TVideoFile& title) {
    if (title.LengthUnknown)
        return QStringLiteral("unknown");
    return FormatDuration(title.TrimmedLength);
}
