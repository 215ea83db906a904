// The compositor's flattened documents, drawn by the real render passes on the Direct2D layer and
// read back, against pixels composited in the test from the blend formulas: plain layers with
// opacity, masks and blend modes, a hidden layer, a clipping group, a nested group with a drop
// shadow, adjustment layers over a background, a document with a deep layer (composited at 16
// bits a channel), and the results without compositing.
//
// Every bitmap the passes draw into holds 8 (or 16) bits a channel, premultiplied: the model stores each
// intermediate image the same way (rounded to the nearest level), so that the expected pixels
// differ from the drawn ones by rounding alone. Masks that vary along a row are stretched by the
// main pass over the layer rectangle widened by half a pixel and sampled linearly at pixel
// centres; the model samples them the same way.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/layers/adjustments/AdjustmentLayerInvertSettings.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "layers/support/CompositorTestSupport.h"
#include "layers/support/LayerD2DSupport.h"
#include "layers/support/LayerStackTestSupport.h"

namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// Premultiplied blue, green, red (c[0], c[1], c[2]) and alpha, each 0 to 1.
struct Premultiplied {
    std::array<double, 3> c{0.0, 0.0, 0.0};
    double a = 0.0;
};

// A straight 8-bit pixel: blue, green, red, alpha.
using Straight = std::array<int, 4>;

// A layer's pixel at column x, memory row r.
using Picture = std::function<Straight(int x, int r)>;

double Clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

// A value as a bitmap of 8 bits a channel stores it: the nearest level.
double Stored(double v)
{
    return std::floor(Clamp01(v) * 255.0 + 0.5) / 255.0;
}

Premultiplied Stored(const Premultiplied& p)
{
    Premultiplied s;
    for (int k = 0; k < 3; ++k)
        s.c[k] = Stored(p.c[k]);
    s.a = Stored(p.a);
    return s;
}

// An opaque or fully transparent straight pixel as a premultiplied one.
Premultiplied FromStraight(const Straight& s)
{
    Premultiplied p;
    p.a = s[3] / 255.0;
    for (int k = 0; k < 3; ++k)
        p.c[k] = s[k] / 255.0 * p.a;
    return p;
}

Premultiplied Times(const Premultiplied& p, double f)
{
    Premultiplied q;
    for (int k = 0; k < 3; ++k)
        q.c[k] = p.c[k] * f;
    q.a = p.a * f;
    return q;
}

// Source over: s + d (1 - as).
Premultiplied Over(const Premultiplied& s, const Premultiplied& d)
{
    Premultiplied o;
    for (int k = 0; k < 3; ++k)
        o.c[k] = s.c[k] + d.c[k] * (1.0 - s.a);
    o.a = s.a + d.a * (1.0 - s.a);
    return o;
}

// The separable blend of source F over backdrop B, on straight colours f, b with alphas Fa, Ba:
// O = mix(f, b) Fa Ba + f Fa (1 - Ba) + b Ba (1 - Fa), Oa = Fa + Ba (1 - Fa).
Premultiplied Blend(const std::function<double(double f, double b)>& mix, const Premultiplied& F,
                    const Premultiplied& B)
{
    Premultiplied o;
    for (int k = 0; k < 3; ++k) {
        const double f = F.a > 0.0 ? F.c[k] / F.a : 0.0;
        const double b = B.a > 0.0 ? B.c[k] / B.a : 0.0;
        o.c[k] = Clamp01(mix(f, b) * F.a * B.a + f * F.a * (1.0 - B.a) + b * B.a * (1.0 - F.a));
    }
    o.a = F.a + B.a * (1.0 - F.a);
    return o;
}
double Multiply(double f, double b)
{
    return f * b;
}
double Screen(double f, double b)
{
    return f + b - f * b;
}

// A layer opacity percentage as the layer carries it into the drawing.
double OpacityOf(int percent)
{
    return static_cast<double>(static_cast<float>(percent) * 0.01f);
}

