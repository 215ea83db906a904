#include "imaging/filters/sample/PixelSamplers.h"

#include "imaging/filters/framework/FilterMath.h"
#include "tests/filters/support/GuardedImage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using filtertest::GuardedImage;
using filtertest::GuardedRowTable;

// A target pixel with canaries on both sides.
template <class T, int N>
struct Target {
    T pixel[N + 2];
    Target() { std::fill(std::begin(pixel), std::end(pixel), static_cast<T>(0xA5A5)); }
    T* Dest() { return pixel + 1; }
    T operator[](int c) const { return pixel[1 + c]; }
    bool CanariesIntact() const
    {
        return pixel[0] == static_cast<T>(0xA5A5) && pixel[N + 1] == static_cast<T>(0xA5A5);
    }
    bool Untouched() const
    {
        for (const T& v : pixel)
            if (v != static_cast<T>(0xA5A5))
                return false;
        return true;
    }
};

// ---- reference formulas, in double -------------------------------------------------------------

// Negative positions are taken as 0 (the edge pixel).
template <class T, int N>
int32_t QuarterReference(const GuardedImage<T, N>& img, double x, double y, int c)
{
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
    const int32_t qx = static_cast<int32_t>(std::floor(4 * (x - ix))), qy = static_cast<int32_t>(std::floor(4 * (y - iy)));
    const int32_t rx = ix < img.Width() - 1 ? ix + 1 : ix, ry = iy < img.Height() - 1 ? iy + 1 : iy;
    const int32_t sum = (4 - qx) * (4 - qy) * img.At(ix, iy, c) + qx * (4 - qy) * img.At(rx, iy, c) +
                        (4 - qx) * qy * img.At(ix, ry, c) + qx * qy * img.At(rx, ry, c);
    return sum / 16;
}

template <class T, int N>
double BilinearReference(const GuardedImage<T, N>& img, double x, double y, int c)
{
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    const int32_t rx = ix + 1 < img.Width() ? ix + 1 : ix, ry = iy + 1 < img.Height() ? iy + 1 : iy;
    return (img.At(ix, iy, c) * (1 - fx) + img.At(rx, iy, c) * fx) * (1 - fy) +
           (img.At(ix, ry, c) * (1 - fx) + img.At(rx, ry, c) * fx) * fy;
}

double CubicReference(double d)
{
    const double t = std::fabs(d);
    if (t < 1)
        return 1 - 2 * t * t + t * t * t;
    if (t < 2)
        return 4 - 8 * t + 5 * t * t - t * t * t;
    return 0;
}

// The bicubic sample before conversion: taps ix - 1 .. ix + 2 (ix truncated toward zero), the
// interior unnormalised, the edges normalised by the sum of the weights, with either clamped
// taps or the background outside.
template <class T, int N>
double BicubicReference(const GuardedImage<T, N>& img, double x, double y, bool useBackground, double background,
                        int c)
{
    const int32_t w = img.Width(), h = img.Height();
    const int32_t ix = static_cast<int32_t>(std::trunc(x)), iy = static_cast<int32_t>(std::trunc(y));
    const bool interior = ix >= 1 && ix < w - 4 && iy >= 1 && iy < h - 4;
    double sum = 0, weights = 0;
    for (int32_t r = iy - 1; r <= iy + 2; ++r) {
        const bool rowOut = r < 0 || r >= h;
        const int32_t row = rowOut && !useBackground ? std::min(std::max(r, 0), h - 1) : r;
        const double wy = CubicReference(y - row);
        for (int32_t col = ix - 1; col <= ix + 2; ++col) {
            const bool colOut = col < 0 || col >= w;
            const double wx = CubicReference(colOut && !useBackground ? x - ix : x - col);
            const int32_t readCol = colOut ? std::min(std::max(ix, 0), w - 1) : col;
            const double v = useBackground && (rowOut || colOut) ? background : img.At(readCol, row, c);
            sum += wx * wy * v;
            weights += wx * wy;
        }
    }
    return interior ? sum : sum / weights;
}

// The value in single precision, to the nearest integer (ties to even) or, when down is set,
// toward negative infinity; then clamped to 0 .. max.
int32_t RoundClamp(double v, int32_t max, bool down = false)
{
    const float f = static_cast<float>(v);
    const double r = down ? std::floor(f) : std::nearbyint(f);
    return static_cast<int32_t>(std::min(std::max(r, 0.0), static_cast<double>(max)));
}

// ---- quarter-pixel -----------------------------------------------------------------------------

struct Position {
    double x, y;
};

// Positions of a 9 x 7 image: inside, on half and quarter steps, at the last column and row and
// between -0.5 and 0.
const Position kEdgePositions[] = {
    {0, 0},       {3, 2},      {3.5, 2},    {3.25, 2.75}, {3.75, 2.5}, {8, 6},     {8.75, 6.75},
    {8.75, 2.5},  {4.5, 6.75}, {-0.5, 3},   {-0.25, -0.5}, {2.5, -0.1}, {-0.01, 6.2}, {7.99, 5.5},
};

TEST(PixelSamplers, QuarterPixelFollowsTheIntegerWeightsAndReusesTheEdgePixel)
{
    GuardedImage<uint8_t, 3> rgb(9, 7);
    GuardedImage<uint8_t, 1> grey(9, 7);
    rgb.FillRandom(3, 255);
    grey.FillRandom(4, 255);
    for (bool atStart : {false, true}) {
        if (atStart) {
            rgb.PlaceAtStart();
            grey.PlaceAtStart();
        }
        for (const Position& p : kEdgePositions) {
            SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << p.y);
            Target<uint8_t, 3> t24;
            InterpolateQuarterPixel24(rgb.Bytes(), rgb.Stride(), t24.Dest(), 9, 7, p.x, p.y);
            Target<uint8_t, 1> t8;
            InterpolateQuarterPixel8(grey.Bytes(), grey.Stride(), t8.Dest(), 9, 7, p.x, p.y);
            EXPECT_TRUE(t24.CanariesIntact());
            EXPECT_TRUE(t8.CanariesIntact());
            EXPECT_EQ(t8[0], QuarterReference(grey, p.x, p.y, 0));
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(t24[c], QuarterReference(rgb, p.x, p.y, c));

            // The row member reads from row trunc(y) with the quarter-row term of its caller.
            const double y = std::max(p.y, 0.0);
            const int32_t iy = static_cast<int32_t>(y);
            const int32_t term = 4 * static_cast<int32_t>(4 * (y - iy));
            Target<uint8_t, 3> row;
            InterpolateQuarterPixel24Row(rgb.Bytes() + iy * rgb.Stride(), rgb.Stride(), row.Dest(), 9, 7, p.x, y,
                                         term);
            EXPECT_TRUE(row.CanariesIntact());
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[c], t24[c]);
        }
    }
}

