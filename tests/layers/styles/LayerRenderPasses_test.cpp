// The layer render passes: what they refuse, the pixels of a plain layer, a blended layer, an
// adjustment layer and a cut-out region read back through the context wrapper, the mask steps
// (feather, transform, the widened destination) by transcript, and the device context and the
// bitmap pool as the passes leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerInvertSettings.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/styles/LayerRenderPasses.h"
#include "layers/support/LayerD2DSupport.h"
#include "platform/d2d/D2DCompat.h"

using layertest::HexOf;
using layertest::HexOfFloats;
using Microsoft::WRL::ComPtr;

namespace {

using namespace layertest::builtin;

// A straight B, G, R, A pixel.
struct Pixel {
    int b, g, r, a;
};

class LayerRenderPassTest : public layertest::LayerD2DTest {
protected:
    void SetUp() override
    {
        LayerD2DTest::SetUp();
        InitDIBFactory();
        frame = Bitmap(4, 4, {}, D2D1_BITMAP_OPTIONS_TARGET);
        layer.dc->SetTarget(frame.Get());
    }
    void TearDown() override
    {
        FreeDIBFactory();
        LayerD2DTest::TearDown();
    }

    // A width x height bitmap whose pixel (x, y) is pixel(x, y), stored as given (B, G, R, A).
    ComPtr<ID2D1Bitmap1> Bitmap(UINT32 width, UINT32 height, const std::function<Pixel(int, int)>& pixel,
                                D2D1_BITMAP_OPTIONS options = D2D1_BITMAP_OPTIONS_NONE,
                                DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM)
    {
        const UINT32 bytes = format == DXGI_FORMAT_A8_UNORM ? 1 : 4;
        std::vector<BYTE> data(static_cast<size_t>(width) * height * bytes, 0);
        if (pixel)
            for (UINT32 y = 0; y < height; ++y)
                for (UINT32 x = 0; x < width; ++x) {
                    const Pixel p = pixel(static_cast<int>(x), static_cast<int>(y));
                    BYTE* at = &data[(static_cast<size_t>(y) * width + x) * bytes];
                    if (bytes == 1) {
                        at[0] = static_cast<BYTE>(p.a);
                    } else {
                        at[0] = static_cast<BYTE>(p.b);
                        at[1] = static_cast<BYTE>(p.g);
                        at[2] = static_cast<BYTE>(p.r);
                        at[3] = static_cast<BYTE>(p.a);
                    }
                }
        return d2dtest::MakeBitmap(layer.dc.Get(), width, height, format, options, data.data(), width * bytes);
    }

    // The pass run between a BeginDraw and an EndDraw on the frame; false when EndDraw fails.
    bool Drawn(const std::function<void()>& run)
    {
        layer.dc->BeginDraw();
        run();
        return SUCCEEDED(wrapper->EndDraw());
    }

