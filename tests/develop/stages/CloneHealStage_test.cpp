// The clone/heal stage: which strokes it applies (the manager's list, letter case, strokes outside),
// where a clone copies from (worked out here from the brush's disc and the anchors' offset), the
// heal and record-only modes, the RAW round trip and the crop the strokes are mapped through.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/layers/repair/RepairToolInstructions.h"

namespace {

std::wstring Stroke(std::vector<StrokePoint> points, float size, int mode, StrokePoint source, StrokePoint target)
{
    CRepairToolInstructions s;
    s.Points = std::move(points);
    s.Size = size;
    s.Feather = 0.0f;
    s.Mode = mode;
    s.SourcePoint = source;
    s.TargetPoint = target;
    return s.Serialize();
}

// The pixel of the image at (x, y), y from the top: three bytes.
const uint8_t* At(const CDIBPtr& dib, int x, int y)
{
    return RowOf(dib, dib->GetHeight() - 1 - y) + 3 * x;
}

// Whether (X, Y) lies in the disc a stroke point p stamps with a brush of odd diameter d and no
// feather: the brush's full pixels are those whose truncated distance from its centre d / 2 is
// below d / 2, and it is laid at p - trunc((d + 1) / 2).
bool InStamp(int X, int Y, POINT p, int d)
{
    const int r = (d + 1) / 2, c = d / 2;
    const int i = X - (p.x - r), j = Y - (p.y - r);
    if (i < 0 || j < 0 || i >= d || j >= d)
        return false;
    const float dx = static_cast<float>(i - c), dy = static_cast<float>(j - c);
    return static_cast<int>(std::sqrt(dx * dx + dy * dy)) < d / 2;
}

class CloneHealStageTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        params.CloneHeal->Active = 1;
        image = Make(60, 40, 24);
        TestRandom random(7);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                PutBGR(image, x, y, random.Below(256), random.Below(256), random.Below(256));
    }
    CRefPtr<CCloneHealCacheMgr> Holder(CDIBPtr cached, std::vector<std::wstring> strokes = {})
    {
        CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr);
        holder->SetCachedImage(cached);
        holder->Strokes = std::move(strokes);
        return holder;
    }
    CDIBPtr Run(CRefPtr<CCloneHealCacheMgr> holder, SIZE unprocessed = SIZE{60, 40},
                const CDevelopCropParams* crop = nullptr)
    {
        CDIBPtr result;
        processor.ApplyCloneHealStage(result, params, holder, unprocessed, crop);
        return result;
    }
    // What a clone of points with the anchors' offset gives: every pixel in a stamp takes the pixel
    // at the offset while that lies in the source rectangle, held to one less than the size.
    std::vector<uint8_t> ExpectedClone(const CDIBPtr& before, std::vector<POINT> points, POINT offset, int d,
                                       RECT box)
    {
        CDIBPtr expected = Make(60, 40, 24);
        const LONG W = 60, H = 40;
        const RECT from{std::max<LONG>(0, box.left + offset.x), std::max<LONG>(0, box.top + offset.y),
                        std::min<LONG>(W - 1, box.right + offset.x), std::min<LONG>(H - 1, box.bottom + offset.y)};
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const uint8_t* p = At(before, x, y);
                bool stamped = false;
                for (POINT q : points)
                    stamped = stamped || InStamp(x, y, q, d);
                const int sx = x + offset.x, sy = y + offset.y;
                if (stamped && x >= box.left && x < box.right && y >= box.top && y < box.bottom && sx >= from.left &&
                    sx < from.right && sy >= from.top && sy < from.bottom)
                    p = At(before, sx, sy);
                PutBGR(expected, x, 39 - y, p[0], p[1], p[2]);
            }
        return PixelBytes(expected);
    }
    CDevelopProcessor processor;
    CDevelopParams params{false};
    CDIBPtr image;
};

