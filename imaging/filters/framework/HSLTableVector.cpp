// The AVX2 members of the HSL table's rows (HSLTableVector.h).
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/framework/HSLTableVector.h"

#include <immintrin.h>

namespace {

// Byte shuffles that widen channel c (0 blue, 1 green, 2 red) of eight pixels to 32-bit lanes.
// Three-byte pixels: the low half holds the 16 bytes from the group's start (pixels 0-3 at 3 j),
// the high half the 16 bytes from its eighth byte (pixels 4-7 at 4 + 3 j), so no byte past the
// group's 24 is read. Four-byte pixels: the 32 bytes of the group, each half four pixels at 4 j.
// Made at compile time: the unit runs no code at load.
struct Widen {
    alignas(32) int8_t masks[2][3][32];
};

constexpr Widen MakeWiden()
{
    Widen w{};
    for (int32_t form = 0; form < 2; ++form)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t half = 0; half < 2; ++half)
                for (int32_t j = 0; j < 4; ++j) {
                    const int32_t at = form == 0 ? (half == 0 ? 3 * j : 4 + 3 * j) + c : 4 * j + c;
                    int8_t* lane = w.masks[form][c] + 16 * half + 4 * j;
                    lane[0] = static_cast<int8_t>(at);
                    lane[1] = lane[2] = lane[3] = -1;
                }
    return w;
}

constexpr Widen kWiden = MakeWiden();

inline __m256i Pick(__m256i mask, __m256i yes, __m256i no)
{
    return _mm256_blendv_epi8(no, yes, mask);
}

inline __m256 Pick(__m256i mask, __m256 yes, __m256 no)
{
    return _mm256_blendv_ps(no, yes, _mm256_castsi256_ps(mask));
}

// Eight hue, saturation, lightness lanes stored as triplets: each plane put in the order its
// entries take in the three result vectors, then the vectors merged by position.
inline void StoreTriplets(__m256 h, __m256 s, __m256 l, float* out)
{
    const __m256 th = _mm256_permutevar8x32_ps(h, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 ts = _mm256_permutevar8x32_ps(s, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
    const __m256 tl = _mm256_permutevar8x32_ps(l, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    // Positions 0, 3, 6 (0x49), 1, 4, 7 (0x92) and 2, 5 of each result vector.
    _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(tl, th, 0x49), ts, 0x92));
    _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(ts, th, 0x92), tl, 0x49));
    _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(th, ts, 0x49), tl, 0x92));
}

// The SSE2 block's operations on eight pixels of samples r, g, b (0..full); lightScale is its
// 1 / (2 x full) constant.
class Lanes {
public:
    Lanes(int32_t full, float lightScale) : scale(_mm256_set1_ps(lightScale)), twiceFull(_mm256_set1_epi32(2 * full))
    {
    }

    void Convert(__m256i r, __m256i g, __m256i b, float* out) const
    {
        const __m256i mx = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
        const __m256i mn = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
        const __m256i sum = _mm256_add_epi32(mx, mn);
        const __m256 L = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale);
        const __m256i grey = _mm256_cmpeq_epi32(mx, mn);
        // Grey lanes divide by 1 and are replaced below.
        const __m256 d = _mm256_cvtepi32_ps(Pick(grey, one, _mm256_sub_epi32(mx, mn)));
        const __m256i low = _mm256_castps_si256(_mm256_cmp_ps(L, half, _CMP_LE_OS));
        const __m256i below = Pick(grey, one, Pick(low, sum, _mm256_sub_epi32(twiceFull, sum)));
        const __m256 S = _mm256_div_ps(d, _mm256_cvtepi32_ps(below));
        const __m256 kd = _mm256_div_ps(sixth, d);
        const __m256i rMax = _mm256_cmpeq_epi32(mx, r);
        const __m256i gMax = _mm256_andnot_si256(rMax, _mm256_cmpeq_epi32(mx, g));
        const __m256i gMin = _mm256_cmpeq_epi32(g, mn);
        const __m256i bMin = _mm256_cmpeq_epi32(b, mn);
        const __m256i rMin = _mm256_cmpeq_epi32(r, mn);
        const __m256 base = Pick(rMax, Pick(gMin, fiveSixths, oneSixth),
                                 Pick(gMax, Pick(bMin, oneSixth, half), Pick(rMin, half, fiveSixths)));
        const __m256i diff =
            Pick(rMax, Pick(gMin, _mm256_sub_epi32(r, b), _mm256_sub_epi32(r, g)),
                 Pick(gMax, Pick(bMin, _mm256_sub_epi32(g, r), _mm256_sub_epi32(g, b)),
                      Pick(rMin, _mm256_sub_epi32(b, g), _mm256_sub_epi32(b, r))));
        const __m256i plus = Pick(rMax, gMin, Pick(gMax, bMin, rMin));
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(diff), kd);
        const __m256 H = Pick(plus, _mm256_add_ps(base, t), _mm256_sub_ps(base, t));
        StoreTriplets(Pick(grey, noHue, H), Pick(grey, _mm256_setzero_ps(), S), L, out);
    }

