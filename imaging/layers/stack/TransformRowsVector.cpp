// The AVX2 members of the matrix transform's rows: the source positions of eight output pixels at
// a time in the lanes of a vector, with the reference loop's single-precision operations in its
// order (x m11' + y m21', then + dx'), and the same inside test. Nearest pixels of an evenly laid
// source are fetched by one gather; bilinear pixels take the samplers' double-precision blend
// with the four channels in the lanes of a vector; bicubic pixels in the sampler's interior get
// their kernel weights eight at a time (exact in single precision while the source's sides stay
// below 2^24) and sum their 16 taps with the sampler's products and sums in its order, reading
// each tap row with one load. Every other pixel goes to the samplers themselves.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include <immintrin.h>

#include <cstring>

#include "imaging/layers/stack/TransformRows.h"

#include "imaging/filters/sample/BicubicLanes.h"
#include "imaging/filters/sample/PixelSamplerLanes.h"

namespace transformrows {
namespace {

// The positions and inside test of output pixels x .. x + 7 of a row.
struct Lanes8 {
    alignas(32) float sx[8];
    alignas(32) float sy[8];
    alignas(32) int32_t ix[8];
    alignas(32) int32_t iy[8];
    alignas(32) int32_t mode[8];  // 0 background; 1 sampled by the lanes; 2 by the scalar sampler
};

class Positions8 {
public:
    Positions8(const Sampling& s, int32_t y)
        : m_m11(_mm256_set1_ps(s.inverse._11)), m_m12(_mm256_set1_ps(s.inverse._12)),
          m_rowX(_mm256_set1_ps(static_cast<float>(y) * s.inverse._21)),
          m_rowY(_mm256_set1_ps(static_cast<float>(y) * s.inverse._22)), m_dx(_mm256_set1_ps(s.inverse._31)),
          m_dy(_mm256_set1_ps(s.inverse._32)), m_width(_mm256_set1_ps(static_cast<float>(s.width))),
          m_height(_mm256_set1_ps(static_cast<float>(s.height)))
    {
    }

    void At(int32_t x, __m256& sx, __m256& sy, __m256i& inside) const
    {
        const __m256 fx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        sx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fx, m_m11), m_rowX), m_dx);
        sy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fx, m_m12), m_rowY), m_dy);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 in = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(sx, zero, _CMP_GE_OQ), _mm256_cmp_ps(sx, m_width, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(sy, zero, _CMP_GE_OQ), _mm256_cmp_ps(sy, m_height, _CMP_LT_OQ)));
        inside = _mm256_castps_si256(in);
    }

private:
    __m256 m_m11, m_m12, m_rowX, m_rowY, m_dx, m_dy, m_width, m_height;
};

// Eight nearest pixels by offset from an evenly laid source, the background where outside.
inline void Nearest8(const Sampling& s, __m256i ix, __m256i iy, __m256i inside, uint8_t* out)
{
    const __m256i offsets =
        _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(static_cast<int32_t>(s.pitch / 4))), ix);
    const __m256i background = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(s.background)));
    const __m256i pixels =
        _mm256_mask_i32gather_epi32(background, static_cast<const int*>(s.base), offsets, inside, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
}

inline void Nearest8(const Sampling& s, __m256i ix, __m256i iy, __m256i inside, uint16_t* out)
{
    const __m256i offsets =
        _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(static_cast<int32_t>(s.pitch / 8))), ix);
    const __m256i background = _mm256_set1_epi64x(static_cast<long long>(s.background));
    const long long* base = static_cast<const long long*>(s.base);
    for (int half = 0; half < 2; ++half) {
        const __m128i index = half == 0 ? _mm256_castsi256_si128(offsets) : _mm256_extracti128_si256(offsets, 1);
        const __m128i mask32 = half == 0 ? _mm256_castsi256_si128(inside) : _mm256_extracti128_si256(inside, 1);
        const __m256i mask = _mm256_cvtepi32_epi64(mask32);
        const __m256i pixels = _mm256_mask_i32gather_epi64(background, base, index, mask, 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * half), pixels);
    }
}