// d = trunc(100 x 0.09 + 0.5) = 9; points (30, 20) and (36, 20); anchors (12, 10) and (30, 20).
TEST_F(CloneHealStageTest, ACloneCopiesTheAreaAtTheAnchorsOffsetAndRecordsItsText)
{
    const std::wstring text = Stroke({{0.5f, 0.5f}, {0.6f, 0.5f}}, 0.09f, 9, {0.2f, 0.25f}, {0.5f, 0.5f});
    params.CloneHeal->Strokes = {text};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image);
    CDIBPtr out = Run(holder);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out->GetCreateFlags() & 16u, 0u);
    EXPECT_EQ(holder->GetCachedImage().GetSafe(), out.GetSafe());
    EXPECT_EQ(holder->Strokes, std::vector<std::wstring>{text});
    // The box of the points grown by f + d = 9: (21, 11)-(46, 30).
    EXPECT_EQ(PixelBytes(out), ExpectedClone(image, {{30, 20}, {36, 20}}, {-18, -10}, 9, RECT{21, 11, 46, 30}));
}

TEST_F(CloneHealStageTest, ALaterStrokeIsAppliedAloneOnTopOfTheManagersImage)
{
    const std::wstring first = Stroke({{0.5f, 0.5f}}, 0.09f, 9, {0.2f, 0.25f}, {0.5f, 0.5f});
    const std::wstring second = Stroke({{0.8f, 0.7f}}, 0.09f, 9, {0.6f, 0.2f}, {0.8f, 0.7f});
    // The manager says the first is in its image already (it is not): only the second lands.
    params.CloneHeal->Strokes = {first, second};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image, {first});
    CDIBPtr out = Run(holder);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(holder->Strokes, (std::vector<std::wstring>{first, second}));
    // (48, 28) with offset (36, 8) - (48, 28) = (-12, -20); box grown by 9 from (48, 28)-(49, 29).
    EXPECT_EQ(PixelBytes(out), ExpectedClone(image, {{48, 28}}, {-12, -20}, 9, RECT{39, 19, 58, 38}));
    // A manager whose list matches the strokes hands its image back as it is.
    CDIBPtr again = Run(holder);
    EXPECT_EQ(again.GetSafe(), out.GetSafe());
}

TEST_F(CloneHealStageTest, TextsThatDifferOnlyInLetterCaseCountAsApplied)
{
    params.CloneHeal->Strokes = {L"1, 0.5,0.5, 0.09, 0.0, 9, 0.2,0.25, 0.5,0.5, 100 X"};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image, {L"1, 0.5,0.5, 0.09, 0.0, 9, 0.2,0.25, 0.5,0.5, 100 x"});
    EXPECT_EQ(Run(holder).GetSafe(), image.GetSafe());
    // No strokes on either side: the image itself.
    params.CloneHeal->Strokes.clear();
    CRefPtr<CCloneHealCacheMgr> empty = Holder(image);
    EXPECT_EQ(Run(empty).GetSafe(), image.GetSafe());
}

TEST_F(CloneHealStageTest, WithoutActiveStrokesTheManagerLetsGoOfItsImage)
{
    params.CloneHeal->Active = 0;
    params.CloneHeal->Strokes = {Stroke({{0.5f, 0.5f}}, 0.09f, 9, {0.2f, 0.25f}, {0.5f, 0.5f})};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image);
    EXPECT_TRUE(Run(holder).IsNull());
    EXPECT_TRUE(holder->GetCachedImage().IsNull());
    EXPECT_TRUE(Run(Holder(CDIBPtr())).IsNull());
}

