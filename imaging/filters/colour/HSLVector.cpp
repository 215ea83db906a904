// The AVX2 members of CHSL's row (HSLVector.h).
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/colour/HSLVector.h"

#include <immintrin.h>

#include <cstddef>

namespace {

inline __m256 Pick(__m256 mask, __m256 yes, __m256 no)
{
    return _mm256_blendv_ps(no, yes, mask);
}

// Eight triplets split into their hue, saturation and lightness planes: the three vectors merged
// by position (0, 3, 6 is 0x49; 1, 4, 7 is 0x92), then each plane put in pixel order.
inline void LoadTriplets(const float* entries, __m256& h, __m256& s, __m256& l)
{
    const __m256 e0 = _mm256_loadu_ps(entries);
    const __m256 e1 = _mm256_loadu_ps(entries + 8);
    const __m256 e2 = _mm256_loadu_ps(entries + 16);
    const __m256 th = _mm256_blend_ps(_mm256_blend_ps(e2, e0, 0x49), e1, 0x92);
    const __m256 ts = _mm256_blend_ps(_mm256_blend_ps(e1, e0, 0x92), e2, 0x49);
    const __m256 tl = _mm256_blend_ps(_mm256_blend_ps(e0, e1, 0x49), e2, 0x92);
    h = _mm256_permutevar8x32_ps(th, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    s = _mm256_permutevar8x32_ps(ts, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    l = _mm256_permutevar8x32_ps(tl, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

// The shift of HSL.cpp's SSE2 loop: a hue turns and wraps once round the circle unless it is -1;
// saturation and lightness are moved and held to 0..1 by selects (a -0 stays -0).
struct Shifter {
    __m256 dh, ds, dl;
    __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), none = _mm256_set1_ps(-1.0f);

    explicit Shifter(const HSLShift& shift)
        : dh(_mm256_set1_ps(shift.hue)), ds(_mm256_set1_ps(shift.saturation)), dl(_mm256_set1_ps(shift.lightness))
    {
    }

    __m256 ClampUnit(__m256 v) const
    {
        const __m256 below = _mm256_cmp_ps(v, zero, _CMP_LT_OS);
        const __m256 above = _mm256_cmp_ps(one, v, _CMP_LT_OS);
        v = Pick(above, one, v);
        return _mm256_andnot_ps(below, v);
    }

    void Apply(__m256& h, __m256& s, __m256& l) const
    {
        __m256 t = _mm256_add_ps(h, dh);
        const __m256 negative = _mm256_cmp_ps(t, zero, _CMP_LT_OS);
        const __m256 over = _mm256_cmp_ps(t, one, _CMP_GT_OS);
        t = Pick(negative, _mm256_add_ps(t, one), Pick(over, _mm256_sub_ps(t, one), t));
        h = Pick(_mm256_cmp_ps(h, none, _CMP_EQ_OQ), h, t);
        s = ClampUnit(_mm256_add_ps(s, ds));
        l = ClampUnit(_mm256_add_ps(l, dl));
    }
};

// HSLToRGBBlock's conversion of eight lanes: R, G, B in 0..1 by the sector of the hue, then each
// channel the truncated (x * maximum + 0.5).
void ToRGB(__m256 h, __m256 s, __m256 l, __m256 maximum, __m256i& red, __m256i& green, __m256i& blue)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 grey = _mm256_or_ps(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ),
                                     _mm256_cmp_ps(h, _mm256_set1_ps(-1.0f), _CMP_EQ_OQ));
    const __m256 low = _mm256_cmp_ps(l, _mm256_set1_ps(0.5f), _CMP_LE_OS);
    const __m256 m2a = _mm256_mul_ps(l, _mm256_add_ps(one, s));
    const __m256 m2b = _mm256_sub_ps(_mm256_add_ps(l, s), _mm256_mul_ps(l, s));
    const __m256 m2 = Pick(low, m2a, m2b);
    const __m256 m1 = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), l), m2);
    const __m256 h6 = _mm256_mul_ps(_mm256_set1_ps(6.0f), h);
    const __m256i sector = _mm256_cvttps_epi32(h6);
    const __m256 f = _mm256_mul_ps(_mm256_sub_ps(h6, _mm256_cvtepi32_ps(sector)), _mm256_sub_ps(m2, m1));
    const __m256 down = _mm256_sub_ps(m2, f);
    const __m256 up = _mm256_add_ps(m1, f);
    // Sector 0 and any other value take the default case: m2, m1 + f, m1.
    __m256 r = m2, g = up, b = m1;
    const auto pick = [&](int32_t n, __m256 rn, __m256 gn, __m256 bn) {
        const __m256 is = _mm256_castsi256_ps(_mm256_cmpeq_epi32(sector, _mm256_set1_epi32(n)));
        r = Pick(is, rn, r);
        g = Pick(is, gn, g);
        b = Pick(is, bn, b);
    };
    pick(1, down, m2, m1);
    pick(2, m1, m2, up);
    pick(3, m1, down, m2);
    pick(4, up, m1, m2);
    pick(5, m2, m1, down);
    r = Pick(grey, l, r);
    g = Pick(grey, l, g);
    b = Pick(grey, l, b);
    const __m256 half = _mm256_set1_ps(0.5f);
    red = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(r, maximum), half));
    green = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(g, maximum), half));
    blue = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(b, maximum), half));
}

}  // namespace

