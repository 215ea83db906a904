// The AVX2 member of the 8-bit forward conversion (YCbCrPlanesVector.h).
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/colour/YCbCrPlanesVector.h"

#include <immintrin.h>

#include <cstddef>

namespace {

// Byte shuffles that gather channel k of sixteen 3-byte pixels from the three 16-byte parts of
// their 48 bytes: part p gives the bytes 3 i + k that lie in it, -1 (zero) elsewhere.
// Made at compile time: the unit runs no code at load.
struct ChannelShuffles {
    alignas(16) int8_t masks[3][3][16];
};

constexpr ChannelShuffles MakeChannelShuffles()
{
    ChannelShuffles shuffles{};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t part = 0; part < 3; ++part)
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t at = 3 * i + k;
                shuffles.masks[k][part][i] = static_cast<int8_t>(at / 16 == part ? at % 16 : -1);
            }
    return shuffles;
}

constexpr ChannelShuffles kChannelShuffles = MakeChannelShuffles();

// One of Y, Cb, Cr for eight pixels: the products of the tables as multiply-adds of 16-bit pairs,
// (R, G) by (wr, wg) and (B, 1) by (wb, c16), plus c32; >> 14. The sums are the tables' sums, in 32
// bits and never negative.
__m128i TransformPairs(__m128i rg0, __m128i rg1, __m128i b0, __m128i b1, __m128i rgWeights, __m128i bWeights,
                       __m128i constant)
{
    const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg0, rgWeights), _mm_madd_epi16(b0, bWeights)),
                                     constant);
    const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg1, rgWeights), _mm_madd_epi16(b1, bWeights)),
                                     constant);
    return _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
}

}  // namespace

int32_t BGRToYCbCrBlocks8Avx2(const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t count)
{
    const auto pair = [](int32_t a, int32_t b) { return _mm_set1_epi32(static_cast<int32_t>((b << 16) | (a & 0xFFFF))); };
    const __m128i yRG = pair(4899, 9617), yB = pair(1868, 8192), yC = _mm_setzero_si128();
    const __m128i cbRG = pair(-2765, -5427), cbB = pair(8192, 0), cbC = _mm_set1_epi32(2105343);
    const __m128i crRG = pair(8192, -6860), crB = pair(-1332, 0), crC = _mm_set1_epi32(2105343);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const auto& m = kChannelShuffles.masks;
    const auto mask = [&](int32_t k, int32_t part) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m[k][part]));
    };
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* p = pixels + 3 * static_cast<size_t>(i);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i channel[3];
        for (int32_t k = 0; k < 3; ++k)
            channel[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask(k, 0)), _mm_shuffle_epi8(b, mask(k, 1))),
                                      _mm_shuffle_epi8(c, mask(k, 2)));
        __m128i out[3][2];
        for (int32_t half = 0; half < 2; ++half) {
            const auto widen = [&](__m128i v) {
                return half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
            };
            const __m128i B = widen(channel[0]), G = widen(channel[1]), R = widen(channel[2]);
            const __m128i rg0 = _mm_unpacklo_epi16(R, G), rg1 = _mm_unpackhi_epi16(R, G);
            const __m128i b0 = _mm_unpacklo_epi16(B, one), b1 = _mm_unpackhi_epi16(B, one);
            out[0][half] = TransformPairs(rg0, rg1, b0, b1, yRG, yB, yC);
            out[1][half] = TransformPairs(rg0, rg1, b0, b1, cbRG, cbB, cbC);
            out[2][half] = TransformPairs(rg0, rg1, b0, b1, crRG, crB, crC);
        }
        uint8_t* targets[3] = {y + i, cb + i, cr + i};
        for (int32_t k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[k]), _mm_packus_epi16(out[k][0], out[k][1]));
    }
    return i;
}
