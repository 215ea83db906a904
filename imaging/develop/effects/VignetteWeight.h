// The post-crop vignette's blend weight of a pixel, kappa = |strength x w| with w = e^x, x = -(e^2)
// / 2F^2 (w = 1 outside the shape), and its blend of a channel value c: clamp(round((1 - kappa) c +
// kappa T)). The exponential costs more than the rest of the pixel, and most pixels do not need it
// to the last bit; a weight is therefore held in one of three forms, each giving the bits the
// exact weight gives:
//  - exact: kappa itself (outside the shape, or where the other forms do not apply);
//  - unchanged: x is so far below 0 that kappa <= 0.25 / M. Then for every c in 0 .. M the blend
//    (1 - kappa) c + kappa T lies within 0.25 (plus rounding errors near 2^-37) of c, so its single
//    precision value lies in [c - 0.25, c + 0.25] (both representable) and rounds to c: the pixel
//    keeps its value;
//  - bounded: kappa lies in [low, high], from an estimate of e^x within a relative 1e-13 widened
//    by 1e-9 (the library's e^x lies within a few units in the last place of the true value). Every
//    step of the blend is monotone in kappa (1 - kappa and kappa T each by themselves, the products
//    with c, T >= 0, the sum, the conversion, the rounding and the clamp), so the blend of any kappa
//    in the range lies between the blends of (low, high) for the (1 - kappa) term crossed with
//    (high, low) for the kappa T term; when both round to the same value, that is the result. Else
//    the exact weight is made from x with the library's e^x and replaces the bounds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "imaging/develop/kernels/NearestRounding.h"

// One weight as the blend uses it: c -> round(a c + b), a = 1 - kappa and b = kappa T, with (a0,
// b0) the exact weight's terms, or for a bounded one those of high (a0 = 1 - high) and low (b0 =
// low T) and in (a1, b1) the other two.
struct VignetteWeight {
    enum Kind : int32_t { kExact = 0, kUnchanged = 1, kBounded = 2 };
    double a0 = 1.0;
    double b0 = 0.0;
    double a1 = 1.0;
    double b1 = 0.0;
    double exponent = 0.0;  // bounded: x, for the exact weight
    int32_t kind = kExact;
};

// e^x for -700 <= x <= 0 within a relative 1e-13, given the 32 powers 2^(j / 32) within a few
// units in the last place: x = (32 m + j) ln 2 / 32 + r with |r| <= ln 2 / 32 (the conversion
// rounds in the processor's mode, and the two-part ln 2 / 32 keeps n ln 2 / 32 exact to 2^-80),
// e^r by its Taylor series to the 6th power (remainder below 1e-15 of the value), times 2^(j / 32)
// and 2^m (a normal number for m >= -1010).
inline double VignetteExpEstimate(double x, const double* powers)
{
    const int32_t n = _mm_cvtsd_si32(_mm_set_sd(x * 46.16624130844683));
    // The constants are written out: with -frounding-math the compiler leaves a quotient of
    // constants to run time. ln 2 / 32 in two parts (6.93147180369123816490e-01 / 32 and
    // 1.90821492927058770002e-10 / 32, exact since the divisor is a power of 2); then 1 / 3!, 1 / 4!,
    // 1 / 5! and 1 / 6! to the nearest double.
    constexpr double kLn2High = 0x1.62e42feep-6;
    constexpr double kLn2Low = 0x1.a39ef35793c76p-38;
    constexpr double kC3 = 0x1.5555555555555p-3;
    constexpr double kC4 = 0x1.5555555555555p-5;
    constexpr double kC5 = 0x1.1111111111111p-7;
    constexpr double kC6 = 0x1.6c16c16c16c17p-10;
    const double r = (x - n * kLn2High) - n * kLn2Low;
    const double p = 1.0 + r * (1.0 + r * (0.5 + r * (kC3 + r * (kC4 + r * (kC5 + r * kC6)))));
    const int32_t m = n >> 5;  // floor(n / 32)
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(m) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * powers[n & 31] * scale;
}

