#include "imaging/filters/composite/PixelBlendVector.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace {

inline __m256i Byte(__m256i pixels, int index)
{
    return _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * index), _mm256_set1_epi32(0xff));
}

// Rounding half to even, whatever the rounding mode the thread runs in.
inline __m256i RoundHalfEven(__m256 v)
{
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

}  // namespace

// Per pixel, with the straight bytes d (destination) and s (source), as BlendPixelNormal8 works
// it out at an opacity op below full:
//   both alphas 255: each byte d + RoundHalfEven(float((s - d) op) 0.003921569f);
//   else, with a = alpha / 255, p = colour alpha / 65025 and o = op / 255 (float quotients):
//     colour = min(1, p_d (1 - a_s) + p_s) o + p_d (1 - o) per channel,
//     alpha = min(1, a_d (1 - a_s) + a_s) o + a_d (1 - o), stored = int(min(255, alpha 255));
//     stored 0 gives four zero bytes, else each colour RoundHalfEven(min(255, colour 65025 / stored))
//     and the alpha byte stored.
int32_t BlendNormalOverRun8Avx2(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t opacity)
{
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i op = _mm256_set1_epi32(opacity);
    const __m256 one = _mm256_set1_ps(1.0f), unit = _mm256_set1_ps(255.0f), square = _mm256_set1_ps(65025.0f);
    const __m256 mixStep = _mm256_set1_ps(0.003921569f);
    const __m256 o = _mm256_set1_ps(static_cast<float>(opacity) / 255.0f);
    const __m256 oneMinusO = _mm256_sub_ps(one, o);
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i da = Byte(d, 3), sa = Byte(s, 3);
        const __m256i opaque = _mm256_and_si256(_mm256_cmpeq_epi32(da, full), _mm256_cmpeq_epi32(sa, full));
        const __m256 as = _mm256_div_ps(_mm256_cvtepi32_ps(sa), unit);
        const __m256 ad = _mm256_div_ps(_mm256_cvtepi32_ps(da), unit);
        const __m256 oneMinusAs = _mm256_sub_ps(one, as);
        const __m256 alpha = _mm256_add_ps(
            _mm256_mul_ps(_mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(ad, oneMinusAs), as), one), o),
            _mm256_mul_ps(ad, oneMinusO));
        const __m256i stored = _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_mul_ps(alpha, unit), unit)),
                                                _mm256_setzero_si256());
        const __m256 storedF = _mm256_cvtepi32_ps(stored);
        const __m256i empty = _mm256_cmpeq_epi32(stored, _mm256_setzero_si256());
        __m256i out = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const __m256i dc = Byte(d, c), sc = Byte(s, c);
            const __m256 cd = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(dc, da)), square);
            const __m256 cs = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(sc, sa)), square);
            const __m256 over = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(cd, oneMinusAs), cs), one);
            const __m256 colour = _mm256_add_ps(_mm256_mul_ps(over, o), _mm256_mul_ps(cd, oneMinusO));
            const __m256i blended = _mm256_andnot_si256(
                empty, RoundHalfEven(_mm256_min_ps(_mm256_div_ps(_mm256_mul_ps(colour, square), storedF), unit)));
            const __m256i mixed = _mm256_add_epi32(
                dc, RoundHalfEven(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(_mm256_sub_epi32(sc, dc), op)),
                                                mixStep)));
            out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_blendv_epi8(blended, mixed, opaque), 8 * c));
        }
        // Both opaque: 255 + RoundHalfEven(0) = 255.
        out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_blendv_epi8(stored, full, opaque), 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), out);
    }
    return i;
}
