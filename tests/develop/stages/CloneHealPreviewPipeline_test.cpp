// The clone/heal preview pipeline of mode 4: the developed view rectangle without a stroke, the
// stroke patch with the stroke's source pixels laid in through the stroke mask (worked out here
// from the anchors and the developed view), the output cache that is never handed out, and the
// failures (an empty source, an empty stroke rectangle, a stroke outside the view).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "develop/support/TuningAdjustments.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/resample/Resample.h"
#include "imaging/layers/repair/RepairToolInstructions.h"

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
    // The developed display image (the tone stage alone on it), or another image of its size
    // developed with other settings.
    CDIBPtr DevelopedView() { return Developed(display, params); }
    CDIBPtr Developed(const CDIBPtr& image, CDevelopParams& settings)
    {
        CDevelopProcessor alone;
        alone.SetInput(input);
        RECT whole = image->GetRect();
        CDIBPtr brightening, darkening;
        return alone.ApplyRGBToneColorStage(image, whole, settings, 1, brightening, darkening, 0, 0, 0, 0, 0, 0);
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

TEST_F(CloneHealPreviewTest, AnInactiveGroupWithStrokesIsRevivedForTheSourcePatch)
{
    // A clone stroke through the middle of the source rectangle (10, 10)-(30, 30), copying from
    // the lower right of the display; the group switched off.
    CRepairToolInstructions clone;
    clone.Points = {{0.25f, 0.33f}};
    clone.Size = 0.1f;
    clone.Feather = 0.0f;
    clone.Mode = 9;
    clone.SourcePoint = {0.75f, 0.8f};
    clone.TargetPoint = {0.25f, 0.33f};
    params.CloneHeal->Active = 0;
    params.CloneHeal->Strokes = {clone.Serialize()};
    input.FullImage = display;
    Stroke(40);

    // The source patch is the cloned display, developed, at S: the group as if active.
    CDevelopParams active(params);
    active.CloneHeal->Active = 1;
    CDevelopProcessor alone;
    alone.SetInput(input);
    CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr);
    holder->SetCachedImage(display);
    CDIBPtr healed;
    alone.ApplyCloneHealStage(healed, active, holder, SIZE{80, 60}, nullptr);
    ASSERT_FALSE(healed.IsNull());
    const CDIBPtr developed = Developed(healed, params);
    ASSERT_FALSE(developed.IsNull());
    const CDIBPtr expected = Cut(developed, RECT{10, 10, 30, 30});
    ASSERT_FALSE(expected.IsNull());
    const CDIBPtr view = DevelopedView();
    ASSERT_NE(PixelBytes(expected), PixelBytes(Cut(view, RECT{10, 10, 30, 30})))
        << "the stroke does not reach the source rectangle";

    const std::vector<uint8_t> before = PixelBytes(display);
    const CDIBPtr result = Run(processor);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
    EXPECT_EQ(PixelBytes(display), before);  // the clone works on a copy of the caller's image
    // The view itself (the output cache) was developed with the group off.
    ASSERT_FALSE(processor.m_pOutputCache.IsNull());
    EXPECT_EQ(PixelBytes(processor.m_pOutputCache), PixelBytes(view));
}

TEST_F(CloneHealPreviewTest, TuningMasksAreReadAtTheStrokesTargetForTheSourcePatch)
{
    // A Tuning adjustment (+1 EV) over the lower right of the display: columns 35 on, rows 15 on
    // (from the top). The stroke's target (40, 20)-(60, 40) lies wholly inside it, its source
    // (10, 10)-(30, 30) outside but for a corner. The mask has the display's size: q = 80 / 40 = 2,
    // offsets (2 x 20 - 2 x 5, 2 x 10 - 2 x 5) = (30, 10).
    const auto lowerRight = [](int32_t x, int32_t y) -> uint8_t { return x >= 35 && y >= 15 ? 255 : 0; };
    AddTuningAdjustment(params, MakeTuningMask(80, 60, lowerRight)).Exposure = 1.0;
    Stroke(40);

    // The source pixels developed as under the target's mask (all 255): the whole display under a
    // full mask, cut at S.
    CDevelopParams full(params);
    full.Tuning.Entries.back().Mask = MakeTuningMask(80, 60, [](int32_t, int32_t) -> uint8_t { return 255; });
    const CDIBPtr underFull = Developed(display, full);
    ASSERT_FALSE(underFull.IsNull());
    const CDIBPtr expected = Cut(underFull, RECT{10, 10, 30, 30});
    const CDIBPtr view = DevelopedView();
    ASSERT_NE(PixelBytes(expected), PixelBytes(Cut(view, RECT{10, 10, 30, 30})));

    const CDIBPtr result = Run(processor);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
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