TEST(PixelSamplers, QuarterPixelCopiesWholePositionsAndAveragesHalves)
{
    GuardedImage<uint8_t, 3> rgb(9, 7);
    rgb.FillRandom(5, 255);
    Target<uint8_t, 3> t;
    InterpolateQuarterPixel24(rgb.Bytes(), rgb.Stride(), t.Dest(), 9, 7, 4, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(t[c], rgb.At(4, 3, c));
    InterpolateQuarterPixel24(rgb.Bytes(), rgb.Stride(), t.Dest(), 9, 7, 4.5, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(t[c], (rgb.At(4, 3, c) + rgb.At(5, 3, c)) >> 1);
    InterpolateQuarterPixel24(rgb.Bytes(), rgb.Stride(), t.Dest(), 9, 7, 8.75, 6.75);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(t[c], rgb.At(8, 6, c));
}

// ---- bilinear ----------------------------------------------------------------------------------

TEST(PixelSamplers, BilinearTruncatesTheBlendAndStaysInside)
{
    GuardedImage<uint8_t, 3> rgb(9, 7);
    GuardedImage<uint8_t, 4> bgra(9, 7);
    GuardedImage<uint16_t, 4> wide(9, 7);
    rgb.FillRandom(6, 255);
    bgra.FillRandom(7, 255);
    wide.FillRandom(8, 65535);
    const Position extra[] = {{1.3, 2.7}, {6.1, 0.9}, {7.6, 5.35}};
    for (bool atStart : {false, true}) {
        if (atStart) {
            rgb.PlaceAtStart();
            bgra.PlaceAtStart();
            wide.PlaceAtStart();
        }
        std::vector<Position> positions(std::begin(kEdgePositions), std::end(kEdgePositions));
        positions.insert(positions.end(), std::begin(extra), std::end(extra));
        for (const Position& p : positions) {
            SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << p.y);
            Target<uint8_t, 3> t24;
            InterpolateBilinear24(rgb.Bytes(), rgb.Stride(), t24.Dest(), 9, 7, p.x, p.y);
            EXPECT_TRUE(t24.CanariesIntact());
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(t24[c], static_cast<int32_t>(BilinearReference(rgb, p.x, p.y, c)));

            const int32_t iy = static_cast<int32_t>(std::max(p.y, 0.0));
            const int32_t below = iy + 1 < 7 ? iy + 1 : iy;
            Target<uint8_t, 4> t32;
            InterpolateBilinearRows32(bgra.Row(iy), bgra.Row(below), 9, t32.Dest(), p.x, p.y, iy);
            Target<uint16_t, 4> t64;
            InterpolateBilinearRows64(wide.Row(iy), wide.Row(below), 9, t64.Dest(), p.x, p.y, iy);
            EXPECT_TRUE(t32.CanariesIntact());
            EXPECT_TRUE(t64.CanariesIntact());
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(t32[c], static_cast<int32_t>(BilinearReference(bgra, p.x, p.y, c)));
                EXPECT_EQ(t64[c], static_cast<int32_t>(BilinearReference(wide, p.x, p.y, c)));
            }
        }
    }
}

// Per-channel bilinear: each channel at its own position (quarter fractions keep the arithmetic
// exact, so the result does not depend on the rounding mode of the blend, only of the whole part).
TEST(PixelSamplers, BilinearPerChannelTakesEachChannelFromItsOwnPosition)
{
    GuardedImage<uint8_t, 3> rgb(9, 7);
    GuardedImage<uint8_t, 4> bgra(9, 7);
    GuardedImage<uint16_t, 4> wide(9, 7);
    rgb.FillRandom(9, 255);
    bgra.FillRandom(10, 255);
    wide.FillRandom(11, 65535, 64);
    const auto rgbRows = rgb.Rows();
    const auto bgraRows = bgra.Rows();
    const auto wideRows = wide.Rows();
    const Position red{2.25, 3.5}, blue{7.75, 6.25}, green{-0.25, 0.75};
    std::fesetround(FE_DOWNWARD);
    Target<uint8_t, 3> t24;
    InterpolateBilinearPerChannel24(rgbRows.data(), t24.Dest(), 9, 7, red.x, red.y, blue.x, blue.y, green.x, green.y);
    Target<uint8_t, 4> t32;
    InterpolateBilinearPerChannel32(bgraRows.data(), t32.Dest(), 9, 7, red.x, red.y, blue.x, blue.y, green.x,
                                    green.y);
    Target<uint16_t, 4> t64;
    InterpolateBilinearPerChannel64(wideRows.data(), t64.Dest(), 9, 7, red.x, red.y, blue.x, blue.y, green.x,
                                    green.y);
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(t24.CanariesIntact() && t32.CanariesIntact() && t64.CanariesIntact());
    auto at = [](const auto& img, const Position& p, int c) {
        return static_cast<int32_t>(BilinearReference(img, p.x, p.y, c));
    };
    EXPECT_EQ(t24[0], at(rgb, blue, 0));
    EXPECT_EQ(t24[1], at(rgb, green, 1));
    EXPECT_EQ(t24[2], at(rgb, red, 2));
    EXPECT_EQ(t32[0], at(bgra, blue, 0));
    EXPECT_EQ(t32[1], at(bgra, green, 1));
    EXPECT_EQ(t32[2], at(bgra, red, 2));
    EXPECT_EQ(t32[3], at(bgra, green, 3));
    EXPECT_EQ(t64[0], at(wide, red, 0));
    EXPECT_EQ(t64[1], at(wide, green, 1));
    EXPECT_EQ(t64[2], at(wide, blue, 2));
    EXPECT_EQ(t64[3], at(wide, green, 3));
}

// ---- bicubic -----------------------------------------------------------------------------------

