/*
 * Writes a two-cue SRT and builds MKV test clips by handing ffmpeg arguments to MakeClip.
 * MakeTracksClip first writes inner.srt, which is muxed in as input 3, and tracks.de.srt, which
 * stays beside the clip as a sidecar.
 */
#include "support/TrackClips.h"

#include "support/Clips.h"

#include <QDir>
#include <QFile>

QString WriteSrt(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("1\n00:00:00,200 --> 00:00:00,800\nHello\n\n"
            "2\n00:00:01,000 --> 00:00:01,500\nWorld\n");
    return path;
}

QString MakeTracksClip(const QString& dir) {
    // An empty path from WriteSrt means the file could not be opened, and the clip is not built.
    const QString inner = WriteSrt(QDir(dir).filePath(QStringLiteral("inner.srt")));
    if (inner.isEmpty() || WriteSrt(QDir(dir).filePath(QStringLiteral("tracks.de.srt"))).isEmpty())
        return QString();
    // Input 0 is a 2 s test picture, and inputs 1 and 2 are 2 s tones at 440 Hz and 220 Hz.
    QStringList args =
        QStringLiteral("-f lavfi -i testsrc=s=160x120:r=25:d=2 -f lavfi -i "
                       "sine=f=440:d=2:sample_rate=48000 -f lavfi -i "
                       "sine=f=220:d=2:sample_rate=48000")
            .split(QLatin1Char(' '));
    // Splitting on spaces makes each option its own argument. The title is appended separately
    // because its value, "Deutsch 5.1", contains a space that the split would break apart.
    args << QStringLiteral("-i") << inner
         << QStringLiteral("-map 0:v -map 1:a -map 2:a -map 3:s -c:v mpeg4 -c:a:0 aac -ac:a:0 2 "
                           "-c:a:1 ac3 -ac:a:1 6 -b:a:1 448k -c:s srt "
                           "-metadata:s:a:0 language=eng -metadata:s:a:1 language=ger "
                           "-metadata:s:s:0 language=eng -disposition:a:0 default "
                           "-disposition:a:1 0")
                .split(QLatin1Char(' '))
         << QStringLiteral("-metadata:s:a:1") << QStringLiteral("title=Deutsch 5.1");
    return MakeClip(dir, QStringLiteral("tracks.mkv"), args);
}

QString MakeManyAudioClip(const QString& dir, int count) {
    QStringList args = QStringLiteral("-f lavfi -i testsrc=s=160x120:r=25:d=1 -f lavfi -i "
                                      "sine=f=440:d=1:sample_rate=48000 -map 0:v")
                           .split(QLatin1Char(' '));
    // Each map repeats the same 440 Hz tone, so count 3 gives three identical AAC streams. The
    // file is named nine.mkv whatever count is.
    for (int i = 0; i < count; ++i)
        args << QStringLiteral("-map") << QStringLiteral("1:a");
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a")
         << QStringLiteral("aac");
    return MakeClip(dir, QStringLiteral("nine.mkv"), args);
}
