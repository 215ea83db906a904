#include "imaging/filters/ResampleHighQuality.h"

// The passes of the high-quality path are not in this build yet: every method-7 run of at least
// 8 x 8 fails, and CResample gives an empty bitmap for it.
int32_t ResampleHighQuality(CDIBPtr, CDIBPtr, double, int32_t, ProgressCallback, void*)
{
    return 0;
}