int32_t ShiftRowToBGR8Avx2(const float* entries, int32_t width, const HSLShift& shift, uint8_t* out)
{
    const Shifter shifter(shift);
    const __m256 maximum = _mm256_set1_ps(255.0f);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    // The low byte of each channel (what the narrowing cast keeps) as B, G, R of a 32-bit lane,
    // then the three bytes of each lane packed: 12 bytes a half, 24 in the low three quarters.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                          6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const int32_t groups = width / 8;
    for (int32_t k = 0; k < groups; ++k) {
        __m256 h, s, l;
        LoadTriplets(entries + static_cast<size_t>(k) * 24, h, s, l);
        shifter.Apply(h, s, l);
        __m256i r, g, b;
        ToRGB(h, s, l, maximum, r, g, b);
        const __m256i bgr = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(b, lowByte), _mm256_slli_epi32(_mm256_and_si256(g, lowByte), 8)),
            _mm256_slli_epi32(_mm256_and_si256(r, lowByte), 16));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bgr, pack), join);
        uint8_t* d = out + static_cast<size_t>(k) * 24;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return groups * 8;
}

int32_t ShiftRowToRGBA16Avx2(const float* entries, int32_t width, const HSLShift& shift, const uint16_t* source,
                             uint16_t* out)
{
    const Shifter shifter(shift);
    const __m256 maximum = _mm256_set1_ps(65535.0f);
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
    const __m256i highWord = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    // The second 32 bits of each pixel (B, A) of two four-pixel vectors, in pixel order.
    const __m256i oddLanes = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    const int32_t groups = width / 8;
    for (int32_t k = 0; k < groups; ++k) {
        const size_t at = static_cast<size_t>(k) * 32;
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 16));
        const __m256i ba = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(p0, oddLanes),
                                              _mm256_permutevar8x32_epi32(p1, oddLanes), 0xF0);
        __m256 h, s, l;
        LoadTriplets(entries + static_cast<size_t>(k) * 24, h, s, l);
        shifter.Apply(h, s, l);
        __m256i r, g, b;
        ToRGB(h, s, l, maximum, r, g, b);
        // The low word of each channel (what the narrowing cast keeps) beside the source's alpha.
        const __m256i rg = _mm256_or_si256(_mm256_and_si256(r, lowWord), _mm256_slli_epi32(g, 16));
        const __m256i bk = _mm256_or_si256(_mm256_and_si256(b, lowWord), _mm256_and_si256(ba, highWord));
        const __m256i lo = _mm256_unpacklo_epi32(rg, bk);  // pixels 0, 1 | 4, 5
        const __m256i hi = _mm256_unpackhi_epi32(rg, bk);  // pixels 2, 3 | 6, 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return groups * 8;
}
