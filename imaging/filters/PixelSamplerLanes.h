#pragma once

// The lanes of the AVX2 per-channel bilinear samplers of 8-bit 24- and 32-bit pixels: four pixels
// in the four lanes of a vector of doubles per channel, each lane with the scalar sampler's
// operations in its order. Shared by the samplers' row members and by filters that compute their
// positions in the same lanes and sample them at once, without storing them.
//
// AVX2 code: include it only inside code compiled for AVX2 (after #pragma GCC target("avx2")),
// and run it only behind CpuSupportsAvx2().

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace samplerlanes {

// Four byte-shuffle selectors, constants so that none is assembled at run time.
struct ByteShuffleTable {
    alignas(16) int8_t bytes[4][16];
};

// Selectors that turn channel-major bytes (channel c of pixel l at byte 4c + l) into pixel order
// (byte Nl + c).
template <int N>
constexpr ByteShuffleTable MakePixelOrder()
{
    ByteShuffleTable table{};
    for (int k = 0; k < 16; ++k)
        table.bytes[0][k] = -128;
    for (int l = 0; l < 4; ++l)
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c)
            table.bytes[0][N * l + c] = static_cast<int8_t>(4 * c + l);
    return table;
}

template <int N>
constexpr ByteShuffleTable kPixelOrder = MakePixelOrder<N>();

// Selectors for two pixels' 8-byte spans of a row (pixel A in bytes 0-7, pixel B in bytes 8-15,
// each span starting at its pixel's left tap) to channel c's taps as 32-bit lanes: A's left tap,
// B's left tap, A's right tap (N bytes further), B's right tap.
template <int N>
constexpr ByteShuffleTable MakeSpanSelectors()
{
    ByteShuffleTable table{};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 16; ++k)
            table.bytes[c][k] = -128;
        table.bytes[c][0] = static_cast<int8_t>(c);
        table.bytes[c][4] = static_cast<int8_t>(8 + c);
        table.bytes[c][8] = static_cast<int8_t>(N + c);
        table.bytes[c][12] = static_cast<int8_t>(8 + N + c);
    }
    return table;
}

template <int N>
constexpr ByteShuffleTable kSpanSelectors = MakeSpanSelectors<N>();

// The 8 bytes from p into the low half, the 8 bytes from q into the high half.
inline __m128i TwoSpans(const uint8_t* p, const uint8_t* q)
{
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(q)));
}

// The whole numbers of four double samples as the scalar sampler makes them: through float, in the
// current rounding mode. kRoundsDown: the caller runs under rounding toward minus infinity, where
// the float of v lies between v and floor(v) (a float: every whole number below 2^24 is one), so
// its whole part is v's own; the values that are too large for that are held to 255 either way,
// and a not-a-number gives the conversion's out-of-range value either way.
template <bool kRoundsDown>
inline __m128i WholeSamples(__m256d v)
{
    if constexpr (kRoundsDown)
        return _mm256_cvtpd_epi32(v);
    else
        return _mm_cvtps_epi32(_mm256_cvtpd_ps(v));
}

// One channel of four bilinear samples from its taps (left and right of the upper row, left and
// right of the lower row) and the fractions, as the scalar sampler computes it, as whole numbers in
// the current rounding mode.
template <bool kRoundsDown = false>
inline __m128i BilinearLanes(__m256d p00, __m256d p10, __m256d p01, __m256d p11, __m256d fx, __m256d fy)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d notX = _mm256_sub_pd(one, fx), notY = _mm256_sub_pd(one, fy);
    const __m256d top = _mm256_add_pd(_mm256_mul_pd(p00, notX), _mm256_mul_pd(p10, fx));
    const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(p01, notX), _mm256_mul_pd(p11, fx));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(top, notY), _mm256_mul_pd(bottom, fy));
    return WholeSamples<kRoundsDown>(v);
}

// Channel c of four bilinear samples from 8-byte spans of the pixels' rows starting at their left
// taps (pixels 0 and 1 in top01 and low01, 2 and 3 in top23 and low23; upper and lower row).
template <int N, bool kRoundsDown>
inline __m128i SpanLanes(int c, __m128i top01, __m128i top23, __m128i low01, __m128i low23, __m256d fx, __m256d fy)
{
    const __m128i select = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpanSelectors<N>.bytes[c]));
    top01 = _mm_shuffle_epi8(top01, select);
    top23 = _mm_shuffle_epi8(top23, select);
    low01 = _mm_shuffle_epi8(low01, select);
    low23 = _mm_shuffle_epi8(low23, select);
    return BilinearLanes<kRoundsDown>(_mm256_cvtepi32_pd(_mm_unpacklo_epi64(top01, top23)),
                         _mm256_cvtepi32_pd(_mm_unpackhi_epi64(top01, top23)),
                         _mm256_cvtepi32_pd(_mm_unpacklo_epi64(low01, low23)),
                         _mm256_cvtepi32_pd(_mm_unpackhi_epi64(low01, low23)), fx, fy);
}

