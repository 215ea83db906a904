/*
 * Runs the perspective filter on small synthetic images and compares the results bit by bit with
 * values worked out by hand or with a second run of the filter. Most tests build a parameter set
 * with Params, change a few fields and pass it to Correct, where a null result means that no image
 * was made. Corners and rectangles are in picture coordinates with y downward, while pixels are
 * read by stored row with the bottom row first, so many index expressions flip y. The last test
 * covers the free functions that map points without an image.
 */
#include "imaging/filters/geometry/PerspectiveCorrection.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "tests/filters/support/FilterTestImages.h"

namespace {

using filtertest::Random;

// The factory is set up before each test and freed after it. The images are locals of the test
// bodies, so they are released before TearDown runs.
class PerspectiveTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }
};

// The pixel comes back as one number, so a single comparison covers its channels together,
// including alpha at 32 and 64 bits. Here y is the stored row: in an 80-row image, row 79 is the
// top of the picture.
uint64_t Pixel(const CDIBPtr& dib, int32_t x, int32_t y)
{
    return filtertest::PixelBits(dib, x, y);
}

// Fields not set here keep their defaults, and some tests build on that: the smooth-edge test, for
// instance, expects a background that reads 0 without setting a colour.
CPerspectiveCorrectionParams Params(const std::vector<POINT>& corners, LONG w, LONG h)
{
    CPerspectiveCorrectionParams params;
    params.m_vecCorners = corners;
    params.m_rcReference = RECT{0, 0, w, h};
    return params;
}

// RunBasic takes a pointer to non-const parameters, so it gets a copy and the caller can go on
// changing and reusing its own set between runs. A new filter for each call keeps state from
// passing from one run to the next.
CDIBPtr Correct(CDIBPtr source, const CPerspectiveCorrectionParams& params)
{
    CPerspectiveCorrection filter;
    CPerspectiveCorrectionParams copy(params);
    return filter.RunBasic(source, &copy);
}

