// The AVX2 row members of the per-pixel colour kernels (D2DEffectKernelRows.h): eight pixels in the
// lanes of a float vector, table reads in two vectors of four doubles.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
// Each step below mirrors a step of the plain kernels in
// D2DEffectKernels.h and the effects' own files: the same operations on the same operands in the
// same order, a comparison's branches both computed and one chosen per lane.
#include "imaging/effects/framework/D2DEffectKernelRows.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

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

// Eight pixels of four floats into one vector per channel, and back. The pixels pair up in the
// two halves of a vector as they are loaded and stored (0 with 4, 1 with 5 ...), so that every
// shuffle stays within a half.
inline __m256 Pair(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

inline Lanes Load(const float* p)
{
    const __m256 u0 = Pair(p, p + 16), u1 = Pair(p + 8, p + 24);   // pixels 0 and 4, 2 and 6
    const __m256 u2 = Pair(p + 4, p + 20), u3 = Pair(p + 12, p + 28);  // 1 and 5, 3 and 7
    const __m256 rg01 = _mm256_unpacklo_ps(u0, u2), ba01 = _mm256_unpackhi_ps(u0, u2);
    const __m256 rg23 = _mm256_unpacklo_ps(u1, u3), ba23 = _mm256_unpackhi_ps(u1, u3);
    return Lanes{_mm256_shuffle_ps(rg01, rg23, 0x44), _mm256_shuffle_ps(rg01, rg23, 0xEE),
                 _mm256_shuffle_ps(ba01, ba23, 0x44), _mm256_shuffle_ps(ba01, ba23, 0xEE)};
}

inline void Unpair(float* low, float* high, __m256 v)
{
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
}

inline void Store(float* p, const Lanes& v)
{
    const __m256 rg0 = _mm256_unpacklo_ps(v.r, v.g), rg1 = _mm256_unpackhi_ps(v.r, v.g);
    const __m256 ba0 = _mm256_unpacklo_ps(v.b, v.a), ba1 = _mm256_unpackhi_ps(v.b, v.a);
    Unpair(p, p + 16, _mm256_shuffle_ps(rg0, ba0, 0x44));
    Unpair(p + 4, p + 20, _mm256_shuffle_ps(rg0, ba0, 0xEE));
    Unpair(p + 8, p + 24, _mm256_shuffle_ps(rg1, ba1, 0x44));
    Unpair(p + 12, p + 28, _mm256_shuffle_ps(rg1, ba1, 0xEE));
}

// v > 0 ? (v < 1 ? v : 1) : 0, so NaN and -0 give +0: MAXPS (v, 0) is v > 0 ? v : +0 (its
// second operand for NaN and for either zero), and MINPS (x, 1) is x < 1 ? x : 1.
inline __m256 Clamp01(__m256 v)
{
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), Set(1.0f));
}

inline __m256 Floor(__m256 v)
{
    return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The straight colour (0 where alpha is not above 0, alpha then 0) and the lanes the row member
// takes: each straight value within the limit (NaN is not).
inline Lanes Unpremultiply(const Lanes& p, __m256& taken)
{
    Lanes s;
    if (_mm256_movemask_ps(Equal(p.a, Set(1.0f))) == 0xff) {
        // Opaque: c / 1 is c (but for a NaN, which the division would make quiet and which is
        // not taken below).
        s = p;
    } else {
        const __m256 positive = Greater(p.a, _mm256_setzero_ps());
        if (_mm256_movemask_ps(positive) == 0) {
            // Transparent (every alpha 0, below 0 or NaN): colour and alpha all +0.
            taken = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
            return Lanes{positive, positive, positive, positive};
        }
        s = Lanes{_mm256_and_ps(positive, _mm256_div_ps(p.r, p.a)), _mm256_and_ps(positive, _mm256_div_ps(p.g, p.a)),
                  _mm256_and_ps(positive, _mm256_div_ps(p.b, p.a)), _mm256_and_ps(positive, p.a)};
    }
    // The magnitudes' bits order as the magnitudes do, with infinity and then NaN above every
    // finite value: the largest of the four is within the limit or the lane is not taken.
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    const auto bits = [&](__m256 v) { return _mm256_and_si256(_mm256_castps_si256(v), magnitude); };
    const __m256i largest =
        _mm256_max_epi32(_mm256_max_epi32(bits(s.r), bits(s.g)), _mm256_max_epi32(bits(s.b), bits(s.a)));
    int32_t limitBits;
    std::memcpy(&limitBits, &kRowLaneLimit, sizeof limitBits);
    taken = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(limitBits + 1), largest));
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

// The Rec. 709 luma of the straight colour, summed red, green, blue.
inline __m256 Luma709(const Lanes& c)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.2126f), c.r), _mm256_mul_ps(Set(0.7152f), c.g)),
                         _mm256_mul_ps(Set(0.0722f), c.b));
}

struct HslLanes {
    __m256 h, s, l;
};

