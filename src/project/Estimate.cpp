/*
 * Estimates the disc image size from the titles' trimmed lengths and builds the burner's speed
 * list, rounding every derived value half to even through RoundHalfEven.
 */
#include "project/Estimate.h"

#include <QLocale>
#include <algorithm>
#include <cfenv>
#include <cmath>

long long RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is to-nearest-even unless changed.
    const int mode = std::fegetround();
    // The mode is switched only when it differs and is put back afterwards, so callers see no
    // change; 2.5 gives 2 and 3.5 gives 4.
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return static_cast<long long>(r);
}

TEstimate EstimateOutputSize(const TVideoFiles& files, int discType) {
    TEstimate e;
    double total = 0;
    for (const TVideoFile& f : files) {
        // Trimmed lengths are in µs, and the division keeps whole seconds only, so 59.9 s counts
        // as 59.
        const int64_t s = f.TrimmedLength / 1000000;
        if (s < 0) {
            // A negative length can only come from a damaged title; stop summing here.
            e.Failed = true;
            break;
        }
        total = total + static_cast<double>(s) * 250 + static_cast<double>(s) * 56;
    }
    // Example for one hour: 3600 × (250 + 56) = 1,101,600 kB, / 1024 = 1075.78, rounded to 1076,
    // plus 20 gives 1096 MB.
    e.Size = static_cast<int>(RoundHalfEven(total / 1024) + 20);
    const int capacity = DiscCapacity[discType == 1 ? 1 : 0];
    e.Overflow = capacity < e.Size ? e.Size - capacity : 0;
    return e;
}

int OverflowGaugeMaximum(int capacity, int sizeWidth, int overflowWidth) {
    const double ratio =
        sizeWidth > 0 && overflowWidth > 0 ? double(sizeWidth) / overflowWidth : 5.0;
    // Example: capacity 4482 with gauges 500 and 100 pixels wide gives a ratio of 5, and 4482 / 5
    // = 896.4 becomes 896.
    return static_cast<int>(std::max<long long>(1, RoundHalfEven(capacity / ratio)));
}

double SpeedUnit(int medium) {
    if (medium >= 4 && medium <= 12)
        return 1385.0;
    if (medium >= 13 && medium <= 19)
        return 4495.5;
    return 176.46;
}

QStringList SpeedListEntries(int medium, int maxWriteSpeed, const std::function<int(int request)>& setSpeed) {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const double u = SpeedUnit(medium);
    QStringList entries;
    // Example for a DVD whose maximum is 11080 KB/s: 11080 / 1385 = 8, so 8x down to 1x are
    // requested, the first as 8 × 1385 = 11080.
    for (long long n = RoundHalfEven(maxWriteSpeed / u); n >= 1; --n) {
        const long long request = RoundHalfEven(double(n) * u);
        if (request > 65535)
            continue;
        const int ws = setSpeed(static_cast<int>(request));
        const QString entry = QString::number(RoundHalfEven(ws / u)) + QStringLiteral("x (") + locale.toString(ws) +
                              QStringLiteral(" KB/s)");
        // When two requests come back as the same reported speed, only the first entry is kept.
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}