// A mask whose left columns (x < split) hold one level and the others another; the same in every
// row.
struct TwoBlockMask {
    int left;
    int right;
    int split;
    int At(int x) const { return x < split ? left : right; }
    // The mask as the main pass samples it at column x: stretched from its width onto the width
    // plus half a pixel, sampled linearly at the pixel's centre, clamped to the outer centres.
    double Stretched(int x) const
    {
        const double u = std::min(std::max((x + 0.5) * kWidth / (kWidth + 0.5), 0.5), kWidth - 0.5) - 0.5;
        const int i = static_cast<int>(std::floor(u));
        const double t = u - i;
        const double a = At(i) / 255.0, b = At(std::min(i + 1, kWidth - 1)) / 255.0;
        return a * (1.0 - t) + b * t;
    }
};

// Opaque pixels whose channels vary with the place and the layer.
Picture Varied(int seed)
{
    return [seed](int x, int r) {
        return Straight{(seed * 37 + x * 29 + r * 7) % 256, (seed * 91 + x * 11 + r * 43 + 60) % 256,
                        255 - (seed * 53 + x * 17 + r * 23) % 256, 255};
    };
}

class CompositorPixelTest : public layertest::LayerD2DTest {
protected:
    void SetUp() override
    {
        LayerD2DTest::SetUp();
        InitDIBFactory();
        manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1);
        compositor = std::make_unique<CEMLayerCompositor>(manager);
    }
    void TearDown() override
    {
        compositor.reset();
        manager.reset();
        FreeDIBFactory();
        LayerD2DTest::TearDown();
    }

    int32_t Add(const Picture& picture)
    {
        const CDIBPtr dib = layerstacktest::Coded(kWidth, kHeight, 32, [&](int x, int r, int c) { return picture(x, r)[c]; });
        const int32_t index = manager->AddLayer(dib, manager->GetLayerCount(), 0, 1.0f, 1.0f, nullptr);
        EXPECT_EQ(index, manager->GetLayerCount() - 1);
        return index;
    }
    void AddMask(int32_t index, const TwoBlockMask& mask)
    {
        manager->AddLayerMask(index, layerstacktest::Coded(kWidth, kHeight, 8, [&](int x, int, int) { return mask.At(x); }));
    }
    void Select(int32_t index)
    {
        std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
        manager->ClearSelection();
        manager->GetLayer(index)->m_selected = 1;
    }
    void MakeInvert(int32_t index)
    {
        manager->GetLayer(index)->SetAdjustmentSettings(std::make_shared<CAdjustmentLayerInvertSettings>());
    }

    // The flattened document against expected(x, r), pixel by pixel; the document is opaque.
    void ExpectFlattened(const std::function<Premultiplied(int x, int r)>& expected)
    {
        const CDIBPtr flat = compositor->RenderFlattened();
        ASSERT_FALSE(flat.IsNull());
        ASSERT_EQ(flat->GetWidth(), kWidth);
        ASSERT_EQ(flat->GetHeight(), kHeight);
        ASSERT_EQ(flat->GetBitCount(), 32);
        for (int r = 0; r < kHeight; ++r) {
            for (int x = 0; x < kWidth; ++x) {
                const Premultiplied want = expected(x, r);
                ASSERT_NEAR(want.a, 1.0, 1e-9) << "the fixtures make opaque documents";
                for (int c = 0; c < 4; ++c) {
                    const int level = static_cast<int>(std::lround((c < 3 ? want.c[c] : want.a) * 255.0));
                    EXPECT_NEAR(layerstacktest::Sample(flat, x, r, c), level, 1)
                        << "column " << x << ", row " << r << ", channel " << c;
                }
            }
        }
    }

    std::shared_ptr<CEMLayerManager> manager;
    std::unique_ptr<CEMLayerCompositor> compositor;
};