// ToHsl: the largest and smallest channel as std::max and std::min of three pick them (the first
// of equals), the hue's three sextant forms chosen by which channel is largest.
inline HslLanes ToHsl(__m256 r, __m256 g, __m256 b)
{
    // MAXPS (x, y) is x > y ? x : y and MINPS x < y ? x : y: a later channel replaces the one
    // kept only when strictly larger (smaller).
    const __m256 hi = _mm256_max_ps(b, _mm256_max_ps(g, r));
    const __m256 lo = _mm256_min_ps(b, _mm256_min_ps(g, r));
    const __m256 l = _mm256_mul_ps(Set(0.5f), _mm256_add_ps(hi, lo));
    const __m256 grey = Equal(hi, lo);
    const __m256 d = _mm256_sub_ps(hi, lo);
    // Each lane's divisor and dividends chosen first, then divided once.
    const __m256 s = _mm256_div_ps(
        d, Select(Greater(l, Set(0.5f)), _mm256_sub_ps(_mm256_sub_ps(Set(2.0f), hi), lo), _mm256_add_ps(hi, lo)));
    const __m256 red = Equal(hi, r), green = Equal(hi, g);
    const __m256 difference =
        Select(red, _mm256_sub_ps(g, b), Select(green, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
    const __m256 sextant = Select(red, _mm256_and_ps(Less(g, b), Set(6.0f)), Select(green, Set(2.0f), Set(4.0f)));
    const __m256 h = _mm256_add_ps(_mm256_div_ps(difference, d), sextant);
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

// One row position of a table, column by column: the texels left and right of each column in the
// rows above and below (its four corners, the right ones clamped at the last column), and the row
// weight.
struct TableCorners {
    alignas(16) float corner[kRowTableColumns][4];
    double ry, oneMinusRy;
    bool below;  // whether the lower corners weigh anything (ry not 0)
};

void MakeCorners(const TableRowLanes& t, TableCorners& c)
{
    for (int32_t i = 0; i < t.width; ++i) {
        const int32_t left = i * t.channels, right = (i + 1 < t.width ? i + 1 : i) * t.channels;
        c.corner[i][0] = t.top[left];
        c.corner[i][1] = t.top[right];
        c.corner[i][2] = t.bottom[left];
        c.corner[i][3] = t.bottom[right];
    }
    c.ry = t.ry;
    c.oneMinusRy = 1 - t.ry;
    c.below = t.twoDimensional && t.ry != 0;
}

// Where eight columns u fall on a table of width texels: TableSampler::Sample's tx = u width -
// 0.5, its left texel floor(tx) clamped and the weight rx = tx - floor(tx), in two halves of four
// doubles. Lanes whose column lies far outside the table (or is NaN) are not taken.
struct Columns {
    __m256d rx[2], oneMinusRx[2];
    alignas(32) int32_t left[8];
};

inline void ColumnsOf(__m256 u, int32_t width, Columns& c, __m256& taken)
{
    const __m256d one = _mm256_set1_pd(1.0), far = _mm256_set1_pd(1073741824.0);
    __m128 ordinary[2];
    for (int half = 0; half < 2; ++half) {
        const __m128 four = half == 0 ? _mm256_castps256_ps128(u) : _mm256_extractf128_ps(u, 1);
        const __m256d tx = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(four), _mm256_set1_pd(static_cast<double>(width))),
                                         _mm256_set1_pd(0.5));
        const __m256d fx = _mm256_round_pd(tx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(fx, far, _CMP_LT_OQ),
                                             _mm256_cmp_pd(fx, _mm256_sub_pd(_mm256_setzero_pd(), far), _CMP_GT_OQ));
        c.rx[half] = _mm256_sub_pd(tx, fx);
        c.oneMinusRx[half] = _mm256_sub_pd(one, c.rx[half]);
        const __m128i x0 = _mm256_cvttpd_epi32(_mm256_and_pd(inside, fx));
        const __m128i left = _mm_min_epi32(_mm_max_epi32(x0, _mm_setzero_si128()), _mm_set1_epi32(width - 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.left + 4 * half), left);
        ordinary[half] = _mm256_cvtpd_ps(_mm256_and_pd(inside, one));
    }
    taken = _mm256_and_ps(taken, _mm256_cmp_ps(_mm256_set_m128(ordinary[1], ordinary[0]), Set(1.0f), _CMP_EQ_OQ));
}

// TableSampler::Sample's channel 0 at the columns: the corners weighed (1 - rx)(1 - ry),
// rx (1 - ry), (1 - rx) ry, rx ry in double and summed in that order from 0. The plain form
// leaves out corners of weight 0; with every texel finite such a corner adds a zero to a sum that
// is never -0, which changes nothing, so every corner is added here (and the lower ones not at
// all where ry is 0).
inline __m256 Table(const Columns& c, const TableCorners& t)
{
    __m128 halves[2];
    for (int half = 0; half < 2; ++half) {
        const int32_t* left = c.left + 4 * half;
        const __m128 r0 = _mm_load_ps(t.corner[left[0]]), r1 = _mm_load_ps(t.corner[left[1]]);
        const __m128 r2 = _mm_load_ps(t.corner[left[2]]), r3 = _mm_load_ps(t.corner[left[3]]);
        const __m128 ab01 = _mm_unpacklo_ps(r0, r1), ab23 = _mm_unpacklo_ps(r2, r3);
        const __m256d a = _mm256_cvtps_pd(_mm_movelh_ps(ab01, ab23)), b = _mm256_cvtps_pd(_mm_movehl_ps(ab23, ab01));
        const __m256d rx = c.rx[half], oneMinusRx = c.oneMinusRx[half];
        // The upper corners' weights; times a 1 - ry of 1 they are the column weights themselves
        // (every weight is finite).
        __m256d w00 = oneMinusRx, w10 = rx;
        if (t.oneMinusRy != 1.0) {
            const __m256d oneMinusRy = _mm256_set1_pd(t.oneMinusRy);
            w00 = _mm256_mul_pd(oneMinusRx, oneMinusRy);
            w10 = _mm256_mul_pd(rx, oneMinusRy);
        }
        __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(w00, a));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(w10, b));
        if (t.below) {
            const __m128 cd01 = _mm_unpackhi_ps(r0, r1), cd23 = _mm_unpackhi_ps(r2, r3);
            const __m256d cc = _mm256_cvtps_pd(_mm_movelh_ps(cd01, cd23));
            const __m256d d = _mm256_cvtps_pd(_mm_movehl_ps(cd23, cd01));
            const __m256d ry = _mm256_set1_pd(t.ry);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(oneMinusRx, ry), cc));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(rx, ry), d));
        }
        halves[half] = _mm256_cvtpd_ps(sum);
    }
    return _mm256_set_m128(halves[1], halves[0]);
}

