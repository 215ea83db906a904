// The AVX2 row members of the per-pixel colour kernels (D2DEffectKernelRows.h): eight pixels in the
// lanes of a float vector, table reads in two vectors of four doubles.
//
// Everything after the target pragma is compiled for AVX2 and runs only behind CpuSupportsAvx2();
// it includes no header with inline functions of the kernels, so no shared copy of one is built
// with those instructions. Each step below mirrors a step of the plain kernels in
// D2DEffectKernels.h and the effects' own files: the same operations on the same operands in the
// same order, a comparison's branches both computed and one chosen per lane.
#include "imaging/effects/D2DEffectKernelRows.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace effectkernel {
namespace {

struct Lanes {
    __m256 r, g, b, a;
};

inline __m256 Set(float v)
{
    return _mm256_set1_ps(v);
}

inline __m256 Select(__m256 mask, __m256 yes, __m256 no)
{
    return _mm256_blendv_ps(no, yes, mask);
}

inline __m256 Less(__m256 x, __m256 y)
{
    return _mm256_cmp_ps(x, y, _CMP_LT_OQ);
}

inline __m256 Greater(__m256 x, __m256 y)
{
    return _mm256_cmp_ps(x, y, _CMP_GT_OQ);
}

inline __m256 Equal(__m256 x, __m256 y)
{
    return _mm256_cmp_ps(x, y, _CMP_EQ_OQ);
}

// Eight pixels of four floats into one vector per channel, and back.
inline Lanes Load(const float* p)
{
    const __m256 t0 = _mm256_loadu_ps(p), t1 = _mm256_loadu_ps(p + 8);
    const __m256 t2 = _mm256_loadu_ps(p + 16), t3 = _mm256_loadu_ps(p + 24);
    const __m256 u0 = _mm256_permute2f128_ps(t0, t2, 0x20);  // pixels 0, 4
    const __m256 u1 = _mm256_permute2f128_ps(t1, t3, 0x20);  // 2, 6
    const __m256 u2 = _mm256_permute2f128_ps(t0, t2, 0x31);  // 1, 5
    const __m256 u3 = _mm256_permute2f128_ps(t1, t3, 0x31);  // 3, 7
    const __m256 rg01 = _mm256_unpacklo_ps(u0, u2), ba01 = _mm256_unpackhi_ps(u0, u2);
    const __m256 rg23 = _mm256_unpacklo_ps(u1, u3), ba23 = _mm256_unpackhi_ps(u1, u3);
    return Lanes{_mm256_shuffle_ps(rg01, rg23, 0x44), _mm256_shuffle_ps(rg01, rg23, 0xEE),
                 _mm256_shuffle_ps(ba01, ba23, 0x44), _mm256_shuffle_ps(ba01, ba23, 0xEE)};
}

inline void Store(float* p, const Lanes& v)
{
    const __m256 rg0 = _mm256_unpacklo_ps(v.r, v.g), rg1 = _mm256_unpackhi_ps(v.r, v.g);
    const __m256 ba0 = _mm256_unpacklo_ps(v.b, v.a), ba1 = _mm256_unpackhi_ps(v.b, v.a);
    const __m256 p04 = _mm256_shuffle_ps(rg0, ba0, 0x44), p15 = _mm256_shuffle_ps(rg0, ba0, 0xEE);
    const __m256 p26 = _mm256_shuffle_ps(rg1, ba1, 0x44), p37 = _mm256_shuffle_ps(rg1, ba1, 0xEE);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(p04, p15, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(p26, p37, 0x20));
    _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(p04, p15, 0x31));
    _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(p26, p37, 0x31));
}

// v > 0 ? (v < 1 ? v : 1) : 0, so NaN and -0 give +0.
inline __m256 Clamp01(__m256 v)
{
    const __m256 one = Set(1.0f);
    return _mm256_and_ps(Greater(v, _mm256_setzero_ps()), Select(Less(v, one), v, one));
}

