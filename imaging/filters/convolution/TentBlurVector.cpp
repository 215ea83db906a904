// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/convolution/TentBlurVector.h"

#include <immintrin.h>

#include <algorithm>

namespace {

// Eight samples widened to 32-bit lanes, and eight 32-bit lanes stored as samples held to the
// sample range (the pack instructions saturate).
template <class T>
__m256i Widen(const T* p);

template <>
__m256i Widen<uint8_t>(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

template <>
__m256i Widen<uint16_t>(const uint16_t* p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <class T>
void Narrow(T* p, __m256i v);

template <>
void Narrow<uint8_t>(uint8_t* p, __m256i v)
{
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}

template <>
void Narrow<uint16_t>(uint16_t* p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

template <class T>
constexpr int64_t kLaneMax = sizeof(T) == 1 ? 255 : 65535;

template <class T>
T Clamp(int64_t v)
{
    return static_cast<T>(v < 0 ? 0 : (v > kLaneMax<T> ? kLaneMax<T> : v));
}

// floor(s / W) for 0 <= s < 2^31 and a quotient of at most 65535.5: the single-precision estimate
// is within 0.02 of the quotient, so one correction step by the remainder makes it exact.
inline __m256i Quotient(__m256i s, __m256i w, __m256i wLess1, __m256 reciprocal)
{
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(s), reciprocal));
    const __m256i r = _mm256_sub_epi32(s, _mm256_mullo_epi32(q, w));
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, wLess1));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
    return q;
}

template <class T>
struct Positions {
    const TentLaneSet& set;
    const T* operator()(int32_t p) const
    {
        const int32_t q = p < 0 ? 0 : (p > set.length - 1 ? set.length - 1 : p);
        return reinterpret_cast<const T*>(set.in[q] + set.offset);
    }
};

template <class T>
void IntegerLanes(const TentLaneSet& set, const TentKernel& K, int32_t* S, int32_t* D)
{
    const int32_t n = K.n;
    const int32_t L = set.length;
    const int32_t lanes = set.lanes;
    const int32_t vectorLanes = lanes / 8 * 8;
    const int64_t W = K.integerDivisor;
    const int64_t half = W / 2;
    const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(W));
    const __m256i wLess1 = _mm256_set1_epi32(static_cast<int32_t>(W - 1));
    const __m256 reciprocal = _mm256_set1_ps(1.0f / static_cast<float>(W));
    const Positions<T> at{set};
    const T* first = at(0);
    const T* last = at(L - 1);
    for (int32_t l = 0; l < lanes; ++l) {
        S[l] = static_cast<int32_t>(half);
        D[l] = 0;
    }
    for (int32_t k = -2 * n; k < L; ++k) {
        const T* bk = at(k);
        const T* bx = at(k + n);
        if (k >= 0) {
            const T* bkn = at(k - n);
            T* out = reinterpret_cast<T*>(set.out[k] + set.offset);
            const int64_t start = set.edgeStart[k];
            const int64_t end = set.edgeEnd[k];
            const int64_t V = start + end;
            int32_t l = 0;
            if (V == 0) {
                for (; l < vectorLanes; l += 8) {
                    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + l));
                    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + l));
                    const __m256i xk = Widen<T>(bk + l);
                    d = _mm256_add_epi32(d, _mm256_sub_epi32(Widen<T>(bkn + l), _mm256_add_epi32(xk, xk)));
                    Narrow<T>(out + l, Quotient(s, w, wLess1, reciprocal));
                    d = _mm256_add_epi32(d, Widen<T>(bx + l));
                    s = _mm256_add_epi32(s, d);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + l), d);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(S + l), s);
                }
            }
            const int64_t Wp = W - V;
            const int64_t offset = Wp / 2 - half;
            for (; l < lanes; ++l) {
                int64_t s = S[l];
                int64_t d = D[l] + static_cast<int64_t>(bkn[l]) - 2 * static_cast<int64_t>(bk[l]);
                if (V == 0) {
                    out[l] = Clamp<T>(s / W);
                } else {
                    const int64_t E = static_cast<int64_t>(first[l]) * start + static_cast<int64_t>(last[l]) * end;
                    out[l] = Clamp<T>(Wp > 0 ? (s + offset - E) / Wp : 0);
                }
                d += bx[l];
                s += d;
                D[l] = static_cast<int32_t>(d);
                S[l] = static_cast<int32_t>(s);
            }
        } else {
            const bool inside = k >= -n;
            int32_t l = 0;
            for (; l < vectorLanes; l += 8) {
                __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + l));
                __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + l));
                if (inside) {
                    const __m256i xk = Widen<T>(bk + l);
                    d = _mm256_sub_epi32(d, _mm256_add_epi32(xk, xk));
                }
                d = _mm256_add_epi32(d, Widen<T>(bx + l));
                s = _mm256_add_epi32(s, d);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + l), d);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(S + l), s);
            }
            for (; l < lanes; ++l) {
                int32_t d = D[l];
                if (inside)
                    d -= 2 * static_cast<int32_t>(bk[l]);
                d += bx[l];
                D[l] = d;
                S[l] += d;
            }
        }
    }
}

