// The AVX2 members of the bitmap's rows. The 16-bit row writes (Bitmap::WriteRow for
// R16G16B16A16_UNORM): four pixels a step, every operation the one the per-pixel form performs on that value in the
// same precision, so every word written is bit for bit the same. It handles the whole groups of
// four pixels of the row and returns how many pixels it did; the caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace d2d {

// Floats (R, G, B, A) to words: each value held to [0, 1] in single precision (NaN and -0 give
// 0), then v x 65535 + 0.5 in double, truncated; alpha 65535 when opaque.
uint32_t WriteRow16Avx2(const float* in, uint16_t* out, uint32_t count, bool opaque);

// The 8-bit row reads (Bitmap::ReadRow for B8G8R8A8_UNORM, swapRedBlue, and R8G8B8A8_UNORM):
// the whole groups of four pixels as floats v / 255.0f, red first, the same floats as the SSE
// form; returns how many pixels it did.
uint32_t ReadRow8Avx2(const uint8_t* p, float* out, uint32_t count, bool swapRedBlue);

// The census of the whole groups of four of count 8-bit pixels (alpha the fourth byte), done of
// them: the least alpha byte in bits 0-7, the greatest in bits 8-15, bit 16 set when no colour
// byte lies above its pixel's alpha byte. The caller takes in the rest.
uint32_t RowCensus8Avx2(const uint8_t* p, uint32_t count, uint32_t& done);

}  // namespace d2d