TEST_F(CompositorPixelTest, PlainLayersWithOpacityMasksAndBlendModesAndAHiddenLayer)
{
    const Picture c0 = Varied(0), c1 = Varied(1), c2 = Varied(2), c3 = Varied(3), c4 = Varied(4);
    const TwoBlockMask m1{230, 70, 3};
    const TwoBlockMask m4{40, 200, 2};
    Add(c0);
    Add(c1);
    Add(c2);
    Add(c3);
    Add(c4);
    manager->SetOpacity(1, 60);
    manager->SetBlendMode(1, 2);  // Multiply
    AddMask(1, m1);
    manager->SetOpacity(2, 50);
    manager->SetBlendMode(2, 1);  // Screen
    manager->SetVisible(3, 0);    // would cover everything below
    manager->SetOpacity(4, 40);
    AddMask(4, m4);
    Select(4);  // a layer with a mask: adding a mask made the mask the edit target

    ExpectFlattened([&](int x, int r) {
        const Premultiplied bottom = FromStraight(c0(x, r));
        const Premultiplied a1 = Stored(Times(FromStraight(c1(x, r)), OpacityOf(60) * m1.Stretched(x)));
        const Premultiplied one = Stored(Blend(Multiply, a1, bottom));
        const Premultiplied a2 = Stored(Times(FromStraight(c2(x, r)), OpacityOf(50)));
        const Premultiplied two = Stored(Blend(Screen, a2, one));
        const Premultiplied a4 = Stored(Times(FromStraight(c4(x, r)), OpacityOf(40) * m4.Stretched(x)));
        return Stored(Over(a4, two));
    });
}

TEST_F(CompositorPixelTest, ABottomLayerWithOpacityAndMaskIsDrawnThroughItsMaskOverNothing)
{
    // The bottom layer at 80 % through its mask is a translucent image; an opaque Screen layer
    // over it makes every pixel opaque again.
    const Picture c0 = Varied(5), c1 = Varied(6);
    const TwoBlockMask m0{255, 90, 4};
    Add(c0);
    Add(c1);
    manager->SetOpacity(0, 80);
    AddMask(0, m0);
    manager->SetOpacity(1, 100);
    manager->SetBlendMode(1, 1);  // Screen
    Select(0);  // a layer with a mask: adding a mask made the mask the edit target

    ExpectFlattened([&](int x, int r) {
        // The bottom pass draws the mask at its own size: no stretch.
        const Premultiplied bottom = Stored(Times(FromStraight(c0(x, r)), OpacityOf(80) * m0.At(x) / 255.0));
        const Premultiplied a1 = Stored(FromStraight(c1(x, r)));
        return Stored(Blend(Screen, a1, bottom));
    });
}

TEST_F(CompositorPixelTest, AClippingGroupIsMergedThroughTheBasesMaskAndDrawnWithTheBasesRequest)
{
    const Picture c0 = Varied(7), c1 = Varied(8), c2 = Varied(9), c3 = Varied(10), c4 = Varied(11);
    const TwoBlockMask base{250, 60, 3};
    Add(c0);
    Add(c1);
    Add(c2);
    Add(c3);
    Add(c4);
    manager->SetOpacity(1, 90);
    AddMask(1, base);
    for (int32_t i = 2; i <= 4; ++i)
        manager->SetClipped(i, 1);
    manager->SetOpacity(2, 70);
    manager->SetBlendMode(3, 2);  // Multiply
    manager->SetVisible(4, 0);
    Select(1);

    ExpectFlattened([&](int x, int r) {
        // The group's image: the base through its mask at its opacity (the mask at its own size),
        // then each visible clipped layer over it.
        const Premultiplied g0 = Stored(Times(FromStraight(c1(x, r)), OpacityOf(90) * base.At(x) / 255.0));
        const Premultiplied a2 = Stored(Times(FromStraight(c2(x, r)), OpacityOf(70)));
        const Premultiplied g1 = Stored(Over(a2, g0));
        const Premultiplied g2 = Stored(Blend(Multiply, Stored(FromStraight(c3(x, r))), g1));
        // Then the base's own request once more: its opacity and its (stretched) mask.
        const Premultiplied a = Stored(Times(g2, OpacityOf(90) * base.Stretched(x)));
        return Stored(Over(a, FromStraight(c0(x, r))));
    });
}

