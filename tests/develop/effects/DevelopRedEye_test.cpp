// Red-eye removal: eye rectangles with and without the point mapper, the eye weights, the pixel
// rule against the written formula, the rows of a cut-out, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/effects/DevelopRedEye.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

int Cancel(void*, int, int)
{
    return 0;
}

// The repaired colour of one 8-bit pixel by the written rule, with weights A and B.
void Repaired(uint8_t& r, uint8_t& g, uint8_t& b, double A, double B)
{
    float h, s, l;
    RGBToHSL8(r, g, b, &h, &s, &l);
    auto idx = [](float v) { return std::clamp(static_cast<int>(255.0f * v), 0, 255); };
    const double vh = idx(h) / 255.0, vs = idx(s) / 255.0, vl = idx(l) / 255.0;
    const double hue = std::max(std::exp(-12.499999999999998 * (vh - 1) * (vh - 1)), std::exp(-199.99999999999997 * vh * vh));
    const double c = std::clamp(3.5 * vs * hue, 0.0, 1.0);
    const double k = c * (1.0 - vl * vl) * A;
    const double s2 = s * (1.0 - c * A);
    const double l2 = (1.0 - B) * l * k + (1.0 - k) * l;
    HSLToRGB8(h, static_cast<float>(s2), static_cast<float>(l2), &r, &g, &b);
}

class DevelopRedEyeTest : public DevelopBitmapTest {
protected:
    CDIBPtr Solid24(int w, int h, uint8_t b, uint8_t g, uint8_t r)
    {
        CDIBPtr dib = Make(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                PutBGR(dib, x, y, b, g, r);
        return dib;
    }
    void Prepare(CDevelopRedEye& f, int w, int h)
    {
        f.m_rcSource = RECT{0, 0, w, h};
        f.m_BaseSize = SIZE{w, h};
        f.m_TargetSize = SIZE{w, h};
    }
    static const uint8_t* PixelAt(const CDIBPtr& dib, int x, int imageRow)
    {
        return RowOf(dib, dib->GetHeight() - 1 - imageRow) + 3 * x;
    }
};

TEST_F(DevelopRedEyeTest, WithoutEyesTheResultIsACopy)
{
    CDIBPtr src = Solid24(30, 20, 10, 20, 240);
    CDevelopRedEye f;
    Prepare(f, 30, 20);
    CRedEyeParams p;
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.GetSafe(), src.GetSafe());
    EXPECT_EQ(PixelBytes(out), PixelBytes(src));
    p.m_bInPlace = 1;
    EXPECT_EQ(f.RunBasic(src, &p).GetSafe(), src.GetSafe());
}

// An eye of radius 2 about (10, 10) changes exactly the pixels closer than 2 to its centre, at
// their own image rows (storage row H - 1 - y).
TEST_F(DevelopRedEyeTest, PixelsCloserThanTheRadiusChangeAtTheirOwnRows)
{
    const int W = 40, H = 30;
    CDIBPtr src = Solid24(W, H, 0, 0, 255);
    CDevelopRedEye f;
    Prepare(f, W, H);
    CRedEyeParams p;
    // R = trunc(sqrt(40^2 + 30^2) x 0.04) = 2; centre (10, 10): rectangle (8, 8, 12, 12).
    p.m_vecEyePositions = {DPOINT{0.25, 1.0 / 3.0}};
    p.m_vecEyeSizes = {0.04};
    p.m_vecDarkeningAmounts = {1.0};
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    ASSERT_EQ(f.m_vecEyeRects.size(), 1u);
    EXPECT_EQ(f.m_vecEyeRects[0].left, 8);
    EXPECT_EQ(f.m_vecEyeRects[0].top, 8);
    EXPECT_EQ(f.m_vecEyeRects[0].right, 12);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - 10.0, y - 10.0);
            const uint8_t* px = PixelAt(out, x, y);
            const bool changed = px[0] != 0 || px[1] != 0 || px[2] != 255;
            EXPECT_EQ(changed, d < 2.0) << x << "," << y;
        }
    // The centre: A = 1, B = min(1, 0.7 x 2.857) = 1.
    uint8_t r = 255, g = 0, b = 0;
    Repaired(r, g, b, 1.0, 1.0);
    const uint8_t* centre = PixelAt(out, 10, 10);
    EXPECT_EQ(centre[2], r);
    EXPECT_EQ(centre[1], g);
    EXPECT_EQ(centre[0], b);
    EXPECT_EQ(r, g) << "no saturation left";
    // One pixel off the centre: d = 0.5.
    r = 255, g = 0, b = 0;
    Repaired(r, g, b, 1.0, std::min(1.0, (0.7 - 0.5) * 2.857));
    EXPECT_EQ(PixelAt(out, 11, 10)[2], r);
    EXPECT_EQ(PixelAt(out, 11, 10)[1], g);
}

TEST_F(DevelopRedEyeTest, AGreyPixelInsideAnEyeIsUnchanged)
{
    CDIBPtr src = Solid24(40, 30, 90, 90, 90);
    CDevelopRedEye f;
    Prepare(f, 40, 30);
    CRedEyeParams p;
    p.m_vecEyePositions = {DPOINT{0.5, 0.5}};
    p.m_vecEyeSizes = {0.2};
    p.m_vecDarkeningAmounts = {1.0};
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(src));
}

