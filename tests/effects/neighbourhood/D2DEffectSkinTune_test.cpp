// The skin tune effect: properties, its colour table against the hue and saturation weights in
// double precision, the graph it rebuilds (blur made once, the own pass removed and added again),
// its pixels on a flat colour, and neutral settings on the layer and through the runner.
#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <d2d1effects.h>

#include "core/DIBFactory.h"
#include "d2d/support/LayerFixture.h"
#include "imaging/effects/neighbourhood/D2DTransformHybridSmooth.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/Renderer.h"
#include "effects/support/EffectTestSupport.h"
#include "effects/support/GraphTranscript.h"
#include "effects/support/RunnerSupport.h"

using namespace effecttest;

namespace {

const std::string kSkinShader = d2d::Recorder::Guid(CD2DEffectSkinTune::kShaderId);
const std::string kRgbShader = d2d::Recorder::Guid(CD2DTransformHybridSmooth::kRgbShaderId);

// The table's cell (ri, gi, bi) written from the hue and saturation of HSL in double precision:
// the hue of a colour whose largest channel is red (red winning ties) lies in (5/6, 1] when green
// is the smallest, as the table's tie order gives; weights as the effect's purpose states.
struct Cell {
    double red, green, blue, alpha;
};

Cell Oracle(int ri, int gi, int bi, double smoothing, double glow)
{
    const double r = ri / 15.0, g = gi / 15.0, b = bi / 15.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    double hue = -1.0, saturation = 0.0;
    if (high != low) {
        const double d = high - low;
        const double lightness = (high + low) / 2.0;
        saturation = d / (lightness <= 0.5 ? high + low : 2.0 - high - low);
        if (r == high) {
            hue = (g - b) / (6.0 * d);
            if (g == low)
                hue += 1.0;
        } else if (g == high) {
            hue = 1.0 / 3.0 + (b - r) / (6.0 * d);
        } else {
            hue = 2.0 / 3.0 + (r - g) / (6.0 * d);
        }
    }
    const double hueWeight = std::min(1.0, std::exp(-50.0 * hue * hue) + std::exp(-50.0 * (0.999 - hue) * (0.999 - hue)));
    const double weight = hueWeight * (1.0 - std::exp(-50.0 * saturation * saturation));
    const double x = 16.0 * bi + ri;
    return Cell{weight * smoothing, std::sqrt(weight) * glow, std::exp(-0.00012302962 * x * x), 1.0};
}

std::vector<float> Table(float smoothing, float glow)
{
    std::vector<float> texels(CD2DEffectSkinTune::kTableWidth * CD2DEffectSkinTune::kTableHeight * 4, -7.0f);
    CD2DEffectSkinTune::FillColorTable(smoothing, glow, texels.data());
    return texels;
}

const float* TexelAt(const std::vector<float>& table, int ri, int gi, int bi)
{
    return table.data() + (static_cast<size_t>(gi) * CD2DEffectSkinTune::kTableWidth + 16 * bi + ri) * 4;
}

TEST(SkinTuneTableTest, EveryCellMatchesTheWeightsInDoublePrecision)
{
    for (const auto& amounts : {std::pair<float, float>{1.0f, 1.0f}, {0.35f, 0.8f}}) {
        const std::vector<float> table = Table(amounts.first, amounts.second);
        for (int gi = 0; gi < 16; ++gi)
            for (int bi = 0; bi < 16; ++bi)
                for (int ri = 0; ri < 16; ++ri) {
                    const Cell e = Oracle(ri, gi, bi, amounts.first, amounts.second);
                    const float* t = TexelAt(table, ri, gi, bi);
                    SCOPED_TRACE(testing::Message() << "cell r " << ri << " g " << gi << " b " << bi);
                    EXPECT_NEAR(e.red, t[0], 1e-6);
                    EXPECT_NEAR(e.green, t[1], 1e-6);
                    EXPECT_NEAR(e.blue, t[2], 1e-6);
                    EXPECT_EQ(1.0f, t[3]);
                }
    }
}

TEST(SkinTuneTableTest, GreysAndZeroAmountsWeighNothing)
{
    const std::vector<float> full = Table(1.0f, 1.0f);
    for (int level = 0; level < 16; ++level) {
        const float* t = TexelAt(full, level, level, level);
        EXPECT_EQ(0.0f, t[0]) << level;
        EXPECT_EQ(0.0f, t[1]) << level;
    }
    // A skin-like cell does weigh, so the greys' zeros are not the table's everywhere.
    EXPECT_GT(TexelAt(full, 13, 9, 7)[0], 0.1f);
    const std::vector<float> none = Table(0.0f, 0.0f);
    for (UINT32 row = 0; row < CD2DEffectSkinTune::kTableHeight; ++row)
        for (UINT32 column = 0; column < CD2DEffectSkinTune::kTableWidth; ++column) {
            const float* t = none.data() + (row * CD2DEffectSkinTune::kTableWidth + column) * 4;
            EXPECT_EQ(0.0f, t[0]);
            EXPECT_EQ(0.0f, t[1]);
            // The blue fall-off depends on the column alone.
            EXPECT_EQ(none[column * 4 + 2], t[2]) << "row " << row << " column " << column;
            EXPECT_EQ(full[(row * CD2DEffectSkinTune::kTableWidth + column) * 4 + 2], t[2]);
        }
}

class SkinTuneTest : public EffectTest {
protected:
    ComPtr<ID2D1Effect> Make() { return Create(&CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune); }

