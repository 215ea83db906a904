// Grey-level erosion and dilation on the CPU: every sample becomes the minimum (erode) or maximum
// (dilate) of its channel over the square of offsets -s..+s in x and y, counting only pixels inside
// the image. The work per sample does not depend on s (running block minima and maxima, one pass
// along the rows and one down the columns). Every channel is treated alike, alpha included.
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"

// What a signed morphology size asks for: below 1 an erosion by the magnitude, else a dilation.
// The effect this stands in for takes sizes of 1 to 100 only; any other magnitude (0 included)
// leaves its default of 1.
struct MorphologyShape {
    bool dilate = false;
    int32_t radius = 1;
};
MorphologyShape MapMorphologySize(int32_t size);

// Which passes run: the fastest for the size (the default: up to a size of three the direct window
// of MinMaxFilterVector.h where ActiveIsa() is AVX2, else the block-wise SSE2 passes), or the
// one-line scalar passes, the reference the others must match.
enum class EMinMaxMembers { Best, Scalar };

// A new bitmap of the source's size and format with the shape applied; bit counts 8, 16, 24, 32 and
// 64. Empty for other layouts or when a bitmap or buffer cannot be made.
CDIBPtr ApplyMinMaxFilter(const CDIBPtr& source, const MorphologyShape& shape,
                          EMinMaxMembers members = EMinMaxMembers::Best);