inline __m256 Floor(__m256 v)
{
    return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The straight colour (0 where alpha is not above 0, alpha then 0) and the lanes the row member
// takes: each straight value within the limit (NaN is not).
inline Lanes Unpremultiply(const Lanes& p, __m256& taken)
{
    const __m256 positive = Greater(p.a, _mm256_setzero_ps());
    const Lanes s{_mm256_and_ps(positive, _mm256_div_ps(p.r, p.a)), _mm256_and_ps(positive, _mm256_div_ps(p.g, p.a)),
                  _mm256_and_ps(positive, _mm256_div_ps(p.b, p.a)), _mm256_and_ps(positive, p.a)};
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 limit = Set(kRowLaneLimit);
    const auto within = [&](__m256 v) { return _mm256_cmp_ps(_mm256_and_ps(v, magnitude), limit, _CMP_LE_OQ); };
    taken = _mm256_and_ps(_mm256_and_ps(within(s.r), within(s.g)), _mm256_and_ps(within(s.b), within(s.a)));
    return s;
}

inline bool AllTaken(__m256 taken)
{
    return _mm256_movemask_ps(taken) == 0xff;
}

inline Lanes Premultiply(__m256 r, __m256 g, __m256 b, __m256 a)
{
    return Lanes{_mm256_mul_ps(r, a), _mm256_mul_ps(g, a), _mm256_mul_ps(b, a), a};
}

struct HslLanes {
    __m256 h, s, l;
};

// ToHsl: the largest and smallest channel as std::max and std::min of three pick them (the first
// of equals), the hue's three sextant forms chosen by which channel is largest.
inline HslLanes ToHsl(__m256 r, __m256 g, __m256 b)
{
    __m256 hi = r, lo = r;
    hi = Select(Less(hi, g), g, hi);
    hi = Select(Less(hi, b), b, hi);
    lo = Select(Less(g, lo), g, lo);
    lo = Select(Less(b, lo), b, lo);
    const __m256 l = _mm256_mul_ps(Set(0.5f), _mm256_add_ps(hi, lo));
    const __m256 grey = Equal(hi, lo);
    const __m256 d = _mm256_sub_ps(hi, lo);
    const __m256 s = Select(Greater(l, Set(0.5f)), _mm256_div_ps(d, _mm256_sub_ps(_mm256_sub_ps(Set(2.0f), hi), lo)),
                            _mm256_div_ps(d, _mm256_add_ps(hi, lo)));
    const __m256 fromRed =
        _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(g, b), d), _mm256_and_ps(Less(g, b), Set(6.0f)));
    const __m256 fromGreen = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(b, r), d), Set(2.0f));
    const __m256 fromBlue = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(r, g), d), Set(4.0f));
    const __m256 h = Select(Equal(hi, r), fromRed, Select(Equal(hi, g), fromGreen, fromBlue));
    return HslLanes{_mm256_andnot_ps(grey, _mm256_div_ps(h, Set(6.0f))), _mm256_andnot_ps(grey, s), l};
}

inline __m256 HueToChannel(__m256 p, __m256 q, __m256 t)
{
    const __m256 zero = _mm256_setzero_ps(), one = Set(1.0f);
    t = Select(Less(t, zero), _mm256_add_ps(t, one), t);
    t = Select(Greater(t, one), _mm256_sub_ps(t, one), t);
    const __m256 qp = _mm256_sub_ps(q, p);
    const __m256 rising = _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(qp, Set(6.0f)), t));
    const __m256 falling =
        _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(qp, _mm256_sub_ps(Set(2.0f / 3.0f), t)), Set(6.0f)));
    return Select(Less(t, Set(1.0f / 6.0f)), rising,
                  Select(Less(t, Set(0.5f)), q, Select(Less(t, Set(2.0f / 3.0f)), falling, p)));
}

inline void FromHsl(const HslLanes& c, __m256& r, __m256& g, __m256& b)
{
    const __m256 grey = Equal(c.s, _mm256_setzero_ps());
    const __m256 q = Select(Less(c.l, Set(0.5f)), _mm256_mul_ps(c.l, _mm256_add_ps(Set(1.0f), c.s)),
                            _mm256_sub_ps(_mm256_add_ps(c.l, c.s), _mm256_mul_ps(c.l, c.s)));
    const __m256 p = _mm256_sub_ps(_mm256_mul_ps(Set(2.0f), c.l), q);
    r = Select(grey, c.l, HueToChannel(p, q, _mm256_add_ps(c.h, Set(1.0f / 3.0f))));
    g = Select(grey, c.l, HueToChannel(p, q, c.h));
    b = Select(grey, c.l, HueToChannel(p, q, _mm256_sub_ps(c.h, Set(1.0f / 3.0f))));
}

// h - floor(h).
inline __m256 Wrap(__m256 h)
{
    return _mm256_sub_ps(h, Floor(h));
}

// s + v s (1 - s), clamped.
inline __m256 Vivid(__m256 s, __m256 vibrance)
{
    return Clamp01(_mm256_add_ps(s, _mm256_mul_ps(_mm256_mul_ps(vibrance, s), _mm256_sub_ps(Set(1.0f), s))));
}

