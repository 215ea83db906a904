#pragma once

// The lanes of the AVX2 per-channel bilinear samplers of 8-bit 24- and 32-bit pixels: four pixels
// in the four lanes of a vector of doubles per channel, each lane with the scalar sampler's
// operations in its order. Shared by the samplers' row members and by filters that compute their
// positions in the same lanes and sample them at once, without storing them.
//
// AVX2 code: include it only in a unit compiled with -mavx2 (the AVX2 list of CMakeLists.txt), and
// run it only behind ActiveIsa() == Isa::Avx2. Its functions are inlined into their callers, so
// such a unit keeps no out-of-line copy of them (tools/check-avx2-units.sh).
#ifndef __AVX2__
#error "PixelSamplerLanes.h holds AVX2 code: include it only in a unit compiled with -mavx2"
#endif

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

// The columns of a 16-byte window for each channel of four 24-bit positions (whole parts ix of x):
// at[c], the byte of the channel's first lane's left tap in a row (3 x + c, so that the window
// starts at the channel's byte), and select[c], each lane's left tap in that window as the low byte
// of its 32-bit lane (its right tap 3 bytes further). False when a channel's lanes are not all at
// or at most three pixels right of its first lane, or its first lane is before the row or its
// window would pass the row's end; true means that every lane's taps are inside the row. Along a
// row a lens correction's positions of one channel mostly step by about a pixel, so this is the
// usual case.
[[gnu::always_inline]] inline bool WindowColumns24Of3(int32_t width, const __m128i* ix, int32_t* at, __m128i* select)
{
    __m128i off = _mm_setzero_si128();
    bool pastRow = false;
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        const int32_t x0 = _mm_cvtsi128_si32(ix[c]);
        const __m128i dx = _mm_sub_epi32(ix[c], _mm_shuffle_epi32(ix[c], 0));
        off = _mm_or_si128(off, _mm_andnot_si128(_mm_set1_epi32(3), dx));
        // Unsigned: a whole part below 0 (or an out-of-range conversion) is past the row too.
        pastRow |= width < 6 || static_cast<uint32_t>(x0) > static_cast<uint32_t>(width - 6);
        // Unsigned: a position that is not interior may have any whole part.
        at[c] = static_cast<int32_t>(3u * static_cast<uint32_t>(x0) + static_cast<uint32_t>(c));
        select[c] = _mm_add_epi32(_mm_add_epi32(dx, _mm_add_epi32(dx, dx)), _mm_set1_epi32(static_cast<int32_t>(0x80808000u)));
    }
    return _mm_testz_si128(off, off) && !pastRow;
}

// The three channels of four interior 24-bit samples from their window columns (WindowColumns24Of3),
// the whole parts iy of y and the fractions fx, fy, into whole; false (whole untouched) unless
// each channel's lanes lie in the rows of its lowest lane and the row below it. Where all of a
// channel's lanes lie in one row, its taps come from two loads and four byte shuffles; where some
// lie one row lower (a row crossed within the group), from three loads, each tap of a lane from its
// own pair of rows.
template <bool kRoundsDown>
[[gnu::always_inline]] inline bool WindowRows24Of3(const uint8_t* const* rows, const int32_t* at, const __m128i* select,
                                                   const __m128i* iy, const __m256d* fx, const __m256d* fy,
                                                   __m128i* whole)
{
    const __m128i three = _mm_set1_epi32(3);
    __m128i off = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c)
        off = _mm_or_si128(off, _mm_sub_epi32(iy[c], _mm_shuffle_epi32(iy[c], 0)));
    if (_mm_testz_si128(off, off)) {
        // Channel by channel: the three chains are independent, and each keeps few registers.
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            const int32_t y0 = _mm_cvtsi128_si32(iy[c]);
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0] + at[c]));
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0 + 1] + at[c]));
            const __m128i right = _mm_add_epi32(select[c], three);
            whole[c] = BilinearLanes<kRoundsDown>(_mm256_cvtepi32_pd(_mm_shuffle_epi8(top, select[c])),
                                                  _mm256_cvtepi32_pd(_mm_shuffle_epi8(top, right)),
                                                  _mm256_cvtepi32_pd(_mm_shuffle_epi8(low, select[c])),
                                                  _mm256_cvtepi32_pd(_mm_shuffle_epi8(low, right)), fx[c], fy[c]);
        }
        return true;
    }
    // A row crossed within the group: each lane's taps from its own pair of rows, each lane at
    // most one row below its channel's lowest lane (lower holds all ones there), channel by
    // channel.
    __m128i lower[3];
    int32_t y0[3], y2[3];
    off = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        __m128i least = _mm_min_epi32(iy[c], _mm_shuffle_epi32(iy[c], 0xB1));
        least = _mm_min_epi32(least, _mm_shuffle_epi32(least, 0x4E));
        const __m128i dy = _mm_sub_epi32(iy[c], least);
        off = _mm_or_si128(off, _mm_andnot_si128(_mm_set1_epi32(1), dy));
        lower[c] = _mm_sub_epi32(_mm_setzero_si128(), dy);
        y0[c] = _mm_cvtsi128_si32(least);
        // The third row only where a lane lies one row lower: a channel all in its first row may
        // lie on the last row but one.
        y2[c] = y0[c] + 1 + (_mm_movemask_epi8(lower[c]) != 0 ? 1 : 0);
    }
    if (!_mm_testz_si128(off, off))
        return false;
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        const __m128i right = _mm_add_epi32(select[c], three);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0[c]] + at[c]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0[c] + 1] + at[c]));
        // A lane one row lower lies at most on the last row but one (the positions are interior),
        // so its third row exists.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y2[c]] + at[c]));
        const __m128i bLeft = _mm_shuffle_epi8(b, select[c]), bRight = _mm_shuffle_epi8(b, right);
        const __m128i topLeft = _mm_blendv_epi8(_mm_shuffle_epi8(a, select[c]), bLeft, lower[c]);
        const __m128i topRight = _mm_blendv_epi8(_mm_shuffle_epi8(a, right), bRight, lower[c]);
        const __m128i lowLeft = _mm_blendv_epi8(bLeft, _mm_shuffle_epi8(d, select[c]), lower[c]);
        const __m128i lowRight = _mm_blendv_epi8(bRight, _mm_shuffle_epi8(d, right), lower[c]);
        whole[c] = BilinearLanes<kRoundsDown>(_mm256_cvtepi32_pd(topLeft), _mm256_cvtepi32_pd(topRight),
                                              _mm256_cvtepi32_pd(lowLeft), _mm256_cvtepi32_pd(lowRight), fx[c], fy[c]);
    }
    return true;
}

// Both halves at once: the three channels of four interior 24-bit samples (whole parts ix, iy,
// fractions fx, fy) whose taps lie in one 16-byte window of each of two or three rows per channel.
template <bool kRoundsDown>
[[gnu::always_inline]] inline bool WindowLanes24Of3(const uint8_t* const* rows, int32_t width, const __m128i* ix,
                                                    const __m128i* iy, const __m256d* fx, const __m256d* fy,
                                                    __m128i* whole)
{
    int32_t at[3];
    __m128i select[3];
    return WindowColumns24Of3(width, ix, at, select) && WindowRows24Of3<kRoundsDown>(rows, at, select, iy, fx, fy, whole);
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