TEST_F(CompositorPixelTest, ANestedGroupIsDrawnFromItsOwnImageWithItsOpacityAndDropShadow)
{
    const Picture c0 = Varied(12), c2 = Varied(13);
    const Picture c1base = Varied(14);
    // The group's lowest member covers the three left columns only.
    const Picture c1 = [&](int x, int r) { return x < 3 ? c1base(x, r) : Straight{0, 0, 0, 0}; };
    Add(c0);
    ASSERT_EQ(manager->AddGroup(L"G", 1), 1);
    ASSERT_EQ(manager->AddLayer(layerstacktest::Coded(kWidth, kHeight, 32, [&](int x, int r, int c) { return c1(x, r)[c]; }),
                                1, 0, 1.0f, 1.0f, nullptr),
              1);
    ASSERT_EQ(manager->AddLayer(layerstacktest::Coded(kWidth, kHeight, 32, [&](int x, int r, int c) { return c2(x, r)[c]; }),
                                2, 0, 1.0f, 1.0f, nullptr),
              2);
    Add(Varied(15));
    ASSERT_EQ(manager->GetLayerCount(), 5);
    ASSERT_TRUE(manager->GetLayer(3)->m_isGroup != 0);
    ASSERT_EQ(manager->GetLayer(1)->m_groupOwner, L"G");
    ASSERT_EQ(manager->GetLayer(2)->m_groupOwner, L"G");
    manager->SetOpacity(2, 50);
    manager->SetOpacity(3, 80);
    manager->SetVisible(4, 0);
    const auto styles = std::make_shared<CLayerEffectStack>();
    const auto shadow = std::static_pointer_cast<CLayerEffectDropShadow>(styles->effects[LAYER_EFFECT_DROP_SHADOW]);
    shadow->active = 1;
    shadow->radius = 0.0f;
    shadow->distance = 2.0f;
    shadow->angle = 0.0f;
    shadow->opacity = 50.0f;
    const int shadowRed = 10, shadowGreen = 20, shadowBlue = 200;
    shadow->color = static_cast<uint32_t>(shadowRed | shadowGreen << 8 | shadowBlue << 16);
    manager->SetEffectStack(3, styles);
    Select(2);

    // The group's own image: its lowest member, the second at 50 % over it.
    auto group = [&](int x, int r) {
        const Premultiplied a2 = Stored(Times(FromStraight(c2(x, r)), OpacityOf(50)));
        return Stored(Over(a2, FromStraight(c1(x, r))));
    };
    // The group layer's image at its opacity.
    auto drawn = [&](int x, int r) {
        if (x < 0)
            return Premultiplied{};
        return Stored(Times(group(x, r), OpacityOf(80)));
    };
    ExpectFlattened([&](int x, int r) {
        // Its shadow: the shadow colour in its alpha, moved 2 pixels right, at half opacity.
        const double level = static_cast<double>(0.003921569f);
        const double alpha = drawn(x - 2, r).a * 0.5;
        Premultiplied shade;
        shade.c = {shadowBlue * level * alpha, shadowGreen * level * alpha, shadowRed * level * alpha};
        shade.a = alpha;
        const Premultiplied styled = Over(drawn(x, r), shade);
        return Stored(Over(styled, FromStraight(c0(x, r))));
    });
}

TEST_F(CompositorPixelTest, WithAGroupCurrentTheDocumentIsFlattenedAtTheSizeOfItsLayers)
{
    // A group holds no bitmap of its own: the document's size comes from its layers.
    const Picture c0 = Varied(22), c1 = Varied(23);
    Add(c0);
    ASSERT_EQ(manager->AddGroup(L"G", 1), 1);
    ASSERT_EQ(manager->AddLayer(layerstacktest::Coded(kWidth, kHeight, 32, [&](int x, int r, int c) { return c1(x, r)[c]; }),
                                1, 0, 1.0f, 1.0f, nullptr),
              1);
    manager->SetOpacity(1, 50);
    Select(2);
    ASSERT_TRUE(manager->GetCurrentLayer()->m_isGroup != 0);

    ExpectFlattened([&](int x, int r) {
        // The group's image is its only member drawn at its opacity; the group lies over the rest.
        const Premultiplied group = Stored(Times(FromStraight(c1(x, r)), OpacityOf(50)));
        return Stored(Over(group, FromStraight(c0(x, r))));
    });
}