// TableSampler::Sample's channel 0 at the columns u of one row position, four lanes: the corner
// weights (1 - rx)(1 - ry), rx (1 - ry), (1 - rx) ry, rx ry in double, each corner of weight 0 left
// out of the sum, which starts at 0.
inline __m128 TableFour(__m128 u, const TableRowLanes& t, __m128& ordinary)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d tx = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(u), _mm256_set1_pd(static_cast<double>(t.width))),
                                     _mm256_set1_pd(0.5));
    const __m256d fx = _mm256_round_pd(tx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d rx = _mm256_sub_pd(tx, fx);
    // Columns far outside the table (and NaN) are the plain form's.
    const __m256d far = _mm256_set1_pd(1073741824.0);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(fx, far, _CMP_LT_OQ),
                                         _mm256_cmp_pd(fx, _mm256_sub_pd(_mm256_setzero_pd(), far), _CMP_GT_OQ));
    ordinary = _mm256_cvtpd_ps(_mm256_and_pd(inside, one));
    const __m128i x0 = _mm256_cvttpd_epi32(_mm256_and_pd(inside, fx));
    const __m128i last = _mm_set1_epi32(t.width - 1);
    const __m128i left = _mm_min_epi32(_mm_max_epi32(x0, _mm_setzero_si128()), last);
    const __m128i right = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(x0, _mm_set1_epi32(1)), _mm_setzero_si128()), last);
    const __m128i channels = _mm_set1_epi32(t.channels);
    const __m128i leftAt = _mm_mullo_epi32(left, channels), rightAt = _mm_mullo_epi32(right, channels);
    const __m256d oneMinusRx = _mm256_sub_pd(one, rx);
    const __m256d ry = _mm256_set1_pd(t.ry), oneMinusRy = _mm256_set1_pd(1 - t.ry);
    const __m256d w00 = _mm256_mul_pd(oneMinusRx, oneMinusRy), w10 = _mm256_mul_pd(rx, oneMinusRy);
    const __m256d zero = _mm256_setzero_pd();
    __m256d sum = zero;
    const auto add = [&](__m256d w, const float* row, __m128i at) {
        const __m256d texel = _mm256_cvtps_pd(_mm_i32gather_ps(row, at, 4));
        sum = _mm256_blendv_pd(sum, _mm256_add_pd(sum, _mm256_mul_pd(w, texel)), _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ));
    };
    add(w00, t.top, leftAt);
    add(w10, t.top, rightAt);
    if (t.twoDimensional) {
        add(_mm256_mul_pd(oneMinusRx, ry), t.bottom, leftAt);
        add(_mm256_mul_pd(rx, ry), t.bottom, rightAt);
    }
    return _mm256_cvtpd_ps(sum);
}

inline __m256 Table(__m256 u, const TableRowLanes& t, __m256& taken)
{
    __m128 lowOrdinary, highOrdinary;
    const __m128 low = TableFour(_mm256_castps256_ps128(u), t, lowOrdinary);
    const __m128 high = TableFour(_mm256_extractf128_ps(u, 1), t, highOrdinary);
    const __m256 ordinary = _mm256_set_m128(highOrdinary, lowOrdinary);
    taken = _mm256_and_ps(taken, _mm256_cmp_ps(ordinary, Set(1.0f), _CMP_EQ_OQ));
    return _mm256_set_m128(high, low);
}

// LevelColumn: (clamp(v) 255 + 0.5) / 256.
inline __m256 LevelColumn(__m256 v)
{
    return _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(Clamp01(v), Set(255.0f)), Set(0.5f)), Set(256.0f));
}

// Every group of eight pixels of the row whose straight colours the lanes take goes to
// body(straight colour, taken), which answers its premultiplied result, or false in taken for
// a group it does not take after all; rest gets the other groups and the last pixels.
template <class Body>
void ForEachGroup(const float* in, float* out, size_t count, const RowRest& rest, Body body)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 taken;
        const Lanes c = Unpremultiply(Load(in + i * 4), taken);
        if (AllTaken(taken)) {
            const Lanes result = body(c, taken);
            if (AllTaken(taken)) {
                Store(out + i * 4, result);
                continue;
            }
        }
        rest.run(rest.context, i, 8);
    }
    if (i < count)
        rest.run(rest.context, i, count - i);
}

}  // namespace

void HslShiftRowAvx2(const float* in, float* out, size_t count, const HslShiftLanes& k, const RowRest& rest)
{
    const __m256 turn = Set(0.5f * k.hue), scale = Set(1.0f + k.saturation), vibrance = Set(k.vibrance);
    const bool brighten = k.lightness > 0.0f;
    const __m256 lightness = Set(k.lightness), darken = Set(1.0f + k.lightness);
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256&) {
        HslLanes hsl = ToHsl(c.r, c.g, c.b);
        hsl.h = Wrap(_mm256_add_ps(hsl.h, turn));
        hsl.s = Clamp01(_mm256_mul_ps(hsl.s, scale));
        hsl.l = Clamp01(brighten ? _mm256_add_ps(hsl.l, _mm256_mul_ps(lightness, _mm256_sub_ps(Set(1.0f), hsl.l)))
                                 : _mm256_mul_ps(hsl.l, darken));
        if (k.vivid)
            hsl.s = Vivid(hsl.s, vibrance);
        __m256 r, g, b;
        FromHsl(hsl, r, g, b);
        return Premultiply(r, g, b, c.a);
    });
}

