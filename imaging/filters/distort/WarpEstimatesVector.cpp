// The AVX2 members of the warp row estimates: four pixels of a row in the lanes, the same series,
// reduction and margins as the scalar members (WarpMath.h), which stay the reference.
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
#include "imaging/filters/distort/WarpMath.h"

namespace {

using namespace warpmath;

inline __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

// The series work on kChains blocks of four lanes at once: each block's steps depend on one
// another, and several independent chains keep the processor's pipelines busy.
constexpr int32_t kChains = 4;

// x = k x period + r with k the nearest integer to x / period (inverse = 1 / period) and the period
// in two parts (head + tail), for kChains blocks; z = r^2.
inline void Reduce4(const __m256d* x, double inverse, double head, double tail, __m256d* k, __m256d* r, __m256d* z)
{
#pragma GCC unroll 4
    for (int32_t j = 0; j < kChains; ++j) {
        k[j] = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(x[j], Set(inverse)), Set(0.5)));
        r[j] = _mm256_sub_pd(_mm256_sub_pd(x[j], _mm256_mul_pd(k[j], Set(head))), _mm256_mul_pd(k[j], Set(tail)));
        z[j] = _mm256_mul_pd(r[j], r[j]);
    }
}

// Horner steps p = f + z x p for each coefficient f in turn, from p = first, for kChains blocks.
template <size_t N>
inline void Horner4(double first, const double (&coefficients)[N], const __m256d* z, __m256d* p)
{
#pragma GCC unroll 4
    for (int32_t j = 0; j < kChains; ++j)
        p[j] = Set(first);
    for (double f : coefficients)
#pragma GCC unroll 4
        for (int32_t j = 0; j < kChains; ++j)
            p[j] = _mm256_add_pd(Set(f), _mm256_mul_pd(z[j], p[j]));
}

// Sine and cosine of kChains blocks, as warpmath::SinCos.
inline void SinCos4(const __m256d* x, __m256d* s, __m256d* c)
{
    static constexpr double kSine[] = {kF13, -kF11, kF9, -kF7, kF5, -kF3};
    static constexpr double kCosine[] = {-kF14, kF12, -kF10, kF8, -kF6, kF4, -kF2};
    __m256d k[kChains], r[kChains], z[kChains], ps[kChains], pc[kChains];
    Reduce4(x, kTwoOverPi, kHalfPiHead, kHalfPiTail, k, r, z);
    Horner4(-kF15, kSine, z, ps);
    Horner4(kF16, kCosine, z, pc);
#pragma GCC unroll 4
    for (int32_t j = 0; j < kChains; ++j) {
        const __m256d sr = _mm256_add_pd(r[j], _mm256_mul_pd(_mm256_mul_pd(r[j], z[j]), ps[j]));
        const __m256d cr = _mm256_add_pd(Set(1.0), _mm256_mul_pd(z[j], pc[j]));
        // The quadrant k mod 4: odd quadrants swap the series, quadrants 2 and 3 negate the sine,
        // 1 and 2 the cosine.
        const __m256i q = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k[j]));
        const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
        const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
        const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, two), 62));
        const __m256d cosineSign =
            _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q, one), two), 62));
        s[j] = _mm256_xor_pd(_mm256_blendv_pd(sr, cr, swap), sineSign);
        c[j] = _mm256_xor_pd(_mm256_blendv_pd(cr, sr, swap), cosineSign);
    }
}

// kChains blocks as warpmath::CosFromSquare.
inline void CosFromSquare4(const __m256d* z, __m256d* cosine)
{
    static constexpr double kCosine[] = {kF16, -kF14, kF12, -kF10, kF8, -kF6, kF4, -kF2};
    __m256d p[kChains];
    Horner4(-kF18, kCosine, z, p);
#pragma GCC unroll 4
    for (int32_t j = 0; j < kChains; ++j)
        cosine[j] = _mm256_add_pd(Set(1.0), _mm256_mul_pd(z[j], p[j]));
}

// kChains blocks as warpmath::Sin.
inline void Sin4(const __m256d* x, __m256d* sine)
{
    static constexpr double kSine[] = {kF17, -kF15, kF13, -kF11, kF9, -kF7, kF5, -kF3};
    __m256d k[kChains], r[kChains], z[kChains], p[kChains];
    Reduce4(x, kOneOverPi, kPiHead, kPiTail, k, r, z);
    Horner4(-kF19, kSine, z, p);
#pragma GCC unroll 4
    for (int32_t j = 0; j < kChains; ++j) {
        const __m256d s = _mm256_add_pd(r[j], _mm256_mul_pd(_mm256_mul_pd(r[j], z[j]), p[j]));
        // An odd k negates the sine.
        const __m256i odd = _mm256_and_si256(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k[j])), _mm256_set1_epi64x(1));
        sine[j] = _mm256_xor_pd(s, _mm256_castsi256_pd(_mm256_slli_epi64(odd, 63)));
    }
}

