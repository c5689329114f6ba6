#pragma once
// Sources with subtitles drawn as pictures, made from pictures whose pixels are known: two boxes
// (white, a black border 8 pixels wide) multiplexed by spumux as DVD subpictures into a 5-second
// 4:3 PAL clip, then carried as users meet them: in Matroska (dvd_subtitle), as DVB subtitles
// re-encoded by ffmpeg, and as a VobSub pair.
#include <QRect>
#include <QString>

struct TBitmapSubtitleClip {
    QString Mpg;    // clip.mpg: 720x576 4:3 PAL MPEG-2 with the DVD subpicture stream
    QString Mkv;    // clip.mkv: picture (stream 0) and dvd_subtitle (stream 1)
    QString DvbMkv; // clip-dvb.mkv: picture (stream 0) and dvb_subtitle (stream 1)
    QString Idx;    // clip.idx + clip.sub beside it: the same pictures, language "de"
    QString Sub;
};

// The boxes, in the 720x576 frame, and when they show (seconds of the clip).
constexpr double kFirstBoxStart = 1.0, kFirstBoxEnd = 2.0;
constexpr double kSecondBoxStart = 3.0, kSecondBoxEnd = 4.0;
inline QRect FirstBox() {
    return QRect(200, 440, 320, 72);
}
inline QRect SecondBox() {
    return QRect(96, 64, 200, 64);
}

// Makes every file in dir; empty paths where a step failed (a warning says which).
TBitmapSubtitleClip MakeBitmapSubtitleClip(const QString& dir);

// A PGS (Blu-ray) subtitle stream drawn for a 1920x1080 frame over a 640x360 picture, in
// Matroska (pgs.mkv: picture stream 0, hdmv_pgs_subtitle stream 1): one box, white in a black
// border 12 pixels wide, shown from 1 s to 2 s and then cleared by the stream.
inline QRect PgsBox() {
    return QRect(480, 900, 960, 108);
}
QString MakePgsClip(const QString& dir);