TEST(PixelSamplers, CubicKernelValues)
{
    const struct {
        float d, w;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {0.5f, 0.625f}, {-0.5f, 0.625f}, {1.5f, -0.125f}, {0.25f, 0.890625f},
                 {1.75f, -0.046875f}, {2.5f, 0}, {-3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(InterpolationCubicWeight(c.d), c.w) << c.d;
    for (float f : {0.1f, 0.37f, 0.5f, 0.93f}) {
        const float sum = InterpolationCubicWeight(1 + f) + InterpolationCubicWeight(f) +
                          InterpolationCubicWeight(1 - f) + InterpolationCubicWeight(2 - f);
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << f;
    }
}

// Positions on quarter steps keep every weight and product exact in single precision, so the
// formula evaluated in double gives the sampler's value to the bit. The table covers the interior,
// every edge, positions below 0 and positions far outside, on a 12 x 10 image.
const Position kBicubicPositions[] = {
    {5, 4},       {5.25, 4.75},  {1, 1},     {6.75, 4.5},  {7.5, 5.25},  {0, 0},        {0.25, 0.5},
    {-0.25, 3.5}, {-0.5, -0.25}, {-1.75, 2}, {11, 9},      {11.75, 9.5}, {10.5, 8.25},  {3.5, 9.75},
    {12.5, 4},    {13.25, 10.5}, {-3, -3},   {40.5, 2.25}, {2.5, -7.75}, {-2.25, 11.5}, {8, 6.5},
};

template <class T, int N, class Sample>
void CheckBicubic(int32_t max, int32_t step, const uint64_t background, Sample sample)
{
    GuardedImage<T, N> img(12, 10);
    img.FillRandom(12 + N, max, step);
    for (bool atStart : {false, true}) {
        if (atStart)
            img.PlaceAtStart();
        for (int useBackground = 0; useBackground < 2; ++useBackground)
            for (const Position& p : kBicubicPositions) {
                SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << p.y << " background " << useBackground);
                Target<T, N> t;
                sample(img, t.Dest(), p.x, p.y, useBackground);
                EXPECT_TRUE(t.CanariesIntact());
                for (int c = 0; c < N; ++c) {
                    // Clamped taps far above or below the source have no weight at all: no value.
                    if (!useBackground && std::isnan(BicubicReference(img, p.x, p.y, false, 0, c)))
                        continue;
                    const int32_t shift = N == 4 && sizeof(T) == 2 ? 16 : 8;
                    const int32_t channel = N == 3 ? 2 - c : c;  // the 24-bit background is a COLORREF
                    const double bg = static_cast<double>((background >> (shift * channel)) & max);
                    EXPECT_EQ(t[c], RoundClamp(BicubicReference(img, p.x, p.y, useBackground != 0, bg, c), max))
                        << "channel " << c;
                }
            }
    }
}

// The four rows a caller hands the 32- and 64-bit members: iy - 1 .. iy + 2, each clamped into the
// source unless all four are inside with room below.
template <class T, int N>
std::vector<const T*> FourRows(const GuardedImage<T, N>& img, int32_t iy)
{
    std::vector<const T*> rows;
    for (int i = -1; i <= 2; ++i) {
        const int32_t r = iy - 1 >= 0 && iy - 1 < img.Height() - 4 ? iy + i : std::min(std::max(iy + i, 0), img.Height() - 1);
        rows.push_back(img.Row(r));
    }
    return rows;
}

TEST(PixelSamplers, BicubicMatchesTheFormulaInsideAtTheEdgesAndOutside)
{
    CheckBicubic<uint8_t, 1>(255, 1, 0x5A, [](const auto& img, uint8_t* dest, double x, double y, int bg) {
        InterpolateBicubic8(img.Bytes(), static_cast<int32_t>(img.Stride()), dest, 12, 10, x, y, bg, 0x5A);
    });
    CheckBicubic<uint8_t, 3>(255, 1, 0x102030, [](const auto& img, uint8_t* dest, double x, double y, int bg) {
        InterpolateBicubic24(img.Bytes(), static_cast<int32_t>(img.Stride()), dest, 12, 10, x, y, bg, 0x102030);
    });
    CheckBicubic<uint8_t, 4>(255, 1, 0x40302010, [](const auto& img, uint8_t* dest, double x, double y, int bg) {
        const int32_t iy = static_cast<int32_t>(std::trunc(y));
        const auto rows = FourRows(img, iy);
        EXPECT_TRUE(InterpolateBicubic32(rows.data(), dest, 12, 10, x, y, iy, bg, 0x40302010, 0));
    });
    CheckBicubic<uint16_t, 4>(65535, 64, 0x4000300020001000ull,
                              [](const auto& img, uint16_t* dest, double x, double y, int bg) {
                                  const int32_t iy = static_cast<int32_t>(std::trunc(y));
                                  const auto rows = FourRows(img, iy);
                                  EXPECT_TRUE(InterpolateBicubic64(rows.data(), dest, 12, 10, x, y, iy, bg,
                                                                   0x4000300020001000ull, 0));
                              });
}

// The interior formula in single precision, as written: weights from the double distances, rows
// outer and columns inner, sum += (wx * wy) * pixel, converted to the nearest (ties to even).
template <class T, int N>
int32_t InteriorSingle(const GuardedImage<T, N>& img, double x, double y, int c, int32_t max)
{
    const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    float sum = 0.0f;
    for (int32_t r = iy - 1; r <= iy + 2; ++r)
        for (int32_t col = ix - 1; col <= ix + 2; ++col) {
            const float wx = InterpolationCubicWeight(static_cast<float>(x - col));
            const float wy = InterpolationCubicWeight(static_cast<float>(y - r));
            sum += wx * wy * static_cast<float>(img.At(col, r, c));
        }
    return static_cast<int32_t>(std::min(std::max(std::nearbyint(sum), 0.0f), static_cast<float>(max)));
}

// Inside the source at arbitrary positions the samplers give the single-precision formula to the
// bit, for every depth.
TEST(PixelSamplers, BicubicInteriorIsTheSinglePrecisionSum)
{
    GuardedImage<uint8_t, 1> grey(40, 30);
    GuardedImage<uint8_t, 3> rgb(40, 30);
    GuardedImage<uint8_t, 4> bgra(40, 30);
    GuardedImage<uint16_t, 4> wide(40, 30);
    grey.FillRandom(51, 255);
    rgb.FillRandom(52, 255);
    bgra.FillRandom(53, 255);
    wide.FillRandom(54, 65535);
    std::mt19937 rng(55);
    std::uniform_real_distribution<double> along(1.0, 35.999), down(1.0, 25.999);
    for (int k = 0; k < 400; ++k) {
        const double x = along(rng), y = down(rng);
        const int32_t iy = static_cast<int32_t>(y);
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        Target<uint8_t, 1> t8;
        InterpolateBicubic8(grey.Bytes(), static_cast<int32_t>(grey.Stride()), t8.Dest(), 40, 30, x, y, 0, 0);
        ASSERT_EQ(t8[0], InteriorSingle(grey, x, y, 0, 255));
        Target<uint8_t, 3> t24;
        InterpolateBicubic24(rgb.Bytes(), static_cast<int32_t>(rgb.Stride()), t24.Dest(), 40, 30, x, y, 1, 0);
        const auto rows32 = FourRows(bgra, iy);
        Target<uint8_t, 4> t32;
        ASSERT_TRUE(InterpolateBicubic32(rows32.data(), t32.Dest(), 40, 30, x, y, iy, 0, 0, 0));
        const auto rows64 = FourRows(wide, iy);
        Target<uint16_t, 4> t64;
        ASSERT_TRUE(InterpolateBicubic64(rows64.data(), t64.Dest(), 40, 30, x, y, iy, 0, 0, 0));
        ASSERT_TRUE(t8.CanariesIntact() && t24.CanariesIntact() && t32.CanariesIntact() && t64.CanariesIntact());
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(t24[c], InteriorSingle(rgb, x, y, c, 255)) << c;
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(t32[c], InteriorSingle(bgra, x, y, c, 255)) << c;
            ASSERT_EQ(t64[c], InteriorSingle(wide, x, y, c, 65535)) << c;
        }
    }
}

TEST(PixelSamplers, BicubicKeepsAConstantAndGivesTheBackgroundFarOutside)
{
    GuardedImage<uint8_t, 3> img(12, 10);
    img.FillConstant(77);
    const Position inside[] = {{5.3, 4.1}, {0.2, 0.7}, {11.9, 9.6}, {-0.4, 5.55}, {10.9, 0.01}};
    for (const Position& p : inside) {
        Target<uint8_t, 3> t;
        InterpolateBicubic24(img.Bytes(), static_cast<int32_t>(img.Stride()), t.Dest(), 12, 10, p.x, p.y, 0, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t[c], 77) << p.x << " " << p.y;
    }
    const Position outside[] = {{-3.3, 4}, {14.1, 5.5}, {5, -3.7}, {6.6, 12.2}, {1e12, 3}, {NAN, 2}};
    for (int mode : {FE_TONEAREST, FE_DOWNWARD}) {
        std::fesetround(mode);
        for (const Position& p : outside) {
            Target<uint8_t, 3> t;
            InterpolateBicubic24(img.Bytes(), static_cast<int32_t>(img.Stride()), t.Dest(), 12, 10, p.x, p.y, 1,
                                 0x0A0B0C);
            EXPECT_EQ(t[0], 0x0A);
            EXPECT_EQ(t[1], 0x0B);
            EXPECT_EQ(t[2], 0x0C);
        }
    }
    std::fesetround(FE_TONEAREST);
}

