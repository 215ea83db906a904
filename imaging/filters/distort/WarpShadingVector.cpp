// The AVX2 members of a warp's pixel pass over a row's estimates (WarpEstimates.h): four 24-bit
// pixels at a time, each read as four bytes; a shaded warp's are shaded with saturating byte
// additions, which give exactly the scalar pass's clamp(source + step, 0, 255).
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/filters/distort/WarpEstimates.h"

namespace {

inline uint32_t Load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

namespace {

// The pass over entries begin .. end - 1 of one side; Shaded adds each entry's shading step.
template <bool Shaded>
int32_t DecidedRun24(const WarpSide& side, const int32_t* shade, int32_t begin, int32_t end, uint8_t* targetRow,
                     int32_t x0, int32_t direction, const uint8_t* const* sourceRows, int32_t W, int32_t H)
{
    if (W < 2 || H < 1)
        return begin;
    // Columns 0 .. W - 2 and rows 0 .. H - 1, as unsigned comparisons (negative values are large).
    const __m128i lastColumn = _mm_set1_epi32(W - 2), lastRow = _mm_set1_epi32(H - 1);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(255);
    // A step's low byte to blue, green and red of its pixel; the fourth byte (the next pixel's
    // first) gets nothing added and is never stored.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    // Four pixels to twelve bytes in the target's order: entries i .. i + 3 lie left to right on
    // the right side, right to left on the left.
    const __m128i pack = direction > 0 ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                       : _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1);
    static_assert(kWarpDecided == 1, "four decided states read as one word");
    int32_t i = begin;
    for (; end - i >= 4; i += 4) {
        uint32_t states;
        std::memcpy(&states, side.state + i, 4);
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side.column + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side.row + i));
        const __m128i inside = _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(c, lastColumn), c),
                                             _mm_cmpeq_epi32(_mm_min_epu32(r, lastRow), r));
        if (states != 0x01010101u || _mm_movemask_epi8(inside) != 0xFFFF)
            break;
        const int32_t* cs = side.column + i;
        const int32_t* rs = side.row + i;
        __m128i pixels = _mm_setr_epi32(
            static_cast<int32_t>(Load4(sourceRows[rs[0]] + 3 * static_cast<size_t>(cs[0]))),
            static_cast<int32_t>(Load4(sourceRows[rs[1]] + 3 * static_cast<size_t>(cs[1]))),
            static_cast<int32_t>(Load4(sourceRows[rs[2]] + 3 * static_cast<size_t>(cs[2]))),
            static_cast<int32_t>(Load4(sourceRows[rs[3]] + 3 * static_cast<size_t>(cs[3]))));
        if (Shaded) {
            // The step as an amount to add (step > 0) and one to take away (step < 0), its
            // magnitude held to 255 (an unsigned minimum, so that the magnitude of INT_MIN counts
            // as large): p + step clamped to 0 .. 255 is then (p +sat add) -sat take, one of them 0.
            const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shade + i));
            const __m128i magnitude = _mm_min_epu32(_mm_abs_epi32(step), top);
            const __m128i add = _mm_shuffle_epi8(_mm_and_si128(magnitude, _mm_cmpgt_epi32(step, zero)), spread);
            const __m128i take = _mm_shuffle_epi8(_mm_and_si128(magnitude, _mm_cmpgt_epi32(zero, step)), spread);
            pixels = _mm_subs_epu8(_mm_adds_epu8(pixels, add), take);
        }
        const __m128i out = _mm_shuffle_epi8(pixels, pack);
        uint8_t* d = targetRow + 3 * static_cast<ptrdiff_t>(direction > 0 ? x0 + i : x0 - i - 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
        const uint32_t last = static_cast<uint32_t>(_mm_extract_epi32(out, 2));
        std::memcpy(d + 8, &last, 4);
    }
    return i;
}

}  // namespace

int32_t ShadeDecidedRun24Vector(const WarpSide& side, const int32_t* shade, int32_t begin, int32_t end,
                                uint8_t* targetRow, int32_t x0, int32_t direction, const uint8_t* const* sourceRows,
                                int32_t W, int32_t H)
{
    return DecidedRun24<true>(side, shade, begin, end, targetRow, x0, direction, sourceRows, W, H);
}

int32_t CopyDecidedRun24Vector(const WarpSide& side, int32_t begin, int32_t end, uint8_t* targetRow, int32_t x0,
                               int32_t direction, const uint8_t* const* sourceRows, int32_t W, int32_t H)
{
    return DecidedRun24<false>(side, nullptr, begin, end, targetRow, x0, direction, sourceRows, W, H);
}