    // The straight pixels of a result, read back through the wrapper: pixel (x, y) at y x width + x.
    std::vector<Pixel> Straight(const ComPtr<ID2D1Bitmap1>& bitmap)
    {
        CDIBPtr dib;
        wrapper->GetDIBFromD2DBitmap(dib, bitmap);
        std::vector<Pixel> pixels;
        if (!dib)
            return pixels;
        auto lock = dib->Lock(dib);
        for (int32_t y = 0; y < lock->height; ++y) {
            const uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
            for (int32_t x = 0; x < lock->width; ++x)
                pixels.push_back(Pixel{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
        }
        return pixels;
    }

    LayerRenderRequest Request(const ComPtr<ID2D1Bitmap1>& background, const ComPtr<ID2D1Bitmap1>& layerBitmap)
    {
        LayerRenderRequest request;
        request.context = wrapper;
        request.background = background;
        request.layerBitmap = layerBitmap;
        if (layerBitmap) {
            const D2D1_SIZE_U size = layerBitmap->GetPixelSize();
            request.fullSize = request.storedSize = LayerPixelSize{static_cast<int32_t>(size.width),
                                                                   static_cast<int32_t>(size.height)};
        }
        return request;
    }

    ComPtr<ID2D1Bitmap1> frame;
};

void ExpectNear(const Pixel& expected, const Pixel& got, int tolerance, const std::string& where)
{
    EXPECT_LE(std::abs(expected.b - got.b), tolerance) << where << " blue " << got.b << " not " << expected.b;
    EXPECT_LE(std::abs(expected.g - got.g), tolerance) << where << " green " << got.g << " not " << expected.g;
    EXPECT_LE(std::abs(expected.r - got.r), tolerance) << where << " red " << got.r << " not " << expected.r;
    EXPECT_LE(std::abs(expected.a - got.a), tolerance) << where << " alpha " << got.a << " not " << expected.a;
}

Pixel BackgroundPixel(int x, int y)
{
    return Pixel{(x * 37 + y * 11) % 256, (x * 5 + y * 71 + 40) % 256, (200 - x * 13 - y * 7 + 256) % 256,
                 140 + (x * 9 + y * 17) % 116};
}
Pixel LayerPixel(int x, int y)
{
    return Pixel{(x * 23 + 90) % 256, (y * 31 + 10) % 256, (x * y * 3 + 60) % 256, 128 + (x * 13 + y * 29) % 128};
}

TEST_F(LayerRenderPassTest, RequestsWithoutAnythingToDrawGiveNothing)
{
    const ComPtr<ID2D1Bitmap1> background = Bitmap(8, 6, BackgroundPixel);
    const ComPtr<ID2D1Bitmap1> picture = Bitmap(8, 6, LayerPixel);
    auto emptyChain = std::make_shared<CAdjustmentLayerEffectChain>();
    std::vector<std::pair<const char*, LayerRenderRequest>> cases;
    cases.emplace_back("no context", Request(background, picture));
    cases.back().second.context = nullptr;
    cases.emplace_back("no background", Request(nullptr, picture));
    cases.emplace_back("nothing to draw", Request(background, nullptr));
    cases.emplace_back("an empty chain and no layer", Request(background, nullptr));
    cases.back().second.adjustmentChain = emptyChain;
    cases.emplace_back("a stored layer without pixels", Request(background, picture));
    cases.back().second.storedSize = LayerPixelSize{0, 0};
    cases.back().second.regionValid = 1;
    cases.back().second.region = RECT{0, 0, 8, 6};
    cases.emplace_back("a region without pixels", Request(background, picture));
    cases.back().second.regionValid = 1;
    cases.back().second.region = RECT{4, 0, 4, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::vector<std::string> draws = RecordLines(
            [&] {
                EXPECT_TRUE(Drawn([&] { EXPECT_EQ(nullptr, RenderLayerEffects(c.second)); }));
            },
            {"DrawImage ", "FillRectangle ", "FillOpacityMask ", "Clear "});
        EXPECT_TRUE(draws.empty());
    }
}

TEST_F(LayerRenderPassTest, APlainLayerLiesPremultipliedOverThePremultipliedBackground)
{
    const ComPtr<ID2D1Bitmap1> background = Bitmap(8, 6, BackgroundPixel);
    const ComPtr<ID2D1Bitmap1> picture = Bitmap(8, 6, LayerPixel);
    LayerRenderRequest request = Request(background, picture);
    request.layerPremultiplied = 0;
    request.backgroundPremultiplied = 0;
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = RenderLayerEffects(request); }));
    ASSERT_NE(nullptr, result);
    const std::vector<Pixel> pixels = Straight(result);
    ASSERT_EQ(48u, pixels.size());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Source-over of straight colours: a = al + ab (1 - al), c = (L al + B ab (1 - al)) / a.
            const Pixel b = BackgroundPixel(x, y), l = LayerPixel(x, y);
            const double al = l.a / 255.0, ab = b.a / 255.0, a = al + ab * (1.0 - al);
            auto mix = [&](int lc, int bc) { return static_cast<int>(std::lround((lc * al + bc * ab * (1.0 - al)) / a)); };
            const Pixel expected{mix(l.b, b.b), mix(l.g, b.g), mix(l.r, b.r), static_cast<int>(std::lround(a * 255.0))};
            // One step of the stored premultiplied colour; dividing by alpha on the way back widens
            // it to 1 + 128 / alpha steps.
            const int tolerance = 1 + static_cast<int>(std::ceil(128.0 / (a * 255.0)));
            ExpectNear(expected, pixels[static_cast<size_t>(y) * 8 + x], tolerance,
                       std::to_string(x) + "," + std::to_string(y));
        }
}

