// The vector members of the row passes. The horizontal pass puts the channels of one output in the
// lanes of a vector (each contributor's pixel widened and multiplied by its weight; with a column
// plan, four adjacent pixels at a time through 16-bit multiply-adds); the vertical
// pass, whose outputs in one target row all share that row's list, puts the whole row of the
// column block in the lanes and reads each contributing buffer row once.
//
// The flat shortcut is kept per output: a lane-wise equality with the first contributor, and an
// output whose every channel matched takes the first contributor's pixel. Alpha keeps the scalar
// division by 65535 rounded in single precision.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/resample/ResampleRowsVector.h"

#include <immintrin.h>

#include <cstring>

namespace {

constexpr double kInverse65535 = 1.0 / 65535.0;

// Bytes 0 .. N - 1 of a pixel as one value (N = 3 or 4).
template <int N>
inline uint32_t LoadPixel(const uint8_t* p)
{
    if constexpr (N == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
}

template <int N>
inline void StorePixel(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    if constexpr (N == 4)
        p[3] = static_cast<uint8_t>(v >> 24);
}

// Four 32-bit sums shifted right by 16 and held to 0 .. 255, as the low four bytes.
inline uint32_t ShiftAndClamp8(__m128i sums)
{
    const __m128i shifted = _mm_srai_epi32(sums, 16);
    const __m128i words = _mm_packs_epi32(shifted, shifted);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Single-precision values in 0 .. 65535 to the nearest integer with ties to even, whatever the
// rounding mode: the truncation, its exact remainder, and a step up above one half or at one
// half from an odd whole part.
inline __m128i RoundHalfEvenNonNegative(__m128 v)
{
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i odd = _mm_and_si128(t, _mm_set1_epi32(1));
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(rest, half));
    const __m128i tie = _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(rest, half)), _mm_cmpeq_epi32(odd, _mm_set1_epi32(1)));
    return _mm_sub_epi32(t, _mm_or_si128(above, tie));
}

// The alpha of an 8-bit pixel from its sum, as the scalar members make it: sum x 1/65535 in
// double precision, taken to single precision, to the nearest with ties to even, held to
// 0 .. 255. A negative value would round to 0 or below and be held at 0, so it is held at 0
// before the rounding, which then sees non-negative values only.
inline int32_t RoundAlpha8(int32_t sum)
{
    const __m128d scaled = _mm_mul_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), sum), _mm_set_sd(kInverse65535));
    const __m128 single = _mm_max_ss(_mm_cvtsd_ss(_mm_setzero_ps(), scaled), _mm_setzero_ps());
    return _mm_cvtsi128_si32(_mm_min_epi32(RoundHalfEvenNonNegative(single), _mm_set1_epi32(255)));
}

inline __m256i RoundHalfEvenNonNegative(__m256 v)
{
    const __m256i t = _mm256_cvttps_epi32(v);
    const __m256 rest = _mm256_sub_ps(v, _mm256_cvtepi32_ps(t));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i odd = _mm256_and_si256(t, _mm256_set1_epi32(1));
    const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_GT_OQ));
    const __m256i tie = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_EQ_OQ)),
                                         _mm256_cmpeq_epi32(odd, _mm256_set1_epi32(1)));
    return _mm256_sub_epi32(t, _mm256_or_si256(above, tie));
}

// sum / 65535 held to 0 .. 65535 and rounded, as the float members do.
inline __m128i FinishFloat(__m128 sum)
{
    const __m128 r = _mm_min_ps(_mm_max_ps(_mm_div_ps(sum, _mm_set1_ps(65535.0f)), _mm_setzero_ps()),
                                _mm_set1_ps(65535.0f));
    return RoundHalfEvenNonNegative(r);
}

inline __m256i FinishFloat(__m256 sum)
{
    const __m256 r = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(sum, _mm256_set1_ps(65535.0f)), _mm256_setzero_ps()),
                                   _mm256_set1_ps(65535.0f));
    return RoundHalfEvenNonNegative(r);
}

// ---- horizontal pass: one output at a time, its channels in the lanes