// As warpmath::ClearFloor: a mask of the lanes whose band of kMargin has one floor, and that floor.
inline __m256d ClearFloor4(__m256d estimate, __m128i& k)
{
    const __m256d lo = _mm256_floor_pd(_mm256_sub_pd(estimate, Set(kMargin)));
    const __m256d hi = _mm256_floor_pd(_mm256_add_pd(estimate, Set(kMargin)));
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(estimate, Set(-1e9), _CMP_GT_OQ),
                                          _mm256_cmp_pd(estimate, Set(1e9), _CMP_LT_OQ));
    k = _mm256_cvttpd_epi32(_mm256_and_pd(lo, inRange));
    return _mm256_and_pd(inRange, _mm256_cmp_pd(lo, hi, _CMP_EQ_OQ));
}

// As warpmath::ClearTruncation.
inline __m256d ClearTruncation4(__m256d estimate, __m128i& k)
{
    const __m256d lo = _mm256_round_pd(_mm256_sub_pd(estimate, Set(kMargin)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d hi = _mm256_round_pd(_mm256_add_pd(estimate, Set(kMargin)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(estimate, Set(-1e9), _CMP_GT_OQ),
                                          _mm256_cmp_pd(estimate, Set(1e9), _CMP_LT_OQ));
    k = _mm256_cvttpd_epi32(_mm256_and_pd(lo, inRange));
    return _mm256_and_pd(inRange, _mm256_cmp_pd(lo, hi, _CMP_EQ_OQ));
}

// ClearFloor4 for lanes known to lie inside the range an int32 holds (well inside +-1e9): the
// band has one floor exactly when its low end is not below the floor of its high end (floor(lo)
// <= floor(hi) <= lo then makes them equal), which is then k. The mask and, for those lanes, k
// are ClearFloor4's.
inline __m256d ClearFloorInRange4(__m256d estimate, __m128i& k)
{
    const __m256d lo = _mm256_sub_pd(estimate, Set(kMargin));
    const __m256d hi = _mm256_floor_pd(_mm256_add_pd(estimate, Set(kMargin)));
    k = _mm256_cvttpd_epi32(hi);
    return _mm256_cmp_pd(lo, hi, _CMP_GE_OQ);
}

// The states are written as byte arithmetic on these values.
static_assert(kWarpOwnPixel == 0 && kWarpDecided == 1 && kWarpRuntimeNeeded == 2, "state bytes");

// Four lane bits as four bytes of 0 or 1 (lane i in byte i): the bits' four shifted copies (by 0,
// 7, 14 and 21) share no bit, so the product has bit i of the mask at bit 8 i.
inline uint32_t LaneBytes(int32_t bits)
{
    return (static_cast<uint32_t>(bits & 15) * 0x00204081u) & 0x01010101u;
}

// The first n (1 .. 4) lanes of a block into the row's arrays: states (one byte a lane), columns
// and rows.
inline void Store(int32_t i, int32_t n, uint8_t* state, uint32_t states, int32_t* column, __m128i kx, int32_t* row,
                  __m128i ky)
{
    if (n == 4) {
        std::memcpy(state + i, &states, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), kx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), ky);
        return;
    }
    alignas(16) int32_t cs[4], rs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cs), kx);
    _mm_store_si128(reinterpret_cast<__m128i*>(rs), ky);
    for (int32_t j = 0; j < n; ++j) {
        state[i + j] = static_cast<uint8_t>(states >> (8 * j));
        column[i + j] = cs[j];
        row[i + j] = rs[j];
    }
}

