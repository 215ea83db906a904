// The unsharp-mask effect: its blur's settings as the transcript shows them, the rectangle rule
// of its two inputs, and pixels against c + 2 S (1 + Detail / 100)(c - t) where the luma of
// c - t exceeds the threshold, t read from the built-in blur drawn on its own.
#include "imaging/effects/neighbourhood/D2DEffectUnsharpMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d2d/support/LayerFixture.h"
#include "platform/d2d/DeviceContext.h"
#include "effects/support/EffectTestSupport.h"

using namespace effecttest;

namespace {

class UnsharpMaskTest : public EffectTest {
protected:
    ComPtr<ID2D1Effect> Make() { return Create(&CD2DEffectUnsharpMask::Register, CLSID_D2DEffectUnsharpMask); }

    // The source through the built-in blur at the deviation, hard border.
    std::vector<float> Blurred(ID2D1Bitmap1* source, float deviation)
    {
        ComPtr<ID2D1Effect> blur;
        EXPECT_EQ(S_OK, layer.dc->CreateEffect(CLSID_D2D1GaussianBlur, blur.GetAddressOf()));
        if (!blur)
            return {};
        blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, deviation);
        blur->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_BORDER_MODE_HARD);
        blur->SetInput(0, source, TRUE);
        return Render(blur.Get(), 8, 8);
    }
};

Rgba StraightOf(const std::vector<float>& image, size_t i)
{
    return Straight(Rgba{image[4 * i], image[4 * i + 1], image[4 * i + 2], image[4 * i + 3]});
}

TEST_F(UnsharpMaskTest, DifferencesAboveTheThresholdAreAmplified)
{
    const struct {
        float strength, radius, threshold, detail;
    } cases[] = {{0.5f, 3.0f, 0.0f, 0.0f}, {1.0f, 1.5f, 0.05f, 40.0f}, {-0.6f, 4.0f, 0.02f, 100.0f}};
    const std::vector<Bgra> pixels = Pattern8x8(7);
    ComPtr<ID2D1Bitmap1> source = Source(pixels, 8, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.strength << " " << c.radius << " " << c.threshold << " " << c.detail);
        const std::vector<float> blurred = Blurred(source.Get(), c.radius / 2.0f);
        ASSERT_EQ(256u, blurred.size());
        ComPtr<ID2D1Effect> effect = Make();
        ASSERT_TRUE(effect);
        SetFloat(effect.Get(), CD2DEffectUnsharpMask::kStrength, c.strength);
        SetFloat(effect.Get(), CD2DEffectUnsharpMask::kRadius, c.radius);
        SetFloat(effect.Get(), CD2DEffectUnsharpMask::kThreshold, c.threshold);
        SetFloat(effect.Get(), CD2DEffectUnsharpMask::kDetail, c.detail);
        effect->SetInput(0, source.Get(), TRUE);
        const double amount = 2.0 * c.strength * (1.0 + c.detail / 100.0);
        ExpectPixels(Render(effect.Get(), 8, 8), 64, [&](size_t i) {
            const Rgba in = ToRgba(pixels[i]);
            const Rgba s = Straight(in);
            const Rgba t = StraightOf(blurred, i);
            const double d[3] = {s.r - t.r, s.g - t.g, s.b - t.b};
            const double ch[3] = {s.r, s.g, s.b};
            const bool sharpen = std::fabs(Luma709(d[0], d[1], d[2])) > c.threshold;
            std::array<double, 4> out{0.0, 0.0, 0.0, in.a};
            for (int k = 0; k < 3; ++k)
                out[k] = (sharpen ? Clamp01(ch[k] + amount * d[k]) : ch[k]) * in.a;
            return out;
        }, 1e-4);
    }
}

TEST_F(UnsharpMaskTest, TheBlurStartsAtTenAndFollowsHalfTheRadiusAsGiven)
{
    d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
    recorder->Start(true);
    ComPtr<ID2D1Effect> effect = Make();
    ASSERT_TRUE(effect);
    SetFloat(effect.Get(), CD2DEffectUnsharpMask::kRadius, 2500.0f);
    const std::vector<std::string> transcript = recorder->Stop();
    float stored = 0.0f;
    ASSERT_EQ(S_OK, effect->GetValue(CD2DEffectUnsharpMask::kRadius, D2D1_PROPERTY_TYPE_FLOAT,
                                     reinterpret_cast<BYTE*>(&stored), 4));
    EXPECT_EQ(1000.0f, stored);
    // The deviations the blur was given, in order.
    std::vector<float> deviations;
    for (const std::string& line : transcript) {
        const size_t at = line.find("SetValue ");
        if (at != 0)
            continue;
        const size_t index = line.find(' ', 9);
        if (line.compare(index, 3, " 0 ") != 0)
            continue;
        const std::string hex = line.substr(index + 3, 8);
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        float v;
        std::memcpy(&v, bytes, 4);
        deviations.push_back(v);
    }
    EXPECT_EQ((std::vector<float>{10.0f, 1250.0f}), deviations) << testing::PrintToString(transcript);
}

