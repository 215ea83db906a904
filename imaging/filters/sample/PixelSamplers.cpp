#include "imaging/filters/sample/PixelSamplers.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/filters/framework/FilterMath.h"

namespace {

// Whole parts are kept within this distance of the source, so that a position far outside (or not
// a number) gives a tap index that is outside without overflowing the arithmetic on it.
constexpr int32_t kFar = 1 << 29;

// The whole part truncated toward zero.
inline int32_t TruncatedWhole(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return static_cast<int32_t>(v);
}

// The whole part in the thread's rounding mode.
inline int32_t CurrentModeWhole(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return ConvertInCurrentMode(v);
}

inline int32_t Clamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

// A position of a sampler that has no taps outside the source: below 0 (or not a number) it is the
// first pixel; beyond the last pixel it is the last one, with no fraction.
struct EdgePosition {
    int32_t whole;
    double fraction;
};

inline EdgePosition TruncatedInside(double v, int32_t size)
{
    if (!(v >= 0.0))
        return {0, 0.0};
    if (v >= static_cast<double>(size))
        return {size - 1, 0.0};
    const int32_t whole = static_cast<int32_t>(v);
    return {whole, v - whole};
}

// ---- quarter-pixel ------------------------------------------------------------------------------

template <int N>
inline void QuarterPixel(const uint8_t* row, const uint8_t* below, uint8_t* dest, int32_t width, int32_t ix,
                         uint32_t qx, uint32_t qy)
{
    const int32_t right = ix < width - 1 ? ix + 1 : ix;
    const uint32_t wP = (4 - qx) * (4 - qy);
    const uint32_t wR = qx * (4 - qy);
    const uint32_t wD = (4 - qx) * qy;
    const uint32_t wDR = qx * qy;
    const uint8_t* p = row + static_cast<size_t>(ix) * N;
    const uint8_t* r = row + static_cast<size_t>(right) * N;
    const uint8_t* d = below + static_cast<size_t>(ix) * N;
    const uint8_t* dr = below + static_cast<size_t>(right) * N;
    for (int c = 0; c < N; ++c)
        dest[c] = static_cast<uint8_t>((wP * p[c] + wR * r[c] + wD * d[c] + wDR * dr[c]) >> 4);
}

template <int N>
inline void QuarterPixelAt(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                           double x, double y)
{
    const EdgePosition px = TruncatedInside(x, width);
    const EdgePosition py = TruncatedInside(y, height);
    const uint32_t qx = static_cast<uint32_t>(4.0 * px.fraction);
    const uint32_t qy = static_cast<uint32_t>(4.0 * py.fraction);
    const uint8_t* row = row0 + static_cast<size_t>(py.whole) * stride;
    const uint8_t* below = py.whole < height - 1 ? row + stride : row;
    QuarterPixel<N>(row, below, dest, width, px.whole, qx, qy);
}

// ---- bicubic -----------------------------------------------------------------------------------

inline float Weight(double distance)
{
    return InterpolationCubicWeight(static_cast<float>(distance));
}

template <class T>
inline T ToChannel(float value, int32_t maxValue)
{
    return static_cast<T>(Clamp(ConvertInCurrentMode(value), 0, maxValue));
}

// The kernel weights at the four distances float(v - first), ..., float(v - (first + 3)), lane by
// lane with the very operations of InterpolationCubicWeight, so each equals its scalar weight.
inline __m128 CubicWeights4(double v, int32_t first)
{
    const __m128d value = _mm_set1_pd(v);
    const __m128d lo = _mm_sub_pd(value, _mm_set_pd(first + 1, first));
    const __m128d hi = _mm_sub_pd(value, _mm_set_pd(first + 3, first + 2));
    const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    const __m128 t = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    const __m128 ttt = _mm_mul_ps(_mm_mul_ps(t, t), t);
    const __m128 near = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), t)), ttt);
    const __m128 far = _mm_sub_ps(
        _mm_add_ps(_mm_sub_ps(_mm_set1_ps(4.0f), _mm_mul_ps(_mm_set1_ps(8.0f), t)),
                   _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(5.0f), t), t)),
        ttt);
    const __m128 isNear = _mm_cmplt_ps(t, _mm_set1_ps(1.0f));
    const __m128 isFar = _mm_andnot_ps(isNear, _mm_cmplt_ps(t, _mm_set1_ps(2.0f)));
    return _mm_or_ps(_mm_and_ps(isNear, near), _mm_and_ps(isFar, far));
}

