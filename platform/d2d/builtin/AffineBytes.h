// The 2D affine transform's bilinear sampling (soft border) of an 8-bit bitmap made straight into
// the bytes of an 8-bit premultiplied target, eight pixels a vector, each byte exactly the one
// Bitmap::EncodeRow makes of the float the exact row form (AffineRows.h) gives there.
//
// The exact byte of a channel is q(acc) = int(fl32(fl32(clamp01(float(acc)) * 255) + 0.5)), acc
// the double sum of the four products w_t * double(v_t / 255.0f) (v_t the taps' bytes, w_t the
// double weights). q is non-decreasing in acc and equals floor(255 acc + 0.5) but within a small
// distance of the half steps. Here the taps and weights are found with the exact form's double
// arithmetic, and then S = sum of float(w_t) * v_t in single precision stands for 255 acc: where
// S lies at least a margin away from every half step, floor(S + 0.5) is the exact byte; the other
// pixels are handed to the caller's exact form. The error bounds behind the margin are worked out
// in AffineBytesVector.cpp.
#pragma once

#include "platform/d2d/builtin/AffineRows.h"

#include <cstddef>
#include <cstdint>

namespace d2d {

// The margin of the byte road, in units of a byte step (S must lie at least this far from k + 1/2
// for every whole k).
constexpr float kAffineByteMargin = 1.0f / 512;

// A pixel the byte form leaves to the caller: its four bytes, in the target's order, into out.
using AffineBytePixel = void (*)(void* context, long x, unsigned char* out);

// What a row of the byte form did: pixels whose bytes the sums gave, and pixels whose taps are all
// inside but whose sums lay within the margin of a half step (handed to the caller).
struct AffineByteCounts {
  uint64_t certified = 0, uncertain = 0;
};

// Output pixels x = first .. first + count - 1 of the row whose centres are at py, four bytes each
// into out, with inv the inverse matrix and source an 8-bit bitmap's rows (source.rows, its swap
// ignored); reorder when the target's red and blue bytes are in each other's places in the
// source's order (one of them B8G8R8A8, the other R8G8B8A8); pitch, when not 0, the bytes from
// each of source's rows to the next (every tap then within 2^31 bytes of the first row's). A pixel with every tap outside what
// the source holds is transparent (0 bytes); any pixel with some taps outside, or whose sums lie
// within margin of a half step, goes to pixel. Run only where ActiveIsa() == Isa::Avx2.
void AffineLinearBytesAvx2(const double inv[6], double py, long first, long count, const AffineSource& source,
                           std::ptrdiff_t pitch, bool reorder, float margin, unsigned char* out, AffineBytePixel pixel,
                           void* context, AffineByteCounts& counts);

// Test seams: the margin the byte road uses (kAffineByteMargin unless set), and the road's counts
// summed over every draw so far.
void SetAffineByteMarginForTesting(float margin);
AffineByteCounts AffineByteCountsForTesting();

}  // namespace d2d
