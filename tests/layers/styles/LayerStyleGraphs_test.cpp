// The effect graphs of the six layer styles and of the stack: every effect, input and property
// value each style sets for its defaults and the cases that change the graph, what a refused
// registration leaves out, the device context's target after the styles that draw, and the drop
// shadow's offset in pixels.
#include <gtest/gtest.h>

#include "platform/d2d/D2DCompat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects/neighbourhood/D2DEffectBumpMapBlend.h"
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "layers/support/LayerD2DSupport.h"
#include "layers/support/RefusingLayerObjects.h"
#include "platform/d2d/Recorder.h"

using layertest::HexOf;
using layertest::HexOfFloats;
using Microsoft::WRL::ComPtr;

namespace {

using namespace layertest::builtin;

std::string ClsidText(const GUID& g)
{
    return d2d::Recorder::Guid(g);
}

// Expected graph lines; objects are written as the renamed transcript writes them.
class Graph {
public:
    Graph& Create(const std::string& clsid, const std::string& effect)
    {
        return Add("CreateEffect " + clsid + " " + effect);
    }
    Graph& In(const std::string& effect, int index, const std::string& source)
    {
        return Add("SetInput " + effect + " " + std::to_string(index) + " " + source);
    }
    Graph& Val(const std::string& effect, int index, const std::string& bytes)
    {
        return Add("SetValue " + effect + " " + std::to_string(index) + " " + bytes);
    }
    Graph& Clear() { return Add("Clear"); }
    Graph& Draw(const std::string& effect)
    {
        lines.push_back("DrawImage " + effect);
        return *this;
    }