// A row 3, 81, 81, 3 sampled half-way gives 100.5; 2, 81, 81, 2 gives 100.75; 4, 82, 82, 4 gives
// 101.5. Overshoot at a hard edge leaves the channel range and is clamped.
TEST(PixelSamplers, BicubicConvertsInTheCurrentRoundingModeAndClamps)
{
    const struct {
        int a, b;
        int nearest, downward;
    } cases[] = {{3, 81, 100, 100}, {2, 81, 101, 100}, {4, 82, 102, 101}, {255, 0, 0, 0}, {0, 255, 255, 255}};
    for (const auto& c : cases) {
        GuardedImage<uint8_t, 1> img(12, 10);
        img.FillConstant(c.a);
        for (int y = 0; y < 10; ++y) {
            img.At(4, y, 0) = static_cast<uint8_t>(c.b);
            img.At(5, y, 0) = static_cast<uint8_t>(c.b);
        }
        for (int mode : {FE_TONEAREST, FE_DOWNWARD}) {
            std::fesetround(mode);
            Target<uint8_t, 1> t;
            InterpolateBicubic8(img.Bytes(), static_cast<int32_t>(img.Stride()), t.Dest(), 12, 10, 4.5, 4, 0, 0);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(t[0], mode == FE_TONEAREST ? c.nearest : c.downward) << c.a << " " << c.b;
        }
    }
}

TEST(PixelSamplers, BicubicSkipsInteriorSamplesNextToTransparency)
{
    GuardedImage<uint8_t, 4> img(12, 10);
    img.FillConstant(200);
    img.At(6, 5, 3) = 0;  // inside the taps of (5.5, 4.5): columns 4..7, rows 3..6
    const auto rows = FourRows(img, 4);
    Target<uint8_t, 4> t;
    EXPECT_FALSE(InterpolateBicubic32(rows.data(), t.Dest(), 12, 10, 5.5, 4.5, 4, 0, 0, 1));
    EXPECT_TRUE(t.Untouched());
    // Without the flag, or on the edge path, the sample is made.
    EXPECT_TRUE(InterpolateBicubic32(rows.data(), t.Dest(), 12, 10, 5.5, 4.5, 4, 0, 0, 0));
    EXPECT_FALSE(t.Untouched());
    img.At(1, 1, 3) = 0;
    const auto edgeRows = FourRows(img, 0);
    Target<uint8_t, 4> edge;
    EXPECT_TRUE(InterpolateBicubic32(edgeRows.data(), edge.Dest(), 12, 10, 0.5, 0.5, 0, 0, 0, 1));

    GuardedImage<uint16_t, 4> wide(12, 10);
    wide.FillConstant(40000);
    wide.At(4, 3, 3) = 0;
    const auto wideRows = FourRows(wide, 4);
    Target<uint16_t, 4> t64;
    EXPECT_FALSE(InterpolateBicubic64(wideRows.data(), t64.Dest(), 12, 10, 5.5, 4.5, 4, 0, 0, 1));
    EXPECT_TRUE(t64.Untouched());
}

// ---- per-channel bicubic -----------------------------------------------------------------------

// With the three positions equal, and whole parts taken toward negative infinity as the callers
// run them, a per-channel sample is the single-position sample, edges and background included.
TEST(PixelSamplers, BicubicPerChannelWithOnePositionIsTheBicubicSample)
{
    GuardedImage<uint8_t, 3> rgb(12, 10);
    GuardedImage<uint8_t, 4> bgra(12, 10);
    GuardedImage<uint16_t, 4> wide(12, 10);
    rgb.FillRandom(21, 255);
    bgra.FillRandom(22, 255);
    wide.FillRandom(23, 65535, 64);
    const auto bgraRows = bgra.Rows();
    const auto wideRows = wide.Rows();
    std::fesetround(FE_DOWNWARD);
    for (int bg = 0; bg < 2; ++bg)
        for (const Position& p : kBicubicPositions) {
            if (p.x < 0 || p.y < 0)
                continue;  // whole parts by truncation and by the floor differ there
            SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << p.y << " background " << bg);
            Target<uint8_t, 3> a24, b24;
            InterpolateBicubicPerChannel24(rgb.Bytes(), static_cast<int32_t>(rgb.Stride()), a24.Dest(), 12, 10, p.x,
                                           p.y, p.x, p.y, p.x, p.y, bg, 0x405060);
            InterpolateBicubic24(rgb.Bytes(), static_cast<int32_t>(rgb.Stride()), b24.Dest(), 12, 10, p.x, p.y, bg,
                                 0x405060);
            const int32_t iy = static_cast<int32_t>(p.y);
            Target<uint8_t, 4> a32, b32;
            InterpolateBicubicPerChannel32(bgraRows.data(), a32.Dest(), 12, 10, p.x, p.y, p.x, p.y, p.x, p.y, bg,
                                           0x80405060);
            const auto rows = FourRows(bgra, iy);
            InterpolateBicubic32(rows.data(), b32.Dest(), 12, 10, p.x, p.y, iy, bg, 0x80605040, 0);
            Target<uint16_t, 4> a64, b64;
            InterpolateBicubicPerChannel64(wideRows.data(), a64.Dest(), 12, 10, p.x, p.y, p.x, p.y, p.x, p.y, bg,
                                           0x80405060);
            const auto rows64 = FourRows(wide, iy);
            InterpolateBicubic64(rows64.data(), b64.Dest(), 12, 10, p.x, p.y, iy, bg, 0x8000400050006000ull, 0);
            EXPECT_TRUE(a24.CanariesIntact() && a32.CanariesIntact() && a64.CanariesIntact());
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(a24[c], b24[c]) << c;
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(a32[c], b32[c]) << c;
                EXPECT_EQ(a64[c], b64[c]) << c;
            }
        }
    std::fesetround(FE_TONEAREST);
}

// Inside the source the channels do not mix: each is the bicubic sample at its own position.
TEST(PixelSamplers, BicubicPerChannelSamplesEachChannelAtItsPosition)
{
    GuardedImage<uint8_t, 3> rgb(12, 10);
    GuardedImage<uint16_t, 4> wide(12, 10);
    rgb.FillRandom(31, 255);
    wide.FillRandom(32, 65535, 64);
    const auto wideRows = wide.Rows();
    const Position green{5.25, 4.5}, red{2.75, 1.25}, blue{6.5, 5.75};
    std::fesetround(FE_DOWNWARD);
    Target<uint8_t, 3> t24;
    InterpolateBicubicPerChannel24(rgb.Bytes(), static_cast<int32_t>(rgb.Stride()), t24.Dest(), 12, 10, green.x,
                                   green.y, red.x, red.y, blue.x, blue.y, 0, 0);
    Target<uint16_t, 4> t64;
    InterpolateBicubicPerChannel64(wideRows.data(), t64.Dest(), 12, 10, green.x, green.y, red.x, red.y, blue.x,
                                   blue.y, 0, 0);
    std::fesetround(FE_TONEAREST);
    auto at = [](const auto& img, const Position& p, int c, int32_t max) {
        return RoundClamp(BicubicReference(img, p.x, p.y, false, 0, c), max, true);
    };
    EXPECT_EQ(t24[0], at(rgb, blue, 0, 255));
    EXPECT_EQ(t24[1], at(rgb, green, 1, 255));
    EXPECT_EQ(t24[2], at(rgb, red, 2, 255));
    EXPECT_EQ(t64[0], at(wide, red, 0, 65535));
    EXPECT_EQ(t64[1], at(wide, green, 1, 65535));
    EXPECT_EQ(t64[2], at(wide, blue, 2, 65535));
    EXPECT_EQ(t64[3], at(wide, green, 3, 65535));
}