private:
    // The constants of the SSE2 block, written as it writes them (its 5/6 and 1/6 are divided in
    // the current rounding mode there as here).
    __m256 scale;
    __m256i twiceFull;
    __m256 half = _mm256_set1_ps(0.5f);
    __m256 sixth = _mm256_set1_ps(0.16666667f);
    __m256 fiveSixths = _mm256_set1_ps(5.0f / 6.0f);
    __m256 oneSixth = _mm256_set1_ps(1.0f / 6.0f);
    __m256 noHue = _mm256_set1_ps(-1.0f);
    __m256i one = _mm256_set1_epi32(1);
};

}  // namespace

int32_t RowToHSL8Avx2(const uint8_t* row, int32_t width, int32_t step, float* out)
{
    if (step != 3 && step != 4)
        return 0;
    const int32_t form = step == 3 ? 0 : 1;
    const __m256i widenB = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWiden.masks[form][0]));
    const __m256i widenG = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWiden.masks[form][1]));
    const __m256i widenR = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWiden.masks[form][2]));
    const Lanes lanes(255, 0.0019607844f);
    const int32_t groups = width / 8;
    for (int32_t k = 0; k < groups; ++k) {
        const uint8_t* p = row + static_cast<size_t>(k) * 8 * step;
        const __m256i bytes =
            form == 0 ? _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)))
                      : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        lanes.Convert(_mm256_shuffle_epi8(bytes, widenR), _mm256_shuffle_epi8(bytes, widenG),
                      _mm256_shuffle_epi8(bytes, widenB), out + static_cast<size_t>(k) * 24);
    }
    return groups * 8;
}

int32_t RowToHSL16Avx2(const uint16_t* row, int32_t width, float* out)
{
    // Word c of the two pixels of a half widened to 32 bits: into the half's first two lanes
    // (pixels 0-3) or its last two (pixels 4-7); the halves ORed and their 64-bit pairs put in
    // pixel order.
    const auto widen = [](int32_t c, bool late) {
        const int8_t a = static_cast<int8_t>(2 * c), b = static_cast<int8_t>(2 * c + 8);
        return late ? _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, a, static_cast<int8_t>(a + 1), -1, -1, b,
                                       static_cast<int8_t>(b + 1), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, a,
                                       static_cast<int8_t>(a + 1), -1, -1, b, static_cast<int8_t>(b + 1), -1, -1)
                    : _mm256_setr_epi8(a, static_cast<int8_t>(a + 1), -1, -1, b, static_cast<int8_t>(b + 1), -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, a, static_cast<int8_t>(a + 1), -1, -1, b,
                                       static_cast<int8_t>(b + 1), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    };
    const __m256i early[3] = {widen(0, false), widen(1, false), widen(2, false)};
    const __m256i late[3] = {widen(0, true), widen(1, true), widen(2, true)};
    const Lanes lanes(65535, 7.629511e-6f);
    const int32_t groups = width / 8;
    for (int32_t k = 0; k < groups; ++k) {
        const uint16_t* p = row + static_cast<size_t>(k) * 32;
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
        __m256i channel[3];
        for (int32_t c = 0; c < 3; ++c)
            channel[c] = _mm256_permute4x64_epi64(
                _mm256_or_si256(_mm256_shuffle_epi8(first, early[c]), _mm256_shuffle_epi8(second, late[c])),
                0xD8);
        lanes.Convert(channel[0], channel[1], channel[2], out + static_cast<size_t>(k) * 24);
    }
    return groups * 8;
}