// Lane j of a vector to all four lanes.
template <int j>
inline __m128 Lane(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(j, j, j, j));
}

// The channels of one pixel as floats in lanes 0 .. 3 (for 3 channels lane 3 holds the next
// byte, which the interior always has).
inline __m128 PixelLanes(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

inline __m128 PixelLanes(const uint16_t* p)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
}

// The interior sum over the 16 taps, rows outer and columns inner, each channel accumulated in
// single precision as sum += (wx * wy) * pixel; the channels run in the lanes of one vector.
template <class T, int N>
struct InteriorBicubic {
    template <class RowAt>
    static void Sum(RowAt rowAt, T* dest, int32_t ix, int32_t iy, __m128 wxv, __m128 wyv, int32_t maxValue)
    {
        float wy[4];
        _mm_storeu_ps(wy, wyv);
        __m128 sum = _mm_setzero_ps();
        for (int i = 0; i < 4; ++i) {
            const T* p = rowAt(i, iy - 1 + i) + static_cast<size_t>(ix - 1) * N;
            const __m128 w = _mm_mul_ps(wxv, _mm_set1_ps(wy[i]));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<0>(w), PixelLanes(p)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<1>(w), PixelLanes(p + N)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<2>(w), PixelLanes(p + 2 * N)));
            sum = _mm_add_ps(sum, _mm_mul_ps(Lane<3>(w), PixelLanes(p + 3 * N)));
        }
        Store(sum, dest, maxValue);
    }

    // Converted in the current rounding mode and clamped to 0 .. maxValue.
    static void Store(__m128 sum, T* dest, int32_t maxValue)
    {
        const __m128i whole = _mm_cvtps_epi32(sum);
        if (sizeof(T) == 1) {
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole));
            std::memcpy(dest, &bytes, N);
        } else {
            int32_t lanes[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), whole);
            for (int c = 0; c < N; ++c)
                dest[c] = static_cast<T>(Clamp(lanes[c], 0, maxValue));
        }
    }
};

// One channel: the scalar sum.
template <>
struct InteriorBicubic<uint8_t, 1> {
    template <class RowAt>
    static void Sum(RowAt rowAt, uint8_t* dest, int32_t ix, int32_t iy, __m128 wxv, __m128 wyv, int32_t maxValue)
    {
        float wx[4], wy[4];
        _mm_storeu_ps(wx, wxv);
        _mm_storeu_ps(wy, wyv);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = rowAt(i, iy - 1 + i) + (ix - 1);
            for (int j = 0; j < 4; ++j)
                sum += wx[j] * wy[i] * static_cast<float>(p[j]);
        }
        *dest = ToChannel<uint8_t>(sum, maxValue);
    }
};

