// The AVX2 member of the turn's bilinear rows: the source positions of eight target pixels at a
// time in the lanes of a vector, with the scalar loop's single-precision operations in the same
// order (X0 + i is exact, so it equals the stepped X), the coverage test by rounding to the
// nearest with ties to even, and the whole parts and fractions the samplers take. The covered
// pixels are then sampled with the quarter-pixel rule (24-bit, eight pixels at a time in 16-bit
// lanes) or the double-precision bilinear rule (32-bit, the four channels in the lanes of one
// vector), exactly as the per-pixel samplers do. The bicubic member of 24-bit rows takes the same
// positions and, for the pixels in the sampler's interior, the kernel weights of eight pixels at a
// time; each interior pixel then sums its 16 taps with the sampler's operations in its order. The
// bicubic row sampler at double positions (the perspective correction's) weighs eight interior
// pixels at a time in the same way, from the distances the sampler takes in double.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/geometry/FreeAngleRotate.h"

#include <immintrin.h>

#include <cstring>

#include "imaging/filters/sample/BicubicLanes.h"

using samplerlanes::BicubicInterior8;
using samplerlanes::CubicWeights8;
using samplerlanes::TapWeights;

namespace {

// To the nearest integer with ties to even, whatever the rounding mode (the rounding is named in
// the instruction). Equal to RoundHalfEven lane by lane below 2^31 in magnitude; beyond that (and
// for a position that is not a number) both give values outside every source, which is all the
// coverage test asks of them.
inline __m256i RoundHalfEven8(__m256 v)
{
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Whole part and fraction of positions that may not lie outside 0 .. size: below 0 (or not a
// number) the first pixel, from size on the last one, both without a fraction.
inline void InsidePosition8(__m256 v, int32_t size, __m256i& whole, __m256& fraction)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 below = _mm256_cmp_ps(v, zero, _CMP_NGE_UQ);
    const __m256 beyond = _mm256_cmp_ps(v, _mm256_set1_ps(static_cast<float>(size)), _CMP_GE_OQ);
    const __m256i t = _mm256_cvttps_epi32(v);
    const __m256 f = _mm256_sub_ps(v, _mm256_cvtepi32_ps(t));
    const __m256 edge = _mm256_or_ps(below, beyond);
    whole = _mm256_blendv_epi8(t, _mm256_setzero_si256(), _mm256_castps_si256(below));
    whole = _mm256_blendv_epi8(whole, _mm256_set1_epi32(size - 1), _mm256_castps_si256(beyond));
    fraction = _mm256_blendv_ps(f, zero, edge);
}

// How many rows ahead of the row being sampled the source is prefetched.
constexpr float kPrefetchRows = 4.0f;

// The source positions of a row's target pixels X0 + i0 .. X0 + i0 + 7 in the lanes of a vector,
// with the scalar loop's single-precision operations in the same order, and their coverage: both
// positions rounded to the nearest (ties to even) inside the source.
class RowPositions8 {
public:
    RowPositions8(const RotateRowTerms& t, int32_t width, int32_t height)
        : m_c(_mm256_set1_ps(t.c)), m_s(_mm256_set1_ps(t.s)), m_sY(_mm256_set1_ps(t.s * t.Y)),
          m_cY(_mm256_set1_ps(t.c * t.Y)), m_halfSw(_mm256_set1_ps(t.halfSw)), m_halfSh(_mm256_set1_ps(t.halfSh)),
          m_shiftX(_mm256_set1_ps(t.shiftX)), m_shiftY(_mm256_set1_ps(t.shiftY)),
          m_lastX(_mm256_set1_epi32(width - 1)), m_lastY(_mm256_set1_epi32(height - 1)), m_X0(t.X0)
    {
    }

    void At(int32_t i0, __m256& sx, __m256& sy, __m256i& covered) const
    {
        const __m256 X = _mm256_add_ps(_mm256_set1_ps(m_X0 + static_cast<float>(i0)),
                                       _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        sx = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m_c, X), m_sY), m_halfSw), m_shiftX);
        sy = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(m_cY, _mm256_mul_ps(m_s, X)), m_halfSh), m_shiftY);
        const __m256i px = RoundHalfEven8(sx), py = RoundHalfEven8(sy);
        const __m256i minusOne = _mm256_set1_epi32(-1);
        covered = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(px, minusOne), _mm256_cmpgt_epi32(py, minusOne)),
            _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(px, m_lastX), _mm256_cmpgt_epi32(py, m_lastY)),
                                minusOne));
    }