TEST_F(LayerRenderPassTest, BlendModeTwoMultipliesTheLayerIntoTheBackground)
{
    // An opaque background; the layer premultiplied as it is stored.
    auto opaque = [](int x, int y) {
        Pixel p = BackgroundPixel(x, y);
        p.a = 255;
        return p;
    };
    auto premultiplied = [](int x, int y) {
        const Pixel p = LayerPixel(x, y);
        auto pm = [&](int c) { return static_cast<int>(std::lround(c * p.a / 255.0)); };
        return Pixel{pm(p.b), pm(p.g), pm(p.r), p.a};
    };
    LayerRenderRequest request = Request(Bitmap(8, 6, opaque), Bitmap(8, 6, premultiplied));
    request.blendMode = 2;
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = RenderLayerEffects(request); }));
    const std::vector<Pixel> pixels = Straight(result);
    ASSERT_EQ(48u, pixels.size());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Multiply over an opaque backdrop: c = cs cb + cb (1 - as), cs premultiplied.
            const Pixel b = opaque(x, y), s = premultiplied(x, y);
            const double as = s.a / 255.0;
            auto mul = [&](int sc, int bc) {
                const double cs = sc / 255.0, cb = bc / 255.0;
                return static_cast<int>(std::lround((cs * cb + cb * (1.0 - as)) * 255.0));
            };
            const Pixel expected{mul(s.b, b.b), mul(s.g, b.g), mul(s.r, b.r), 255};
            ExpectNear(expected, pixels[static_cast<size_t>(y) * 8 + x], 1, std::to_string(x) + "," + std::to_string(y));
        }
}

TEST_F(LayerRenderPassTest, HalfOpacityHalvesTheCoverageAndIsTheOutlinesMaxOpacity)
{
    LayerRenderRequest request = Request(Bitmap(6, 4, {}), Bitmap(6, 4, [](int, int) { return Pixel{0, 0, 255, 255}; }));
    request.opacity = 0.5f;
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = RenderLayerEffects(request); }));
    for (const Pixel& p : Straight(result))
        ExpectNear(Pixel{0, 0, 255, 128}, p, 1, "half");

    request.styles = std::make_shared<CLayerEffectStack>();
    request.styles->effects[LAYER_EFFECT_OUTLINE]->active = 1;
    const std::vector<std::string> lines = RecordLines([&] { Drawn([&] { RenderLayerEffects(request); }); },
                                                       {"SetValue "});
    // The threshold's MaxOpacity (index 1) is set twice, each time to 0.5.
    const std::string maxOpacity = " 1 " + HexOf(0.5f) + " -> 0x00000000";
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                  return line.size() > maxOpacity.size() &&
                         line.compare(line.size() - maxOpacity.size(), maxOpacity.size(), maxOpacity) == 0;
              }));
}

TEST_F(LayerRenderPassTest, AnAdjustmentChainDrawsTheBackgroundThroughItsEffects)
{
    auto opaque = [](int x, int y) {
        Pixel p = BackgroundPixel(x, y);
        p.a = 255;
        return p;
    };
    LayerRenderRequest request = Request(Bitmap(8, 6, opaque), nullptr);
    const AdjustmentRenderScale scale{1.0f, 8, 6};
    request.adjustmentChain = CAdjustmentLayerInvertSettings().GetAdjustmentEffect(wrapper, &scale);
    ASSERT_NE(nullptr, request.adjustmentChain);
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = RenderLayerEffects(request); }));
    const std::vector<Pixel> pixels = Straight(result);
    ASSERT_EQ(48u, pixels.size());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const Pixel b = opaque(x, y);
            ExpectNear(Pixel{255 - b.b, 255 - b.g, 255 - b.r, 255}, pixels[static_cast<size_t>(y) * 8 + x], 1,
                       std::to_string(x) + "," + std::to_string(y));
        }
}

TEST_F(LayerRenderPassTest, CroppingToARegionCutsThatPartOfTheLayer)
{
    auto pattern = [](int x, int y) { return Pixel{x % 256, y * 2 % 256, (x + y) % 256, 255}; };
    LayerRenderRequest request = Request(Bitmap(100, 50, {}), Bitmap(200, 100, pattern));
    request.regionValid = 1;
    request.cropToRegion = 1;
    request.region = RECT{10, 20, 110, 70};
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = RenderLayerEffects(request); }));
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(100u, result->GetPixelSize().width);
    EXPECT_EQ(50u, result->GetPixelSize().height);
    const std::vector<Pixel> pixels = Straight(result);
    ASSERT_EQ(5000u, pixels.size());
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ExpectNear(pattern(x + 10, y + 20), pixels[static_cast<size_t>(y) * 100 + x], 0,
                       std::to_string(x) + "," + std::to_string(y));
}

