#include "imaging/filters/geometry/FreeAngleRotate.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterMath.h"
#include "tests/filters/support/FilterTestImages.h"
#include "tests/filters/support/GuardedImage.h"

namespace {

using filtertest::Random;

class FreeAngleRotateTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }
};

uint64_t Pixel(const CDIBPtr& dib, int32_t x, int32_t y)
{
    return filtertest::PixelBits(dib, x, y);
}

// The background pixel of a depth for a COLORREF, written out by hand.
uint64_t Background(int bits, COLORREF colour, bool transparent)
{
    const uint64_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    switch (bits) {
    case 8: return (r + g + b) / 3;
    case 24: return b | g << 8 | r << 16;
    case 32: return b | g << 8 | r << 16 | (transparent ? 0ull : 0xFFull << 24);
    default: return r * 256 | g * 256 << 16 | b * 256 << 32 | (transparent ? 0ull : 0xFFFFull << 48);
    }
}

CDIBPtr Rotate(CDIBPtr source, const CFreeAngleRotateParams& params)
{
    CFreeAngleRotate filter;
    CFreeAngleRotateParams copy(params);
    return filter.RunBasic(source, &copy);
}

TEST_F(FreeAngleRotateTest, BoundingSizeTruncatesAndFoldsTheAngle)
{
    const struct {
        double angle;
        LONG cx, cy;
    } cases[] = {{0, 100, 50},  {90, 50, 100},  {-30, 111, 93}, {30, 111, 93}, {45, 106, 106},
                 {200, 111, 81}, {270, 50, 100}, {330, 111, 93}, {-90, 50, 100},
                 // cos 180 h + sin 180 w is a hair above -50, which truncates to 49.
                 {180, 100, 49}};
    for (const auto& c : cases) {
        const SIZE size = GetRotatedBoundingSize(SIZE{100, 50}, c.angle);
        EXPECT_EQ(size.cx, c.cx) << c.angle;
        EXPECT_EQ(size.cy, c.cy) << c.angle;
    }
    CFreeAngleRotate filter;
    CFreeAngleRotateParams params;
    params.m_dAngle = 30;
    params.m_bUseOutputRect = 1;
    params.m_rcOutput = RECT{0, 0, 5, 5};
    CDIBPtr source = Random(100, 50, 24, 1);
    const SIZE size = filter.GetOutputSize(source, &params);
    EXPECT_EQ(size.cx, 111);
    EXPECT_EQ(size.cy, 93);
}

// At 0 degrees every target pixel samples its own whole position, so every interpolation copies.
TEST_F(FreeAngleRotateTest, NoTurnCopiesPixelsInEveryModeAndDepth)
{
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {0, 1, 2, 3})
            for (int smooth : {0, 1}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, mode " << interpolation << " smooth " << smooth);
                CDIBPtr source = Random(13, 9, bits, 7);
                CFreeAngleRotateParams params;
                params.m_nInterpolation = interpolation;
                params.m_bSmoothEdges = smooth;
                params.m_clrBackground = RGB(10, 20, 30);
                CDIBPtr same = Rotate(source, params);
                ASSERT_FALSE(same.IsNull());
                EXPECT_NE(same.Get(), source.Get());
                EXPECT_TRUE(filtertest::SameSamples(same, source));
            }
}

// A quarter turn clockwise: target (i, j) shows source (W - j, i); the source's top row becomes the
// target's right column and target row 0 is outside.
TEST_F(FreeAngleRotateTest, QuarterTurnPutsTheTopEdgeOnTheRight)
{
    for (int bits : {8, 24, 32, 64}) {
        CDIBPtr source = Random(12, 7, bits, 3);
        CFreeAngleRotateParams params;
        params.m_dAngle = 90;
        params.m_nInterpolation = 0;
        CDIBPtr turned = Rotate(source, params);
        ASSERT_FALSE(turned.IsNull());
        ASSERT_EQ(turned->GetWidth(), 7);
        ASSERT_EQ(turned->GetHeight(), 12);
        for (int32_t j = 0; j < 12; ++j)
            for (int32_t i = 0; i < 7; ++i)
                ASSERT_EQ(Pixel(turned, i, j), j == 0 ? Background(bits, 0, false) : Pixel(source, 12 - j, i))
                    << bits << " bits at " << i << " " << j;
        for (int32_t j = 1; j < 12; ++j)
            EXPECT_EQ(Pixel(turned, 6, j), Pixel(source, 12 - j, 6));
    }
}

