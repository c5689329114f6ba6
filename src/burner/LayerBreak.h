#pragma once
// Where a double layer DVD+R changes layers. A DVD-Video player refocuses on layer 1 at a cell
// boundary without a visible pause only when the cell starts exactly on layer 1, so layer 0 must
// end right before a cell's first sector. Layer 0 must hold at least half of the data.
// Layer 0's size is sent as the L0 Data Zone Capacity of SEND DVD STRUCTURE format 20h (Layer
// Boundary Information, MMC-5). DVD+R DL records in ECC blocks of 16 sectors (ECMA-364, as for
// every DVD format), and the capacity is a whole number of them: a drive given any other value
// refuses it or rounds it up to the next block, which would move the layer change off the cell.
#include <cstdint>
#include <string>
#include <vector>

namespace burner {

struct TLayerBreakPlan {
    enum TKind {
        NotNeeded,  // everything fits on layer 0
        AtSector,   // layer 0 ends before Sector
        NoBoundary, // no allowed sector between Lowest and Highest
    };
    TKind Kind = NotNeeded;
    std::uint32_t Sector = 0;
    // The sectors layer 1 may start at: Lowest keeps layer 1 no larger than layer 0, Highest is
    // the end of layer 0's capacity.
    std::uint32_t Lowest = 0, Highest = 0;
};

// Picks the last of the candidates (sectors where layer 1 may start, in any order) that lies on
// an ECC block boundary and keeps both layers within their rules. Layer0Capacity is the
// number of sectors layer 0 holds.
TLayerBreakPlan PlanLayerBreak(const std::vector<std::uint32_t>& Candidates,
                               std::uint32_t TotalSectors, std::uint32_t Layer0Capacity);

} // namespace burner
