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

// 8-bit pixels looked up in a table of 256 x 256 pixels' bytes (entry a 256 + c): the bytes of
// channels 0, 1 and 2 from the entries of (each one's own byte, alpha byte), alpha from the first,
// as the renderer's per-pixel lookup takes them; eight pixels a step, the whole groups of eight
// of the row; returns how many pixels it did. streamed stores the output past the caches (out
// must then lie on a 32-byte boundary), for rows that are not read again while they could still
// be held there.
uint32_t LookUpPairs8Avx2(const uint32_t* table, const uint8_t* s, uint32_t count, uint8_t* out, bool streamed);

}  // namespace d2d