// Outputs begin .. end - 1 of lanes firstLane .. lanes - 1 (firstLane 0 or a multiple of eight). A
// span that begins at 0 sets the running sums and runs through the positions before the first
// output; a later one goes on from the sums that the span ending where it begins left.
template <class T>
void FractionalLanes(const TentLaneSet& set, const TentKernel& K, ETentRounding rounding, float* S, float* D,
                     int32_t begin, int32_t end, int32_t firstLane)
{
    const int32_t n = K.n;
    const int32_t L = set.length;
    const int32_t lanes = set.lanes;
    const int32_t vectorLanes = std::max(firstLane, lanes / 8 * 8);
    const float f = K.f;
    const float W = K.divisor;
    const float reciprocal = 1.0f / W;
    const bool nearest = rounding == ETentRounding::Nearest;
    const __m256 fv = _mm256_set1_ps(f);
    const __m256 wv = _mm256_set1_ps(W);
    const __m256 rv = _mm256_set1_ps(reciprocal);
    const __m256 halfv = _mm256_set1_ps(0.5f);
    const Positions<T> at{set};
    const T* first = at(0);
    const T* last = at(L - 1);
    if (begin == 0) {
        for (int32_t l = firstLane; l < lanes; ++l) {
            S[l] = static_cast<float>(first[l]);
            D[l] = -static_cast<float>(first[l]);
        }
    }
    for (int32_t k = begin == 0 ? -2 * n - 1 : begin; k < end; ++k) {
        const T* bx = at(k + n);
        const T* bk = at(k);
        if (k >= 0) {
            const T* b1 = at(k - n - 1);
            const T* bkn = at(k - n);
            T* out = reinterpret_cast<T*>(set.out[k] + set.offset);
            const int64_t start = set.edgeStart[k];
            const int64_t end = set.edgeEnd[k];
            const int64_t V = start + end;
            int32_t l = firstLane;
            if (V == 0) {
                for (; l < vectorLanes; l += 8) {
                    __m256 d = _mm256_loadu_ps(D + l);
                    __m256 s = _mm256_loadu_ps(S + l);
                    const __m256 x = _mm256_cvtepi32_ps(Widen<T>(bx + l));
                    const __m256 t = _mm256_add_ps(_mm256_mul_ps(fv, x), d);
                    d = _mm256_add_ps(d, x);
                    s = _mm256_add_ps(s, t);
                    s = _mm256_sub_ps(s, _mm256_mul_ps(fv, _mm256_cvtepi32_ps(Widen<T>(b1 + l))));
                    const __m256i xk = Widen<T>(bk + l);
                    d = _mm256_add_ps(d, _mm256_cvtepi32_ps(_mm256_sub_epi32(Widen<T>(bkn + l), _mm256_add_epi32(xk, xk))));
                    const __m256 q = nearest ? _mm256_add_ps(_mm256_mul_ps(s, rv), halfv) : _mm256_div_ps(s, wv);
                    Narrow<T>(out + l, _mm256_cvttps_epi32(q));
                    _mm256_storeu_ps(D + l, d);
                    _mm256_storeu_ps(S + l, s);
                }
            }
            const float Wp = W - static_cast<float>(V);
            const float r = V == 0 ? reciprocal : 1.0f / Wp;
            for (; l < lanes; ++l) {
                const float x = static_cast<float>(bx[l]);
                const float t = f * x + D[l];
                D[l] += x;
                S[l] += t;
                S[l] -= f * static_cast<float>(b1[l]);
                D[l] += static_cast<float>(static_cast<int32_t>(bkn[l]) - 2 * static_cast<int32_t>(bk[l]));
                float num = S[l];
                if (V != 0)
                    num = S[l] - static_cast<float>(static_cast<int64_t>(first[l]) * start +
                                                    static_cast<int64_t>(last[l]) * end);
                const int64_t v = nearest ? static_cast<int64_t>(num * r + 0.5f) : static_cast<int64_t>(num / Wp);
                out[l] = Clamp<T>(v);
            }
        } else {
            const bool inside = k >= -n;
            int32_t l = firstLane;
            for (; l < vectorLanes; l += 8) {
                __m256 d = _mm256_loadu_ps(D + l);
                __m256 s = _mm256_loadu_ps(S + l);
                const __m256 x = _mm256_cvtepi32_ps(Widen<T>(bx + l));
                const __m256 t = _mm256_add_ps(_mm256_mul_ps(fv, x), d);
                d = _mm256_add_ps(d, x);
                s = _mm256_add_ps(s, t);
                if (inside) {
                    const __m256i xk = Widen<T>(bk + l);
                    d = _mm256_sub_ps(d, _mm256_cvtepi32_ps(_mm256_add_epi32(xk, xk)));
                }
                _mm256_storeu_ps(D + l, d);
                _mm256_storeu_ps(S + l, s);
            }
            for (; l < lanes; ++l) {
                const float x = static_cast<float>(bx[l]);
                const float t = f * x + D[l];
                D[l] += x;
                S[l] += t;
                if (inside)
                    D[l] -= static_cast<float>(2 * static_cast<int32_t>(bk[l]));
            }
        }
    }
}