// LevelColumn: (clamp(v) 255 + 0.5) / 256, the division by a power of two being the exact
// multiplication by its inverse.
inline __m256 LevelColumn(__m256 v)
{
    return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(Clamp01(v), Set(255.0f)), Set(0.5f)), Set(0.00390625f));
}

// ColumnsOf(LevelColumn(v), 256) in float lanes: the column's position clamp(v) 255 + 1/2 is a
// float p of at least 1/2, so tx = p / 256 256 - 1/2 = p - 1/2, floor(tx), rx and 1 - rx are
// all exact in float (multiples of p's unit step, 2^-24 at the finest); every column lies inside
// the table. LevelColumnParts256 answers floor(tx) and rx.
inline __m256 LevelColumnParts256(__m256 v, __m256& rx)
{
    const __m256 tx = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(Clamp01(v), Set(255.0f)), Set(0.5f)), Set(0.5f));
    const __m256 fx = Floor(tx);
    rx = _mm256_sub_ps(tx, fx);
    return fx;
}

inline void LevelColumns256(__m256 v, Columns& c)
{
    __m256 rx;
    const __m256 fx = LevelColumnParts256(v, rx);
    const __m256 oneMinusRx = _mm256_sub_ps(Set(1.0f), rx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c.left), _mm256_cvttps_epi32(fx));
    c.rx[0] = _mm256_cvtps_pd(_mm256_castps256_ps128(rx));
    c.rx[1] = _mm256_cvtps_pd(_mm256_extractf128_ps(rx, 1));
    c.oneMinusRx[0] = _mm256_cvtps_pd(_mm256_castps256_ps128(oneMinusRx));
    c.oneMinusRx[1] = _mm256_cvtps_pd(_mm256_extractf128_ps(oneMinusRx, 1));
}

// Every group of eight pixels of the row whose straight colours the lanes take goes to
// body(straight colour, taken), which answers its premultiplied result, or false in taken for
// a group it does not take after all; rest gets the other groups and the last pixels. Groups
// start at pixel first.
template <class Body>
void ForEachGroup(const float* in, float* out, size_t count, const RowRest& rest, Body body, size_t first = 0)
{
    size_t i = first;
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

// As ForEachGroup for a short body, two groups at a time: both are loaded and divided before
// either body runs, so that the two groups' chains overlap.
template <class Body>
void ForEachGroupPair(const float* in, float* out, size_t count, const RowRest& rest, Body body)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 taken0, taken1;
        const Lanes c0 = Unpremultiply(Load(in + i * 4), taken0);
        const Lanes c1 = Unpremultiply(Load(in + i * 4 + 32), taken1);
        const Lanes r0 = body(c0), r1 = body(c1);
        if (AllTaken(taken0))
            Store(out + i * 4, r0);
        else
            rest.run(rest.context, i, 8);
        if (AllTaken(taken1))
            Store(out + i * 4 + 32, r1);
        else
            rest.run(rest.context, i + 8, 8);
    }
    ForEachGroup(
        in, out, count, rest, [&](const Lanes& c, __m256&) { return body(c); }, i);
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
    TableCorners hueCorners, lightnessCorners, saturationCorners;
    MakeCorners(hue, hueCorners);
    MakeCorners(lightness, lightnessCorners);
    MakeCorners(saturation, saturationCorners);
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256& taken) {
        const HslLanes hsl = ToHsl(c.r, c.g, c.b);
        Columns columns;
        ColumnsOf(LevelColumn(hsl.h), hue.width, columns, taken);
        const __m256 dHue = _mm256_mul_ps(_mm256_sub_ps(Table(columns, hueCorners), half), spread);
        const __m256 dLightness = _mm256_mul_ps(_mm256_sub_ps(Table(columns, lightnessCorners), half), spread);
        const __m256 dSaturation = _mm256_mul_ps(_mm256_sub_ps(Table(columns, saturationCorners), half), spread);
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

namespace {

// A one-dimensional table of up to 256 columns as Table reads it when the lower corners weigh
// nothing and the upper ones (1 - rx) and rx: each column's left and right texels (the right
// clamped at the last column) in double, a -0 texel held as +0. Table's sum 0 + (1 - rx) left +
// rx right is then (1 - rx) left + rx right to the bit: 1 - rx is above 0, so the first product
// is -0 only for a -0 texel, which 0 + makes +0 (as the +0 texel gives); the sum so far is
// never -0, so a -0 second product adds what +0 adds.
struct ColumnPairs {
    alignas(16) double texel[kRowTableColumns][2];
};

void MakeColumnPairs(const TableRowLanes& t, ColumnPairs& p)
{
    for (int32_t i = 0; i < t.width; ++i) {
        const float left = t.top[i * t.channels], right = t.top[(i + 1 < t.width ? i + 1 : i) * t.channels];
        p.texel[i][0] = left == 0.0f ? 0.0 : left;
        p.texel[i][1] = right == 0.0f ? 0.0 : right;
    }
}

// Whether Table reads t as ColumnPairs do: no lower corners, the upper ones unscaled by the row
// weight (MakeCorners' below and oneMinusRy).
bool ReadsAsColumnPairs(const TableRowLanes& t)
{
    return !(t.twoDimensional && t.ry != 0) && 1 - t.ry == 1.0;
}

// Four columns of the table: their left texels, the weights rx and 1 - rx (float, exact), as
// Table answers them.
inline __m128 ColumnPairsQuad(const ColumnPairs& p, const int32_t* left, const float* rx, const float* oneMinusRx)
{
    const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(p.texel[left[0]])),
                                           _mm_load_pd(p.texel[left[2]]), 1);
    const __m256d y = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(p.texel[left[1]])),
                                           _mm_load_pd(p.texel[left[3]]), 1);
    const __m256d l = _mm256_unpacklo_pd(x, y), r = _mm256_unpackhi_pd(x, y);
    const __m256d w0 = _mm256_cvtps_pd(_mm_load_ps(oneMinusRx)), w1 = _mm256_cvtps_pd(_mm_load_ps(rx));
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(w0, l), _mm256_mul_pd(w1, r)));
}