// Lane i of the four pixels x .. x + 3 as a double.
inline __m256d Columns(int32_t x)
{
    return _mm256_add_pd(Set(static_cast<double>(x)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
}

// The rows go through in groups of up to kGroup pixels, each group in passes (the series, then
// the positions) over its blocks of four.
constexpr int32_t kGroup = 64, kGroupBlocks = kGroup / 4;
static_assert(kGroupBlocks % kChains == 0, "whole chains in a group");

// One side of a block of pairs: the columns own (the pixels' own), the remapped offsets ex and ey,
// the inside mask; as DecideSide of the scalar member. inRange: every position of a pixel inside
// the circle is known to lie well inside +-1e9 (the lanes outside it are never decided).
inline void DecideSide4(const SwirlRowGeometry& g, const WarpSide& side, int32_t i, int32_t n, __m128i own, int32_t y,
                        __m256d ex, __m256d ey, __m256d inside, bool inRange)
{
    __m128i kx = own, ky = _mm_set1_epi32(y);
    __m256d clear = inside;
    auto decide = [inRange](__m256d estimate, __m128i& k) {
        return inRange ? ClearFloorInRange4(estimate, k) : ClearFloor4(estimate, k);
    };
    if (g.mapX)
        clear = _mm256_and_pd(clear, decide(_mm256_add_pd(_mm256_add_pd(ex, Set(g.cx)), Set(0.5)), kx));
    if (g.mapY)
        clear = _mm256_and_pd(clear, decide(_mm256_add_pd(_mm256_add_pd(ey, Set(g.cy)), Set(0.5)), ky));
    // Outside the circle 0 (kWarpOwnPixel), else 2 (kWarpRuntimeNeeded) less 1 when decided.
    const uint32_t states = 2 * LaneBytes(_mm256_movemask_pd(inside)) - LaneBytes(_mm256_movemask_pd(clear));
    Store(i, n, side.state, states, side.column, kx, side.row, ky);
}

}  // namespace

void EstimateSwirlPairsVector(const SwirlRowGeometry& g, int32_t y, int32_t reach, int32_t d0, int32_t count,
                              const WarpSide& right, const WarpSide& left)
{
    const int32_t dyi = y - g.cy;
    const __m256d dy = Set(static_cast<double>(dyi));
    const __m256d dy2 = Set(static_cast<double>(dyi) * dyi);
    const __m256d senseDy = Set(g.sense * dyi);
    const double fadeScale = kSwirlFade / g.R;
    const __m256d fadeScale2 = Set(fadeScale * fadeScale);
    const __m256d negative = Set(-0.0);
    const __m128i centre = _mm_set1_epi32(g.cx);
    // A pixel inside the circle has |ex|, |ey| <= (d + |dy|)(1 + 1e-15) with d < R (sine and
    // cosine within 1e-15 of their bounds), so its positions stay below R + W + H + the centre.
    const bool inRange =
        g.R + static_cast<double>(g.W) + (dyi < 0 ? -static_cast<double>(dyi) : static_cast<double>(dyi)) + static_cast<double>(g.cx) +
            static_cast<double>(g.cy) + 16.0 < 1e8;
    // Blocks past the row's end are computed along with the rest and never stored.
    __m256d values[kGroupBlocks], twists[kGroupBlocks], sines[kGroupBlocks], cosines[kGroupBlocks];
    for (int32_t i0 = 0; i0 < count; i0 += kGroup) {
        const int32_t n = count - i0 < kGroup ? count - i0 : kGroup;
        const int32_t blocks = (n + 3) / 4;
        const int32_t chained = (blocks + kChains - 1) / kChains * kChains;
        for (int32_t b = 0; b < chained; ++b) {
            const __m256d dd = Columns(d0 + i0 + 4 * b);
            values[b] = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(dd, dd), dy2), fadeScale2);
        }
        for (int32_t b = 0; b < chained; b += kChains)
            CosFromSquare4(values + b, values + b);
        for (int32_t b = 0; b < chained; ++b) {
            // The fading factor to the exponent by repeated squaring.
            __m256d power = Set(1.0), base = values[b];
            for (int32_t e = g.e; e > 0; e >>= 1) {
                if (e & 1)
                    power = _mm256_mul_pd(power, base);
                base = _mm256_mul_pd(base, base);
            }
            twists[b] = _mm256_mul_pd(_mm256_mul_pd(power, Set(static_cast<double>(g.turn))), Set(kSwirlTurn));
        }
        for (int32_t b = 0; b < chained; b += kChains)
            SinCos4(twists + b, sines + b, cosines + b);
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t i = i0 + 4 * b;
            const int32_t m = count - i < 4 ? count - i : 4;
            const __m256d dd = Columns(d0 + i);
            const __m256d inside = _mm256_cmp_pd(dd, Set(static_cast<double>(reach)), _CMP_LE_OQ);
            const __m256d s = sines[b], c = cosines[b];
            const __m256d p = _mm256_mul_pd(dd, c), q = _mm256_mul_pd(senseDy, s), r = _mm256_mul_pd(dy, c);
            const __m256d t = _mm256_mul_pd(_mm256_mul_pd(Set(g.sense), dd), s);
            const __m128i d = _mm256_cvttpd_epi32(dd);
            DecideSide4(g, right, i, m, _mm_add_epi32(centre, d), y, _mm256_sub_pd(p, q), _mm256_add_pd(r, t), inside,
                        inRange);
            DecideSide4(g, left, i, m, _mm_sub_epi32(centre, d), y, _mm256_sub_pd(_mm256_xor_pd(p, negative), q),
                        _mm256_sub_pd(r, t), inside, inRange);
        }
    }
}