// The fractional rule over blocks of eight outputs whose edge taps are all inside the line (no
// renormalisation), eight lanes at a time, for half-widths up to kWindowMaxHalfWidth. Within a
// block S stays in a register and every sample the block reads is widened, converted and
// multiplied by f once (the per-position member converts a sample at each of its taps). S takes
// the operations of FractionalLanes in their order, so its every value and every output are that
// member's; D, an integer in single precision, is formed from the samples directly.
constexpr int32_t kWindowMaxHalfWidth = 3;
constexpr int32_t kWindowBlock = 8;

// Four rows of eight 32-bit outputs, held to the sample range, stored at out[0] .. out[3] + l.
inline void StoreFourRows(uint8_t* const* out, int32_t l, __m256i q0, __m256i q1, __m256i q2, __m256i q3)
{
    // Bytes of row r at dwords r and r + 4 once packed; the permutation puts each row's eight bytes
    // in one quadword.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
    const __m256i rows = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i low = _mm256_castsi256_si128(rows);
    const __m128i high = _mm256_extracti128_si256(rows, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + l), low);
    _mm_storeh_pd(reinterpret_cast<double*>(out[1] + l), _mm_castsi128_pd(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2] + l), high);
    _mm_storeh_pd(reinterpret_cast<double*>(out[3] + l), _mm_castsi128_pd(high));
}

inline void StoreFourRows(uint16_t* const* out, int32_t l, __m256i q0, __m256i q1, __m256i q2, __m256i q3)
{
    const __m256i rows01 = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xD8);
    const __m256i rows23 = _mm256_permute4x64_epi64(_mm256_packus_epi32(q2, q3), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + l), _mm256_castsi256_si128(rows01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + l), _mm256_extracti128_si256(rows01, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + l), _mm256_castsi256_si128(rows23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + l), _mm256_extracti128_si256(rows23, 1));
}

// D before output k is x[k] + .. + x[k + n - 1] less x[k - n] + .. + x[k - 1] (positions clamped
// to the line): integers far inside single precision, so that sum, in any order, is the value the
// running D holds, and a block needs no chain of its own for it. With entry j of the window at
// position k0 - N - 1 + j, the first sum of output k0 + r starts at entry r + N + 1 and the second
// at entry r + 1.
template <int N>
inline __m256 WindowDifference(const __m256* xf, int r)
{
    __m256 ahead = xf[r + N + 1];
    __m256 behind = xf[r + 1];
    for (int i = 1; i < N; ++i) {
        ahead = _mm256_add_ps(ahead, xf[r + N + 1 + i]);
        behind = _mm256_add_ps(behind, xf[r + 1 + i]);
    }
    return _mm256_sub_ps(ahead, behind);
}

