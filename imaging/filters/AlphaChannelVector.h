// The AVX2 members of the 16-bit premultiplication rows (AlphaChannel.h): four pixels a step in
// single-precision vectors, every operation the one the pixel-by-pixel form performs on that
// channel, so every sample is bit for bit the same. Each handles the whole groups of four pixels
// of the row and returns how many pixels it did; the caller finishes the rest one by one.
//
// Run only where CpuSupportsAvx2() (FilterMath.h). from and to may be the same row.
#pragma once

#include <cstdint>

int32_t PremultiplyRow16Avx2(const uint16_t* from, uint16_t* to, int32_t count);
int32_t UnpremultiplyRow16Avx2(const uint16_t* from, uint16_t* to, int32_t count);