// The interior bicubic sum of a 32-bit pixel: the 16 taps from column ix - 1 of rows iy - 1 ..
// iy + 2, one load per tap row, weights at w[8 (4i + j)]. False, with nothing written, when the
// transparent-edge rule refuses a tap of alpha 0.
inline bool Interior(const uint8_t* const* rows, int32_t ix, int32_t iy, const float* w, bool fallback, uint8_t* out)
{
    __m128i row[4];
    for (int i = 0; i < 4; ++i)
        row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[iy - 1 + i] + static_cast<size_t>(ix - 1) * 4));
    if (fallback) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(row[0], zero), _mm_cmpeq_epi8(row[1], zero)),
                                         _mm_or_si128(_mm_cmpeq_epi8(row[2], zero), _mm_cmpeq_epi8(row[3], zero)));
        if ((_mm_movemask_epi8(any) & 0x8888) != 0)
            return false;
    }
    constexpr char z = -128;
    const __m128i tap[4] = {_mm_setr_epi8(0, z, z, z, 1, z, z, z, 2, z, z, z, 3, z, z, z),
                            _mm_setr_epi8(4, z, z, z, 5, z, z, z, 6, z, z, z, 7, z, z, z),
                            _mm_setr_epi8(8, z, z, z, 9, z, z, z, 10, z, z, z, 11, z, z, z),
                            _mm_setr_epi8(12, z, z, z, 13, z, z, z, 14, z, z, z, 15, z, z, z)};
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w + 8 * (4 * i + j)),
                                             _mm_cvtepi32_ps(_mm_shuffle_epi8(row[i], tap[j]))));
    const __m128i whole = _mm_cvtps_epi32(sum);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
    std::memcpy(out, &bytes, 4);
    return true;
}

// The same for a 64-bit pixel: two loads per tap row.
inline bool Interior(const uint16_t* const* rows, int32_t ix, int32_t iy, const float* w, bool fallback,
                     uint16_t* out)
{
    __m128i pair[4][2];
    for (int i = 0; i < 4; ++i) {
        const uint16_t* first = rows[iy - 1 + i] + static_cast<size_t>(ix - 1) * 4;
        pair[i][0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        pair[i][1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8));
    }
    if (fallback) {
        const __m128i zero = _mm_setzero_si128();
        __m128i any = zero;
        for (int i = 0; i < 4; ++i)
            any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi16(pair[i][0], zero), _mm_cmpeq_epi16(pair[i][1], zero)));
        if ((_mm_movemask_epi8(any) & 0xC0C0) != 0)
            return false;
    }
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const __m128i words = (j & 1) == 0 ? pair[i][j / 2] : _mm_srli_si128(pair[i][j / 2], 8);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(w + 8 * (4 * i + j)),
                                             _mm_cvtepi32_ps(_mm_cvtepu16_epi32(words))));
        }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(_mm_cvtps_epi32(sum), _mm_setzero_si128()));
    return true;
}

// The taps of pixels k and k + 1 side by side: the sums of both interior pixels in the two
// halves of one vector, each half with the single-pixel sum's products and sums in its order.
// False, with nothing written, when the transparent-edge rule refuses a tap of either pixel (the
// caller then takes them one at a time).
inline __m256 PairWeight(const float* w)
{
    // w[0] (pixel k) to the low half, w[1] (pixel k + 1) to the high half.
    const __m256 two = _mm256_castps128_ps256(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w))));
    return _mm256_permutevar8x32_ps(two, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

inline bool InteriorPair(const uint8_t* const* rows, const int32_t* ix, const int32_t* iy, const float* w,
                         bool fallback, uint8_t* out)
{
    __m256i row[4];
    for (int i = 0; i < 4; ++i)
        row[i] = _mm256_setr_m128i(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[iy[0] - 1 + i] + static_cast<size_t>(ix[0] - 1) * 4)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[iy[1] - 1 + i] + static_cast<size_t>(ix[1] - 1) * 4)));
    if (fallback) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(row[0], zero), _mm256_cmpeq_epi8(row[1], zero)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(row[2], zero), _mm256_cmpeq_epi8(row[3], zero)));
        if ((static_cast<uint32_t>(_mm256_movemask_epi8(any)) & 0x88888888u) != 0)
            return false;
    }
    constexpr char z = -128;
    const __m256i tap[4] = {
        _mm256_setr_epi8(0, z, z, z, 1, z, z, z, 2, z, z, z, 3, z, z, z, 0, z, z, z, 1, z, z, z, 2, z, z, z, 3, z, z, z),
        _mm256_setr_epi8(4, z, z, z, 5, z, z, z, 6, z, z, z, 7, z, z, z, 4, z, z, z, 5, z, z, z, 6, z, z, z, 7, z, z, z),
        _mm256_setr_epi8(8, z, z, z, 9, z, z, z, 10, z, z, z, 11, z, z, z, 8, z, z, z, 9, z, z, z, 10, z, z, z, 11, z, z,
                         z),
        _mm256_setr_epi8(12, z, z, z, 13, z, z, z, 14, z, z, z, 15, z, z, z, 12, z, z, z, 13, z, z, z, 14, z, z, z, 15, z,
                         z, z)};
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(PairWeight(w + 8 * (4 * i + j)),
                                                   _mm256_cvtepi32_ps(_mm256_shuffle_epi8(row[i], tap[j]))));
    const __m256i whole = _mm256_cvtps_epi32(sum);
    const __m256i words = _mm256_packs_epi32(whole, whole);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const int32_t first = _mm256_cvtsi256_si32(bytes);
    const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out, &first, 4);
    std::memcpy(out + 4, &second, 4);
    return true;
}