private:
    __m256 m_c, m_s, m_sY, m_cY, m_halfSw, m_halfSh, m_shiftX, m_shiftY;
    __m256i m_lastX, m_lastY;
    float m_X0;
};

struct Lanes {
    alignas(32) int32_t covered[8];
    alignas(32) int32_t ix[8];
    alignas(32) int32_t iy[8];
    alignas(32) float fx[8];
    alignas(32) float fy[8];
};

// The quarter-pixel sample of a 24-bit pixel at (ix + qx/4, iy + qy/4).
inline void QuarterPixel24(const RemapSource& src, uint8_t* dest, int32_t ix, int32_t iy, uint32_t qx, uint32_t qy)
{
    const uint8_t* row = src.bits + static_cast<size_t>(iy) * src.stride;
    const uint8_t* below = iy < src.height - 1 ? row + src.stride : row;
    const int32_t right = ix < src.width - 1 ? ix + 1 : ix;
    const uint32_t wP = (4 - qx) * (4 - qy), wR = qx * (4 - qy), wD = (4 - qx) * qy, wDR = qx * qy;
    const uint8_t* p = row + static_cast<size_t>(ix) * 3;
    const uint8_t* r = row + static_cast<size_t>(right) * 3;
    const uint8_t* d = below + static_cast<size_t>(ix) * 3;
    const uint8_t* dr = below + static_cast<size_t>(right) * 3;
    for (int c = 0; c < 3; ++c)
        dest[c] = static_cast<uint8_t>((wP * p[c] + wR * r[c] + wD * d[c] + wDR * dr[c]) >> 4);
}

// The quarter-pixel weights of case k = qx + 4 qy as signed bytes, laid out for one 16-byte load
// of a pixel pair of each row: bytes 0-5 (wP, wR) three times for the channels of the upper row,
// bytes 8-13 (wD, wDR) three times for the lower row, the rest 0.
struct QuarterWeightTable {
    alignas(16) int8_t bytes[16][16];
};

constexpr QuarterWeightTable MakeQuarterWeights()
{
    QuarterWeightTable table{};
    for (int k = 0; k < 16; ++k) {
        const int qx = k % 4, qy = k / 4;
        const int wP = (4 - qx) * (4 - qy), wR = qx * (4 - qy), wD = (4 - qx) * qy, wDR = qx * qy;
        for (int c = 0; c < 3; ++c) {
            table.bytes[k][2 * c] = static_cast<int8_t>(wP);
            table.bytes[k][2 * c + 1] = static_cast<int8_t>(wR);
            table.bytes[k][8 + 2 * c] = static_cast<int8_t>(wD);
            table.bytes[k][8 + 2 * c + 1] = static_cast<int8_t>(wDR);
        }
    }
    return table;
}

constexpr QuarterWeightTable kQuarterWeights = MakeQuarterWeights();

// The quarter-pixel sums of two 24-bit pixels. Pixel n reads eight bytes at base + upper[n] (its
// pixel P and right neighbour R) and eight at base + lower[n] (D and DR) and takes its weights at
// byte weights[n] of the weight table. The result is each channel's (wP P + wR R + wD D + wDR DR) >> 4 in 16-bit
// lanes (at most 16 x 255): channels of the first pixel in lanes 0-2, of the second in 4-6.
inline __m128i QuarterPixelPair24(const uint8_t* base, const int32_t* upper, const int32_t* lower,
                                  const int32_t* weights)
{
    // Bytes P0 R0 P1 R1 P2 R2 of the upper row, then D0 DR0 D1 DR1 D2 DR2 of the lower one.
    const __m128i pairs = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -128, -128, 8, 11, 9, 12, 10, 13, -128, -128);
    const auto one = [&](int n) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + upper[n]));
        v = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(base + lower[n])));
        const __m128i w = _mm_load_si128(
            reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(kQuarterWeights.bytes) + weights[n]));
        return _mm_maddubs_epi16(_mm_shuffle_epi8(v, pairs), w);
    };
    const __m128i a = one(0), b = one(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 4);
}

