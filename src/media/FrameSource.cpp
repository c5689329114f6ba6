/*
 * Runs a painter to make each frame of a painted input, and names such inputs. Frame paints on a
 * black RGB888 image and copies its rows out packed. FrameInputName builds the key=value name and
 * ParseFrameInputName reads it back with range checks.
 */
#include "media/FrameSource.h"

#include <QRegularExpression>
#include <cstring>

bool TFrameSource::Frame(const TInputFrameInfo& info, std::vector<uint8_t>* picture) const {
    // RGB888 scanlines are padded to 4 bytes (width 722: 2166 bytes of pixels, 2168 a line), which
    // is why rows are copied one at a time below.
    QImage image(info.Width, info.Height, QImage::Format_RGB888);
    image.fill(Qt::black);
    // Without a painter the result stays -1, so the input ends at the first frame.
    int32_t result = -1;
    if (FPaint) {
        QPainter canvas(&image);
        canvas.setClipRect(0, 0, info.Width, info.Height);
        try {
            result = FPaint(canvas, info);
        } catch (...) {
            // A painter that throws ends the input; the exception must not reach the codecs.
            result = -1;
        }
    }
    // Only negative results end the input; any value of 0 or more delivers the frame.
    if (result < 0)
        return false;
    // A null picture still runs the painter, so the caller learns only whether the input goes on.
    if (picture) {
        picture->resize(size_t(info.Width) * info.Height * 3);
        for (int y = 0; y < info.Height; ++y)
            memcpy(picture->data() + size_t(y) * info.Width * 3, image.constScanLine(y),
                   size_t(info.Width) * 3);
    }
    return true;
}

// For example (15, 1, 720, 576, 24) gives "r=15/1;s=720*576;bpp=24;t=Canvas".
QString FrameInputName(int rateNum, int rateDen, int width, int height, int bitsPerPixel) {
    return QStringLiteral("r=%1/%2;s=%3*%4;bpp=%5;t=Canvas")
        .arg(rateNum)
        .arg(rateDen)
        .arg(width)
        .arg(height)
        .arg(bitsPerPixel);
}

// Parts are split on ';' and empty ones skipped. Keys are trimmed and compared without case, and a
// repeated key overwrites the earlier value. Rate and size are required, bpp and t optional, and
// an unknown key fails. desc is written only on success.
bool ParseFrameInputName(const QString& name, TFrameInputDesc* desc, QString* errMsg) {
    auto fail = [&](const QString& why) {
        if (errMsg)
            *errMsg = QStringLiteral("Invalid frame input \"%1\": %2").arg(name, why);
        return false;
    };
    TFrameInputDesc result;
    bool haveRate = false, haveSize = false;
    const QStringList parts = name.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        // Catches both a part without '=' and one with an empty key.
        if (eq <= 0)
            return fail(QStringLiteral("\"%1\" is not a key=value pair").arg(part));
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("r")) {
            static const QRegularExpression re(QStringLiteral("^(\\d+)(?:/(\\d+))?$"));
            const auto m = re.match(value);
            ok = m.hasMatch();
            if (ok) {
                result.RateNum = m.captured(1).toInt(&ok);
                // A rate without a denominator means per 1. A denominator too large for int reads
                // as 0 and fails the check below. Up to 1000 frames a second pass, so 30000/1001
                // does.
                result.RateDen = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
                ok = ok && result.RateNum > 0 && result.RateDen > 0 &&
                     result.RateNum <= 1000 * result.RateDen;
            }
            haveRate = ok;
        } else if (key == QLatin1String("s")) {
            // Width and height may be joined by '*' or 'x', each from 16 to 4096.
            static const QRegularExpression re(QStringLiteral("^(\\d+)[*x](\\d+)$"));
            const auto m = re.match(value);
            ok = m.hasMatch();
            if (ok) {
                result.Width = m.captured(1).toInt();
                result.Height = m.captured(2).toInt();
                ok = result.Width >= 16 && result.Height >= 16 && result.Width <= 4096 &&
                     result.Height <= 4096;
            }
            haveSize = ok;
        } else if (key == QLatin1String("bpp")) {
            result.BitsPerPixel = value.toInt(&ok);
            ok = ok && (result.BitsPerPixel == 24 || result.BitsPerPixel == 32);
        } else if (key == QLatin1String("t")) {
            // Canvas is the only type accepted, in any letter case.
            ok = value.compare(QLatin1String("Canvas"), Qt::CaseInsensitive) == 0;
        } else {
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
        }
        if (!ok)
            return fail(QStringLiteral("bad value \"%1\" for \"%2\"").arg(value, key));
    }
    if (!haveRate || !haveSize)
        return fail(QStringLiteral("the rate and size are required"));
    if (desc)
        *desc = result;
    return true;
}