void AdvancedColorRowAvx2(const float* in, float* out, size_t count, float vibrance, const TableRowLanes& hue,
                          const TableRowLanes& lightness, const TableRowLanes& saturation, const RowRest& rest)
{
    const __m256 vivid = Set(vibrance), half = Set(0.5f), spread = Set(2.88f);
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256& taken) {
        const HslLanes hsl = ToHsl(c.r, c.g, c.b);
        const __m256 u = LevelColumn(hsl.h);
        const __m256 dHue = _mm256_mul_ps(_mm256_sub_ps(Table(u, hue, taken), half), spread);
        const __m256 dLightness = _mm256_mul_ps(_mm256_sub_ps(Table(u, lightness, taken), half), spread);
        const __m256 dSaturation = _mm256_mul_ps(_mm256_sub_ps(Table(u, saturation, taken), half), spread);
        HslLanes shifted;
        shifted.h = Wrap(_mm256_add_ps(hsl.h, _mm256_div_ps(dHue, Set(12.0f))));
        const __m256 s = Clamp01(_mm256_mul_ps(hsl.s, _mm256_add_ps(Set(1.0f), dSaturation)));
        shifted.l = Clamp01(_mm256_add_ps(hsl.l, _mm256_mul_ps(_mm256_mul_ps(dLightness, s), half)));
        shifted.s = Vivid(s, vivid);
        __m256 r, g, b;
        FromHsl(shifted, r, g, b);
        return Premultiply(r, g, b, c.a);
    });
}

void ColorBalanceRowAvx2(const float* in, float* out, size_t count, float hue, float saturation, float lightness,
                         const float (&weights)[256], const RowRest& rest)
{
    const __m256 turn = Set(0.5f * hue), scale = Set(1.0f + saturation), move = Set(lightness);
    const __m256 one = Set(1.0f), half = Set(0.5f);
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN));
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256&) {
        const HslLanes hsl = ToHsl(c.r, c.g, c.b);
        HslLanes shifted;
        shifted.h = Wrap(_mm256_add_ps(hsl.h, turn));
        shifted.s = Clamp01(_mm256_mul_ps(hsl.s, scale));
        const __m256 away = _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_mul_ps(Set(2.0f), hsl.l), one));
        shifted.l = Clamp01(_mm256_add_ps(hsl.l, _mm256_mul_ps(_mm256_mul_ps(move, _mm256_sub_ps(one, away)), half)));
        __m256 r, g, b;
        FromHsl(shifted, r, g, b);
        // The lookup's column: floor(clamp(l) 255 + 0.5), from the whole part and the (exact)
        // fraction, as the sum is not exact in float.
        const __m256 level = _mm256_mul_ps(Clamp01(hsl.l), Set(255.0f));
        const __m256 whole = Floor(level);
        const __m256 column =
            _mm256_add_ps(whole, _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(level, whole), half, _CMP_GE_OQ), one));
        const __m256 weight = _mm256_i32gather_ps(weights, _mm256_cvttps_epi32(column), 4);
        const auto channel = [&](__m256 own, __m256 moved) {
            return Clamp01(_mm256_add_ps(own, _mm256_mul_ps(_mm256_sub_ps(moved, own), weight)));
        };
        return Premultiply(channel(c.r, r), channel(c.g, g), channel(c.b, b), c.a);
    });
}

void LowLightRowAvx2(const float* in, float* out, size_t count, const float (&white)[3], float a, float b,
                     const TableRowLanes& curve, const RowRest& rest)
{
    const __m256 scale = Set(a), offset = Set(b);
    const __m256 whiteR = Set(white[0]), whiteG = Set(white[1]), whiteB = Set(white[2]);
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256& taken) {
        const __m256 luma = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.2126f), c.r), _mm256_mul_ps(Set(0.7152f), c.g)),
                                          _mm256_mul_ps(Set(0.0722f), c.b));
        const __m256 m = Table(LevelColumn(luma), curve, taken);
        const __m256 level = _mm256_add_ps(_mm256_mul_ps(scale, luma), offset);
        const auto channel = [&](__m256 own, __m256 w) {
            const __m256 night = Clamp01(_mm256_mul_ps(w, level));
            return Clamp01(_mm256_add_ps(own, _mm256_mul_ps(_mm256_sub_ps(night, own), m)));
        };
        return Premultiply(channel(c.r, whiteR), channel(c.g, whiteG), channel(c.b, whiteB), c.a);
    });
}

}  // namespace effectkernel

#pragma GCC pop_options