// One bicubic sample at (x, y) with row iy; rowAt(i, r) gives the row of tap row i (absolute row r,
// already clamped into the source where the edge rule clamps it). alphaIndex < 0: no alpha test.
template <class T, int N, class RowAt>
inline bool Bicubic(RowAt rowAt, T* dest, int32_t width, int32_t height, double x, double y, int32_t iy,
                    bool useBackground, const float* background, const T* backgroundExact, int alphaIndex,
                    bool skipIfTransparent, int32_t maxValue)
{
    const int32_t ix = TruncatedWhole(x);
    if (ix >= 1 && ix < width - 4 && iy >= 1 && iy < height - 4) {
        const __m128 wxv = CubicWeights4(x, ix - 1);
        const __m128 wyv = CubicWeights4(y, iy - 1);
        if (skipIfTransparent && alphaIndex >= 0) {
            for (int i = 0; i < 4; ++i) {
                const T* row = rowAt(i, iy - 1 + i) + static_cast<size_t>(ix - 1) * N;
                for (int j = 0; j < 4; ++j)
                    if (row[j * N + alphaIndex] == 0)
                        return false;
            }
        }
        InteriorBicubic<T, N>::Sum(rowAt, dest, ix, iy, wxv, wyv, maxValue);
        return true;
    }

    // Every tap outside: the background itself.
    if (useBackground && (ix + 2 < 0 || ix - 1 > width - 1 || iy + 2 < 0 || iy - 1 > height - 1)) {
        for (int c = 0; c < N; ++c)
            dest[c] = backgroundExact[c];
        return true;
    }

    float wx[4], wy[4];
    int32_t cols[4], rows[4];
    bool colOut[4], rowOut[4];
    const int32_t ixInside = Clamp(ix, 0, width - 1);
    for (int j = 0; j < 4; ++j) {
        const int32_t c = ix - 1 + j;
        colOut[j] = c < 0 || c > width - 1;
        if (colOut[j] && !useBackground) {
            wx[j] = Weight(x - ix);
            cols[j] = ixInside;
        } else {
            wx[j] = Weight(x - c);
            cols[j] = c;
        }
    }
    for (int i = 0; i < 4; ++i) {
        const int32_t r = iy - 1 + i;
        rowOut[i] = r < 0 || r > height - 1;
        rows[i] = rowOut[i] && !useBackground ? Clamp(r, 0, height - 1) : r;
        wy[i] = Weight(y - rows[i]);
    }
    float sum[N] = {};
    float weights = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const bool backgroundRow = useBackground && rowOut[i];
        const T* row = backgroundRow ? nullptr : rowAt(i, rows[i]);
        for (int j = 0; j < 4; ++j) {
            const float w = wx[j] * wy[i];
            weights += w;
            if (backgroundRow || (useBackground && colOut[j])) {
                for (int c = 0; c < N; ++c)
                    sum[c] += w * background[c];
            } else {
                const T* p = row + static_cast<size_t>(cols[j]) * N;
                for (int c = 0; c < N; ++c)
                    sum[c] += w * static_cast<float>(p[c]);
            }
        }
    }
    for (int c = 0; c < N; ++c)
        dest[c] = ToChannel<T>(sum[c] / weights, maxValue);
    return true;
}

// ---- per-channel -------------------------------------------------------------------------------

// Position indices of the per-channel samplers.
enum : int { kGreen = 0, kRed = 1, kBlue = 2 };

// Which position each channel of a layout follows (alpha follows green).
constexpr int kChannelPositions24[3] = {kBlue, kGreen, kRed};
constexpr int kChannelPositions32[4] = {kBlue, kGreen, kRed, kGreen};
constexpr int kChannelPositions64[4] = {kRed, kGreen, kBlue, kGreen};

// Background components of the per-channel samplers from a COLORREF-layout value, channel order
// of the layout, each times scale.
template <int N>
inline void PerChannelBackground(uint32_t colour, const int* positions, int32_t scale, float* out,
                                 int32_t* exact)
{
    const int32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    const int32_t alpha = (colour >> 24) & 0xFF;
    for (int c = 0; c < N; ++c) {
        int32_t v = positions[c] == kRed ? red : (positions[c] == kBlue ? blue : green);
        if (c == 3)
            v = alpha;
        exact[c] = v * scale;
        out[c] = static_cast<float>(exact[c]);
    }
}

template <class T, int N>
inline void BilinearPerChannel(const T* const* rows, T* dest, int32_t width, int32_t height, const double* xs,
                               const double* ys, const int* positions, int32_t maxValue)
{
    for (int c = 0; c < N; ++c) {
        double x = xs[positions[c]], y = ys[positions[c]];
        if (!(x >= 0.0))
            x = 0.0;
        else if (x >= width)
            x = width - 1;
        if (!(y >= 0.0))
            y = 0.0;
        else if (y >= height)
            y = height - 1;
        const int32_t ix = Clamp(CurrentModeWhole(x), 0, width - 1);
        const int32_t iy = Clamp(CurrentModeWhole(y), 0, height - 1);
        const double fx = x - ix, fy = y - iy;
        const int32_t right = ix + 1 < width ? ix + 1 : ix;
        const int32_t lower = iy + 1 < height ? iy + 1 : iy;
        const double p00 = rows[iy][static_cast<size_t>(ix) * N + c];
        const double p10 = rows[iy][static_cast<size_t>(right) * N + c];
        const double p01 = rows[lower][static_cast<size_t>(ix) * N + c];
        const double p11 = rows[lower][static_cast<size_t>(right) * N + c];
        const double v = (p00 * (1.0 - fx) + p10 * fx) * (1.0 - fy) + (p01 * (1.0 - fx) + p11 * fx) * fy;
        dest[c] = static_cast<T>(Clamp(ConvertInCurrentMode(static_cast<float>(v)), 0, maxValue));
    }
}