// The low-light colour of straight lanes c with curve value m.
struct LowLightLanes {
    __m256 scale, offset, white[3];

    Lanes operator()(const Lanes& c, __m256 luma, __m256 m) const
    {
        const __m256 level = _mm256_add_ps(_mm256_mul_ps(scale, luma), offset);
        const auto channel = [&](__m256 own, __m256 w) {
            const __m256 night = Clamp01(_mm256_mul_ps(w, level));
            return Clamp01(_mm256_add_ps(own, _mm256_mul_ps(_mm256_sub_ps(night, own), m)));
        };
        return Premultiply(channel(c.r, white[0]), channel(c.g, white[1]), channel(c.b, white[2]), c.a);
    }
};

// The pixels of a row member as floats: the straight colour of eight premultiplied RGBA pixels
// from pixel first of a row and the lanes taken (as Unpremultiply), premultiplied lanes out, and
// eight transparent pixels (+0 in every float).
struct FloatPixels {
    const float* in;
    float* out;
    Lanes Straight(size_t first, __m256& taken) const { return Unpremultiply(Load(in + first * 4), taken); }
    void Put(size_t first, const Lanes& v) const { Store(out + first * 4, v); }
    void Clear(size_t first) const
    {
        for (int v = 0; v < 4; ++v)
            _mm256_storeu_ps(out + first * 4 + v * 8, _mm256_setzero_ps());
    }
};

// Low light over a 256-column curve read as ColumnPairs, in three passes over up to 64 pixels at
// a time, so that the groups' long chains (division, luma, column, table, colour) overlap: the
// straight colours and columns of every group, then the curve at every column, then the colours.
// Pixels (FloatPixels or BytePixels) gets and puts the row's pixels.
template <class Pixels>
void LowLightColumnPairsRow(const Pixels& px, size_t count, const LowLightLanes& k, const ColumnPairs& curve,
                            const RowRest& rest)
{
    constexpr size_t kGroups = 8;
    struct {
        Lanes colour[kGroups];
        __m256 luma[kGroups];
        alignas(32) int32_t left[kGroups * 8];
        alignas(32) float rx[kGroups * 8];
        alignas(32) float oneMinusRx[kGroups * 8];
        alignas(32) float m[kGroups * 8];
        bool taken[kGroups];
    } stage;
    size_t i = 0;
    while (i + 8 <= count) {
        const size_t groups = std::min(kGroups, (count - i) / 8);
        for (size_t g = 0; g < groups; ++g) {
            __m256 taken;
            const Lanes c = px.Straight(i + g * 8, taken);
            stage.taken[g] = AllTaken(taken);
            stage.colour[g] = c;
            const __m256 luma = Luma709(c);
            stage.luma[g] = luma;
            __m256 rx;
            const __m256 fx = LevelColumnParts256(luma, rx);
            _mm256_store_si256(reinterpret_cast<__m256i*>(stage.left + g * 8), _mm256_cvttps_epi32(fx));
            _mm256_store_ps(stage.rx + g * 8, rx);
            _mm256_store_ps(stage.oneMinusRx + g * 8, _mm256_sub_ps(Set(1.0f), rx));
        }
        for (size_t q = 0; q < groups * 8; q += 4)
            _mm_store_ps(stage.m + q, ColumnPairsQuad(curve, stage.left + q, stage.rx + q, stage.oneMinusRx + q));
        for (size_t g = 0; g < groups; ++g) {
            const size_t first = i + g * 8;
            if (!stage.taken[g]) {
                rest.run(rest.context, first, 8);
                continue;
            }
            if (_mm256_movemask_ps(Greater(stage.colour[g].a, _mm256_setzero_ps())) == 0) {
                // Transparent: every colour, clamped and finite (the constants and texels are),
                // times alpha +0 is +0.
                px.Clear(first);
                continue;
            }
            // The curve's values lie in the group's lanes, as its columns were stored.
            px.Put(first, k(stage.colour[g], stage.luma[g], _mm256_load_ps(stage.m + g * 8)));
        }
        i += groups * 8;
    }
    if (i < count)
        rest.run(rest.context, i, count - i);
}

}  // namespace