// One output of a planned list: its adjacent pixels four at a time, pixels j and j + 1 in the low
// half of a vector as the word pairs of each channel, j + 2 and j + 3 in the high half, each pair
// multiplied by the low and by the high parts of its two weights. Low x 1 + high x 32768 is the
// weight, so the two sums give the scalar member's 32-bit sum. Every word is compared with the
// first pixel's for the flat shortcut; the spare entries of the last group count as equal.
template <int N>
inline void HorizontalRun(const uint8_t* pixels, const int16_t* weights, int32_t count, uint8_t* out)
{
    const __m256i pairs = N == 3 ? _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                                    6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1)
                                 : _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                                    8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i firstOnly = N == 3 ? _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, -1, -1, -1, -1,  //
                                                        0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, -1, -1, -1, -1)
                                     : _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,  //
                                                        0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1);
    // The entry each word belongs to (-1: a word that is 0 in every vector).
    const __m256i entryOfWord = N == 3 ? _mm256_setr_epi16(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1)
                                       : _mm256_setr_epi16(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3);
    const int32_t groups = (count + 3) / 4;
    const __m256i firstWords =
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))),
                            firstOnly);
    __m256i low = _mm256_setzero_si256(), high = low;
    __m256i equal = _mm256_set1_epi8(-1);
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i bytes = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + static_cast<size_t>(g) * 4 * N)));
        const __m256i words = _mm256_shuffle_epi8(bytes, pairs);
        const __m256i lowWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + static_cast<size_t>(g) * 32));
        const __m256i highWeights =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + static_cast<size_t>(g) * 32 + 16));
        low = _mm256_add_epi32(low, _mm256_madd_epi16(words, lowWeights));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(words, highWeights));
        __m256i same = _mm256_cmpeq_epi16(words, firstWords);
        if (g == groups - 1)
            same = _mm256_or_si256(same, _mm256_cmpgt_epi16(entryOfWord, _mm256_set1_epi16(static_cast<short>(count - 4 * g - 1))));
        equal = _mm256_and_si256(equal, same);
    }
    if (_mm256_movemask_epi8(equal) == -1) {
        StorePixel<N>(out, LoadPixel<N>(pixels));
        return;
    }
    const __m256i sums = _mm256_add_epi32(low, _mm256_slli_epi32(high, 15));
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    uint32_t result = ShiftAndClamp8(sum);
    if constexpr (N == 4)
        result = (result & 0x00FFFFFFu) | (static_cast<uint32_t>(RoundAlpha8(_mm_extract_epi32(sum, 3))) << 24);
    StorePixel<N>(out, result);
}

template <int N>
void HorizontalBytes(uint8_t* const* rows, uint8_t* buffer, const ResampleContributorList* lists, int32_t columns,
                     int32_t first, int32_t last, const int32_t* planFirst, const int32_t* planOffset,
                     const int16_t* planWeights)
{
    uint8_t* out = buffer;
    for (int32_t r = first; r < last; ++r) {
        const uint8_t* row = rows[r];
        for (int32_t k = 0; k < columns; ++k, out += N) {
            const int32_t n = lists[k].count;
            const ResampleContributor* c = lists[k].contributors.get();
            if (planFirst != nullptr && planFirst[k] >= 0) {
                HorizontalRun<N>(row + static_cast<size_t>(planFirst[k]) * N,
                                 planWeights + static_cast<size_t>(planOffset[k]) * 32, n, out);
                continue;
            }
            if (n <= 0) {
                StorePixel<N>(out, 0);
                continue;
            }
            const uint32_t firstPixel = LoadPixel<N>(row + static_cast<size_t>(c[0].pixel) * N);
            uint32_t differs = 0;
            __m128i sum = _mm_setzero_si128();
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = LoadPixel<N>(row + static_cast<size_t>(c[i].pixel) * N);
                differs |= v ^ firstPixel;
                const __m128i lanes = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(v)));
                sum = _mm_add_epi32(sum, _mm_mullo_epi32(lanes, _mm_set1_epi32(c[i].weight)));
            }
            if (differs == 0) {
                StorePixel<N>(out, firstPixel);
                continue;
            }
            uint32_t result = ShiftAndClamp8(sum);
            if constexpr (N == 4)
                result = (result & 0x00FFFFFFu) | (static_cast<uint32_t>(RoundAlpha8(_mm_extract_epi32(sum, 3))) << 24);
            StorePixel<N>(out, result);
        }
    }
}

void HorizontalFloat(uint8_t* const* rows, uint8_t* buffer, const ResampleContributorList* lists, int32_t columns,
                     int32_t first, int32_t last)
{
    int32_t* out = reinterpret_cast<int32_t*>(buffer);
    for (int32_t r = first; r < last; ++r) {
        const uint8_t* row = rows[r];
        for (int32_t k = 0; k < columns; ++k, out += 4) {
            const int32_t n = lists[k].count;
            const ResampleContributor* c = lists[k].contributors.get();
            if (n <= 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
                continue;
            }
            uint64_t firstPixel;
            std::memcpy(&firstPixel, row + static_cast<size_t>(c[0].pixel) * 8, 8);
            uint64_t differs = 0;
            __m128 sum = _mm_setzero_ps();
            for (int32_t i = 0; i < n; ++i) {
                uint64_t v;
                std::memcpy(&v, row + static_cast<size_t>(c[i].pixel) * 8, 8);
                differs |= v ^ firstPixel;
                const __m128 lanes = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_cvtsi64_si128(static_cast<long long>(v))));
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(c[i].weight)), lanes));
            }
            const __m128i result = differs == 0
                                       ? _mm_cvtepu16_epi32(_mm_cvtsi64_si128(static_cast<long long>(firstPixel)))
                                       : FinishFloat(sum);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
        }
    }
}