TEST_F(DevelopRedEyeTest, OverlappingEyesAddTheirWeightsUpToOne)
{
    CDevelopRedEye f;
    CRedEyeParams p;
    p.m_vecDarkeningAmounts = {0.3, 0.3};
    f.m_pParams = &p;
    f.m_vecEyeRects = {RECT{0, 0, 20, 20}, RECT{4, 0, 24, 20}};
    double a = 0, b = 0;
    ASSERT_TRUE(f.GetEyeWeights(12, 10, a, b));
    // Distances 2 and 2 of radius 10: d = 0.2 each, A = 1.6 + 1.6 capped, B = 0.3 x 1 each.
    EXPECT_DOUBLE_EQ(a, 1.0);
    EXPECT_DOUBLE_EQ(b, 0.3 * std::min(1.0, 0.5 * 2.857) + 0.3 * std::min(1.0, 0.5 * 2.857));
    a = b = 0;
    EXPECT_FALSE(f.GetEyeWeights(40, 40, a, b));
    // Unequal numbers of eyes and amounts: no hit anywhere.
    p.m_vecDarkeningAmounts = {1.0};
    a = b = 0;
    EXPECT_FALSE(f.GetEyeWeights(12, 10, a, b));
}

TEST_F(DevelopRedEyeTest, SixteenBitPixelsUseTheirOwnTablesAndKeepAlpha)
{
    CDIBPtr src = Make(20, 20, 64);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            PutRGBA64(src, x, y, 60000, 3000, 2000, 1234);
    CDevelopRedEye f;
    Prepare(f, 20, 20);
    CRedEyeParams p;
    p.m_vecEyePositions = {DPOINT{0.5, 0.5}};
    p.m_vecEyeSizes = {0.2};
    p.m_vecDarkeningAmounts = {0.5};
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(f.m_nTablesMaxValue, 65535);
    EXPECT_EQ(f.m_vecIdentity.size(), 65536u);
    const uint16_t* centre = reinterpret_cast<const uint16_t*>(RowOf(out, 19 - 10)) + 4 * 10;
    EXPECT_LT(centre[0], 60000);
    EXPECT_EQ(centre[3], 1234);
    // Back to 24 bits: the tables follow the depth.
    CDIBPtr src8 = Solid24(20, 20, 0, 0, 200);
    ASSERT_FALSE(f.RunBasic(src8, &p).IsNull());
    EXPECT_EQ(f.m_nTablesMaxValue, 255);
    EXPECT_EQ(f.m_vecIdentity.size(), 256u);
    const double* tables = f.m_vecIdentity.data();
    ASSERT_FALSE(f.RunBasic(src8, &p).IsNull());
    EXPECT_EQ(f.m_vecIdentity.data(), tables) << "the same depth keeps the tables";
}

// Through the point mapper: a crop of the right half moves the eye left by half the width, and a
// target of (0, 0) becomes the mapper's final size.
TEST_F(DevelopRedEyeTest, PositionsFollowTheDevelopGeometry)
{
    CDevelopParams params(false);
    params.Crop->Active = 1;
    params.Crop->Left = 0.5;
    CDIBPtr src = Solid24(50, 60, 0, 0, 255);
    CDevelopRedEye f;
    f.m_pDevelopParams = &params;
    f.m_bUseGeometry = 1;
    f.m_rcSource = RECT{0, 0, 50, 60};
    f.m_BaseSize = SIZE{100, 60};
    f.m_TargetSize = SIZE{0, 0};
    CRedEyeParams p;
    p.m_vecEyePositions = {DPOINT{0.75, 0.5}};
    p.m_vecEyeSizes = {0.02};  // R = trunc(116.6 x 0.02) = 2
    p.m_vecDarkeningAmounts = {1.0};
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(f.m_TargetSize.cx, 50);
    ASSERT_EQ(f.m_vecEyeRects.size(), 1u);
    EXPECT_EQ(f.m_vecEyeRects[0].left, 23);
    EXPECT_EQ(f.m_vecEyeRects[0].top, 28);
    EXPECT_NE(PixelAt(out, 25, 30)[1], 0);
    EXPECT_EQ(PixelAt(out, 75 - 50 + 3, 30)[1], 0);
}

TEST_F(DevelopRedEyeTest, FailuresGiveAnEmptyResult)
{
    CDIBPtr src = Solid24(20, 20, 0, 0, 255);
    CDevelopRedEye f;
    Prepare(f, 20, 20);
    CRedEyeParams p;
    p.m_vecEyePositions = {DPOINT{0.5, 0.5}};
    p.m_vecEyeSizes = {0.1, 0.2};
    p.m_vecDarkeningAmounts = {1.0};
    EXPECT_TRUE(f.RunBasic(src, &p).IsNull()) << "positions and sizes differ in number";
    p.m_vecEyeSizes = {0.1};
    f.m_rcSource = RECT{0, 0, 21, 20};
    EXPECT_TRUE(f.RunBasic(src, &p).IsNull()) << "the source rectangle has another size";
    f.m_rcSource = RECT{0, 0, 20, 20};
    p.m_pfnProgress = Cancel;
    EXPECT_TRUE(f.RunBasic(src, &p).IsNull());
}

}  // namespace
