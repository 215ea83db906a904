// The AVX2 members of the premultiplication rows (AlphaChannel.h): four 16-bit or eight 8-bit
// pixels a step, every sample bit for bit what the pixel-by-pixel form makes of it. Each handles
// the whole steps of the row and returns how many pixels it did; the caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (FilterMath.h). from and to may be the same row.
#pragma once

#include <cstdint>

int32_t PremultiplyRow16Avx2(const uint16_t* from, uint16_t* to, int32_t count);
int32_t UnpremultiplyRow16Avx2(const uint16_t* from, uint16_t* to, int32_t count);
int32_t PremultiplyRow8Avx2(const uint8_t* from, uint8_t* to, int32_t count);
// factors[a]: 255.0f / a for a = 1 .. 255, 0 for a = 0 (UnpremultiplyRow8's table).
int32_t UnpremultiplyRow8Avx2(const uint8_t* from, uint8_t* to, int32_t count, const float* factors);
