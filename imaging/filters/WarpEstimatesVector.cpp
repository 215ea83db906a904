// The AVX2 members of the warp row estimates: four pixels of a row in the lanes, the same series,
// reduction and margins as the scalar members (WarpMath.h), which stay the reference.
//
// Everything after the target pragma is compiled for AVX2 and runs only behind CpuSupportsAvx2();
// it takes only constants from the headers and calls none of their inline functions, so no shared
// copy of one is built with those instructions.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "imaging/filters/WarpEstimates.h"
#include "imaging/filters/WarpMath.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

using namespace warpmath;

inline __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

// Sine and cosine of four values, as warpmath::SinCos.
inline void SinCos4(__m256d x, __m256d& s, __m256d& c)
{
    const __m256d k = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(x, Set(kTwoOverPi)), Set(0.5)));
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, Set(kHalfPiHead))), _mm256_mul_pd(k, Set(kHalfPiTail)));
    const __m256d z = _mm256_mul_pd(r, r);
    static constexpr double kSine[] = {kF13, -kF11, kF9, -kF7, kF5, -kF3};
    static constexpr double kCosine[] = {-kF14, kF12, -kF10, kF8, -kF6, kF4, -kF2};
    __m256d ps = Set(-kF15);
    for (double f : kSine)
        ps = _mm256_add_pd(Set(f), _mm256_mul_pd(z, ps));
    const __m256d sr = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), ps));
    __m256d pc = Set(kF16);
    for (double f : kCosine)
        pc = _mm256_add_pd(Set(f), _mm256_mul_pd(z, pc));
    const __m256d cr = _mm256_add_pd(Set(1.0), _mm256_mul_pd(z, pc));
    // The quadrant k mod 4: odd quadrants swap the series, quadrants 2 and 3 negate the sine,
    // 1 and 2 the cosine.
    const __m256i q = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
    const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, two), 62));
    const __m256d cosineSign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q, one), two), 62));
    s = _mm256_xor_pd(_mm256_blendv_pd(sr, cr, swap), sineSign);
    c = _mm256_xor_pd(_mm256_blendv_pd(cr, sr, swap), cosineSign);
}

// As warpmath::CosQuarterTurn.
inline __m256d CosQuarterTurn4(__m256d u)
{
    static constexpr double kCosine[] = {kF16, -kF14, kF12, -kF10, kF8, -kF6, kF4, -kF2};
    const __m256d z = _mm256_mul_pd(u, u);
    __m256d p = Set(-kF18);
    for (double f : kCosine)
        p = _mm256_add_pd(Set(f), _mm256_mul_pd(z, p));
    return _mm256_add_pd(Set(1.0), _mm256_mul_pd(z, p));
}

// As warpmath::Sin.
inline __m256d Sin4(__m256d x)
{
    static constexpr double kSine[] = {kF17, -kF15, kF13, -kF11, kF9, -kF7, kF5, -kF3};
    const __m256d k = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(x, Set(kOneOverPi)), Set(0.5)));
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, Set(kPiHead))), _mm256_mul_pd(k, Set(kPiTail)));
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d p = Set(-kF19);
    for (double f : kSine)
        p = _mm256_add_pd(Set(f), _mm256_mul_pd(z, p));
    const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), p));
    // An odd k negates the sine.
    const __m256i odd = _mm256_and_si256(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), _mm256_set1_epi64x(1));
    return _mm256_xor_pd(s, _mm256_castsi256_pd(_mm256_slli_epi64(odd, 63)));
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

// The states are written as byte arithmetic on these values.
static_assert(kWarpOwnPixel == 0 && kWarpDecided == 1 && kWarpRuntimeNeeded == 2, "state bytes");

// Four lane bits as four bytes of 0 or 1 (lane i in byte i).
inline uint32_t LaneBytes(int32_t bits)
{
    static constexpr uint32_t kSpread[16] = {
        0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
        0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101};
    return kSpread[bits & 15];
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

}  // namespace

