#include "support/BitmapSubtitleClips.h"

#include "support/Clips.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A frame-sized four-colour picture with one box: white inside a black border.
bool WriteBox(const QString& path, const QRect& box) {
    QImage image(720, 576, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool border = x < box.left() + 8 || x > box.right() - 8 || y < box.top() + 8 ||
                                y > box.bottom() - 8;
            image.setPixel(x, y, border ? 2 : 1);
        }
    return image.save(path, "PNG");
}

bool WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// "00:00:01:000": a VobSub index's time.
QByteArray IdxTime(double seconds) {
    const int ms = int(seconds * 1000 + 0.5);
    return QString::asprintf("%02d:%02d:%02d:%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                             ms % 1000)
        .toLatin1();
}

// The VobSub pair: the subpicture packets copied into an MPEG program stream (the .sub), and an
// index naming the 2048-byte pack each picture starts in.
bool MakeVobSub(const QString& mpg, const QString& idx, const QString& sub) {
    if (MakeClip(QFileInfo(sub).absolutePath(), QFileInfo(sub).fileName(),
                 {QStringLiteral("-i"), mpg, QStringLiteral("-map"), QStringLiteral("0:s:0"),
                  QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                  QStringLiteral("vob")})
            .isEmpty())
        return false;
    const TProcessResult probe = RunProcess(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                    QStringLiteral("-show_packets"), QStringLiteral("-of"),
                                    QStringLiteral("json"), sub});
    const QJsonArray packets =
        QJsonDocument::fromJson(probe.Out).object()[QStringLiteral("packets")].toArray();
    if (!probe.Ok() || packets.size() != 2)
        return false;
    QByteArray text = "# VobSub index file, v7 (do not modify this line!)\n"
                      "size: 720x576\n"
                      "palette: 000000, ffffff, 000000, 808080, 000000, 000000, 000000, 000000, "
                      "000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\n"
                      "langidx: 0\n\n"
                      "id: de, index: 0\n";
    const double starts[] = {kFirstBoxStart, kSecondBoxStart};
    for (int i = 0; i < 2; ++i) {
        const qint64 pos = packets[i].toObject()[QStringLiteral("pos")].toString().toLongLong();
        text += "timestamp: " + IdxTime(starts[i]) + ", filepos: " +
                QByteArray::number(pos / 2048 * 2048, 16).rightJustified(9, '0') + "\n";
    }
    return WriteText(idx, text);
}

} // namespace

TBitmapSubtitleClip MakeBitmapSubtitleClip(const QString& dir) {
    TBitmapSubtitleClip c;
    const QString plain = MakeClip(
        dir, QStringLiteral("plain.mpg"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=s=720x576:r=25:d=5"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=d=5"), QStringLiteral("-target"),
         QStringLiteral("pal-dvd"), QStringLiteral("-aspect"), QStringLiteral("4:3")});
    const QString xml = dir + QStringLiteral("/boxes.xml");
    if (plain.isEmpty() || !WriteBox(dir + QStringLiteral("/box1.png"), FirstBox()) ||
        !WriteBox(dir + QStringLiteral("/box2.png"), SecondBox()) ||
        !WriteText(xml, QStringLiteral("<subpictures><stream>\n"
                                       "<spu start=\"%1\" end=\"%2\" image=\"%5/box1.png\"/>\n"
                                       "<spu start=\"%3\" end=\"%4\" image=\"%5/box2.png\"/>\n"
                                       "</stream></subpictures>\n")
                            .arg(kFirstBoxStart, 0, 'f', 2)
                            .arg(kFirstBoxEnd, 0, 'f', 2)
                            .arg(kSecondBoxStart, 0, 'f', 2)
                            .arg(kSecondBoxEnd, 0, 'f', 2)
                            .arg(dir)
                            .toUtf8())) {
        qWarning("cannot make the plain clip or the pictures in %s", qPrintable(dir));
        return c;
    }
    // spumux reads the clip on its standard input and writes the result on its standard output.
    const TProcessResult spumux = RunProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("spumux -m dvd -s 0 \"$0\" < \"$1\" > \"$2\""), xml,
         plain, dir + QStringLiteral("/clip.mpg")},
        120000, {QStringLiteral("VIDEO_FORMAT=PAL")});
    if (!spumux.Ok() || !spumux.Err.contains("2 subtitles added")) {
        qWarning("spumux failed: %s", spumux.Err.constData());
        return c;
    }
    c.Mpg = dir + QStringLiteral("/clip.mpg");
    c.Mkv = MakeClip(dir, QStringLiteral("clip.mkv"),
                     {QStringLiteral("-i"), c.Mpg, QStringLiteral("-map"), QStringLiteral("0:v"),
                      QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c"),
                      QStringLiteral("copy")});
    c.DvbMkv = MakeClip(dir, QStringLiteral("clip-dvb.mkv"),
                        {QStringLiteral("-i"), c.Mpg, QStringLiteral("-map"), QStringLiteral("0:v"),
                         QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c:v"),
                         QStringLiteral("copy"), QStringLiteral("-c:s"), QStringLiteral("dvbsub")});
    const QString idx = dir + QStringLiteral("/clip.idx"), sub = dir + QStringLiteral("/clip.sub");
    if (MakeVobSub(c.Mpg, idx, sub)) {
        c.Idx = idx;
        c.Sub = sub;
    } else {
        qWarning("cannot make the VobSub pair in %s", qPrintable(dir));
    }
    return c;
}
