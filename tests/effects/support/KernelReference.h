// Fast kernels against their plain references: an input surface of the pixels that tell them
// apart, and both forms drawn over it and compared bit for bit.
#pragma once

#include <cstddef>

#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Surface.h"

namespace effecttest {

// Every premultiplied byte pixel (colour at most alpha) once per channel, then byte pixels whose
// channels vary apart with every eleventh almost a byte pixel (colour above alpha, levels past 1,
// next to a byte level, negative zero), then byte pixels and 16-bit levels and the odd values
// (colour above alpha, negative zero, NaN, infinities, negative and over-range levels, denormals),
// over rect.
void FillKernelInputs(d2d::Surface& s, const D2D1_RECT_L& rect);

// Draws kernel over input (one input, covering rect) with the constants, once as the reference
// and three times in its fast form (the second finds what the first left per thread, the third
// runs on one thread), and reports every float that differs (the first few as failures, named by
// what); answers how many differed. The output covers input's rectangle, or output when given
// (which may reach past the input's, where the input is transparent).
size_t CountDifferencesFromReference(const d2d::Kernel& kernel, const d2d::Surface& input, const void* constants,
                                     size_t bytes, const char* what, const D2D1_RECT_L* output = nullptr);

}  // namespace effecttest