// ---- vertical pass: a whole target row of the block at once

// Bytes of the part of a block row summed at once: 64 columns of at most 4 bytes.
constexpr int32_t kMaxRowBytes = 256;

// One target row of columns 0 .. columns - 1 (at most kMaxRowBytes bytes) from buffer rows of
// rowBytes bytes, of which this part starts at byte 0 of the pointers given.
template <int N>
void VerticalBytesPart(const uint8_t* buffer, size_t rowBytes, uint8_t* out, int32_t columns,
                       const ResampleContributorList& list)
{
    const int32_t bytes = columns * N;
    alignas(32) int32_t sums[kMaxRowBytes];
    alignas(32) uint8_t same[kMaxRowBytes];
    alignas(32) uint8_t result[kMaxRowBytes];
    const int32_t n = list.count;
    const ResampleContributor* c = list.contributors.get();
    if (n <= 0) {
        std::memset(out, 0, static_cast<size_t>(bytes));
        return;
    }
    const uint8_t* row0 = buffer + static_cast<size_t>(c[0].pixel) * rowBytes;
    int32_t j = 0;
    for (; j + 32 <= bytes; j += 32) {
        const __m256i firstBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + j));
        __m256i equal = _mm256_set1_epi8(-1);
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (int32_t i = 0; i < n; ++i) {
            const __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(buffer + static_cast<size_t>(c[i].pixel) * rowBytes + j));
            equal = _mm256_and_si256(equal, _mm256_cmpeq_epi8(v, firstBytes));
            const __m256i w = _mm256_set1_epi32(c[i].weight);
            const __m128i lo = _mm256_castsi256_si128(v);
            const __m128i hi = _mm256_extracti128_si256(v, 1);
            s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(lo), w));
            s1 = _mm256_add_epi32(s1, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)), w));
            s2 = _mm256_add_epi32(s2, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(hi), w));
            s3 = _mm256_add_epi32(s3, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)), w));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + j), s0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + j + 8), s1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + j + 16), s2);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + j + 24), s3);
        _mm256_store_si256(reinterpret_cast<__m256i*>(same + j), equal);
    }
    for (; j < bytes; ++j) {
        const uint8_t firstByte = row0[j];
        int32_t sum = 0;
        uint8_t equal = 0xFF;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t v = buffer[static_cast<size_t>(c[i].pixel) * rowBytes + static_cast<size_t>(j)];
            equal = v == firstByte ? equal : 0;
            sum += c[i].weight * static_cast<int32_t>(v);
        }
        sums[j] = sum;
        same[j] = equal;
    }

    // Shifted and clamped, sixteen at a time (the sums past the part are never written out).
    for (j = 0; j < bytes; j += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(sums + j);
        const __m128i a =
            _mm_packs_epi32(_mm_srai_epi32(_mm_load_si128(s), 16), _mm_srai_epi32(_mm_load_si128(s + 1), 16));
        const __m128i b =
            _mm_packs_epi32(_mm_srai_epi32(_mm_load_si128(s + 2), 16), _mm_srai_epi32(_mm_load_si128(s + 3), 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(result + j), _mm_packus_epi16(a, b));
    }
    for (int32_t k = 0; k < columns; ++k) {
        const int32_t at = k * N;
        bool flat = same[at] != 0;
        for (int ch = 1; ch < N; ++ch)
            flat = flat && same[at + ch] != 0;
        if (flat) {
            for (int ch = 0; ch < N; ++ch)
                result[at + ch] = row0[at + ch];
        } else if constexpr (N == 4) {
            result[at + 3] = static_cast<uint8_t>(RoundAlpha8(sums[at + 3]));
        }
    }
    std::memcpy(out, result, static_cast<size_t>(bytes));
}

// The block's row in parts of 64 columns.
template <int N>
void VerticalBytes(const uint8_t* buffer, uint8_t* const* rows, int32_t x, int32_t columns,
                   const ResampleContributorList* lists, int32_t first, int32_t last)
{
    constexpr int32_t kPart = kMaxRowBytes / 4;
    const size_t rowBytes = static_cast<size_t>(columns) * N;
    for (int32_t y = first; y < last; ++y) {
        uint8_t* out = rows[y] + static_cast<size_t>(x) * N;
        for (int32_t k = 0; k < columns; k += kPart) {
            const size_t at = static_cast<size_t>(k) * N;
            VerticalBytesPart<N>(buffer + at, rowBytes, out + at, columns - k < kPart ? columns - k : kPart, lists[y]);
        }
    }
}

