// The pre-geometry cached pipeline of mode 3: the cache serves geometry-only edits (the geometry
// stage alone on the cached image), a tone change rebuilds it, a failing run keeps it, and with the
// second flag and lens correction the full pipeline stands in.
#include <gtest/gtest.h>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

class PreGeometryCachedPipelineTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        source = Make(96, 72, 24);
        FillPattern(source, 17);
        input.Mode = 3;
        input.FullImage = source;
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.5;
        params.Rotation->Active = 1;
        params.Rotation->StraightenAngle = 4.0;
        processor.SetInput(input);
    }
    CDIBPtr Run(CDevelopProcessor& p)
    {
        CDIBPtr s = source;
        return p.RunBasic(s, &params);
    }
    CDIBPtr source;
    DevelopInput input;
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(PreGeometryCachedPipelineTest, GeometryEditsRunOnTheCachedImage)
{
    const CDIBPtr first = Run(processor);
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(processor.GetRunStatus(), 1);
    const CDIB* cache = processor.m_pPreGeometryCache.GetSafe();
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(first.GetSafe(), cache);
    const std::vector<uint8_t> cached = PixelBytes(processor.m_pPreGeometryCache);

    // Another angle: the same cache, and the result is the geometry stage alone on it.
    params.Rotation->StraightenAngle = -3.0;
    const CDIBPtr second = Run(processor);
    ASSERT_FALSE(second.IsNull());
    EXPECT_EQ(processor.m_pPreGeometryCache.GetSafe(), cache);
    EXPECT_EQ(PixelBytes(processor.m_pPreGeometryCache), cached);
    CDIBPtr copy = processor.m_pPreGeometryCache;
    const CDIBPtr expected = processor.ApplyGeometryStage(copy, params, 0, 1, 1, 0, 0, 0);
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(PixelBytes(second), PixelBytes(expected));

    // A tone change rebuilds the cache.
    params.Exposure->Exposure = 0.9;
    const CDIBPtr third = Run(processor);
    ASSERT_FALSE(third.IsNull());
    EXPECT_NE(PixelBytes(processor.m_pPreGeometryCache), cached);
}

TEST_F(PreGeometryCachedPipelineTest, PostCropVignetteOfStrengthZeroRunsNoPass)
{
    const CDIBPtr plain = Run(processor);
    ASSERT_FALSE(plain.IsNull());
    CDevelopProcessor other;
    other.SetInput(input);
    params.PostCropVignette->Active = 1;
    params.PostCropVignette->Strength = 0.0;
    const CDIBPtr zero = Run(other);
    ASSERT_FALSE(zero.IsNull());
    EXPECT_EQ(PixelBytes(zero), PixelBytes(plain));
    // A real strength darkens the corners.
    CDevelopProcessor third;
    third.SetInput(input);
    params.PostCropVignette->Strength = -60.0;
    const CDIBPtr dark = Run(third);
    ASSERT_FALSE(dark.IsNull());
    EXPECT_NE(PixelBytes(dark), PixelBytes(plain));
}

TEST_F(PreGeometryCachedPipelineTest, TheSecondFlagWithLensCorrectionRunsTheFullPipeline)
{
    params.ChromaticAberration->Active = 1;
    params.ChromaticAberration->nRedCyan = 40;
    SetCropBox(params, 0.1, 0.1, 0.9, 0.9);
    CDevelopProcessor full;
    full.SetInput(DevelopInput());
    const CDIBPtr expected = Run(full);
    ASSERT_FALSE(expected.IsNull());
    input.AllowFullPipeline = 1;
    processor.SetInput(input);
    const CDIBPtr result = Run(processor);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
    EXPECT_TRUE(processor.m_pPreGeometryCache.IsNull());
}