// The double-precision bilinear sample of a 32-bit pixel between rows iy and the one below it.
inline void Bilinear32(const RemapSource& src, uint8_t* dest, int32_t ix, int32_t iy, double fx, double fy)
{
    const uint8_t* row = src.rows[static_cast<size_t>(iy)];
    const uint8_t* below = src.rows[static_cast<size_t>(iy + 1 < src.height ? iy + 1 : iy)];
    const int32_t right = ix + 1 < src.width ? ix + 1 : ix;
    samplerlanes::BilinearPixel4(row, below, ix, right, fx, fy, dest);
}

}  // namespace

bool RotateRowVector(const RemapSource& src, const RemapBackground& bg, int bits, const RotateRowTerms& t,
                     uint8_t* dest, int32_t count)
{
    if (bits != 24 && bits != 32)
        return false;
    if (bits == 24 && src.bits == nullptr)
        return false;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    const RowPositions8 positions(t, src.width, src.height);
    const __m256i lastX = _mm256_set1_epi32(src.width - 1), lastY = _mm256_set1_epi32(src.height - 1);
    // Eight-byte loads at a pixel read two bytes past its right neighbour: inside the block while
    // the rows are at least eight bytes apart, except near the end of the last row (checked below).
    const bool wideLoads = bits == 24 && src.stride >= 8 &&
                           static_cast<uint64_t>(src.stride) * static_cast<uint64_t>(src.height) < (1ull << 31);
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(src.stride));
    const __m128i background24 = _mm_set1_epi32(static_cast<int32_t>(bg.pixel24[0] | bg.pixel24[1] << 8 |
                                                                     bg.pixel24[2] << 16));
    const __m128i compact24 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const __m256i nearEnd = _mm256_set1_epi32(src.width - 3);
    const bool prefetch = src.width > 0 && !src.rows.empty();
    const float lastColumn = static_cast<float>(src.width - 1), lastRow = static_cast<float>(src.rows.size() - 1);
    Lanes lanes;
    for (int32_t i0 = 0; i0 < count; i0 += 8) {
        __m256 sx, sy;
        __m256i covered;
        positions.At(i0, sx, sy, covered);
        __m256i ix, iy;
        __m256 fx, fy;
        InsidePosition8(sx, src.width, ix, fx);
        if (bits == 24) {
            InsidePosition8(sy, src.height, iy, fy);
        } else {
            // The row is sy truncated toward zero; its fraction is held to 0 .. 1.
            iy = _mm256_cvttps_epi32(sy);
            fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy));
            fy = _mm256_min_ps(_mm256_max_ps(fy, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
        }
        const int32_t n = count - i0 < 8 ? count - i0 : 8;
        // The band's next rows read the source a little further down than this one: the lines the
        // row kPrefetchRows below will read here are fetched now, so that it does not wait for them.
        if (prefetch) {
            float ax = _mm256_cvtss_f32(sx) + kPrefetchRows * t.s;
            float ay = _mm256_cvtss_f32(sy) + kPrefetchRows * t.c;
            ax = ax >= 0.0f ? (ax < lastColumn ? ax : lastColumn) : 0.0f;
            ay = ay >= 0.0f ? (ay < lastRow ? ay : lastRow) : 0.0f;
            const size_t column = static_cast<size_t>(ax) * pixelBytes;
            const size_t r = static_cast<size_t>(ay);
            _mm_prefetch(reinterpret_cast<const char*>(src.rows[r] + column), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(src.rows[r + 1 < src.rows.size() ? r + 1 : r] + column),
                         _MM_HINT_T0);
        }
        if (wideLoads) {
            // Whole quarters; at the last column (row) the neighbour is the pixel itself, which is
            // the sum of the case without that fraction. Uncovered lanes read pixel (0, 0), case 0.
            __m256i qx = _mm256_cvttps_epi32(_mm256_mul_ps(fx, _mm256_set1_ps(4.0f)));
            __m256i qy = _mm256_cvttps_epi32(_mm256_mul_ps(fy, _mm256_set1_ps(4.0f)));
            qx = _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi32(ix, lastX), qx), covered);
            qy = _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi32(iy, lastY), qy), covered);
            const __m256i cx = _mm256_and_si256(ix, covered), cy = _mm256_and_si256(iy, covered);
            const __m256i hasLower = _mm256_cmpgt_epi32(qy, _mm256_setzero_si256());
            // The lower load's row is the last one and it starts within two pixels of its end.
            const __m256i lowerRow = _mm256_sub_epi32(cy, hasLower);
            const __m256i unsafe =
                _mm256_and_si256(_mm256_cmpeq_epi32(lowerRow, lastY), _mm256_cmpgt_epi32(cx, nearEnd));
            if (_mm256_testz_si256(unsafe, unsafe)) {
                // Byte offsets from the first row (the block is below 2 GB) and of the case's weights.
                const __m256i upperOffset = _mm256_add_epi32(_mm256_mullo_epi32(cy, stride),
                                                             _mm256_add_epi32(cx, _mm256_add_epi32(cx, cx)));
                alignas(32) int32_t upper[8], lower[8], weights[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(upper), upperOffset);
                _mm256_store_si256(reinterpret_cast<__m256i*>(lower),
                                   _mm256_add_epi32(upperOffset, _mm256_and_si256(hasLower, stride)));
                _mm256_store_si256(reinterpret_cast<__m256i*>(weights),
                                   _mm256_slli_epi32(_mm256_add_epi32(qx, _mm256_slli_epi32(qy, 2)), 4));
                __m128i out[2];
                out[0] = _mm_packus_epi16(QuarterPixelPair24(src.bits, upper, lower, weights),
                                          QuarterPixelPair24(src.bits, upper + 2, lower + 2, weights + 2));
                out[1] = _mm_packus_epi16(QuarterPixelPair24(src.bits, upper + 4, lower + 4, weights + 4),
                                          QuarterPixelPair24(src.bits, upper + 6, lower + 6, weights + 6));
                const __m128i a = _mm_shuffle_epi8(
                    _mm_blendv_epi8(background24, out[0], _mm256_castsi256_si128(covered)), compact24);
                const __m128i b = _mm_shuffle_epi8(
                    _mm_blendv_epi8(background24, out[1], _mm256_extracti128_si256(covered, 1)), compact24);
                const __m128i first = _mm_or_si128(a, _mm_slli_si128(b, 12));
                const __m128i second = _mm_srli_si128(b, 4);
                if (n == 8) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), first);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 16), second);
                } else {
                    alignas(16) uint8_t bytes[32];
                    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), first);
                    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), second);
                    std::memcpy(dest, bytes, static_cast<size_t>(n) * 3);
                }
                dest += static_cast<size_t>(n) * 3;
                continue;
            }
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.covered), covered);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.ix), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.iy), iy);
        _mm256_store_ps(lanes.fx, fx);
        _mm256_store_ps(lanes.fy, fy);
        for (int32_t k = 0; k < n; ++k, dest += pixelBytes) {
            if (lanes.covered[k] == 0) {
                WriteBackground(bits, bg, dest);
                continue;
            }
            if (bits == 24)
                QuarterPixel24(src, dest, lanes.ix[k], lanes.iy[k], static_cast<uint32_t>(4.0f * lanes.fx[k]),
                               static_cast<uint32_t>(4.0f * lanes.fy[k]));
            else
                Bilinear32(src, dest, lanes.ix[k], lanes.iy[k], lanes.fx[k], lanes.fy[k]);
        }
    }
    return true;
}