TEST_F(FreeAngleRotateTest, UncoveredCornersTakeTheBackgroundWithTheAlphaOfTheFlag)
{
    const COLORREF colour = RGB(200, 100, 50);
    for (int bits : {8, 24, 32, 64})
        for (int transparent : {0, 1})
            for (int interpolation : {0, 1, 2}) {
                CDIBPtr source = Random(100, 50, bits, 5);
                CFreeAngleRotateParams params;
                params.m_dAngle = 30;
                params.m_nInterpolation = interpolation;
                params.m_clrBackground = colour;
                params.m_bTransparentBackground = transparent;
                CDIBPtr turned = Rotate(source, params);
                ASSERT_FALSE(turned.IsNull());
                ASSERT_EQ(turned->GetWidth(), 111);
                ASSERT_EQ(turned->GetHeight(), 93);
                const uint64_t expected = Background(bits, colour, transparent != 0);
                for (POINT corner : {POINT{0, 0}, POINT{110, 0}, POINT{0, 92}, POINT{110, 92}})
                    EXPECT_EQ(Pixel(turned, corner.x, corner.y), expected) << bits << " " << corner.x << " " << corner.y;
            }
}

// On a flat picture and background 0, hard edges give only 0 and the picture's value; smooth
// bicubic edges also give values between them.
TEST_F(FreeAngleRotateTest, SmoothEdgesBlendIntoTheBackground)
{
    for (int smooth : {0, 1}) {
        CDIBPtr source = filtertest::Flat(40, 30, 24, 200);
        CFreeAngleRotateParams params;
        params.m_dAngle = 20;
        params.m_bSmoothEdges = smooth;
        CDIBPtr turned = Rotate(source, params);
        ASSERT_FALSE(turned.IsNull());
        int between = 0;
        for (int32_t j = 0; j < turned->GetHeight(); ++j)
            for (int32_t i = 0; i < turned->GetWidth(); ++i) {
                const int v = filtertest::Get(turned, i, j, 1);
                if (!smooth) {
                    ASSERT_TRUE(v == 0 || v == 200) << i << " " << j << " " << v;
                }
                between += v > 0 && v < 200;
            }
        if (smooth) {
            EXPECT_GT(between, 40);
        }
    }
}

TEST_F(FreeAngleRotateTest, RefusesDepthsItCannotSampleUnlessTheRunnerConverts)
{
    for (int bits : {1, 16}) {
        CDIBPtr source = filtertest::Blank(20, 10, bits, bits == 16);
        CFreeAngleRotateParams params;
        params.m_dAngle = 10;
        EXPECT_TRUE(Rotate(source, params).IsNull()) << bits;
        CFreeAngleRotate filter;
        CDIBPtr converted = filter.RunInStrips(source, &params);
        ASSERT_FALSE(converted.IsNull()) << bits;
        EXPECT_EQ(converted->GetWidth(), GetRotatedBoundingSize(SIZE{20, 10}, 10).cx);
    }
}

struct ProgressLog {
    std::vector<int32_t> done;
    int32_t total = 0;
    int32_t stopAt = -1;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    log->done.push_back(done);
    log->total = total;
    return log->stopAt < 0 || done < log->stopAt;
}

TEST_F(FreeAngleRotateTest, ReportsFinishedRowsAndStopsWhenTheCallbackSaysSo)
{
    CDIBPtr source = Random(30, 20, 24, 9);
    CFreeAngleRotateParams params;
    params.m_dAngle = 15;
    ProgressLog log;
    params.m_pfnProgress = &Record;
    params.m_pProgressContext = &log;
    omp_set_num_threads(1);
    CDIBPtr turned = Rotate(source, params);
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_FALSE(turned.IsNull());
    ASSERT_FALSE(log.done.empty());
    EXPECT_EQ(log.total, turned->GetHeight());
    EXPECT_EQ(log.done.back(), turned->GetHeight());

    ProgressLog stop;
    stop.stopAt = 3;
    params.m_pProgressContext = &stop;
    EXPECT_TRUE(Rotate(source, params).IsNull());
}