    std::vector<std::string> RecordRender(ID2D1Effect* effect, d2d::Recorder* recorder)
    {
        ComPtr<ID2D1Bitmap1> source = Source(Pattern8x8(), 8, 8);
        effect->SetInput(0, source.Get(), TRUE);
        recorder->Start(true);
        Render(effect, 8, 8);
        return GraphLines(recorder->Stop(), "graph#1", {kSkinShader, kRgbShader});
    }
};

TEST_F(SkinTuneTest, PropertiesClampToTheirRanges)
{
    ComPtr<ID2D1Effect> effect = Make();
    ASSERT_TRUE(effect);
    EXPECT_EQ(0.0f, GetProperty<float>(effect.Get(), CD2DEffectSkinTune::kSmoothing));
    EXPECT_EQ(0.0f, GetProperty<float>(effect.Get(), CD2DEffectSkinTune::kGlow));
    EXPECT_EQ(0.003f, GetProperty<float>(effect.Get(), CD2DEffectSkinTune::kRadius));
    const D2D1_VECTOR_2F size = GetProperty<D2D1_VECTOR_2F>(effect.Get(), CD2DEffectSkinTune::kImageSize);
    EXPECT_EQ(1000.0f, size.x);
    EXPECT_EQ(1000.0f, size.y);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (UINT32 index : {CD2DEffectSkinTune::kSmoothing, CD2DEffectSkinTune::kGlow, CD2DEffectSkinTune::kRadius}) {
        const struct {
            float value, stored;
        } cases[] = {{1.5f, 1.0f}, {-0.25f, 0.0f}, {nan, 0.0f}, {0.625f, 0.625f}};
        for (const auto& c : cases) {
            EXPECT_EQ(S_OK, SetProperty(effect.Get(), index, c.value));
            EXPECT_EQ(c.stored, GetProperty<float>(effect.Get(), index)) << "property " << index;
        }
    }
    EXPECT_EQ(E_INVALIDARG, SetProperty(effect.Get(), CD2DEffectSkinTune::kImageSize, 3.0f));
}

// The graph, written from its construction, with sigma = |ImageSize| 0.5 Radius and the step
// radius 4 sigma (at least 1), on the render that creates the blur.
std::vector<ExpectedLine> ExpectedGraph(double sigma)
{
    std::vector<ExpectedLine> lines = {{"Clear graph#1 -> 0x00000000", {}}};
    lines.push_back({"CreateEffect " + d2d::Recorder::Guid(CLSID_D2D1GaussianBlur) + " effect#2 -> 0x00000000", {}});
    const std::vector<ExpectedLine> rest = {
        {"SetValue effect#2 0 % -> 0x00000000", {sigma}},
        {"SetValue effect#2 2 01000000 -> 0x00000000", {}},
        {"CreateTransformNodeFromEffect effect#2 node#3 -> 0x00000000", {}},
        {"AddNode graph#1 node#3 -> 0x00000000", {}},
        {"SetPixelShaderConstantBuffer info#4 % -> 0x00000000", {std::max(1.0, 4.0 * sigma)}},
        {"SetPixelShader info#4 " + kRgbShader + " -> 0x00000000", {}},
        {"SetDrawInfo graph#1 node#5 info#4 -> 0x00000000", {}},
        {"AddNode graph#1 node#5 -> 0x00000000", {}},
        {"RemoveNode graph#1 node#6 -> 0x80070490", {}},
        {"SetPixelShader info#7 " + kSkinShader + " -> 0x00000000", {}},
        {"SetResourceTexture info#7 2 texture#8 -> 0x00000000", {}},
        {"SetDrawInfo graph#1 node#6 info#7 -> 0x00000000", {}},
        {"AddNode graph#1 node#6 -> 0x00000000", {}},
        {"ConnectToEffectInput graph#1 node#6 0 0 -> 0x00000000", {}},
        {"ConnectToEffectInput graph#1 node#3 0 0 -> 0x00000000", {}},
        {"ConnectToEffectInput graph#1 node#5 0 0 -> 0x00000000", {}},
        {"ConnectNode graph#1 node#3 node#5 1 -> 0x00000000", {}},
        {"ConnectNode graph#1 node#5 node#6 1 -> 0x00000000", {}},
        {"SetOutputNode graph#1 node#6 -> 0x00000000", {}},
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

TEST_F(SkinTuneTest, GraphFollowsImageSizeAndRadiusAndKeepsOneBlur)
{
    const struct {
        float width, height, radius;
        double sigma;
    } cases[] = {
        {3000.0f, 4000.0f, 0.01f, 25.0},  // the step radius 100
        {1000.0f, 1000.0f, 0.0f, 0.0},    // no blur, the step radius raised to 1
        {600.0f, 800.0f, 0.0055f, 2.75},
    };
    d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " radius " << c.radius);
        ComPtr<ID2D1Effect> effect = Make();
        ASSERT_TRUE(effect);
        ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kRadius, c.radius));
        ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kImageSize, D2D1_VECTOR_2F{c.width, c.height}));
        ExpectLines(ExpectedGraph(c.sigma), RecordRender(effect.Get(), recorder));
        // The next render sets the same blur again and wires a new step; the own pass leaves and
        // joins the graph again.
        ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kGlow, 0.5f));
        const std::vector<std::string> second = RecordRender(effect.Get(), recorder);
        EXPECT_EQ(0u, CountStarting(second, "CreateEffect "));
        EXPECT_EQ(1u, CountStarting(second, "RemoveNode graph#1 "));
        EXPECT_EQ(3u, CountStarting(second, "AddNode graph#1 "));
        EXPECT_EQ(1u, CountStarting(second, "SetResourceTexture "));
        EXPECT_EQ(1u, CountStarting(second, "SetOutputNode graph#1 "));
    }
}