    std::vector<std::string> lines;

private:
    Graph& Add(const std::string& text)
    {
        lines.push_back(text + " -> 0x00000000");
        return *this;
    }
};

std::string E(int n)
{
    return "effect#" + std::to_string(n);
}
std::string I(int n)
{
    return "image#" + std::to_string(n);
}

std::string U(UINT32 value)
{
    return HexOf(value);
}
std::string F(float value)
{
    return HexOf(value);
}

// An opaque colour of the style colour's components over 255 (the float nearest 1/255).
std::string Colour(uint32_t packed)
{
    const float level = 0.003921569f;
    return HexOfFloats({static_cast<float>(packed & 0xFF) * level, static_cast<float>((packed >> 8) & 0xFF) * level,
                        static_cast<float>((packed >> 16) & 0xFF) * level, 1.0f});
}

std::string Offset(float dx, float dy)
{
    return HexOfFloats({1.0f, 0.0f, 0.0f, 1.0f, dx, dy});
}

class LayerStyleTest : public layertest::LayerD2DTest {
protected:
    void SetUp() override
    {
        LayerD2DTest::SetUp();
        image = d2dtest::MakeBitmap(layer.dc.Get(), 20, 12, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
        target = d2dtest::MakeBitmap(layer.dc.Get(), 20, 12, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
        ASSERT_TRUE(image && target);
        layer.dc->SetTarget(target.Get());
    }

    // Runs between a BeginDraw and an EndDraw on the test's target.
    void InDraw(const std::function<void()>& run)
    {
        layer.dc->BeginDraw();
        run();
        layer.dc->EndDraw();
    }

    // The style's graph drawn over the test image.
    std::vector<std::string> GraphOf(const CLayerEffect& style, float scale = 1.0f, float maxOpacity = 1.0f)
    {
        return RecordGraph([&] {
            InDraw([&] { result = style.Apply(wrapper, image, nullptr, scale, D2D1_SIZE_U{20, 12}, maxOpacity); });
        });
    }

    ComPtr<ID2D1Bitmap1> image;
    ComPtr<ID2D1Bitmap1> target;
    ComPtr<ID2D1Effect> result;
};

TEST_F(LayerStyleTest, TheBlurBlursTheInputByStrengthTimesScale)
{
    CLayerEffectBlur blur;
    EXPECT_EQ(Graph().Create(kGaussianBlur, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(5.0f)).lines, GraphOf(blur, 0.5f));
    EXPECT_NE(nullptr, result);
}

TEST_F(LayerStyleTest, TheDropShadowLiesOffsetUnderTheLayer)
{
    const std::string adjust = ClsidText(CLSID_D2DEffectAdjustAlpha);
    auto expected = [&](float radius, float dx, float dy, float adjustBy, uint32_t colour) {
        return Graph()
            .Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(radius)).Val(E(1), 1, Colour(colour))
            .Create(kAffine, E(3)).In(E(3), 0, E(1)).Val(E(3), 2, Offset(dx, dy))
            .Create(adjust, E(4)).In(E(4), 0, E(3)).Val(E(4), 0, F(adjustBy))
            .Create(kComposite, E(5)).In(E(5), 0, E(4)).In(E(5), 1, I(2))
            .lines;
    };
    CLayerEffectDropShadow shadow;
    // 35 turned by 45 degrees: each coordinate 24.75 + 0.5, truncated.
    EXPECT_EQ(expected(15.0f, 25.0f, 25.0f, 1.0f, 0), GraphOf(shadow));
    // At half size: radius 7.5, distance trunc(17.5) = 17, turned: 12.02 + 0.5.
    EXPECT_EQ(expected(7.5f, 12.0f, 12.0f, 1.0f, 0), GraphOf(shadow, 0.5f));
    shadow.distance = 3.0f;
    shadow.angle = 90.0f;
    shadow.opacity = 40.0f;
    shadow.color = 0x00336699;
    EXPECT_EQ(expected(15.0f, 0.0f, 3.0f, 40.0f * 0.01f, 0x00336699), GraphOf(shadow));
    shadow.angle = 180.0f;  // -3 + 0.5 truncates to -2
    EXPECT_EQ(expected(15.0f, -2.0f, 0.0f, 40.0f * 0.01f, 0x00336699), GraphOf(shadow));
}

TEST_F(LayerStyleTest, TheBevelLightsARenderedHeightMapAndRewiresItsBlur)
{
    CLayerEffectBevel bevel;
    bevel.angle = 90.0f;
    const std::string embossId = ClsidText(CLSID_D2DEffectEmboss);
    const std::string bumpId = ClsidText(CLSID_D2DEffectBumpMapBlend);
    const std::vector<std::string> graph = GraphOf(bevel, 2.0f);
    ASSERT_NE(nullptr, result);
    const std::vector<std::string> expected =
        Graph()
            .Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(0.0f)).Val(E(1), 1, HexOfFloats({1, 1, 1, 1}))
            .Val(E(1), 2, U(2))
            .Create(kBrightness, E(3)).In(E(3), 0, I(2)).Val(E(3), 0, HexOfFloats({0, 0})).Val(E(3), 1, HexOfFloats({0, 0}))
            .Create(kComposite, E(4)).In(E(4), 0, E(3)).In(E(4), 1, E(1))
            .Create(kGaussianBlur, E(5)).In(E(5), 0, E(4)).Val(E(5), 0, F(10.0f)).Val(E(5), 1, U(2)).Val(E(5), 2, U(1))
            .Clear().Draw(E(5))
            .Create(embossId, E(6)).In(E(6), 0, I(7)).Val(E(6), 0, F(90.0f * 0.0055555557f))
            .Val(E(6), 1, F(80.0f * 0.00125f)).Val(E(6), 2, F(0.8f * 0.6666667f))
            .In(E(5), 0, E(6)).Val(E(5), 0, F(5.0f * 0.2f * 2.0f)).Val(E(5), 1, U(2)).Val(E(5), 2, U(1))
            .Create(bumpId, E(8)).In(E(8), 0, I(2)).In(E(8), 1, E(5)).Val(E(8), 0, F(0.0f))
            .lines;
    EXPECT_EQ(expected, graph);
}

TEST_F(LayerStyleTest, TheOutlineThresholdsARenderedSpreadAndLiesUnderTheLayer)
{
    CLayerEffectOutline outline;
    const std::vector<std::string> graph = GraphOf(outline, 1.0f, 0.5f);
    ASSERT_NE(nullptr, result);
    const std::string thresholdId = ClsidText(CLSID_D2DEffectAlphaThreshold);
    const std::string adjust = ClsidText(CLSID_D2DEffectAdjustAlpha);
    // t = 15 x 0.25 = 3.75; the two blurs 3.75 x 0.125.
    const std::vector<std::string> expected =
        Graph()
            .Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(3.75f)).Val(E(1), 2, U(2))
            .Val(E(1), 1, Colour(0x00FFFFFF))
            .Create(thresholdId, E(3)).In(E(3), 0, E(1)).Val(E(3), 0, F(0.0f)).Val(E(3), 1, F(0.5f))
            .Create(kGaussianBlur, E(4)).In(E(4), 0, E(3)).Val(E(4), 0, F(0.46875f)).Val(E(4), 1, U(2)).Val(E(4), 2, U(1))
            .Create(kGaussianBlur, E(5)).In(E(5), 0, E(4)).Val(E(5), 0, F(0.46875f)).Val(E(5), 1, U(2)).Val(E(5), 2, U(1))
            .Clear().Draw(E(5))
            .In(E(3), 0, I(6)).Val(E(3), 0, F(0.0f)).Val(E(3), 1, F(0.5f))
            .Create(adjust, E(7)).In(E(7), 0, E(3)).Val(E(7), 0, F(1.0f))
            .Create(kGaussianBlur, E(8)).In(E(8), 0, E(7)).Val(E(8), 0, F(5.0f))
            .Create(kComposite, E(9)).In(E(9), 0, E(8)).In(E(9), 1, I(2))
            .lines;
    EXPECT_EQ(expected, graph);
}

