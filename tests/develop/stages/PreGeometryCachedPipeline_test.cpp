// The pre-geometry cached pipeline of mode 3: the cache serves geometry-only edits (the geometry
// stage alone on the cached image), a tone change rebuilds it, a failing run keeps it, and with the
// second flag and lens correction the full pipeline stands in.
#include <gtest/gtest.h>

#include <set>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/ProgressLog.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"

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

// The second values (ranges) of the log's calls.
std::set<int32_t> Ranges(const ProgressLog& log)
{
    std::set<int32_t> ranges;
    for (const auto& call : log.calls)
        ranges.insert(call.second);
    return ranges;
}

TEST_F(PreGeometryCachedPipelineTest, ACropChangeRunsOnlyTheGeometry)
{
    // Vignette, tone and sharpening before the cache, each reporting progress over its own range
    // (the rows of the source, the tone pass's 100, ...); the straightening after it over the rows
    // of the turned frame.
    params.Vignette->Active = 1;
    params.Vignette->Strength = -50;
    params.Vignette->Radius = 50;
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 80;
    params.Sharpening->Radius = 1;
    params.Sharpening->Detail = 30;
    ProgressLog log;
    params.m_pfnProgress = &ProgressLog::Callback;
    params.m_pProgressContext = &log;
    ASSERT_FALSE(Run(processor).IsNull());
    const std::set<int32_t> first = Ranges(log);
    const CDIB* cache = processor.m_pPreGeometryCache.GetSafe();
    ASSERT_NE(cache, nullptr);

    // The geometry stage by itself on the cache reports over these ranges only.
    ProgressLog alone;
    params.m_pProgressContext = &alone;
    CDIBPtr copy = processor.m_pPreGeometryCache;
    ASSERT_FALSE(processor.ApplyGeometryStage(copy, params, 0, 1, 1, 0, 0, 0).IsNull());
    const std::set<int32_t> geometry = Ranges(alone);
    ASSERT_FALSE(geometry.empty());
    std::set<int32_t> others;
    for (int32_t r : first)
        if (geometry.count(r) == 0)
            others.insert(r);
    ASSERT_FALSE(others.empty()) << "the steps before the cache report no progress of their own";

    // Only the crop changes: the cache serves and only the geometry reports.
    log.calls.clear();
    params.m_pProgressContext = &log;
    SetCropBox(params, 0.2, 0.1, 0.8, 0.9);
    ASSERT_FALSE(Run(processor).IsNull());
    EXPECT_EQ(processor.m_pPreGeometryCache.GetSafe(), cache);
    EXPECT_FALSE(log.calls.empty());
    for (int32_t r : Ranges(log))
        EXPECT_EQ(geometry.count(r), 1u) << "a step before the cache ran again: range " << r;

    // An exposure change rebuilds: the steps before the cache report again.
    log.calls.clear();
    params.Exposure->Exposure = 0.8;
    ASSERT_FALSE(Run(processor).IsNull());
    const std::set<int32_t> rebuilt = Ranges(log);
    for (int32_t r : others)
        EXPECT_EQ(rebuilt.count(r), 1u) << "range " << r << " missing after the exposure change";
}

TEST_F(PreGeometryCachedPipelineTest, ThePostCropVignetteIsCentredOnTheCropToCome)
{
    // A plain grey picture without a straightening: the vignette alone shapes the result.
    params.Rotation->StraightenAngle = 0.0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            PutBGR(source, x, y, 150, 150, 150);
    SetCropBox(params, 0.5, 0.0, 1.0, 0.5);
    const CDIBPtr plain = Run(processor);
    ASSERT_FALSE(plain.IsNull());
    params.PostCropVignette->Active = 1;
    params.PostCropVignette->Strength = -0.8;
    params.PostCropVignette->Radius = 0.4;
    params.PostCropVignette->Feathering = 0.3;
    params.PostCropVignette->Roundness = 0.0;

    // Second flag clear: the picture stays uncropped (96 x 72) and the vignette lies on the crop
    // (48, 0)-(96, 36), as it lies on the picture that the crop makes when the second flag is set.
    CDevelopProcessor restricted;
    restricted.SetInput(input);
    CDIBPtr s = source;
    const CDIBPtr uncropped = restricted.RunPreGeometryCachedPipeline(s, params);
    ASSERT_FALSE(uncropped.IsNull());
    ASSERT_EQ(uncropped->GetWidth(), 96);
    ASSERT_EQ(uncropped->GetHeight(), 72);
    CDevelopProcessor cropping;
    input.AllowFullPipeline = 1;
    cropping.SetInput(input);
    s = source;
    const CDIBPtr cropped = cropping.RunPreGeometryCachedPipeline(s, params);
    ASSERT_FALSE(cropped.IsNull());
    ASSERT_EQ(cropped->GetWidth(), 48);
    ASSERT_EQ(cropped->GetHeight(), 36);
    const CDIBPtr part = Cut(uncropped, RECT{48, 0, 96, 36});
    ASSERT_FALSE(part.IsNull());
    EXPECT_EQ(PixelBytes(part), PixelBytes(cropped));
    // The vignette darkens: the crop's corners are darker than its centre, and nothing outside the
    // crop is touched.
    const CDIBPtr plainPart = Cut(plain, RECT{48, 0, 96, 36});
    EXPECT_NE(PixelBytes(part), PixelBytes(plainPart));
    const CDIBPtr outside = Cut(uncropped, RECT{0, 36, 96, 72});
    EXPECT_EQ(PixelBytes(outside), PixelBytes(Cut(plain, RECT{0, 36, 96, 72})));
    // Rows are stored bottom up: the crop's top-right corner is memory row 71, its centre memory
    // row 54 (72 - 18), column 72. The corner is far darker than the centre, and the darkening is
    // symmetric about the crop's centre (not the picture's, (48, 36)).
    const auto at = [&](int row, int x) { return static_cast<int>(RowOf(uncropped, row)[3 * x]); };
    EXPECT_LT(at(71, 95) + 40, at(54, 72));
    EXPECT_NEAR(at(54, 57), at(54, 87), 1);
    EXPECT_NEAR(at(44, 72), at(64, 72), 1);
    EXPECT_NEAR(at(44, 60), at(64, 84), 1);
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
