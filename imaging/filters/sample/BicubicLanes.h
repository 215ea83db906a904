#pragma once

// Lanes of the AVX2 remap rows: the bicubic kernel weights of eight target pixels at a time, the
// sampler's interior test for eight lanes, and the double-precision bilinear sample of one pixel
// with its four channels in the lanes of a vector. Each lane takes the scalar samplers'
// operations (PixelSamplers.cpp) in their order, so it gives their bits. Shared by the rows of the
// free-angle rotation, the perspective correction and the layer matrix transform.
//
// AVX2 code: include it only in a unit compiled with -mavx2 (the AVX2 list of CMakeLists.txt), and
// run it only behind ActiveIsa() == Isa::Avx2. Its functions are inlined into their callers, so
// such a unit keeps no out-of-line copy of them (tools/check-avx2-units.sh).
#ifndef __AVX2__
#error "BicubicLanes.h holds AVX2 code: include it only in a unit compiled with -mavx2"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace samplerlanes {

// The cubic convolution kernel (a = -1) at the distances of eight lanes, with the operations and
// order of the bicubic samplers' weights: t = |d|; 1 - 2t^2 + t^3 below 1, 4 - 8t + 5t^2 - t^3
// below 2, else 0.
inline __m256 CubicWeights8(__m256 d)
{
    const __m256 t = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), d);
    const __m256 ttt = _mm256_mul_ps(_mm256_mul_ps(t, t), t);
    const __m256 inner = _mm256_add_ps(
        _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), t)), ttt);
    const __m256 outer =
        _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), t)),
                                    _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), t), t)),
                      ttt);
    const __m256 isInner = _mm256_cmp_ps(t, _mm256_set1_ps(1.0f), _CMP_LT_OQ);
    const __m256 isOuter = _mm256_andnot_ps(isInner, _mm256_cmp_ps(t, _mm256_set1_ps(2.0f), _CMP_LT_OQ));
    return _mm256_or_ps(_mm256_and_ps(isInner, inner), _mm256_and_ps(isOuter, outer));
}

// The 16 tap weights wx(j) wy(i) of eight lanes, tap 4i + j at weights[8 (4i + j) + lane].
struct TapWeights {
    alignas(32) float weights[16][8];

    void Set(const __m256 (&wx)[4], const __m256 (&wy)[4])
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                _mm256_store_ps(weights[4 * i + j], _mm256_mul_ps(wx[j], wy[i]));
    }
};

// The lanes whose whole parts lie in the bicubic sampler's interior of a width x height source:
// 1 <= ix < width - 4 and 1 <= iy < height - 4.
inline __m256i BicubicInterior8(__m256i ix, __m256i iy, int32_t width, int32_t height)
{
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(ix, zero), _mm256_cmpgt_epi32(_mm256_set1_epi32(width - 4), ix)),
        _mm256_and_si256(_mm256_cmpgt_epi32(iy, zero), _mm256_cmpgt_epi32(_mm256_set1_epi32(height - 4), iy)));
}

// The four channels of a 32-bit (bytes) or 64-bit (words) pixel as doubles.
inline __m256d ChannelLanes(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}
inline __m256d ChannelLanes(const uint16_t* p)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The bilinear sample of the samplers' row members: between pixels ix and right of row and of
// below, in double, ((p00 (1 - fx) + p10 fx) (1 - fy) + (p01 (1 - fx) + p11 fx) fy) truncated,
// four channels of T.
template <class T>
inline void BilinearPixel4(const T* row, const T* below, int32_t ix, int32_t right, double fx, double fy, T* dest)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x = _mm256_set1_pd(fx), y = _mm256_set1_pd(fy);
    const __m256d notX = _mm256_sub_pd(one, x), notY = _mm256_sub_pd(one, y);
    const __m256d top = _mm256_add_pd(_mm256_mul_pd(ChannelLanes(row + static_cast<size_t>(ix) * 4), notX),
                                      _mm256_mul_pd(ChannelLanes(row + static_cast<size_t>(right) * 4), x));
    const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(ChannelLanes(below + static_cast<size_t>(ix) * 4), notX),
                                         _mm256_mul_pd(ChannelLanes(below + static_cast<size_t>(right) * 4), x));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(top, notY), _mm256_mul_pd(bottom, y));
    // Within 0 .. the channel's top after truncation: the packs keep the low bytes or words.
    const __m128i whole = _mm256_cvttpd_epi32(v);
    if constexpr (sizeof(T) == 1) {
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
        std::memcpy(dest, &out, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi32(whole, whole));
    }
}

}  // namespace samplerlanes
