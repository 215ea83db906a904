// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/develop/effects/GradientMapVector.h"

#include <immintrin.h>

namespace {

// One channel of four pixels: trunc(dark x t + light x l), the products and the sum in double.
inline __m128i Mix(int32_t dark, int32_t light, __m256d t, __m256d l)
{
    const __m256d d = _mm256_set1_pd(static_cast<double>(dark));
    const __m256d s = _mm256_set1_pd(static_cast<double>(light));
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(d, t), _mm256_mul_pd(s, l)));
}

inline __m256d Samples(__m128i lanes)
{
    return _mm256_cvtepi32_pd(lanes);
}

}  // namespace

int32_t GradientMapRow8Avx2(const uint8_t* in, uint8_t* out, int32_t width, int32_t step, const int32_t dark[3],
                            const int32_t light[3])
{
    // Sample k of pixels 0 .. 3 of a 16-byte load into the low byte of four 32-bit lanes.
    const int8_t s = static_cast<int8_t>(step);
    const __m128i takeB = _mm_setr_epi8(0, -1, -1, -1, s, -1, -1, -1, 2 * s, -1, -1, -1, 3 * s, -1, -1, -1);
    const __m128i takeG = _mm_setr_epi8(1, -1, -1, -1, s + 1, -1, -1, -1, 2 * s + 1, -1, -1, -1, 3 * s + 1, -1, -1, -1);
    const __m128i takeR = _mm_setr_epi8(2, -1, -1, -1, s + 2, -1, -1, -1, 2 * s + 2, -1, -1, -1, 3 * s + 2, -1, -1, -1);
    const __m128i takeA = _mm_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1);
    // From b0..b3 g0..g3 r0..r3 a0..a3 back to pixel order.
    const __m128i interleave = step == 4 ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                                         : _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256d wg = _mm256_set1_pd(0.002313725490196078);
    const __m256d wr = _mm256_set1_pd(0.001176470588235294);
    const __m256d wb = _mm256_set1_pd(0.00043137254901960784);
    const __m256d one = _mm256_set1_pd(1.0);
    // A 16-byte load of four 3-byte pixels reads four bytes past them: the loop stops while the
    // row still holds them.
    const int32_t last = step == 4 ? width - 4 : width - 6;
    int32_t x = 0;
    for (; x <= last; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(x) * step));
        const __m256d b = Samples(_mm_shuffle_epi8(v, takeB));
        const __m256d g = Samples(_mm_shuffle_epi8(v, takeG));
        const __m256d r = Samples(_mm_shuffle_epi8(v, takeR));
        const __m256d l = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, wg), _mm256_mul_pd(r, wr)), _mm256_mul_pd(b, wb));
        const __m256d t = _mm256_sub_pd(one, l);
        const __m128i qb = Mix(dark[2], light[2], t, l);
        const __m128i qg = Mix(dark[1], light[1], t, l);
        const __m128i qr = Mix(dark[0], light[0], t, l);
        const __m128i qa = step == 4 ? _mm_shuffle_epi8(v, takeA) : _mm_setzero_si128();
        // Every value lies in 0 .. 255, so the saturating packs keep it.
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(qb, qg), _mm_packus_epi32(qr, qa));
        const __m128i pixels = _mm_shuffle_epi8(bytes, interleave);
        uint8_t* to = out + static_cast<size_t>(x) * step;
        if (step == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pixels);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pixels);
            _mm_storeu_si32(to + 8, _mm_srli_si128(pixels, 8));
        }
    }
    return x;
}

int32_t GradientMapRow16Avx2(const uint16_t* in, uint16_t* out, int32_t width, const int32_t dark[3],
                             const int32_t light[3])
{
    // Word k of the two pixels of a 16-byte load into 32-bit lanes 0 and 1 (low half) or 2 and 3.
    const auto take = [](int k, bool high) {
        const int8_t a = static_cast<int8_t>(2 * k), b = static_cast<int8_t>(2 * k + 1);
        const int8_t c = static_cast<int8_t>(2 * k + 8), d = static_cast<int8_t>(2 * k + 9);
        return high ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, a, b, -1, -1, c, d, -1, -1)
                    : _mm_setr_epi8(a, b, -1, -1, c, d, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    };
    const __m128i lo[4] = {take(0, false), take(1, false), take(2, false), take(3, false)};
    const __m128i hi[4] = {take(0, true), take(1, true), take(2, true), take(3, true)};
    const __m256d wr = _mm256_set1_pd(4.577706569008927e-6);
    const __m256d wg = _mm256_set1_pd(9.002822919050888e-6);
    const __m256d wb = _mm256_set1_pd(1.6784924086366063e-6);
    const __m256d one = _mm256_set1_pd(1.0);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * static_cast<size_t>(x)));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * static_cast<size_t>(x) + 8));
        __m128i words[4];
        for (int k = 0; k < 4; ++k)
            words[k] = _mm_or_si128(_mm_shuffle_epi8(first, lo[k]), _mm_shuffle_epi8(second, hi[k]));
        const __m256d r = Samples(words[0]);
        const __m256d g = Samples(words[1]);
        const __m256d b = Samples(words[2]);
        const __m256d l = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r, wr), _mm256_mul_pd(g, wg)), _mm256_mul_pd(b, wb));
        const __m256d t = _mm256_sub_pd(one, l);
        const __m128i qr = Mix(dark[0], light[0], t, l);
        const __m128i qg = Mix(dark[1], light[1], t, l);
        const __m128i qb = Mix(dark[2], light[2], t, l);
        // Every value lies in 0 .. 65535, so the saturating packs keep it.
        const __m128i rg = _mm_packus_epi32(qr, qg);       // r0..r3 g0..g3
        const __m128i ba = _mm_packus_epi32(qb, words[3]);  // b0..b3 a0..a3
        const __m128i rb = _mm_unpacklo_epi16(rg, ba);      // r0 b0 r1 b1 ...
        const __m128i ga = _mm_unpackhi_epi16(rg, ba);      // g0 a0 g1 a1 ...
        uint16_t* to = out + 4 * static_cast<size_t>(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(rb, ga));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi16(rb, ga));
    }
    return x;
}
