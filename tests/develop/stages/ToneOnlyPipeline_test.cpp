// The tone-only pipeline of mode 1: the shortcut, the display image as the only input, the region
// limiting the tone stage (the same pixels as that part of the whole image's result), red eye
// only with a first image and without the mask overlay, and the detail stage only off
// interpolation 0; each checked against the stages run here by themselves.
#include <gtest/gtest.h>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "develop/support/TuningAdjustments.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"

namespace {

class ToneOnlyPipelineTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        display = Make(64, 48, 24);
        FillPattern(display, 21);
        input.Mode = 1;
        input.DisplayImage = display;
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.7;
    }
    CDIBPtr Run()
    {
        processor.SetInput(input);
        return processor.RunToneOnlyPipeline(CDIBPtr(), params);
    }
    // The RGB tone stage by itself on the whole display image.
    CDIBPtr ToneAlone()
    {
        CDevelopProcessor alone;
        alone.SetInput(input);
        RECT whole = display->GetRect();
        CDIBPtr brightening, darkening;
        return alone.ApplyRGBToneColorStage(display, whole, params, 1, brightening, darkening, 0, 0, 0, 0, 0, 0);
    }
    void RedSquare()
    {
        for (int y = 14; y < 34; ++y)
            for (int x = 22; x < 42; ++x)
                PutBGR(display, x, y, 30, 40, 230);
        params.RedEye->Active = 1;
        params.RedEye->EyePositions = {EyePosition{0.5, 0.5}};
        params.RedEye->EyeSizes = {0.15};
        params.RedEye->EyeDarkeningAmounts = {0.5};
    }
    CDIBPtr display;
    DevelopInput input;
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(ToneOnlyPipelineTest, FastRedrawWithValidTablesIsRefused)
{
    input.Interpolation = 1;
    processor.SetInput(input);
    processor.m_bTablesValid = 1;
    EXPECT_TRUE(processor.RunToneOnlyPipeline(display, params).IsNull());
    EXPECT_EQ(processor.GetRunStatus(), 2);
    // Any of the conditions missing: the run goes ahead.
    processor.m_bTablesValid = 0;
    EXPECT_FALSE(processor.RunToneOnlyPipeline(display, params).IsNull());
    EXPECT_EQ(processor.GetRunStatus(), 1);
}

TEST_F(ToneOnlyPipelineTest, WorksOnTheDisplayImageOnly)
{
    const CDIBPtr result = Run();
    ASSERT_FALSE(result.IsNull());
    const CDIBPtr expected = ToneAlone();
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
    // The working bitmap handed in plays no part: without a display image nothing comes out.
    input.DisplayImage.Reset();
    processor.SetInput(input);
    EXPECT_TRUE(processor.RunToneOnlyPipeline(display, params).IsNull());
}

TEST_F(ToneOnlyPipelineTest, TheRegionLimitsTheToneStage)
{
    const CDIBPtr whole = ToneAlone();
    ASSERT_FALSE(whole.IsNull());
    input.RegionRect = RECT{8, 6, 40, 30};
    const CDIBPtr part = Run();
    ASSERT_FALSE(part.IsNull());
    const CDIBPtr expected = Cut(whole, input.RegionRect);
    EXPECT_EQ(PixelBytes(part), PixelBytes(expected));
}

TEST_F(ToneOnlyPipelineTest, RedEyeNeedsAFirstImageAndNoOverlay)
{
    RedSquare();
    const CDIBPtr plain = ToneAlone();
    // No first image: red eye is skipped.
    CDIBPtr result = Run();
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(plain));
    // With one the eye is repaired; the statistics-off flag skips it again.
    input.FullImage = display;
    result = Run();
    ASSERT_FALSE(result.IsNull());
    EXPECT_NE(PixelBytes(result), PixelBytes(plain));
    input.StatisticsOff = 1;
    result = Run();
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(plain));
}

TEST_F(ToneOnlyPipelineTest, TheMaskOverlaySkipsRedEye)
{
    RedSquare();
    input.FullImage = display;
    // An active Tuning adjustment with its mask shown (selected) over the left half, whose
    // exposure shows in the result either way.
    CSelectiveAdjustment& a =
        AddTuningAdjustment(params, MakeTuningMask(64, 48, [](int32_t x, int32_t) { return x < 32 ? 255 : 0; }));
    a.Exposure = 0.8;
    a.MaskSelected = 1;
    ASSERT_TRUE(params.HasActiveTuningMask());
    const auto runWithEyes = [&](int32_t overlay, bool eyes) {
        input.MaskOverlay = overlay;
        params.RedEye->Active = eyes ? 1 : 0;
        CDevelopProcessor p;
        p.SetInput(input);
        const CDIBPtr out = p.RunToneOnlyPipeline(CDIBPtr(), params);
        EXPECT_FALSE(out.IsNull());
        return out.IsNull() ? std::vector<uint8_t>() : PixelBytes(out);
    };
    // Without the overlay the eye is repaired; with it the result is the one without red eye.
    EXPECT_NE(runWithEyes(0, true), runWithEyes(0, false));
    EXPECT_EQ(runWithEyes(1, true), runWithEyes(1, false));
    // The overlay flag without an active mask does not count: red eye runs.
    params.Tuning.Entries.back().Active = 0;
    ASSERT_FALSE(params.HasActiveTuningMask());
    EXPECT_NE(runWithEyes(1, true), runWithEyes(1, false));
}

TEST_F(ToneOnlyPipelineTest, InterpolationZeroSkipsTheDetailStage)
{
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 90;
    params.Sharpening->Radius = 1;
    params.Sharpening->Threshold = 0;
    params.Sharpening->Detail = 40;
    const CDIBPtr plain = ToneAlone();
    input.Interpolation = 0;
    CDIBPtr result = Run();
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(plain));
    input.Interpolation = 2;
    result = Run();
    ASSERT_FALSE(result.IsNull());
    EXPECT_NE(PixelBytes(result), PixelBytes(plain));
    EXPECT_EQ(processor.GetRunStatus(), 1);
}