inline bool InteriorPair(const uint16_t* const* rows, const int32_t* ix, const int32_t* iy, const float* w,
                         bool fallback, uint16_t* out)
{
    // Taps j and j + 1 of a row of pixel k in one load; pixel k's words in the low half.
    __m256i pair[4][2];
    for (int i = 0; i < 4; ++i) {
        const uint16_t* a = rows[iy[0] - 1 + i] + static_cast<size_t>(ix[0] - 1) * 4;
        const uint16_t* b = rows[iy[1] - 1 + i] + static_cast<size_t>(ix[1] - 1) * 4;
        for (int h = 0; h < 2; ++h)
            pair[i][h] = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * h)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * h)));
    }
    if (fallback) {
        const __m256i zero = _mm256_setzero_si256();
        __m256i any = zero;
        for (int i = 0; i < 4; ++i)
            any = _mm256_or_si256(any,
                                  _mm256_or_si256(_mm256_cmpeq_epi16(pair[i][0], zero), _mm256_cmpeq_epi16(pair[i][1], zero)));
        if ((static_cast<uint32_t>(_mm256_movemask_epi8(any)) & 0xC0C0C0C0u) != 0)
            return false;
    }
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const __m256i both = pair[i][j / 2];
            // The four words of tap j of each pixel, widened within each half.
            const __m256i words = (j & 1) == 0 ? _mm256_unpacklo_epi16(both, _mm256_setzero_si256())
                                               : _mm256_unpackhi_epi16(both, _mm256_setzero_si256());
            sum = _mm256_add_ps(sum, _mm256_mul_ps(PairWeight(w + 8 * (4 * i + j)), _mm256_cvtepi32_ps(words)));
        }
    const __m256i whole = _mm256_packus_epi32(_mm256_cvtps_epi32(sum), _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(whole));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4), _mm256_extracti128_si256(whole, 1));
    return true;
}

// The bilinear blend of BilinearPixel4 from pixels ix and ix + 1 of row and below, each pair read
// with one load (pixel ix lies before the last column).
inline void BilinearPair(const uint8_t* row, const uint8_t* below, int32_t ix, __m256d x, __m256d notX, __m256d y,
                         __m256d notY, uint8_t* dest)
{
    const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(ix) * 4));
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(below + static_cast<size_t>(ix) * 4));
    const __m256d p00 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(top));
    const __m256d p10 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(top, 4)));
    const __m256d p01 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(low));
    const __m256d p11 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(low, 4)));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(p00, notX), _mm256_mul_pd(p10, x)), notY),
                                    _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(p01, notX), _mm256_mul_pd(p11, x)), y));
    const __m128i whole = _mm256_cvttpd_epi32(v);
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
    std::memcpy(dest, &out, 4);
}

inline void BilinearPair(const uint16_t* row, const uint16_t* below, int32_t ix, __m256d x, __m256d notX, __m256d y,
                         __m256d notY, uint16_t* dest)
{
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(ix) * 4));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + static_cast<size_t>(ix) * 4));
    const __m256d p00 = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(top));
    const __m256d p10 = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_srli_si128(top, 8)));
    const __m256d p01 = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(low));
    const __m256d p11 = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_srli_si128(low, 8)));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(p00, notX), _mm256_mul_pd(p10, x)), notY),
                                    _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(p01, notX), _mm256_mul_pd(p11, x)), y));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi32(_mm256_cvttpd_epi32(v), _mm_setzero_si128()));
}

