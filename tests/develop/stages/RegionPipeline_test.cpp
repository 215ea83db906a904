// The region render pipeline of mode 2: with the display image the size of the developed frame, a
// region render shows the same pixels as that rectangle of the full develop (within 1 away from 3
// pixels of its edges), for no geometry, a quarter turn with a crop and lens, perspective,
// straightening and crop; the region cache and its detail-only reruns; the orderly refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"

namespace {


class RegionPipelineTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        source = Make(160, 120, 24);
        FillPattern(source, 13);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.4;
    }
    CDIBPtr FullDevelop()
    {
        CDevelopProcessor full;
        DevelopInput input;
        full.SetInput(input);
        CDIBPtr s = source;
        return full.RunBasic(s, &params);
    }
    // A mode-2 input whose display image has the developed frame's size.
    DevelopInput RegionInput(RECT region)
    {
        DevelopInput input;
        input.Mode = 2;
        input.FullImage = source;
        const SIZE d = GetGeometryOutputSize(SIZE{160, 120}, params, input);
        input.DisplayImage = Make(static_cast<uint32_t>(d.cx), static_cast<uint32_t>(d.cy), 24);
        input.RegionRect = region;
        return input;
    }
    CDIBPtr Region(CDevelopProcessor& processor, RECT region)
    {
        processor.SetInput(RegionInput(region));
        CDIBPtr s = source;
        return processor.RunBasic(s, &params);
    }
    void ExpectSameAsFull(RECT region)
    {
        const CDIBPtr full = FullDevelop();
        ASSERT_FALSE(full.IsNull());
        CDevelopProcessor processor;
        const CDIBPtr part = Region(processor, region);
        ASSERT_FALSE(part.IsNull());
        const CDIBPtr expected = Cut(full, region);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_LE(MaxDifference(part, expected, 3), 1);
    }
    // The geometry of the case on the fixture's tone settings; the developed frame's size.
    SIZE UseGeometry(const RegionGeometryCase& c)
    {
        SetRegionGeometry(params, c);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.4;
        return GetGeometryOutputSize(SIZE{160, 120}, params, DevelopInput());
    }
    CDIBPtr source;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(RegionPipelineTest, RegionRendersShowTheFullDevelopsPixels)
{
    const RegionGeometryCase cases[] = {
        {"no geometry", 0, 0, 0, 0, 0.0, false},
        {"quarter turn with crop", 1, 0, 0, 0, 0.0, true},
        {"lens, perspective, straighten, crop", 0, 8, 12, 10, 3.0, true},
        {"straighten without a crop", 0, 0, 0, 0, 6.0, false},
    };
    for (const RegionGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SIZE d = UseGeometry(c);
        for (const RECT& r : {RECT{10, 10, 60, 50}, RECT{d.cx / 2 - 25, d.cy / 2 - 20, d.cx / 2 + 25, d.cy / 2 + 20},
                              RECT{d.cx - 55, d.cy - 45, d.cx, d.cy}}) {
            SCOPED_TRACE(::testing::Message() << r.left << "," << r.top);
            ExpectSameAsFull(r);
        }
    }
}

TEST_F(RegionPipelineTest, CornerRegionsOfWarpedFramesShowTheFullDevelopsPixels)
{
    // Without a crop the corners of a turned or corrected frame hold its background, which the
    // region must show as the full develop does; with a crop they hold picture.
    const RegionGeometryCase cases[] = {
        {"straighten", 0, 0, 0, 0, 6.0, false},
        {"straighten with crop", 0, 0, 0, 0, -5.0, true},
        {"perspective", 0, 10, -15, 0, 0.0, false},
        {"perspective with crop", 0, 10, -15, 0, 0.0, true},
        {"perspective and straighten", 0, -8, 12, 0, 3.0, false},
        {"perspective and straighten with crop", 0, -8, 12, 0, 3.0, true},
        {"lens and perspective with a turn", 1, 12, 9, 10, 0.0, false},
    };
    for (const RegionGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SIZE d = UseGeometry(c);
        const LONG w = 50, h = 40;
        for (const RECT& r : {RECT{0, 0, w, h}, RECT{d.cx - w, 0, d.cx, h}, RECT{0, d.cy - h, w, d.cy},
                              RECT{d.cx - w, d.cy - h, d.cx, d.cy}}) {
            SCOPED_TRACE(::testing::Message() << "region " << r.left << "," << r.top);
            ExpectSameAsFull(r);
        }
    }
}

TEST_F(RegionPipelineTest, AnEmptyRegionRendersTheWholePictureAtDisplaySize)
{
    // With geometry the picture comes from the full-resolution source: a 128 x 96 developed frame
    // scaled to the 80 x 60 display.
    SetCropBox(params, 0.1, 0.1, 0.9, 0.9);
    CDevelopProcessor processor;
    DevelopInput input = RegionInput(RECT{});
    input.DisplayImage = Make(80, 60, 24);
    processor.SetInput(input);
    CDIBPtr s = source;
    const CDIBPtr result = processor.RunBasic(s, &params);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetWidth(), 80);
    EXPECT_EQ(result->GetHeight(), 60);
}

TEST_F(RegionPipelineTest, TheCacheServesDetailOnlyReruns)
{
    SetCropBox(params, 0.1, 0.1, 0.9, 0.9);
    CDevelopProcessor processor;
    const RECT region{10, 10, 70, 60};
    const CDIBPtr first = Region(processor, region);
    ASSERT_FALSE(first.IsNull());
    const CDIB* cache = processor.m_pRegionCache.GetSafe();
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(first.GetSafe(), cache);  // never the cache itself
    const std::vector<uint8_t> cached = PixelBytes(processor.m_pRegionCache);

    // Sharpening only: the cache stays and only the detail stage runs on it.
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 90;
    params.Sharpening->Radius = 1;
    params.Sharpening->Detail = 40;
    CDIBPtr s = source;
    const CDIBPtr second = processor.RunBasic(s, &params);
    ASSERT_FALSE(second.IsNull());
    EXPECT_EQ(processor.m_pRegionCache.GetSafe(), cache);
    EXPECT_EQ(PixelBytes(processor.m_pRegionCache), cached);
    EXPECT_NE(PixelBytes(second), PixelBytes(first));
    EXPECT_EQ(processor.GetRunStatus(), 1);
}

TEST_F(RegionPipelineTest, FastInterpolationWithoutTheSecondFlagIsRefused)
{
    CDevelopProcessor processor;
    DevelopInput input = RegionInput(RECT{0, 0, 40, 30});
    input.Interpolation = 1;
    processor.SetInput(input);
    CDIBPtr s = source;
    EXPECT_TRUE(processor.RunBasic(s, &params).IsNull());
    EXPECT_EQ(processor.GetRunStatus(), 2);
}

TEST_F(RegionPipelineTest, WithoutAFullImageOrDisplayThereIsNoRegion)
{
    CDevelopProcessor processor;
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    DevelopInput input = RegionInput(RECT{0, 0, 40, 30});
    input.FullImage.Reset();
    processor.SetInput(input);
    EXPECT_TRUE(processor.RenderDisplayRegion(params).IsNull());
    input = RegionInput(RECT{0, 0, 40, 30});
    input.DisplayImage.Reset();
    processor.SetInput(input);
    EXPECT_TRUE(processor.RenderDisplayRegion(params).IsNull());
}
