// The AVX2 members of the per-channel samplers (PixelSamplers.h). The channels run in the lanes of
// one vector, each lane with its own position and the scalar members' operations in their order,
// so every lane gives the bits of its scalar channel.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/sample/PixelSamplers.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/filters/sample/PixelSamplerLanes.h"
#include "imaging/filters/sample/PixelSamplerTaps.h"

namespace {

using samplerlanes::ByteShuffleTable;
using samplerlanes::kPixelOrder;

// The whole part in the thread's rounding mode, as CurrentModeWhole, without the call.
inline int32_t CurrentModeWholeInline(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return _mm_cvtsd_si32(_mm_set_sd(v));
}

// The per-channel bilinear sample of 8-bit channels with the channels in the lanes of one vector
// of doubles (lane 3 unused for three channels).
template <int N>
inline void BilinearPerChannel8(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                const double* xs, const double* ys, const int* positions)
{
    const int p3 = N == 4 ? positions[3] : positions[2];
    __m256d x = _mm256_setr_pd(xs[positions[0]], xs[positions[1]], xs[positions[2]], xs[p3]);
    __m256d y = _mm256_setr_pd(ys[positions[0]], ys[positions[1]], ys[positions[2]], ys[p3]);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d w = _mm256_set1_pd(width), h = _mm256_set1_pd(height);
    // Below 0 (or not a number) 0; from the size on the last pixel.
    x = _mm256_blendv_pd(zero, x, _mm256_cmp_pd(x, zero, _CMP_GE_OQ));
    x = _mm256_blendv_pd(x, _mm256_set1_pd(width - 1), _mm256_cmp_pd(x, w, _CMP_GE_OQ));
    y = _mm256_blendv_pd(zero, y, _mm256_cmp_pd(y, zero, _CMP_GE_OQ));
    y = _mm256_blendv_pd(y, _mm256_set1_pd(height - 1), _mm256_cmp_pd(y, h, _CMP_GE_OQ));
    const __m128i lastX = _mm_set1_epi32(width - 1), lastY = _mm_set1_epi32(height - 1);
    const __m128i ix = _mm_max_epi32(_mm_min_epi32(_mm256_cvtpd_epi32(x), lastX), _mm_setzero_si128());
    const __m128i iy = _mm_max_epi32(_mm_min_epi32(_mm256_cvtpd_epi32(y), lastY), _mm_setzero_si128());
    const __m256d fx = _mm256_sub_pd(x, _mm256_cvtepi32_pd(ix));
    const __m256d fy = _mm256_sub_pd(y, _mm256_cvtepi32_pd(iy));
    // The right and lower neighbours, the pixel itself at the last column and row.
    const __m128i right = _mm_sub_epi32(ix, _mm_cmplt_epi32(ix, lastX));
    const __m128i lower = _mm_sub_epi32(iy, _mm_cmplt_epi32(iy, lastY));
    alignas(16) int32_t cx[4], cr[4], ry[4], rl[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(cr), right);
    _mm_store_si128(reinterpret_cast<__m128i*>(ry), iy);
    _mm_store_si128(reinterpret_cast<__m128i*>(rl), lower);
    // Lane 3 of three channels repeats lane 2. Built in registers: four stores read back as one
    // vector would wait for store forwarding.
    constexpr int kLast = N == 4 ? 3 : 2;
    const auto tap = [&](const int32_t* row, const int32_t* col) {
        __m128i v = _mm_cvtsi32_si128(rows[row[0]][static_cast<size_t>(col[0]) * N]);
        v = _mm_insert_epi32(v, rows[row[1]][static_cast<size_t>(col[1]) * N + 1], 1);
        v = _mm_insert_epi32(v, rows[row[2]][static_cast<size_t>(col[2]) * N + 2], 2);
        v = _mm_insert_epi32(v, rows[row[kLast]][static_cast<size_t>(col[kLast]) * N + kLast], 3);
        return _mm256_cvtepi32_pd(v);
    };
    const __m256d p00 = tap(ry, cx), p10 = tap(ry, cr), p01 = tap(rl, cx), p11 = tap(rl, cr);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d notX = _mm256_sub_pd(one, fx), notY = _mm256_sub_pd(one, fy);
    const __m256d top = _mm256_add_pd(_mm256_mul_pd(p00, notX), _mm256_mul_pd(p10, fx));
    const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(p01, notX), _mm256_mul_pd(p11, fx));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(top, notY), _mm256_mul_pd(bottom, fy));
    const __m128i whole = _mm_cvtps_epi32(_mm256_cvtpd_ps(v));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
    std::memcpy(dest, &bytes, N);
}