TEST_F(FreeAngleRotateTest, WritesIntoAGivenTargetOfTheSameDepthOnly)
{
    CDIBPtr source = Random(16, 12, 32, 11);
    CFreeAngleRotateParams params;
    params.m_dAngle = 90;
    params.m_nInterpolation = 0;
    params.m_pTargetDIB = filtertest::Flat(12, 16, 32, 1);
    CDIBPtr result = Rotate(source, params);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result.Get(), params.m_pTargetDIB.Get());
    EXPECT_EQ(Pixel(result, 5, 5), Pixel(source, 11, 5));
    EXPECT_EQ(Pixel(result, 3, 9), Pixel(source, 7, 3));

    CDIBPtr wrong = filtertest::Flat(12, 16, 24, 1);
    params.m_pTargetDIB = wrong;
    EXPECT_TRUE(Rotate(source, params).IsNull());
    for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 12; ++i)
            ASSERT_EQ(Pixel(wrong, i, j), 0x010101u);
}

// An output rectangle is that part of the whole turned picture; a tile of a larger picture turned
// with the picture's geometry gives the whole turn's pixels wherever the tile covers them.
TEST_F(FreeAngleRotateTest, OutputRectanglesAndTilesFollowTheWholePicture)
{
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, mode " << interpolation);
            CDIBPtr picture = Random(40, 30, bits, 13);
            CFreeAngleRotateParams params;
            params.m_dAngle = 23.5;
            params.m_nInterpolation = interpolation;
            params.m_clrBackground = RGB(1, 2, 3);
            CDIBPtr whole = Rotate(picture, params);
            ASSERT_FALSE(whole.IsNull());
            const int32_t Bh = whole->GetHeight();

            CFreeAngleRotateParams part(params);
            part.m_bUseOutputRect = 1;
            part.m_rcOutput = RECT{5, 7, 25, 20};
            CDIBPtr piece = Rotate(picture, part);
            ASSERT_FALSE(piece.IsNull());
            ASSERT_EQ(piece->GetWidth(), 20);
            ASSERT_EQ(piece->GetHeight(), 13);
            for (int32_t j = 0; j < 13; ++j)
                for (int32_t i = 0; i < 20; ++i)
                    ASSERT_EQ(Pixel(piece, i, j), Pixel(whole, 5 + i, Bh - 20 + j)) << i << " " << j;

            if (interpolation != 0)
                continue;
            // The tile x 10 .. 30, y 5 .. 25 (y downward) is stored rows 5 .. 25 of the picture.
            CDIBPtr tile = filtertest::Blank(20, 20, bits);
            for (int32_t t = 0; t < 20; ++t)
                for (int32_t x = 0; x < 20; ++x) {
                    auto to = tile->Lock(tile);
                    auto from = picture->Lock(picture);
                    const int bytes = bits / 8;
                    std::memcpy(to->GetFunctor_GetRowPointer()(t) + x * bytes,
                                from->GetFunctor_GetRowPointer()(t + 5) + (x + 10) * bytes, bytes);
                }
            CFreeAngleRotateParams tiled(params);
            tiled.m_bUseFullImage = 1;
            tiled.m_nFullWidth = 40;
            tiled.m_nFullHeight = 30;
            tiled.m_rcSource = RECT{10, 5, 30, 25};
            CDIBPtr turned = Rotate(tile, tiled);
            ASSERT_FALSE(turned.IsNull());
            ASSERT_EQ(turned->GetWidth(), whole->GetWidth());
            const uint64_t bg = Background(bits, RGB(1, 2, 3), false);
            // The picture's centre lies in the tile and lands at the centre of the box.
            EXPECT_EQ(Pixel(turned, whole->GetWidth() / 2, Bh / 2), Pixel(whole, whole->GetWidth() / 2, Bh / 2));
            for (int32_t j = 0; j < Bh; ++j)
                for (int32_t i = 0; i < whole->GetWidth(); ++i) {
                    const uint64_t v = Pixel(turned, i, j);
                    if (v != bg) {
                        ASSERT_EQ(v, Pixel(whole, i, j)) << i << " " << j;
                    }
                }
        }
}