std::vector<std::string> InsideTheShape(Graph graph, int composite, int effect, int32_t blendMode)
{
    if (blendMode == 0)
        return graph.Create(kComposite, E(composite)).In(E(composite), 0, I(2)).In(E(composite), 1, E(effect))
            .Val(E(composite), 0, U(D2D1_COMPOSITE_MODE_SOURCE_ATOP))
            .lines;
    return graph.Create(kComposite, E(composite)).In(E(composite), 0, I(2)).In(E(composite), 1, E(effect))
        .Val(E(composite), 0, U(D2D1_COMPOSITE_MODE_SOURCE_IN))
        .Create(kBlend, E(composite + 1)).In(E(composite + 1), 0, I(2)).In(E(composite + 1), 1, E(composite))
        .Val(E(composite + 1), 0, U(blendMode == 1 ? D2D1_BLEND_MODE_SCREEN : D2D1_BLEND_MODE_MULTIPLY))
        .lines;
}

TEST_F(LayerStyleTest, TheInnerGlowPaintsTheWidenedEdgesInsideTheShape)
{
    const std::string adjust = ClsidText(CLSID_D2DEffectAdjustAlpha);
    CLayerEffectInnerGlow glow;
    glow.color = 0x00804020;
    for (int32_t blendMode : {1, 0}) {
        SCOPED_TRACE(blendMode);
        glow.blendMode = blendMode;
        const float r = 0x20 * 0.003921569f, g = 0x40 * 0.003921569f, b = 0x80 * 0.003921569f;
        const Graph start =
            Graph()
                .Create(kConvolve, E(1)).In(E(1), 0, I(2))
                .Val(E(1), 4, HexOfFloats({-1, -1, -1, -1, 8, -1, -1, -1, -1})).Val(E(1), 10, HexOf(BOOL{TRUE}))
                .Create(kMorphology, E(3)).In(E(3), 0, E(1)).Val(E(3), 0, U(1)).Val(E(3), 1, U(15)).Val(E(3), 2, U(15))
                .Create(kTableTransfer, E(4)).In(E(4), 0, E(3)).Val(E(4), 0, HexOfFloats({r, r}))
                .Val(E(4), 2, HexOfFloats({g, g})).Val(E(4), 4, HexOfFloats({b, b})).Val(E(4), 7, HexOf(BOOL{TRUE}))
                .Create(kGaussianBlur, E(5)).In(E(5), 0, E(4)).Val(E(5), 0, F(5.0f))
                .Create(adjust, E(6)).In(E(6), 0, E(5)).Val(E(6), 0, F(1.0f));
        EXPECT_EQ(InsideTheShape(start, 7, 6, blendMode), GraphOf(glow, 0.5f));
    }
    // A thickness below one pixel asks the morphology for 0 x 0, whatever the effect answers.
    glow.thickness = 0.4f;
    const std::string widthZero = "SetValue effect#3 1 " + U(0) + " -> ";
    const std::vector<std::string> graph = GraphOf(glow);
    EXPECT_TRUE(std::any_of(graph.begin(), graph.end(),
                            [&](const std::string& line) { return line.compare(0, widthZero.size(), widthZero) == 0; }));
}