namespace {

// Distances and waves sin(d / L) of the blocks of four columns from firstColumn on (chained
// blocks, a whole number of chains) in a row whose squared offset from the centre is dy2.
inline void RippleWaves(const RippleRowGeometry& g, __m256d dy2, int32_t firstColumn, int32_t chained,
                        __m256d* dists, __m256d* waves)
{
    for (int32_t b = 0; b < chained; ++b) {
        const __m256d dx = _mm256_sub_pd(Columns(firstColumn + 4 * b), Set(g.cx));
        dists[b] = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
        waves[b] = _mm256_div_pd(dists[b], Set(g.L));
    }
    for (int32_t b = 0; b < chained; b += kChains)
        Sin4(waves + b, waves + b);
}

// The shading step of a block (clear: decided) and, for mapped rows, the moved distance over the
// distance, with the lanes whose distance is 0 taken out of clear.
inline void RippleShading(const RippleRowGeometry& g, __m256d dist, __m256d wave, __m256d& clear, __m128i& delta,
                          __m256d& scale)
{
    delta = _mm_setzero_si128();
    clear = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    if (g.shading != 0)
        clear = ClearTruncation4(_mm256_mul_pd(Set(-static_cast<double>(g.shading)), wave), delta);
    scale = _mm256_setzero_pd();
    if (g.mapX || g.mapY) {
        scale = _mm256_div_pd(_mm256_add_pd(dist, _mm256_mul_pd(wave, Set(g.A))), dist);
        clear = _mm256_and_pd(clear, _mm256_cmp_pd(dist, _mm256_setzero_pd(), _CMP_NEQ_OQ));
    }
}

// The decided coordinate offset x scale + centre + 0.5 of a block into k, and clear narrowed to
// the lanes where it is decided.
inline __m256d RippleCoordinate(__m256d offset, __m256d scale, double centre, __m256d clear, __m128i& k)
{
    return _mm256_and_pd(clear,
                         ClearFloor4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(offset, scale), Set(centre)), Set(0.5)), k));
}

// The first n (1 .. 4) shading steps of a block.
inline void StoreShade(int32_t* shade, int32_t n, __m128i delta)
{
    if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shade), delta);
        return;
    }
    alignas(16) int32_t ds[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ds), delta);
    for (int32_t j = 0; j < n; ++j)
        shade[j] = ds[j];
}

}  // namespace

void EstimateRippleRowVector(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                             int32_t* column, int32_t* row, int32_t* shade)
{
    const double dys = y - g.cy;
    const __m256d dy = Set(dys), dy2 = Set(dys * dys);
    // Blocks past the row's end are computed along with the rest and never stored.
    __m256d dists[kGroupBlocks], waves[kGroupBlocks];
    for (int32_t i0 = 0; i0 < count; i0 += kGroup) {
        const int32_t n = count - i0 < kGroup ? count - i0 : kGroup;
        const int32_t blocks = (n + 3) / 4;
        RippleWaves(g, dy2, x0 + i0, (blocks + kChains - 1) / kChains * kChains, dists, waves);
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t x = i0 + 4 * b;
            const int32_t m = count - x < 4 ? count - x : 4;
            const __m256d xs = Columns(x0 + x);
            __m256d clear, scale;
            __m128i delta, kx = _mm256_cvttpd_epi32(xs), ky = _mm_set1_epi32(y);
            RippleShading(g, dists[b], waves[b], clear, delta, scale);
            if (g.mapX)
                clear = RippleCoordinate(_mm256_sub_pd(xs, Set(g.cx)), scale, g.cx, clear, kx);
            if (g.mapY)
                clear = RippleCoordinate(dy, scale, g.cy, clear, ky);
            // 2 (kWarpRuntimeNeeded) less 1 when decided.
            Store(x, m, state, 0x02020202u - LaneBytes(_mm256_movemask_pd(clear)), column, kx, row, ky);
            StoreShade(shade + x, m, delta);
        }
    }
}

namespace {

// The first n (1 .. 4) lanes of a block's states and rows.
inline void StoreStateRow(int32_t i, int32_t n, uint8_t* state, uint32_t states, int32_t* row, __m128i ky)
{
    if (n == 4) {
        std::memcpy(state + i, &states, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), ky);
        return;
    }
    alignas(16) int32_t rs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rs), ky);
    for (int32_t j = 0; j < n; ++j) {
        state[i + j] = static_cast<uint8_t>(states >> (8 * j));
        row[i + j] = rs[j];
    }
}