TEST_F(SkinTuneTest, NeutralAmountsReturnTheSource)
{
    const std::vector<Bgra> pixels = Pattern8x8(11);
    ComPtr<ID2D1Bitmap1> source = Source(pixels, 8, 8);
    ComPtr<ID2D1Effect> effect = Make();
    ASSERT_TRUE(effect);
    ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kRadius, 0.004f));
    ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kImageSize, D2D1_VECTOR_2F{8.0f, 8.0f}));
    effect->SetInput(0, source.Get(), TRUE);
    ExpectPixels(Render(effect.Get(), 8, 8), 64, [&](size_t i) {
        const Rgba in = ToRgba(pixels[i]);
        return std::array<double, 4>{in.r, in.g, in.b, in.a};
    });
}

TEST_F(SkinTuneTest, FlatSkinColourGlowsByTheTableWeights)
{
    // On a flat picture the smoothed copy is the picture, so only the glow moves the colour:
    // c + (1 - c) 0.5 wG f, with wG and f read from the cube at c (bilinear in red and green
    // steps, linear between blue tiles).
    const Bgra skin{120, 150, 200, 255};
    const std::vector<Bgra> flat(64, skin);
    ComPtr<ID2D1Bitmap1> source = Source(flat, 8, 8);
    const float smoothing = 0.7f, glow = 0.9f;
    ComPtr<ID2D1Effect> effect = Make();
    ASSERT_TRUE(effect);
    ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kSmoothing, smoothing));
    ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kGlow, glow));
    ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kImageSize, D2D1_VECTOR_2F{8.0f, 8.0f}));
    effect->SetInput(0, source.Get(), TRUE);
    const Rgba c = ToRgba(skin);
    auto cube = [&](double r, double g, double b) {
        const double rs = r * 15.0, gs = g * 15.0, bs = b * 15.0;
        const int r0 = static_cast<int>(std::floor(rs)), g0 = static_cast<int>(std::floor(gs));
        const int b0 = static_cast<int>(std::floor(bs));
        const double tr = rs - r0, tg = gs - g0, tb = bs - b0;
        auto tile = [&](int bi, double Cell::*channel) {
            auto at = [&](int ri, int gi) { return Oracle(std::min(ri, 15), std::min(gi, 15), bi, smoothing, glow).*channel; };
            return (at(r0, g0) * (1 - tr) + at(r0 + 1, g0) * tr) * (1 - tg) +
                   (at(r0, g0 + 1) * (1 - tr) + at(r0 + 1, g0 + 1) * tr) * tg;
        };
        auto value = [&](double Cell::*channel) {
            return tile(b0, channel) * (1 - tb) + tile(std::min(b0 + 1, 15), channel) * tb;
        };
        return std::pair<double, double>{value(&Cell::green), value(&Cell::blue)};
    };
    const auto [wG, f] = cube(c.r, c.g, c.b);
    ASSERT_GT(wG * f, 0.01);
    auto glowOf = [&](double v) { return Clamp01(v + (1.0 - v) * 0.5 * wG * f); };
    ExpectPixels(Render(effect.Get(), 8, 8), 64,
                 [&](size_t) { return std::array<double, 4>{glowOf(c.r), glowOf(c.g), glowOf(c.b), 1.0}; });
}

