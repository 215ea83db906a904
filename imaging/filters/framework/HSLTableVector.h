// The AVX2 members of the HSL table's rows (FilterCaches.cpp): eight pixels at a time, every lane
// doing the single-precision operations of the packed SSE2 block in the same order, so the same
// entries bit for bit. Each handles the whole groups of eight of the row and returns how many
// pixels it did; the caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h).
#pragma once

#include <cstdint>

// row: B, G, R (and A) bytes, step 3 or 4 bytes a pixel; out: hue, saturation, lightness
// triplets of the first returned count pixels.
int32_t RowToHSL8Avx2(const uint8_t* row, int32_t width, int32_t step, float* out);

// row: R, G, B, A words.
int32_t RowToHSL16Avx2(const uint16_t* row, int32_t width, float* out);
