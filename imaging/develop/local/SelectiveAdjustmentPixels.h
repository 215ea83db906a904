// What the tone passes ask of the local adjustments at one pixel: the weight of an adjustment
// there (its mask value, times its pixel-targeting value when it has a targeting mask), the colour
// overlays that cover the pixel and the sum of the local white balances.
//
// The lists are those of the Collect family (CLockedDIBArray, settings/DevelopParams.h); per row
// the caller hands the row of each entry's mask with that mask's width, and the targeting views
// of LockAdjustmentTargetingMasks (one per adjustment, empty where there is none). Every read is
// held inside the mask it reads. The routines only read; each thread passes its own outputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/LockedDIBArray.h"
#include "imaging/develop/settings/SelectiveAdjustment.h"
#include "imaging/filters/framework/FilterRows.h"

// One collected adjustment's mask at the current row: its bytes and its width.
struct LocalMaskRow {
    const uint8_t* bytes = nullptr;
    int32_t width = 0;

    // The byte at column x held inside the row; 0 without a row.
    uint8_t At(int32_t x) const
    {
        if (bytes == nullptr || width <= 0)
            return 0;
        return bytes[std::clamp(x, 0, width - 1)];
    }
};

// The storage row of a mask of that height for image row y (counted from the top), held inside.
inline int32_t MaskStorageRow(int32_t height, int32_t y)
{
    return std::clamp(height - y - 1, 0, std::max(height - 1, 0));
}

// The targeting byte of adjustment index at column x, image row y; 255 when it has no targeting
// view (so that it does not change the weight), 0 outside the list.
uint8_t ReadTargetingByte(const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y, bool& present);

// Weight m / 255 of a mask byte, times t / 255 with the adjustment's targeting byte t at (x, y):
// in single precision (1 / 255 as 0.003921569), and in double precision. (The two routines below
// form theirs as (m / 255 x t) / 255 in single precision.)
float LocalWeightF(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y);
double LocalWeightD(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y);

// Appends (overlay hue, overlay saturation, weight) to records at count for every entry of the
// overlay list (CollectTuningOverlayColors) whose mask byte at x is not 0, whose saturation is
// above 0 and whose weight is above 0.
void CollectLocalOverlayColors(const CLockedDIBArray& overlays, const std::vector<CSelectiveAdjustment>& adjustments,
                               const LockedMaskList& targeting, float* records, int32_t& count,
                               const LocalMaskRow* rows, int32_t x, int32_t y);

// Adds (table[3k + c] - 1) x weight to the three multipliers for every entry of the list
// (CollectTuningMasks, adjustment index k) whose adjustment has a temperature or a tint and whose
// mask byte at x is not 0.
void AccumulateLocalWhiteBalance(const CLockedDIBArray& list, const std::vector<CSelectiveAdjustment>& adjustments,
                                 const LockedMaskList& targeting, const double* table, double& r, double& g,
                                 double& b, const LocalMaskRow* rows, int32_t x, int32_t y);