// The order is top-left, top-right, bottom-right, bottom-left. The corners are edges of the frame
// and not pixel indices, so the right side is at w and not at w - 1.
std::vector<POINT> Identity(LONG w, LONG h)
{
    return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

// The corner-angle test on quadrilaterals of a 100 x 80 picture (y downward).
TEST_F(PerspectiveTest, ConvexityTestLooksAtTheFourCornerAngles)
{
    // "Corner 2 inward" is reflex because 30/100 + 24/80 = 0.6 is less than 1, which puts the
    // point inside the triangle of the other three. A straight angle also counts as not convex, as
    // in "three on the top edge". The crossed and mirror-order rows expect true, so a true result
    // does not tell the order of the corners or rule out sides that cross.
    const struct {
        const char* name;
        POINT corners[4];
        bool convex;
    } cases[] = {
        {"identity", {{0, 0}, {100, 0}, {100, 80}, {0, 80}}, true},
        {"vertical sides", {{0, 0}, {100, 20}, {100, 60}, {0, 80}}, true},
        {"trapezoid", {{10, 0}, {90, 0}, {100, 80}, {0, 80}}, true},
        {"crossed", {{0, 0}, {100, 80}, {100, 0}, {0, 80}}, true},
        {"mirror order", {{0, 0}, {0, 80}, {100, 80}, {100, 0}}, true},
        {"three on the top edge", {{0, 0}, {50, 0}, {100, 0}, {0, 80}}, false},
        {"corner 2 inward", {{0, 0}, {100, 0}, {30, 24}, {0, 80}}, false},
        {"corner 0 inward", {{70, 56}, {100, 0}, {100, 80}, {0, 80}}, false},
        {"corner 3 inward", {{0, 0}, {100, 0}, {100, 80}, {60, 30}}, false},
    };
    for (const auto& c : cases) {
        CPerspectiveCorrection filter;
        for (int k = 0; k < 4; ++k) {
            // The corners are set directly in the unit frame, with y turned upward: picture y = 0
            // becomes 1 and y = 80 becomes 0.
            filter.m_dCornerX[k] = c.corners[k].x / 100.0;
            filter.m_dCornerY[k] = (80.0 - c.corners[k].y) / 80.0;
        }
        EXPECT_EQ(filter.IsConvexQuad(), c.convex) << c.name;
    }
}

// The homography of the identity corners maps the unit frame onto itself (up to scale).
TEST_F(PerspectiveTest, IdentityCornersSampleEveryPixelAtItsOwnPosition)
{
    CPerspectiveCorrection filter;
    const POINT square[4] = {{0, 0}, {64, 0}, {64, 48}, {0, 48}};
    for (int k = 0; k < 4; ++k) {
        filter.m_dCornerX[k] = square[k].x / 64.0;
        filter.m_dCornerY[k] = (48.0 - square[k].y) / 48.0;
    }
    double A[9];
    filter.ComputeHomography(A);
    // Read row by row, the matrix takes (x, y) to (-x, y - 1, -1), which after the division is (x,
    // 1 - y). The corners are exactly 0 or 1, so the entries can be compared without a tolerance,
    // and a negative zero still equals 0.
    const double expected[9] = {-1, 0, 0, 0, 1, -1, 0, 0, -1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(A[k], expected[k]) << k;

    // Positions off by the last bits round back to the pixel in the bicubic sampler.
    for (int bits : {8, 24, 32, 64}) {
        CDIBPtr source = Random(29, 17, bits, 3);
        CDIBPtr result = Correct(source, Params(Identity(29, 17), 29, 17));
        ASSERT_FALSE(result.IsNull());
        // Even when no sample changes, the filter must hand back a new image and not the source
        // itself.
        EXPECT_NE(result.Get(), source.Get());
        EXPECT_TRUE(filtertest::SameSamples(result, source)) << bits;
    }
}

TEST_F(PerspectiveTest, AQuadrilateralThatIsNotConvexGivesAnUnchangedCopyUnlessTheTestIsSkipped)
{
    CDIBPtr source = Random(40, 30, 24, 5);
    // Corner 2 at (12, 9) gives 12/40 + 9/30 = 0.6, below 1, so it lies inside the triangle of the
    // other three corners and the angle there is reflex.
    CPerspectiveCorrectionParams params = Params({{0, 0}, {40, 0}, {12, 9}, {0, 30}}, 40, 30);
    CDIBPtr copy = Correct(source, params);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_TRUE(filtertest::SameSamples(copy, source));
    // The same corners still have a homography, so with the test skipped the filter warps the
    // picture and the samples must differ.
    params.m_bSkipConvexityTest = 1;
    CDIBPtr warped = Correct(source, params);
    ASSERT_FALSE(warped.IsNull());
    EXPECT_FALSE(filtertest::SameSamples(warped, source));
}

// Corners inset into the frame: the target's corners map outside the source and take the
// background, with alpha 0 or opaque by the flag; keeping unmapped pixels leaves none of it.
TEST_F(PerspectiveTest, OutsideTakesTheBackgroundUnlessUnmappedPixelsAreKept)
{
    const std::vector<POINT> inset = {{10, 8}, {90, 4}, {95, 76}, {4, 70}};
    const COLORREF colour = RGB(9, 8, 7);
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {0, 1, 2})
            for (int transparent : {0, 1}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, mode " << interpolation << " transparent "
                                                << transparent);
                // A flat source of 200 keeps the picture far from the background, which is 8 at 8
                // bits, so a background pixel cannot be mistaken for a sampled one.
                CDIBPtr source = filtertest::Flat(100, 80, bits, 200);
                CPerspectiveCorrectionParams params = Params(inset, 100, 80);
                params.m_nInterpolation = interpolation;
                params.m_clrBackground = colour;
                params.m_bTransparentBackground = transparent;
                CDIBPtr result = Correct(source, params);
                ASSERT_FALSE(result.IsNull());
                // The 64-bit type matters below: 7 * 256 shifted left by 32 would not fit in an
                // int.
                const uint64_t r = 9, g = 8, b = 7;
                uint64_t bg = 0;
                // At 8 bits the background is the mean, (9 + 8 + 7) / 3 = 8, and at 24 bits it is
                // 0x090807. The 64-bit layout has red in the lowest 16 bits, the reverse of the 24
                // and 32-bit order, and scales each channel by 256, so red is 2304. Only the
                // depths with alpha depend on the transparency flag.
                switch (bits) {
                case 8: bg = (r + g + b) / 3; break;
                case 24: bg = b | g << 8 | r << 16; break;
                case 32: bg = b | g << 8 | r << 16 | (transparent ? 0 : 0xFFull << 24); break;
                default: bg = r * 256 | g * 256 << 16 | b * 256 << 32 | (transparent ? 0 : 0xFFFFull << 48); break;
                }
                // Picture corners (0, 0) and (99, 79) are stored row 79, column 0 and row 0, column 99.
                EXPECT_EQ(Pixel(result, 0, 79), bg);
                EXPECT_EQ(Pixel(result, 99, 0), bg);
                EXPECT_NE(Pixel(result, 50, 40), bg);

                // Smooth edges are switched on together with keeping, so the check also covers the
                // setting that would otherwise bring the background into the edge pixels.
                params.m_bKeepUnmappedOutside = 1;
                params.m_bSmoothEdges = 1;
                CDIBPtr kept = Correct(source, params);
                ASSERT_FALSE(kept.IsNull());
                for (int32_t j = 0; j < 80; ++j)
                    for (int32_t i = 0; i < 100; ++i)
                        ASSERT_NE(Pixel(kept, i, j), bg) << i << " " << j;
            }
}