namespace {

// The interior bicubic sum of one 24-bit pixel whose 4 x 4 taps start at first (row iy - 1, column
// ix - 1), rows stride bytes apart: sum += w(i, j) pixel(i, j), rows outer and columns inner, the
// three channels in lanes 0-2, each tap row read with one 16-byte load (the interior leaves room
// for it); weights at weight[8 (4i + j)]. Converted in the current rounding mode and clamped to
// 0 .. 255, as the sampler stores its interior.
inline int32_t BicubicInterior24(const uint8_t* first, int32_t stride, const float* weight)
{
    // Tap j's bytes 3j .. 3j + 3 widened to the four 32-bit lanes.
    constexpr char z = -128;
    const __m128i tap0 = _mm_setr_epi8(0, z, z, z, 1, z, z, z, 2, z, z, z, 3, z, z, z);
    const __m128i tap1 = _mm_setr_epi8(3, z, z, z, 4, z, z, z, 5, z, z, z, 6, z, z, z);
    const __m128i tap2 = _mm_setr_epi8(6, z, z, z, 7, z, z, z, 8, z, z, z, 9, z, z, z);
    const __m128i tap3 = _mm_setr_epi8(9, z, z, z, 10, z, z, z, 11, z, z, z, 12, z, z, z);
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        const __m128i row =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + static_cast<ptrdiff_t>(i) * stride));
        const float* w = weight + 32 * i;
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, tap0))));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w + 8), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, tap1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w + 16), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, tap2))));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w + 24), _mm_cvtepi32_ps(_mm_shuffle_epi8(row, tap3))));
    }
    const __m128i whole = _mm_cvtps_epi32(sum);
    return _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
}

}  // namespace