template <class T, int N, class RowOf>
inline void BicubicPerChannel(RowOf rowOf, T* dest, int32_t width, int32_t height, const double* xs,
                              const double* ys, const int* positions, bool useBackground, uint32_t colour,
                              int32_t backgroundScale, int32_t maxValue)
{
    int32_t ix[3], iy[3];
    bool interior = true;
    for (int p = 0; p < 3; ++p) {
        ix[p] = CurrentModeWhole(xs[p]);
        iy[p] = CurrentModeWhole(ys[p]);
        interior = interior && ix[p] >= 1 && ix[p] < width - 4 && iy[p] >= 1 && iy[p] < height - 4;
    }
    float wx[3][4], wy[3][4];
    if (interior) {
        for (int p = 0; p < 3; ++p) {
            _mm_storeu_ps(wx[p], CubicWeights4(xs[p], ix[p] - 1));
            _mm_storeu_ps(wy[p], CubicWeights4(ys[p], iy[p] - 1));
        }
        // Each channel's sum over the 16 taps, rows outer and columns inner, in a register.
        for (int c = 0; c < N; ++c) {
            const int p = positions[c];
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const T* row = rowOf(iy[p] - 1 + i) + static_cast<size_t>(ix[p] - 1) * N + c;
                for (int j = 0; j < 4; ++j)
                    sum += wx[p][j] * wy[p][i] * static_cast<float>(row[static_cast<size_t>(j) * N]);
            }
            dest[c] = ToChannel<T>(sum, maxValue);
        }
        return;
    }

    float background[N];
    int32_t backgroundExact[N];
    PerChannelBackground<N>(colour, positions, backgroundScale, background, backgroundExact);

    bool colOutAny[4] = {}, rowOutAny[4] = {};
    bool colOut[3][4], rowOut[3][4];
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4; ++k) {
            const int32_t c = ix[p] - 1 + k, r = iy[p] - 1 + k;
            colOut[p][k] = c < 0 || c > width - 1;
            rowOut[p][k] = r < 0 || r > height - 1;
            colOutAny[k] = colOutAny[k] || colOut[p][k];
            rowOutAny[k] = rowOutAny[k] || rowOut[p][k];
        }
    if (useBackground && ((colOutAny[0] && colOutAny[1] && colOutAny[2] && colOutAny[3]) ||
                          (rowOutAny[0] && rowOutAny[1] && rowOutAny[2] && rowOutAny[3]))) {
        // Every tap of every channel is the background.
        for (int c = 0; c < N; ++c)
            dest[c] = static_cast<T>(backgroundExact[c]);
        return;
    }
    int32_t cols[3][4], rows[3][4];
    for (int p = 0; p < 3; ++p) {
        const int32_t ixInside = Clamp(ix[p], 0, width - 1);
        for (int k = 0; k < 4; ++k) {
            const int32_t c = ix[p] - 1 + k, r = iy[p] - 1 + k;
            if (!useBackground && colOut[p][k])
                wx[p][k] = Weight(xs[p] - ix[p]);
            else
                wx[p][k] = Weight(xs[p] - c);
            cols[p][k] = !useBackground && colOutAny[k] ? ixInside : c;
            rows[p][k] = !useBackground && rowOut[p][k] ? Clamp(r, 0, height - 1) : r;
            wy[p][k] = Weight(ys[p] - rows[p][k]);
        }
    }
    float sum[N] = {}, weights[N] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < N; ++c) {
                const int p = positions[c];
                const float w = wx[p][j] * wy[p][i];
                weights[c] += w;
                if (useBackground && (rowOutAny[i] || colOutAny[j]))
                    sum[c] += w * background[c];
                else
                    sum[c] += w * static_cast<float>(rowOf(rows[p][i])[static_cast<size_t>(cols[p][j]) * N + c]);
            }
    for (int c = 0; c < N; ++c)
        dest[c] = ToChannel<T>(sum[c] / weights[c], maxValue);
}

}  // namespace

