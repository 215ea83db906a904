/*
 * Three independent calculations on plain values that keep no state between calls. Two fill sample
 * tables; the third decides whether a look-up table can be used before its bitmap is laid out.
 */
#include "imaging/layers/adjustments/AdjustmentLayerTables.h"

std::vector<float> MakeIdentityCurveTable()
{
    std::vector<float> table(kCurveTableSize);
    for (size_t i = 0; i < kCurveTableSize; ++i)
        table[i] = static_cast<float>(i) * 0.003921568859368563f;
    table[kCurveTableSize - 1] = 1.0f;
    return table;
}

// With 3 levels s is 0.5 and t is 25: entries 1 to 50 stay 0, entries 51 to 98 are 0.5, and entry
// 99 is set to 1.
std::array<float, kPosterizeTableSize> BuildPosterizeTable(int32_t levels)
{
    const int32_t used = levels < 2 ? 2 : levels;
    const float s = 1.0f / static_cast<float>(used - 1);
    const float t = s * s * 100.0f;
    std::array<float, kPosterizeTableSize> table{};
    table[0] = 0.0f;
    int32_t k = 0;
    for (size_t i = 1; i + 1 < kPosterizeTableSize; ++i) {
        if (static_cast<float>(i) * s > static_cast<float>(k + 1) * t)
            ++k;
        table[i] = static_cast<float>(k) * s;
    }
    table[kPosterizeTableSize - 1] = 1.0f;
    return table;
}

ColorLUTLayout GetColorLUTLayout(int32_t extent, size_t dataFloats)
{
    bool usable = extent >= 2 && extent <= kColorLUTMaxEdge;
    if (usable) {
        const size_t edge = static_cast<size_t>(extent);
        // Dividing step by step avoids forming 3 x edge^3. For edge 2, 24 floats give 2 and pass,
        // while 23 give 1 and fail.
        usable = dataFloats / 3 / edge / edge >= edge;
    }
    const UINT32 edge = static_cast<UINT32>(usable ? extent : kColorLUTIdentityEdge);
    return ColorLUTLayout{edge, Choose3DLUTTileGrid(edge), !usable};
}