// Positions near and past every edge, taken in both rounding modes: no read leaves the image
// (the guard pages would fault).
TEST(PixelSamplers, PerChannelSamplersReadOnlyInsideTheSource)
{
    GuardedImage<uint8_t, 3> rgb(12, 10);
    GuardedImage<uint8_t, 4> bgra(12, 10);
    GuardedImage<uint16_t, 4> wide(12, 10);
    rgb.FillRandom(41, 255);
    bgra.FillRandom(42, 255);
    wide.FillRandom(43, 65535);
    const double xs[] = {-0.75, -0.5, -0.2, 0, 11, 11.4, 11.6, 11.99, 12.3, -5};
    const double ys[] = {-0.75, -0.3, 0, 9, 9.5, 9.9, 10.2, 15};
    for (bool atStart : {false, true}) {
        if (atStart) {
            rgb.PlaceAtStart();
            bgra.PlaceAtStart();
            wide.PlaceAtStart();
        }
        const auto rgbRows = rgb.Rows();
        const auto bgraRows = bgra.Rows();
        const auto wideRows = wide.Rows();
        for (int mode : {FE_TONEAREST, FE_DOWNWARD}) {
            std::fesetround(mode);
            for (double x : xs)
                for (double y : ys)
                    for (int bg = 0; bg < 2; ++bg) {
                        Target<uint8_t, 3> a, b;
                        Target<uint8_t, 4> c, d;
                        Target<uint16_t, 4> e, f;
                        InterpolateBilinearPerChannel24(rgbRows.data(), a.Dest(), 12, 10, x, y, 1, 1, 5.5, y);
                        InterpolateBilinearPerChannel32(bgraRows.data(), c.Dest(), 12, 10, 2, 2, x, y, x, 3);
                        InterpolateBilinearPerChannel64(wideRows.data(), e.Dest(), 12, 10, x, y, x, y, x, y);
                        InterpolateBicubicPerChannel24(rgb.Bytes(), static_cast<int32_t>(rgb.Stride()), b.Dest(), 12,
                                                       10, x, y, 5, 5, x, 4, bg, 0x112233);
                        InterpolateBicubicPerChannel32(bgraRows.data(), d.Dest(), 12, 10, 5, y, x, y, 4, 4, bg, 0);
                        InterpolateBicubicPerChannel64(wideRows.data(), f.Dest(), 12, 10, x, y, x, y, x, y, bg, 0);
                        EXPECT_TRUE(a.CanariesIntact() && b.CanariesIntact() && c.CanariesIntact() &&
                                    d.CanariesIntact() && e.CanariesIntact() && f.CanariesIntact());
                    }
        }
        std::fesetround(FE_TONEAREST);
    }
}

// One comparison sample of the AVX2 samplers against the scalar ones: the images, the sample's
// rounding mode (the body sets it around its calls only) and its number.
struct VectorCase {
    const GuardedImage<uint8_t, 3>& rgb;
    const GuardedImage<uint8_t, 4>& bgra;
    const GuardedRowTable<uint8_t, 3>& rgbRows;
    const GuardedRowTable<uint8_t, 4>& bgraRows;
    int32_t w, h;
    int mode;
    int k;
};

// Runs body(sample, rng) over guarded 24- and 32-bit images of odd sizes (one too small for any
// bicubic interior), of random pixels and of only 0 and 255 (overshoots clamp, alpha 0 next to
// interior samples), placed against either guard page (their tables of row pointers too), in
// three rounding modes, 600 samples each; stops at the first fatal failure.
template <class Body>
void ForEachVectorCase(uint32_t seed, Body body)
{
    const struct {
        int32_t w, h, step;
    } images[] = {{13, 11, 1}, {9, 8, 255}, {5, 6, 1}};
    for (const auto& size : images) {
        GuardedImage<uint8_t, 3> rgb(size.w, size.h);
        GuardedImage<uint8_t, 4> bgra(size.w, size.h);
        rgb.FillRandom(seed + size.w, 255, size.step);
        bgra.FillRandom(seed + 1 + size.w, 255, size.step);
        std::mt19937 rng(seed + 2 + size.w);
        GuardedRowTable<uint8_t, 3> rgbRows(rgb);
        GuardedRowTable<uint8_t, 4> bgraRows(bgra);
        for (bool atStart : {false, true}) {
            if (atStart) {
                rgb.PlaceAtStart();
                bgra.PlaceAtStart();
                rgbRows.PlaceAtStart(rgb);
                bgraRows.PlaceAtStart(bgra);
            }
            for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD})
                for (int k = 0; k < 600; ++k) {
                    body(VectorCase{rgb, bgra, rgbRows, bgraRows, size.w, size.h, mode, k}, rng);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        }
    }
}

template <class T, int N>
bool SameTarget(const Target<T, N>& one, const Target<T, N>& other)
{
    return std::equal(std::begin(one.pixel), std::end(one.pixel), std::begin(other.pixel));
}

// The AVX2 per-channel members against the scalar ones, pixel and canaries: three independent
// positions per sample from a few pixels outside to a few past the far edge, whole and half
// positions, far and not-a-number ones, with and without background.
TEST(PixelSamplers, VectorPerChannelSamplersMatchTheScalarOnes)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(51, [](const VectorCase& c, std::mt19937& rng) {
        std::uniform_real_distribution<double> across(-3.0, c.w + 3.0), down(-3.0, c.h + 3.0);
        const double special[] = {0.0, 0.5, 1.0, 1.5, c.w - 5.0, c.w - 4.5, c.w - 1.0, c.w - 0.5,
                                  static_cast<double>(c.w), 1e12, -1e12, std::nan("")};
        double x[3], y[3];
        for (int p = 0; p < 3; ++p) {
            // Mostly near one another, as the channels of one pixel are; now and then a special
            // value for one coordinate.
            x[p] = p == 0 ? across(rng) : x[0] + (across(rng) - c.w / 2.0) * 0.2;
            y[p] = p == 0 ? down(rng) : y[0] + (down(rng) - c.h / 2.0) * 0.2;
            if (rng() % 8 == 0)
                x[p] = special[rng() % 12];
            if (rng() % 8 == 0)
                y[p] = special[rng() % 12] * c.h / c.w;
        }
        const int32_t bg = static_cast<int32_t>(c.k & 1);
        const int32_t stride = static_cast<int32_t>(c.rgb.Stride());
        std::fesetround(c.mode);
        Target<uint8_t, 3> a24, b24, c24, d24;
        Target<uint8_t, 4> a32, b32, c32, d32;
        // Bilinear positions are red, blue, green; bicubic ones green, red, blue.
        InterpolateBilinearPerChannel24(c.rgbRows.data(), a24.Dest(), c.w, c.h, x[1], y[1], x[2], y[2], x[0], y[0]);
        InterpolateBilinearPerChannel24Avx2(c.rgbRows.data(), b24.Dest(), c.w, c.h, x[1], y[1], x[2], y[2], x[0],
                                            y[0]);
        InterpolateBilinearPerChannel32(c.bgraRows.data(), a32.Dest(), c.w, c.h, x[1], y[1], x[2], y[2], x[0], y[0]);
        InterpolateBilinearPerChannel32Avx2(c.bgraRows.data(), b32.Dest(), c.w, c.h, x[1], y[1], x[2], y[2], x[0],
                                            y[0]);
        InterpolateBicubicPerChannel24(c.rgb.Bytes(), stride, c24.Dest(), c.w, c.h, x[0], y[0], x[1], y[1], x[2], y[2],
                                       bg, 0x80112233);
        InterpolateBicubicPerChannel24Avx2(c.rgb.Bytes(), stride, d24.Dest(), c.w, c.h, x[0], y[0], x[1], y[1], x[2],
                                           y[2], bg, 0x80112233);
        InterpolateBicubicPerChannel32(c.bgraRows.data(), c32.Dest(), c.w, c.h, x[0], y[0], x[1], y[1], x[2], y[2], bg,
                                       0x80112233);
        InterpolateBicubicPerChannel32Avx2(c.bgraRows.data(), d32.Dest(), c.w, c.h, x[0], y[0], x[1], y[1], x[2], y[2],
                                           bg, 0x80112233);
        std::fesetround(FE_TONEAREST);
        ASSERT_TRUE(SameTarget(a24, b24) && SameTarget(a32, b32) && SameTarget(c24, d24) && SameTarget(c32, d32))
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " positions (" << x[0] << ", " << y[0]
            << ") (" << x[1] << ", " << y[1] << ") (" << x[2] << ", " << y[2] << ")";
    });
}