// Selectors of the 8-byte spans of four pixels, two in each 128-bit half (pixel A in bytes 0-7,
// pixel B in bytes 8-15, each from its left tap): for channel c, its left tap (entry 2c) or its
// right tap (entry 2c + 1) of A and of B each into the low byte of a 64-bit lane, the other bytes
// zero.
struct TapSelectors {
    alignas(32) int8_t bytes[8][32];
};

constexpr TapSelectors MakeTapSelectors()
{
    TapSelectors table{};
    for (int c = 0; c < 4; ++c)
        for (int side = 0; side < 2; ++side) {
            int8_t* entry = table.bytes[2 * c + side];
            for (int k = 0; k < 32; ++k)
                entry[k] = -128;
            for (int half = 0; half < 2; ++half) {
                entry[16 * half] = static_cast<int8_t>(4 * side + c);
                entry[16 * half + 8] = static_cast<int8_t>(8 + 4 * side + c);
            }
        }
    return table;
}

constexpr TapSelectors kTapSelectors = MakeTapSelectors();

// The doubles of the bytes that the selector picks: each byte b in the low bits of the mantissa
// of 2^52, less 2^52, which is b exactly (what converting it as an integer gives).
inline __m256d TapDoubles(__m256i spans, const int8_t* selector)
{
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000LL);
    const __m256i bytes = _mm256_shuffle_epi8(spans, _mm256_load_si256(reinterpret_cast<const __m256i*>(selector)));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(bytes, magic)), _mm256_set1_pd(4503599627370496.0));
}

// Four 32-bit bilinear pixels at once, channel by channel in the lanes of a vector of doubles:
// each lane with BilinearPixel4's operations for its pixel. The spans: each pixel's left and right
// taps of its row (upper) and of the row below (lower), two pixels to a 128-bit half.
inline void Bilinear4(__m256i upperSpans, __m256i lowerSpans, const double* fx, const double* fy, uint8_t* out)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x = _mm256_loadu_pd(fx), y = _mm256_loadu_pd(fy);
    const __m256d notX = _mm256_sub_pd(one, x), notY = _mm256_sub_pd(one, y);
    __m128i whole[4];
    for (int c = 0; c < 4; ++c) {
        const __m256d p00 = TapDoubles(upperSpans, kTapSelectors.bytes[2 * c]);
        const __m256d p10 = TapDoubles(upperSpans, kTapSelectors.bytes[2 * c + 1]);
        const __m256d p01 = TapDoubles(lowerSpans, kTapSelectors.bytes[2 * c]);
        const __m256d p11 = TapDoubles(lowerSpans, kTapSelectors.bytes[2 * c + 1]);
        const __m256d upper = _mm256_add_pd(_mm256_mul_pd(p00, notX), _mm256_mul_pd(p10, x));
        const __m256d lower = _mm256_add_pd(_mm256_mul_pd(p01, notX), _mm256_mul_pd(p11, x));
        whole[c] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(upper, notY), _mm256_mul_pd(lower, y)));
    }
    samplerlanes::StorePixels<4>(whole, out);
}

// The spans of four pixels from their rows and columns (each right neighbour in its row).
inline __m256i Spans4(const uint8_t* const* rows, const int32_t* ix)
{
    return _mm256_setr_m128i(
        samplerlanes::TwoSpans(rows[0] + static_cast<size_t>(ix[0]) * 4, rows[1] + static_cast<size_t>(ix[1]) * 4),
        samplerlanes::TwoSpans(rows[2] + static_cast<size_t>(ix[2]) * 4, rows[3] + static_cast<size_t>(ix[3]) * 4));
}

// The spans of four pixels at byte offsets from the first row of an evenly laid source.
inline __m256i Spans4(const uint8_t* base, const int32_t* at)
{
    return _mm256_setr_m128i(samplerlanes::TwoSpans(base + at[0], base + at[1]),
                             samplerlanes::TwoSpans(base + at[2], base + at[3]));
}

