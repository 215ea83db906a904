/*
 * Predicts the size an image has after its quarter turn, perspective or straightening, and crop,
 * and uses that to choose a reduced source size for a given box. FitSourceSizeToGeometry tries
 * ever smaller percentages of the source and sends each through GetGeometryOutputSize until the
 * result fits. Both return early when NeedsGeometryStage gives 0.
 */
#include "imaging/develop/geometry/GeometryFit.h"

#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"

namespace {

// The settings' quarter turn in degrees plus a RAW source's rotation.
int32_t QuarterAngle(const CDevelopParams& p, const DevelopInput& input)
{
    int32_t q = SettingsQuarterTurn(p);
    if (input.IsRaw != 0)
        q += input.RawInfo.m_nRawRotation;
    return q;
}

bool Fits(SIZE size, SIZE box)
{
    return size.cx <= box.cx && size.cy <= box.cy;
}

// trunc(side x percent / 100) with the product in 32-bit integers.
LONG Percent(LONG side, int32_t percent)
{
    return static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(side) * static_cast<uint32_t>(percent)) / 100);
}

}  // namespace

SIZE GetGeometryOutputSize(SIZE source, const CDevelopParams& params, const DevelopInput& input)
{
    if (NeedsGeometryStage(params, input) == 0)
        return source;
    SIZE size = source;
    const int32_t q = QuarterAngle(params, input);
    if (q != 0) {
        // Adding 360 first brings turns down to -360 into 0..359, so -90 becomes 270 and swaps the
        // sides as well.
        const int32_t a = (q + 360) % 360;
        if (a == 90 || a == 270)
            size = SIZE{size.cy, size.cx};
    }
    if (IsPerspectiveActive(params) != 0) {
        POINT corners[4];
        SIZE out;
        TransformImageCorners(size, params, corners, out);
        size = out;
    } else if (params.Rotation->Active != 0 && params.Rotation->StraightenAngle != 0.0) {
        size = GetRotatedBoundingSize(size, params.Rotation->StraightenAngle);
    }
    // The crop edges are fractions of the turned and rotated size, so this step has to come last.
    // Edges 0.25 and 0.75 on a width of 1001 give 500.5 + 0.5 = 501.
    if (IsCropActive(params) != 0) {
        const CDevelopCropParams& c = *params.Crop;
        size = SIZE{static_cast<LONG>((c.Right - c.Left) * size.cx + 0.5),
                    static_cast<LONG>((c.Bottom - c.Top) * size.cy + 0.5)};
    }
    return size;
}

SIZE FitSourceSizeToGeometry(SIZE box, SIZE source, const CDevelopParams& params, const DevelopInput& input)
{
    if (NeedsGeometryStage(params, input) == 0)
        return box;
    if (Fits(source, box))
        return source;
    SIZE previous = source;
    for (int32_t k = 1; k <= 99; ++k) {
        const SIZE candidate =
            k == 1 ? source : SIZE{Percent(source.cx, 101 - k), Percent(source.cy, 101 - k)};
        // The answer is the size tried just before the first one that fits: if 50 percent fits
        // first, 51 percent is returned. The 2 percent candidate of k = 99 is never stored, so 3
        // percent is the smallest answer.
        if (Fits(GetGeometryOutputSize(candidate, params, input), box))
            return previous;
        if (k < 99)
            previous = candidate;
    }
    return previous;
}