// With smooth edges the bicubic sampler runs outside as well, against the background.
TEST_F(PerspectiveTest, SmoothEdgesBlendIntoTheBackground)
{
    CDIBPtr source = filtertest::Flat(60, 50, 24, 200);
    CPerspectiveCorrectionParams params = Params({{6, 5}, {54, 2}, {57, 46}, {3, 44}}, 60, 50);
    for (int smooth : {0, 1}) {
        params.m_bSmoothEdges = smooth;
        CDIBPtr result = Correct(source, params);
        ASSERT_FALSE(result.IsNull());
        int between = 0;
        for (int32_t j = 0; j < 50; ++j)
            for (int32_t i = 0; i < 60; ++i) {
                const int v = filtertest::Get(result, i, j, 0);
                // Without smoothing, a pixel is either sampled from the flat 200 or left at the
                // background's 0, so a value in between would show that the two had been mixed.
                if (!smooth) {
                    ASSERT_TRUE(v == 0 || v == 200) << i << " " << j;
                }
                // Both bounds are strict, so only true mixtures of 0 and 200 are counted, each
                // adding 1.
                between += v > 0 && v < 200;
            }
        if (smooth) {
            EXPECT_GT(between, 40);
        }
    }
}

TEST_F(PerspectiveTest, OutputSizeAndOutputRectangleFrames)
{
    CDIBPtr source = Random(40, 30, 32, 7);
    CPerspectiveCorrectionParams params = Params({{2, 3}, {37, 0}, {40, 30}, {0, 27}}, 40, 30);
    params.m_nOutputWidth = 25;
    params.m_nOutputHeight = 19;
    CDIBPtr sized = Correct(source, params);
    ASSERT_FALSE(sized.IsNull());
    EXPECT_EQ(sized->GetWidth(), 25);
    EXPECT_EQ(sized->GetHeight(), 19);

    for (int interpolation : {0, 1, 2}) {
        params.m_nInterpolation = interpolation;
        // The size of 25 x 19 set above has to be cleared first. Otherwise the whole picture would
        // be scaled and its pixels would no longer line up with those of the rectangle.
        params.m_nOutputWidth = params.m_nOutputHeight = 0;
        CDIBPtr whole = Correct(source, params);
        ASSERT_FALSE(whole.IsNull());
        CPerspectiveCorrectionParams part(params);
        part.m_bUseOutputRect = 1;
        // Right and bottom are exclusive, so the piece is 20 - 5 = 15 wide and 15 - 4 = 11 high.
        part.m_rcOutput = RECT{5, 4, 20, 15};
        part.m_rcSource = RECT{0, 0, 40, 30};
        CDIBPtr piece = Correct(source, part);
        ASSERT_FALSE(piece.IsNull());
        ASSERT_EQ(piece->GetWidth(), 15);
        ASSERT_EQ(piece->GetHeight(), 11);
        // Output stored row j is picture row 14 - j, stored row 30 - 15 + j of the whole.
        for (int32_t j = 0; j < 11; ++j)
            for (int32_t i = 0; i < 15; ++i)
                ASSERT_EQ(Pixel(piece, i, j), Pixel(whole, 5 + i, 15 + j)) << interpolation << " " << i << " " << j;
    }
}

