/*
 * Computes one output pixel from a source image at a fractional position, by quarter-step
 * blending, bilinear or bicubic interpolation, for layouts of 8, 24, 32 and 64 bits. The exported
 * functions turn their arguments into arrays, a row accessor and a background, then hand over to
 * templates shared by the pixel formats. Positions are truncated in the single-position samplers
 * but taken in the thread's rounding mode in the per-channel ones, where red, green and blue each
 * have a position. The bicubic templates take a fast path when all taps are well inside, and
 * otherwise a slower one that replaces outside taps and divides by the summed weights. No state is
 * kept between calls, but the bicubic and per-channel results depend on the rounding mode in
 * force.
 */
#include "imaging/filters/sample/PixelSamplers.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/sample/PixelSamplerTaps.h"

namespace {

// The whole part in the thread's rounding mode.
inline int32_t CurrentModeWhole(double v)
{
    // Written as a negated comparison so that a not-a-number, which fails every comparison, also
    // ends here instead of reaching the conversion.
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return ConvertInCurrentMode(v);
}

// A position of a sampler that has no taps outside the source: below 0 (or not a number) it is the
// first pixel; beyond the last pixel it is the last one, with no fraction.
struct EdgePosition {
    // From 0 to size - 1 for a source that is not empty, so it can index a row or column without
    // another check.
    int32_t whole;
    // At least 0 and below 1, so four times it truncates to 0 .. 3.
    double fraction;
};

// With size 10, -0.3 gives {0, 0}, 9.5 gives {9, 0.5} and 10.0 gives {9, 0}. The fraction survives
// on the last pixel, so callers must repeat that pixel as its own right or lower neighbour.
inline EdgePosition TruncatedInside(double v, int32_t size)
{
    if (!(v >= 0.0))
        return {0, 0.0};
    if (v >= static_cast<double>(size))
        return {size - 1, 0.0};
    // The two tests above leave v in 0 .. size, so the cast cannot overflow and truncation equals
    // the floor.
    const int32_t whole = static_cast<int32_t>(v);
    return {whole, v - whole};
}

// ---- quarter-pixel ------------------------------------------------------------------------------

template <int N>
inline void QuarterPixel(const uint8_t* row, const uint8_t* below, uint8_t* dest, int32_t width, int32_t ix,
                         uint32_t qx, uint32_t qy)
{
    // On the last column the right tap repeats the pixel itself, which keeps the read inside the
    // row whatever qx is.
    const int32_t right = ix < width - 1 ? ix + 1 : ix;
    // The four weights sum to 16, so the shift by 4 below divides by their sum and the result
    // needs no clamp. For qx = 1, qy = 2 they are 6, 2, 6, 2; with 100 in the left taps and 200 in
    // the right ones the total is 2000, giving 125. qx and qy must not exceed 4, since the
    // unsigned differences would wrap.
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
    // The fraction is cut down to quarters, not rounded: a position of 2.7 gives 2.8, hence step
    // 2.
    const uint32_t qx = static_cast<uint32_t>(4.0 * px.fraction);
    const uint32_t qy = static_cast<uint32_t>(4.0 * py.fraction);
    const uint8_t* row = row0 + static_cast<size_t>(py.whole) * stride;
    const uint8_t* below = py.whole < height - 1 ? row + stride : row;
    QuarterPixel<N>(row, below, dest, width, px.whole, qx, qy);
}

// ---- bicubic -----------------------------------------------------------------------------------

inline float Weight(double distance)
{
    // The distance is formed in double and narrowed afterwards, as CubicWeights4 does, so the edge
    // path and the interior path weigh a tap at the same distance alike.
    return InterpolationCubicWeight(static_cast<float>(distance));
}

// One bicubic sample at (x, y) with row iy; rowAt(i, r) gives the row of tap row i (absolute row r,
// already clamped into the source where the edge rule clamps it). alphaIndex < 0: no alpha test.
template <class T, int N, class RowAt>
inline bool Bicubic(RowAt rowAt, T* dest, int32_t width, int32_t height, double x, double y, int32_t iy,
                    bool useBackground, const float* background, const T* backgroundExact, int alphaIndex,
                    bool skipIfTransparent, int32_t maxValue)
{
    // Only the column is derived here. The row iy comes from the caller, because the samplers that
    // receive four row pointers must have chosen them for that same iy.
    const int32_t ix = TruncatedWhole(x);
    // The taps span ix - 1 .. ix + 2. The limit is one pixel tighter than they need, which leaves
    // room for the fourth byte that PixelLanes loads with a 3-channel pixel. With width 10, ix may
    // be 1 .. 5; a width or height of 5 or less has no interior.
    if (ix >= 1 && ix < width - 4 && iy >= 1 && iy < height - 4) {
        const __m128 wxv = CubicWeights4(x, ix - 1);
        const __m128 wyv = CubicWeights4(y, iy - 1);
        // One tap with zero alpha among the 16 is enough to give up, and dest is then left
        // unwritten. This is the only way to a false result: the edge path below makes no alpha
        // test.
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
        // Without a background, an outside column takes the pixel at the clamped centre column and
        // the weight of the centre tap. With width 10 and x = 9.25, columns 10 and 11 both read
        // column 9 at distance 0.25, weight 0.890625, so the column weights sum to 2.53125 and not
        // to 1.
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
        // Rows follow another rule than columns: an outside row is clamped and its weight is
        // measured from the clamped row. At y = -1.5, rows -2 and -1 both become row 0 at distance
        // 1.5, whereas at x = -1.5 the outside columns weigh as at distance 0.5.
        rows[i] = rowOut[i] && !useBackground ? Clamp(r, 0, height - 1) : r;
        wy[i] = Weight(y - rows[i]);
    }
    float sum[N] = {};
    float weights = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const bool backgroundRow = useBackground && rowOut[i];
        // The accessor must not be called for an outside row in background mode, since rows[i] was
        // left unclamped there.
        const T* row = backgroundRow ? nullptr : rowAt(i, rows[i]);
        for (int j = 0; j < 4; ++j) {
            const float w = wx[j] * wy[i];
            // Background taps count in the total too, so the division below mixes them with the
            // pixels in proportion.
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
    // Dividing by the total undoes the excess of repeated taps. The kernel has negative lobes, so
    // the quotient can still leave the channel's range and ToChannel has to clamp it.
    for (int c = 0; c < N; ++c)
        dest[c] = ToChannel<T>(sum[c] / weights, maxValue);
    return true;
}

// ---- per-channel -------------------------------------------------------------------------------

// Background components of the per-channel samplers from a COLORREF-layout value, channel order
// of the layout, each times scale.
template <int N>
inline void PerChannelBackground(uint32_t colour, const int* positions, int32_t scale, float* out,
                                 int32_t* exact)
{
    const int32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    const int32_t alpha = (colour >> 24) & 0xFF;
    for (int c = 0; c < N; ++c) {
        // Alpha shares green's position but not its colour: channel 3 is overwritten from the top
        // byte.
        int32_t v = positions[c] == kRed ? red : (positions[c] == kBlue ? blue : green);
        if (c == 3)
            v = alpha;
        // A scale of 256 moves a byte to the high half of a word, so 0x80 becomes 0x8000 and 255
        // becomes 65280.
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
        // Held to the source before conversion, with a not-a-number going to 0. A value between
        // width - 1 and width passes unchanged.
        if (!(x >= 0.0))
            x = 0.0;
        else if (x >= width)
            x = width - 1;
        if (!(y >= 0.0))
            y = 0.0;
        else if (y >= height)
            y = height - 1;
        // The rounding mode may carry the whole part past the end: with width 10, rounding to
        // nearest turns 9.7 into 10, which the clamp brings back to 9.
        const int32_t ix = Clamp(CurrentModeWhole(x), 0, width - 1);
        const int32_t iy = Clamp(CurrentModeWhole(y), 0, height - 1);
        // The fraction is relative to the rounded whole part, so it is negative when the mode
        // rounded up: 2.7 taken as 3 gives -0.3. The blend then extrapolates, which is why the
        // result is clamped below.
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
        // All three positions must be interior for the fast path; a single one near an edge sends
        // the whole pixel through the slower one.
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

    // These flags join the three positions: tap column or row k is marked as soon as it is outside
    // for one of them. In background mode a marked tap is background for all channels, so a pixel
    // whose blue position lies wholly outside to the right becomes background even if green is
    // inside.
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
            // In background mode the indices stay unclamped and may be outside; the joined flags
            // keep the sum below from reading through them.
            rows[p][k] = !useBackground && rowOut[p][k] ? Clamp(r, 0, height - 1) : r;
            wy[p][k] = Weight(ys[p] - rows[p][k]);
        }
    }
    // Each channel needs its own total, because its weights come from its own position.
    float sum[N] = {}, weights[N] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < N; ++c) {
                const int p = positions[c];
                const float w = wx[p][j] * wy[p][i];
                weights[c] += w;
                // The joined flags cover each position's own outside taps, so rowOf is reached
                // only with indices inside the source.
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

// Unlike InterpolateQuarterPixel24, row is already the row of y. Here y merely decides whether a
// row below exists, and the vertical step comes from quarterRowTerm.
void InterpolateQuarterPixel24Row(const uint8_t* row, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                                  double x, double y, int32_t quarterRowTerm)
{
    const EdgePosition px = TruncatedInside(x, width);
    const EdgePosition py = TruncatedInside(y, height);
    const uint32_t qx = static_cast<uint32_t>(4.0 * px.fraction);
    // The term counts in units of four per quarter step: 7 gives 1, 15 is held to 12 and gives 3,
    // and -5 gives 0. Without the clamp, 4 - qy could wrap in QuarterPixel.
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
        // The result is truncated, not rounded: halfway between 10 and 15 gives 12. The weights
        // are not negative and sum to 1, so no clamp is needed.
        dest[c] = static_cast<uint8_t>(
            static_cast<int32_t>((p00 * (1.0 - fx) + p10 * fx) * (1.0 - fy) + (p01 * (1.0 - fx) + p11 * fx) * fy));
    }
}

namespace {

// The caller supplies both rows, and below is read even when fy is 0, so it must be readable on
// the last row as well.
template <class T>
inline void BilinearRows(const T* row, const T* below, int32_t width, T* dest, double x, double y, int32_t iy)
{
    const EdgePosition px = TruncatedInside(x, width);
    // Measured from the caller's row and held to 0 .. 1: with iy = 4, y = 4.3 gives 0.3, 3.8 gives
    // row alone and 5.6 gives below alone. A not-a-number gives 0.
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
    // The arrays are ordered by kGreen, kRed, kBlue, while the parameters come as red, blue,
    // green. The bicubic per-channel functions take green, red, blue instead, so the arguments of
    // one family cannot be passed on to the other unchanged.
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

// CubicWeights4 and CubicWeights8 repeat these operations in this order; a change here must be
// made there too, or interior and edge pixels will differ. Halfway between pixels the distances
// 0.5 and 1.5 give 0.625 and -0.125, and the four taps sum to 1.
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
    // The stride is signed and widened before the product, so rows may also run towards lower
    // addresses from row0.
    auto rowAt = [row0, stride](int, int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
    Bicubic<uint8_t, 1>(rowAt, dest, width, height, x, y, TruncatedWhole(y), useBackground != 0, bg, bgExact, -1,
                        false, 255);
}

void InterpolateBicubic24(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height, double x,
                          double y, int32_t useBackground, uint32_t background)
{
    // Channel 0 comes from bits 16 .. 23, so 0x00112233 gives 0x11, 0x22, 0x33.
    // InterpolateBicubic32 below fills channel 0 from the lowest byte instead.
    const uint8_t bgExact[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                                static_cast<uint8_t>(background)};
    const float bg[3] = {static_cast<float>(bgExact[0]), static_cast<float>(bgExact[1]), static_cast<float>(bgExact[2])};
    auto rowAt = [row0, stride](int, int32_t r) { return row0 + static_cast<ptrdiff_t>(r) * stride; };
    Bicubic<uint8_t, 3>(rowAt, dest, width, height, x, y, TruncatedWhole(y), useBackground != 0, bg, bgExact, -1,
                        false, 255);
}

// rows holds four pointers, one per tap row iy - 1 .. iy + 2, not the whole image. Without a
// background, the pointers of outside rows must already lead to the clamped rows, since the
// weights assume that.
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
        // The background has 16 bits per channel here, unlike the per-channel 64-bit sampler,
        // which expands a 32-bit colour.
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
    // Here rows is indexed by absolute source row, in contrast to the four tap rows of
    // InterpolateBicubic32.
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
    // Positions follow a layout with red first, and the factor 256 scales the byte colour to
    // words.
    BicubicPerChannel<uint16_t, 4>(rowOf, dest, width, height, xs, ys, kChannelPositions64, useBackground != 0,
                                   background, 256, 65535);
}
