// The 2D affine transform's bilinear sampling (soft border) along one output row, four pixels a
// vector: each output pixel (x, y) samples the input at M^-1 of its centre with the arithmetic of
// the per-pixel loop in AffineTransform.cpp, in its order and in double (u = (px m0 + py m2) + m4,
// v alike; fx = u - 0.5; x0 = floor(fx); tx = fx - x0; the weights (1 - tx, tx) times (1 - ty, ty);
// the sums from 0 over the taps (0, 0), (1, 0), (0, 1), (1, 1), a tap of zero weight either way
// skipped), each lane the operations of one pixel with no fused operation, so the bits are the
// loop's. A pixel whose four taps all lie outside what the source holds is transparent (+0, as
// the loop gives it); one with some taps inside and some outside is handed to the caller's
// per-pixel form.
#pragma once

#include <cstddef>

namespace d2d {

// Where the taps come from: a float surface (four floats a pixel, red first; surface non-null),
// or an 8-bit bitmap's rows (rows non-null: rows[k] holds row top + k, each pixel's four bytes
// read as v / 255.0f, red first, the red and blue bytes swapped when swap is set).
struct AffineSource {
  const float* surface = nullptr;
  std::ptrdiff_t stride = 0;  // floats a row of the surface
  const unsigned char* const* rows = nullptr;
  bool swap = false;
  // What the source holds: columns [left, right) of rows [top, bottom); the surface's first
  // value is that of (left, top).
  long left = 0, top = 0, right = 0, bottom = 0;
};

// The pixels the row form leaves to the caller: called with each such pixel's x and its output.
using AffinePixel = void (*)(void* context, long x, float* out);

// Output pixels x = first .. first + count - 1 of the row whose centres are at py, into out (four
// floats a pixel), with inv the inverse matrix. Run only where ActiveIsa() == Isa::Avx2.
void AffineLinearRowAvx2(const double inv[6], double py, long first, long count, const AffineSource& source,
                         float* out, AffinePixel pixel, void* context);

}  // namespace d2d