// Next to a transparent pixel the bicubic sample is replaced by the nearest source pixel when
// the record asks for it: every target pixel is then a copy of a source pixel or the background.
TEST_F(FreeAngleRotateTest, NearestAtTransparencyCopiesInsteadOfBlending)
{
    const uint64_t opaque = 0xFF646464u, clear = 0;
    for (int bits : {32, 64})
        for (int nearest : {0, 1}) {
            CDIBPtr source = filtertest::Blank(30, 20, bits);
            // A 3 x 3 transparent black hole in an opaque grey picture.
            if (bits == 32)
                filtertest::Fill(source, [&](int x, int y, int c) {
                    return x >= 12 && x < 15 && y >= 8 && y < 11 ? 0 : (c == 3 ? 255 : 100);
                });
            else
                filtertest::Fill(source, [&](int x, int y, int c) {
                    return x >= 12 && x < 15 && y >= 8 && y < 11 ? 0 : (c == 3 ? 65535 : 100 * 256);
                });
            CFreeAngleRotateParams params;
            params.m_dAngle = 10;
            params.m_bNearestAtTransparency = nearest;
            CDIBPtr turned = Rotate(source, params);
            ASSERT_FALSE(turned.IsNull());
            const uint64_t inside = bits == 32 ? opaque : 0xFFFF640064006400ull;
            const uint64_t background = Background(bits, 0, false);
            int blended = 0;
            for (int32_t j = 0; j < turned->GetHeight(); ++j)
                for (int32_t i = 0; i < turned->GetWidth(); ++i) {
                    const uint64_t v = Pixel(turned, i, j);
                    // Pixels well inside the picture, around the hole.
                    if (i >= 8 && i < 24 && j >= 5 && j < 17)
                        blended += v != inside && v != clear && v != background;
                }
            if (nearest) {
                EXPECT_EQ(blended, 0) << bits;
            } else {
                EXPECT_GT(blended, 0) << bits;
            }
        }
}

TEST_F(FreeAngleRotateTest, OneThreadAndManyGiveTheSameImage)
{
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {1, 2}) {
            CDIBPtr source = Random(37, 23, bits, 17);
            CFreeAngleRotateParams params;
            params.m_dAngle = -41.25;
            params.m_nInterpolation = interpolation;
            params.m_bSmoothEdges = 1;
            omp_set_num_threads(1);
            CDIBPtr one = Rotate(source, params);
            omp_set_num_threads(8);
            CDIBPtr many = Rotate(source, params);
            omp_set_num_threads(omp_get_num_procs());
            ASSERT_FALSE(one.IsNull());
            EXPECT_TRUE(filtertest::SameSamples(one, many)) << bits << " " << interpolation;
        }
}