// The weights of one run's vignette strength s over channels of maximum M, and its target T (M
// for a strength above 0, else 0).
class VignetteWeights {
public:
    VignetteWeights(double strength, int32_t maximum)
        : m_strength(strength), m_target(strength > 0.0 ? maximum : 0.0), m_usable(std::isfinite(strength))
    {
        for (int32_t j = 0; j < 32; ++j)
            m_powers[j] = std::exp2(j / 32.0);
        // kappa <= |s| e^x <= 0.25 / M for every x at or below the limit; the margin of 1e-6 covers
        // the errors of the logarithm, the exponential and the product many times over.
        if (m_usable)
            m_limit = std::log(0.25 / (maximum * std::fabs(strength))) - 1e-6;
    }

    double Target() const { return m_target; }
    // The values the weights are made of, for the lane forms (VignetteVector.h).
    double Magnitude() const { return std::fabs(m_strength); }
    bool Usable() const { return m_usable; }
    double Limit() const { return m_limit; }
    const double* Powers() const { return m_powers; }

    // The weight at shape distance e.
    VignetteWeight At(double e, double twoFF) const
    {
        VignetteWeight w;
        if (e > 0.0) {
            SetExact(w, std::fabs(m_strength * 1.0));
            return w;
        }
        const double x = -(e * e) / twoFF;
        if (m_usable && x <= m_limit) {
            w.kind = VignetteWeight::kUnchanged;
            return w;
        }
        if (m_usable && x >= -700.0 && x <= 0.0) {
            const double estimate = std::fabs(m_strength) * VignetteExpEstimate(x, m_powers);
            const double low = estimate * (1.0 - 1e-9);
            const double high = estimate * (1.0 + 1e-9);
            w.kind = VignetteWeight::kBounded;
            w.a0 = 1.0 - high;
            w.b0 = low * m_target;
            w.a1 = 1.0 - low;
            w.b1 = high * m_target;
            w.exponent = x;
            return w;
        }
        SetExact(w, std::fabs(m_strength * std::exp(x)));
        return w;
    }

    // The exact weight in place of a bounded one (rare: kept out of the blend loops).
    __attribute__((noinline)) void MakeExact(VignetteWeight& w) const
    {
        SetExact(w, ExactKappa(w.exponent));
    }

    // kappa at exponent x with the library's e^x.
    __attribute__((noinline)) double ExactKappa(double x) const { return std::fabs(m_strength * std::exp(x)); }

private:
    void SetExact(VignetteWeight& w, double kappa) const
    {
        w.kind = VignetteWeight::kExact;
        w.a0 = 1.0 - kappa;
        w.b0 = kappa * m_target;
    }

    double m_strength;
    double m_target;
    bool m_usable;
    double m_limit = 0.0;
    double m_powers[32];
};

// The vignette on n <= 4 channel values in 0 .. M, inside a NearestRounding scope; a bounded weight
// that does not decide them becomes exact.
template <int32_t M>
inline int32_t VignetteBlend(int32_t c, double a, double b)
{
    const int32_t v = RoundToNearestInScope(a * c + b);
    return v < 0 ? 0 : (v > M ? M : v);
}

// The same for a channel count N known to the compiler: the values stay in registers, and the
// rare weight that must become exact leaves the inlined code.
template <int32_t M, int32_t N>
__attribute__((always_inline)) inline void ApplyVignetteTo(int32_t* channels, VignetteWeight& w,
                                                           const VignetteWeights& weights)
{
    static_assert(N >= 1 && N <= 4, "one to four channels");
    if (w.kind == VignetteWeight::kUnchanged)
        return;
    if (w.kind == VignetteWeight::kBounded) {
        int32_t decided[N];
        bool same = true;
        for (int32_t i = 0; i < N; ++i) {
            const int32_t lo = RoundToNearestInScope(w.a0 * channels[i] + w.b0);
            const int32_t hi = RoundToNearestInScope(w.a1 * channels[i] + w.b1);
            same = same && lo == hi;
            decided[i] = lo < 0 ? 0 : (lo > M ? M : lo);
        }
        if (__builtin_expect(same, 1)) {
            for (int32_t i = 0; i < N; ++i)
                channels[i] = decided[i];
            return;
        }
        weights.MakeExact(w);
    }
    for (int32_t i = 0; i < N; ++i)
        channels[i] = VignetteBlend<M>(channels[i], w.a0, w.b0);
}