void LowLightRowAvx2(const float* in, float* out, size_t count, const float (&white)[3], float a, float b,
                     const TableRowLanes& curve, const RowRest& rest)
{
    const LowLightLanes k{Set(a), Set(b), {Set(white[0]), Set(white[1]), Set(white[2])}};
    if (curve.width == 256 && ReadsAsColumnPairs(curve)) {
        ColumnPairs pairs;
        MakeColumnPairs(curve, pairs);
        LowLightColumnPairsRow(FloatPixels{in, out}, count, k, pairs, rest);
        return;
    }
    TableCorners corners;
    MakeCorners(curve, corners);
    ForEachGroup(in, out, count, rest, [&](const Lanes& c, __m256& taken) {
        const __m256 luma = Luma709(c);
        Columns columns;
        if (curve.width == 256)
            LevelColumns256(luma, columns);
        else
            ColumnsOf(LevelColumn(luma), curve.width, columns, taken);
        return k(c, luma, Table(columns, corners));
    });
}

namespace {

// Eight B8G8R8A8 pixels of bytes as the bitmap reads them, v / 255.0f each (v 0x10101 / 2^24 +
// v / (255 2^24): an exact product and a rounded one whose sum is the correctly rounded quotient,
// as the bitmap's own row reads work it out), pixel i in lane i.
inline Lanes LoadBytes(const uint8_t* p)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256 whole = Set(65793.0f / 16777216.0f), part = Set(1.0f / 16777216.0f / 255.0f);
    const auto level = [&](__m256i v) {
        const __m256 f = _mm256_cvtepi32_ps(v);
        return _mm256_add_ps(_mm256_mul_ps(f, whole), _mm256_mul_ps(f, part));
    };
    return Lanes{level(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte)),
                 level(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte)), level(_mm256_and_si256(px, byte)),
                 level(_mm256_srli_epi32(px, 24))};
}

// Unpremultiply of byte levels: every straight value is at most 255 / 1, so every lane is taken.
inline Lanes UnpremultiplyLevels(const Lanes& p)
{
    if (_mm256_movemask_ps(Equal(p.a, Set(1.0f))) == 0xff)
        return p;
    const __m256 positive = Greater(p.a, _mm256_setzero_ps());
    return Lanes{_mm256_and_ps(positive, _mm256_div_ps(p.r, p.a)), _mm256_and_ps(positive, _mm256_div_ps(p.g, p.a)),
                 _mm256_and_ps(positive, _mm256_div_ps(p.b, p.a)), _mm256_and_ps(positive, p.a)};
}

// The pixels of a row member as B8G8R8A8 bytes, as FloatPixels. Put takes lanes already within
// [0, 1] (no NaN, no -0) whose alpha lanes are the straight alphas of the pixels read, so each
// colour is quantised without the clamp and the alpha bytes are those read (the level a / 255
// encodes as a).
struct BytePixels {
    const uint8_t* in;
    uint8_t* out;
    Lanes Straight(size_t first, __m256& taken) const
    {
        taken = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        return UnpremultiplyLevels(LoadBytes(in + first * 4));
    }
    void Put(size_t first, const Lanes& v) const
    {
        const auto quantise = [&](__m256 x) {
            return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(x, Set(255.0f)), Set(0.5f)));
        };
        const __m256i alphas = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + first * 4)),
                                                _mm256_set1_epi32(static_cast<int>(0xff000000u)));
        const __m256i px =
            _mm256_or_si256(_mm256_or_si256(quantise(v.b), _mm256_slli_epi32(quantise(v.g), 8)),
                            _mm256_or_si256(_mm256_slli_epi32(quantise(v.r), 16), alphas));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + first * 4), px);
    }
    void Clear(size_t first) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + first * 4), _mm256_setzero_si256());
    }
};

}  // namespace

bool LowLightBytesRowAvx2(const uint8_t* in, uint8_t* out, size_t count, const float (&white)[3], float a, float b,
                          const TableRowLanes& curve, const RowRest& rest)
{
    if (curve.width != 256 || !ReadsAsColumnPairs(curve))
        return false;
    const LowLightLanes k{Set(a), Set(b), {Set(white[0]), Set(white[1]), Set(white[2])}};
    ColumnPairs pairs;
    MakeColumnPairs(curve, pairs);
    LowLightColumnPairsRow(BytePixels{in, out}, count, k, pairs, rest);
    return true;
}