template <class T, int N, bool Nearest>
void FractionalWindowBlocks(const TentLaneSet& set, const TentKernel& K, float* S, float* D, int32_t vectorLanes,
                            int32_t begin, int32_t blocks)
{
    // Window entry j is position k0 - N - 1 + j of the block starting at k0.
    constexpr int R = kWindowBlock + 2 * N + 1;
    const __m256 fv = _mm256_set1_ps(K.f);
    const __m256 wv = _mm256_set1_ps(K.divisor);
    const __m256 rv = _mm256_set1_ps(1.0f / K.divisor);
    const __m256 halfv = _mm256_set1_ps(0.5f);
    const Positions<T> at{set};
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t k0 = begin + b * kWindowBlock;
        const T* in[R];
        T* out[kWindowBlock];
        for (int j = 0; j < R; ++j)
            in[j] = at(k0 - N - 1 + j);
        for (int r = 0; r < kWindowBlock; ++r)
            out[r] = reinterpret_cast<T*>(set.out[k0 + r] + set.offset);
        for (int32_t l = 0; l < vectorLanes; l += 8) {
            __m256 xf[R], fx[R];
#pragma GCC unroll 8
            for (int j = 0; j < 2 * N + 1; ++j) {
                xf[j] = _mm256_cvtepi32_ps(Widen<T>(in[j] + l));
                fx[j] = _mm256_mul_ps(fv, xf[j]);
            }
            __m256 s = _mm256_loadu_ps(S + l);
            __m256i q[4];
#pragma GCC unroll 32
            for (int r = 0; r < kWindowBlock; ++r) {
                // Output k = k0 + r takes x[k + n] (entry r + 2N + 1) and x[k - n - 1] (entry r).
                const int j = r + 2 * N + 1;
                xf[j] = _mm256_cvtepi32_ps(Widen<T>(in[j] + l));
                fx[j] = _mm256_mul_ps(fv, xf[j]);
                const __m256 t = _mm256_add_ps(fx[j], WindowDifference<N>(xf, r));
                s = _mm256_add_ps(s, t);
                s = _mm256_sub_ps(s, fx[r]);
                const __m256 v = Nearest ? _mm256_add_ps(_mm256_mul_ps(s, rv), halfv) : _mm256_div_ps(s, wv);
                q[r % 4] = _mm256_cvttps_epi32(v);
                if (r % 4 == 3)
                    StoreFourRows(out + (r - 3), l, q[0], q[1], q[2], q[3]);
            }
            // D as the output after the block finds it.
            _mm256_storeu_ps(D + l, WindowDifference<N>(xf, kWindowBlock));
            _mm256_storeu_ps(S + l, s);
        }
    }
}

template <class T>
void FractionalWindowBlocksOf(int32_t n, bool nearest, const TentLaneSet& set, const TentKernel& K, float* S,
                              float* D, int32_t vectorLanes, int32_t begin, int32_t blocks)
{
    using Blocks = void (*)(const TentLaneSet&, const TentKernel&, float*, float*, int32_t, int32_t, int32_t);
    static constexpr Blocks kBlocks[kWindowMaxHalfWidth][2] = {
        {FractionalWindowBlocks<T, 1, false>, FractionalWindowBlocks<T, 1, true>},
        {FractionalWindowBlocks<T, 2, false>, FractionalWindowBlocks<T, 2, true>},
        {FractionalWindowBlocks<T, 3, false>, FractionalWindowBlocks<T, 3, true>},
    };
    kBlocks[n - 1][nearest ? 1 : 0](set, K, S, D, vectorLanes, begin, blocks);
}

// The fractional rule over outputs from .. to - 1 of the lines: the outputs before and after the
// blocks of eight whose taps are all inside the line, the lanes after the last group of eight and
// the ends of a span that cut a block take FractionalLanes; the blocks take FractionalWindowBlocks.
template <class T>
void FractionalSpan(const TentLaneSet& set, const TentKernel& K, ETentRounding rounding, float* S, float* D,
                    const TentWindowBlocks& windows, int32_t from, int32_t to)
{
    const int32_t vectorLanes = set.lanes / 8 * 8;
    const int32_t a = windows.first;
    const int32_t c = windows.end;
    int32_t k = from;
    if (k == 0) {
        // Sets the sums and runs through the positions before the first output.
        const int32_t e = c > a ? std::min(to, a) : to;
        FractionalLanes<T>(set, K, rounding, S, D, 0, e, 0);
        k = e;
    }
    if (k < a && c > a) {
        const int32_t e = std::min(to, a);
        FractionalLanes<T>(set, K, rounding, S, D, k, e, 0);
        k = e;
    }
    if (k >= a && k < c) {
        const int32_t hi = std::min(to, c);
        const int32_t lo8 = a + (k - a + kWindowBlock - 1) / kWindowBlock * kWindowBlock;
        const int32_t hi8 = a + (hi - a) / kWindowBlock * kWindowBlock;
        if (lo8 >= hi8) {
            FractionalLanes<T>(set, K, rounding, S, D, k, hi, 0);
        } else {
            if (k < lo8)
                FractionalLanes<T>(set, K, rounding, S, D, k, lo8, 0);
            FractionalWindowBlocksOf<T>(K.n, rounding == ETentRounding::Nearest, set, K, S, D, vectorLanes, lo8,
                                        (hi8 - lo8) / kWindowBlock);
            if (vectorLanes < set.lanes)
                FractionalLanes<T>(set, K, rounding, S, D, lo8, hi8, vectorLanes);
            if (hi8 < hi)
                FractionalLanes<T>(set, K, rounding, S, D, hi8, hi, 0);
        }
        k = hi;
    }
    if (k < to)
        FractionalLanes<T>(set, K, rounding, S, D, k, to, 0);
}