// Eight 32-bit bilinear pixels of an evenly laid source, every one inside and away from the last
// column: the offsets of their spans worked out in the lanes of a vector (the row below is the
// pixel's own row on the last row), then two groups of four. False, with nothing written, when a
// pixel is not such, or the source is not evenly laid in less than 2^31 bytes.
inline bool Bilinear8Inside(const Sampling& s, __m256i ix, __m256i iy, __m256i inside, const double* fx,
                            const double* fy, uint8_t* out)
{
    if (s.base == nullptr || s.pitch <= 0 ||
        static_cast<uint64_t>(s.pitch) * static_cast<uint64_t>(s.height) + 4 * static_cast<uint64_t>(s.width) >=
            (uint64_t(1) << 31))
        return false;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ok =
        _mm256_and_si256(inside, _mm256_cmpgt_epi32(_mm256_set1_epi32(s.width), _mm256_add_epi32(ix, one)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(ok)) != 0xFF)
        return false;
    const __m256i pitch = _mm256_set1_epi32(static_cast<int32_t>(s.pitch));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, pitch), _mm256_slli_epi32(ix, 2));
    const __m256i below = _mm256_add_epi32(
        at, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(s.height), _mm256_add_epi32(iy, one)), pitch));
    alignas(32) int32_t upperAt[8], lowerAt[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(upperAt), at);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lowerAt), below);
    const uint8_t* base = static_cast<const uint8_t*>(s.base);
    for (int half = 0; half < 2; ++half)
        Bilinear4(Spans4(base, upperAt + 4 * half), Spans4(base, lowerAt + 4 * half), fx + 4 * half, fy + 4 * half,
                  out + 16 * half);
    return true;
}

// The bilinear pixels of a group of eight: fractions double(s) - whole in the lanes of two
// vectors of doubles, pixels away from the last column and row blended from paired loads, the
// others by the scalar rule.
template <class T>
inline void Bilinear8(const Sampling& s, const T* const* rows, __m256 sx, __m256 sy, __m256i ix, __m256i iy,
                      __m256i inside, const Lanes8& lanes, int32_t n, T* out)
{
    alignas(32) double fx[8], fy[8];
    for (int half = 0; half < 2; ++half) {
        const __m128 x4 = half == 0 ? _mm256_castps256_ps128(sx) : _mm256_extractf128_ps(sx, 1);
        const __m128 y4 = half == 0 ? _mm256_castps256_ps128(sy) : _mm256_extractf128_ps(sy, 1);
        const __m128i ix4 = half == 0 ? _mm256_castsi256_si128(ix) : _mm256_extracti128_si256(ix, 1);
        const __m128i iy4 = half == 0 ? _mm256_castsi256_si128(iy) : _mm256_extracti128_si256(iy, 1);
        _mm256_store_pd(fx + 4 * half, _mm256_sub_pd(_mm256_cvtps_pd(x4), _mm256_cvtepi32_pd(ix4)));
        _mm256_store_pd(fy + 4 * half, _mm256_sub_pd(_mm256_cvtps_pd(y4), _mm256_cvtepi32_pd(iy4)));
    }
    if constexpr (sizeof(T) == 1) {
        if (n == 8 && Bilinear8Inside(s, ix, iy, inside, fx, fy, out))
            return;
    }
    const __m256d one = _mm256_set1_pd(1.0);
    for (int32_t k = 0; k < n; ++k) {
        T* pixel = out + 4 * k;
        if constexpr (sizeof(T) == 1) {
            // Four pixels inside, away from the last column: channel by channel.
            if ((k & 3) == 0 && k + 4 <= n) {
                bool four = true;
                const T* top[4];
                const T* low[4];
                for (int j = 0; j < 4 && four; ++j) {
                    four = lanes.mode[k + j] != 0 && lanes.ix[k + j] + 1 < s.width;
                    if (four) {
                        const int32_t y = lanes.iy[k + j];
                        top[j] = rows[y];
                        low[j] = rows[y + 1 < s.height ? y + 1 : y];
                    }
                }
                if (four) {
                    Bilinear4(Spans4(top, lanes.ix + k), Spans4(low, lanes.ix + k), fx + k, fy + k, pixel);
                    k += 3;
                    continue;
                }
            }
        }
        if (lanes.mode[k] == 0) {
            WriteBackground(s, pixel);
            continue;
        }
        const int32_t x = lanes.ix[k], y = lanes.iy[k];
        const T* row = rows[y];
        const T* below = rows[y + 1 < s.height ? y + 1 : y];
        if (x + 1 < s.width) {
            const __m256d wx = _mm256_set1_pd(fx[k]), wy = _mm256_set1_pd(fy[k]);
            BilinearPair(row, below, x, wx, _mm256_sub_pd(one, wx), wy, _mm256_sub_pd(one, wy), pixel);
        } else {
            samplerlanes::BilinearPixel4(row, below, x, x, fx[k], fy[k], pixel);
        }
    }
}

