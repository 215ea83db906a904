// The plan of the AVX2 reduction row's division (ImagePyramidRows.h), made before the row member is
// chosen. Baseline code, since it runs on any processor.
#include "imaging/filters/convolution/ImagePyramidRows.h"

bool PlanReduceDivision(uint32_t D, ReduceDivision& division)
{
    if (D == 0)
        return false;
    division.half = D / 2;
    division.shift = 0;
    uint32_t d = D;
    while (d % 2 == 0) {
        d /= 2;
        ++division.shift;
    }
    const uint64_t largest = (255 * static_cast<uint64_t>(D) + division.half) >> division.shift;
    if (largest > 0xFFFF)
        return false;
    if (d == 1) {
        division.multiplier = 0;
        division.post = 0;
        return true;
    }
    for (int32_t post = 15; post >= 0; --post) {
        const uint64_t scale = uint64_t{1} << (16 + post);
        const uint64_t m = (scale + d - 1) / d;
        if (m > 0xFFFF)
            continue;
        if (largest * (m * d - scale) < scale) {
            division.multiplier = static_cast<uint32_t>(m);
            division.post = post;
            return true;
        }
    }
    return false;
}
