// The alpha-threshold effect against its formula: alpha becomes MaxOpacity where it exceeds
// AlphaThreshold (strictly) and 0 elsewhere, the straight colour kept.
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d2d/Renderer.h"

#include "effects/support/EffectTestSupport.h"

using namespace effecttest;

namespace {

class AlphaThresholdTest : public EffectTest {};

TEST_F(AlphaThresholdTest, AlphaAboveTheThresholdBecomesMaxOpacity)
{
    struct Case {
        bool fresh;  // constructor values 0 and 1
        float threshold;
        float opacity;
    };
    // Thresholds between the steps of 8-bit alpha, except 0 and 1, where the strict comparison
    // keeps transparent pixels transparent and lets no opaque one through.
    const Case cases[] = {{true, 0.0f, 1.0f}, {false, 0.3f, 0.8f}, {false, 0.55f, 0.0f}, {false, 1.0f, 1.0f},
                          {false, 0.0f, 0.25f}};
    std::vector<Bgra> pixels = Pattern8x8(2);
    ComPtr<ID2D1Bitmap1> source = Source(pixels, 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " " << c.opacity);
        ComPtr<ID2D1Effect> effect = Create(&CD2DEffectAlphaThreshold::Register, CLSID_D2DEffectAlphaThreshold);
        ASSERT_TRUE(effect);
        if (!c.fresh) {
            SetFloat(effect.Get(), CD2DEffectAlphaThreshold::kAlphaThreshold, c.threshold);
            SetFloat(effect.Get(), CD2DEffectAlphaThreshold::kMaxOpacity, c.opacity);
        }
        effect->SetInput(0, source.Get(), TRUE);
        ExpectPixels(Render(effect.Get(), 8, 8), 64, [&](size_t i) {
            const Rgba s = Straight(ToRgba(pixels[i]));
            const double alpha = s.a > c.threshold ? c.opacity : 0.0;
            return std::array<double, 4>{s.r * alpha, s.g * alpha, s.b * alpha, alpha};
        });
    }
}

// The threshold reads a bitmap source where it stands, a row at a time: the same bits as from a
// surface of the bitmap's pixels, over rows wider than the vector groups with every tail, in the
// renderer's tiles and as one tile.
TEST_F(AlphaThresholdTest, ABitmapReadWhereItStandsGivesTheBitsOfItsSurface)
{
    const UINT32 w = 83, h = 61;
    std::vector<Bgra> pixels(size_t(w) * h);
    uint32_t state = 5;
    for (Bgra& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p.a = BYTE(state >> 24);
        p.b = BYTE((state >> 8) % (p.a + 1u));
        p.g = BYTE((state >> 12) % (p.a + 1u));
        p.r = BYTE((state >> 16) % (p.a + 1u));
    }
    ComPtr<ID2D1Bitmap1> source = Source(pixels, w, h);
    ComPtr<ID2D1Effect> effect = Create(&CD2DEffectAlphaThreshold::Register, CLSID_D2DEffectAlphaThreshold);
    ASSERT_TRUE(effect);
    SetFloat(effect.Get(), CD2DEffectAlphaThreshold::kAlphaThreshold, 100.0f / 255.0f);
    SetFloat(effect.Get(), CD2DEffectAlphaThreshold::kMaxOpacity, 0.6f);
    effect->SetInput(0, source.Get(), TRUE);
    for (const LONG rows : {7L, d2d::TilingForTesting::kWholeDrawing}) {
        SCOPED_TRACE(rows);
        d2d::TilingForTesting tiling;
        tiling.rows = rows;
        const std::vector<float> direct = [&] {
            d2d::SetTilingForTesting(tiling);
            return Render(effect.Get(), w, h);
        }();
        tiling.bitmapSurfaces = true;
        d2d::SetTilingForTesting(tiling);
        const std::vector<float> surfaces = Render(effect.Get(), w, h);
        d2d::SetTilingForTesting(d2d::TilingForTesting{});
        ASSERT_EQ(direct.size(), surfaces.size());
        ASSERT_EQ(direct.size(), size_t(w) * h * 4);
        size_t passed = 0;
        for (size_t i = 0; i < direct.size(); ++i) {
            passed += i % 4 == 3 && direct[i] != 0.0f;
            ASSERT_EQ(0, std::memcmp(&direct[i], &surfaces[i], sizeof(float))) << "value " << i;
        }
        EXPECT_GT(passed, 0u);
        EXPECT_LT(passed, size_t(w) * h);
    }
}

}  // namespace