void VerticalFloat(const uint8_t* buffer, uint8_t* const* rows, int32_t x, int32_t columns,
                   const ResampleContributorList* lists, int32_t first, int32_t last)
{
    const int32_t values = columns * 4;
    const size_t rowValues = static_cast<size_t>(values);
    const int32_t* entries = reinterpret_cast<const int32_t*>(buffer);
    for (int32_t y = first; y < last; ++y) {
        uint16_t* out = reinterpret_cast<uint16_t*>(rows[y]) + static_cast<size_t>(x) * 4;
        const int32_t n = lists[y].count;
        const ResampleContributor* c = lists[y].contributors.get();
        if (n <= 0) {
            std::memset(out, 0, rowValues * sizeof(uint16_t));
            continue;
        }
        const int32_t* row0 = entries + static_cast<size_t>(c[0].pixel) * rowValues;
        int32_t j = 0;
        // Two columns at a time.
        for (; j + 8 <= values; j += 8) {
            const __m256i firstValues = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + j));
            __m256i equal = _mm256_set1_epi32(-1);
            __m256 sum = _mm256_setzero_ps();
            for (int32_t i = 0; i < n; ++i) {
                const __m256i v = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(entries + static_cast<size_t>(c[i].pixel) * rowValues + j));
                equal = _mm256_and_si256(equal, _mm256_cmpeq_epi32(v, firstValues));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(c[i].weight)),
                                                       _mm256_cvtepi32_ps(v)));
            }
            const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(equal));
            const __m256i flat = _mm256_set_m128i(_mm_set1_epi32((mask & 0xF0) == 0xF0 ? -1 : 0),
                                                  _mm_set1_epi32((mask & 0x0F) == 0x0F ? -1 : 0));
            // The low 16 bits, as the scalar member's conversion keeps them.
            const __m256i r =
                _mm256_and_si256(_mm256_blendv_epi8(FinishFloat(sum), firstValues, flat), _mm256_set1_epi32(0xFFFF));
            const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), words);
        }
        // The last column of an odd block.
        if (j < values) {
            const __m128i firstValues = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + j));
            __m128i equal = _mm_set1_epi32(-1);
            __m128 sum = _mm_setzero_ps();
            for (int32_t i = 0; i < n; ++i) {
                const __m128i v = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(entries + static_cast<size_t>(c[i].pixel) * rowValues + j));
                equal = _mm_and_si128(equal, _mm_cmpeq_epi32(v, firstValues));
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(c[i].weight)), _mm_cvtepi32_ps(v)));
            }
            const bool flat = _mm_movemask_ps(_mm_castsi128_ps(equal)) == 0xF;
            const __m128i r = _mm_and_si128(flat ? firstValues : FinishFloat(sum), _mm_set1_epi32(0xFFFF));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi32(r, r));
        }
    }
}

}  // namespace

bool ResampleColumnsHorizontalVector(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                                     const ResampleContributorList* lists, int32_t columns, int32_t firstSourceRow,
                                     int32_t lastSourceRow, bool floatPath, const int32_t* planFirst,
                                     const int32_t* planOffset, const int16_t* planWeights)
{
    if (planOffset == nullptr || planWeights == nullptr)
        planFirst = nullptr;
    switch (bitCount) {
    case 24:
        HorizontalBytes<3>(sourceRows, buffer, lists, columns, firstSourceRow, lastSourceRow, planFirst, planOffset,
                           planWeights);
        return true;
    case 32:
        HorizontalBytes<4>(sourceRows, buffer, lists, columns, firstSourceRow, lastSourceRow, planFirst, planOffset,
                           planWeights);
        return true;
    case 64:
        if (!floatPath)
            return false;
        HorizontalFloat(sourceRows, buffer, lists, columns, firstSourceRow, lastSourceRow);
        return true;
    default:
        return false;
    }
}

bool ResampleColumnsVerticalVector(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                                   int32_t columns, const ResampleContributorList* rowLists, int32_t firstTargetRow,
                                   int32_t lastTargetRow, bool floatPath)
{
    if (columns <= 0)
        return true;
    switch (bitCount) {
    case 8:
        VerticalBytes<1>(buffer, targetRows, x, columns, rowLists, firstTargetRow, lastTargetRow);
        return true;
    case 24:
        VerticalBytes<3>(buffer, targetRows, x, columns, rowLists, firstTargetRow, lastTargetRow);
        return true;
    case 32:
        VerticalBytes<4>(buffer, targetRows, x, columns, rowLists, firstTargetRow, lastTargetRow);
        return true;
    case 64:
        if (!floatPath)
            return false;
        VerticalFloat(buffer, targetRows, x, columns, rowLists, firstTargetRow, lastTargetRow);
        return true;
    default:
        return false;
    }
}