// The whole samples of four pixels (channel c's lanes in whole[c]; for three channels whole[3]
// is ignored) as 4 N bytes at out. Saturation to 16 and then 8 bits holds each value to 0 .. 255,
// as the scalar sampler's clamp does.
template <int N>
inline void StorePixels(const __m128i* whole, uint8_t* out)
{
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelOrder<N>.bytes[0]));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole[0], whole[1]),
                                           _mm_packs_epi32(whole[2], whole[N == 4 ? 3 : 2]));
    const __m128i pixels = _mm_shuffle_epi8(bytes, order);
    if (N == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
        const int32_t last = _mm_extract_epi32(pixels, 2);
        std::memcpy(out + 8, &last, 4);
    }
}

// BilinearLanes for n channels at once, each step for every channel before the next step, so that
// the channels' independent chains lie side by side in the instruction stream (one channel after
// another would leave the processor one long chain at a time).
template <int n, bool kRoundsDown>
[[gnu::always_inline]] inline void BilinearLanesOf(const __m256d* p00, const __m256d* p10, const __m256d* p01,
                                                   const __m256d* p11, const __m256d* fx, const __m256d* fy,
                                                   __m128i* whole)
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d notX[n], notY[n], top[n], bottom[n], v[n];
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c) {
        notX[c] = _mm256_sub_pd(one, fx[c]);
        notY[c] = _mm256_sub_pd(one, fy[c]);
    }
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c) {
        top[c] = _mm256_add_pd(_mm256_mul_pd(p00[c], notX[c]), _mm256_mul_pd(p10[c], fx[c]));
        bottom[c] = _mm256_add_pd(_mm256_mul_pd(p01[c], notX[c]), _mm256_mul_pd(p11[c], fx[c]));
    }
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c)
        v[c] = _mm256_add_pd(_mm256_mul_pd(top[c], notY[c]), _mm256_mul_pd(bottom[c], fy[c]));
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c)
        whole[c] = WholeSamples<kRoundsDown>(v[c]);
}

// The three channels of four interior 24-bit samples (whole parts ix, iy, fractions fx, fy) whose
// taps (the whole parts and the pixels right of and below them) lie, channel by channel, in one
// 16-byte window of each of two rows: every lane in its channel's first lane's row and at most three
// pixels right of that lane's column, the window inside the row. Then each channel's taps come from
// two loads and four byte shuffles, each step for all three channels before the next, and whole
// gets the samples; false (whole untouched) otherwise. Along a row a lens correction's positions of
// one channel mostly step by about a pixel, so this is the usual case.
template <bool kRoundsDown>
[[gnu::always_inline]] inline bool WindowLanes24Of3(const uint8_t* const* rows, int32_t width, const __m128i* ix,
                                                    const __m128i* iy, const __m256d* fx, const __m256d* fy,
                                                    __m128i* whole)
{
    __m128i dx[3], off = _mm_setzero_si128();
    int32_t x0[3], y0[3];
    bool pastRow = false;
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        x0[c] = _mm_cvtsi128_si32(ix[c]);
        y0[c] = _mm_cvtsi128_si32(iy[c]);
        dx[c] = _mm_sub_epi32(ix[c], _mm_shuffle_epi32(ix[c], 0));
        const __m128i dy = _mm_sub_epi32(iy[c], _mm_shuffle_epi32(iy[c], 0));
        off = _mm_or_si128(off, _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(3), dx[c]), dy));
        pastRow |= x0[c] > width - 6;
    }
    if (!_mm_testz_si128(off, off) || pastRow)
        return false;
    __m128i top[3], low[3];
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        const size_t at = static_cast<size_t>(x0[c]) * 3;
        top[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0[c]] + at));
        low[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0[c] + 1] + at));
    }
    __m256d p00[3], p10[3], p01[3], p11[3];
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        const __m128i dx3 = _mm_add_epi32(dx[c], _mm_add_epi32(dx[c], dx[c]));
        const __m128i left = _mm_add_epi32(dx3, _mm_set1_epi32(static_cast<int32_t>(0x80808000u) + c));
        const __m128i right = _mm_add_epi32(dx3, _mm_set1_epi32(static_cast<int32_t>(0x80808000u) + c + 3));
        p00[c] = _mm256_cvtepi32_pd(_mm_shuffle_epi8(top[c], left));
        p10[c] = _mm256_cvtepi32_pd(_mm_shuffle_epi8(top[c], right));
        p01[c] = _mm256_cvtepi32_pd(_mm_shuffle_epi8(low[c], left));
        p11[c] = _mm256_cvtepi32_pd(_mm_shuffle_epi8(low[c], right));
    }
    BilinearLanesOf<3, kRoundsDown>(p00, p10, p01, p11, fx, fy, whole);
    return true;
}