// The vector rows against the per-pixel samplers: sources of odd sizes (and a single pixel),
// angles that put the coverage boundary on every side, whole and half row starts, rows of every
// length around the eight-pixel steps, and rows reaching well past the source on both sides.
TEST_F(FreeAngleRotateTest, VectorBilinearRowsMatchThePerPixelSamplers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the per-pixel samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int w, h;
    } sizes[] = {{37, 23}, {9, 14}, {1, 1}, {2, 5}};
    const double angles[] = {7.5, -33.0, 90.3, 180.0, 271.0, 0.0};
    for (int bits : {24, 32}) {
        for (const auto& size : sizes) {
            CDIBPtr source = Random(size.w, size.h, bits, 31 + size.w * bits);
            CDIBPtr target = Random(4, 4, bits, 1);
            RemapBitmaps bitmaps;
            ASSERT_TRUE(bitmaps.Open(target, source));
            const RemapBackground bg = MakeRemapBackground(RGB(12, 200, 77), bits == 32);
            const RemapSampling sampling{1, 0, 0};
            for (double angle : angles) {
                const float t = -static_cast<float>(angle * 0.0174532925);
                const float c = std::cos(t), s = std::sin(t);
                for (float X0 : {-30.0f, -11.5f, -0.5f, 3.0f}) {
                    for (int32_t count : {1, 7, 8, 9, 16, 23, 70}) {
                        for (int32_t j = -3; j < size.h + 3; j += 2) {
                            const RotateRowTerms terms{c,
                                                       s,
                                                       X0,
                                                       static_cast<float>(j) - size.h / 2.0f,
                                                       size.w / 2.0f,
                                                       size.h / 2.0f,
                                                       0.0f,
                                                       0.0f};
                            std::vector<uint8_t> scalar(static_cast<size_t>(count) * bits / 8 + 8, 0xEE);
                            std::vector<uint8_t> vector = scalar;
                            RotateRow(bitmaps.src, bg, sampling, bits, false, terms, scalar.data(), count, false);
                            RotateRow(bitmaps.src, bg, sampling, bits, false, terms, vector.data(), count, true);
                            ASSERT_EQ(scalar, vector) << bits << " bits " << size.w << "x" << size.h << " angle "
                                                      << angle << " X0 " << X0 << " count " << count << " row " << j;
                        }
                    }
                }
            }
        }
    }
}

// The source of a remap over a guarded image: one block of packed rows and its row table.
template <int N>
RemapSource GuardedSource(const filtertest::GuardedImage<uint8_t, N>& image)
{
    RemapSource src;
    src.bits = image.Bytes();
    src.stride = image.Stride();
    src.width = image.Width();
    src.height = image.Height();
    for (int32_t j = 0; j < image.Height(); ++j)
        src.rows.push_back(image.Row(j));
    return src;
}

// Rows of one turn over a guarded N-channel source, vector member against per-pixel samplers,
// with the image against each of its two guard pages.
template <int N>
void ExpectGuardedRowsMatch(int32_t w, int32_t h, int sampling, bool outsideSampling)
{
    constexpr int bits = N * 8;
    filtertest::GuardedImage<uint8_t, N> image(w, h);
    image.FillRandom(static_cast<uint32_t>(w * 131 + h), 255);
    // Full and empty alpha and values between, for the 32-bit members.
    if (N == 4)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                image.At(x, y, 3) = static_cast<uint8_t>((x + 2 * y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 255 : 97));
    const RemapBackground bg = MakeRemapBackground(RGB(12, 200, 77), N == 4);
    const struct {
        float shiftX, shiftY;
    } shifts[] = {{0.0f, 0.0f}, {0.25f, -0.375f}, {-0.75f, 0.5f}};
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD};
    for (bool atStart : {false, true}) {
        if (atStart)
            image.PlaceAtStart();
        else
            image.PlaceAtEnd();
        const RemapSource src = GuardedSource(image);
        for (int mode : modes) {
            ASSERT_EQ(std::fesetround(mode), 0);
            for (double angle : {0.0, 0.01, 7.5, 45.0, 89.99, 90.0, -33.0, 180.0, 271.0}) {
                const float t = -static_cast<float>(angle * 0.0174532925);
                const float c = std::cos(t), s = std::sin(t);
                for (const auto& shift : shifts)
                    for (float X0 : {-static_cast<float>(w) - 3.0f, -0.5f, 0.0f, 2.5f})
                        for (int32_t count : {1, 9, w + 13})
                            for (int32_t j = -3; j < h + 3; ++j) {
                                const RotateRowTerms terms{c, s, X0, static_cast<float>(j) - h / 2.0f, w / 2.0f,
                                                           h / 2.0f, shift.shiftX, shift.shiftY};
                                const RemapSampling scalarSampling{sampling, outsideSampling ? 1 : 0, 1, false};
                                const RemapSampling vectorSampling{sampling, outsideSampling ? 1 : 0, 1, true};
                                std::vector<uint8_t> scalar(static_cast<size_t>(count) * N + 8, 0xEE);
                                std::vector<uint8_t> vector = scalar;
                                RotateRow(src, bg, scalarSampling, bits, outsideSampling, terms, scalar.data(), count,
                                          false);
                                RotateRow(src, bg, vectorSampling, bits, outsideSampling, terms, vector.data(), count,
                                          true);
                                if (scalar != vector) {
                                    std::fesetround(FE_TONEAREST);
                                    FAIL() << bits << " bits " << w << "x" << h << (atStart ? " at start" : " at end")
                                           << " mode " << mode << " angle " << angle << " shift " << shift.shiftX
                                           << "," << shift.shiftY << " X0 " << X0 << " count " << count << " row "
                                           << j;
                                }
                            }
            }
        }
        std::fesetround(FE_TONEAREST);
    }
}

