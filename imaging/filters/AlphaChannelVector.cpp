#include "imaging/filters/AlphaChannelVector.h"

#include <immintrin.h>

// Everything after the target pragma is compiled for AVX2 and runs only behind CpuSupportsAvx2();
// it calls no inline function of a header, so no shared copy of one is built with those
// instructions.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// Four pixels (sixteen words) as two vectors of eight floats, pixels 0 and 1 in the first, 2 and
// 3 in the second; each 128-bit half holds one pixel's R, G, B, A.
inline void Widen(__m256i in, __m256& first, __m256& second)
{
    first = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(in)));
    second = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(in, 1)));
}

// Each pixel's alpha in all four of its lanes.
inline __m256 AlphaOf(__m256 pixels)
{
    return _mm256_shuffle_ps(pixels, pixels, _MM_SHUFFLE(3, 3, 3, 3));
}

// The truncated channels of the two vectors (each between 0 and 65535) as sixteen words in pixel
// order, with the alpha words of in.
inline __m256i NarrowKeepingAlpha(__m256 first, __m256 second, __m256i in)
{
    // The pack works within each 128-bit half: pixels 0, 2 | 1, 3; the permutation restores 0 .. 3.
    const __m256i packed = _mm256_packus_epi32(_mm256_cvttps_epi32(first), _mm256_cvttps_epi32(second));
    const __m256i ordered = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_blend_epi16(ordered, in, 0x88);
}

}  // namespace

int32_t PremultiplyRow16Avx2(const uint16_t* p, uint16_t* q, int32_t count)
{
    // c x (a x (1 / 65535)) in single precision, truncated, as the pixel form computes it.
    const __m256 scale = _mm256_set1_ps(1.0f / 65535.0f);
    int32_t x = 0;
    for (; x + 4 <= count; x += 4, p += 16, q += 16) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256 first, second;
        Widen(in, first, second);
        first = _mm256_mul_ps(first, _mm256_mul_ps(AlphaOf(first), scale));
        second = _mm256_mul_ps(second, _mm256_mul_ps(AlphaOf(second), scale));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), NarrowKeepingAlpha(first, second, in));
    }
    return x;
}

int32_t UnpremultiplyRow16Avx2(const uint16_t* p, uint16_t* q, int32_t count)
{
    // c x (65535 / a) in single precision (0 for alpha 0), held at 65535 and truncated, as the
    // pixel form computes it. The product of two samples' worth is finite, so the minimum meets
    // no NaN.
    const __m256 full = _mm256_set1_ps(65535.0f);
    const __m256 zero = _mm256_setzero_ps();
    const auto straighten = [full, zero](__m256 c) {
        const __m256 a = AlphaOf(c);
        const __m256 f = _mm256_andnot_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ), _mm256_div_ps(full, a));
        return _mm256_min_ps(_mm256_mul_ps(c, f), full);
    };
    int32_t x = 0;
    for (; x + 4 <= count; x += 4, p += 16, q += 16) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256 first, second;
        Widen(in, first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), NarrowKeepingAlpha(straighten(first), straighten(second), in));
    }
    return x;
}

#pragma GCC pop_options
