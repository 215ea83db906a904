// Compiled with -mavx2 (CMakeLists.txt) and run only behind ActiveIsa() == Isa::Avx2; it calls no
// inline function of a header, so no shared copy of one is built with those instructions.
#include "imaging/develop/effects/VignetteVector.h"

#include <immintrin.h>

namespace {

// e^x in four lanes by VignetteExpEstimate's steps (VignetteWeight.h), constant for constant; a
// lane outside [-700, 0] gives a value nobody reads.
__attribute__((always_inline)) inline __m256d ExpEstimate(__m256d x, const double* powers)
{
    const __m128i n = _mm256_cvtpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(46.16624130844683)));
    const __m256d nd = _mm256_cvtepi32_pd(n);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(nd, _mm256_set1_pd(0x1.62e42feep-6))),
                                    _mm256_mul_pd(nd, _mm256_set1_pd(0x1.a39ef35793c76p-38)));
    __m256d p = _mm256_add_pd(_mm256_set1_pd(0x1.1111111111111p-7), _mm256_mul_pd(r, _mm256_set1_pd(0x1.6c16c16c16c17p-10)));
    p = _mm256_add_pd(_mm256_set1_pd(0x1.5555555555555p-5), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(_mm256_set1_pd(0x1.5555555555555p-3), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r, p));
    const __m256d power = _mm256_i32gather_pd(powers, _mm_and_si128(n, _mm_set1_epi32(31)), 8);
    const __m256i exponent = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm_srai_epi32(n, 5)), _mm256_set1_epi64x(1023));
    const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(exponent, 52));
    return _mm256_mul_pd(_mm256_mul_pd(p, power), scale);
}

// VignetteWeights::At for the four distances e with exponents x = -(e e) / 2F^2, written to
// entries i .. i + 3; the entries below count that need the library's e^x are added to pending.
__attribute__((always_inline)) inline int32_t Weights(__m256d e, __m256d x, int32_t i, int32_t count,
                                                      const VignetteLaneConstants& k, const VignetteLaneWeights& w,
                                                      int32_t* pending)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d outA = _mm256_set1_pd(k.outsideA);
    const __m256d outB = _mm256_set1_pd(k.outsideB);
    const __m256d outside = _mm256_cmp_pd(e, zero, _CMP_GT_OQ);
    const __m256d usable = k.usable ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : zero;
    const __m256d unchanged = _mm256_and_pd(usable, _mm256_cmp_pd(x, _mm256_set1_pd(k.limit), _CMP_LE_OQ));
    if (_mm256_movemask_pd(_mm256_or_pd(outside, unchanged)) == 0xF) {
        // No lane needs the exponential (the wide bands at the centre and beyond the edge).
        const __m256d a = _mm256_blendv_pd(one, outA, outside);
        const __m256d b = _mm256_blendv_pd(zero, outB, outside);
        _mm256_storeu_pd(w.a0 + i, a);
        _mm256_storeu_pd(w.b0 + i, b);
        _mm256_storeu_pd(w.a1 + i, a);
        _mm256_storeu_pd(w.b1 + i, b);
        return 0;
    }
    const __m256d inRange = _mm256_and_pd(
        usable, _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-700.0), _CMP_GE_OQ), _mm256_cmp_pd(x, zero, _CMP_LE_OQ)));
    const __m256d estimate = _mm256_mul_pd(_mm256_set1_pd(k.magnitude), ExpEstimate(x, k.powers));
    const __m256d low = _mm256_mul_pd(estimate, _mm256_set1_pd(1.0 - 1e-9));
    const __m256d high = _mm256_mul_pd(estimate, _mm256_set1_pd(1.0 + 1e-9));
    const __m256d target = _mm256_set1_pd(k.target);
    // Bounded, then in order of precedence: leaves the pixel, outside the shape.
    __m256d a0 = _mm256_sub_pd(one, high);
    __m256d b0 = _mm256_mul_pd(low, target);
    __m256d a1 = _mm256_sub_pd(one, low);
    __m256d b1 = _mm256_mul_pd(high, target);
    const __m256d bounded = _mm256_andnot_pd(unchanged, inRange);
    // Everything else leaves the pixel until the caller makes it exact.
    a0 = _mm256_blendv_pd(one, a0, bounded);
    b0 = _mm256_blendv_pd(zero, b0, bounded);
    a1 = _mm256_blendv_pd(one, a1, bounded);
    b1 = _mm256_blendv_pd(zero, b1, bounded);
    a0 = _mm256_blendv_pd(a0, outA, outside);
    b0 = _mm256_blendv_pd(b0, outB, outside);
    a1 = _mm256_blendv_pd(a1, outA, outside);
    b1 = _mm256_blendv_pd(b1, outB, outside);
    _mm256_storeu_pd(w.a0 + i, a0);
    _mm256_storeu_pd(w.b0 + i, b0);
    _mm256_storeu_pd(w.a1 + i, a1);
    _mm256_storeu_pd(w.b1 + i, b1);
    int32_t need = ~_mm256_movemask_pd(_mm256_or_pd(outside, _mm256_or_pd(unchanged, inRange))) & 0xF;
    int32_t found = 0;
    while (need != 0) {
        const int32_t lane = __builtin_ctz(static_cast<unsigned>(need));
        if (i + lane < count)
            pending[found++] = i + lane;
        need &= need - 1;
    }
    return found;
}

