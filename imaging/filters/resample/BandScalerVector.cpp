// The AVX2 members of the band scaler. Products of a byte and a weight below 2^15 are formed with
// the 16-bit multiply-add: a byte widened to a 32-bit lane is the pair (value, 0), the weight the
// pair (weight, 0), so each lane receives value x weight exactly.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/resample/BandScalerVector.h"

#include <immintrin.h>

#include <cstring>

namespace {

inline __m256i WidenEight(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit values of at most 255 as eight bytes.
inline __m128i NarrowEight(__m256i v)
{
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(words, words);
}

// One target pixel of a B, G, R row: its span of source pixels four at a time, pixels j and j + 1
// in the low half as the word pairs (b, b'), (g, g'), (r, r'), pixels j + 2 and j + 3 in the high
// half, each pair multiplied by its two weights and added.
inline __m128i ReducePixel(const uint8_t* pixels, const int16_t* weights, int32_t entries, __m128i bias,
                           __m128i shift)
{
    const __m256i pairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                           6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    __m256i sum = _mm256_setzero_si256();
    for (int32_t j = 0; j < entries; j += 4, pixels += 12, weights += 4) {
        const __m256i bytes =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
        const __m256i words = _mm256_shuffle_epi8(bytes, pairs);
        const __m256i w = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights))), spread);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(words, w));
    }
    const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i shifted = _mm_srl_epi32(_mm_add_epi32(total, bias), shift);
    const __m128i words = _mm_packus_epi32(shifted, shifted);
    return _mm_packus_epi16(words, words);
}

}  // namespace

void BandAccumulateAvx2(uint32_t* sums, const uint8_t* values, uint32_t weight, size_t n)
{
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // The source row streams in from memory: ask for it a little ahead.
        _mm_prefetch(reinterpret_cast<const char*>(values + i) + 512, _MM_HINT_T0);
        __m256i* s = reinterpret_cast<__m256i*>(sums + i);
        const __m256i a = _mm256_madd_epi16(WidenEight(values + i), w);
        const __m256i b = _mm256_madd_epi16(WidenEight(values + i + 8), w);
        const __m256i c = _mm256_madd_epi16(WidenEight(values + i + 16), w);
        const __m256i d = _mm256_madd_epi16(WidenEight(values + i + 24), w);
        _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), a));
        _mm256_storeu_si256(s + 1, _mm256_add_epi32(_mm256_loadu_si256(s + 1), b));
        _mm256_storeu_si256(s + 2, _mm256_add_epi32(_mm256_loadu_si256(s + 2), c));
        _mm256_storeu_si256(s + 3, _mm256_add_epi32(_mm256_loadu_si256(s + 3), d));
    }
    for (; i + 8 <= n; i += 8) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + i);
        _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(WidenEight(values + i), w)));
    }
    for (; i < n; ++i)
        sums[i] += values[i] * weight;
}

void BandAccumulateRowsAvx2(uint32_t* sums, const uint8_t* const* rows, int32_t count, uint32_t weight, size_t n)
{
    // The rows' bytes are added in 16-bit lanes (at most 8 x 255), then widened and multiplied.
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i total = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + i)));
        for (int32_t j = 1; j < count; ++j)
            total = _mm256_add_epi16(
                total, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i))));
        const __m256i lo = _mm256_madd_epi16(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(total)), w);
        const __m256i hi = _mm256_madd_epi16(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(total, 1)), w);
        __m256i* s = reinterpret_cast<__m256i*>(sums + i);
        _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), lo));
        _mm256_storeu_si256(s + 1, _mm256_add_epi32(_mm256_loadu_si256(s + 1), hi));
    }
    for (; i < n; ++i) {
        uint32_t total = 0;
        for (int32_t j = 0; j < count; ++j)
            total += rows[j][i];
        sums[i] += total * weight;
    }
}

void BandFinishAvx2(uint32_t* sums, const uint8_t* values, uint32_t distance, uint32_t rest, int32_t shift,
                    uint8_t* out, size_t n)
{
    const __m256i d = _mm256_set1_epi32(static_cast<int>(distance));
    const __m256i r = _mm256_set1_epi32(static_cast<int>(rest));
    const __m256i bias = _mm256_set1_epi32(2048);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto eight = [&](size_t at) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + at);
        const __m256i v = WidenEight(values + at);
        const __m256i finished = _mm256_srl_epi32(_mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(v, d)), count);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), NarrowEight(finished));
        _mm256_storeu_si256(s, _mm256_add_epi32(bias, _mm256_madd_epi16(v, r)));
    };
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(values + i) + 512, _MM_HINT_T0);
        eight(i);
        eight(i + 8);
        eight(i + 16);
        eight(i + 24);
    }
    for (; i + 8 <= n; i += 8)
        eight(i);
    for (; i < n; ++i) {
        out[i] = static_cast<uint8_t>((values[i] * distance + sums[i]) >> shift);
        sums[i] = 2048 + values[i] * rest;
    }
}

void BandReduceRowBGRAvx2(const uint8_t* row, const int32_t* first, const int32_t* offset, const int16_t* weights,
                          int32_t targets, uint8_t* out)
{
    if (targets <= 0)
        return;
    const __m128i firstBias = _mm_setzero_si128(), firstShift = _mm_cvtsi32_si128(11);
    const __m128i bias = _mm_set1_epi32(2048), shift = _mm_cvtsi32_si128(12);
    for (int32_t k = 0; k < targets; ++k) {
        const __m128i pixel = ReducePixel(row + static_cast<size_t>(first[k]) * 3, weights + offset[k],
                                          offset[k + 1] - offset[k], k == 0 ? firstBias : bias,
                                          k == 0 ? firstShift : shift);
        const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
        uint8_t* at = out + static_cast<size_t>(k) * 3;
        if (k + 1 < targets) {
            // The fourth byte is the next pixel's, written over next.
            std::memcpy(at, &bgr, 4);
        } else {
            at[0] = static_cast<uint8_t>(bgr);
            at[1] = static_cast<uint8_t>(bgr >> 8);
            at[2] = static_cast<uint8_t>(bgr >> 16);
        }
    }
}