template <class T>
bool Row(const Sampling& s, const T* const* rows, int32_t y, int32_t x0, int32_t x1, T* out)
{
    if (s.width >= (1 << 24) || s.height >= (1 << 24) || s.interpolation < 0 || s.interpolation > 2)
        return false;
    const Positions8 positions(s, y);
    const bool gather = s.interpolation == 0 && s.base != nullptr && s.pitch > 0 &&
                        static_cast<uint64_t>(s.pitch) / (4 * sizeof(T)) * static_cast<uint64_t>(s.height) < (1u << 31);
    const bool fallback = s.transparentEdgeFallback != 0;
    samplerlanes::TapWeights taps;
    Lanes8 lanes;
    for (int32_t x = x0; x < x1; x += 8, out += 32) {
        __m256 sx, sy;
        __m256i inside;
        positions.At(x, sx, sy, inside);
        const int32_t n = x1 - x < 8 ? x1 - x : 8;
        const __m256i ix = _mm256_cvttps_epi32(sx), iy = _mm256_cvttps_epi32(sy);
        if (gather && n == 8) {
            Nearest8(s, ix, iy, inside, out);
            continue;
        }
        if (s.interpolation == 1) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.mode), inside);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.ix), ix);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.iy), iy);
            Bilinear8(s, rows, sx, sy, ix, iy, inside, lanes, n, out);
            continue;
        }
        __m256i interior = _mm256_setzero_si256();
        if (s.interpolation == 2) {
            interior = _mm256_and_si256(samplerlanes::BicubicInterior8(ix, iy, s.width, s.height), inside);
            if (!_mm256_testz_si256(interior, interior)) {
                __m256 wx[4], wy[4];
                const __m256 ixf = _mm256_cvtepi32_ps(ix), iyf = _mm256_cvtepi32_ps(iy);
                for (int j = 0; j < 4; ++j) {
                    const __m256 offset = _mm256_set1_ps(static_cast<float>(j - 1));
                    wx[j] = samplerlanes::CubicWeights8(_mm256_sub_ps(sx, _mm256_add_ps(ixf, offset)));
                    wy[j] = samplerlanes::CubicWeights8(_mm256_sub_ps(sy, _mm256_add_ps(iyf, offset)));
                }
                taps.Set(wx, wy);
            }
        }
        // 0 background, 1 the interior sum, 2 the scalar samplers.
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.mode),
                           _mm256_sub_epi32(_mm256_and_si256(inside, _mm256_set1_epi32(2)),
                                            _mm256_and_si256(interior, _mm256_set1_epi32(1))));
        _mm256_store_ps(lanes.sx, sx);
        _mm256_store_ps(lanes.sy, sy);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.ix), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.iy), iy);
        for (int32_t k = 0; k < n; ++k) {
            T* pixel = out + 4 * k;
            if (lanes.mode[k] == 1 && k + 1 < n && lanes.mode[k + 1] == 1 &&
                InteriorPair(rows, lanes.ix + k, lanes.iy + k, &taps.weights[0][k], fallback, pixel)) {
                ++k;
                continue;
            }
            if (lanes.mode[k] == 0) {
                WriteBackground(s, pixel);
            } else if (lanes.mode[k] == 1) {
                if (!Interior(rows, lanes.ix[k], lanes.iy[k], &taps.weights[0][k], fallback, pixel))
                    std::memcpy(pixel, rows[lanes.iy[k]] + static_cast<size_t>(lanes.ix[k]) * 4, 4 * sizeof(T));
            } else {
                SamplePixel(s, rows, lanes.sx[k], lanes.sy[k], pixel);
            }
        }
    }
    return true;
}

}  // namespace

bool TransformRowAvx2(const Sampling& s, const uint8_t* const* rows, int32_t y, int32_t x0, int32_t x1, uint8_t* out)
{
    return Row(s, rows, y, x0, x1, out);
}

bool TransformRowAvx2(const Sampling& s, const uint16_t* const* rows, int32_t y, int32_t x0, int32_t x1,
                      uint16_t* out)
{
    return Row(s, rows, y, x0, x1, out);
}

}  // namespace transformrows
