// The taps of the bicubic and per-channel samplers that both the samplers (PixelSamplers.cpp) and their
// AVX2 members (PixelSamplersVector.cpp) use: the whole parts, the SSE kernel weights and interior
// sums, and the channel positions. Private to those two units. Everything here has internal
// linkage, so each unit has its own copy compiled for its own instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "imaging/filters/framework/FilterMath.h"

namespace {

// Whole parts are kept within this distance of the source, so that a position far outside (or not
// a number) gives a tap index that is outside without overflowing the arithmetic on it.
constexpr int32_t kFar = 1 << 29;

// The whole part truncated toward zero.
inline int32_t TruncatedWhole(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return static_cast<int32_t>(v);
}

inline int32_t Clamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

template <class T>
inline T ToChannel(float value, int32_t maxValue)
{
    return static_cast<T>(Clamp(ConvertInCurrentMode(value), 0, maxValue));
}

// The kernel weights at the four distances float(v - first), ..., float(v - (first + 3)), lane by
// lane with the very operations of InterpolationCubicWeight, so each equals its scalar weight.
inline __m128 CubicWeights4(double v, int32_t first)
{
    const __m128d value = _mm_set1_pd(v);
    const __m128d lo = _mm_sub_pd(value, _mm_set_pd(first + 1, first));
    const __m128d hi = _mm_sub_pd(value, _mm_set_pd(first + 3, first + 2));
    const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    const __m128 t = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    const __m128 ttt = _mm_mul_ps(_mm_mul_ps(t, t), t);
    const __m128 near = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), t)), ttt);
    const __m128 far = _mm_sub_ps(
        _mm_add_ps(_mm_sub_ps(_mm_set1_ps(4.0f), _mm_mul_ps(_mm_set1_ps(8.0f), t)),
                   _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(5.0f), t), t)),
        ttt);
    const __m128 isNear = _mm_cmplt_ps(t, _mm_set1_ps(1.0f));
    const __m128 isFar = _mm_andnot_ps(isNear, _mm_cmplt_ps(t, _mm_set1_ps(2.0f)));
    return _mm_or_ps(_mm_and_ps(isNear, near), _mm_and_ps(isFar, far));
}

// Lane j of a vector to all four lanes.
template <int j>
inline __m128 Lane(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(j, j, j, j));
}

// The channels of one pixel as floats in lanes 0 .. 3 (for 3 channels lane 3 holds the next
// byte, which the interior always has).
inline __m128 PixelLanes(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

inline __m128 PixelLanes(const uint16_t* p)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
}

// The interior sum over the 16 taps, rows outer and columns inner, each channel accumulated in
// single precision as sum += (wx * wy) * pixel; the channels run in the lanes of one vector.
template <class T, int N>
struct InteriorBicubic {
    template <class RowAt>
    static void Sum(RowAt rowAt, T* dest, int32_t ix, int32_t iy, __m128 wxv, __m128 wyv, int32_t maxValue)
    {
        float wy[4];
        _mm_storeu_ps(wy, wyv);
        __m128 sum = _mm_setzero_ps();
        for (int i = 0; i < 4; ++i) {
            const T* p = rowAt(i, iy - 1 + i) + static_cast<size_t>(ix - 1) * N;
            const __m128 w = _mm_mul_ps(wxv, _mm_set1_ps(wy[i]));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<0>(w), PixelLanes(p)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<1>(w), PixelLanes(p + N)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<2>(w), PixelLanes(p + 2 * N)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<3>(w), PixelLanes(p + 3 * N)));
        }
        Store(sum, dest, maxValue);
    }

    // Converted in the current rounding mode and clamped to 0 .. maxValue.
    static void Store(__m128 sum, T* dest, int32_t maxValue)
    {
        const __m128i whole = _mm_cvtps_epi32(sum);
        if (sizeof(T) == 1) {
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
            std::memcpy(dest, &bytes, N);
        } else {
            int32_t lanes[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), whole);
            for (int c = 0; c < N; ++c)
                dest[c] = static_cast<T>(Clamp(lanes[c], 0, maxValue));
        }
    }
};

// One channel: the scalar sum.
template <>
struct InteriorBicubic<uint8_t, 1> {
    template <class RowAt>
    static void Sum(RowAt rowAt, uint8_t* dest, int32_t ix, int32_t iy, __m128 wxv, __m128 wyv, int32_t maxValue)
    {
        float wx[4], wy[4];
        _mm_storeu_ps(wx, wxv);
        _mm_storeu_ps(wy, wyv);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = rowAt(i, iy - 1 + i) + (ix - 1);
            for (int j = 0; j < 4; ++j)
                sum += wx[j] * wy[i] * static_cast<float>(p[j]);
        }
        *dest = ToChannel<uint8_t>(sum, maxValue);
    }
};

// Position indices of the per-channel samplers.
enum : int { kGreen = 0, kRed = 1, kBlue = 2 };

// Which position each channel of a layout follows (alpha follows green).
constexpr int kChannelPositions24[3] = {kBlue, kGreen, kRed};
constexpr int kChannelPositions32[4] = {kBlue, kGreen, kRed, kGreen};
constexpr int kChannelPositions64[4] = {kRed, kGreen, kBlue, kGreen};

}  // namespace