TEST_F(LayerRenderPassTest, TheMaskFeatherIsScaledAndTruncated)
{
    const ComPtr<ID2D1Bitmap1> mask =
        Bitmap(8, 6, [](int x, int) { return Pixel{0, 0, 0, x * 30}; }, D2D1_BITMAP_OPTIONS_NONE, DXGI_FORMAT_A8_UNORM);
    LayerRenderRequest request = Request(Bitmap(8, 6, BackgroundPixel), Bitmap(8, 6, LayerPixel));
    request.mask = mask;
    const struct {
        int32_t feather;
        float scale;
        bool blurred;
        float deviation;
    } cases[] = {{4, 0.5f, true, 2.0f}, {1, 0.5f, false, 0.0f}, {0, 1.0f, false, 0.0f}, {3, 1.0f, true, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feather << " x " << c.scale);
        request.maskFeather = c.feather;
        request.featherScale = c.scale;
        const std::vector<std::string> graph = RecordGraph([&] { Drawn([&] { RenderLayerEffects(request); }); });
        const bool blurs = std::any_of(graph.begin(), graph.end(), [](const std::string& line) {
            return line.find(std::string("CreateEffect ") + kGaussianBlur) == 0;
        });
        EXPECT_EQ(c.blurred, blurs);
        if (c.blurred)
            EXPECT_NE(graph.end(), std::find_if(graph.begin(), graph.end(), [&](const std::string& line) {
                          return line.find(" 0 " + HexOf(c.deviation) + " -> 0x00000000") != std::string::npos;
                      }));
    }
}

TEST_F(LayerRenderPassTest, TheMaskIsFilledAliasedOverTheWidenedLayerRectangle)
{
    LayerRenderRequest request = Request(Bitmap(8, 6, BackgroundPixel), Bitmap(8, 6, LayerPixel));
    request.mask = Bitmap(4, 3, [](int, int) { return Pixel{0, 0, 0, 255}; }, D2D1_BITMAP_OPTIONS_NONE,
                          DXGI_FORMAT_A8_UNORM);
    request.transform = D2D1_MATRIX_3X2_F{1, 0, 0, 1, 2, 1};
    const std::vector<std::string> fills =
        RecordLines([&] { Drawn([&] { RenderLayerEffects(request); }); }, {"FillOpacityMask ", "FillRectangle "});
    ASSERT_EQ(1u, fills.size());
    EXPECT_NE(std::string::npos, fills[0].find(" (0,0,8.5,6.5) (0,0,4,3) antialias=1 "));
    EXPECT_NE(std::string::npos, fills[0].find(" transform=[1,0,0,1,2,1]"));
}

TEST_F(LayerRenderPassTest, AChainsMaskTakesATransformInsteadOfTheDrawing)
{
    LayerRenderRequest request = Request(Bitmap(8, 6, BackgroundPixel), nullptr);
    const AdjustmentRenderScale scale{1.0f, 8, 6};
    request.adjustmentChain = CAdjustmentLayerInvertSettings().GetAdjustmentEffect(wrapper, &scale);
    request.mask = Bitmap(8, 6, [](int, int) { return Pixel{0, 0, 0, 200}; }, D2D1_BITMAP_OPTIONS_NONE,
                          DXGI_FORMAT_A8_UNORM);
    request.maskFeather = 5;  // not applied to a transformed chain mask
    request.transform = D2D1_MATRIX_3X2_F{0.5f, 0, 0, 0.5f, 1, 2};
    const std::vector<std::string> graph = RecordGraph([&] { Drawn([&] { RenderLayerEffects(request); }); });
    const std::string matrix = " 2 " + HexOfFloats({0.5f, 0, 0, 0.5f, 1, 2}) + " -> 0x00000000";
    EXPECT_TRUE(std::any_of(graph.begin(), graph.end(), [&](const std::string& line) {
        return line.compare(0, 9, "SetValue ") == 0 && line.find(matrix) != std::string::npos;
    })) << "the mask's affine transform";
    EXPECT_TRUE(std::any_of(graph.begin(), graph.end(), [](const std::string& line) {
        return line.find(std::string("CreateEffect ") + kAffine) == 0;
    }));
    EXPECT_FALSE(std::any_of(graph.begin(), graph.end(), [](const std::string& line) {
        return line.find(std::string("CreateEffect ") + kGaussianBlur) == 0;
    }));
    const std::vector<std::string> fills =
        RecordLines([&] { Drawn([&] { RenderLayerEffects(request); }); }, {"FillOpacityMask "});
    ASSERT_EQ(1u, fills.size());
    EXPECT_NE(std::string::npos, fills[0].find(" (0,0,8.5,6.5) (0,0,8,6) "));
    EXPECT_NE(std::string::npos, fills[0].find(" transform=[1,0,0,1,0,0]"));
}