void UnsharpMaskRowAvx2(const float* source, const float* blurred, float* out, size_t count, float amount,
                        float threshold, const RowRest& rest)
{
    const __m256 k = Set(amount), limit = Set(threshold);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 takenC, takenT;
        const Lanes c = Unpremultiply(Load(source + i * 4), takenC);
        const Lanes t = Unpremultiply(Load(blurred + i * 4), takenT);
        if (!AllTaken(_mm256_and_ps(takenC, takenT))) {
            rest.run(rest.context, i, 8);
            continue;
        }
        const __m256 dr = _mm256_sub_ps(c.r, t.r), dg = _mm256_sub_ps(c.g, t.g), db = _mm256_sub_ps(c.b, t.b);
        const __m256 luma = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.2126f), dr), _mm256_mul_ps(Set(0.7152f), dg)),
                                          _mm256_mul_ps(Set(0.0722f), db));
        const __m256 sharpen = Greater(_mm256_and_ps(luma, magnitude), limit);
        const __m256 r = Select(sharpen, Clamp01(_mm256_add_ps(c.r, _mm256_mul_ps(k, dr))), c.r);
        const __m256 g = Select(sharpen, Clamp01(_mm256_add_ps(c.g, _mm256_mul_ps(k, dg))), c.g);
        const __m256 b = Select(sharpen, Clamp01(_mm256_add_ps(c.b, _mm256_mul_ps(k, db))), c.b);
        Store(out + i * 4, Premultiply(r, g, b, c.a));
    }
    if (i < count)
        rest.run(rest.context, i, count - i);
}

void ExposureRowAvx2(const float* in, float* out, size_t count, float gain, float slope, const RowRest& rest)
{
    const __m256 k = Set(gain), m = Set(slope), half = Set(0.5f), zero = _mm256_setzero_ps();
    // Two pixels (r, g, b, a) to a vector: every lane divided by its pixel's alpha (the alpha lane
    // is then replaced), 0 where alpha is not above 0 (NaN included), as Unpremultiply.
    const auto two = [&](const float* p, float* o) {
        const __m256 v = _mm256_loadu_ps(p);
        const __m256 a = _mm256_permute_ps(v, 0xFF);
        const __m256 positive = Greater(a, zero);
        const __m256 s = _mm256_and_ps(positive, _mm256_div_ps(v, a));
        const __m256 c = Clamp01(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(s, k), half), m), half));
        const __m256 alpha = _mm256_and_ps(positive, a);
        _mm256_storeu_ps(o, _mm256_blend_ps(_mm256_mul_ps(c, alpha), alpha, 0x88));
    };
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        two(in + i * 4, out + i * 4);
        two(in + i * 4 + 8, out + i * 4 + 8);
    }
    for (; i + 2 <= count; i += 2)
        two(in + i * 4, out + i * 4);
    if (i < count)
        rest.run(rest.context, i, count - i);
}

namespace {

// Threshold's answer for a group without the divisions by alpha, where it is certain: the luma of
// the straight colour, L = fl(Y(c)) with c = fl(p / a), is at least threshold T exactly when the
// premultiplied difference Y(p) - T a is above 0, unless that difference lies within the sums'
// rounding. With every colour p of a lane whose alpha is above 0 in [+0, 2^32] and that alpha in
// [2^-32, 2^32], the rounding errors of L (four roundings a term, all terms at least 0, those
// below 2^-126 off by at most 2^-150 each) and of D = fl(fl(Y(p)) - fl(T a)) are below
// 2^-21 (Y(p) + |T a|) / a and 2^-21 (Y(p) + |T a|) + 2^-143; so where |D| exceeds the margin
// 2^-19 fl(fl(Y(p)) + |fl(T a)|) + 2^-100, D's sign is that of L - T, and L is not T. A NaN or
// infinite threshold leaves no lane certain. Lanes with no alpha above 0 are black and
// transparent either way. Answers false for a group with any other lane, whose v and alpha
// then mean nothing. Opaque groups are decided from their colours directly.
inline bool ThresholdWithoutDivision(const Lanes& p, __m256 limit, __m256& v, __m256& alpha)
{
    const __m256 zero = _mm256_setzero_ps();
    if (_mm256_movemask_ps(Equal(p.a, Set(1.0f))) == 0xff) {
        // Opaque: the straight colour is p itself, decided as the plain form decides it.
        __m256 taken;
        const Lanes c = Unpremultiply(p, taken);
        alpha = c.a;
        v = _mm256_and_ps(_mm256_cmp_ps(Luma709(c), limit, _CMP_GE_OQ), c.a);
        return AllTaken(taken);
    }
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 s = Luma709(p);
    const __m256 t = _mm256_mul_ps(limit, p.a);
    const __m256 d = _mm256_sub_ps(s, t);
    const __m256 margin = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(s, _mm256_and_ps(t, magnitude)), Set(0x1p-19f)), Set(0x1p-100f));
    const __m256 certain = _mm256_cmp_ps(_mm256_and_ps(d, magnitude), margin, _CMP_GT_OQ);
    // Colours in [+0, 2^32]: their bits, unsigned, at most those of 2^32 (a sign or NaN is above).
    const __m256i top = _mm256_set1_epi32(0x4f800000);
    const __m256i largest = _mm256_max_epu32(
        _mm256_max_epu32(_mm256_castps_si256(p.r), _mm256_castps_si256(p.g)), _mm256_castps_si256(p.b));
    const __m256 colours = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(largest, top), top));
    const __m256 alphas =
        _mm256_and_ps(_mm256_cmp_ps(p.a, Set(0x1p-32f), _CMP_GE_OQ), _mm256_cmp_ps(p.a, Set(0x1p32f), _CMP_LE_OQ));
    const __m256 positive = Greater(p.a, zero);
    const __m256 sure = _mm256_and_ps(_mm256_and_ps(certain, colours), alphas);
    alpha = _mm256_and_ps(positive, p.a);
    v = _mm256_and_ps(Greater(d, zero), alpha);
    return _mm256_movemask_ps(_mm256_andnot_ps(sure, positive)) == 0;
}

}  // namespace

