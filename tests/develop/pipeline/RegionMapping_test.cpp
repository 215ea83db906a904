// The region of the source that a region of the developed image needs: exact rectangles worked out
// here for the steps without resampling, and for every geometry the property that a source pixel
// which the forward geometry (the point mapper) takes into the region lies inside the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "develop/support/RegionExpectations.h"
#include "imaging/develop/geometry/DevelopPointMapper.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

class RegionMappingTest : public ::testing::Test {
protected:
    RECT Roi(SIZE source, RECT region) { return processor.GeometryReverseTransformROI(params, source, region); }
    void SetRaw(int rotation, int flip)
    {
        DevelopInput input;
        input.IsRaw = 1;
        input.RawInfo.m_nRawRotation = rotation;
        input.RawInfo.m_bRawFlip = flip;
        processor.SetInput(input);
    }
    // Every sampled source pixel that the forward geometry puts inside the region lies inside the
    // answer, and the answer stays within a few pixels of the region's back-mapped extent.
    void ExpectCovers(SIZE source, RECT region, int rawRotation = 0, int flip = 0)
    {
        const RECT roi = Roi(source, region);
        CDevelopPointMapper mapper(&params, source, rawRotation, flip, 0, nullptr);
        mapper.PrepareGeometry();
        long hits = 0;
        RECT exact{source.cx, source.cy, -1, -1};
        for (LONG y = 0; y < source.cy; y += 3)
            for (LONG x = 0; x < source.cx; x += 3) {
                POINT out{};
                mapper.MapPoints(POINT{x, y}, out);
                if (out.x < region.left || out.x >= region.right || out.y < region.top || out.y >= region.bottom)
                    continue;
                ++hits;
                exact = RECT{std::min(exact.left, x), std::min(exact.top, y), std::max(exact.right, x + 1),
                             std::max(exact.bottom, y + 1)};
                EXPECT_TRUE(x >= roi.left && x < roi.right && y >= roi.top && y < roi.bottom)
                    << "source (" << x << ", " << y << ") -> (" << out.x << ", " << out.y << ") outside ("
                    << roi.left << ", " << roi.top << ", " << roi.right << ", " << roi.bottom << ")";
            }
        ASSERT_GT(hits, 0);
        // Not the whole source: the answer follows the region (sampled every 3 pixels, grown by
        // the warps' margins).
        EXPECT_GE(roi.left, exact.left - 8);
        EXPECT_GE(roi.top, exact.top - 8);
        EXPECT_LE(roi.right, exact.right + 8);
        EXPECT_LE(roi.bottom, exact.bottom + 8);
    }
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(RegionMappingTest, WithoutGeometryTheRegionClampedToTheSource)
{
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 110, 220}), 10, 20, 110, 220);
    ExpectRect(Roi(SIZE{400, 300}, RECT{-30, 250, 500, 400}), 0, 250, 400, 300);
}

TEST_F(RegionMappingTest, QuarterTurnsMapBackTheTwoCorners)
{
    // The acceptance case: a 400 x 300 source turned by 90 degrees is 300 x 400.
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    ExpectRect(Roi(SIZE{400, 300}, RECT{0, 0, 300, 400}), 0, 0, 400, 300);
    // Turned frame 300 x 400; back by 270: (x, y) -> (y, 299 - x). (10, 20) -> (20, 289),
    // (49, 59) -> (59, 250).
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 50, 60}), 20, 250, 60, 290);
    // -90: back by 90: (x, y) -> (399 - y, x). (10, 20) -> (379, 10), (49, 59) -> (340, 49).
    params.Rotation->Rotate90 = -1;
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 50, 60}), 340, 10, 380, 50);
    // 180: (x, y) -> (399 - x, 299 - y).
    params.Rotation->Rotate90 = 2;
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 50, 60}), 350, 240, 390, 280);
    // Rotation group off: no turn.
    params.Rotation->Active = 0;
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 50, 60}), 10, 20, 50, 60);
}

TEST_F(RegionMappingTest, RawOrientationAddsToTheSettingsTurnAndFlipsRows)
{
    // RAW 90 and Rotate90 -1 cancel: no swap, no turn.
    SetRaw(90, 0);
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = -1;
    ExpectRect(Roi(SIZE{400, 300}, RECT{10, 20, 50, 60}), 10, 20, 50, 60);
    // A flip alone: rows [0, 10) of 100 are [90, 100) of the source.
    params.Rotation->Active = 0;
    SetRaw(0, 1);
    ExpectRect(Roi(SIZE{50, 100}, RECT{5, 0, 45, 10}), 5, 90, 45, 100);
}

TEST_F(RegionMappingTest, CropMovesTheRegionOntoTheUncroppedFrame)
{
    // round(400 x 0.25) = 100, round(300 x 0.105) = round(31.5) = 32 (half away from zero).
    SetCropBox(params, 0.25, 0.105, 0.75, 0.9);
    ExpectRect(Roi(SIZE{400, 300}, RECT{0, 0, 50, 40}), 100, 32, 150, 72);
    // With a quarter turn the crop is taken in the turned frame (300 x 400): (75, 42), then back.
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    // (75, 42)..(124, 81) in the 300 x 400 frame -> (42, 224)..(81, 175).
    ExpectRect(Roi(SIZE{400, 300}, RECT{0, 0, 50, 40}), 42, 175, 82, 225);
}

TEST_F(RegionMappingTest, WarpsCoverEverySourcePixelOfTheRegion)
{
    const RegionGeometryCase cases[] = {
        {"straighten", 0, 0, 0, 0, 4.5, false},
        {"straighten negative with crop", 0, 0, 0, 0, -7.0, true},
        {"perspective", 0, 12, -20, 0, 0.0, false},
        {"lens barrel", 0, 0, 0, 10, 0.0, false},
        {"lens pincushion", 0, 0, 0, -25, 0.0, false},
        {"quarter turn with crop", 1, 0, 0, 0, 0.0, true},
        {"lens, perspective, straighten, crop", 0, 8, 15, 10, 3.0, true},
        {"all with a turn", -1, -10, 6, 10, -2.5, true},
    };
    const RECT regions[] = {{20, 15, 90, 70}, {0, 0, 40, 30}, {100, 60, 160, 110}};
    for (const RegionGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRegionGeometry(params, c);
        for (const RECT& r : regions) {
            SCOPED_TRACE(::testing::Message() << r.left << "," << r.top);
            ExpectCovers(SIZE{200, 150}, r);
        }
    }
}

TEST_F(RegionMappingTest, LensUsesTheFullDevelopsScaleRule)
{
    // The cubic-solved scale of a positive correction shrinks the corrected image less than the
    // legacy 100 - n / 14: the regions differ, and each matches its own forward geometry.
    params.LensDistortion->Active = 1;
    params.LensDistortion->nCorrection = 40;
    const RECT region{0, 0, 60, 40};
    const RECT solved = Roi(SIZE{200, 150}, region);
    ExpectCovers(SIZE{200, 150}, region);
    params.LensDistortion->bLegacyScaleCalculation = 1;
    const RECT legacy = Roi(SIZE{200, 150}, region);
    ExpectCovers(SIZE{200, 150}, region);
    EXPECT_FALSE(solved.right == legacy.right && solved.bottom == legacy.bottom && solved.left == legacy.left &&
                 solved.top == legacy.top);
}