bool RotateRowBicubic24(const RemapSource& src, const RemapBackground& bg, const RemapSampling& sampling,
                        bool outsideSampling, const RotateRowTerms& t, uint8_t* dest, int32_t count)
{
    // The distances sx - c are taken in single precision, exact while the source's sides stay
    // below 2^24 (then every position and tap column is a float and their difference one too).
    if (src.bits == nullptr || src.width >= (1 << 24) || src.height >= (1 << 24))
        return false;
    const RowPositions8 positions(t, src.width, src.height);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const int32_t stride = static_cast<int32_t>(src.stride);
    TapWeights taps;
    alignas(32) int32_t mode[8], ixs[8], iys[8], pxs[8], pys[8];
    alignas(32) float sxs[8], sys[8];
    for (int32_t i0 = 0; i0 < count; i0 += 8) {
        __m256 sx, sy;
        __m256i covered;
        positions.At(i0, sx, sy, covered);
        const __m256i sampled = outsideSampling ? minusOne : covered;
        const __m256i ix = _mm256_cvttps_epi32(sx), iy = _mm256_cvttps_epi32(sy);
        const __m256i fast = _mm256_and_si256(BicubicInterior8(ix, iy, src.width, src.height), sampled);
        // 0 background, 1 interior, 2 the per-pixel sampler.
        _mm256_store_si256(reinterpret_cast<__m256i*>(mode),
                           _mm256_sub_epi32(_mm256_and_si256(sampled, _mm256_set1_epi32(2)),
                                            _mm256_and_si256(fast, _mm256_set1_epi32(1))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ixs), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(iys), iy);
        if (!_mm256_testz_si256(fast, fast)) {
            __m256 wx[4], wy[4];
            const __m256 ixf = _mm256_cvtepi32_ps(ix), iyf = _mm256_cvtepi32_ps(iy);
            for (int j = 0; j < 4; ++j) {
                const __m256 offset = _mm256_set1_ps(static_cast<float>(j - 1));
                wx[j] = CubicWeights8(_mm256_sub_ps(sx, _mm256_add_ps(ixf, offset)));
                wy[j] = CubicWeights8(_mm256_sub_ps(sy, _mm256_add_ps(iyf, offset)));
            }
            taps.Set(wx, wy);
        }
        if (!_mm256_testc_si256(fast, minusOne)) {
            _mm256_store_ps(sxs, sx);
            _mm256_store_ps(sys, sy);
            _mm256_store_si256(reinterpret_cast<__m256i*>(pxs), RoundHalfEven8(sx));
            _mm256_store_si256(reinterpret_cast<__m256i*>(pys), RoundHalfEven8(sy));
        }
        const int32_t n = count - i0 < 8 ? count - i0 : 8;
        for (int32_t k = 0; k < n; ++k, dest += 3) {
            if (mode[k] == 1) {
                const uint8_t* first = src.bits + static_cast<size_t>(iys[k] - 1) * src.stride +
                                       static_cast<size_t>(ixs[k] - 1) * 3;
                const int32_t bytes = BicubicInterior24(first, stride, &taps.weights[0][k]);
                std::memcpy(dest, &bytes, 3);
            } else if (mode[k] == 0) {
                WriteBackground(24, bg, dest);
            } else {
                SampleRemapPixel(24, src, bg, sampling, dest, sxs[k], sys[k], static_cast<int32_t>(sys[k]), pxs[k],
                                 pys[k]);
            }
        }
    }
    return true;
}