// The bilinear samples of four pixels of N 8-bit channels (N = 3 or 4) from the positions of each
// channel in the pixels' byte order (x[c], y[c]: four pixels' positions, lane l for pixel l) into
// 4 N bytes at out, when every position is interior: not negative (nor -0, nor not a number) and
// with a whole part in the current rounding mode up to the last column but one (24-bit: but two)
// and the last row but one, so that no tap is held to an edge and each pixel's two taps of a row
// lie in one 8-byte span of the row. Otherwise it returns false and writes nothing; the caller
// samples those pixels with the edge rules. kRoundsDown: the caller runs under rounding toward
// minus infinity (WholeSamples).
template <int N, bool kRoundsDown = false>
[[gnu::always_inline]] inline bool SampleInteriorGroup(const uint8_t* const* rows, int32_t width, int32_t height, const __m256d* x,
                                const __m256d* y, uint8_t* out)
{
    const int32_t lastX = width - 1 - (N == 3 ? 2 : 1), lastY = height - 2;
    if (lastX < 0 || lastY < 0)
        return false;
    // Any sign bit set: below 0, -0, or a not-a-number with its sign set (one without is caught by
    // its whole part, the conversion's out-of-range value).
    __m256d signs = _mm256_or_pd(x[0], y[0]);
#pragma GCC unroll 4
    for (int c = 1; c < N; ++c)
        signs = _mm256_or_pd(signs, _mm256_or_pd(x[c], y[c]));
    if (_mm256_movemask_pd(signs) != 0)
        return false;
    __m128i ix[N], iy[N];
    __m128i inside = _mm_set1_epi32(-1);
    const __m128i limitX = _mm_set1_epi32(lastX), limitY = _mm_set1_epi32(lastY);
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c) {
        ix[c] = _mm256_cvtpd_epi32(x[c]);
        iy[c] = _mm256_cvtpd_epi32(y[c]);
        // Unsigned: an out-of-range conversion (0x80000000) is above either limit.
        inside = _mm_and_si128(inside, _mm_cmpeq_epi32(_mm_max_epu32(ix[c], limitX), limitX));
        inside = _mm_and_si128(inside, _mm_cmpeq_epi32(_mm_max_epu32(iy[c], limitY), limitY));
    }
    if (_mm_movemask_epi8(inside) != 0xFFFF)
        return false;
    __m128i whole[4];
    __m256d fx[N], fy[N];
    // The whole parts as doubles by rounding in the current mode, as the conversion to ix rounds
    // (the same values inside the limits), without waiting for that conversion.
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c) {
        fx[c] = _mm256_sub_pd(x[c], _mm256_round_pd(x[c], _MM_FROUND_CUR_DIRECTION));
        fy[c] = _mm256_sub_pd(y[c], _mm256_round_pd(y[c], _MM_FROUND_CUR_DIRECTION));
    }
    // The right neighbours are ix + 1 and the lower rows iy + 1 in every lane.
    if (N != 3 || !WindowLanes24Of3<kRoundsDown>(rows, width, ix, iy, fx, fy, whole)) {
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c) {
            alignas(16) int32_t col[4], row[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(col), ix[c]);
            _mm_store_si128(reinterpret_cast<__m128i*>(row), iy[c]);
            const auto at = [&](int l, int down) { return rows[row[l] + down] + static_cast<size_t>(col[l]) * N; };
            whole[c] = SpanLanes<N, kRoundsDown>(c, TwoSpans(at(0, 0), at(1, 0)), TwoSpans(at(2, 0), at(3, 0)),
                                    TwoSpans(at(0, 1), at(1, 1)), TwoSpans(at(2, 1), at(3, 1)), fx[c], fy[c]);
        }
    }
    StorePixels<N>(whole, out);
    return true;
}

}  // namespace samplerlanes