// With unmapped pixels kept, an output rectangle read from the whole source or from a cut of it
// shows exactly the pixels the whole corrected picture shows there.
TEST_F(PerspectiveTest, KeptPixelsOfAnOutputRectangleAreTheWholePicturesOnes)
{
    CDIBPtr source = Random(40, 30, 24, 11);
    CPerspectiveCorrectionParams params = Params({{4, 3}, {36, 1}, {38, 28}, {2, 26}}, 40, 30);
    params.m_nInterpolation = 0;
    CDIBPtr background = Correct(source, params);
    ASSERT_FALSE(background.IsNull());
    // These two checks show that the corners really are unmapped. Without them the comparison
    // below could pass on rectangles that never needed a kept pixel.
    ASSERT_EQ(Pixel(background, 0, 29), 0u);  // the picture's top-left corner lies outside the source
    ASSERT_EQ(Pixel(background, 39, 0), 0u);  // and so does its bottom-right corner
    params.m_bKeepUnmappedOutside = 1;
    CDIBPtr whole = Correct(source, params);
    ASSERT_FALSE(whole.IsNull());
    // Output rectangles in three corners, each read from the whole source and from a rectangle of
    // it that holds what the output needs (picture coordinates, y downward).
    const struct {
        RECT output, from;
    } cases[] = {
        {{0, 0, 12, 10}, {0, 0, 16, 14}},
        {{28, 20, 40, 30}, {24, 16, 40, 30}},
        {{0, 20, 12, 30}, {0, 16, 16, 30}},
    };
    for (const auto& c : cases)
        for (bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << "output " << c.output.left << "," << c.output.top << (cut ? " cut" : ""));
            const RECT from = cut ? c.from : RECT{0, 0, 40, 30};
            const int32_t fw = from.right - from.left, fh = from.bottom - from.top;
            CDIBPtr cutSource = filtertest::Blank(fw, fh, 24);
            // The cut is filled by stored row, counted from the bottom. For the first case, with
            // bottom 14, row 0 of the cut is stored row 30 - 14 = 16 of the source.
            filtertest::Fill(cutSource, [&](int x, int y, int k) {
                return filtertest::Get(source, from.left + x, 30 - from.bottom + y, k);
            });
            CPerspectiveCorrectionParams rect(params);
            rect.m_bUseOutputRect = 1;
            rect.m_rcOutput = c.output;
            // The source rectangle tells the filter which part of the picture the image holds, so
            // it must match the area the cut was filled from. The corners and the reference stay
            // those of the whole picture.
            rect.m_rcSource = from;
            CDIBPtr piece = Correct(cutSource, rect);
            ASSERT_FALSE(piece.IsNull());
            const int32_t w = c.output.right - c.output.left, h = c.output.bottom - c.output.top;
            ASSERT_EQ(piece->GetWidth(), w);
            ASSERT_EQ(piece->GetHeight(), h);
            for (int32_t j = 0; j < h; ++j)
                for (int32_t i = 0; i < w; ++i)
                    ASSERT_EQ(Pixel(piece, i, j), Pixel(whole, c.output.left + i, 30 - c.output.bottom + j))
                        << i << " " << j;
        }
}

