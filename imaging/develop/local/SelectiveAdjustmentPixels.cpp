#include "imaging/develop/local/SelectiveAdjustmentPixels.h"

namespace {

constexpr float kInverse255F = 0.003921569f;
constexpr double kInverse255 = 1.0 / 255.0;

// m x (1 / 255) in single precision, combined with the targeting byte by apply(w, t) when the
// adjustment has a targeting view.
template <class Apply>
float WeightWith(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y, Apply apply)
{
    const float w = m * kInverse255F;
    bool present;
    const uint8_t t = ReadTargetingByte(targeting, index, x, y, present);
    return present ? apply(w, t) : w;
}

// The weight of the overlay and white-balance routines: times t, then times 1 / 255.
float RoutineWeight(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y)
{
    return WeightWith(m, targeting, index, x, y, [](float w, uint8_t t) { return w * t * kInverse255F; });
}

}  // namespace

uint8_t ReadTargetingByte(const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y, bool& present)
{
    present = false;
    if (index < 0 || static_cast<size_t>(index) >= targeting.size() || !targeting[static_cast<size_t>(index)])
        return 255;
    const LockedMask& view = *targeting[static_cast<size_t>(index)];
    const int32_t width = view.Lock.width;
    const uint8_t* row = view.Rows(MaskStorageRow(view.Lock.height, y));
    if (row == nullptr || width <= 0)
        return 255;
    present = true;
    return row[std::clamp(x, 0, width - 1)];
}

float LocalWeightF(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y)
{
    return WeightWith(m, targeting, index, x, y, [](float w, uint8_t t) { return w * (t * kInverse255F); });
}

double LocalWeightD(uint8_t m, const LockedMaskList& targeting, int32_t index, int32_t x, int32_t y)
{
    double w = m * kInverse255;
    bool present;
    const uint8_t t = ReadTargetingByte(targeting, index, x, y, present);
    if (present)
        w = w * (t * kInverse255);
    return w;
}

void CollectLocalOverlayColors(const CLockedDIBArray& overlays, const std::vector<CSelectiveAdjustment>&,
                               const LockedMaskList& targeting, float* records, int32_t& count,
                               const LocalMaskRow* rows, int32_t x, int32_t y)
{
    if (!overlays.floats || !overlays.scratch[1])
        return;
    for (int32_t i = 0; i < overlays.count; ++i) {
        const uint8_t m = rows[i].At(x);
        const float saturation = overlays.floats[2 * static_cast<size_t>(i)];
        if (m == 0 || !(saturation > 0.0f))
            continue;
        const float w = RoutineWeight(m, targeting, overlays.scratch[1][i], x, y);
        if (!(w > 0.0f))
            continue;
        float* record = records + 3 * static_cast<size_t>(count);
        record[0] = overlays.floats[2 * static_cast<size_t>(i) + 1];
        record[1] = saturation;
        record[2] = w;
        ++count;
    }
}

void AccumulateLocalWhiteBalance(const CLockedDIBArray& list, const std::vector<CSelectiveAdjustment>& adjustments,
                                 const LockedMaskList& targeting, const double* table, double& r, double& g,
                                 double& b, const LocalMaskRow* rows, int32_t x, int32_t y)
{
    if (!list.scratch[0])
        return;
    for (int32_t i = 0; i < list.count; ++i) {
        const int32_t k = list.scratch[0][i];
        if (k < 0 || static_cast<size_t>(k) >= adjustments.size())
            continue;
        const CSelectiveAdjustment& a = adjustments[static_cast<size_t>(k)];
        if (a.Temp == 0 && a.Tint == 0)
            continue;
        const uint8_t m = rows[i].At(x);
        if (m == 0)
            continue;
        const float w = RoutineWeight(m, targeting, k, x, y);
        r += (table[3 * k] - 1.0) * w;
        g += (table[3 * k + 1] - 1.0) * w;
        b += (table[3 * k + 2] - 1.0) * w;
    }
}
