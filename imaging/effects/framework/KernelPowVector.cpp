#include "imaging/effects/framework/KernelPowVector.h"

#include <immintrin.h>

#include "imaging/effects/framework/KernelPow.h"

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace effectkernel {

namespace {

using namespace powdetail;

inline __m256d Set(double v) { return _mm256_set1_pd(v); }

// Horner's rule over the coefficients from the highest: ((c[0] x + c[1]) x + ...) + c[n - 1].
template <size_t N>
inline __m256d Horner(__m256d x, const double (&c)[N])
{
    __m256d p = Set(c[0]);
    for (size_t i = 1; i < N; ++i)
        p = _mm256_add_pd(_mm256_mul_pd(p, x), Set(c[i]));
    return p;
}

// The series of LogNormal, highest power first.
constexpr double kAtanhSeries[] = {1.0 / 23.0, 1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0,
                                   1.0 / 11.0, 1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,  1.0 / 3.0,  1.0};

// LogNormal in four lanes: the same operations in the same order.
inline __m256d Log4(__m256d x)
{
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i field = _mm256_srli_epi64(bits, 52);
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                    _mm256_set1_epi64x(0x3FF0000000000000ll)));
    const __m256d big = _mm256_cmp_pd(m, Set(kSqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, Set(0.5)), big);
    // The exponent field as a double (exact: it is below 2^11), less the bias, plus one where m
    // was halved.
    const __m256d fieldValue =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(field, _mm256_set1_epi64x(0x4330000000000000ll))),
                      Set(4503599627370496.0));
    const __m256d e = _mm256_add_pd(_mm256_sub_pd(fieldValue, Set(1023.0)), _mm256_and_pd(big, Set(1.0)));
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, Set(1.0)), _mm256_add_pd(m, Set(1.0)));
    const __m256d p = Horner(_mm256_mul_pd(s, s), kAtanhSeries);
    const __m256d lnm = _mm256_mul_pd(_mm256_mul_pd(Set(2.0), s), p);
    return _mm256_add_pd(_mm256_mul_pd(e, Set(kLn2Hi)), _mm256_add_pd(_mm256_mul_pd(e, Set(kLn2Lo)), lnm));
}

// 2^(j/32) for j in [0, 32), to the nearest double.
alignas(32) constexpr double kExp2Steps[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
    0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
    0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
    0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
    0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0};
constexpr double kShortExpSeries[] = {1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0};

// e^t in four lanes for |t| <= 700 (other lanes give values nobody reads): t = (32 k + j) ln 2 / 32
// + r with |r| <= ln 2 / 64, e^r by its Taylor series to r^6 (the rest is below 2^-57), times
// 2^(j/32) from the table and 2^k. The high part of ln 2 / 32 has 21 trailing zero bits, so its
// products with 32 k + j (below 2^16) are exact.
inline __m256d Exp4(__m256d t)
{
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(t, Set(32.0 * kInvLn2)), Set(kRoundShifter));
    const __m256d kd = _mm256_sub_pd(shifted, Set(kRoundShifter));
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(t, _mm256_mul_pd(kd, Set(kLn2Hi / 32.0))),
                                    _mm256_mul_pd(kd, Set(kLn2Lo / 32.0)));
    const __m256d p = Horner(r, kShortExpSeries);
    // shifted holds 2^51 + 32 k + j in its fraction bits: the low five are j, and the rest moved
    // down, biased and moved up gives 2^k.
    const __m256i n = _mm256_castpd_si256(shifted);
    const __m256d step = _mm256_i64gather_pd(kExp2Steps, _mm256_and_si256(n, _mm256_set1_epi64x(31)), 8);
    const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(_mm256_srli_epi64(n, 5), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(_mm256_mul_pd(step, p), _mm256_castsi256_pd(scale));
}

}  // namespace

size_t PowRowAvx2(float* v, size_t n, float y, float zeroPower, uint32_t* unsettled, size_t& unsettledCount)
{
    const __m128 zeroAnswer = _mm_set1_ps(zeroPower);
    const __m256d vy = Set(static_cast<double>(y));
    const __m128 largest = _mm_set1_ps(3.40282347e+38f);
    size_t count = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 xf = _mm_loadu_ps(v + i);
        const __m128 takes = _mm_and_ps(_mm_cmpgt_ps(xf, _mm_setzero_ps()), _mm_cmple_ps(xf, largest));
        const __m256d t = _mm256_mul_pd(vy, Log4(_mm256_cvtps_pd(xf)));
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(t, Set(-700.0), _CMP_GE_OQ), _mm256_cmp_pd(t, Set(700.0), _CMP_LE_OQ));
        const __m256d q = Exp4(t);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(q, Set(1.0 - kGuard)));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(q, Set(1.0 + kGuard)));
        // +0 (its bits all clear) answers the library's power of +0.
        const __m128 zero = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(xf), _mm_setzero_si128()));
        const int settled =
            (_mm_movemask_ps(_mm_and_ps(takes, _mm_cmpeq_ps(lo, hi))) & _mm256_movemask_pd(inRange)) |
            _mm_movemask_ps(zero);
        const __m128 settledLanes = _mm_castsi128_ps(_mm_cmpgt_epi32(
            _mm_and_si128(_mm_set1_epi32(settled), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()));
        _mm_storeu_ps(v + i, _mm_blendv_ps(xf, _mm_blendv_ps(lo, zeroAnswer, zero), settledLanes));
        if (settled != 0xF)
            for (int lane = 0; lane < 4; ++lane)
                if (!(settled & (1 << lane)))
                    unsettled[count++] = static_cast<uint32_t>(i + lane);
    }
    unsettledCount = count;
    return i;
}

}  // namespace effectkernel