void AlphaThresholdRowAvx2(const float* in, float* out, size_t count, float threshold, float opacity,
                           const RowRest& rest)
{
    const __m256 limit = Set(threshold), most = Set(opacity);
    ForEachGroupPair(in, out, count, rest, [&](const Lanes& c) {
        // The comparison false for a NaN threshold, as the plain form's; its mask keeps the
        // opacity or leaves +0.
        const __m256 a = _mm256_and_ps(Greater(c.a, limit), most);
        return Lanes{_mm256_mul_ps(c.r, a), _mm256_mul_ps(c.g, a), _mm256_mul_ps(c.b, a), a};
    });
}

void ThresholdRowAvx2(const float* in, float* out, size_t count, float threshold, const RowRest& rest)
{
    const __m256 limit = Set(threshold);
    // A group not decided without the divisions goes through the straight colour as the plain
    // form does (white premultiplied is the alpha itself, 1 a; black +0, 0 a with a finite and
    // not negative).
    const auto divided = [&](const Lanes& p, size_t first) {
        __m256 taken;
        const Lanes c = Unpremultiply(p, taken);
        if (!AllTaken(taken)) {
            rest.run(rest.context, first, 8);
            return;
        }
        const __m256 w = _mm256_and_ps(_mm256_cmp_ps(Luma709(c), limit, _CMP_GE_OQ), c.a);
        Store(out + first * 4, Lanes{w, w, w, c.a});
    };
    // Two groups at a time, so that their chains overlap.
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const Lanes p0 = Load(in + i * 4), p1 = Load(in + i * 4 + 32);
        __m256 v0, a0, v1, a1;
        const bool sure0 = ThresholdWithoutDivision(p0, limit, v0, a0);
        const bool sure1 = ThresholdWithoutDivision(p1, limit, v1, a1);
        if (sure0)
            Store(out + i * 4, Lanes{v0, v0, v0, a0});
        else
            divided(p0, i);
        if (sure1)
            Store(out + i * 4 + 32, Lanes{v1, v1, v1, a1});
        else
            divided(p1, i + 8);
    }
    if (i + 8 <= count) {
        const Lanes p = Load(in + i * 4);
        __m256 v, a;
        if (ThresholdWithoutDivision(p, limit, v, a))
            Store(out + i * 4, Lanes{v, v, v, a});
        else
            divided(p, i);
        i += 8;
    }
    if (i < count)
        rest.run(rest.context, i, count - i);
}

void ThresholdBytesRowAvx2(const uint8_t* in, uint8_t* out, size_t count, float threshold, const RowRest& rest)
{
    // With colour bytes v and alpha byte a > 0 the plain form decides L >= T, L = fl(Y(c)) with c =
    // fl(fl(v / 255) / fl(a / 255)). Here S = fl(Y(v)), the same weights and order on the bytes
    // themselves, and D = fl(S - fl(T a)). Every term is at least 0, so a L lies within 6.02 u of the
    // exact Y(v), S within 3.01 u of it, fl(T a) within u of T a or 2^-150 of it when subnormal (u =
    // 2^-24); a (L - T) is then S - T a within 9.1 u (S + |T a|) + 2^-150. Where |D| exceeds the
    // margin 2^-20 fl(S + |T a|) + 2^-100 (rounding D and the margin costs below 2 u more), D has the
    // sign of L - T and L is not T, so D > 0 answers white. A NaN or infinite T a leaves no pixel
    // settled. White premultiplied is a / 255 in every channel, which encodes as a; black 0; and a
    // transparent pixel is black whatever it decides, all zero bytes either way.
    const __m256 limit = Set(threshold), bytes = _mm256_castsi256_ps(_mm256_set1_epi32(0xff));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_and_ps(_mm256_castsi256_ps(px), bytes)));
        const __m256 g = _mm256_cvtepi32_ps(
            _mm256_castps_si256(_mm256_and_ps(_mm256_castsi256_ps(_mm256_srli_epi32(px, 8)), bytes)));
        const __m256 r = _mm256_cvtepi32_ps(
            _mm256_castps_si256(_mm256_and_ps(_mm256_castsi256_ps(_mm256_srli_epi32(px, 16)), bytes)));
        const __m256i alphaByte = _mm256_srli_epi32(px, 24);
        const __m256 a = _mm256_cvtepi32_ps(alphaByte);
        const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.2126f), r), _mm256_mul_ps(Set(0.7152f), g)),
                                       _mm256_mul_ps(Set(0.0722f), b));
        const __m256 t = _mm256_mul_ps(limit, a);
        const __m256 d = _mm256_sub_ps(s, t);
        const __m256 margin = _mm256_add_ps(
            _mm256_mul_ps(_mm256_add_ps(s, _mm256_and_ps(t, magnitude)), Set(0x1p-20f)), Set(0x1p-100f));
        const __m256 certain = _mm256_cmp_ps(_mm256_and_ps(d, magnitude), margin, _CMP_GT_OQ);
        const __m256 transparent = _mm256_castsi256_ps(_mm256_cmpeq_epi32(alphaByte, _mm256_setzero_si256()));
        const int settled = _mm256_movemask_ps(_mm256_or_ps(certain, transparent));
        // Black keeps the alpha byte; white repeats it in every byte.
        const __m256i black = _mm256_and_si256(px, alphaMask);
        const __m256i white = _mm256_or_si256(_mm256_or_si256(black, _mm256_srli_epi32(black, 8)),
                                              _mm256_or_si256(_mm256_srli_epi32(black, 16), alphaByte));
        const __m256 isWhite = _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GT_OQ);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4),
                            _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(black),
                                                                 _mm256_castsi256_ps(white), isWhite)));
        for (int open = ~settled & 0xff; open != 0; open &= open - 1)
            rest.run(rest.context, i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(open))), 1);
    }
    if (i < count)
        rest.run(rest.context, i, count - i);
}