// The source read where it stands (the bitmap's own rows) against the same drawing with every
// input made a surface first: the same bits, from 8- and 16-bit sources of fine texture (some
// pixels transparent, some half so), for a blur of the direct form (radius 3) and one of the
// recursive form (radius 20), in the renderer's tiles and in tiles of 17 rows.
TEST_F(UnsharpMaskTest, ASourceReadWhereItStandsGivesTheBitsOfItsSurfaces)
{
    const UINT32 w = 97, h = 61;
    uint32_t state = 11;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    const TwoDepthSources made = MakeTwoDepthSources(layer, w, h, [&](size_t i) {
        const double alpha = i % 13 == 0 ? 0.0 : i % 5 == 0 ? 0.5 : 1.0;
        return std::array<double, 4>{next(), next(), next(), alpha};
    });
    const std::vector<BYTE>& bytes = made.bytes;
    const struct {
        const char* name;
        ComPtr<ID2D1Bitmap1> source;
    } sources[] = {{"8-bit", made.eight}, {"16-bit", made.sixteen}};
    for (const float radius : {3.0f, 20.0f})
        for (const auto& s : sources) {
            SCOPED_TRACE(testing::Message() << s.name << " source, radius " << radius);
            ASSERT_TRUE(s.source);
            ComPtr<ID2D1Effect> effect = Make();
            ASSERT_TRUE(effect);
            SetFloat(effect.Get(), CD2DEffectUnsharpMask::kStrength, 0.5f);
            SetFloat(effect.Get(), CD2DEffectUnsharpMask::kRadius, radius);
            effect->SetInput(0, s.source.Get(), TRUE);
            for (const LONG rows : {LONG(0), LONG(17)}) {
                SCOPED_TRACE(rows ? "tiles of 17 rows" : "the renderer's tiles");
                const std::vector<float> surfaces = ExpectBitmapReadsGiveTheBitsOfSurfaces(effect.Get(), w, h, rows);
                ASSERT_EQ(size_t(w) * h * 4, surfaces.size());
                // The mask moved pixels off their source's value (red is byte 2 of the 8-bit form).
                size_t sharpened = 0;
                for (size_t i = 0; i < surfaces.size(); i += 4)
                    sharpened += std::fabs(surfaces[i] - bytes[i + 2] / 255.0f) > 2.0f / 255;
                EXPECT_GT(sharpened, size_t(w));
            }
        }
}

TEST(UnsharpMaskRects, BothInputsMustCoverTheSameRectangle)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, CD2DEffectUnsharpMask::CreateEffect(unknown.GetAddressOf()));
    ComPtr<ID2D1DrawTransform> transform;
    ASSERT_EQ(S_OK, unknown.As(&transform));
    D2D1_RECT_L out{}, opaque{};
    const D2D1_RECT_L same[2] = {{0, 0, 8, 8}, {0, 0, 8, 8}};
    const D2D1_RECT_L differ[2] = {{0, 0, 8, 8}, {0, 0, 8, 9}};
    EXPECT_EQ(E_INVALIDARG, transform->MapInputRectsToOutputRect(differ, differ, 2, &out, &opaque));
    EXPECT_EQ(E_INVALIDARG, transform->MapInputRectsToOutputRect(same, same, 1, &out, &opaque));
    ASSERT_EQ(S_OK, transform->MapInputRectsToOutputRect(same, same, 2, &out, &opaque));
    EXPECT_EQ(8, out.right);
    EXPECT_EQ(8, out.bottom);
    EXPECT_EQ(0, opaque.right);
    D2D1_RECT_L inputs[2]{};
    ASSERT_EQ(S_OK, transform->MapOutputRectToInputRects(&same[0], inputs, 2));
    EXPECT_EQ(8, inputs[1].bottom);
}

}  // namespace
