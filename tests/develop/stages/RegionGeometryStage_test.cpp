// The geometry on a cut-out: for each geometry the cut-out that the reverse mapping asks for, run
// through the region stage, shows the same pixels as that rectangle of the full geometry stage's
// result (exactly where nothing resamples, within 1 away from 3 pixels of the edges otherwise);
// the region and frame carried through the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"

namespace {


class RegionGeometryStageTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        source = Make(160, 120, 24);
        FillPattern(source, 9);
    }
    // The developed image by the full stage, and the region render of target through the reverse
    // mapping and the region stage; compared over target.
    void ExpectSameAsFull(RECT target, int margin, int tolerance)
    {
        CDIBPtr whole = source;
        CDIBPtr full = processor.ApplyGeometryStage(whole, params, 0, 0, 0, 0, 1, 0);
        ASSERT_FALSE(full.IsNull());
        const SIZE developed = GetGeometryOutputSize(SIZE{160, 120}, params, processor.GetInput());
        ASSERT_EQ(full->GetWidth(), developed.cx);
        ASSERT_EQ(full->GetHeight(), developed.cy);
        const RECT roi = processor.GeometryReverseTransformROI(params, SIZE{160, 120}, target);
        CDIBPtr cut = Cut(source, roi);
        ASSERT_FALSE(cut.IsNull());
        SIZE frame{160, 120};
        RECT region = roi;
        CDIBPtr out = processor.ApplyGeometryToRegion(cut, params, frame, region, target, 0);
        ASSERT_FALSE(out.IsNull());
        EXPECT_NE(out.GetSafe(), cut.GetSafe());
        ExpectRect(region, target.left, target.top, target.right, target.bottom);
        const CDIBPtr expected = Cut(full, target);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_LE(MaxDifference(out, expected, margin), tolerance);
    }
    CDIBPtr source;
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(RegionGeometryStageTest, WithoutGeometryTheCutOutItself)
{
    SIZE frame{160, 120};
    RECT region{10, 20, 70, 60};
    CDIBPtr cut = Cut(source, region);
    CDIBPtr out = processor.ApplyGeometryToRegion(cut, params, frame, region, RECT{10, 20, 70, 60}, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(cut));
    ExpectRect(region, 10, 20, 70, 60);
    EXPECT_EQ(frame.cx, 160);
    EXPECT_EQ(frame.cy, 120);
}

TEST_F(RegionGeometryStageTest, RawFlipAndQuarterTurnCarryTheRegionAndFrame)
{
    DevelopInput input;
    input.IsRaw = 1;
    input.RawInfo.m_bRawFlip = 1;
    processor.SetInput(input);
    // Rows [0, 10) of a frame 100 high after the flip are [90, 100).
    CDIBPtr strip = Make(50, 10, 24);
    FillPattern(strip, 3);
    SIZE frame{50, 100};
    RECT region{0, 0, 50, 10};
    CDIBPtr out = processor.ApplyGeometryToRegion(strip, params, frame, region, RECT{0, 90, 50, 100}, 0);
    ASSERT_FALSE(out.IsNull());
    ExpectRect(region, 0, 90, 50, 100);

    // A quarter turn of 90 degrees: F 4000 x 3000 becomes 3000 x 4000; the region's corners turn
    // with the frame (x, y) -> (2999 - y, x): (100, 200)..(149, 219) -> (2780, 100)..(2799, 149).
    processor.SetInput(DevelopInput());
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    CDIBPtr piece = Make(50, 20, 24);
    FillPattern(piece, 4);
    frame = SIZE{4000, 3000};
    region = RECT{100, 200, 150, 220};
    const RECT target{2780, 100, 2800, 150};
    out = processor.ApplyGeometryToRegion(piece, params, frame, region, target, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(frame.cx, 3000);
    EXPECT_EQ(frame.cy, 4000);
    ExpectRect(region, 2780, 100, 2800, 150);
    EXPECT_EQ(out->GetWidth(), 20);
    EXPECT_EQ(out->GetHeight(), 50);
}

TEST_F(RegionGeometryStageTest, ExactStepsGiveTheFullResultsPixels)
{
    // A quarter turn with a crop (no resampling), and a RAW flip with a turn of its own.
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    SetCropBox(params, 0.1, 0.05, 0.9, 0.8);
    for (const RECT& t : {RECT{0, 0, 40, 30}, RECT{20, 35, 90, 100}, RECT{50, 60, 96, 120}})
        ExpectSameAsFull(t, 0, 0);
    DevelopInput input;
    input.IsRaw = 1;
    input.RawInfo.m_bRawFlip = 1;
    input.RawInfo.m_nRawRotation = 180;
    processor.SetInput(input);
    ExpectSameAsFull(RECT{5, 7, 60, 70}, 0, 0);
}

TEST_F(RegionGeometryStageTest, WarpsGiveTheFullResultsPixelsAwayFromTheEdges)
{
    const RegionGeometryCase cases[] = {
        {"straighten", 0, 0, 0, 0, 5.0, false},
        {"straighten with crop", 0, 0, 0, 0, -6.0, true},
        {"perspective with crop", 0, 10, -15, 0, 0.0, true},
        {"perspective", 0, 10, -15, 0, 0.0, false},
        {"perspective and straighten", 0, -8, 12, 0, 3.0, false},
        {"lens", 0, 0, 0, 10, 0.0, false},
        {"lens, perspective, straighten, crop", 0, 8, 12, 10, 3.0, true},
        {"all with a turn", -1, -10, 6, 10, -2.5, true},
    };
    for (const RegionGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRegionGeometry(params, c);
        // One target near the top-left corner, one about the centre, one reaching the
        // bottom-right corner (without a crop the warped frame's background there).
        const SIZE d = GetGeometryOutputSize(SIZE{160, 120}, params, processor.GetInput());
        for (const RECT& t : {RECT{10, 10, 60, 50}, RECT{d.cx / 2 - 25, d.cy / 2 - 20, d.cx / 2 + 25, d.cy / 2 + 20},
                              RECT{d.cx - 55, d.cy - 45, d.cx, d.cy}})
            ExpectSameAsFull(t, 3, 1);
    }
}

TEST_F(RegionGeometryStageTest, ATargetBeyondTheBitmapIsCutToWhatItHolds)
{
    SetCropBox(params, 0.25, 0.25, 0.75, 0.75);
    // The developed frame is 80 x 60; the target reaches past its right and bottom edges.
    SIZE frame{160, 120};
    RECT region{40, 30, 120, 90};
    CDIBPtr cut = Cut(source, region);
    CDIBPtr out = processor.ApplyGeometryToRegion(cut, params, frame, region, RECT{50, 40, 100, 90}, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetWidth(), 30);
    EXPECT_EQ(out->GetHeight(), 20);
    ExpectRect(region, 50, 40, 80, 60);
}
