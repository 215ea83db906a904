// The AVX2 member of the float converter's way back at gamma 1 for 8-bit rows: eight pixels in the
// lanes with the single-precision operations of the one-pixel formula in its order, the rounding
// to the nearest (ties to even) held to 0 .. 255 with NaN giving 0, and the three or four bytes of
// every pixel put in place with one byte shuffle per half.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/develop/denoise/FloatYCbCrRows.h"

#include <immintrin.h>

namespace {

// Nearest integer, ties to even, within [0, 255]; NaN gives 0 (the maximum takes its second
// operand when the first is not a number).
__m256i RoundToByteRange(__m256 v)
{
    const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

}  // namespace

void PlanesToPixels8Avx2(const float* y, const float* cb, const float* cr, const float* dither,
                         const float coefficients[4], int32_t channels, uint8_t* out, int32_t room)
{
    const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 crToR = _mm256_set1_ps(coefficients[0]), cbToG = _mm256_set1_ps(coefficients[1]),
                 crToG = _mm256_set1_ps(coefficients[2]), cbToB = _mm256_set1_ps(coefficients[3]);
    const __m256i every3 = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    const __m256 dr = _mm256_i32gather_ps(dither, every3, 4);
    const __m256 dg = _mm256_i32gather_ps(dither + 1, every3, 4);
    const __m256 db = _mm256_i32gather_ps(dither + 2, every3, 4);
    const __m256 Y = _mm256_loadu_ps(y), Cb = _mm256_loadu_ps(cb), Cr = _mm256_loadu_ps(cr);
    const __m256 R =
        _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(Y, _mm256_mul_ps(crToR, Cr)), scale), dr), half);
    const __m256 G = _mm256_sub_ps(
        _mm256_add_ps(
            _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(Y, _mm256_mul_ps(cbToG, Cb)), _mm256_mul_ps(crToG, Cr)), scale),
            dg),
        half);
    const __m256 B =
        _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(Y, _mm256_mul_ps(cbToB, Cb)), scale), db), half);
    // Per half: bytes R0-3, G0-3, B0-3, 255 x 4, then the pixels' B, G, R(, A) in order.
    const __m256i rg = _mm256_packs_epi32(RoundToByteRange(R), RoundToByteRange(G));
    const __m256i ba = _mm256_packs_epi32(RoundToByteRange(B), _mm256_set1_epi32(255));
    const __m256i planar = _mm256_packus_epi16(rg, ba);
    if (channels == 4) {
        const __m256i order = _mm256_setr_epi8(8, 4, 0, 12, 9, 5, 1, 13, 10, 6, 2, 14, 11, 7, 3, 15, 8, 4, 0, 12, 9, 5,
                                               1, 13, 10, 6, 2, 14, 11, 7, 3, 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(planar, order));
        return;
    }
    const __m256i order = _mm256_setr_epi8(8, 4, 0, 9, 5, 1, 10, 6, 2, 11, 7, 3, -1, -1, -1, -1, 8, 4, 0, 9, 5, 1, 10,
                                           6, 2, 11, 7, 3, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(planar, order);
    const __m128i first = _mm256_castsi256_si128(packed), second = _mm256_extracti128_si256(packed, 1);
    if (room >= 28) {
        // Twelve bytes of each half; the second store covers the first one's four spare bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), second);
        return;
    }
    alignas(16) uint8_t bytes[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), first);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), second);
    for (int32_t i = 0; i < 12; ++i) {
        out[i] = bytes[i];
        out[12 + i] = bytes[16 + i];
    }
}