TEST_F(PerspectiveTest, NoMapGivesNoImage)
{
    CDIBPtr source = Random(40, 30, 24, 9);
    // Corners 1 to 3 on one line leave no homography, and that must win over the unchanged copy a
    // non-convex quadrilateral gets: the upright line expects null with the convexity test on, the
    // slanted one with it skipped. On the slant, (20, 15) is the midpoint of (40, 0) and (0, 30).
    const struct {
        const char* name;
        std::vector<POINT> corners;
        RECT reference;
        int skip;
    } cases[] = {
        {"three corners", {{0, 0}, {40, 0}, {40, 30}}, {0, 0, 40, 30}, 0},
        {"no corners", {}, {0, 0, 40, 30}, 0},
        {"empty reference", Identity(40, 30), {5, 5, 5, 30}, 0},
        {"corners 1 to 3 on a line", {{0, 0}, {40, 0}, {40, 15}, {40, 30}}, {0, 0, 40, 30}, 0},
        {"corners 1 to 3 on a slant", {{0, 0}, {40, 0}, {20, 15}, {0, 30}}, {0, 0, 40, 30}, 1},
    };
    for (const auto& c : cases) {
        CPerspectiveCorrectionParams params;
        params.m_vecCorners = c.corners;
        params.m_rcReference = c.reference;
        params.m_bSkipConvexityTest = c.skip;
        EXPECT_TRUE(Correct(source, params).IsNull()) << c.name;
    }
    // The corners are valid here, so the null result comes from the pixel depth alone.
    for (int bits : {1, 16}) {
        CDIBPtr other = filtertest::Blank(20, 10, bits, bits == 16);
        EXPECT_TRUE(Correct(other, Params(Identity(20, 10), 20, 10)).IsNull()) << bits;
    }
}

struct ProgressLog {
    std::vector<int32_t> values;
    // A negative value means the callback never asks for a stop.
    int32_t stopAfter = -1;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    EXPECT_EQ(total, 100);
    log->values.push_back(done);
    // Nonzero means go on. The current call is already in the list, so with stopAfter 2 the first
    // call returns 1 and the second returns 0.
    return log->stopAfter < 0 || static_cast<int32_t>(log->values.size()) < log->stopAfter;
}

TEST_F(PerspectiveTest, ReportsPercentOfTheRangeAndStopsWhenTheCallbackSaysSo)
{
    CDIBPtr source = Random(30, 20, 24, 11);
    CPerspectiveCorrectionParams params = Params({{3, 0}, {27, 2}, {30, 20}, {0, 18}}, 30, 20);
    ProgressLog log;
    params.m_pfnProgress = &Record;
    params.m_pProgressContext = &log;
    params.m_dProgressStart = 0.25;
    params.m_dProgressEnd = 0.5;
    // With one thread the number and order of the progress calls are fixed, which the exact
    // comparison below needs.
    omp_set_num_threads(1);
    CDIBPtr result = Correct(source, params);
    ASSERT_FALSE(result.IsNull());
    // On one thread: before the first row, after each row, after the last.
    ASSERT_EQ(log.values.size(), 22u);
    for (size_t k = 0; k < log.values.size(); ++k) {
        // The 22 calls are one before the rows, 20 for the rows and one at the end, so the last
        // index is held at 20 and repeats the final value. Progress runs from 25 to 50: after 10
        // rows it is (0.5 * 0.25 + 0.25) * 100 = 37.5, which rounds to 38.
        const size_t rows = std::min<size_t>(k, 20);
        EXPECT_EQ(log.values[k], static_cast<int32_t>(std::round((rows / 20.0 * (0.5 - 0.25) + 0.25) * 100.0))) << k;
    }

    ProgressLog stop;
    stop.stopAfter = 2;
    params.m_pProgressContext = &stop;
    // A stopped run gives no image at all, not a partly filled one.
    EXPECT_TRUE(Correct(source, params).IsNull());
    // The thread count outlasts the test, so it is put back for the tests that run later.
    omp_set_num_threads(omp_get_num_procs());
}

