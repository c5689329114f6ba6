#pragma once
// The disc's kind, frame shape and conversion quality, as the job and the transcoder share them.

// Recordable disc formats; the smaller of the "-" and "+" formats so that a run fits either.
enum class TDiscType { DVD5, DVD9 };
// Frame shape of every title on a disc. Auto: decided at Start from the registered titles.
enum class TDiscAspect { Auto, Aspect4x3, Aspect16x9 };
// Speed of the conversion against its quality. Fast: the encoder tuned for speed. Best: up to
// about twice the time for a better picture at the same size.
enum class TQuality { Fast, Best };
