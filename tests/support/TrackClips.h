#pragma once
// A source with several tracks, as users have them: tracks.mkv holds a picture (stream 0), stereo
// AAC in English (1, the default), AC-3 5.1 in German (2, titled "Deutsch 5.1") and an English SRT
// stream (3); tracks.de.srt lies beside it.
#include <QString>

// Makes both files in dir; the MKV's path, or empty when ffmpeg failed.
QString MakeTracksClip(const QString& dir);
// A clip with `count` audio streams (1..count) and no subtitles: nine.mkv.
QString MakeManyAudioClip(const QString& dir, int count);
// Writes a small valid SRT file and returns its path.
QString WriteSrt(const QString& path);