TEST_F(PerspectiveTest, OneThreadAndManyGiveTheSameImage)
{
    for (int bits : {8, 24, 32, 64})
        for (int interpolation : {1, 2}) {
            CDIBPtr source = Random(37, 23, bits, 17);
            CPerspectiveCorrectionParams params = Params({{4, 1}, {33, 3}, {37, 23}, {0, 20}}, 37, 23);
            params.m_nInterpolation = interpolation;
            params.m_bSmoothEdges = 1;
            omp_set_num_threads(1);
            CDIBPtr one = Correct(source, params);
            omp_set_num_threads(8);
            CDIBPtr many = Correct(source, params);
            // The count is restored before the first assertion, since a failing ASSERT leaves the
            // test at once.
            omp_set_num_threads(omp_get_num_procs());
            ASSERT_FALSE(one.IsNull());
            EXPECT_TRUE(filtertest::SameSamples(one, many)) << bits << " " << interpolation;
        }
}

// The forward map sends the picture's corners to the quadrilateral; the inverse map brings points
// back to within a pixel; identity corners change nothing.
TEST_F(PerspectiveTest, PointMapsFollowTheQuadrilateral)
{
    const SIZE picture{200, 150};
    const POINT identity[4] = {{0, 0}, {200, 0}, {200, 150}, {0, 150}};
    POINT points[5] = {{0, 0}, {17, 99}, {123, 45}, {200, 150}, {64, 3}};
    // The points are overwritten in place, so the expected values are kept in a separate array.
    PerspectiveTransformPoints(picture, identity, points, 5);
    const POINT same[5] = {{0, 0}, {17, 99}, {123, 45}, {200, 150}, {64, 3}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(points[k].x, same[k].x);
        EXPECT_EQ(points[k].y, same[k].y);
    }

    const POINT quad[4] = {{20, 10}, {190, 0}, {170, 140}, {5, 150}};
    POINT corners[4] = {{0, 0}, {200, 0}, {200, 150}, {0, 150}};
    PerspectiveTransformPoints(picture, quad, corners, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corners[k].x, quad[k].x) << k;
        EXPECT_EQ(corners[k].y, quad[k].y) << k;
    }

    const POINT start[4] = {{30, 40}, {150, 20}, {100, 100}, {10, 130}};
    POINT moved[4] = {start[0], start[1], start[2], start[3]};
    PerspectiveTransformPoints(picture, quad, moved, 4);
    double mx[4], my[4];
    // These are the corners of quad again, split into x and y arrays for the floating-point
    // version.
    const double cx[4] = {20, 190, 170, 5}, cy[4] = {10, 0, 140, 150};
    for (int k = 0; k < 4; ++k) {
        mx[k] = start[k].x;
        my[k] = start[k].y;
    }
    PerspectiveTransformPointsD(picture, cx, cy, mx, my);
    for (int k = 0; k < 4; ++k) {
        // The integer map must equal the floating-point one rounded to nearest. Adding 0.5 and
        // truncating does that only for values that are not negative, which holds here because the
        // points lie inside the picture and the quadrilateral has no negative coordinate.
        EXPECT_EQ(moved[k].x, static_cast<LONG>(mx[k] + 0.5)) << k;
        EXPECT_EQ(moved[k].y, static_cast<LONG>(my[k] + 0.5)) << k;
    }
    // This overwrites moved, so the comparison with the forward results has to come first. The
    // inverse starts from points already rounded to whole pixels, hence the tolerance of 1.
    PerspectiveInverseTransformQuad(picture, quad, moved);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(moved[k].x, start[k].x, 1) << k;
        EXPECT_NEAR(moved[k].y, start[k].y, 1) << k;
    }

    // No map: the points stay.
    const POINT line[4] = {{0, 0}, {200, 0}, {200, 75}, {200, 150}};
    POINT kept[2] = {{33, 44}, {55, 66}};
    PerspectiveTransformPoints(picture, line, kept, 2);
    PerspectiveTransformPoints(SIZE{0, 150}, quad, kept, 2);
    POINT four[4] = {{33, 44}, {55, 66}, {1, 2}, {3, 4}};
    PerspectiveInverseTransformQuad(picture, line, four);
    EXPECT_EQ(kept[0].x, 33);
    EXPECT_EQ(kept[1].y, 66);
    EXPECT_EQ(four[0].x, 33);
    EXPECT_EQ(four[3].y, 4);
}

}  // namespace
