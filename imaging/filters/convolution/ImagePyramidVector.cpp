// The AVX2 reduction row: sixteen column sums at a time in 16-bit lanes, then the five-column sums
// at every sample of the row in 32-bit lanes (pairs of columns through a multiply-add; a kernel
// whose factors mirror adds the mirrored columns first), the rounded quotient by a shift and a
// 16-bit multiply, narrowed to bytes, and the samples of the even pixels gathered into the coarse
// row with a byte shuffle.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/convolution/ImagePyramidRows.h"

#include <immintrin.h>

namespace {

// Samples per block of the row: the block's column sums (4 KB) stay in the first-level cache.
constexpr int32_t kBlock = 2048;

uint8_t DivideOne(uint32_t s, const ReduceDivision& division)
{
    const uint32_t x = (s + division.half) >> division.shift;
    return static_cast<uint8_t>(division.multiplier == 0 ? x : (x * division.multiplier) >> (16 + division.post));
}

}  // namespace

void ReduceRow8Avx2(const uint8_t* const* rows, const int32_t* a, int32_t w, int32_t channels, int32_t innerFirst,
                    int32_t innerLast, const ReduceDivision& division, uint16_t* sums, uint8_t* scratch,
                    uint8_t* out)
{
    const int32_t n = w * channels, C = channels;
    const uint32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    // Mirrored factors: the column sums add rows 0 + 4 and 1 + 3 before the products, and the
    // five-column sums the mirrored columns (sums of two columns stay below 2^15 while the factors
    // sum to at most 64, as the signed multiply-add needs).
    const bool mirrored = a0 == a4 && a1 == a3 && a0 + a1 + a2 + a3 + a4 <= 64;
    const __m256i f0 = _mm256_set1_epi16(static_cast<short>(a0)), f1 = _mm256_set1_epi16(static_cast<short>(a1));
    const __m256i f2 = _mm256_set1_epi16(static_cast<short>(a2)), f3 = _mm256_set1_epi16(static_cast<short>(a3));
    const __m256i f4 = _mm256_set1_epi16(static_cast<short>(a4));
    const __m256i k01 = _mm256_set1_epi32(static_cast<int32_t>(a0 | (a1 << 16)));
    const __m256i k23 = _mm256_set1_epi32(static_cast<int32_t>(a2 | (a3 << 16)));
    const __m256i k4 = _mm256_set1_epi32(static_cast<int32_t>(a4));
    const __m256i k2 = _mm256_set1_epi32(static_cast<int32_t>(a2));
    const __m256i rounding = _mm256_set1_epi32(static_cast<int32_t>(division.half));
    const __m128i by = _mm_cvtsi32_si128(division.shift);
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(division.multiplier));
    const __m128i post = _mm_cvtsi32_si128(division.post);
    const bool multiply = division.multiplier != 0;
    const __m256i zero = _mm256_setzero_si256();
    const auto bytesAt = [&](int32_t r, int32_t at) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + at)));
    };
    const auto sumsAt = [&](int32_t at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + at)); };

    // The five-column sums run from the first inner coarse sample's to the last one's.
    const int32_t lo = 2 * innerFirst * C, hi = innerFirst < innerLast ? 2 * (innerLast - 1) * C + C : lo;
    int32_t h = lo;
    for (int32_t b = 0; b < n; b += kBlock) {
        const int32_t e = b + kBlock < n ? b + kBlock : n;
        int32_t i = b;
        for (; i + 16 <= e; i += 16) {
            __m256i s;
            if (mirrored) {
                s = _mm256_mullo_epi16(_mm256_add_epi16(bytesAt(0, i), bytesAt(4, i)), f0);
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_add_epi16(bytesAt(1, i), bytesAt(3, i)), f1));
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(bytesAt(2, i), f2));
            } else {
                s = _mm256_mullo_epi16(bytesAt(0, i), f0);
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(bytesAt(1, i), f1));
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(bytesAt(2, i), f2));
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(bytesAt(3, i), f3));
                s = _mm256_add_epi16(s, _mm256_mullo_epi16(bytesAt(4, i), f4));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), s);
        }
        for (; i < e; ++i)
            sums[i] = static_cast<uint16_t>(a0 * rows[0][i] + a1 * rows[1][i] + a2 * rows[2][i] + a3 * rows[3][i] +
                                            a4 * rows[4][i]);

        // The five-column sums whose columns this block has completed.
        const int32_t last = e == n ? hi : (e - 2 * C < hi ? e - 2 * C : hi);
        for (; h + 16 <= last; h += 16) {
            const __m256i c0 = sumsAt(h - 2 * C), c1 = sumsAt(h - C), c2 = sumsAt(h), c3 = sumsAt(h + C),
                          c4 = sumsAt(h + 2 * C);
            // Samples 0-3 and 8-11 of the block in sLo, 4-7 and 12-15 in sHi (the unpacks work per
            // half); the pack below puts them back in order.
            __m256i sLo, sHi;
            if (mirrored) {
                const __m256i outer = _mm256_add_epi16(c0, c4), inner = _mm256_add_epi16(c1, c3);
                sLo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(outer, inner), k01),
                                       _mm256_madd_epi16(_mm256_unpacklo_epi16(c2, zero), k2));
                sHi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(outer, inner), k01),
                                       _mm256_madd_epi16(_mm256_unpackhi_epi16(c2, zero), k2));
            } else {
                sLo = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c0, c1), k01),
                                     _mm256_madd_epi16(_mm256_unpacklo_epi16(c2, c3), k23)),
                    _mm256_madd_epi16(_mm256_unpacklo_epi16(c4, zero), k4));
                sHi = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c0, c1), k01),
                                     _mm256_madd_epi16(_mm256_unpackhi_epi16(c2, c3), k23)),
                    _mm256_madd_epi16(_mm256_unpackhi_epi16(c4, zero), k4));
            }
            sLo = _mm256_srl_epi32(_mm256_add_epi32(sLo, rounding), by);
            sHi = _mm256_srl_epi32(_mm256_add_epi32(sHi, rounding), by);
            __m256i x = _mm256_packus_epi32(sLo, sHi);
            if (multiply)
                x = _mm256_srl_epi16(_mm256_mulhi_epu16(x, factor), post);
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, x), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + h), _mm256_castsi256_si128(bytes));
        }
    }
    for (; h < hi; ++h)
        scratch[h] = DivideOne(a0 * sums[h - 2 * C] + a1 * sums[h - C] + a2 * sums[h] + a3 * sums[h + C] +
                                   a4 * sums[h + 2 * C],
                               division);
    if (innerFirst >= innerLast)
        return;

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
