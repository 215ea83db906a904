// Steps the develop drivers share: red eye, the eight-bit conversion keeping the flag word, the
// deep copy that keeps a cache from being handed out, a crop, and the plain Normal placement of a
// composite.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/filters/composite/Composite.h"

class CDevelopParams;
struct DevelopInput;

// region: where the working bitmap lies in the target frame; base: the size the eye positions are
// fractions of (through the geometry); target: the size of the frame region lies in. The RAW
// description's turn and mirror come from the input. inPlace: the filter may write into the
// working bitmap. The corrected bitmap, or empty on failure.
CDIBPtr RunRedEyeStep(const CDIBPtr& working, const CDevelopParams& params, const DevelopInput& input,
                      const RECT& region, SIZE base, SIZE target, int32_t inPlace);

// ConvertTo8BitsPerChannel in place; the flag word stays. False on failure.
bool ConvertTo8BitsKeepingFlags(CDIBPtr& working);
// The result itself, or a deep copy of it when it is the cache's bitmap (empty when no copy can be
// made).
CDIBPtr NotTheCache(CDIBPtr result, const CDIBPtr& cache);
// CCrop of the rectangle with the parameters' progress callback (null: none).
CDIBPtr CropStep(const CDIBPtr& source, const RECT& rect, const CDevelopParams* progress = nullptr);
// A composite in Normal mode at 100 % placed at (x, y), colour only.
CompositeParams NormalPlacement(LONG x, LONG y);

inline bool SameSize(SIZE a, SIZE b)
{
    return a.cx == b.cx && a.cy == b.cy;
}
