#include "imaging/filters/framework/AlphaChannelVector.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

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

int32_t PremultiplyRow8Avx2(const uint8_t* p, uint8_t* q, int32_t count)
{
    // floor(c x alpha / 255) as (x + 1 + (x >> 8)) >> 8 for x = c x alpha, the quotient the
    // pixel form's truncated single-precision product gives (PremultiplyRow8), in 16-bit lanes:
    // eight pixels a step, the two halves' pixels 0, 1 | 4, 5 unpacked low and 2, 3 | 6, 7 high,
    // so that the pack puts them back in order.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= count; x += 8, p += 32, q += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i half[2] = {_mm256_unpacklo_epi8(in, zero), _mm256_unpackhi_epi8(in, zero)};
        for (__m256i& v : half) {
            const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                                         _MM_SHUFFLE(3, 3, 3, 3));
            const __m256i product = _mm256_mullo_epi16(v, alpha);
            v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(product, one), _mm256_srli_epi16(product, 8)), 8);
        }
        const __m256i packed = _mm256_packus_epi16(half[0], half[1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                            _mm256_or_si256(_mm256_andnot_si256(alphaMask, packed), _mm256_and_si256(alphaMask, in)));
    }
    return x;
}

int32_t UnpremultiplyRow8Avx2(const uint8_t* p, uint8_t* q, int32_t count, const float* factors)
{
    // c x (255 / a) in single precision, factors[a] being the pixel form's quotient 255 / a (0 for
    // alpha 0), held at 255 and truncated: eight pixels a step, each channel in a vector of its
    // own (the eight quotients read from the table cost less than one division of eight lanes on
    // this processor). Eight opaque pixels keep their colour (c x 1).
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256 full = _mm256_set1_ps(255.0f);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8, p += 32, q += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i alphas = _mm256_and_si256(in, alphaMask);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphas, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), in);
            continue;
        }
        const __m256 f = _mm256_setr_ps(factors[p[3]], factors[p[7]], factors[p[11]], factors[p[15]], factors[p[19]],
                                        factors[p[23]], factors[p[27]], factors[p[31]]);
        const __m256i b = _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(in, byte)), f), full));
        const __m256i g = _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(in, 8), byte)), f), full));
        const __m256i r = _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(in, 16), byte)), f), full));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                            _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                            _mm256_or_si256(_mm256_slli_epi32(r, 16), alphas)));
    }
    return x;
}
