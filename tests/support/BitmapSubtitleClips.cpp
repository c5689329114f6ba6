/*
 * Builds subtitle sources whose pictures are known to the pixel: the boxes are drawn with QImage
 * or written byte by byte, then passed to ffmpeg and spumux through RunProcess and MakeClip.
 * MakeBitmapSubtitleClip works in a fixed order: a plain PAL DVD clip, two box PNGs, an spumux XML
 * naming them and spumux muxing them in; then Matroska and DVB remuxes and a VobSub pair taken
 * from the muxed clip. MakePgsClip writes a PGS stream as raw segments and muxes it over a
 * generated picture. Later steps read the files earlier ones made.
 */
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
    // Palette index 0 is transparent, 1 is white and 2 is black. fill(0) leaves everything outside
    // the box clear.
    image.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // A pixel is border when it lies within 8 of any edge. For FirstBox (x 200 to 519),
            // columns 200 to 207 and 512 to 519 are black and 208 to 511 are white.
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
    // Rounds to whole milliseconds, so 3.0 s gives 3000 and then "00:00:03:000".
    const int ms = int(seconds * 1000 + 0.5);
    return QString::asprintf("%02d:%02d:%02d:%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                             ms % 1000)
        .toLatin1();
}

// The VobSub pair: the subpicture packets copied into an MPEG program stream (the .sub), and an
// index naming the 2048-byte pack each picture starts in.
bool MakeVobSub(const QString& mpg, const QString& idx, const QString& sub) {
    // The subpicture stream is copied unchanged into a VOB-format program stream, which becomes
    // the .sub half of the pair.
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
    // One packet is expected per box. Any other count writes no index.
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
        // ffprobe gives the byte position as a JSON string. It is rounded down to the start of its
        // 2048-byte pack and written as nine hex digits: pos 5000 becomes 4096, written
        // "000001000".
        const qint64 pos = packets[i].toObject()[QStringLiteral("pos")].toString().toLongLong();
        text += "timestamp: " + IdxTime(starts[i]) + ", filepos: " +
                QByteArray::number(pos / 2048 * 2048, 16).rightJustified(9, '0') + "\n";
    }
    return WriteText(idx, text);
}

// ---- PGS, written segment by segment ----

void Put16(QByteArray& b, int v) {
    // High byte first; only the low 16 bits of v are kept.
    b.append(char(v >> 8)).append(char(v & 0xff));
}

QByteArray Segment(int type, const QByteArray& data, double seconds) {
    // The segment header holds "PG", then the presentation time in 90 kHz ticks as four big-endian
    // bytes (1.0 s gives 90000), a zero decoding time, the segment type and the payload length.
    QByteArray s("PG");
    const quint32 pts = quint32(seconds * 90000);
    for (int shift : {24, 16, 8, 0})
        s.append(char((pts >> shift) & 0xff));
    s.append(4, '\0'); // decoding time stamp
    s.append(char(type));
    Put16(s, int(data.size()));
    return s + data;
}

// A presentation (objects: 0 clears the screen) with its window and the end of the display set.
QByteArray DisplaySet(double seconds, bool show, const QByteArray& palette,
                      const QByteArray& object) {
    const QRect box = PgsBox();
    QByteArray pcs;
    Put16(pcs, 1920);
    Put16(pcs, 1080);
    pcs.append(char(0x10)); // 23.976 frames a second
    Put16(pcs, show ? 0 : 1); // composition number
    // The composition state is 0x80 (epoch start) when showing and 0 when clearing. Then come the
    // palette-update flag and palette id 0, then the object count: 1 when showing, 0 when
    // clearing.
    pcs.append(char(show ? 0x80 : 0x00)).append(char(0)).append(char(0)).append(char(show ? 1 : 0));
    if (show) {
        Put16(pcs, 0);                  // object 0
        pcs.append(char(0)).append(char(0)); // window 0, not cropped
        Put16(pcs, box.x());
        Put16(pcs, box.y());
    }
    // The window segment holds one window, id 0, placed and sized exactly as the box.
    QByteArray wds(1, char(1));
    wds.append(char(0));
    Put16(wds, box.x());
    Put16(wds, box.y());
    Put16(wds, box.width());
    Put16(wds, box.height());
    // Segment types are 0x16 presentation, 0x17 window, 0x14 palette, 0x15 object and 0x80 end.
    // Palette and object are sent only when something is shown.
    QByteArray set = Segment(0x16, pcs, seconds) + Segment(0x17, wds, seconds);
    if (show)
        set += Segment(0x14, palette, seconds) + Segment(0x15, object, seconds);
    return set + Segment(0x80, {}, seconds);
}