TEST_F(LayerStyleTest, TheInnerShadowInvertsTheShadowsAlphaAndOffsetsIt)
{
    const std::string adjust = ClsidText(CLSID_D2DEffectAdjustAlpha);
    CLayerEffectInnerShadow shadow;
    for (int32_t blendMode : {2, 0}) {
        SCOPED_TRACE(blendMode);
        shadow.blendMode = blendMode;
        const Graph start =
            Graph()
                .Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(35.0f)).Val(E(1), 1, Colour(0))
                .Create(kTableTransfer, E(3)).In(E(3), 0, E(1)).Val(E(3), 0, HexOfFloats({0, 0}))
                .Val(E(3), 2, HexOfFloats({0, 0})).Val(E(3), 4, HexOfFloats({0, 0})).Val(E(3), 6, HexOfFloats({1, 0}))
                .Val(E(3), 7, HexOf(BOOL{FALSE}))
                .Create(kAffine, E(4)).In(E(4), 0, E(3)).Val(E(4), 2, Offset(25.0f, 25.0f))
                .Create(adjust, E(5)).In(E(5), 0, E(4)).Val(E(5), 0, F(1.0f));
        EXPECT_EQ(InsideTheShape(start, 6, 5, blendMode), GraphOf(shadow));
    }
}

TEST_F(LayerStyleTest, WithoutAnImageTheInputEffectsOutputIsTheInput)
{
    ComPtr<ID2D1Effect> input;
    ASSERT_EQ(S_OK, layer.dc->CreateEffect(CLSID_D2D1Crop, input.GetAddressOf()));
    input->SetInput(0, image.Get());
    CLayerEffectBlur blur;
    const std::vector<std::string> graph = RecordGraph(
        [&] { InDraw([&] { result = blur.Apply(wrapper, nullptr, input, 1.0f, D2D1_SIZE_U{20, 12}, 1.0f); }); });
    EXPECT_EQ(Graph().Create(kGaussianBlur, E(1)).In(E(1), 0, E(2)).Val(E(1), 0, F(10.0f)).lines, graph);
    // Neither: the blur has no input.
    const std::vector<std::string> none = RecordGraph(
        [&] { InDraw([&] { result = blur.Apply(wrapper, nullptr, nullptr, 1.0f, D2D1_SIZE_U{20, 12}, 1.0f); }); });
    EXPECT_EQ(Graph().Create(kGaussianBlur, E(1)).In(E(1), 0, "null").Val(E(1), 0, F(10.0f)).lines, none);
}

TEST_F(LayerStyleTest, TheBevelWithoutAnImageRendersTheInputEffectForItsSource)
{
    ComPtr<ID2D1Effect> input;
    ASSERT_EQ(S_OK, layer.dc->CreateEffect(CLSID_D2D1Crop, input.GetAddressOf()));
    input->SetInput(0, image.Get());
    CLayerEffectBevel bevel;
    const std::vector<std::string> graph = RecordGraph(
        [&] { InDraw([&] { result = bevel.Apply(wrapper, nullptr, input, 1.0f, D2D1_SIZE_U{20, 12}, 1.0f); }); });
    ASSERT_NE(nullptr, result);
    ASSERT_GE(graph.size(), 6u);
    // The input drawn into a bitmap of its own, which becomes the bump map's source.
    const std::vector<std::string> tail(graph.end() - 6, graph.end());
    EXPECT_EQ("Clear -> 0x00000000", tail[0]);
    EXPECT_EQ("DrawImage effect#2", tail[1]);
    EXPECT_EQ(0u, tail[2].find("CreateEffect " + ClsidText(CLSID_D2DEffectBumpMapBlend)));
    EXPECT_EQ(0u, tail[3].find("SetInput "));
    EXPECT_NE(std::string::npos, tail[3].find(" 0 image#"));
    EXPECT_NE(std::string::npos, tail[4].find(" 1 effect#"));
}