// The position channel c of a 24- or 32-bit pixel follows, as a constant.
template <int N>
constexpr int ChannelPosition(int c)
{
    return N == 3 ? kChannelPositions24[c] : kChannelPositions32[c];
}

// BilinearPerChannel8 for count pixels of position planes (xs and ys indexed like its positions:
// green, red, blue), four pixels in the lanes of one vector per channel. Groups of four whose
// positions are all interior (samplerlanes::SampleInteriorGroup) skip the edge clamping and read
// their taps in spans of a row; elsewhere the taps are read one by one.
template <int N>
inline void BilinearPerChannelRow8(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                   const double* const* xs, const double* const* ys, int32_t count,
                                   const int* positions)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d w = _mm256_set1_pd(width), h = _mm256_set1_pd(height);
    const __m256d lastXd = _mm256_set1_pd(width - 1), lastYd = _mm256_set1_pd(height - 1);
    const __m128i lastX = _mm_set1_epi32(width - 1), lastY = _mm_set1_epi32(height - 1);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m256d x[3], y[3], fx[3], fy[3];
        for (int p = 0; p < 3; ++p) {
            x[p] = _mm256_loadu_pd(xs[p] + k);
            y[p] = _mm256_loadu_pd(ys[p] + k);
        }
        uint8_t* out = dest + static_cast<size_t>(k) * N;
        constexpr int p0 = ChannelPosition<N>(0), p1 = ChannelPosition<N>(1), p2 = ChannelPosition<N>(2);
        constexpr int p3 = ChannelPosition<N>(N - 1);
        const __m256d channelX[4] = {x[p0], x[p1], x[p2], x[p3]};
        const __m256d channelY[4] = {y[p0], y[p1], y[p2], y[p3]};
        if (samplerlanes::SampleInteriorGroup<N>(rows, width, height, channelX, channelY, out))
            continue;
        alignas(16) int32_t cx[3][4], cr[3][4], ry[3][4], rl[3][4];
        for (int p = 0; p < 3; ++p) {
            // Below 0 (or not a number) 0; from the size on the last pixel.
            __m256d px = _mm256_blendv_pd(zero, x[p], _mm256_cmp_pd(x[p], zero, _CMP_GE_OQ));
            px = _mm256_blendv_pd(px, lastXd, _mm256_cmp_pd(px, w, _CMP_GE_OQ));
            __m256d py = _mm256_blendv_pd(zero, y[p], _mm256_cmp_pd(y[p], zero, _CMP_GE_OQ));
            py = _mm256_blendv_pd(py, lastYd, _mm256_cmp_pd(py, h, _CMP_GE_OQ));
            const __m128i ix = _mm_max_epi32(_mm_min_epi32(_mm256_cvtpd_epi32(px), lastX), _mm_setzero_si128());
            const __m128i iy = _mm_max_epi32(_mm_min_epi32(_mm256_cvtpd_epi32(py), lastY), _mm_setzero_si128());
            fx[p] = _mm256_sub_pd(px, _mm256_cvtepi32_pd(ix));
            fy[p] = _mm256_sub_pd(py, _mm256_cvtepi32_pd(iy));
            _mm_store_si128(reinterpret_cast<__m128i*>(cx[p]), ix);
            _mm_store_si128(reinterpret_cast<__m128i*>(cr[p]), _mm_sub_epi32(ix, _mm_cmplt_epi32(ix, lastX)));
            _mm_store_si128(reinterpret_cast<__m128i*>(ry[p]), iy);
            _mm_store_si128(reinterpret_cast<__m128i*>(rl[p]), _mm_sub_epi32(iy, _mm_cmplt_epi32(iy, lastY)));
        }
        __m128i whole[4];
        for (int c = 0; c < N; ++c) {
            const int p = positions[c];
            const auto tap = [&](const int32_t* row, const int32_t* col) {
                return _mm256_cvtepi32_pd(_mm_setr_epi32(rows[row[0]][static_cast<size_t>(col[0]) * N + c],
                                                         rows[row[1]][static_cast<size_t>(col[1]) * N + c],
                                                         rows[row[2]][static_cast<size_t>(col[2]) * N + c],
                                                         rows[row[3]][static_cast<size_t>(col[3]) * N + c]));
            };
            whole[c] = samplerlanes::BilinearLanes(tap(ry[p], cx[p]), tap(ry[p], cr[p]), tap(rl[p], cx[p]),
                                                   tap(rl[p], cr[p]), fx[p], fy[p]);
        }
        samplerlanes::StorePixels<N>(whole, out);
    }
    for (; k < count; ++k) {
        const double x[3] = {xs[0][k], xs[1][k], xs[2][k]}, y[3] = {ys[0][k], ys[1][k], ys[2][k]};
        BilinearPerChannel8<N>(rows, dest + static_cast<size_t>(k) * N, width, height, x, y, positions);
    }
}

}  // namespace