TEST_F(LayerRenderPassTest, EveryPassPutsTheTargetAndTheTransformBack)
{
    const D2D1_MATRIX_3X2_F before{1, 0, 0, 1, 3, 4};
    const ComPtr<ID2D1Bitmap1> mask = Bitmap(4, 3, [](int, int) { return Pixel{0, 0, 0, 255}; },
                                             D2D1_BITMAP_OPTIONS_NONE, DXGI_FORMAT_A8_UNORM);
    const ComPtr<ID2D1Bitmap1> picture = Bitmap(8, 6, LayerPixel);
    LayerRenderRequest request = Request(Bitmap(8, 6, BackgroundPixel), picture);
    request.mask = mask;
    request.maskFeather = 2;
    request.transform = D2D1_MATRIX_3X2_F{2, 0, 0, 2, 1, 1};
    request.styles = std::make_shared<CLayerEffectStack>();
    request.styles->effects[LAYER_EFFECT_BEVEL]->active = 1;
    const std::vector<std::pair<const char*, std::function<ComPtr<ID2D1Bitmap1>()>>> passes = {
        {"RenderLayerEffects", [&] { return RenderLayerEffects(request); }},
        {"RenderMaskedBitmap",
         [&] { return RenderMaskedBitmap(picture, wrapper, mask, D2D1_SIZE_U{8, 6}, 0.5f, &request.transform, 0, 2.0f); }},
        {"BlurMaskBitmap", [&] { return BlurMaskBitmap(mask, wrapper, 2); }},
        {"TransformBitmap", [&] { return TransformBitmap(picture, wrapper, request.transform, DXGI_FORMAT_B8G8R8A8_UNORM); }},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.first);
        ASSERT_TRUE(Drawn([&] {
            layer.dc->SetTransform(&before);
            EXPECT_NE(nullptr, pass.second());
            ComPtr<ID2D1Image> target;
            layer.dc->GetTarget(target.GetAddressOf());
            EXPECT_EQ(static_cast<ID2D1Image*>(frame.Get()), target.Get());
            D2D1_MATRIX_3X2_F after{};
            layer.dc->GetTransform(&after);
            EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
            EXPECT_EQ(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, layer.dc->GetAntialiasMode());
        }));
    }
}

TEST_F(LayerRenderPassTest, TheLayerImageGoesBackToThePool)
{
    LayerRenderRequest request = Request(Bitmap(8, 6, BackgroundPixel), Bitmap(8, 6, LayerPixel));
    const D2D1_SIZE_U size{8, 6};
    // One idle pooled bitmap of the layer image's size and format.
    ComPtr<ID2D1Bitmap1> pooled;
    wrapper->GetBlankD2DBitmap(pooled, size, DXGI_FORMAT_B8G8R8A8_UNORM, true);
    ASSERT_NE(nullptr, pooled);
    ID2D1Bitmap1* const slot = pooled.Get();
    ComPtr<ID2D1Bitmap1> keep = pooled;
    wrapper->ReleaseBitmap(pooled);
    ASSERT_TRUE(Drawn([] {}));
    ASSERT_TRUE(Drawn([&] {
        const ComPtr<ID2D1Bitmap1> result = RenderLayerEffects(request);
        ASSERT_NE(nullptr, result);
        EXPECT_NE(slot, result.Get());
        // The pass took the pooled bitmap and handed it back: it is busy until the drawing ends.
        ComPtr<ID2D1Bitmap1> during;
        wrapper->GetBlankD2DBitmap(during, size, DXGI_FORMAT_B8G8R8A8_UNORM, true);
        EXPECT_NE(slot, during.Get());
    }));
    ComPtr<ID2D1Bitmap1> after;
    wrapper->GetBlankD2DBitmap(after, size, DXGI_FORMAT_B8G8R8A8_UNORM, true);
    EXPECT_EQ(slot, after.Get());
}