// The vector rows read only the source's own bytes and give the per-pixel samplers' bits: sources
// of packed rows (no padding) between two inaccessible pages, so that a read past the last pixel
// or before the first ends the test; tiny and odd sizes, angles at and near 0, 45 and 90 degrees,
// quarter and half fractions at the edges, rows reaching past the source, three rounding modes;
// bilinear rows of 24- and 32-bit pixels (alpha 0, 255 and between), bicubic rows of 24-bit ones.
TEST_F(FreeAngleRotateTest, VectorRowsReadOnlyInsidePackedSources)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the per-pixel samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {2, 1}, {3, 1}, {1, 4}, {2, 3}, {3, 2}, {5, 3}, {8, 5}, {23, 9}};
    for (const auto& size : sizes) {
        ExpectGuardedRowsMatch<3>(size.w, size.h, 1, false);
        ExpectGuardedRowsMatch<4>(size.w, size.h, 1, false);
    }
    // Bicubic rows: the interior and the edge path, with and without sampling against the
    // background outside the picture.
    for (const auto& size : {sizes[4], sizes[7], sizes[8], decltype(sizes[0]){40, 17}})
        for (bool outside : {false, true})
            ExpectGuardedRowsMatch<3>(size.w, size.h, 2, outside);
}

// The AVX2 bicubic samplers in whole rows against the scalar ones: 24- and 32-bit sources of odd
// sizes, angles that cross every edge, with and without smooth edges (which sample outside) and
// the fallback to nearest next to transparency.
TEST_F(FreeAngleRotateTest, VectorBicubicRowsMatchThePerPixelSamplers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the per-pixel samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    for (int bits : {24, 32}) {
        for (const auto& size : {std::pair<int, int>{37, 23}, std::pair<int, int>{6, 9}}) {
            CDIBPtr source = Random(size.first, size.second, bits, 41 + size.first * bits);
            CDIBPtr target = Random(4, 4, bits, 1);
            RemapBitmaps bitmaps;
            ASSERT_TRUE(bitmaps.Open(target, source));
            const RemapBackground bg = MakeRemapBackground(RGB(12, 200, 77), bits == 32);
            for (double angle : {7.5, -33.0, 90.3, 200.0}) {
                const float t = -static_cast<float>(angle * 0.0174532925);
                const float c = std::cos(t), s = std::sin(t);
                for (int smooth : {0, 1})
                    for (int nearest : {0, 1}) {
                        RemapSampling scalarSampling{2, smooth, nearest};
                        RemapSampling vectorSampling{2, smooth, nearest, true};
                        const int32_t count = size.first + 12;
                        for (int32_t j = -3; j < size.second + 3; ++j) {
                            const RotateRowTerms terms{c,    s,    -6.0f, static_cast<float>(j) - size.second / 2.0f,
                                                       size.first / 2.0f, size.second / 2.0f, 0.0f, 0.0f};
                            std::vector<uint8_t> scalar(static_cast<size_t>(count) * bits / 8 + 8, 0xEE);
                            std::vector<uint8_t> vector = scalar;
                            RotateRow(bitmaps.src, bg, scalarSampling, bits, smooth != 0, terms, scalar.data(), count,
                                      false);
                            RotateRow(bitmaps.src, bg, vectorSampling, bits, smooth != 0, terms, vector.data(), count,
                                      false);
                            ASSERT_EQ(scalar, vector) << bits << " bits " << size.first << "x" << size.second
                                                      << " angle " << angle << " smooth " << smooth << " nearest "
                                                      << nearest << " row " << j;
                        }
                    }
            }
        }
    }
}