TEST_F(CompositorPixelTest, AdjustmentLayersChangeTheImageBeneathThroughTheirMasksAndOnlyWhenVisible)
{
    const Picture c0 = Varied(16), c1 = Varied(17);
    const TwoBlockMask m2{255, 100, 3};
    Add(c0);
    MakeInvert(0);  // at the very bottom: nothing beneath it, not drawn
    Add(c1);
    Add(c0);
    MakeInvert(2);
    manager->SetOpacity(2, 75);
    AddMask(2, m2);
    Add(c0);
    MakeInvert(3);
    manager->SetVisible(3, 0);
    Select(2);  // a layer with a mask: adding a mask made the mask the edit target

    ExpectFlattened([&](int x, int r) {
        const Premultiplied below = FromStraight(c1(x, r));
        Premultiplied inverted;
        for (int k = 0; k < 3; ++k)
            inverted.c[k] = 1.0 - below.c[k];
        inverted.a = 1.0;
        const Premultiplied a = Stored(Times(inverted, OpacityOf(75) * m2.Stretched(x)));
        return Stored(Over(a, below));
    });
}

TEST_F(CompositorPixelTest, ADocumentWithADeepLayerIsCompositedAndReadBackAt16BitsAChannel)
{
    // Red, green, blue, alpha words; opaque.
    auto deep = [](int seed) {
        return layerstacktest::Coded(kWidth, kHeight, 64, [seed](int x, int r, int c) {
            return c == 3 ? 65535 : (seed * 9001 + x * 4099 + r * 12007 + c * 20011) % 65536;
        });
    };
    const CDIBPtr bottom = deep(1), top = deep(2);
    manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatRGBA64, 1);
    compositor = std::make_unique<CEMLayerCompositor>(manager);
    ASSERT_EQ(manager->AddLayer(bottom, 0, 0, 1.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(manager->AddLayer(top, 1, 0, 1.0f, 1.0f, nullptr), 1);
    ASSERT_TRUE(manager->HasDeepLayer());
    manager->SetOpacity(1, 30);
    Select(1);

    const CDIBPtr flat = compositor->RenderFlattened();
    ASSERT_FALSE(flat.IsNull());
    ASSERT_EQ(flat->GetBitCount(), 64);
    const double opacity = OpacityOf(30);
    auto stored16 = [](double v) { return std::floor(Clamp01(v) * 65535.0 + 0.5) / 65535.0; };
    for (int r = 0; r < kHeight; ++r)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                const double b = layerstacktest::Sample(bottom, x, r, c) / 65535.0;
                const double t = layerstacktest::Sample(top, x, r, c) / 65535.0;
                // The layer image at its opacity, stored at 16 bits, then over the bottom.
                const double layer = stored16(t * opacity);
                const double want = c == 3 ? 1.0 : stored16(layer + b * (1.0 - stored16(opacity)));
                EXPECT_NEAR(layerstacktest::Sample(flat, x, r, c), want * 65535.0, 1.0)
                    << "column " << x << ", row " << r << ", channel " << c;
            }
}

TEST_F(CompositorPixelTest, WithoutAVisibleOrdinaryLayerTheFlattenedDocumentIsGreyZeros)
{
    Add(Varied(18));
    Add(Varied(19));
    manager->SetVisible(0, 0);
    MakeInvert(1);
    Select(1);
    const CDIBPtr flat = compositor->RenderFlattened();
    ASSERT_FALSE(flat.IsNull());
    ASSERT_EQ(flat->GetBitCount(), 8);
    ASSERT_EQ(flat->GetWidth(), kWidth);
    ASSERT_EQ(flat->GetHeight(), kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(layerstacktest::Sample(flat, x, r, 0), 0) << x << "," << r;
}

TEST_F(CompositorPixelTest, ASimpleDocumentIsTheVisibleLayersOwnPixelsWithoutAnyPass)
{
    const Picture visible = Varied(20);
    Add(visible);
    Add(Varied(21));
    manager->SetVisible(1, 0);
    Select(0);
    ASSERT_TRUE(manager->IsSimpleDocument());
    compositortest::PassRecorder recorder(wrapper);
    compositor->SetPassesForTesting(recorder.Table());
    const CDIBPtr flat = compositor->RenderFlattened();
    EXPECT_TRUE(recorder.calls.empty());
    ASSERT_FALSE(flat.IsNull());
    ASSERT_EQ(flat->GetBitCount(), 32);
    for (int r = 0; r < kHeight; ++r)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(layerstacktest::Sample(flat, x, r, c), visible(x, r)[c]) << x << "," << r << "," << c;
}

}  // namespace