TEST_F(LayerRenderPassTest, BlurMaskBitmapKeepsAnUnblurredMaskAndBlursIntoAnAlphaBitmap)
{
    const ComPtr<ID2D1Bitmap1> mask = Bitmap(9, 5, [](int x, int) { return Pixel{0, 0, 0, x == 4 ? 255 : 0}; },
                                             D2D1_BITMAP_OPTIONS_NONE, DXGI_FORMAT_A8_UNORM);
    ASSERT_TRUE(Drawn([&] {
        EXPECT_EQ(mask.Get(), BlurMaskBitmap(mask, wrapper, 0).Get());
        EXPECT_EQ(nullptr, BlurMaskBitmap(nullptr, wrapper, 2));
        EXPECT_EQ(nullptr, BlurMaskBitmap(mask, nullptr, 2));
        const ComPtr<ID2D1Bitmap1> blurred = BlurMaskBitmap(mask, wrapper, 1);
        ASSERT_NE(nullptr, blurred);
        EXPECT_NE(mask.Get(), blurred.Get());
        EXPECT_EQ(DXGI_FORMAT_A8_UNORM, blurred->GetPixelFormat().format);
        EXPECT_EQ(9u, blurred->GetPixelSize().width);
        EXPECT_EQ(5u, blurred->GetPixelSize().height);
    }));
}

TEST_F(LayerRenderPassTest, ANarrowMaskScalesTheBitmapDownToIt)
{
    const ComPtr<ID2D1Bitmap1> picture = Bitmap(32, 16, [](int, int) { return Pixel{30, 60, 90, 255}; });
    const ComPtr<ID2D1Bitmap1> mask =
        Bitmap(16, 8, [](int, int) { return Pixel{0, 0, 0, 255}; }, D2D1_BITMAP_OPTIONS_NONE, DXGI_FORMAT_A8_UNORM);
    auto draw = [&] { return RenderMaskedBitmap(picture, wrapper, mask, D2D1_SIZE_U{32, 16}, 1.0f, nullptr, 1, 0.0f); };
    const std::vector<std::string> graph = RecordGraph([&] { Drawn([&] { draw(); }); });
    EXPECT_NE(graph.end(), std::find(graph.begin(), graph.end(), std::string("CreateEffect ") + kScale + " effect#1 -> 0x00000000"));
    EXPECT_NE(graph.end(), std::find(graph.begin(), graph.end(),
                                     "SetValue effect#1 0 " + HexOfFloats({0.5f, 0.5f}) + " -> 0x00000000"));
    ComPtr<ID2D1Bitmap1> result;
    ASSERT_TRUE(Drawn([&] { result = draw(); }));
    ASSERT_NE(nullptr, result);
    const std::vector<Pixel> pixels = Straight(result);
    ASSERT_EQ(512u, pixels.size());
    // The bitmap halved fills the mask's 16 x 8 pixels; its soft edge aside, it keeps its colour.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            const Pixel& got = pixels[static_cast<size_t>(y) * 32 + x];
            if (x >= 16 || y >= 8)
                ExpectNear(Pixel{0, 0, 0, 0}, got, 0, where);
            else if (x >= 2 && x < 14 && y >= 2 && y < 6)
                ExpectNear(Pixel{30, 60, 90, 255}, got, 1, where);
        }
}

TEST_F(LayerRenderPassTest, RenderMaskedBitmapRefusesWhatItCannotDraw)
{
    const ComPtr<ID2D1Bitmap1> picture = Bitmap(8, 4, LayerPixel);
    ASSERT_TRUE(Drawn([&] {
        EXPECT_EQ(nullptr, RenderMaskedBitmap(nullptr, wrapper, nullptr, D2D1_SIZE_U{8, 4}, 1.0f, nullptr, 1, 0.0f));
        EXPECT_EQ(nullptr, RenderMaskedBitmap(picture, nullptr, nullptr, D2D1_SIZE_U{8, 4}, 1.0f, nullptr, 1, 0.0f));
        EXPECT_EQ(nullptr, TransformBitmap(nullptr, wrapper, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, DXGI_FORMAT_A8_UNORM));
    }));
}

}  // namespace