void InterpolateBilinearPerChannelRow24Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                            const double* xR, const double* yR, const double* xB, const double* yB,
                                            const double* xG, const double* yG, int32_t count)
{
    const double* const xs[3] = {xG, xR, xB};
    const double* const ys[3] = {yG, yR, yB};
    BilinearPerChannelRow8<3>(rows, dest, width, height, xs, ys, count, kChannelPositions24);
}

void InterpolateBilinearPerChannelRow32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                            const double* xR, const double* yR, const double* xB, const double* yB,
                                            const double* xG, const double* yG, int32_t count)
{
    const double* const xs[3] = {xG, xR, xB};
    const double* const ys[3] = {yG, yR, yB};
    BilinearPerChannelRow8<4>(rows, dest, width, height, xs, ys, count, kChannelPositions32);
}

void InterpolateBilinearPerChannel24Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                         double xR, double yR, double xB, double yB, double xG, double yG)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    BilinearPerChannel8<3>(rows, dest, width, height, xs, ys, kChannelPositions24);
}

void InterpolateBilinearPerChannel32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                         double xR, double yR, double xB, double yB, double xG, double yG)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    BilinearPerChannel8<4>(rows, dest, width, height, xs, ys, kChannelPositions32);
}

namespace {

// Eight doubles (lanes 0 .. 3 in low, 4 .. 7 in high) as floats.
inline __m256 Floats8(__m256d low, __m256d high)
{
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}

// The kernel's pieces lane by lane with the operations of InterpolationCubicWeight: below 1, and
// from 1 to 2 (0 from 2 on).
inline __m256 NearPiece(__m256 t)
{
    return _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), t)),
                         _mm256_mul_ps(_mm256_mul_ps(t, t), t));
}

inline __m256 FarPiece(__m256 t)
{
    const __m256 piece =
        _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), t)),
                                    _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), t), t)),
                      _mm256_mul_ps(_mm256_mul_ps(t, t), t));
    return _mm256_and_ps(piece, _mm256_cmp_ps(t, _mm256_set1_ps(2.0f), _CMP_LT_OS));
}