TEST_F(CloneHealStageTest, StrokesOutsideAndRecordOnlyStrokesLeaveThePixels)
{
    const std::wstring outside = Stroke({{1.2f, 0.5f}, {-0.1f, 0.3f}}, 0.09f, 9, {0.2f, 0.25f}, {0.5f, 0.5f});
    const std::wstring recorded = Stroke({{0.5f, 0.5f}}, 0.09f, 17, {0.2f, 0.25f}, {0.5f, 0.5f});
    params.CloneHeal->Strokes = {outside, recorded};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image);
    CDIBPtr out = Run(holder);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(image));
    // The stroke outside is not recorded (a later run tries it again); the record-only one is.
    EXPECT_EQ(holder->Strokes, std::vector<std::wstring>{recorded});
}

// A source area that starts left of the image: the visible part lands at the matching place, the
// rest of the patch keeps its pixels.
TEST_F(CloneHealStageTest, ASourceLeftOfTheImageCopiesItsVisiblePart)
{
    // Point (12, 20); anchors (3, 20) and (12, 20): offset (-9, 0); box (3, 11)-(22, 30) moved to
    // (-6, 11)-(13, 30).
    params.CloneHeal->Strokes = {Stroke({{0.2f, 0.5f}}, 0.09f, 9, {0.05f, 0.5f}, {0.2f, 0.5f})};
    CDIBPtr out = Run(Holder(image));
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), ExpectedClone(image, {{12, 20}}, {-9, 0}, 9, RECT{3, 11, 22, 30}));
}

TEST_F(CloneHealStageTest, AHealStrokeChangesOnlyItsBox)
{
    params.CloneHeal->Strokes = {Stroke({{0.5f, 0.5f}, {0.55f, 0.5f}}, 0.09f, 11, {0.2f, 0.3f}, {0.5f, 0.5f})};
    CRefPtr<CCloneHealCacheMgr> holder = Holder(image);
    CDIBPtr out = Run(holder);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(holder->Strokes.size(), 1u);
    bool changed = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inBox = x >= 21 && x < 43 && y >= 11 && y < 30;
            const bool same = std::memcmp(At(out, x, y), At(image, x, y), 3) == 0;
            if (!inBox) {
                ASSERT_TRUE(same) << x << "," << y;
            }
            changed = changed || !same;
        }
    EXPECT_TRUE(changed);
}

// RAW data goes through the scaled power-5/9 tables and back; multipliers that are no positive
// number count as 1, and the scales are held to 1.
TEST_F(CloneHealStageTest, ARawRunReturnsToTheLinearScale)
{
    CDIBPtr raw = Make(60, 40, 64);
    TestRandom random(3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            PutRGBA64(raw, x, y, random.Below(65536), random.Below(65536), random.Below(65536), random.Below(65536));
    processor.m_Input.IsRaw = 1;
    const double multipliers[4] = {2.0, 0.0, 1.5, std::nan("")};
    std::copy(multipliers, multipliers + 4, processor.m_Input.AsShotMultipliers);
    params.CloneHeal->Strokes = {Stroke({{0.5f, 0.5f}}, 0.09f, 17, {0.2f, 0.25f}, {0.5f, 0.5f})};
    CDIBPtr out = Run(Holder(raw));
    ASSERT_FALSE(out.IsNull());
    const double scales[4] = {1.0, 0.5, 0.75, 0.5};
    CDIBPtr expected = BuildChannelGammaTables(raw, scales);
    const double inverse[4] = {1.0, 2.0, 1.0 / 0.75, 2.0};
    ASSERT_EQ(BuildChannelGammaTablesInPlace(expected, inverse), 1);
    EXPECT_EQ(PixelBytes(out), PixelBytes(expected));
    // A RAW run needs 64-bit data.
    EXPECT_TRUE(Run(Holder(image)).IsNull());
}

// Strokes are mapped through the crop the stage is given: the right half, so x 45 of the
// unprocessed 60 is 15 of the 30-pixel working image.
TEST_F(CloneHealStageTest, StrokesFollowTheGivenCrop)
{
    CDIBPtr half = Make(30, 40, 24);
    for (int y = 0; y < 40; ++y)
        std::memcpy(RowOf(half, y), RowOf(image, y) + 90, 90);
    CDevelopCropParams crop;
    crop.Active = 1;
    crop.Left = 0.5;
    params.CloneHeal->Strokes = {Stroke({{0.75f, 0.5f}}, 0.09f, 9, {0.6f, 0.25f}, {0.75f, 0.5f})};
    CDIBPtr out = Run(Holder(half), SIZE{60, 40}, &crop);
    ASSERT_FALSE(out.IsNull());
    // The point (15, 20), offset (36 - 45, 10 - 20) = (-9, -10): its stamp centre (14, 19) takes
    // (5, 9).
    EXPECT_EQ(std::memcmp(At(out, 14, 19), At(half, 5, 9), 3), 0);
    EXPECT_EQ(std::memcmp(At(out, 25, 19), At(half, 25, 19), 3), 0);
}

}  // namespace