// The bicubic row sampler of 24-bit pixels at double positions against the per-pixel sampler:
// positions in the interior that no float holds, on and beside every edge of the interior and of
// the picture, outside, far outside and not a number, runs of every length to 19 and a long one,
// with and without the background outside, in every rounding mode, the picture against each guard
// page.
TEST_F(FreeAngleRotateTest, BicubicRowSamplerAtDoublePositionsIsThePerPixelSampler)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the per-pixel samplers run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    for (const auto& size : {std::pair<int32_t, int32_t>{41, 19}, std::pair<int32_t, int32_t>{6, 7},
                             std::pair<int32_t, int32_t>{5, 5}}) {
        const int32_t w = size.first, h = size.second;
        filtertest::GuardedImage<uint8_t, 3> image(w, h);
        image.FillRandom(static_cast<uint32_t>(w * 7 + h), 255);
        const RemapBackground bg = MakeRemapBackground(RGB(12, 200, 77), false);
        // Positions: a fixed sequence over [-3, size + 3) with fractions that no float holds (thirds
        // of the square root of 2, quarters of that of 3), and the edges listed.
        std::vector<double> edges = {0.0, 1.0, 0.999999999, 1.0000001, -0.2, -1.0, -2.5, 2.0 / 3.0, 1e12, -1e12,
                                     std::nan("")};
        for (double v : {w - 4.0, w - 4.0 - 1e-9, w - 3.0, w - 1.0, w - 0.5, double(w), w + 1.75})
            edges.push_back(v);
        std::vector<double> xs, ys;
        uint32_t state = 5;
        for (int32_t k = 0; k < 600; ++k) {
            state = state * 1664525u + 1013904223u;
            const bool edgeX = k % 5 == 0, edgeY = k % 7 == 0;
            xs.push_back(edgeX ? edges[(state >> 8) % edges.size()]
                               : (state >> 8) % (w + 6) - 3.0 + std::sqrt(2.0) * (k % 3) / 3.0);
            ys.push_back(edgeY ? edges[(state >> 16) % edges.size()] * h / w
                               : (state >> 12) % (h + 6) - 3.0 + std::sqrt(3.0) * (k % 4) / 4.0);
        }
        for (bool atStart : {false, true}) {
            if (atStart)
                image.PlaceAtStart();
            else
                image.PlaceAtEnd();
            const RemapSource src = GuardedSource(image);
            for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD})
                for (int outside : {0, 1}) {
                    ASSERT_EQ(std::fesetround(mode), 0);
                    const RemapSampling sampling{2, outside, 1, true};
                    for (int32_t count : {1, 2, 7, 8, 9, 15, 16, 17, 19, 600}) {
                        for (int32_t first = 0; first + count <= 600; first += count == 600 ? 600 : 37) {
                            std::vector<uint8_t> expected(static_cast<size_t>(count) * 3 + 8, 0xEE);
                            std::vector<uint8_t> row = expected;
                            for (int32_t k = 0; k < count; ++k)
                                SampleRemapPixel(24, src, bg, sampling, expected.data() + 3 * k, xs[first + k],
                                                 ys[first + k], 0, 0, 0);
                            SampleBicubicRow24Avx2(src, bg, sampling, xs.data() + first, ys.data() + first, row.data(),
                                                   count);
                            if (row != expected) {
                                std::fesetround(FE_TONEAREST);
                                FAIL() << w << "x" << h << (atStart ? " at start" : " at end") << " mode " << mode
                                       << " outside " << outside << " count " << count << " from " << first;
                            }
                        }
                    }
                }
            std::fesetround(FE_TONEAREST);
        }
    }
}

