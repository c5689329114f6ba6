/*
 * Converts between times in microseconds, slider values from 0 to 1000 and handle x positions on
 * the trim timeline, and parses typed times. The conversions go through thousandths of the
 * duration, so positions agree with the slider's resolution. For example, TimeToHandleX(2,500,000,
 * 10,000,000, 456) gives 124, and HandleXToSeekTime(124, 10,000,000, 456) gives 2,500,000 back.
 */
#include "gui/ClipGeometry.h"

#include <QStringList>
#include <cmath>

namespace ClipGeometry {

int TimeToHandleX(int64_t t, int64_t d, int w) {
    if (d <= 0)
        return Origin;
    // The thousandths are taken first and truncated, so every time within the same thousandth
    // lands on the same pixel.
    return static_cast<int>(int64_t(w) * (1000 * t / d) / 1000 + Origin);
}

int SliderToHandleX(int v, int w) {
    return w * v / 1000 + Origin;
}

int64_t HandleXToSeekTime(int x, int64_t d, int w) {
    if (w <= 0)
        return 0;
    const auto r = static_cast<int64_t>(std::nearbyint(double(x - Origin) * 1000.0 / double(w)));
    return d * r / 1000;
}

int64_t SliderToSeekTime(int v, int64_t d) {
    // A duration of zero gives 0 here, with no division by it.
    return d * v / SliderMax;
}

int SliderValueForPts(int64_t pts, int64_t d) {
    if (pts < 0 || d <= 0)
        return -1;
    return static_cast<int>(pts * SliderMax / d);
}

TTrimmedLine TrimmedLine(int leftX, int rightX) {
    TTrimmedLine line;
    // For example, with the left handle at 124 and the right at 300, Left is 124 + 6 + 6 = 136 and
    // Width is 300 + 6 - 136 - 6 = 164.
    line.Left = leftX + HandleWidth / 2 + 6;
    line.Width = rightX + HandleWidth / 2 - line.Left - 6;
    return line;
}

bool HandleMoveAllowed(TTrimSide side, int newX, int partnerX, int w) {
    const bool apart = side == TTrimSide::Start ? newX < partnerX : newX > partnerX;
    // Both ends of the timeline are excluded: x = 10 and x = w + 10 are refused.
    return apart && newX > Origin && newX < w + Origin;
}

std::optional<int64_t> TimeToMicroseconds(const QString& text, QString* error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    int values[3] = {0, 0, 0};
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) {
        const QString part = parts[i].trimmed();
        values[i] = part.toInt(&ok);
        // toInt accepts a leading sign, so signed parts are refused here. Together with the upper
        // limits below, this keeps every part non-negative.
        ok = ok && !part.isEmpty() && !part.startsWith(QLatin1Char('-')) &&
             !part.startsWith(QLatin1Char('+'));
    }
    ok = ok && values[0] <= 23 && values[1] <= 59 && values[2] <= 59;
    if (!ok) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid time").arg(text);
        return std::nullopt;
    }
    // For example, "01:02:03" gives 3,723,000 ms, which is 3,723,000,000 microseconds.
    const int64_t ms =
        int64_t(values[0]) * 3600000 + int64_t(values[1]) * 60000 + int64_t(values[2]) * 1000;
    return ms * 1000;
}

} // namespace ClipGeometry
