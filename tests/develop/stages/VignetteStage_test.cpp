// The vignette stage: the record it fills (RAW white level and linear mode for a RAW run's 64-bit
// bitmap only, the rectangle only with the full size), the mark on its result, and a cancel.
#include <gtest/gtest.h>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

int Cancel(void*, int, int)
{
    return 0;
}

class VignetteStageTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        params.Vignette->Active = 1;
        params.Vignette->Radius = 50;
        params.Vignette->Strength = 100;
    }
    CDIBPtr Deep(int w, int h, uint16_t value)
    {
        CDIBPtr dib = Make(w, h, 64);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                PutRGBA64(dib, x, y, value, value, value, value);
        return dib;
    }
    // The largest channel value of a bitmap.
    static int Largest(const CDIBPtr& dib)
    {
        int largest = 0;
        for (int y = 0; y < dib->GetHeight(); ++y)
            for (int x = 0; x < 4 * dib->GetWidth(); ++x)
                largest = std::max<int>(largest, reinterpret_cast<const uint16_t*>(RowOf(dib, y))[x]);
        return largest;
    }
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

TEST_F(VignetteStageTest, ARawRunsDeepBitmapIsLinearUpToTheWhiteLevel)
{
    processor.m_Input.IsRaw = 1;
    processor.m_Input.RawInfo.m_nWhiteLevel = 4095;
    CDIBPtr out = processor.ApplyVignetteStage(0, Deep(80, 60, 3000), params);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(processor.m_VignetteCorrection.m_pMask->GetBitCount(), 16);
    EXPECT_EQ(Largest(out), 4095) << "the corners' gain reaches the white level";
    EXPECT_NE(out->GetCreateFlags() & 2u, 0u);

    // Legacy camera curves with a white value: (value - offset) x factor.
    params.CameraCurves->UseLegacyCameraCurve = 1;
    processor.m_Input.RawInfo.m_RenderParams.m_nWhiteValue = 1100;
    processor.m_Input.RawInfo.m_nScaleOffset = 100;
    processor.m_Input.RawInfo.m_nScaleFactor = 3;
    out = processor.ApplyVignetteStage(0, Deep(80, 60, 2900), params);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(Largest(out), 3000);
}

TEST_F(VignetteStageTest, OtherBitmapsGoThroughTheToneTables)
{
    processor.m_Input.IsRaw = 1;
    CDIBPtr bgr = Make(80, 60, 24);
    FillPattern(bgr);
    ASSERT_FALSE(processor.ApplyVignetteStage(0, bgr, params).IsNull());
    EXPECT_EQ(processor.m_VignetteCorrection.m_pMask->GetBitCount(), 8);
    // Not RAW: a 64-bit bitmap takes the tables (65280 and up stay at 65280 where the mask is 0).
    processor.m_Input.IsRaw = 0;
    CDIBPtr out = processor.ApplyVignetteStage(0, Deep(80, 60, 65535), params);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(processor.m_VignetteCorrection.m_pMask->GetBitCount(), 8);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(RowOf(out, 30))[4 * 40], 65280);
}

TEST_F(VignetteStageTest, TheRectangleCountsOnlyWithTheFullSize)
{
    CDIBPtr source = Make(40, 30, 24);
    FillPattern(source);
    const RECT rect{0, 0, 10, 10};  // not the source's size
    const SIZE full{200, 100};
    EXPECT_FALSE(processor.ApplyVignetteStage(0, source, params, &rect, nullptr).IsNull());
    EXPECT_FALSE(processor.ApplyVignetteStage(0, source, params, nullptr, &full).IsNull());
    EXPECT_TRUE(processor.ApplyVignetteStage(0, source, params, &rect, &full).IsNull());
    const RECT fits{100, 50, 140, 80};
    EXPECT_FALSE(processor.ApplyVignetteStage(0, source, params, &fits, &full).IsNull());
    EXPECT_EQ(processor.m_VignetteCorrection.m_nMaskWidth, 200);
}

TEST_F(VignetteStageTest, InPlaceAndCancel)
{
    CDIBPtr source = Make(40, 30, 24);
    FillPattern(source);
    CDIBPtr out = processor.ApplyVignetteStage(1, source, params);
    EXPECT_EQ(out.GetSafe(), source.GetSafe());
    params.m_pfnProgress = Cancel;
    CDIBPtr fresh = Make(40, 30, 24);
    CDIBPtr cancelled = processor.ApplyVignetteStage(0, fresh, params);
    EXPECT_TRUE(cancelled.IsNull());
    EXPECT_EQ(fresh->GetCreateFlags() & 2u, 0u);
}

}  // namespace