// The turn walks bands of rows in spans: a picture whose turned rows are several spans long and
// whose height is several bands gives, row by row, what one whole-row pass gives.
TEST_F(FreeAngleRotateTest, BandsAndSpansGiveTheWholeRows)
{
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {0, 1, 2})
            for (double angle : {7.5, -33.0}) {
                CDIBPtr source = Random(301, 83, bits, 51 + bits + interpolation);
                CFreeAngleRotateParams params;
                params.m_dAngle = angle;
                params.m_nInterpolation = interpolation;
                params.m_bSmoothEdges = 1;
                CDIBPtr turned = Rotate(source, params);
                ASSERT_FALSE(turned.IsNull());
                RemapBitmaps bitmaps;
                ASSERT_TRUE(bitmaps.Open(turned, source));
                const SIZE S = source->GetSize(), B = GetRotatedBoundingSize(S, angle);
                const float t = -static_cast<float>(angle * 0.0174532925);
                const float c = std::cos(t), s = std::sin(t);
                const RemapBackground bg = MakeRemapBackground(params.m_clrBackground, false);
                const RemapSampling sampling{interpolation, 1, 0, ActiveIsa() == Isa::Avx2};
                const size_t rowBytes = static_cast<size_t>(B.cx) * bits / 8;
                for (int32_t j = 0; j < B.cy; ++j) {
                    const RotateRowTerms terms{c,
                                               s,
                                               -static_cast<float>(B.cx) / 2.0f,
                                               static_cast<float>(j) - static_cast<float>(B.cy) / 2.0f,
                                               static_cast<float>(S.cx) / 2.0f,
                                               static_cast<float>(S.cy) / 2.0f,
                                               0.0f,
                                               0.0f};
                    std::vector<uint8_t> whole(rowBytes);
                    RotateRow(bitmaps.src, bg, sampling, bits, interpolation == 2, terms, whole.data(), B.cx, true);
                    const uint8_t* row = bitmaps.targetRows[static_cast<size_t>(j)];
                    ASSERT_TRUE(std::equal(whole.begin(), whole.end(), row))
                        << bits << " bits, interpolation " << interpolation << ", angle " << angle << ", row " << j;
                }
            }
}

TEST_F(FreeAngleRotateTest, PointsTurnClockwiseAboutWholePixelCentres)
{
    POINT corners[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    RotatePointsFreeAngle(SIZE{100, 50}, 0, corners);
    const POINT same[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corners[k].x, same[k].x);
        EXPECT_EQ(corners[k].y, same[k].y);
    }
    RotatePointsFreeAngle(SIZE{100, 50}, 90, corners);
    const POINT quarter[4] = {{50, 0}, {50, 100}, {0, 100}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corners[k].x, quarter[k].x) << k;
        EXPECT_EQ(corners[k].y, quarter[k].y) << k;
    }

    // A mark in the picture goes where the point map sends it, within the half pixel by which the
    // two centres differ.
    for (double angle : {30.0, -65.0, 150.0}) {
        CDIBPtr source = filtertest::Flat(60, 40, 8, 0);
        const POINT mark{15, 10};  // y downward
        filtertest::Fill(source, [&](int x, int y, int) {
            return std::abs(x - mark.x) <= 1 && std::abs((39 - y) - mark.y) <= 1 ? 255 : 0;
        });
        CFreeAngleRotateParams params;
        params.m_dAngle = angle;
        params.m_nInterpolation = 0;
        CDIBPtr turned = Rotate(source, params);
        ASSERT_FALSE(turned.IsNull());
        double sx = 0, sy = 0, n = 0;
        for (int32_t j = 0; j < turned->GetHeight(); ++j)
            for (int32_t i = 0; i < turned->GetWidth(); ++i)
                if (filtertest::Get(turned, i, j, 0) == 255) {
                    sx += i;
                    sy += turned->GetHeight() - 1 - j;
                    n += 1;
                }
        ASSERT_GT(n, 0);
        POINT points[4] = {mark, mark, mark, mark};
        RotatePointsFreeAngle(SIZE{60, 40}, angle, points);
        EXPECT_NEAR(sx / n, points[0].x, 1.5) << angle;
        EXPECT_NEAR(sy / n, points[0].y, 1.5) << angle;
    }
}

}  // namespace