void InterpolateQuarterPixel24(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                               double x, double y)
{
    QuarterPixelAt<3>(row0, stride, dest, width, height, x, y);
}

void InterpolateQuarterPixel8(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                              double x, double y)
{
    QuarterPixelAt<1>(row0, stride, dest, width, height, x, y);
}

void InterpolateQuarterPixel24Row(const uint8_t* row, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                                  double x, double y, int32_t quarterRowTerm)
{
    const EdgePosition px = TruncatedInside(x, width);
    const EdgePosition py = TruncatedInside(y, height);
    const uint32_t qx = static_cast<uint32_t>(4.0 * px.fraction);
    const uint32_t qy = static_cast<uint32_t>(Clamp(quarterRowTerm, 0, 12) / 4);
    const uint8_t* below = py.whole < height - 1 ? row + stride : row;
    QuarterPixel<3>(row, below, dest, width, px.whole, qx, qy);
}

void InterpolateBilinear24(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                           double x, double y)
{
    const EdgePosition px = TruncatedInside(x, width);
    const EdgePosition py = TruncatedInside(y, height);
    const int32_t right = px.whole + 1 < width ? px.whole + 1 : px.whole;
    const uint8_t* row = row0 + static_cast<size_t>(py.whole) * stride;
    const uint8_t* below = py.whole + 1 < height ? row + stride : row;
    const double fx = px.fraction, fy = py.fraction;
    for (int c = 0; c < 3; ++c) {
        const double p00 = row[px.whole * 3 + c], p10 = row[right * 3 + c];
        const double p01 = below[px.whole * 3 + c], p11 = below[right * 3 + c];
        dest[c] = static_cast<uint8_t>(
            static_cast<int32_t>((p00 * (1.0 - fx) + p10 * fx) * (1.0 - fy) + (p01 * (1.0 - fx) + p11 * fx) * fy));
    }
}

namespace {

template <class T>
inline void BilinearRows(const T* row, const T* below, int32_t width, T* dest, double x, double y, int32_t iy)
{
    const EdgePosition px = TruncatedInside(x, width);
    double fy = y - iy;
    if (!(fy >= 0.0))
        fy = 0.0;
    else if (fy > 1.0)
        fy = 1.0;
    const int32_t right = px.whole + 1 < width ? px.whole + 1 : px.whole;
    const double fx = px.fraction;
    for (int c = 0; c < 4; ++c) {
        const double p00 = row[px.whole * 4 + c], p10 = row[right * 4 + c];
        const double p01 = below[px.whole * 4 + c], p11 = below[right * 4 + c];
        dest[c] = static_cast<T>(
            static_cast<int32_t>((p00 * (1.0 - fx) + p10 * fx) * (1.0 - fy) + (p01 * (1.0 - fx) + p11 * fx) * fy));
    }
}

}  // namespace

void InterpolateBilinearRows32(const uint8_t* row, const uint8_t* rowBelow, int32_t width, uint8_t* dest, double x,
                               double y, int32_t iy)
{
    BilinearRows(row, rowBelow, width, dest, x, y, iy);
}

void InterpolateBilinearRows64(const uint16_t* row, const uint16_t* rowBelow, int32_t width, uint16_t* dest, double x,
                               double y, int32_t iy)
{
    BilinearRows(row, rowBelow, width, dest, x, y, iy);
}

void InterpolateBilinearPerChannel24(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    BilinearPerChannel<uint8_t, 3>(rows, dest, width, height, xs, ys, kChannelPositions24, 255);
}

void InterpolateBilinearPerChannel32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    BilinearPerChannel<uint8_t, 4>(rows, dest, width, height, xs, ys, kChannelPositions32, 255);
}

void InterpolateBilinearPerChannel64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    BilinearPerChannel<uint16_t, 4>(rows, dest, width, height, xs, ys, kChannelPositions64, 65535);
}