// One output of a line of length L by the direct formula; at(p) gives the sample at position p,
// clamped to the line, start and end the weights of the repeated edge samples.
template <class At>
uint8_t DirectTentSample(At at, int32_t k, int32_t L, int32_t n, int64_t start, int64_t end)
{
    int64_t sum = 0;
    for (int32_t j = -(n - 1); j <= n - 1; ++j) {
        const int32_t p = k + j < 0 ? 0 : (k + j > L - 1 ? L - 1 : k + j);
        sum += static_cast<int64_t>(n - (j < 0 ? -j : j)) * at(p);
    }
    const int64_t W = static_cast<int64_t>(n) * n;
    const int64_t V = start + end;
    int64_t v;
    if (V == 0) {
        v = (sum + W / 2) / W;
    } else {
        const int64_t Wp = W - V;
        const int64_t E = static_cast<int64_t>(at(0)) * start + static_cast<int64_t>(at(L - 1)) * end;
        v = Wp > 0 ? (sum + Wp / 2 - E) / Wp : 0;
    }
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Sixteen-bit sums of 32 samples: the taps' products added to the low and high halves.
struct DirectSums {
    __m256i low, high;
};

inline void AddTap(DirectSums& sums, const uint8_t* p, __m256i weight)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i zero = _mm256_setzero_si256();
    sums.low = _mm256_add_epi16(sums.low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), weight));
    sums.high = _mm256_add_epi16(sums.high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), weight));
}

// (sum + W / 2) / W of 32 sums, stored as bytes (the unpacking and packing both work per 128-bit
// half, so the bytes come back in their order).
inline void StoreQuotients(uint8_t* out, const DirectSums& sums, __m256i half, __m256i magic, __m128i shift)
{
    const __m256i low = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(sums.low, half), magic), shift);
    const __m256i high = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(sums.high, half), magic), shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
}

}  // namespace

