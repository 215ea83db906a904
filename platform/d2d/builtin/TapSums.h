// Weighted sums of float taps along rows or down columns, the inner loop of the layer's direct
// blurs (the shadow's passes): for each of `rows` output lines j and each of `count` columns x,
//
//   out[j outStep + x] = sum over i = 0 .. taps - 1 of w[i] base[j rowStep + (taps - 1 - i) step + x],
//
// summed in single precision from 0 in the order of i (0 + p_0, then + p_1, ...), each product
// w[i] times the value, with no fused operation. step 1 runs along a line; step = a row's floats runs
// down columns. A tap's sum is one lane's operations in that order whatever the form, so the
// forms give the same bits.
#pragma once

#include <cstddef>

namespace d2d {

// The baseline form (SSE2, four columns a vector), the reference.
void TapSumRows(const float* base, std::ptrdiff_t step, std::ptrdiff_t rowStep, const float* w, long taps, long rows,
                long count, float* out, std::ptrdiff_t outStep);

// The AVX2 form (eight columns a vector), run only where ActiveIsa() == Isa::Avx2.
void TapSumRowsAvx2(const float* base, std::ptrdiff_t step, std::ptrdiff_t rowStep, const float* w, long taps,
                    long rows, long count, float* out, std::ptrdiff_t outStep);

}  // namespace d2d