namespace {

// The whole parts of eight double positions, truncated toward zero (positions beyond the int
// range or not a number give INT_MIN, outside every interior).
inline __m256i TruncatedWholes8(const double* v)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_loadu_pd(v))),
                                   _mm256_cvttpd_epi32(_mm256_loadu_pd(v + 4)), 1);
}

// float(v - (whole + offset)) of eight double positions, each difference taken in double.
inline __m256 Distances8(const double* v, __m256i whole, int32_t offset)
{
    const __m256i tap = _mm256_add_epi32(whole, _mm256_set1_epi32(offset));
    const __m128 lo =
        _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(v), _mm256_cvtepi32_pd(_mm256_castsi256_si128(tap))));
    const __m128 hi =
        _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(v + 4), _mm256_cvtepi32_pd(_mm256_extracti128_si256(tap, 1))));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

}  // namespace

void SampleBicubicRow24Avx2(const RemapSource& src, const RemapBackground& bg, const RemapSampling& sampling,
                            const double* x, const double* y, uint8_t* dest, int32_t count)
{
    const int32_t stride = static_cast<int32_t>(src.stride);
    TapWeights taps;
    alignas(32) int32_t ixs[8], iys[8], inside[8];
    int32_t i0 = 0;
    for (; i0 + 8 <= count; i0 += 8) {
        const __m256i ix = TruncatedWholes8(x + i0), iy = TruncatedWholes8(y + i0);
        const __m256i interior = BicubicInterior8(ix, iy, src.width, src.height);
        _mm256_store_si256(reinterpret_cast<__m256i*>(inside), interior);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ixs), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(iys), iy);
        if (!_mm256_testz_si256(interior, interior)) {
            __m256 wx[4], wy[4];
            for (int j = 0; j < 4; ++j) {
                wx[j] = CubicWeights8(Distances8(x + i0, ix, j - 1));
                wy[j] = CubicWeights8(Distances8(y + i0, iy, j - 1));
            }
            taps.Set(wx, wy);
        }
        for (int32_t k = 0; k < 8; ++k, dest += 3) {
            if (inside[k] != 0) {
                const uint8_t* first = src.bits + static_cast<size_t>(iys[k] - 1) * src.stride +
                                       static_cast<size_t>(ixs[k] - 1) * 3;
                const int32_t bytes = BicubicInterior24(first, stride, &taps.weights[0][k]);
                std::memcpy(dest, &bytes, 3);
            } else {
                SampleRemapPixel(24, src, bg, sampling, dest, x[i0 + k], y[i0 + k], 0, 0, 0);
            }
        }
    }
    for (; i0 < count; ++i0, dest += 3)
        SampleRemapPixel(24, src, bg, sampling, dest, x[i0], y[i0], 0, 0, 0);
}