// The AVX2 member of the 64-bit per-channel bicubic sampler against the scalar one: guarded images
// of odd sizes (one too small for an interior), random and extreme samples, positions inside, at
// the edges, far outside and not a number, three rounding modes, with and without background.
TEST(PixelSamplers, VectorPerChannelBicubic64MatchesTheScalarOne)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    const struct {
        int32_t w, h, step;
    } images[] = {{13, 11, 1}, {9, 8, 65535}, {5, 6, 1}};
    for (const auto& size : images) {
        GuardedImage<uint16_t, 4> wide(size.w, size.h);
        wide.FillRandom(77 + size.w, 65535, size.step);
        GuardedRowTable<uint16_t, 4> rows(wide);
        std::mt19937 rng(78 + size.w);
        std::uniform_real_distribution<double> across(-3.0, size.w + 3.0), down(-3.0, size.h + 3.0);
        const double special[] = {0.0, 0.5, 1.0, 1.5, size.w - 5.0, size.w - 4.5, size.w - 1.0,
                                  static_cast<double>(size.w), 1e12, -1e12, std::nan("")};
        for (bool atStart : {false, true}) {
            if (atStart) {
                wide.PlaceAtStart();
                rows.PlaceAtStart(wide);
            }
            for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD})
                for (int k = 0; k < 600; ++k) {
                    double x[3], y[3];
                    for (int p = 0; p < 3; ++p) {
                        x[p] = p == 0 ? across(rng) : x[0] + (across(rng) - size.w / 2.0) * 0.2;
                        y[p] = p == 0 ? down(rng) : y[0] + (down(rng) - size.h / 2.0) * 0.2;
                        if (rng() % 8 == 0)
                            x[p] = special[rng() % 11];
                    }
                    Target<uint16_t, 4> scalar, vector;
                    std::fesetround(mode);
                    InterpolateBicubicPerChannel64(rows.data(), scalar.Dest(), size.w, size.h, x[0], y[0], x[1], y[1],
                                                   x[2], y[2], k & 1, 0x80112233);
                    InterpolateBicubicPerChannel64Avx2(rows.data(), vector.Dest(), size.w, size.h, x[0], y[0], x[1],
                                                       y[1], x[2], y[2], k & 1, 0x80112233);
                    std::fesetround(FE_TONEAREST);
                    ASSERT_TRUE(SameTarget(scalar, vector))
                        << size.w << "x" << size.h << " mode " << mode << " sample " << k << " positions (" << x[0]
                        << ", " << y[0] << ") (" << x[1] << ", " << y[1] << ") (" << x[2] << ", " << y[2] << ")";
                }
        }
    }
}

// Runs the AVX2 per-channel bilinear row members on count pixels of the position planes (red,
// blue, green) and the scalar one-pixel members pixel by pixel, each into its row between
// canaries, in the case's rounding mode; true when both rows are the same.
bool BilinearRowsMatchOnePixelMembers(const VectorCase& c, const std::vector<double> (&xs)[3],
                                      const std::vector<double> (&ys)[3], int count)
{
    constexpr uint8_t kCanary = 0xA5;
    std::vector<uint8_t> row24(static_cast<size_t>(count) * 3 + 2, kCanary), one24 = row24;
    std::vector<uint8_t> row32(static_cast<size_t>(count) * 4 + 2, kCanary), one32 = row32;
    std::fesetround(c.mode);
    InterpolateBilinearPerChannelRow24Avx2(c.rgbRows.data(), row24.data() + 1, c.w, c.h, xs[0].data(), ys[0].data(),
                                           xs[1].data(), ys[1].data(), xs[2].data(), ys[2].data(), count);
    InterpolateBilinearPerChannelRow32Avx2(c.bgraRows.data(), row32.data() + 1, c.w, c.h, xs[0].data(), ys[0].data(),
                                           xs[1].data(), ys[1].data(), xs[2].data(), ys[2].data(), count);
    for (int i = 0; i < count; ++i) {
        InterpolateBilinearPerChannel24(c.rgbRows.data(), one24.data() + 1 + 3 * i, c.w, c.h, xs[0][i], ys[0][i],
                                        xs[1][i], ys[1][i], xs[2][i], ys[2][i]);
        InterpolateBilinearPerChannel32(c.bgraRows.data(), one32.data() + 1 + 4 * i, c.w, c.h, xs[0][i], ys[0][i],
                                        xs[1][i], ys[1][i], xs[2][i], ys[2][i]);
    }
    std::fesetround(FE_TONEAREST);
    return row24 == one24 && row32 == one32;
}

// The AVX2 row members of the per-channel bilinear samplers against the scalar one-pixel members:
// rows of 1 to 11 pixels (whole groups of four and every remainder) with the positions of the test
// above, not-a-number and far ones included, written between canaries.
TEST(PixelSamplers, VectorBilinearRowMembersMatchTheOnePixelMembers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(71, [](const VectorCase& c, std::mt19937& rng) {
        std::uniform_real_distribution<double> across(-3.0, c.w + 3.0), down(-3.0, c.h + 3.0);
        const double special[] = {0.0, 0.5, 1.0, c.w - 1.0, c.w - 0.5, static_cast<double>(c.w),
                                  c.w + 0.25, 1e12, -1e12, -0.25, std::nan("")};
        const int count = 1 + c.k % 11;
        // Position planes in the order red, blue, green.
        std::vector<double> xs[3], ys[3];
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < count; ++i) {
                double x = across(rng), y = down(rng);
                if (rng() % 8 == 0)
                    x = special[rng() % 11];
                if (rng() % 8 == 0)
                    y = special[rng() % 11] * c.h / c.w;
                xs[p].push_back(x);
                ys[p].push_back(y);
            }
        ASSERT_TRUE(BilinearRowsMatchOnePixelMembers(c, xs, ys, count))
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " of " << count << " pixels";
    });
}