// Row y's pairs and, when mirror is set, the mirror row's from the same distances, waves and
// columns.
void RipplePairsVector(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow* mirror, int32_t right0,
                       int32_t left0, int32_t d0, int32_t count, const WarpSide& right, const WarpSide& left,
                       int32_t* shade)
{
    const double dys = y - g.cy;
    const __m256d dy = Set(dys), dy2 = Set(dys * dys);
    const __m256d mirrorDy = Set(mirror != nullptr ? mirror->y - g.cy : 0.0);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d negative = Set(-0.0);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    __m256d dists[kGroupBlocks], waves[kGroupBlocks];
    for (int32_t i0 = 0; i0 < count; i0 += kGroup) {
        const int32_t n = count - i0 < kGroup ? count - i0 : kGroup;
        const int32_t blocks = (n + 3) / 4;
        RippleWaves(g, dy2, right0 + d0 + i0, (blocks + kChains - 1) / kChains * kChains, dists, waves);
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t i = i0 + 4 * b;
            const int32_t m = count - i < 4 ? count - i : 4;
            const __m256d xs = Columns(right0 + d0 + i);
            __m256d clear, scale;
            __m128i delta, ky = _mm_set1_epi32(y), mirrorKy = _mm_set1_epi32(mirror != nullptr ? mirror->y : 0);
            __m128i kr = _mm256_cvttpd_epi32(xs), kl = _mm_sub_epi32(_mm_set1_epi32(left0 - d0 - i), lanes);
            RippleShading(g, dists[b], waves[b], clear, delta, scale);
            // The columns are mirror images and each row is the pair's: the decisions of a pixel
            // are those of its column and of its row.
            __m256d rightColumn = all, leftColumn = all, row = all, mirrorRow = all;
            if (g.mapX) {
                const __m256d dx = _mm256_sub_pd(xs, Set(g.cx));
                rightColumn = RippleCoordinate(dx, scale, g.cx, all, kr);
                leftColumn = RippleCoordinate(_mm256_xor_pd(dx, negative), scale, g.cx, all, kl);
            }
            if (g.mapY) {
                row = RippleCoordinate(dy, scale, g.cy, all, ky);
                if (mirror != nullptr)
                    mirrorRow = RippleCoordinate(mirrorDy, scale, g.cy, all, mirrorKy);
            }
            const __m256d clearRow = _mm256_and_pd(clear, row);
            Store(i, m, right.state, 0x02020202u - LaneBytes(_mm256_movemask_pd(_mm256_and_pd(clearRow, rightColumn))),
                  right.column, kr, right.row, ky);
            Store(i, m, left.state, 0x02020202u - LaneBytes(_mm256_movemask_pd(_mm256_and_pd(clearRow, leftColumn))),
                  left.column, kl, left.row, ky);
            StoreShade(shade + i, m, delta);
            if (mirror != nullptr) {
                const __m256d clearMirror = _mm256_and_pd(clear, mirrorRow);
                StoreStateRow(i, m, mirror->rightState,
                              0x02020202u - LaneBytes(_mm256_movemask_pd(_mm256_and_pd(clearMirror, rightColumn))),
                              mirror->row, mirrorKy);
                // One row serves both sides: a decided lane's row is mirrorKy on either.
                const uint32_t leftStates =
                    0x02020202u - LaneBytes(_mm256_movemask_pd(_mm256_and_pd(clearMirror, leftColumn)));
                if (m == 4)
                    std::memcpy(mirror->leftState + i, &leftStates, 4);
                else
                    for (int32_t j = 0; j < m; ++j)
                        mirror->leftState[i + j] = static_cast<uint8_t>(leftStates >> (8 * j));
            }
        }
    }
}

}  // namespace

void EstimateRipplePairsVector(const RippleRowGeometry& g, int32_t y, int32_t right0, int32_t left0, int32_t d0,
                               int32_t count, const WarpSide& right, const WarpSide& left, int32_t* shade)
{
    RipplePairsVector(g, y, nullptr, right0, left0, d0, count, right, left, shade);
}

void EstimateRipplePairRowsVector(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow& mirror, int32_t right0,
                                  int32_t left0, int32_t d0, int32_t count, const WarpSide& right,
                                  const WarpSide& left, int32_t* shade)
{
    RipplePairsVector(g, y, &mirror, right0, left0, d0, count, right, left, shade);
}