TEST_F(LayerStyleTest, ABitmapThatCannotBeMadeLeavesItsReaderWithoutInput)
{
    CLayerEffectOutline outline;
    const std::vector<std::string> graph = RecordGraph([&] {
        InDraw([&] { result = outline.Apply(wrapper, nullptr, nullptr, 1.0f, D2D1_SIZE_U{70000, 12}, 1.0f); });
    });
    ASSERT_NE(nullptr, result);
    // The threshold is rewired onto nothing and the graph still ends in the composite.
    EXPECT_NE(graph.end(), std::find(graph.begin(), graph.end(), "SetInput effect#2 0 null -> 0x00000000"));
    EXPECT_EQ(0u, graph.back().find("SetInput "));
}

TEST_F(LayerStyleTest, ARefusedAdjustAlphaLeavesItsStageOut)
{
    RefuseRegistration(layer.factory.Get(), &CLSID_D2DEffectAdjustAlpha, E_FAIL);
    CLayerEffectDropShadow shadow;
    const std::vector<std::string> graph = GraphOf(shadow);
    EXPECT_EQ(Graph()
                  .Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(15.0f)).Val(E(1), 1, Colour(0))
                  .Create(kAffine, E(3)).In(E(3), 0, E(1)).Val(E(3), 2, Offset(25.0f, 25.0f))
                  .Create(kComposite, E(4)).In(E(4), 0, "null").In(E(4), 1, I(2))
                  .lines,
              graph);
    EXPECT_NE(nullptr, result);
}

TEST_F(LayerStyleTest, TheBevelAndTheOutlineNeedTheirOwnEffects)
{
    CLayerEffectBevel bevel;
    CLayerEffectOutline outline;
    RefuseRegistration(layer.factory.Get(), &CLSID_D2DEffectEmboss, E_FAIL);
    EXPECT_TRUE(GraphOf(bevel).empty());
    EXPECT_EQ(nullptr, result);
    RestoreRefusingObjects();

    // Everything refused: the bevel builds nothing, the outline stops at its threshold.
    RefuseRegistration(layer.factory.Get(), nullptr, E_NOINTERFACE);
    EXPECT_TRUE(GraphOf(bevel).empty());
    EXPECT_EQ(nullptr, result);
    const std::vector<std::string> graph = GraphOf(outline);
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(Graph().Create(kShadow, E(1)).In(E(1), 0, I(2)).Val(E(1), 0, F(3.75f)).Val(E(1), 2, U(2))
                  .Val(E(1), 1, Colour(0x00FFFFFF)).lines,
              graph);
}

TEST_F(LayerStyleTest, StylesThatDrawPutTheTargetBack)
{
    const CLayerEffectBevel bevel;
    const CLayerEffectOutline outline;
    for (const CLayerEffect* style : {static_cast<const CLayerEffect*>(&bevel), static_cast<const CLayerEffect*>(&outline)}) {
        InDraw([&] {
            EXPECT_NE(nullptr, style->Apply(wrapper, image, nullptr, 1.0f, D2D1_SIZE_U{20, 12}, 1.0f));
            ComPtr<ID2D1Image> now;
            layer.dc->GetTarget(now.GetAddressOf());
            EXPECT_EQ(static_cast<ID2D1Image*>(target.Get()), now.Get()) << style->GetType();
        });
    }
}