void FilterTentDirectRowsAvx2(const uint8_t* const* sourceRows, uint8_t* const* targetRows, int32_t W, int32_t H,
                              const TentDirectPlan& plan, int32_t y0, int32_t y1, uint8_t* buffer)
{
    const int32_t n = plan.n;
    const int32_t elements = plan.elements;
    const int32_t count = W * elements;  // samples per row
    const int32_t pad = (n - 1) * elements;
    const int32_t divisor = n * n;
    const __m256i half = _mm256_set1_epi16(static_cast<int16_t>(divisor / 2));
    const __m256i magic = _mm256_set1_epi16(static_cast<int16_t>(plan.magic));
    const __m128i shift = _mm_cvtsi32_si128(plan.shift);
    __m256i weights[kTentDirectMaxHalfWidth * 2 - 1];
    for (int32_t j = -(n - 1); j <= n - 1; ++j)
        weights[j + n - 1] = _mm256_set1_epi16(static_cast<int16_t>(n - (j < 0 ? -j : j)));
    uint8_t* line = buffer;
    uint8_t* middle = line + pad;
    const uint8_t* rows[kTentDirectMaxHalfWidth * 2 - 1];
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t j = -(n - 1); j <= n - 1; ++j) {
            const int32_t r = y + j < 0 ? 0 : (y + j > H - 1 ? H - 1 : y + j);
            rows[j + n - 1] = sourceRows[r];
        }
        // Down the columns into the middle of the line.
        const int64_t rowStart = plan.renormalize ? plan.rowStart[y] : 0;
        const int64_t rowEnd = plan.renormalize ? plan.rowEnd[y] : 0;
        int32_t i = 0;
        if (rowStart + rowEnd == 0) {
            for (; i + 32 <= count; i += 32) {
                DirectSums sums{_mm256_setzero_si256(), _mm256_setzero_si256()};
                for (int32_t t = 0; t < 2 * n - 1; ++t)
                    AddTap(sums, rows[t] + i, weights[t]);
                StoreQuotients(middle + i, sums, half, magic, shift);
            }
        }
        for (; i < count; ++i) {
            const auto at = [&](int32_t p) { return static_cast<int64_t>(sourceRows[p][i]); };
            middle[i] = DirectTentSample(at, y, H, n, rowStart, rowEnd);
        }
        // The first and last pixel repeated n - 1 times on either side.
        for (int32_t k = 1; k <= n - 1; ++k)
            for (int32_t c = 0; c < elements; ++c) {
                middle[-k * elements + c] = middle[c];
                middle[count - elements + k * elements + c] = middle[count - elements + c];
            }
        // Along the line into the target row: sample i takes line[i + t * elements], t = 0 .. 2n - 2.
        uint8_t* out = targetRows[y];
        i = 0;
        for (; i + 32 <= count; i += 32) {
            DirectSums sums{_mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int32_t t = 0; t < 2 * n - 1; ++t)
                AddTap(sums, line + i + t * elements, weights[t]);
            StoreQuotients(out + i, sums, half, magic, shift);
        }
        for (; i < count; ++i) {
            const int32_t c = i % elements;
            const auto at = [&](int32_t p) { return static_cast<int64_t>(middle[p * elements + c]); };
            out[i] = DirectTentSample(at, i / elements, W, n, 0, 0);
        }
        // Pixels whose taps leave the row take the renormalised formula.
        if (plan.renormalize) {
            // Only the first and the last n - 1 pixels have taps outside the row.
            const int32_t leftEnd = n - 1 < W ? n - 1 : W;
            const int32_t rightBegin = W - (n - 1) > leftEnd ? W - (n - 1) : leftEnd;
            for (int32_t x = 0; x < W; ++x) {
                if (x == leftEnd)
                    x = rightBegin;
                if (x >= W)
                    break;
                if (plan.pixelStart[x] + plan.pixelEnd[x] == 0)
                    continue;
                for (int32_t c = 0; c < elements; ++c) {
                    const auto at = [&](int32_t p) { return static_cast<int64_t>(middle[p * elements + c]); };
                    out[x * elements + c] = DirectTentSample(at, x, W, n, plan.pixelStart[x], plan.pixelEnd[x]);
                }
            }
        }
    }
}

void FilterTentLanesAvx2(const TentLaneSet& set, const TentKernel& kernel, ETentRounding rounding,
                         const TentLaneSums& sums)
{
    if (kernel.integerRule) {
        if (set.sampleBytes == 1)
            IntegerLanes<uint8_t>(set, kernel, sums.integerS, sums.integerD);
        else
            IntegerLanes<uint16_t>(set, kernel, sums.integerS, sums.integerD);
    } else {
        FilterFractionalSpanAvx2(set, kernel, rounding, sums, FindWindowBlocks(set, kernel), 0, set.length);
    }
}

TentWindowBlocks FindWindowBlocks(const TentLaneSet& set, const TentKernel& kernel)
{
    TentWindowBlocks windows;
    const int32_t L = set.length;
    if (kernel.integerRule || kernel.n > kWindowMaxHalfWidth || set.lanes < 8)
        return windows;
    int32_t a = 0;  // the first output of the blocks
    int32_t b = L;  // one past the last output without renormalisation
    while (a < L && set.edgeStart[a] + set.edgeEnd[a] != 0)
        ++a;
    while (b > a && set.edgeStart[b - 1] + set.edgeEnd[b - 1] != 0)
        --b;
    for (int32_t k = a; k < b; ++k)
        if (set.edgeStart[k] + set.edgeEnd[k] != 0)
            return windows;  // not one run: the per-position steps throughout
    windows.first = a;
    windows.end = a + (b - a) / kWindowBlock * kWindowBlock;
    return windows;
}

void FilterFractionalSpanAvx2(const TentLaneSet& set, const TentKernel& kernel, ETentRounding rounding,
                              const TentLaneSums& sums, const TentWindowBlocks& windows, int32_t from, int32_t to)
{
    if (set.sampleBytes == 1)
        FractionalSpan<uint8_t>(set, kernel, rounding, sums.floatS, sums.floatD, windows, from, to);
    else
        FractionalSpan<uint16_t>(set, kernel, rounding, sums.floatS, sums.floatD, windows, from, to);
}