// The kernel weights of the four taps of eight values at once: w[j] lane l is the weight at the
// distance float(v_l - (n_l - 1 + j)), n_l the whole part of v_l in the current rounding mode (at
// least 1 in every lane: the interior's), with the operations of InterpolationCubicWeight, except
// where the one weight an output can see is kept: a zero weight may have the other sign (a sum
// that takes it is the same, or a zero that converts to 0 either way). v0 holds lanes 0 .. 3, v1
// lanes 4 .. 7; downward says the current rounding is toward minus infinity.
__attribute__((always_inline)) inline void CubicWeightsLanes(__m256d v0, __m256d v1, bool downward, __m256* w)
{
    const __m256d n0 = _mm256_round_pd(v0, _MM_FROUND_CUR_DIRECTION);
    const __m256d n1 = _mm256_round_pd(v1, _MM_FROUND_CUR_DIRECTION);
    const __m256d f0 = _mm256_sub_pd(v0, n0), f1 = _mm256_sub_pd(v1, n1);
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    // Where the whole part is the floor (every fraction f = v - n at least 0, so that n <= v <=
    // n + 1 <= 2n and f is exact) the distances are 1 + f, f, f - 1, f - 2, each the one rounding of
    // the same value as v - (n - 1 + j): the first and last are far (1 <= t <= 2) and the middle two
    // near (t <= 1), and each tap takes that one piece. At t = 1 (a fraction too small or too near 1
    // for a float) both pieces give the same zero; at t = 2 the far piece gives a zero, the one the
    // kernel has from 2 on but for its sign.
    const __m256d zeroD = _mm256_setzero_pd(), oneD = _mm256_set1_pd(1.0), twoD = _mm256_set1_pd(2.0);
    const int atFloor = _mm256_movemask_pd(_mm256_cmp_pd(f0, zeroD, _CMP_GE_OQ)) |
                        _mm256_movemask_pd(_mm256_cmp_pd(f1, zeroD, _CMP_GE_OQ)) << 4;
    if (atFloor == 0xFF) {
        const __m256 t1 = Floats8(f0, f1);
        const __m256 t2 = _mm256_andnot_ps(sign, Floats8(_mm256_sub_pd(f0, oneD), _mm256_sub_pd(f1, oneD)));
        __m256 t0, t3;
        if (downward) {
            // Rounded down, float(1 + f) is float(f) + 1 and float(f - 2) is float(f) - 2 in
            // floats: the floats from 1 to 2 less 1 (and from -2 to -1 plus 2) are floats of the
            // fraction's grid, so rounding f down first loses nothing the second rounding keeps.
            t0 = _mm256_add_ps(t1, one);
            t3 = _mm256_andnot_ps(sign, _mm256_sub_ps(t1, _mm256_set1_ps(2.0f)));
        } else {
            t0 = Floats8(_mm256_add_pd(f0, oneD), _mm256_add_pd(f1, oneD));
            t3 = _mm256_andnot_ps(sign, Floats8(_mm256_sub_pd(f0, twoD), _mm256_sub_pd(f1, twoD)));
        }
        // Near: (1 - (2t) t) + (t t) t, where (2t) t is exactly t t + t t (t is 0 or at least 2^-53
        // here, so t t is a normal float). Far: ((4 - 8t) + (5t) t) - (t t) t.
        const auto near = [&](__m256 t) {
            const __m256 tt = _mm256_mul_ps(t, t);
            return _mm256_add_ps(_mm256_sub_ps(one, _mm256_add_ps(tt, tt)), _mm256_mul_ps(tt, t));
        };
        const auto far = [&](__m256 t) {
            return _mm256_sub_ps(
                _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), t)),
                              _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), t), t)),
                _mm256_mul_ps(_mm256_mul_ps(t, t), t));
        };
        w[0] = far(t0);
        w[1] = near(t1);
        w[2] = near(t2);
        w[3] = far(t3);
        return;
    }
    // Otherwise each distance as the one-pixel code takes it and the piece its size selects.
    for (int j = 0; j < 4; ++j) {
        const __m256d tap = _mm256_set1_pd(static_cast<double>(j - 1));
        const __m256 t = _mm256_andnot_ps(
            sign, Floats8(_mm256_sub_pd(v0, _mm256_add_pd(n0, tap)), _mm256_sub_pd(v1, _mm256_add_pd(n1, tap))));
        const __m256 isNear = _mm256_cmp_ps(t, one, _CMP_LT_OS);
        w[j] = _mm256_or_ps(_mm256_and_ps(isNear, NearPiece(t)), _mm256_andnot_ps(isNear, FarPiece(t)));
    }
}

// Selectors for one channel's taps of four pixels: pixel k's 16-byte load from its first tap of a
// row (taps of channel c at bytes c, c + N, c + 2N, c + 3N) to bytes 4j + k, so that the four
// selected loads or-ed together hold tap j of pixels 0 .. 3 in bytes 4j .. 4j + 3.
struct LaneTapTable {
    alignas(16) int8_t bytes[4][4][16];
};

template <int N>
constexpr LaneTapTable MakeLaneTapSelectors()
{
    LaneTapTable table{};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 16; ++b)
                table.bytes[c][k][b] = -128;
            for (int j = 0; j < 4; ++j)
                table.bytes[c][k][4 * j + k] = static_cast<int8_t>(c + N * j);
        }
    return table;
}

template <int N>
constexpr LaneTapTable kLaneTapSelectors = MakeLaneTapSelectors<N>();

// Selectors that widen bytes 4j .. 4j + 3 of each 128-bit half to its 32-bit lanes.
constexpr ByteShuffleTable MakeTapWideners()
{
    ByteShuffleTable table{};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 16; ++k)
            table.bytes[j][k] = k % 4 == 0 ? static_cast<int8_t>(4 * j + k / 4) : static_cast<int8_t>(-128);
    return table;
}

constexpr ByteShuffleTable kTapWideners = MakeTapWideners();

inline __m256i BothHalves(const int8_t* bytes)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Where the tap rows of the per-channel bicubic row members are: rows at a fixed stride from row 0
// (24-bit sources) or a table of row pointers (32-bit ones). Tap(r, x) is pixel x of row r, and
// Row(tap, i) the same pixel i rows further down.
template <int N>
struct StridedRows {
    const uint8_t* row0;
    ptrdiff_t stride;
    struct Tap {
        const uint8_t* pixel;
    };
    Tap At(int32_t r, int32_t x) const { return {row0 + r * stride + static_cast<ptrdiff_t>(x) * N}; }
    const uint8_t* Row(Tap tap, int i) const { return tap.pixel + i * stride; }
};

