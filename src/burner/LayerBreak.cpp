/*
 * Picks the largest candidate on a 16-sector boundary within the allowed range, or reports
 * NoBoundary when none qualifies.
 */
#include "burner/LayerBreak.h"

namespace burner {

TLayerBreakPlan PlanLayerBreak(const std::vector<std::uint32_t>& Candidates,
                               std::uint32_t TotalSectors, std::uint32_t Layer0Capacity) {
    TLayerBreakPlan plan;
    if (TotalSectors <= Layer0Capacity)
        return plan;
    // Half rounded up: 1001 sectors give 501, so layer 0 is never the smaller layer.
    plan.Lowest = TotalSectors / 2 + TotalSectors % 2;
    // Rounds down to whole ECC blocks: a capacity of 100 gives 96.
    plan.Highest = Layer0Capacity / 16 * 16;
    plan.Kind = TLayerBreakPlan::NoBoundary;
    for (const std::uint32_t c : Candidates) {
        if (c % 16 != 0 || c < plan.Lowest || c > plan.Highest)
            continue;
        if (plan.Kind == TLayerBreakPlan::NoBoundary || c > plan.Sector) {
            plan.Kind = TLayerBreakPlan::AtSector;
            plan.Sector = c;
        }
    }
    return plan;
}

} // namespace burner
