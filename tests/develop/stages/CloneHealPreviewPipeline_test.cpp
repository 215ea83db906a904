// The clone/heal preview pipeline of mode 4: the developed view rectangle without a stroke, the
// stroke patch with the stroke's source pixels laid in through the stroke mask (worked out here
// from the anchors and the developed view), the output cache that is never handed out, and the
// failures (an empty source, an empty stroke rectangle, a stroke outside the view).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/resample/Resample.h"

namespace {

class CloneHealPreviewTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        display = Make(80, 60, 24);
        FillPattern(display, 5);
        input.Mode = 4;
        input.DisplayImage = display;
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.6;
    }
    CDIBPtr Run(CDevelopProcessor& p)
    {
        p.SetInput(input);
        CDIBPtr s = display;
        return p.RunBasic(s, &params);
    }
    // The developed display image (the tone stage alone on it).
    CDIBPtr DevelopedView()
    {
        CDevelopProcessor alone;
        alone.SetInput(input);
        RECT whole = display->GetRect();
        CDIBPtr brightening, darkening;
        return alone.ApplyRGBToneColorStage(display, whole, params, 1, brightening, darkening, 0, 0, 0, 0, 0, 0);
    }
    // A 40 x 30 stroke mask (half the display's resolution), white left of column split, black
    // from it on; the stroke rectangle (40, 20)-(60, 40) of the display, anchors A (5, 5) and
    // B (20, 10) in mask pixels: the source rectangle is the stroke moved by 2 (A - B) =
    // (-30, -10), (10, 10)-(30, 30).
    void Stroke(int split)
    {
        CDIBPtr mask = Make(40, 30, 8);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                PutByte(mask, x, y, x < split ? 255 : 0);
        params.CloneHeal->CachedImage = mask;
        params.CloneHeal->CachedRect = RECT{40, 20, 60, 40};
        params.CloneHeal->CachedArea = RECT{5, 5, 20, 10};
    }
    CDIBPtr display;
    DevelopInput input;
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(CloneHealPreviewTest, WithoutAStrokeTheDevelopedViewRectangle)
{
    EXPECT_TRUE(processor.RunCloneHealPreviewPipeline(CDIBPtr(), params).IsNull());
    input.RegionRect = RECT{10, 5, 60, 45};
    const CDIBPtr result = Run(processor);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetWidth(), 50);
    EXPECT_EQ(result->GetHeight(), 40);
    CDevelopProcessor alone;
    alone.SetInput(input);
    RECT view = input.RegionRect;
    CDIBPtr brightening, darkening;
    const CDIBPtr expected =
        alone.ApplyRGBToneColorStage(display, view, params, 1, brightening, darkening, 0, 0, 0, 0, 0, 0);
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
}

TEST_F(CloneHealPreviewTest, AStrokeGivesItsPatchWithTheSourceThroughTheMask)
{
    const CDIBPtr view = DevelopedView();
    ASSERT_FALSE(view.IsNull());
    const CDIBPtr source = Cut(view, RECT{10, 10, 30, 30});
    const CDIBPtr under = Cut(view, RECT{40, 20, 60, 40});
    // The whole mask white: the patch is the source area.
    Stroke(40);
    CDIBPtr result = Run(processor);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetWidth(), 20);
    EXPECT_EQ(result->GetHeight(), 20);
    EXPECT_EQ(PixelBytes(result), PixelBytes(source));

    // White only over mask columns below 25 (the stroke's mask columns 20 .. 29): through the
    // mask scaled to the patch, each pixel the source where it is white, the view where it is
    // black, and between the two elsewhere.
    CDevelopProcessor other;
    Stroke(25);
    result = Run(other);
    ASSERT_FALSE(result.IsNull());
    CDIBPtr mask = Cut(params.CloneHeal->CachedImage, RECT{20, 10, 30, 20});
    ASSERT_FALSE(mask.IsNull());
    CResampleParams resize;
    resize.m_nWidth = 20;
    resize.m_nHeight = 20;
    CResample resample;
    mask = resample.RunInStrips(mask, &resize);
    ASSERT_FALSE(mask.IsNull());
    int white = 0, black = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t m = RowOf(mask, y)[x];
            for (int c = 0; c < 3; ++c) {
                const int got = RowOf(result, y)[3 * x + c];
                const int from = RowOf(source, y)[3 * x + c], kept = RowOf(under, y)[3 * x + c];
                if (m == 255) {
                    ASSERT_EQ(got, from) << x << "," << y;
                } else if (m == 0) {
                    ASSERT_EQ(got, kept) << x << "," << y;
                } else {
                    ASSERT_GE(got, std::min(from, kept) - 1) << x << "," << y;
                    ASSERT_LE(got, std::max(from, kept) + 1) << x << "," << y;
                }
            }
            white += m == 255;
            black += m == 0;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 100);
}

TEST_F(CloneHealPreviewTest, TheOutputCacheIsKeptAndNeverHandedOut)
{
    const CDIBPtr first = Run(processor);
    ASSERT_FALSE(first.IsNull());
    const CDIB* cache = processor.m_pOutputCache.GetSafe();
    ASSERT_NE(cache, nullptr);
    const std::vector<uint8_t> cached = PixelBytes(processor.m_pOutputCache);
    const CDIBPtr second = Run(processor);
    ASSERT_FALSE(second.IsNull());
    EXPECT_NE(second.GetSafe(), cache);
    EXPECT_NE(second.GetSafe(), first.GetSafe());
    EXPECT_EQ(processor.m_pOutputCache.GetSafe(), cache);
    EXPECT_EQ(PixelBytes(processor.m_pOutputCache), cached);
    EXPECT_EQ(PixelBytes(second), PixelBytes(first));

    // With the second flag the cache stays empty.
    CDevelopProcessor other;
    input.AllowFullPipeline = 1;
    ASSERT_FALSE(Run(other).IsNull());
    EXPECT_TRUE(other.m_pOutputCache.IsNull());
}

TEST_F(CloneHealPreviewTest, StrokesThatCannotBeShownFail)
{
    // An empty stroke rectangle.
    Stroke(40);
    params.CloneHeal->CachedRect = RECT{};
    EXPECT_TRUE(Run(processor).IsNull());
    // A stroke rectangle outside the view.
    CDevelopProcessor other;
    Stroke(40);
    input.RegionRect = RECT{0, 0, 40, 30};
    EXPECT_TRUE(Run(other).IsNull());
}