void EstimateSwirlRowVector(const SwirlRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                            int32_t* column, int32_t* row)
{
    const int32_t dyi = y - g.cy;
    const __m256d dy = Set(static_cast<double>(dyi));
    const __m256d dy2 = Set(static_cast<double>(dyi) * dyi);
    const __m256d senseDy = Set(g.sense * dyi);
    const __m256d cx = Set(static_cast<double>(g.cx)), cy = Set(static_cast<double>(g.cy));
    for (int32_t i = 0; i < count; i += 4) {
        const __m256d xs = Columns(x0 + i);
        const __m256d dx = _mm256_sub_pd(xs, cx);
        const __m256d dist = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
        const __m256d inside = _mm256_cmp_pd(dist, Set(g.R), _CMP_LT_OQ);
        const __m256d fade = CosQuarterTurn4(_mm256_mul_pd(_mm256_div_pd(dist, Set(g.R)), Set(kSwirlFade)));
        // The fading factor to the exponent by repeated squaring.
        __m256d power = Set(1.0), base = fade;
        for (int32_t n = g.e; n > 0; n >>= 1) {
            if (n & 1)
                power = _mm256_mul_pd(power, base);
            base = _mm256_mul_pd(base, base);
        }
        const __m256d twist = _mm256_mul_pd(_mm256_mul_pd(power, Set(static_cast<double>(g.turn))), Set(kSwirlTurn));
        __m256d s, c;
        SinCos4(twist, s, c);
        __m128i kx = _mm256_cvttpd_epi32(xs), ky = _mm_set1_epi32(y);
        __m256d clear = inside;
        if (g.mapX) {
            const __m256d ex = _mm256_add_pd(
                _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(dx, c), _mm256_mul_pd(senseDy, s)), cx), Set(0.5));
            clear = _mm256_and_pd(clear, ClearFloor4(ex, kx));
        }
        if (g.mapY) {
            const __m256d ey = _mm256_add_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dy, c), _mm256_mul_pd(_mm256_mul_pd(Set(g.sense), dx), s)),
                              cy),
                Set(0.5));
            clear = _mm256_and_pd(clear, ClearFloor4(ey, ky));
        }
        // Outside the circle 0 (kWarpOwnPixel), else 2 (kWarpRuntimeNeeded) less 1 when decided.
        const uint32_t states = 2 * LaneBytes(_mm256_movemask_pd(inside)) - LaneBytes(_mm256_movemask_pd(clear));
        Store(i, count - i < 4 ? count - i : 4, state, states, column, kx, row, ky);
    }
}

void EstimateRippleRowVector(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                             int32_t* column, int32_t* row, int32_t* shade)
{
    const double dys = y - g.cy;
    const __m256d dy = Set(dys), dy2 = Set(dys * dys);
    const __m256d cx = Set(g.cx), cy = Set(g.cy);
    const bool mapped = g.mapX || g.mapY;
    for (int32_t x = 0; x < count; x += 4) {
        const __m256d xs = Columns(x0 + x);
        const __m256d dx = _mm256_sub_pd(xs, cx);
        const __m256d dist = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
        const __m256d wave = Sin4(_mm256_div_pd(dist, Set(g.L)));
        __m128i delta = _mm_setzero_si128();
        __m256d clear = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        if (g.shading != 0)
            clear = ClearTruncation4(_mm256_mul_pd(Set(-static_cast<double>(g.shading)), wave), delta);
        __m128i kx = _mm256_cvttpd_epi32(xs), ky = _mm_set1_epi32(y);
        if (mapped) {
            const __m256d scale = _mm256_div_pd(_mm256_add_pd(dist, _mm256_mul_pd(wave, Set(g.A))), dist);
            clear = _mm256_and_pd(clear, _mm256_cmp_pd(dist, _mm256_setzero_pd(), _CMP_NEQ_OQ));
            if (g.mapX)
                clear = _mm256_and_pd(
                    clear, ClearFloor4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, scale), cx), Set(0.5)), kx));
            if (g.mapY)
                clear = _mm256_and_pd(
                    clear, ClearFloor4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dy, scale), cy), Set(0.5)), ky));
        }
        // 2 (kWarpRuntimeNeeded) less 1 when decided.
        const uint32_t states = 0x02020202u - LaneBytes(_mm256_movemask_pd(clear));
        const int32_t n = count - x < 4 ? count - x : 4;
        Store(x, n, state, states, column, kx, row, ky);
        if (n == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(shade + x), delta);
        } else {
            alignas(16) int32_t ds[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ds), delta);
            for (int32_t j = 0; j < n; ++j)
                shade[x + j] = ds[j];
        }
    }
}

#pragma GCC pop_options