// The skin tune's kernels (blur, hybrid smooth, the tune itself) read its source where it stands,
// never as a surface of it: the bits of the same drawing from surfaces of the source, over 8- and
// 16-bit sources of varied skin colours (some pixels transparent, some half so), for a blur of the
// direct form and one of the recursive form, in the renderer's tiles and in tiles of 17 rows.
TEST_F(SkinTuneTest, ASourceReadWhereItStandsGivesTheBitsOfItsSurfaces)
{
    const UINT32 w = 97, h = 61;
    uint32_t state = 5;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    // Straight red, green and blue about a skin tone.
    const TwoDepthSources made = MakeTwoDepthSources(layer, w, h, [&](size_t i) {
        const double alpha = i % 11 == 0 ? 0.0 : i % 7 == 0 ? 0.5 : 1.0;
        return std::array<double, 4>{0.6 + 0.3 * next(), 0.4 + 0.3 * next(), 0.3 + 0.2 * next(), alpha};
    });
    const std::vector<BYTE>& bytes = made.bytes;
    const struct {
        const char* name;
        ComPtr<ID2D1Bitmap1> source;
    } sources[] = {{"8-bit", made.eight}, {"16-bit", made.sixteen}};
    // Deviations 57.3 x radius: 2.9 (direct) and 8.6 (recursive).
    for (const float radius : {0.05f, 0.15f})
        for (const auto& s : sources) {
            SCOPED_TRACE(testing::Message() << s.name << " source, radius " << radius);
            ASSERT_TRUE(s.source);
            ComPtr<ID2D1Effect> effect = Make();
            ASSERT_TRUE(effect);
            ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kSmoothing, 0.8f));
            ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kGlow, 0.6f));
            ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kRadius, radius));
            ASSERT_EQ(S_OK, SetProperty(effect.Get(), CD2DEffectSkinTune::kImageSize,
                                        D2D1_VECTOR_2F{float(w), float(h)}));
            effect->SetInput(0, s.source.Get(), TRUE);
            for (const LONG rows : {LONG(0), LONG(17)}) {
                SCOPED_TRACE(rows ? "tiles of 17 rows" : "the renderer's tiles");
                const std::vector<float> surfaces = ExpectBitmapReadsGiveTheBitsOfSurfaces(effect.Get(), w, h, rows);
                ASSERT_EQ(size_t(w) * h * 4, surfaces.size());
                size_t tuned = 0;
                // The tune moved the pixel off its source's value (red is byte 2 of the 8-bit form).
                for (size_t i = 0; i < surfaces.size(); i += 4)
                    tuned += std::fabs(surfaces[i] - bytes[i + 2] / 255.0f) > 2.0f / 255;
                EXPECT_GT(tuned, size_t(w));
            }
        }
}

class SkinTuneRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }
};

TEST_F(SkinTuneRunnerTest, GreyWithoutSmoothingOrGlowComesBackWithinOneStep)
{
    const uint32_t width = 24, height = 16;
    // The filter's radius for a record radius of 0.5 at the reference size of the source.
    const float radius = 0.5f * 0.5f * 0.02f + 0.0005f;
    for (uint16_t bits : {uint16_t(32), uint16_t(64)}) {
        SCOPED_TRACE(bits);
        ExpectRunnerReturnsSource(OpaqueGrey(width, height, bits, 0.45), &CD2DEffectSkinTune::Register,
                                  CLSID_D2DEffectSkinTune, [&](ID2D1Effect* effect) {
                                      EXPECT_EQ(S_OK, SetProperty(effect, CD2DEffectSkinTune::kSmoothing, 0.0f));
                                      EXPECT_EQ(S_OK, SetProperty(effect, CD2DEffectSkinTune::kGlow, 0.0f));
                                      EXPECT_EQ(S_OK, SetProperty(effect, CD2DEffectSkinTune::kRadius, radius));
                                      EXPECT_EQ(S_OK, SetProperty(effect, CD2DEffectSkinTune::kImageSize,
                                                                  D2D1_VECTOR_2F{float(width), float(height)}));
                                  });
    }
}

}  // namespace