namespace {

// The byte index i of each lane and whether the lane is the byte level i / 255 to the bit: i =
// (int)(v 255 + 1/2) within [0, 255] and v's bits those of ByteLevelParts(i).
inline __m256i ByteLevels(__m256 v, __m256i& levels)
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, Set(255.0f)), Set(0.5f)));
    const __m256 f = _mm256_cvtepi32_ps(i);
    const __m256 level = _mm256_add_ps(_mm256_mul_ps(f, Set(kByteLevelHigh)), _mm256_mul_ps(f, Set(kByteLevelLow)));
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(v), _mm256_castps_si256(level));
    const __m256i inside = _mm256_cmpeq_epi32(_mm256_and_si256(i, _mm256_set1_epi32(~255)), _mm256_setzero_si256());
    levels = _mm256_and_si256(same, inside);
    return i;
}

// Two pixels of byte levels (in lanes 0-3 and 4-7) to their pairs' places in the tables, channel c
// at lane c, with the alpha byte in the alpha lanes, and whether both qualify: every lane a byte
// level, no colour above its alpha.
inline bool PairPlaces(__m256 v, __m256i offsets, __m256i& places)
{
    __m256i levels;
    const __m256i i = ByteLevels(v, levels);
    const __m256i a = _mm256_shuffle_epi32(i, 0xFF);
    const __m256i above = _mm256_cmpgt_epi32(i, a);
    const __m256i row = _mm256_srli_epi32(_mm256_mullo_epi32(a, _mm256_add_epi32(a, _mm256_set1_epi32(1))), 1);
    places = _mm256_blend_epi32(_mm256_add_epi32(_mm256_add_epi32(row, i), offsets), a, 0x88);
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(above, levels))) == 0xff;
}

}  // namespace

size_t BytePairRowAvx2(const float* in, float* out, size_t count, const BytePairTables& tables, const RowRest& rest)
{
    const int32_t per = static_cast<int32_t>(tables.perChannel);
    const __m256i offsets = _mm256_setr_epi32(0, per, 2 * per, 0, 0, per, 2 * per, 0);
    const uint8_t* ready = tables.rowReady;
    const uint32_t* pairs = tables.pairs;
    size_t pending = 0, pendingCount = 0;  // the run of pixels not written yet
    const auto defer = [&](size_t first, size_t n) {
        if (pendingCount != 0 && pending + pendingCount == first) {
            pendingCount += n;
            return;
        }
        if (pendingCount != 0)
            rest.run(rest.context, pending, pendingCount);
        pending = first;
        pendingCount = n;
    };
    size_t i = 0, written = 0;
    for (; i + 8 <= count; i += 8) {
        const float* p = in + i * 4;
        __m256 v[4];
        alignas(32) int32_t places[4][8];
        bool taken = true;
        for (int q = 0; q < 4; ++q) {
            v[q] = _mm256_loadu_ps(p + 8 * q);
            __m256i at;
            taken = PairPlaces(v[q], offsets, at) && taken;
            _mm256_store_si256(reinterpret_cast<__m256i*>(places[q]), at);
        }
        if (!taken) {
            defer(i, 8);
            continue;
        }
        int rowsReady = 1;
        for (int q = 0; q < 4; ++q)
            rowsReady &= ready[places[q][3]] & ready[places[q][7]];
        if (rowsReady == 0) {
            defer(i, 8);
            continue;
        }
        float* o = out + i * 4;
        for (int q = 0; q < 4; ++q) {
            // The alpha lanes as read, the colour lanes from the tables.
            float* two = o + 8 * q;
            _mm256_storeu_ps(two, v[q]);
            const int32_t* at = places[q];
            const uint32_t r0 = pairs[at[0]], g0 = pairs[at[1]], b0 = pairs[at[2]];
            const uint32_t r1 = pairs[at[4]], g1 = pairs[at[5]], b1 = pairs[at[6]];
            std::memcpy(two, &r0, 4);
            std::memcpy(two + 1, &g0, 4);
            std::memcpy(two + 2, &b0, 4);
            std::memcpy(two + 4, &r1, 4);
            std::memcpy(two + 5, &g1, 4);
            std::memcpy(two + 6, &b1, 4);
        }
        written += 8;
    }
    if (i < count)
        defer(i, count - i);
    if (pendingCount != 0)
        rest.run(rest.context, pending, pendingCount);
    return written;
}

}  // namespace effectkernel
