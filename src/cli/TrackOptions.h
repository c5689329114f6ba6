#pragma once
// The command line's track options for the next file: which audio and subtitle streams go on the
// disc (--audio, --subtitles), subtitle files of the user's (--subtitle-file), the subtitle shown
// from the start (--show-subtitle) and the downmix to two channels (--stereo).
#include "model/Tracks.h"

#include <QString>
#include <functional>

enum class TTrackOption { NotOne, Taken, Refused };

// Takes `option` into `request` when it is a track option; `value` gives the option's value
// (false when there is none, with its own message). Refused with a message on a bad value; a
// subtitle file is read at once and refused with what is wrong in it.
TTrackOption TakeTrackOption(const QString& option, const std::function<bool(QString*)>& value,
                             TTrackRequest& request, QString* error);

// The options' lines of --help.
QString TrackOptionsUsage();
