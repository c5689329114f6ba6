#pragma once
// One source converted by the transcoder on the calling thread, as the media tests and the
// benchmarks need it.
#include "media/TranscodeOptions.h"

#include <QString>

// Converts `in` into `out` as an encoder's only task. Returns why it failed (the encoder's refusal
// or the task's error), empty when the output is complete.
QString ConvertOneTask(const QString& in, TInputOptions input, const QString& out,
                       TOutputOptions output);