// The same on rows whose groups of four lie inside the source with all their taps most of the time
// (the row members read those taps two at a time): the channels' positions near one another, now
// and then one on the last column or row that still has a right or lower neighbour, just past it,
// at the last pixel, at 0 or -0, just below 0, far or not a number.
TEST(PixelSamplers, VectorBilinearRowMembersMatchOnInteriorRuns)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(91, [](const VectorCase& c, std::mt19937& rng) {
        std::uniform_real_distribution<double> insideX(0.0, std::max(0.0, c.w - 3.0));
        std::uniform_real_distribution<double> insideY(0.0, std::max(0.0, c.h - 2.0));
        std::uniform_real_distribution<double> jitter(-0.4, 0.4);
        const double tiny = 1e-9;
        const double specialX[] = {c.w - 3.0, c.w - 3.0 + tiny, c.w - 2.0 - tiny, c.w - 2.0, c.w - 2.0 + tiny,
                                   c.w - 1.0, 0.0, -0.0, -tiny, 1e12, std::nan(""), -std::nan("")};
        const double specialY[] = {c.h - 2.0, c.h - 2.0 + tiny, c.h - 1.0 - tiny, c.h - 1.0, 0.0, -0.0, -tiny,
                                   -1e12, std::nan(""), -std::nan("")};
        const int count = 1 + c.k % 11;
        std::vector<double> xs[3], ys[3];
        for (int i = 0; i < count; ++i) {
            const double x0 = insideX(rng), y0 = insideY(rng);
            for (int p = 0; p < 3; ++p) {
                double x = std::clamp(x0 + jitter(rng), 0.0, std::max(0.0, c.w - 3.0));
                double y = std::clamp(y0 + jitter(rng), 0.0, std::max(0.0, c.h - 2.0));
                if (rng() % 24 == 0)
                    x = specialX[rng() % std::size(specialX)];
                if (rng() % 24 == 0)
                    y = specialY[rng() % std::size(specialY)];
                xs[p].push_back(x);
                ys[p].push_back(y);
            }
        }
        ASSERT_TRUE(BilinearRowsMatchOnePixelMembers(c, xs, ys, count))
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " of " << count << " pixels";
    });
}

// The same on rows whose positions step along the row as a lens correction's do: each channel's
// positions about a pixel apart (or a little more or less, or standing still), the channels a few
// pixels apart, slowly drifting down, so that most groups of four have each channel's taps within
// a few pixels of one row. Now and then one lane is pushed to the next row, four pixels to the
// right of its group's first, back to the left, or a channel starts at the last columns and rows
// (the row members may read up to 16 bytes from a group's first tap there).
TEST(PixelSamplers, VectorBilinearRowMembersMatchOnStepsAlongARow)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(113, [](const VectorCase& c, std::mt19937& rng) {
        const double steps[] = {1.0, 0.97, 1.03, 0.5, 0.0, 1.0 / 3.0};
        std::uniform_real_distribution<double> start(0.0, std::max(0.0, c.w - 6.0)), down(0.0, std::max(0.0, c.h - 2.0));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const int count = 4 + c.k % 9;
        std::vector<double> xs[3], ys[3];
        for (int p = 0; p < 3; ++p) {
            double x = start(rng), y = down(rng);
            // The last columns and rows whose spans still fit, and just past them.
            switch (rng() % 6) {
            case 0:
                x = c.w - 6.0 + unit(rng);
                break;
            case 1:
                x = c.w - 5.0 + unit(rng) * 0.5;
                y = c.h - 2.0 + unit(rng) * 0.99;
                break;
            default:
                break;
            }
            const double step = steps[rng() % std::size(steps)], slope = unit(rng) * 0.1;
            for (int i = 0; i < count; ++i) {
                double px = x + i * step, py = y + i * slope;
                switch (rng() % 16) {
                case 0:
                    py += 1.0;
                    break;
                case 1:
                    px += 4.0 - i * step;
                    break;
                case 2:
                    px -= 1.0;
                    break;
                default:
                    break;
                }
                xs[p].push_back(px);
                ys[p].push_back(py);
            }
        }
        ASSERT_TRUE(BilinearRowsMatchOnePixelMembers(c, xs, ys, count))
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " of " << count << " pixels";
    });
}

// The per-channel bicubic row members of 24- and 32-bit pixels and the one-pixel members one pixel
// at a time on the same position planes (green, red, blue), in the case's rounding mode, into rows
// with a canary byte at each end: the first byte at which each pair of rows differs (the row's size
// where they are the same).
struct RowDifference {
    size_t at24, size24, at32, size32;
    bool None() const { return at24 == size24 && at32 == size32; }
};

RowDifference CompareBicubicRowMembers(const VectorCase& c, const std::vector<double>* xs, const std::vector<double>* ys,
                                       int count, int32_t bg)
{
    constexpr uint8_t kCanary = 0xA5;
    std::vector<uint8_t> row24(static_cast<size_t>(count) * 3 + 2, kCanary), one24 = row24;
    std::vector<uint8_t> row32(static_cast<size_t>(count) * 4 + 2, kCanary), one32 = row32;
    const int32_t stride = static_cast<int32_t>(c.rgb.Stride());
    std::fesetround(c.mode);
    InterpolateBicubicPerChannelRow24Avx2(c.rgb.Bytes(), stride, row24.data() + 1, c.w, c.h, xs[0].data(),
                                          ys[0].data(), xs[1].data(), ys[1].data(), xs[2].data(), ys[2].data(), count,
                                          bg, 0x80112233);
    InterpolateBicubicPerChannelRow32Avx2(c.bgraRows.data(), row32.data() + 1, c.w, c.h, xs[0].data(), ys[0].data(),
                                          xs[1].data(), ys[1].data(), xs[2].data(), ys[2].data(), count, bg,
                                          0x80112233);
    for (int i = 0; i < count; ++i) {
        InterpolateBicubicPerChannel24(c.rgb.Bytes(), stride, one24.data() + 1 + 3 * i, c.w, c.h, xs[0][i], ys[0][i],
                                       xs[1][i], ys[1][i], xs[2][i], ys[2][i], bg, 0x80112233);
        InterpolateBicubicPerChannel32(c.bgraRows.data(), one32.data() + 1 + 4 * i, c.w, c.h, xs[0][i], ys[0][i],
                                       xs[1][i], ys[1][i], xs[2][i], ys[2][i], bg, 0x80112233);
    }
    std::fesetround(FE_TONEAREST);
    const auto first = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    };
    return {first(row24, one24), row24.size(), first(row32, one32), row32.size()};
}

// The AVX2 row members of the per-channel bicubic samplers against the scalar one-pixel members:
// rows of 1 to 11 pixels, most of them interior (so that pairs of every parity occur) with the
// channels' positions near one another, some at the edges, outside, far or not a number, with and
// without background, written between canaries.
TEST(PixelSamplers, VectorBicubicRowMembersMatchTheOnePixelMembers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(81, [](const VectorCase& c, std::mt19937& rng) {
        std::uniform_real_distribution<double> across(-3.0, c.w + 3.0), down(-3.0, c.h + 3.0);
        std::uniform_real_distribution<double> insideX(1.0, std::max(1.0, c.w - 4.0));
        std::uniform_real_distribution<double> insideY(1.0, std::max(1.0, c.h - 4.0));
        std::uniform_real_distribution<double> jitter(-0.6, 0.6);
        const double special[] = {0.0, 1.0, 1.5, c.w - 5.0, c.w - 4.5, c.w - 4.0, c.w - 1.0,
                                  static_cast<double>(c.w), 1e12, -1e12, std::nan("")};
        const int count = 1 + c.k % 11;
        const int32_t bg = (c.k / 11) & 1;
        // Position planes in the order green, red, blue.
        std::vector<double> xs[3], ys[3];
        for (int i = 0; i < count; ++i) {
            const bool interior = rng() % 4 != 0;
            const double x0 = interior ? insideX(rng) : across(rng), y0 = interior ? insideY(rng) : down(rng);
            for (int p = 0; p < 3; ++p) {
                double x = p == 0 ? x0 : x0 + jitter(rng), y = p == 0 ? y0 : y0 + jitter(rng);
                if (rng() % 16 == 0)
                    x = special[rng() % 11];
                if (rng() % 16 == 0)
                    y = special[rng() % 11] * c.h / c.w;
                xs[p].push_back(x);
                ys[p].push_back(y);
            }
        }
        ASSERT_TRUE(CompareBicubicRowMembers(c, xs, ys, count, bg).None())
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " of " << count << " pixels";
    });
}