// Lanes held to +-2^30 (max then min, NaN kept) and rounded in the processor's mode, NaN to -2^31:
// RoundToNearestInScope.
inline __m128i Round(__m128 f)
{
    return _mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(1073741824.0f), _mm_max_ps(_mm_set1_ps(-1073741824.0f), f)));
}

// Entries first .. first + 3 (step 1) or first, first - 1, .. first - 3 (step -1), in pixel order.
inline __m256d Entries(const double* v, int32_t first, int32_t step)
{
    if (step > 0)
        return _mm256_loadu_pd(v + first);
    return _mm256_permute4x64_pd(_mm256_loadu_pd(v + first - 3), _MM_SHUFFLE(0, 1, 2, 3));
}

// True when all four lanes of a0, a1 are 1 and of b0, b1 are 0: every channel keeps its value.
inline bool LeavesAll(__m256d a0, __m256d b0, __m256d a1, __m256d b1)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d same = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(a0, one, _CMP_EQ_OQ), _mm256_cmp_pd(a1, one, _CMP_EQ_OQ)),
                                       _mm256_and_pd(_mm256_cmp_pd(b0, zero, _CMP_EQ_OQ), _mm256_cmp_pd(b1, zero, _CMP_EQ_OQ)));
    return _mm256_movemask_pd(same) == 0xF;
}

// Both ends of four channel values c with weights (a0, b0) and (a1, b1), rounded.
inline void Ends(__m256d c, __m256d a0, __m256d b0, __m256d a1, __m256d b1, __m128i& lo, __m128i& hi)
{
    lo = Round(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a0, c), b0)));
    hi = Round(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a1, c), b1)));
}

}  // namespace

namespace {

// The weights of entries 0 .. count - 1 from the shape distances distance(v) of four source
// values v at a time. First the distances and exponents of the whole row (the square root and the
// division, whose latency a short loop hides), kept in a1 and x, then the weights.
template <class Distance>
inline int32_t RowWeights(const double* source, int32_t count, Distance distance, const VignetteLaneConstants& k,
                          const VignetteLaneWeights& w, int32_t* pending)
{
    const __m256d twoFF = _mm256_set1_pd(k.twoFF);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int32_t i = 0; i < count; i += 4) {
        const __m256d e = distance(_mm256_loadu_pd(source + i));
        _mm256_storeu_pd(w.a1 + i, e);
        // -(e e) / 2F^2
        _mm256_storeu_pd(w.x + i, _mm256_div_pd(_mm256_xor_pd(_mm256_mul_pd(e, e), sign), twoFF));
    }
    int32_t found = 0;
    for (int32_t i = 0; i < count; i += 4)
        found += Weights(_mm256_loadu_pd(w.a1 + i), _mm256_loadu_pd(w.x + i), i, count, k, w, pending + found);
    return found;
}

}  // namespace

int32_t VignetteEllipseWeightsAvx2(const double* columnTerm, double rowTerm, int32_t count,
                                   const VignetteLaneConstants& k, const VignetteLaneWeights& w, int32_t* pending)
{
    const __m256d row = _mm256_set1_pd(rowTerm);
    const __m256d one = _mm256_set1_pd(1.0);
    const auto distance = [row, one](__m256d column) { return _mm256_sub_pd(_mm256_sqrt_pd(_mm256_add_pd(column, row)), one); };
    return RowWeights(columnTerm, count, distance, k, w, pending);
}

