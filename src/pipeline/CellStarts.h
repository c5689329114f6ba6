#pragma once
// The sectors of a laid-out disc image at which a cell of the video starts: the places where a
// double layer disc may change layers without breaking the picture.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace burner {
class TDiscBurner;
}

// dvdFolder holds the authored VIDEO_TS that the burner's prepared layout carries as
// \VIDEO_TS. Reads every title set's cell address table and places each cell in the image
// through the position of the title set's VOB files. Null, with the reason in error, when an
// IFO cannot be read or a VOB file is missing from the layout.
std::optional<std::vector<std::uint32_t>> VideoCellStarts(const QString& dvdFolder,
                                                          const burner::TDiscBurner& burner,
                                                          QString* error = nullptr);