float InterpolationCubicWeight(float distance)
{
    const float t = std::fabs(distance);
    if (t < 1.0f)
        return 1.0f - 2.0f * t * t + t * t * t;
    if (t < 2.0f)
        return 4.0f - 8.0f * t + 5.0f * t * t - t * t * t;
    return 0.0f;
}

void InterpolateBicubic8(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height, double x,
                         double y, int32_t useBackground, uint8_t background)
{
    const float bg[1] = {static_cast<float>(background)};
    const uint8_t bgExact[1] = {background};
    auto rowAt = [row0, stride](int, int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
    Bicubic<uint8_t, 1>(rowAt, dest, width, height, x, y, TruncatedWhole(y), useBackground != 0, bg, bgExact, -1,
                        false, 255);
}

void InterpolateBicubic24(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height, double x,
                          double y, int32_t useBackground, uint32_t background)
{
    const uint8_t bgExact[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                                static_cast<uint8_t>(background)};
    const float bg[3] = {static_cast<float>(bgExact[0]), static_cast<float>(bgExact[1]), static_cast<float>(bgExact[2])};
    auto rowAt = [row0, stride](int, int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
    Bicubic<uint8_t, 3>(rowAt, dest, width, height, x, y, TruncatedWhole(y), useBackground != 0, bg, bgExact, -1,
                        false, 255);
}

bool InterpolateBicubic32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height, double x, double y,
                          int32_t iy, int32_t useBackground, uint32_t background, int32_t skipIfTransparent)
{
    uint8_t bgExact[4];
    float bg[4];
    for (int c = 0; c < 4; ++c) {
        bgExact[c] = static_cast<uint8_t>(background >> (8 * c));
        bg[c] = bgExact[c];
    }
    auto rowAt = [rows](int i, int32_t) { return rows[i]; };
    return Bicubic<uint8_t, 4>(rowAt, dest, width, height, x, y, iy, useBackground != 0, bg, bgExact, 3,
                               skipIfTransparent != 0, 255);
}

bool InterpolateBicubic64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height, double x,
                          double y, int32_t iy, int32_t useBackground, uint64_t background,
                          int32_t skipIfTransparent)
{
    uint16_t bgExact[4];
    float bg[4];
    for (int c = 0; c < 4; ++c) {
        bgExact[c] = static_cast<uint16_t>(background >> (16 * c));
        bg[c] = bgExact[c];
    }
    auto rowAt = [rows](int i, int32_t) { return rows[i]; };
    return Bicubic<uint16_t, 4>(rowAt, dest, width, height, x, y, iy, useBackground != 0, bg, bgExact, 3,
                                skipIfTransparent != 0, 65535);
}

void InterpolateBicubicPerChannel24(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    auto rowOf = [row0, stride](int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
    BicubicPerChannel<uint8_t, 3>(rowOf, dest, width, height, xs, ys, kChannelPositions24, useBackground != 0,
                                  background, 1, 255);
}

void InterpolateBicubicPerChannel32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    auto rowOf = [rows](int32_t r) { return rows[r]; };
    BicubicPerChannel<uint8_t, 4>(rowOf, dest, width, height, xs, ys, kChannelPositions32, useBackground != 0,
                                  background, 1, 255);
}

void InterpolateBicubicPerChannel64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background)
{
    const double xs[3] = {xG, xR, xB}, ys[3] = {yG, yR, yB};
    auto rowOf = [rows](int32_t r) { return rows[r]; };
    BicubicPerChannel<uint16_t, 4>(rowOf, dest, width, height, xs, ys, kChannelPositions64, useBackground != 0,
                                   background, 256, 65535);
}

// ---- AVX2 members of the per-channel samplers ---------------------------------------------------
//
// Everything below is compiled for AVX2 and runs only behind ActiveIsa() == Isa::Avx2. The channels run
// in the lanes of one vector, each lane with its own position and the scalar members' operations
// in their order, so every lane gives the bits of its scalar channel.

#pragma GCC push_options
#pragma GCC target("avx2")

#include "imaging/filters/sample/PixelSamplerLanes.h"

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

#pragma GCC pop_options