int32_t VignetteWeightsOfDistancesAvx2(const double* distance, int32_t count, const VignetteLaneConstants& k,
                                       const VignetteLaneWeights& w, int32_t* pending)
{
    return RowWeights(distance, count, [](__m256d e) { return e; }, k, w, pending);
}

int32_t VignetteBlendRow8Avx2(uint8_t* pixels, int32_t count, const VignetteLaneWeights& w, int32_t first, int32_t step)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int32_t entry = first + i * step;
        const __m256d a0 = Entries(w.a0, entry, step);
        const __m256d b0 = Entries(w.b0, entry, step);
        const __m256d a1 = Entries(w.a1, entry, step);
        const __m256d b1 = Entries(w.b1, entry, step);
        if (LeavesAll(a0, b0, a1, b1))
            continue;
        uint8_t* p = pixels + 3 * i;
        // Twelve channel values: pixel 0's three and pixel 1's first, pixel 1's other two and
        // pixel 2's first two, pixel 2's last and pixel 3's three.
        const __m128i bytes = _mm_unpacklo_epi64(_mm_loadu_si64(p), _mm_loadu_si32(p + 8));
        const __m256d c0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
        const __m256d c1 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4)));
        const __m256d c2 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
        constexpr int kFirst = _MM_SHUFFLE(1, 0, 0, 0);
        constexpr int kSecond = _MM_SHUFFLE(2, 2, 1, 1);
        constexpr int kThird = _MM_SHUFFLE(3, 3, 3, 2);
        __m128i lo0, hi0, lo1, hi1, lo2, hi2;
        Ends(c0, _mm256_permute4x64_pd(a0, kFirst), _mm256_permute4x64_pd(b0, kFirst), _mm256_permute4x64_pd(a1, kFirst),
             _mm256_permute4x64_pd(b1, kFirst), lo0, hi0);
        Ends(c1, _mm256_permute4x64_pd(a0, kSecond), _mm256_permute4x64_pd(b0, kSecond),
             _mm256_permute4x64_pd(a1, kSecond), _mm256_permute4x64_pd(b1, kSecond), lo1, hi1);
        Ends(c2, _mm256_permute4x64_pd(a0, kThird), _mm256_permute4x64_pd(b0, kThird), _mm256_permute4x64_pd(a1, kThird),
             _mm256_permute4x64_pd(b1, kThird), lo2, hi2);
        const __m128i agree = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(lo0, hi0), _mm_cmpeq_epi32(lo1, hi1)),
                                            _mm_cmpeq_epi32(lo2, hi2));
        if (_mm_movemask_epi8(agree) != 0xFFFF)
            break;
        // Held to 0 .. 255 by the saturating packs (to -32768 .. 32767, then to 0 .. 255).
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lo0, lo1), _mm_packs_epi32(lo2, lo2));
        _mm_storeu_si64(p, packed);
        _mm_storeu_si32(p + 8, _mm_srli_si128(packed, 8));
    }
    return i;
}

int32_t VignetteBlendRow16Avx2(uint16_t* pixels, int32_t count, const VignetteLaneWeights& w, int32_t first,
                               int32_t step)
{
    int32_t i = 0;
    for (; i < count; ++i) {
        const int32_t entry = first + i * step;
        const __m256d a0 = _mm256_set1_pd(w.a0[entry]);
        const __m256d b0 = _mm256_set1_pd(w.b0[entry]);
        const __m256d a1 = _mm256_set1_pd(w.a1[entry]);
        const __m256d b1 = _mm256_set1_pd(w.b1[entry]);
        if (LeavesAll(a0, b0, a1, b1))
            continue;
        uint16_t* p = pixels + 4 * static_cast<size_t>(i);
        const __m128i words = _mm_loadu_si64(p);
        __m128i lo, hi;
        Ends(_mm256_cvtepi32_pd(_mm_cvtepu16_epi32(words)), a0, b0, a1, b1, lo, hi);
        // The alpha lane is not compared: it keeps its value.
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, hi))) & 7) != 7)
            break;
        const __m128i held = _mm_packus_epi32(lo, lo);  // 0 .. 65535
        _mm_storeu_si64(p, _mm_blend_epi16(held, words, 0x08));
    }
    return i;
}