// Channel values rounded as RoundToNearestInScope rounds them, four at a time: to single
// precision, held to +-2^30 (max then min in the scalar order, so NaN stays NaN), to the nearest
// integer in the scope's mode (NaN to -2^31).
inline __m128i VignetteRoundLanes(__m128 f)
{
    f = _mm_min_ps(_mm_set1_ps(1073741824.0f), _mm_max_ps(_mm_set1_ps(-1073741824.0f), f));
    return _mm_cvtps_epi32(f);
}

// v < 0 ? 0 : (v > M ? M : v) in every lane.
template <int32_t M>
inline __m128i VignetteClampLanes(__m128i v)
{
    const __m128i top = _mm_set1_epi32(M);
    const __m128i above = _mm_cmpgt_epi32(v, top);
    v = _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, top));
    return _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), v), v);
}

// Three channels in SSE2 lanes with the scalar steps, product for product: a c + b in double
// precision (c converted exactly), then the rounding and the clamp above. A bounded weight holds
// (a0, a1) and (b0, b1) in the two lanes, so one product and one sum give both ends of a channel.
template <int32_t M>
__attribute__((always_inline)) inline void ApplyVignetteTo3(int32_t* channels, VignetteWeight& w,
                                                            const VignetteWeights& weights)
{
    if (w.kind == VignetteWeight::kUnchanged)
        return;
    if (w.kind == VignetteWeight::kBounded) {
        const __m128d a = _mm_set_pd(w.a1, w.a0);
        const __m128d b = _mm_set_pd(w.b1, w.b0);
        // Each: (low end, high end) of one channel.
        const __m128 e0 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(channels[0])), b));
        const __m128 e1 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(channels[1])), b));
        const __m128 e2 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(channels[2])), b));
        const __m128 e01 = _mm_movelh_ps(e0, e1);  // low 0, high 0, low 1, high 1
        const __m128i lo = VignetteRoundLanes(_mm_shuffle_ps(e01, e2, _MM_SHUFFLE(0, 0, 2, 0)));
        const __m128i hi = VignetteRoundLanes(_mm_shuffle_ps(e01, e2, _MM_SHUFFLE(1, 1, 3, 1)));
        if (__builtin_expect(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, hi))) == 0xF, 1)) {
            alignas(16) int32_t decided[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(decided), VignetteClampLanes<M>(lo));
            channels[0] = decided[0];
            channels[1] = decided[1];
            channels[2] = decided[2];
            return;
        }
        weights.MakeExact(w);
    }
    const __m128d a = _mm_set1_pd(w.a0);
    const __m128d b = _mm_set1_pd(w.b0);
    const __m128 f01 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set_pd(channels[1], channels[0])), b));
    const __m128 f2 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(channels[2])), b));
    alignas(16) int32_t blended[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(blended), VignetteClampLanes<M>(VignetteRoundLanes(_mm_movelh_ps(f01, f2))));
    channels[0] = blended[0];
    channels[1] = blended[1];
    channels[2] = blended[2];
}

template <int32_t M>
inline void ApplyVignette(int32_t* channels, int32_t n, VignetteWeight& w, const VignetteWeights& weights)
{
    switch (n) {
    case 1:
        ApplyVignetteTo<M, 1>(channels, w, weights);
        return;
    case 2:
        ApplyVignetteTo<M, 2>(channels, w, weights);
        return;
    case 3:
        ApplyVignetteTo3<M>(channels, w, weights);
        return;
    case 4:
        ApplyVignetteTo<M, 4>(channels, w, weights);
        return;
    default:
        return;
    }
}