template <int N>
struct TableRows {
    const uint8_t* const* rows;
    struct Tap {
        const uint8_t* const* row;
        ptrdiff_t offset;
    };
    Tap At(int32_t r, int32_t x) const { return {rows + r, static_cast<ptrdiff_t>(x) * N}; }
    const uint8_t* Row(Tap tap, int i) const { return tap.row[i] + tap.offset; }
};

// Eight interior per-channel bicubic samples of 8-bit pixels of N channels, pixel l in lane l of
// every vector: positions xs[p][l], ys[p][l] (p green, red, blue) with whole parts ixs[p][l] and
// iys[p][l], each neighbourhood inside the source with room for a 16-byte load from each tap row's
// first tap. Each channel takes the weights of the position it follows and the scalar member's
// products and sums in their order (rows outer, columns inner); downward says the current rounding
// is toward minus infinity. Returns the pixels' bytes, pixels 0 .. 3 from byte 0 and pixels 4 .. 7
// from byte 16 of the vector, N bytes each.
template <int N, class Rows>
inline __m256i BicubicPerChannelLanes8(const Rows& rows, const double* const* xs, const double* const* ys,
                                       const int32_t* const* ixs, const int32_t* const* iys, const int* positions,
                                       bool downward)
{
    __m256 wx[3][4], wy[3][4];
    typename Rows::Tap first[3][8];
#pragma GCC unroll 3
    for (int p = 0; p < 3; ++p) {
        CubicWeightsLanes(_mm256_loadu_pd(xs[p]), _mm256_loadu_pd(xs[p] + 4), downward, wx[p]);
        CubicWeightsLanes(_mm256_loadu_pd(ys[p]), _mm256_loadu_pd(ys[p] + 4), downward, wy[p]);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l)
            first[p][l] = rows.At(iys[p][l] - 1, ixs[p][l] - 1);
    }
    __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 3
        for (int p = 0; p < 3; ++p) {
            // Pixels l and l + 4 in the halves of one vector.
            __m256i loads[4];
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l)
                loads[l] = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Row(first[p][l], i)))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Row(first[p][l + 4], i))), 1);
            __m256 w[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                w[j] = _mm256_mul_ps(wx[p][j], wy[p][i]);
#pragma GCC unroll 4
            for (int c = 0; c < N; ++c) {
                if (positions[c] != p)
                    continue;
                const auto select = [&](int l) {
                    return _mm256_shuffle_epi8(loads[l], BothHalves(kLaneTapSelectors<N>.bytes[c][l]));
                };
                const __m256i taps =
                    _mm256_or_si256(_mm256_or_si256(select(0), select(1)), _mm256_or_si256(select(2), select(3)));
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const __m256 pixel =
                        _mm256_cvtepi32_ps(_mm256_shuffle_epi8(taps, BothHalves(kTapWideners.bytes[j])));
                    sum[c] = _mm256_add_ps(sum[c], _mm256_mul_ps(w[j], pixel));
                }
            }
        }
    // Converted in the current rounding mode; saturation to 16 and then 8 bits holds each value to
    // 0 .. 255, as the clamp does.
    __m256i whole[4];
    for (int c = 0; c < N; ++c)
        whole[c] = _mm256_cvtps_epi32(sum[c]);
    if (N == 3)
        whole[3] = whole[2];
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(whole[0], whole[1]), _mm256_packs_epi32(whole[2], whole[3]));
    return _mm256_shuffle_epi8(bytes, BothHalves(kPixelOrder<N>.bytes[0]));
}