// The AVX2 per-channel bicubic row members against the scalar one-pixel members on long rows,
// whose interior pixels go eight at a time: rows of every interior pixel, rows with some pixels
// outside among them, whole and nearly whole positions (distances of exactly 1, fractions too
// small for a float or halfway between floats once rounded), positions between 0 and 1 whose whole
// part is 1 when rounding up or to nearest, and random ones with far and not-a-number values, in
// three rounding modes.
TEST(PixelSamplers, VectorBicubicRowMembersMatchTheOnePixelMembersOnLongRows)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    enum Shape { kInterior, kSomeOutside, kNearlyWhole, kBelowOne, kAnywhere, kShapes };
    const int counts[] = {5, 8, 9, 15, 16, 17, 31, 64, 65, 71, 130};
    ForEachVectorCase(91, [&](const VectorCase& c, std::mt19937& rng) {
        if (c.k >= 2 * kShapes * 11)
            return;
        const Shape shape = static_cast<Shape>(c.k % kShapes);
        const int count = counts[(c.k / kShapes) % 11];
        const int32_t bg = (c.k / (kShapes * 11)) & 1;
        // Positions whose whole part is interior in every rounding mode.
        const double lastX = std::max(1.0, c.w - 5.0), lastY = std::max(1.0, c.h - 5.0);
        std::uniform_real_distribution<double> insideX(1.0, lastX), insideY(1.0, lastY);
        std::uniform_real_distribution<double> across(-3.0, c.w + 3.0), down(-3.0, c.h + 3.0);
        std::uniform_real_distribution<double> jitter(-0.6, 0.6);
        // Also fractions whose float, rounded to nearest, lies halfway between the floats of 1 plus
        // and of 2 less the fraction: rounding those twice is not rounding them once.
        const double offsets[] = {0.0,     1e-12, -1e-12,        0x1p-30,           -0x1p-30,
                                  0x1p-52, 0.5,   1.0 - 0x1p-40, 0x1p-24 + 0x1p-48, 0.25 + 0x1p-24 + 0x1p-48};
        const double belowOne[] = {0.25, 0.5, 0.75, 1.0 - 1e-9, 1e-300};
        const double special[] = {1e12, -1e12, std::nan(""), -0.0};
        const auto inside = [](double v, double last) { return std::clamp(v, 1.0, last); };
        std::vector<double> xs[3], ys[3];
        for (int i = 0; i < count; ++i) {
            const double x0 = insideX(rng), y0 = insideY(rng);
            for (int p = 0; p < 3; ++p) {
                double x = inside(p == 0 ? x0 : x0 + jitter(rng), lastX);
                double y = inside(p == 0 ? y0 : y0 + jitter(rng), lastY);
                switch (shape) {
                case kInterior: break;
                case kSomeOutside:
                    if (rng() % 5 == 0) {
                        x = across(rng);
                        y = down(rng);
                    }
                    break;
                case kNearlyWhole:
                    x = std::round(x) + offsets[rng() % 10];
                    y = std::round(y) + offsets[rng() % 10];
                    break;
                case kBelowOne:
                    if (rng() % 3 == 0)
                        x = belowOne[rng() % 5];
                    if (rng() % 3 == 0)
                        y = belowOne[rng() % 5];
                    break;
                default:
                    x = rng() % 12 == 0 ? special[rng() % 4] : across(rng);
                    y = rng() % 12 == 0 ? special[rng() % 4] : down(rng);
                    break;
                }
                xs[p].push_back(x);
                ys[p].push_back(y);
            }
        }
        const RowDifference difference = CompareBicubicRowMembers(c, xs, ys, count, bg);
        ASSERT_TRUE(difference.None()) << c.w << "x" << c.h << " mode " << c.mode << " shape " << shape << ", "
                                       << count << " pixels: first difference at 24-bit byte " << difference.at24
                                       << ", 32-bit byte " << difference.at32;
    });
}

// The AVX2 bicubic members of 24- and 32-bit pixels against the scalar ones, pixel and
// canaries: positions from a few pixels outside to a few past the far edge with whole and half
// values, far and not-a-number ones for 24 bits, with and without background and the
// transparency skip.
TEST(PixelSamplers, VectorBicubicSamplersMatchTheScalarOnes)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    ForEachVectorCase(61, [](const VectorCase& c, std::mt19937& rng) {
        std::uniform_real_distribution<double> across(-3.0, c.w + 3.0), down(-3.0, c.h + 3.0);
        const double halves[] = {0.0, 0.5, 1.0, 1.5, 2.0, c.w - 5.0, c.w - 4.5, c.w - 4.0, c.w - 1.0};
        double x = across(rng), y = down(rng);
        if (c.k % 5 == 0)
            x = halves[rng() % 9];
        if (c.k % 7 == 0)
            y = halves[rng() % 9] * c.h / c.w;
        double x24 = x;
        if (c.k % 50 == 0)
            x24 = (c.k / 50) % 2 ? std::nan("") : 1e12;
        const int32_t bg = c.k & 1, skip = (c.k >> 1) & 1;
        // The caller's four rows, held to the source at the edges.
        const int32_t iy = static_cast<int32_t>(y);
        const bool inside = iy - 1 >= 0 && iy - 1 < c.h - 4;
        const uint8_t* four[4];
        for (int r = 0; r < 4; ++r)
            four[r] = c.bgraRows[static_cast<size_t>(inside ? iy - 1 + r : std::clamp(iy - 1 + r, 0, c.h - 1))];
        const int32_t stride = static_cast<int32_t>(c.rgb.Stride());
        std::fesetround(c.mode);
        Target<uint8_t, 3> a24, b24;
        Target<uint8_t, 4> a32, b32;
        InterpolateBicubic24(c.rgb.Bytes(), stride, a24.Dest(), c.w, c.h, x24, y, bg, 0x112233);
        InterpolateBicubic24Avx2(c.rgb.Bytes(), stride, b24.Dest(), c.w, c.h, x24, y, bg, 0x112233);
        const bool wroteA = InterpolateBicubic32(four, a32.Dest(), c.w, c.h, x, y, iy, bg, 0x80112233, skip);
        const bool wroteB = InterpolateBicubic32Avx2(four, b32.Dest(), c.w, c.h, x, y, iy, bg, 0x80112233, skip);
        std::fesetround(FE_TONEAREST);
        ASSERT_TRUE(SameTarget(a24, b24) && SameTarget(a32, b32) && wroteA == wroteB)
            << c.w << "x" << c.h << " mode " << c.mode << " sample " << c.k << " at (" << x << ", " << y << ")";
    });
}

}  // namespace