// The box run-length coded: colour 1 white, 2 black.
QByteArray BoxObject() {
    const QRect box = PgsBox();
    QByteArray rle;
    // Each run is four bytes: a zero escape, then 0xC0 with the top bits of the 14-bit length (the
    // long form with a colour), then the low length byte and the colour index.
    auto run = [&rle](int length, int colour) {
        rle.append(char(0));
        rle.append(char(0xC0 | (length >> 8)));
        rle.append(char(length & 0xff));
        rle.append(char(colour));
    };
    for (int y = 0; y < box.height(); ++y) {
        // The top and bottom 12 rows are black right across. Every other row is 12 black, width
        // minus 24 white, 12 black; for the 960-wide box that is 12, 936, 12.
        if (y < 12 || y >= box.height() - 12) {
            run(box.width(), 2);
        } else {
            run(12, 2);
            run(box.width() - 24, 1);
            run(12, 2);
        }
        // Two zero bytes end each line.
        rle.append(char(0)).append(char(0));
    }
    QByteArray ods;
    Put16(ods, 0);
    ods.append(char(0)).append(char(0xC0));
    // The object header holds id 0, version 0 and 0xC0 for a single first-and-last fragment. Its
    // 24-bit data length also counts the 4 bytes of width and height.
    const int length = int(rle.size()) + 4;
    ods.append(char(length >> 16)).append(char((length >> 8) & 0xff)).append(char(length & 0xff));
    Put16(ods, box.width());
    Put16(ods, box.height());
    return ods + rle;
}

} // namespace

QString MakePgsClip(const QString& dir) {
    QByteArray palette;
    palette.append(char(0)).append(char(0)); // palette 0, version 0
    // Palette entries are id, Y, Cr, Cb and alpha. Id 1 is white (Y 235) and id 2 is black (Y 16);
    // both are opaque with neutral chroma.
    const char entries[][5] = {{1, char(235), char(128), char(128), char(255)},
                               {2, 16, char(128), char(128), char(255)}};
    for (const auto& e : entries)
        palette.append(e, 5);
    const QString sup = dir + QStringLiteral("/pgs.sup");
    // The empty screen at 0 s first: ffmpeg counts each input's times from its first packet.
    if (!WriteText(sup, DisplaySet(0.0, false, palette, {}) +
                            DisplaySet(1.0, true, palette, BoxObject()) +
                            DisplaySet(2.0, false, palette, {})))
        return QString();
    // The generated picture lasts 4 s, so the clearing at 2 s falls inside it. Video is encoded to
    // mpeg4 and the subtitles are copied.
    return MakeClip(dir, QStringLiteral("pgs.mkv"),
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=s=640x360:r=25:d=4"), QStringLiteral("-i"), sup,
                     QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                     QStringLiteral("1:s"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                     QStringLiteral("-c:s"), QStringLiteral("copy")});
}

TBitmapSubtitleClip MakeBitmapSubtitleClip(const QString& dir) {
    TBitmapSubtitleClip c;
    // The plain clip is 5 s of 720x576, 25 fps test picture with a sine tone, encoded by ffmpeg's
    // pal-dvd target as a 4:3 MPEG-2 program stream.
    const QString plain = MakeClip(
        dir, QStringLiteral("plain.mpg"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=s=720x576:r=25:d=5"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=d=5"), QStringLiteral("-target"),
         QStringLiteral("pal-dvd"), QStringLiteral("-aspect"), QStringLiteral("4:3")});
    const QString xml = dir + QStringLiteral("/boxes.xml");
    // Times go into the XML with two decimals (1.00, 2.00, 3.00, 4.00). Each image path is dir
    // followed by the file name, through %5.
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
    // A zero exit alone is not enough: spumux's standard error must also report that two subtitles
    // were added.
    if (!spumux.Ok() || !spumux.Err.contains("2 subtitles added")) {
        qWarning("spumux failed: %s", spumux.Err.constData());
        return c;
    }
    // From here on each file is made on its own. A failed remux leaves only that path empty, and
    // the others are still returned.
    c.Mpg = dir + QStringLiteral("/clip.mpg");
    c.Mkv = MakeClip(dir, QStringLiteral("clip.mkv"),
                     {QStringLiteral("-i"), c.Mpg, QStringLiteral("-map"), QStringLiteral("0:v"),
                      QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c"),
                      QStringLiteral("copy")});
    // Only the video is copied; ffmpeg re-encodes the subtitles as DVB subtitles.
    c.DvbMkv = MakeClip(dir, QStringLiteral("clip-dvb.mkv"),
                        {QStringLiteral("-i"), c.Mpg, QStringLiteral("-map"), QStringLiteral("0:v"),
                         QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c:v"),
                         QStringLiteral("copy"), QStringLiteral("-c:s"), QStringLiteral("dvbsub")});
    const QString idx = dir + QStringLiteral("/clip.idx"), sub = dir + QStringLiteral("/clip.sub");
    if (MakeVobSub(c.Mpg, idx, sub)) {
        c.Idx = idx;
        c.Sub = sub;
    } else {
        // Idx and Sub stay empty, while Mpg, Mkv and DvbMkv are returned as made.
        qWarning("cannot make the VobSub pair in %s", qPrintable(dir));
    }
    return c;
}