// The region a region render needs for its strokes: a stroke within brush radius of the region
// brings in the squares about its points and about their source positions.
namespace {

std::wstring FeatheredStroke(std::vector<StrokePoint> points, float size, float feather, StrokePoint source,
                             StrokePoint target)
{
    CRepairToolInstructions s;
    s.Points = std::move(points);
    s.Size = size;
    s.Feather = feather;
    s.Mode = 9;
    s.SourcePoint = source;
    s.TargetPoint = target;
    return s.Serialize();
}

}  // namespace

TEST(ExtendRegionForCloneHeal, StrokesNearTheRegionBringInTheirSquaresAndSources)
{
    CDevelopProcessor processor;
    CDevelopParams params(false);
    const SIZE size{200, 100};
    const RECT region{50, 20, 100, 60};
    RECT out{};
    // No strokes, or the group off: the region itself.
    processor.ExtendRegionForCloneHeal(region, out, params, size);
    ExpectRect(out, 50, 20, 100, 60);

    // d = trunc(300 x 0.04 + 0.5) = 12; r = trunc(12 x 0.5 + 0.5) + 6 = 12. Point (0.55, 0.3) =
    // (110, 30): 10 from the region's right edge (< 12). Source (0.2, 0.8) = (40, 80), target
    // (0.5, 0.5) = (100, 50): delta (-60, 30), moved point (50, 60).
    params.CloneHeal->Active = 1;
    params.CloneHeal->Strokes = {FeatheredStroke({{0.55f, 0.3f}}, 0.04f, 0.5f, {0.2f, 0.8f}, {0.5f, 0.5f})};
    processor.ExtendRegionForCloneHeal(region, out, params, size);
    // Squares (98, 18)-(122, 42) and (38, 48)-(62, 72).
    ExpectRect(out, 38, 18, 122, 72);

    // The same point 13 from the region (x = 113 of 200 is 0.565): farther than r, nothing grows.
    params.CloneHeal->Strokes = {FeatheredStroke({{0.565f, 0.3f}}, 0.04f, 0.5f, {0.2f, 0.8f}, {0.5f, 0.5f})};
    processor.ExtendRegionForCloneHeal(region, out, params, size);
    ExpectRect(out, 50, 20, 100, 60);

    // A diagonal distance: (110, 70) is sqrt(10^2 + 10^2) = 14.1 from the corner (100, 60): outside
    // r = 12; at (106, 66) it is 8.5, inside. Squares (94, 54)-(118, 78) and (34, 84)-(58, 108).
    params.CloneHeal->Strokes = {FeatheredStroke({{0.55f, 0.7f}, {0.53f, 0.66f}}, 0.04f, 0.5f, {0.2f, 0.8f},
                                                 {0.5f, 0.5f})};
    processor.ExtendRegionForCloneHeal(region, out, params, size);
    ExpectRect(out, 34, 20, 118, 108);

    // Group off: the region.
    params.CloneHeal->Active = 0;
    processor.ExtendRegionForCloneHeal(region, out, params, size);
    ExpectRect(out, 50, 20, 100, 60);
}
