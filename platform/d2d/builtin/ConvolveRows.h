// The convolve matrix's row of output pixels over all four premultiplied channels (ConvolveMatrix.cpp,
// PreserveAlpha off): pixel x of out is
//
//   (sum over the kernel's rows j, then its columns i, of k[j sx + i] rows[j][4 (x + i) ..]) / divisor + bias,
//
// the sum from 0 in that order in single precision, a product then a sum each tap, then held to
// [0, 1] (v > 0 ? min(v, 1) : 0 by MINPS and MAXPS) when clamp is set. Every lane takes those
// operations in that order, so the forms give the same bits.
#pragma once

namespace d2d {

// The AVX2 form (two pixels a vector), run only where ActiveIsa() == Isa::Avx2; the kernel's own
// loop (a pixel a vector) is the reference.
void ConvolveRowAvx2(const float* const* rows, const float* k, long sx, long sy, long width, float divisor, float bias,
                     bool clamp, float* out);

}  // namespace d2d