// The per-channel bicubic samples of count pixels with position planes xs and ys (green, red,
// blue), pixel k into dest + kN: interior pixels eight at a time, the others through sampleOne(k).
template <int N, class Rows, class SampleOne>
inline void BicubicPerChannelRow8(const Rows& rows, uint8_t* dest, int32_t width, int32_t height,
                                  const double* const* xs, const double* const* ys, int32_t count,
                                  const int* positions, SampleOne sampleOne)
{
    constexpr int32_t kBlock = 64;
    const bool downward = (_mm_getcsr() & _MM_ROUND_MASK) == _MM_ROUND_DOWN;
    // Whole parts of a block's positions; where some pixels are not interior, the interior ones'
    // positions and whole parts moved to the front.
    alignas(32) int32_t ix[3][kBlock], iy[3][kBlock];
    alignas(32) double px[3][kBlock], py[3][kBlock];
    int32_t interior[kBlock];
    const __m128i lastX = _mm_set1_epi32(width - 4), lastY = _mm_set1_epi32(height - 4);
    for (int32_t b0 = 0; b0 < count; b0 += kBlock) {
        const int32_t n = std::min(kBlock, count - b0);
        int32_t found = 0;
        int32_t k = 0;
        // Four pixels at a time: the conversions in the current mode, as CurrentModeWholeInline's
        // for every position an interior can have (the far and not-a-number ones it holds to
        // -kFar or kFar convert to values outside as well, and those pixels take sampleOne).
        for (; k + 4 <= n; k += 4) {
            __m128i inside = _mm_set1_epi32(-1);
#pragma GCC unroll 3
            for (int p = 0; p < 3; ++p) {
                const __m128i wx = _mm256_cvtpd_epi32(_mm256_loadu_pd(xs[p] + b0 + k));
                const __m128i wy = _mm256_cvtpd_epi32(_mm256_loadu_pd(ys[p] + b0 + k));
                _mm_store_si128(reinterpret_cast<__m128i*>(ix[p] + k), wx);
                _mm_store_si128(reinterpret_cast<__m128i*>(iy[p] + k), wy);
                const __m128i inX = _mm_and_si128(_mm_cmpgt_epi32(wx, _mm_setzero_si128()), _mm_cmpgt_epi32(lastX, wx));
                const __m128i inY = _mm_and_si128(_mm_cmpgt_epi32(wy, _mm_setzero_si128()), _mm_cmpgt_epi32(lastY, wy));
                inside = _mm_and_si128(inside, _mm_and_si128(inX, inY));
            }
            const int bits = _mm_movemask_ps(_mm_castsi128_ps(inside));
            if (bits == 0xF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(interior + found),
                                 _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3)));
                found += 4;
                continue;
            }
            for (int l = 0; l < 4; ++l) {
                if ((bits >> l) & 1)
                    interior[found++] = k + l;
                else
                    sampleOne(b0 + k + l);
            }
        }
        for (; k < n; ++k) {
            bool inside = true;
            for (int p = 0; p < 3; ++p) {
                ix[p][k] = CurrentModeWholeInline(xs[p][b0 + k]);
                iy[p][k] = CurrentModeWholeInline(ys[p][b0 + k]);
                inside = inside && ix[p][k] >= 1 && ix[p][k] < width - 4 && iy[p][k] >= 1 && iy[p][k] < height - 4;
            }
            if (inside)
                interior[found++] = k;
            else
                sampleOne(b0 + k);
        }
        if (found == 0)
            continue;
        const bool all = found == n;
        const double* gx[3];
        const double* gy[3];
        for (int p = 0; p < 3; ++p) {
            if (all) {
                gx[p] = xs[p] + b0;
                gy[p] = ys[p] + b0;
                continue;
            }
            for (int32_t m = 0; m < found; ++m) {
                const int32_t at = interior[m];
                px[p][m] = xs[p][b0 + at];
                py[p][m] = ys[p][b0 + at];
                ix[p][m] = ix[p][at];
                iy[p][m] = iy[p][at];
            }
            gx[p] = px[p];
            gy[p] = py[p];
        }
        // Groups of eight; the last one short of eight through copies with its last pixel repeated.
        for (int32_t g = 0; g < found; g += 8) {
            const int32_t m = std::min(8, found - g);
            alignas(32) double padX[3][8], padY[3][8];
            int32_t padIX[3][8], padIY[3][8];
            const double* lx[3];
            const double* ly[3];
            const int32_t* lix[3];
            const int32_t* liy[3];
            for (int p = 0; p < 3; ++p) {
                lx[p] = gx[p] + g;
                ly[p] = gy[p] + g;
                lix[p] = ix[p] + g;
                liy[p] = iy[p] + g;
                if (m == 8)
                    continue;
                for (int l = 0; l < 8; ++l) {
                    const int s = std::min(l, m - 1);
                    padX[p][l] = lx[p][s];
                    padY[p][l] = ly[p][s];
                    padIX[p][l] = lix[p][s];
                    padIY[p][l] = liy[p][s];
                }
                lx[p] = padX[p];
                ly[p] = padY[p];
                lix[p] = padIX[p];
                liy[p] = padIY[p];
            }
            const __m256i pixels = BicubicPerChannelLanes8<N>(rows, lx, ly, lix, liy, positions, downward);
            if (all && m == 8) {
                uint8_t* out = dest + static_cast<size_t>(b0 + g) * N;
                if (N == 4) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
                } else {
                    // Pixels 0 .. 3, with four bytes of pixel 4 that the second store writes again.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pixels));
                    const __m128i high = _mm256_extracti128_si256(pixels, 1);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
                    const int32_t last = _mm_extract_epi32(high, 2);
                    std::memcpy(out + 20, &last, 4);
                }
                continue;
            }
            alignas(32) uint8_t bytes[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), pixels);
            for (int l = 0; l < m; ++l) {
                const int32_t at = all ? g + l : interior[g + l];
                std::memcpy(dest + static_cast<size_t>(b0 + at) * N, bytes + (l < 4 ? l * N : 16 + (l - 4) * N), N);
            }
        }
    }
}

}  // namespace

