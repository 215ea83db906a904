// Sixteen bytes (eight 16-bit samples) of each of the eight rows at a time through SSE2 unpacks,
// the remainder of a row one sample at a time.
#include "imaging/filters/RowGroupLanes.h"

#include <emmintrin.h>

namespace {

inline __m128i Load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void Store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Eight registers of eight 16-bit values, transposed in place: v[r] element i becomes v[i]
// element r.
void Transpose16x8(__m128i v[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void GatherRowGroup(const uint8_t* const* rows, int32_t count, uint8_t* lanes)
{
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Bytes interleaved pairwise, then the pairs as 16-bit values: v[p] holds, for each of
        // the sixteen positions, the bytes of rows 2p and 2p + 1 ... after the transpose, register
        // q holds positions 2q and 2q + 1 of all eight rows.
        __m128i lo[8], hi[8];
        for (int32_t p = 0; p < 4; ++p) {
            const __m128i a = Load(rows[2 * p] + i), b = Load(rows[2 * p + 1] + i);
            lo[p] = _mm_unpacklo_epi8(a, b);  // positions 0..7, rows 2p, 2p + 1
            hi[p] = _mm_unpackhi_epi8(a, b);  // positions 8..15
        }
        for (int32_t p = 4; p < 8; ++p) {
            lo[p] = _mm_setzero_si128();
            hi[p] = _mm_setzero_si128();
        }
        // lo[p] element j (16-bit) is position j of row pair p; transposing the 8 x 8 block of
        // 16-bit elements gives register j = position j, elements p = row pair p (rows 2p, 2p + 1
        // as the low and high byte): the eight bytes of position j in row order.
        Transpose16x8(lo);
        Transpose16x8(hi);
        for (int32_t j = 0; j < 8; j += 2) {
            // Registers j and j + 1 each hold one position in their low eight bytes.
            Store(lanes + static_cast<size_t>(i + j) * 8, _mm_unpacklo_epi64(lo[j], lo[j + 1]));
            Store(lanes + static_cast<size_t>(i + 8 + j) * 8, _mm_unpacklo_epi64(hi[j], hi[j + 1]));
        }
    }
    for (; i < count; ++i)
        for (int32_t r = 0; r < 8; ++r)
            lanes[static_cast<size_t>(i) * 8 + r] = rows[r][i];
}

void GatherRowGroup(const uint16_t* const* rows, int32_t count, uint16_t* lanes)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v[8];
        for (int32_t r = 0; r < 8; ++r)
            v[r] = Load(rows[r] + i);
        Transpose16x8(v);
        for (int32_t j = 0; j < 8; ++j)
            Store(lanes + static_cast<size_t>(i + j) * 8, v[j]);
    }
    for (; i < count; ++i)
        for (int32_t r = 0; r < 8; ++r)
            lanes[static_cast<size_t>(i) * 8 + r] = rows[r][i];
}

void ScatterRowGroup(const uint8_t* lanes, int32_t count, uint8_t* const* rows)
{
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The inverse of the gather: positions as 16-bit pairs of rows, transposed back to row
        // pairs, then the bytes of each pair separated.
        __m128i lo[8], hi[8];
        for (int32_t j = 0; j < 8; ++j) {
            lo[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(i + j) * 8));
            hi[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(i + 8 + j) * 8));
        }
        Transpose16x8(lo);  // lo[p] element j: position j, rows 2p (low byte) and 2p + 1 (high byte)
        Transpose16x8(hi);
        const __m128i mask = _mm_set1_epi16(0x00FF);
        for (int32_t p = 0; p < 4; ++p) {
            const __m128i even = _mm_packus_epi16(_mm_and_si128(lo[p], mask), _mm_and_si128(hi[p], mask));
            const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(lo[p], 8), _mm_srli_epi16(hi[p], 8));
            Store(rows[2 * p] + i, even);
            Store(rows[2 * p + 1] + i, odd);
        }
    }
    for (; i < count; ++i)
        for (int32_t r = 0; r < 8; ++r)
            rows[r][i] = lanes[static_cast<size_t>(i) * 8 + r];
}

void ScatterRowGroup(const uint16_t* lanes, int32_t count, uint16_t* const* rows)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v[8];
        for (int32_t j = 0; j < 8; ++j)
            v[j] = Load(lanes + static_cast<size_t>(i + j) * 8);
        Transpose16x8(v);
        for (int32_t r = 0; r < 8; ++r)
            Store(rows[r] + i, v[r]);
    }
    for (; i < count; ++i)
        for (int32_t r = 0; r < 8; ++r)
            rows[r][i] = lanes[static_cast<size_t>(i) * 8 + r];
}
