// The AVX2 reduction row: sixteen column sums at a time in 16-bit lanes, then the five-column sums
// at every sample of the row in 32-bit lanes (pairs of columns through a multiply-add), divided by
// the exact multiply and shift, narrowed to bytes, and the samples of the even pixels gathered into
// the coarse row with a byte shuffle.
//
// Everything after the target pragma is compiled for AVX2 and runs only behind CpuSupportsAvx2();
// it calls no inline function of a header, so no shared copy of one is built with those
// instructions.
#include "imaging/filters/ImagePyramidRows.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// floor(n x multiplier / 2^shift) in each 32-bit lane (n below 2^31, multiplier below 2^32).
__m256i DivideLanes(__m256i n, __m256i multiplier, __m128i shift)
{
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier), shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

}  // namespace

void ReduceRow8Avx2(const uint8_t* const* rows, const int32_t* a, int32_t w, int32_t channels, int32_t innerFirst,
                    int32_t innerLast, uint32_t half, uint64_t multiplier, int32_t shift, uint16_t* sums,
                    uint8_t* scratch, uint8_t* out)
{
    const int32_t n = w * channels, C = channels;
    int32_t i = 0;
    {
        __m256i f[5];
        for (int32_t r = 0; r < 5; ++r)
            f[r] = _mm256_set1_epi16(static_cast<short>(a[r]));
        for (; i + 16 <= n; i += 16) {
            __m256i s = _mm256_setzero_si256();
            for (int32_t r = 0; r < 5; ++r) {
                const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i)));
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(v, f[r]));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), s);
        }
        for (; i < n; ++i) {
            uint32_t s = 0;
            for (int32_t r = 0; r < 5; ++r)
                s += static_cast<uint32_t>(a[r]) * rows[r][i];
            sums[i] = static_cast<uint16_t>(s);
        }
    }
    if (innerFirst >= innerLast)
        return;

    // The five-column sum at every sample from the first inner coarse sample's to the last one's.
    const int32_t lo = 2 * innerFirst * C, hi = 2 * (innerLast - 1) * C + C;
    const uint32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    const __m256i k01 = _mm256_set1_epi32(static_cast<int32_t>(a0 | (a1 << 16)));
    const __m256i k23 = _mm256_set1_epi32(static_cast<int32_t>(a2 | (a3 << 16)));
    const __m256i k4 = _mm256_set1_epi32(static_cast<int32_t>(a4));
    const __m256i rounding = _mm256_set1_epi32(static_cast<int32_t>(half));
    const __m256i factor = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(multiplier)));
    const __m128i by = _mm_cvtsi32_si128(shift);
    const __m256i zero = _mm256_setzero_si256();
    i = lo;
    for (; i + 16 <= hi; i += 16) {
        const auto load = [&](int32_t at) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + at));
        };
        const __m256i c0 = load(i - 2 * C), c1 = load(i - C), c2 = load(i), c3 = load(i + C), c4 = load(i + 2 * C);
        // Samples 0-3 and 8-11 of the block in lo, 4-7 and 12-15 in hi (the unpacks work per half).
        __m256i sLo = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c0, c1), k01),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(c2, c3), k23)),
            _mm256_madd_epi16(_mm256_unpacklo_epi16(c4, zero), k4));
        __m256i sHi = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c0, c1), k01),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(c2, c3), k23)),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(c4, zero), k4));
        sLo = DivideLanes(_mm256_add_epi32(sLo, rounding), factor, by);
        sHi = DivideLanes(_mm256_add_epi32(sHi, rounding), factor, by);
        // The packs put every half back in sample order.
        const __m256i words = _mm256_packs_epi32(sLo, sHi);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + i), _mm256_castsi256_si128(bytes));
    }
    for (; i < hi; ++i) {
        const uint32_t s =
            a0 * sums[i - 2 * C] + a1 * sums[i - C] + a2 * sums[i] + a3 * sums[i + C] + a4 * sums[i + 2 * C];
        scratch[i] = static_cast<uint8_t>(((s + half) * multiplier) >> shift);
    }

    // The even pixels' samples: a shuffle takes P pixels from the 16 bytes at pixel 2x, and the
    // 16-byte store's tail is overwritten by the next store or the pixels after it.
    int32_t P;
    __m128i pick;
    switch (C) {
    case 1:
        P = 8;
        pick = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
        break;
    case 3:
        P = 3;
        pick = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
        break;
    default:
        P = 2;
        pick = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
        break;
    }
    const int32_t coarseSamples = ((w + 1) / 2) * C;
    int32_t x = innerFirst;
    if (C == 1 || C == 3 || C == 4)
        for (; x + P <= innerLast && x * C + 16 <= coarseSamples && 2 * x * C + 16 <= n; x += P) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scratch + 2 * x * C));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * C), _mm_shuffle_epi8(v, pick));
        }
    for (; x < innerLast; ++x)
        for (int32_t ch = 0; ch < C; ++ch)
            out[x * C + ch] = scratch[2 * x * C + ch];
}

#pragma GCC pop_options