void InterpolateBicubicPerChannelRow24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width,
                                           int32_t height, const double* xG, const double* yG, const double* xR,
                                           const double* yR, const double* xB, const double* yB, int32_t count,
                                           int32_t useBackground, uint32_t background)
{
    const double* const xs[3] = {xG, xR, xB};
    const double* const ys[3] = {yG, yR, yB};
    const StridedRows<3> taps{row0, stride};
    BicubicPerChannelRow8<3>(taps, dest, width, height, xs, ys, count, kChannelPositions24, [&](int32_t k) {
        InterpolateBicubicPerChannel24(row0, stride, dest + static_cast<size_t>(k) * 3, width, height, xG[k], yG[k],
                                       xR[k], yR[k], xB[k], yB[k], useBackground, background);
    });
}

void InterpolateBicubicPerChannelRow32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                           const double* xG, const double* yG, const double* xR, const double* yR,
                                           const double* xB, const double* yB, int32_t count, int32_t useBackground,
                                           uint32_t background)
{
    const double* const xs[3] = {xG, xR, xB};
    const double* const ys[3] = {yG, yR, yB};
    const TableRows<4> taps{rows};
    BicubicPerChannelRow8<4>(taps, dest, width, height, xs, ys, count, kChannelPositions32, [&](int32_t k) {
        InterpolateBicubicPerChannel32(rows, dest + static_cast<size_t>(k) * 4, width, height, xG[k], yG[k], xR[k],
                                       yR[k], xB[k], yB[k], useBackground, background);
    });
}

void InterpolateBicubicPerChannel24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width,
                                        int32_t height, double xG, double yG, double xR, double yR, double xB,
                                        double yB, int32_t useBackground, uint32_t background)
{
    InterpolateBicubicPerChannelRow24Avx2(row0, stride, dest, width, height, &xG, &yG, &xR, &yR, &xB, &yB, 1,
                                          useBackground, background);
}

void InterpolateBicubicPerChannel32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                        double xG, double yG, double xR, double yR, double xB, double yB,
                                        int32_t useBackground, uint32_t background)
{
    InterpolateBicubicPerChannelRow32Avx2(rows, dest, width, height, &xG, &yG, &xR, &yR, &xB, &yB, 1, useBackground,
                                          background);
}

void InterpolateBicubicPerChannel64Avx2(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                        double xG, double yG, double xR, double yR, double xB, double yB,
                                        int32_t useBackground, uint32_t background)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    int32_t ix[3], iy[3];
    bool interior = true;
    for (int p = 0; p < 3; ++p) {
        ix[p] = CurrentModeWholeInline(xs[p]);
        iy[p] = CurrentModeWholeInline(ys[p]);
        interior = interior && ix[p] >= 1 && ix[p] < width - 4 && iy[p] >= 1 && iy[p] < height - 4;
    }
    if (!interior) {
        InterpolateBicubicPerChannel64(rows, dest, width, height, xG, yG, xR, yR, xB, yB, useBackground, background);
        return;
    }
    // The channels R, G, B, A in the lanes, each with the weights of its position (alpha follows
    // green): the scalar member's products and sums, lane by lane.
    alignas(16) float wx[3][4], wy[3][4];
    for (int p = 0; p < 3; ++p) {
        _mm_store_ps(wx[p], CubicWeights4(xs[p], ix[p] - 1));
        _mm_store_ps(wy[p], CubicWeights4(ys[p], iy[p] - 1));
    }
    __m128 wxv[4], wyv[4];
    for (int k = 0; k < 4; ++k) {
        wxv[k] = _mm_setr_ps(wx[kRed][k], wx[kGreen][k], wx[kBlue][k], wx[kGreen][k]);
        wyv[k] = _mm_setr_ps(wy[kRed][k], wy[kGreen][k], wy[kBlue][k], wy[kGreen][k]);
    }
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        const uint16_t* r = rows[iy[kRed] - 1 + i] + static_cast<size_t>(ix[kRed] - 1) * 4;
        const uint16_t* g = rows[iy[kGreen] - 1 + i] + static_cast<size_t>(ix[kGreen] - 1) * 4;
        const uint16_t* b = rows[iy[kBlue] - 1 + i] + static_cast<size_t>(ix[kBlue] - 1) * 4;
        for (int j = 0; j < 4; ++j) {
            const __m128i red = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 4 * j));
            const __m128i green = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + 4 * j));
            const __m128i blue = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4 * j));
            const __m128i words = _mm_blend_epi16(_mm_blend_epi16(green, red, 0x01), blue, 0x04);
            const __m128 pixel = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(words));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(wxv[j], wyv[i]), pixel));
        }
    }
    const __m128i whole = _mm_cvtps_epi32(sum);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi32(whole, whole));
}