TEST_F(LayerStyleTest, TheStackNestsItsActiveStylesInTypeOrder)
{
    CLayerEffectStack stack;
    for (int type : {3, 4, 5})
        stack.effects[static_cast<size_t>(type)]->active = 1;
    d2d::Recorder& recorder = Recorder();
    recorder.Start(true);
    InDraw([&] { result = stack.Apply(wrapper, image, nullptr, 1.0f, D2D1_SIZE_U{20, 12}, 1.0f); });
    ASSERT_NE(nullptr, result);
    const std::string last = recorder.Name("effect", result.Get());
    const std::string picture = recorder.Name("image", static_cast<ID2D1Image*>(image.Get()));
    const std::vector<std::string> lines = recorder.Stop();
    auto inputOf = [&](const std::string& effect, int index) {
        const std::string prefix = "SetInput " + effect + " " + std::to_string(index) + " ";
        std::string source;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                source = line.substr(prefix.size(), line.find(" -> ") - prefix.size());
        return source;
    };
    auto classOf = [&](const std::string& effect) {
        for (const std::string& line : lines)
            if (line.compare(0, 13, "CreateEffect ") == 0 && line.find(" " + effect + " -> ") != std::string::npos)
                return line.substr(13, 38);
        return std::string();
    };
    // Drop shadow (its composite: shadow under the blur) over the blur over the outline over the
    // image.
    EXPECT_EQ(kComposite, classOf(last));
    const std::string blurred = inputOf(last, 1);
    EXPECT_EQ(kGaussianBlur, classOf(blurred));
    const std::string outlined = inputOf(blurred, 0);
    EXPECT_EQ(kComposite, classOf(outlined));
    EXPECT_EQ(picture, inputOf(outlined, 1));
}

// Draws the effect over a transparent 40 x 40 target and reads it back.
std::vector<BYTE> Draw(const d2dtest::Layer& layer, ID2D1Effect* effect)
{
    ComPtr<ID2D1Bitmap1> out =
        d2dtest::MakeBitmap(layer.dc.Get(), 40, 40, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Image> output;
    effect->GetOutput(output.GetAddressOf());
    layer.dc->SetTarget(out.Get());
    layer.dc->BeginDraw();
    const D2D1_COLOR_F clear{0, 0, 0, 0};
    layer.dc->Clear(&clear);
    layer.dc->DrawImage(output.Get());
    EXPECT_EQ(S_OK, layer.dc->EndDraw());
    return d2dtest::ReadBack(layer.dc.Get(), out.Get());
}

TEST_F(LayerStyleTest, ADropShadowOfOnePixelLiesTwentyFivePixelsDownAndRight)
{
    std::vector<BYTE> pixels(40 * 40 * 4, 0);
    const size_t square = (5 * 40 + 5) * 4;
    pixels[square + 0] = 40;  // blue
    pixels[square + 1] = 80;
    pixels[square + 2] = 200;
    pixels[square + 3] = 255;
    ComPtr<ID2D1Bitmap1> picture =
        d2dtest::MakeBitmap(layer.dc.Get(), 40, 40, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE,
                            pixels.data(), 40 * 4);
    CLayerEffectStack stack;
    auto& shadow = static_cast<CLayerEffectDropShadow&>(*stack.effects[LAYER_EFFECT_DROP_SHADOW]);
    shadow.active = 1;
    shadow.radius = 0.0f;
    shadow.color = 0x00103050;
    ComPtr<ID2D1Effect> styled;
    InDraw([&] { styled = stack.Apply(wrapper, picture, nullptr, 1.0f, D2D1_SIZE_U{40, 40}, 1.0f); });
    ASSERT_NE(nullptr, styled);
    const std::vector<BYTE> drawn = Draw(layer, styled.Get());
    ASSERT_EQ(pixels.size(), drawn.size());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const size_t at = (static_cast<size_t>(y) * 40 + x) * 4;
            std::vector<BYTE> expected(4, 0);
            if (x == 5 && y == 5)
                expected = {40, 80, 200, 255};
            else if (x == 30 && y == 30)
                expected = {0x10, 0x30, 0x50, 255};  // 0x00103050: red 0x50, green 0x30, blue 0x10
            const std::vector<BYTE> got(drawn.begin() + at, drawn.begin() + at + 4);
            EXPECT_EQ(expected, got) << x << ", " << y;
        }
}

}  // namespace