namespace {

// Selectors that widen pixel j of a 16-byte load of four 8-bit pixels of N channels (bytes jN ..
// jN + 3) to 32-bit lanes 0 .. 3, the bytes PixelLanes reads for that pixel.
template <int N>
constexpr ByteShuffleTable MakePixelWideners()
{
    ByteShuffleTable table{};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 16; ++k)
            table.bytes[j][k] = k % 4 == 0 ? static_cast<int8_t>(N * j + k / 4) : static_cast<int8_t>(-128);
    return table;
}

template <int N>
constexpr ByteShuffleTable kPixelWideners = MakePixelWideners<N>();

// The interior sum of InteriorBicubic<uint8_t, N> with one 16-byte load per tap row and a byte
// shuffle per tap instead of a load per tap; the same products and sums in the same order.
template <int N, class RowAt>
inline void InteriorBicubicRowLoads8(RowAt rowAt, uint8_t* dest, int32_t ix, int32_t iy, __m128 wxv, __m128 wyv)
{
    const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelWideners<N>.bytes[0]));
    const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelWideners<N>.bytes[1]));
    const __m128i w2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelWideners<N>.bytes[2]));
    const __m128i w3 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelWideners<N>.bytes[3]));
    float wy[4];
    _mm_storeu_ps(wy, wyv);
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        // The interior leaves room for 16 bytes from the first tap.
        const __m128i row = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(rowAt(i, iy - 1 + i) + static_cast<size_t>(ix - 1) * N));
        const __m128 w = _mm_mul_ps(wxv, _mm_set1_ps(wy[i]));
        sum = _mm_add_ps(sum, _mm_mul_ps(Lane<0>(w), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, w0))));
        sum = _mm_add_ps(sum, _mm_mul_ps(Lane<1>(w), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, w1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(Lane<2>(w), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, w2))));
        sum = _mm_add_ps(sum, _mm_mul_ps(Lane<3>(w), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, w3))));
    }
    InteriorBicubic<uint8_t, N>::Store(sum, dest, 255);
}

}  // namespace

void InterpolateBicubic24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height,
                              double x, double y, int32_t useBackground, uint32_t background)
{
    const int32_t ix = TruncatedWhole(x), iy = TruncatedWhole(y);
    if (ix >= 1 && ix < width - 4 && iy >= 1 && iy < height - 4) {
        auto rowAt = [row0, stride](int, int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
        InteriorBicubicRowLoads8<3>(rowAt, dest, ix, iy, CubicWeights4(x, ix - 1), CubicWeights4(y, iy - 1));
        return;
    }
    InterpolateBicubic24(row0, stride, dest, width, height, x, y, useBackground, background);
}

bool InterpolateBicubic32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height, double x,
                              double y, int32_t iy, int32_t useBackground, uint32_t background,
                              int32_t skipIfTransparent)
{
    const int32_t ix = TruncatedWhole(x);
    if (skipIfTransparent == 0 && ix >= 1 && ix < width - 4 && iy >= 1 && iy < height - 4) {
        auto rowAt = [rows](int i, int32_t) { return rows[i]; };
        InteriorBicubicRowLoads8<4>(rowAt, dest, ix, iy, CubicWeights4(x, ix - 1), CubicWeights4(y, iy - 1));
        return true;
    }
    return InterpolateBicubic32(rows, dest, width, height, x, y, iy, useBackground, background, skipIfTransparent);
}
