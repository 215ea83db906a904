// The compositor's walk over the stack, followed on the calls it makes through its table of passes:
// the order of layers, the bottom image, nested groups, clipping groups, text and adjustment
// layers, the render requests of the main and the clipped pass field by field, the partial render
// cache, the layer images with their overrides and cuts, and the walk's guards.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerInvertSettings.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/CompositorTestSupport.h"
#include "layers/support/LayerD2DSupport.h"
#include "layers/support/LayerStackTestSupport.h"

using namespace compositortest;
using Microsoft::WRL::ComPtr;

namespace {

// Rows are m11, m12, m21, m22, then the translation. kShift moves by (2, 1). kStretch scales x by
// 1.5 and y by 0.5 before moving by (-1, 3), so the point (4, 2) lands on (5, 4). Being unlike
// each other, the matrices show which layer's transform reached a request.
constexpr D2D1_MATRIX_3X2_F kIdentity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};
constexpr D2D1_MATRIX_3X2_F kShift = {{{1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f}}};
constexpr D2D1_MATRIX_3X2_F kStretch = {{{1.5f, 0.0f, 0.0f, 0.5f, -1.0f, 3.0f}}};
// The walks use this output size unless a test passes another, and Add makes layers of the same
// size by default. The size factor s is then 8 / 8 = 1, so a test gets another factor only by
// choosing another output or layer size.
constexpr SIZE kDocument{8, 6};
constexpr RECT kWhole{0, 0, 8, 6};

bool SameMatrix(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b)
{
    // A bitwise comparison of the six floats, with no tolerance: the matrix has to arrive in the
    // request unchanged. A recomputed matrix that differs in the last bit counts as different, and
    // so does -0.0 against 0.0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

LayerPixelSize Pixels(SIZE size)
{
    return LayerPixelSize{static_cast<int32_t>(size.cx), static_cast<int32_t>(size.cy)};
}

bool SameBitmap(const ComPtr<ID2D1Bitmap1>& a, const ComPtr<ID2D1Bitmap1>& b)
{
    // Identity, not content: true only when both hold the same bitmap object. The tests use it to
    // show that the result of one pass is the very input of the next, which equal pixels would not
    // prove.
    return a.Get() == b.Get();
}

// Fixture that puts a recorder's table of passes in place of the compositor's own, so a walk
// leaves a list of calls with their requests and results. Tests build a stack in the manager, call
// Walk, then compare recorder->calls with MainPass or ClippedPass and tell the bitmaps apart
// through LayerOf and MaskOf.
class CompositorWalkTest : public layertest::LayerD2DTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the steps below use its device context and wrapper.
        // The recorder's table goes in last, once both the compositor and the recorder exist. A
        // test that makes a new compositor has to install the table again.
        LayerD2DTest::SetUp();
        InitDIBFactory();
        frame = d2dtest::MakeBitmap(layer.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
        // The device context gets a 4 x 4 target of its own, smaller than the 8 x 6 document.
        // Walk's image is returned rather than read from this target, so the sizes the tests check
        // have nothing to do with the frame.
        layer.dc->SetTarget(frame.Get());
        manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1);
        compositor = std::make_unique<CEMLayerCompositor>(manager);
        recorder = std::make_unique<PassRecorder>(wrapper);
        compositor->SetPassesForTesting(recorder->Table());
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp: first the compositor that works on the manager,
        // then the manager with its layers' bitmaps, and only then the DIB factory and the base
        // fixture's device.
        compositor.reset();
        manager.reset();
        FreeDIBFactory();
        LayerD2DTest::TearDown();
    }

    // Layer k (of colour k) added at the top; its index.
    int32_t Add(int k, int width = 8, int height = 6, uint32_t keepSize = 0)
    {
        // The layer count serves as the insertion index, so the new layer lands on top and its
        // index is the old count. keepSize 1 is what the tests pass for layers that are to stay
        // larger or smaller than the document, such as 10 x 8 or 4 x 3.
        const int32_t index = manager->AddLayer(Solid(width, height, LayerColour(k)), manager->GetLayerCount(),
                                                keepSize, 1.0f, 1.0f, nullptr);
        EXPECT_GE(index, 0);
        return index;
    }
    // The mask is 8 x 6 with a single level chosen by k, which MaskOf turns back into k. Tests
    // give the mask its layer's number, so a mask delivered with the wrong layer shows up as a
    // wrong number.
    void AddMask(int32_t index, int k) { manager->AddLayerMask(index, Grey(8, 6, MaskLevel(k))); }
    void Select(int32_t index)
    {
        // The selection is cleared and set under the manager's lock, leaving this one layer
        // selected. The selected layer is the current one, whose width divides the feather scale
        // in ClippedPass, so the choice of layer can change the expected numbers.
        std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
        manager->ClearSelection();
        manager->GetLayer(index)->m_selected = 1;
    }
    CRefPtr<CEMLayer> At(int32_t index) { return manager->GetLayer(index); }
    void MakeAdjustment(int32_t index)
    {
        // The layer keeps the bitmap Add gave it. A request for it must still carry no layer
        // bitmap, so a walk that uploaded the leftover pixels would be noticed.
        At(index)->SetAdjustmentSettings(std::make_shared<CAdjustmentLayerInvertSettings>());
    }
    void MakeText(int32_t index) { At(index)->SetTextSettings(std::make_shared<CTextLayerSettings>()); }
    void Activate(int32_t index, int32_t style)
    {
        // A new effect stack replaces the one the layer had, with this one style active. Calling
        // it twice for the same layer leaves only the second style switched on.
        const std::shared_ptr<CLayerEffectStack> styles = std::make_shared<CLayerEffectStack>();
        styles->effects[static_cast<size_t>(style)]->active = 1;
        manager->SetEffectStack(index, styles);
    }

    // The walk between a BeginDraw and an EndDraw.
    ComPtr<ID2D1Image> Walk(SIZE size = kDocument, RECT region = kWhole, int32_t end = -1)
    {
        // Direct2D reports most drawing errors only at EndDraw, so the check there covers every
        // drawing command of the walk. The default end of -1 sets no end index, and the walk goes
        // to the top of the list.
        layer.dc->BeginDraw();
        ComPtr<ID2D1Image> image = compositor->RenderLayers(wrapper, size, region, end);
        EXPECT_HRESULT_SUCCEEDED(wrapper->EndDraw());
        return image;
    }

    // The main pass's request for the layer, from its stored values by the request table (the
    // bitmaps are checked on their own); s is the size factor.
    LayerRenderRequest MainPass(int32_t index, SIZE size, RECT region, double scale, float s,
                                int32_t layerPremultiplied = 1)
    {
        // The values are read back from the manager at the time of the call, so it has to run
        // while the stack is still as it was walked. Bitmaps, mask and adjustment chain stay unset
        // here; a test that expects a chain adds it to the returned request.
        LayerRenderRequest r;
        r.context = wrapper;
        r.opacity = static_cast<float>(manager->GetOpacity(index)) * 0.01f;
        r.blendMode = static_cast<uint32_t>(manager->GetBlendMode(index));
        r.maskFeather = manager->GetMaskFeathering(index);
        r.transform = manager->GetLayerMatrix(index);
        r.layerPremultiplied = layerPremultiplied;
        r.backgroundPremultiplied = 1;
        r.usePool = 1;
        // Feather takes the product of the owner's scale and the size factor, while styleScale
        // below takes just one of them: the owner's scale unless that is 1, else s. With scale 0.5
        // and s 1 both are 0.5; with scale 1 and s 0.5 both are 0.5 again.
        r.featherScale = static_cast<float>(scale * s);
        r.fullSize = Pixels(size);
        r.region = region;
        // The main pass leaves regionValid at 0 and the clipped pass sets it to 1. Several tests
        // rely on this difference to tell which of the two made an "effects" call.
        r.regionValid = 0;
        r.storedSize = Pixels(size);
        // Set only for oversize layers. Their bitmap is uploaded whole, so the pass has to do the
        // cutting that the upload does for other layers.
        r.cropToRegion = static_cast<int32_t>(At(index)->IsOversize());
        r.keepLayerSize = 0;
        r.styles = manager->GetEffectStack(index);
        r.styleScale = scale != 1.0 ? static_cast<float>(scale) : s;
        return r;
    }
    // The clipped pass's request for a layer drawn for itself (no clip source); maskWidth is the
    // width of its mask image, 0 without one.
    LayerRenderRequest ClippedPass(int32_t index, SIZE size, RECT region, float maskWidth)
    {
        // The clipped pass measures feather against the current layer's width, not against the
        // width of the layer drawn. Changing the selection therefore changes this expectation even
        // if the clipped layer stays the same.
        const float current = static_cast<float>(manager->GetCurrentLayerSize().cx);
        LayerRenderRequest r;
        r.context = wrapper;
        r.opacity = static_cast<float>(manager->GetOpacity(index)) * 0.01f;
        r.blendMode = static_cast<uint32_t>(manager->GetBlendMode(index));
        r.maskFeather = manager->GetMaskFeathering(index);
        // The layer's matrix is dropped in one case: an adjustment layer whose mask is toggled
        // off. With neither a bitmap nor a mask there is nothing left to transform, so the
        // identity is expected.
        const bool plainTransform = !(manager->IsAdjustmentLayer(index) && manager->GetMaskToggle(index) == 0);
        r.transform = plainTransform ? manager->GetLayerMatrix(index) : kIdentity;
        r.layerPremultiplied = 0;
        r.backgroundPremultiplied = 1;
        r.usePool = 1;
        // With a mask the numerator is the mask's width, without one the output's width. In
        // ClippingGroupTest's stack the current layer is 4 wide, so an 8 wide mask gives 8 / 4 =
        // 2, and a layer without a mask also gets 8 / 4 = 2.
        r.featherScale = maskWidth > 0.0f ? maskWidth / current : static_cast<float>(size.cx) / current;
        r.fullSize = Pixels(size);
        r.region = region;
        r.regionValid = 1;
        r.storedSize = Pixels(size);
        r.cropToRegion = static_cast<int32_t>(At(index)->IsOversize());
        r.keepLayerSize = manager->IsTextLayer(index) ? 1 : 0;
        r.styles = manager->GetEffectStack(index);
        r.styleScale = 1.0f;
        return r;
    }

    // The layer whose colour the bitmap holds, -1 for none of the first 16.
    int LayerOf(const ComPtr<ID2D1Bitmap1>& bitmap)
    {
        if (!bitmap)
            return -1;
        // One pixel is enough because the test layers are filled with a single colour. The answer
        // is the layer's colour number k, which equals its index only where the test added layer k
        // at index k.
        const Colour colour = FirstPixel(*wrapper, bitmap);
        for (int k = 0; k < 16; ++k) {
            if (colour == LayerColour(k))
                return k;
        }
        return -1;
    }
    int MaskOf(const ComPtr<ID2D1Bitmap1>& bitmap)
    {
        // The format is checked before the level, so a colour bitmap whose alpha happens to equal
        // a mask level is not taken for a mask. A missing mask and an unknown level both give -1.
        if (!bitmap || bitmap->GetPixelFormat().format != DXGI_FORMAT_A8_UNORM)
            return -1;
        const int level = FirstPixel(*wrapper, bitmap).a;
        for (int k = 0; k < 16; ++k) {
            if (level == MaskLevel(k))
                return k;
        }
        return -1;
    }

    ComPtr<ID2D1Bitmap1> frame;
    std::shared_ptr<CEMLayerManager> manager;
    std::unique_ptr<CEMLayerCompositor> compositor;
    // The installed table records into this object's calls, so it has to live as long as the
    // compositor may walk. Calls add up over several walks; tests with more than one walk clear
    // the list in between.
    std::unique_ptr<PassRecorder> recorder;
};

// ---------------------------------------------------------------------------------------------
// The order of layers and the main pass

TEST_F(CompositorWalkTest, PlainLayersAreDrawnBottomUpEachWithTheMainPassRequest)
{
    Add(0);
    Add(1);
    Add(2);
    // Layer 1 gets opacity, feather, matrix and a style, layer 2 a blend mode, a mask and another
    // feather. As the two share no setting, a value carried over from one request to the next
    // cannot go unnoticed.
    manager->SetOpacity(1, 60);
    manager->SetMaskFeathering(1, 3);
    manager->SetLayerMatrix(1, kShift);
    Activate(1, LAYER_EFFECT_DROP_SHADOW);
    manager->SetBlendMode(2, 2);
    AddMask(2, 2);
    manager->SetMaskFeathering(2, 4);

    const ComPtr<ID2D1Image> image = Walk();

    ASSERT_EQ(recorder->calls.size(), 2u) << "the bottom layer needs no pass; one request for each layer above";
    const PassCall& one = recorder->calls[0];
    const PassCall& two = recorder->calls[1];
    ASSERT_EQ(one.pass, "effects");
    ASSERT_EQ(two.pass, "effects");
    ExpectSameScalars(one.request, MainPass(1, kDocument, kWhole, 1.0, 1.0f), "layer 1");
    ExpectSameScalars(two.request, MainPass(2, kDocument, kWhole, 1.0, 1.0f), "layer 2");
    // MainPass reads its values from the manager, so a setter that stored a wrong value would give
    // the same wrong value on both sides. These checks against literals close that gap for
    // opacity, matrix and blend mode.
    EXPECT_EQ(one.request.opacity, 60.0f * 0.01f);
    EXPECT_TRUE(SameMatrix(one.request.transform, kShift));
    EXPECT_EQ(two.request.blendMode, 2u);

    EXPECT_EQ(LayerOf(one.request.background), 0) << "the bottom layer's own image";
    EXPECT_EQ(LayerOf(one.request.layerBitmap), 1);
    EXPECT_EQ(one.request.mask, nullptr);
    EXPECT_TRUE(SameBitmap(two.request.background, one.result)) << "the image accumulated so far";
    EXPECT_EQ(LayerOf(two.request.layerBitmap), 2);
    EXPECT_EQ(MaskOf(two.request.mask), 2);
    EXPECT_EQ(two.request.mask->GetPixelSize().width, 8u);
    EXPECT_EQ(image.Get(), two.result.Get()) << "the walk's result is the last accumulated image";
    EXPECT_TRUE(recorder->Of("styles").empty()) << "styles are the passes' own business in the main pass";
}

TEST_F(CompositorWalkTest, TheSizeFactorScalesFeatherAndStylesOnlyWhenTheWholeOutputIsDrawn)
{
    struct Case {
        const char* name;
        SIZE size;
        RECT region;
        float s;
    };
    // The factor is output width over layer width, used only if the region is the whole output.
    // For 4 x 3 with region {0, 0, 4, 3} it is 4 / 8 = 0.5; with region {0, 0, 2, 3} it falls back
    // to 1; for 16 x 12 it is 2.
    const Case cases[] = {
        {"layer size", kDocument, kWhole, 1.0f},
        {"half size, whole output", SIZE{4, 3}, RECT{0, 0, 4, 3}, 4.0f / 8.0f},
        {"half size, part of the output", SIZE{4, 3}, RECT{0, 0, 2, 3}, 1.0f},
        {"double size, whole output", SIZE{16, 12}, RECT{0, 0, 16, 12}, 16.0f / 8.0f},
    };
    Add(0);
    Add(1);
    manager->SetMaskFeathering(1, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        Walk(c.size, c.region);
        ASSERT_EQ(recorder->calls.size(), 1u);
        ExpectSameScalars(recorder->calls[0].request, MainPass(1, c.size, c.region, 1.0, c.s), c.name);
        // The expected bitmap width is that of the region, not of the output. In the third case
        // the layer is scaled to 4 x 3 and cut to 2 columns, so the bitmap is 2 wide although
        // fullSize stays 4 x 3.
        const LONG width = c.region.right - c.region.left;
        EXPECT_EQ(recorder->calls[0].request.layerBitmap->GetPixelSize().width, static_cast<UINT32>(width))
            << "the layer read scaled and cut to the region";
    }
}

TEST_F(CompositorWalkTest, AnOwnersWalkScaleReachesFeatherStylesAndTheAdjustmentChain)
{
    Add(0);
    Add(1);
    Add(2);
    MakeAdjustment(2);
    Select(1);
    layer.dc->BeginDraw();
    CEMLayerCompositor::Bitmap accum;
    uint32_t premultiplied = 0;
    int32_t first = 0;
    // The test calls the two halves of a walk itself in order to pass a scale of 0.5.
    // RenderFirstLayer has to run first: it fills accum with the bottom image, over which
    // RenderLayerRange then draws from index 1 on.
    ASSERT_EQ(compositor->RenderFirstLayer(wrapper, nullptr, first, -1, kDocument, kWhole, 1, accum, premultiplied,
                                           0.5),
              1u);
    const int32_t taken = compositor->RenderLayerRange(wrapper, 1, kDocument, kWhole, 0.5, accum, premultiplied, 0,
                                                       nullptr, 3, std::wstring());
    EXPECT_HRESULT_SUCCEEDED(wrapper->EndDraw());
    // The return value counts the layers taken beyond the starting one. With start 1 and end 3,
    // layers 1 and 2 are drawn and the result is 1.
    EXPECT_EQ(taken, (3 - 1) - 1) << "to the top of the list";
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 2u);
    ExpectSameScalars(effects[0].request, MainPass(1, kDocument, kWhole, 0.5, 1.0f), "layer 1");
    EXPECT_EQ(effects[0].request.styleScale, 0.5f);
    const std::vector<PassCall> chains = recorder->Of("chain");
    ASSERT_EQ(chains.size(), 1u);
    // The adjustment chain receives the owner's scale separately from the size: the scale is 0.5,
    // while width and height stay those of the 8 x 6 output and are not halved.
    EXPECT_EQ(chains[0].renderScale.scale, 0.5f);
    EXPECT_EQ(chains[0].renderScale.width, 8);
    EXPECT_EQ(chains[0].renderScale.height, 6);
}

TEST_F(CompositorWalkTest, TheBottomLayerIsDrawnThroughAPassOnlyWhenItsOpacityMaskOrMatrixAsksForOne)
{
    struct Case {
        const char* name;
        int32_t opacity;
        bool mask;
        uint32_t toggle;
        D2D1_MATRIX_3X2_F matrix;
        bool pass;
    };
    // Each row changes one property of the bottom layer. A mask whose toggle is off must not cause
    // a pass, while an opacity of 99 already must, so only exactly 100 counts as opaque.
    const Case cases[] = {
        {"plain", 100, false, 1, kIdentity, false},
        {"opacity 99", 99, false, 1, kIdentity, true},
        {"mask on", 100, true, 1, kIdentity, true},
        {"mask toggled off", 100, true, 0, kIdentity, false},
        {"matrix", 100, false, 1, kStretch, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps the mask, matrix and styles of the case before from
        // leaking in. The new compositor starts without the recorder, so the table is installed
        // again and the old calls are cleared.
        manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1);
        compositor = std::make_unique<CEMLayerCompositor>(manager);
        compositor->SetPassesForTesting(recorder->Table());
        recorder->calls.clear();
        Add(0);
        Add(1);
        manager->SetOpacity(0, c.opacity);
        manager->SetLayerMatrix(0, c.matrix);
        manager->SetMaskFeathering(0, 3);
        if (c.mask)
            AddMask(0, 0);
        manager->SetMaskToggle(0, c.toggle);
        // The bottom layer's blend mode and styles are never used.
        manager->SetBlendMode(0, 2);
        // The style is active in all of the cases, so the empty list of "styles" calls checked
        // below proves that the walk's bottom layer ignores its effects, and not merely that it
        // had none.
        Activate(0, LAYER_EFFECT_DROP_SHADOW);
        Select(1);

        // The region {1, 1, 7, 5} lies inside the document and measures 6 x 4. Both the bitmap
        // given to the bottom pass and that pass's size must be 6 wide, which an uncut 8 wide
        // layer would fail.
        Walk(kDocument, RECT{1, 1, 7, 5});
        const std::vector<PassCall> masked = recorder->Of("masked");
        const std::vector<PassCall> effects = recorder->Of("effects");
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_TRUE(recorder->Of("styles").empty());
        if (!c.pass) {
            EXPECT_TRUE(masked.empty());
            EXPECT_EQ(LayerOf(effects[0].request.background), 0);
            continue;
        }
        ASSERT_EQ(masked.size(), 1u);
        const PassCall& m = masked[0];
        EXPECT_EQ(LayerOf(m.bitmap), 0);
        EXPECT_EQ(m.bitmap->GetPixelSize().width, 6u) << "the layer cut to the region";
        EXPECT_EQ(MaskOf(m.mask), c.mask && c.toggle != 0 ? 0 : -1) << "the mask only while its toggle is on";
        EXPECT_EQ(m.size.width, 6u);
        EXPECT_EQ(m.size.height, 4u);
        EXPECT_EQ(m.opacity, static_cast<float>(c.opacity) * 0.01f);
        // The bottom pass gets a matrix even when some other property asked for the pass. In the
        // opacity and mask cases it is the identity, passed explicitly.
        ASSERT_TRUE(m.hasTransform);
        EXPECT_TRUE(SameMatrix(m.transform, c.matrix));
        EXPECT_EQ(m.premultiplied, 1);
        EXPECT_EQ(m.feather, 3.0f);
        EXPECT_TRUE(SameBitmap(effects[0].request.background, m.result));
    }
}

TEST_F(CompositorWalkTest, ABottomPassThatGivesNothingFailsTheWalk)
{
    Add(0);
    Add(1);
    manager->SetOpacity(0, 50);
    // Makes the recorder's "masked" pass give no bitmap. Without a bottom image there is nothing
    // to draw over, so the walk has to return null and must not go on to layer 1.
    recorder->failing = {"masked"};
    EXPECT_EQ(Walk(), nullptr);
    EXPECT_TRUE(recorder->Of("effects").empty());
}

TEST_F(CompositorWalkTest, TheWalkStartsAtTheLowestVisibleLayerThatIsNoAdjustmentLayer)
{
    Add(0);
    Add(1);
    Add(2);
    Add(3);
    // Layer 0 becomes an adjustment layer and layer 1 is hidden, so layer 2 is the first that can
    // supply a bottom image. Layer 3 is then the only one left to draw through a pass.
    MakeAdjustment(0);
    manager->SetVisible(1, 0);
    Select(3);
    Walk();
    EXPECT_TRUE(recorder->Of("chain").empty()) << "nothing lies beneath the adjustment layer at the bottom";
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(LayerOf(effects[0].request.background), 2);
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 3);
}

TEST_F(CompositorWalkTest, WithoutAVisibleOrdinaryLayerTheResultIsATransparentAlphaImage)
{
    Add(0);
    Add(1);
    manager->SetVisible(0, 0);
    MakeAdjustment(1);
    // The 5 x 3 output differs from the 8 x 6 layers, so the size of the result can only have come
    // from the requested output and not from a layer.
    const ComPtr<ID2D1Image> image = Walk(SIZE{5, 3}, RECT{0, 0, 5, 3});
    EXPECT_TRUE(recorder->calls.empty());
    ComPtr<ID2D1Bitmap1> bitmap;
    ASSERT_HRESULT_SUCCEEDED(image.As(&bitmap));
    EXPECT_EQ(bitmap->GetPixelFormat().format, DXGI_FORMAT_A8_UNORM);
    EXPECT_EQ(bitmap->GetPixelSize().width, 5u);
    EXPECT_EQ(bitmap->GetPixelSize().height, 3u);
    CDIBPtr dib;
    // Reading the bitmap back gives 8 bits a pixel, since the image has only an alpha channel.
    // Every sample must be 0: the image is blank and not just of the right format.
    wrapper->GetDIBFromD2DBitmap(dib, bitmap);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetBitCount(), 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(layerstacktest::Sample(dib, x, y, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Text and adjustment layers

TEST_F(CompositorWalkTest, AVisibleTextLayerIsRenderedAtTheOutputScaleAndAHiddenOneNotAtAll)
{
    Add(0);
    Add(1);
    Add(2);
    MakeText(1);
    MakeText(2);
    // Both upper layers are text, and only the visibility differs. A hidden text layer must be
    // skipped before its text is rendered, so the "text" list holds one call, not two.
    manager->SetVisible(2, 0);
    Select(0);
    const SIZE half{4, 3};
    const RECT region{0, 0, 4, 3};
    Walk(half, region);
    const std::vector<PassCall> texts = recorder->Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].object, manager->GetTextSettings(1).get());
    EXPECT_EQ(texts[0].scale, 4.0f / 8.0f) << "output width over the layer's width";
    EXPECT_TRUE(EqualRect(&texts[0].rect, &region));
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 1u) << "the hidden text layer is not drawn";
    // The text pass's own bitmap is the layer bitmap of the request. It was made at the output's
    // scale already, so no further scaled copy may come between the two passes.
    EXPECT_TRUE(SameBitmap(effects[0].request.layerBitmap, texts[0].result));
    ExpectSameScalars(effects[0].request, MainPass(1, half, region, 1.0, 0.5f), "text layer");
}

TEST_F(CompositorWalkTest, TextAtTheBottomStartsTheWalkAndTheLiquifyPreviewDrawsTextAtFullScale)
{
    Add(0);
    Add(1);
    MakeText(0);
    MakeText(1);
    Select(0);
    // The preview changes the scale of text in the main pass only. At half size the bottom text is
    // rendered at 4 / 8 = 0.5 and the text above it at 1.0, so the two calls can be told apart by
    // scale as well as by object.
    compositor->SetUseLiquifyPreview(1);
    Walk(SIZE{4, 3}, RECT{0, 0, 4, 3});
    const std::vector<PassCall> texts = recorder->Of("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].object, manager->GetTextSettings(0).get());
    EXPECT_EQ(texts[0].scale, 0.5f) << "the bottom image keeps the output scale";
    EXPECT_EQ(texts[1].scale, 1.0f) << "with the liquify preview the main pass draws text at 1.0";
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_TRUE(SameBitmap(effects[0].request.background, texts[0].result));
}

TEST_F(CompositorWalkTest, AnAdjustmentLayerHasNoImageItsChainReadsTheImageBeneathThroughItsMask)
{
    Add(0);
    Add(1);
    MakeAdjustment(1);
    AddMask(1, 1);
    const auto chain = std::make_shared<CAdjustmentLayerEffectChain>();
    // The recorder hands out this chain when asked for one. The expected request then names the
    // same object, so the test shows that the chain built for the layer is the one that reaches
    // the main pass.
    recorder->chain = chain;
    Walk();
    const std::vector<PassCall> chains = recorder->Of("chain");
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].object, At(1)->GetAdjustmentSettings().get());
    EXPECT_EQ(chains[0].renderScale.scale, 1.0f);
    EXPECT_EQ(chains[0].renderScale.width, 8);
    EXPECT_EQ(chains[0].renderScale.height, 6);
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 1u);
    LayerRenderRequest expected = MainPass(1, kDocument, kWhole, 1.0, 1.0f);
    expected.adjustmentChain = chain;
    ExpectSameScalars(effects[0].request, expected, "adjustment layer");
    EXPECT_EQ(effects[0].request.layerBitmap, nullptr);
    EXPECT_EQ(LayerOf(effects[0].request.background), 0);
    EXPECT_EQ(MaskOf(effects[0].request.mask), 1);
}

// ---------------------------------------------------------------------------------------------
// Groups

TEST_F(CompositorWalkTest, ANestedGroupIsDrawnIntoItsOwnImageAndThenLikeALayerAnEmptyGroupIsSkipped)
{
    Add(0);
    // A group is a list entry lying above its members. G is added at index 1, and the two layers
    // then inserted at 1 and 2 push it up to 3. E goes in at 4 with no members, and the top layer
    // takes colour 5 to match its index.
    ASSERT_EQ(manager->AddGroup(L"G", 1), 1);
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(1)), 1, 0, 1.0f, 1.0f, nullptr), 1);
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(2)), 2, 0, 1.0f, 1.0f, nullptr), 2);
    ASSERT_EQ(manager->AddGroup(L"E", 4), 4);
    Add(5);
    ASSERT_EQ(manager->GetLayerCount(), 6);
    ASSERT_EQ(At(1)->m_groupOwner, L"G");
    ASSERT_EQ(At(2)->m_groupOwner, L"G");
    ASSERT_EQ(At(3)->m_name, L"G");
    ASSERT_EQ(At(4)->m_name, L"E");
    manager->SetOpacity(2, 70);
    manager->SetOpacity(3, 40);
    manager->SetBlendMode(3, 1);
    Activate(1, LAYER_EFFECT_DROP_SHADOW);
    Activate(3, LAYER_EFFECT_OUTLINE);
    Select(5);

    const ComPtr<ID2D1Image> image = Walk();

    // The group's lowest member with its styles, drawn over itself into a pooled bitmap.
    const std::vector<PassCall> styles = recorder->Of("styles");
    // Only the lowest member of the nested group has its styles drawn in a separate call. Group G
    // has an active outline too, but its styles travel in its main pass request and so add no call
    // here.
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0].object, manager->GetEffectStack(1).get());
    ComPtr<ID2D1Bitmap1> member;
    ASSERT_HRESULT_SUCCEEDED(styles[0].image.As(&member));
    EXPECT_EQ(LayerOf(member), 1);
    EXPECT_EQ(styles[0].scale, 1.0f);
    EXPECT_EQ(styles[0].maxOpacity, 1.0f);
    EXPECT_EQ(styles[0].size.width, 8u);
    EXPECT_EQ(styles[0].size.height, 6u);

    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 3u) << "the second member, the group, the top layer; the empty group is skipped";
    const LayerRenderRequest& second = effects[0].request;
    ExpectSameScalars(second, MainPass(2, kDocument, kWhole, 1.0, 1.0f), "second member");
    EXPECT_NE(second.background.Get(), member.Get()) << "the styled copy stands for the member";
    EXPECT_EQ(second.background->GetPixelSize().width, 8u);
    EXPECT_EQ(LayerOf(second.layerBitmap), 2);

    const LayerRenderRequest& group = effects[1].request;
    ExpectSameScalars(group, MainPass(3, kDocument, kWhole, 1.0, 1.0f), "group");
    EXPECT_EQ(group.opacity, 40.0f * 0.01f);
    EXPECT_EQ(group.blendMode, 1u);
    EXPECT_EQ(group.styleScale, 1.0f) << "a group holds no bitmap: its image is at the output's scale";
    // The member drawn last yields the group's image, and the group's request takes it as its
    // layer bitmap. The group's opacity of 40 and its blend mode are applied at this point, to the
    // finished image and not to each member.
    EXPECT_TRUE(SameBitmap(group.layerBitmap, effects[0].result)) << "the group's own image";
    EXPECT_EQ(LayerOf(group.background), 0) << "drawn over the level below";

    EXPECT_TRUE(SameBitmap(effects[2].request.background, effects[1].result));
    EXPECT_EQ(LayerOf(effects[2].request.layerBitmap), 5);
    EXPECT_EQ(image.Get(), effects[2].result.Get());
}

TEST_F(CompositorWalkTest, AGroupAtTheBottomOfTheWalkStartsWithItsNextMember)
{
    // Group G is created at index 0, and the three layers inserted at 0, 1 and 2 move it up to 3.
    // The walk's lowest layer is therefore itself a member of G.
    ASSERT_EQ(manager->AddGroup(L"G", 0), 0);
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(0)), 0, 0, 1.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(1)), 1, 0, 1.0f, 1.0f, nullptr), 1);
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(2)), 2, 0, 1.0f, 1.0f, nullptr), 2);
    ASSERT_EQ(At(3)->m_name, L"G");
    ASSERT_EQ(At(0)->m_groupOwner, L"G");
    ASSERT_EQ(At(2)->m_groupOwner, L"G");
    Select(2);
    Walk();
    // Layer 0 is the walk's bottom image; the group's own image starts at layer 1.
    const std::vector<PassCall> effects = recorder->Of("effects");
    // Two passes are made: layer 2 over layer 1 for the group's image, then that image over layer
    // 0. Layer 0 serves as the bottom image and must not turn up again inside the group.
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(LayerOf(effects[0].request.background), 1) << "the group's image begins with its next member";
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 2);
    EXPECT_EQ(LayerOf(effects[1].request.background), 0) << "the group is drawn over the bottom image";
    EXPECT_TRUE(SameBitmap(effects[1].request.layerBitmap, effects[0].result));
}

// ---------------------------------------------------------------------------------------------
// Clipping groups

class ClippingGroupTest : public CompositorWalkTest {
protected:
    // 0 plain; 1 the base (opacity 70, mask, feather 2, matrix); 2 clipped with a mask; 3 clipped,
    // hidden; 4 clipped, mask toggled off; 5 clipped adjustment layer, mask toggled off, matrix;
    // 6 plain, 4 x 3, the current layer.
    void Build()
    {
        for (int k = 0; k < 6; ++k)
            Add(k);
        // The top layer keeps its 4 x 3 size and is selected at the end. Half the document's width
        // makes the feather factor 8 / 4 = 2; with an 8 wide current layer the factor would be 1,
        // and a missing scale could not be seen.
        Add(6, 4, 3, 1);
        manager->SetOpacity(1, 70);
        AddMask(1, 1);
        manager->SetMaskFeathering(1, 2);
        manager->SetLayerMatrix(1, kShift);
        for (int c = 2; c <= 5; ++c)
            manager->SetClipped(c, 1);
        AddMask(2, 2);
        manager->SetMaskFeathering(2, 1);
        manager->SetLayerMatrix(2, kStretch);
        manager->SetVisible(3, 0);
        AddMask(4, 4);
        // Layers 4 and 5 have masks that are switched off. Each keeps its matrix, so the test can
        // compare an ordinary layer, which still uses its matrix, with an adjustment layer, which
        // must not.
        manager->SetMaskToggle(4, 0);
        manager->SetLayerMatrix(4, kShift);
        MakeAdjustment(5);
        AddMask(5, 5);
        manager->SetMaskToggle(5, 0);
        manager->SetLayerMatrix(5, kStretch);
        manager->SetBlendMode(4, 5);
        Select(6);
        // A fatal assertion in a helper ends only the helper, not the test that called it. A
        // failure here is reported, but the test body goes on with the stack as it stands.
        ASSERT_EQ(manager->GetCurrentLayerSize().cx, 4);
    }
};

TEST_F(ClippingGroupTest, TheBaseAndItsVisibleClippedLayersAreMergedThenDrawnWithTheBasesRequest)
{
    Build();
    Walk();
    const std::vector<PassCall>& calls = recorder->calls;
    std::vector<std::string> passes;
    for (const PassCall& call : calls)
        passes.push_back(call.pass);
    // In order: the base through its mask, clipped layers 2 and 4, the chain for layer 5, layer 5
    // itself, the merged image over layer 0, and the top layer 6. Hidden layer 3 leaves no trace.
    EXPECT_EQ(passes, (std::vector<std::string>{"masked", "effects", "effects", "chain", "effects", "effects",
                                                 "effects"}));
    ASSERT_EQ(calls.size(), 7u);

    // The base through its mask with its opacity and matrix.
    const PassCall& base = calls[0];
    EXPECT_EQ(LayerOf(base.bitmap), 1);
    EXPECT_EQ(MaskOf(base.mask), 1);
    EXPECT_EQ(base.size.width, 8u);
    EXPECT_EQ(base.size.height, 6u);
    EXPECT_EQ(base.opacity, 70.0f * 0.01f);
    EXPECT_TRUE(SameMatrix(base.transform, kShift));
    EXPECT_EQ(base.premultiplied, 1);
    EXPECT_EQ(base.feather, 2.0f * (8.0f / 4.0f)) << "feather x mask width / current layer width";

    // Layer 2 for itself: its own bitmap, mask and matrix.
    const LayerRenderRequest& two = calls[1].request;
    ExpectSameScalars(two, ClippedPass(2, kDocument, kWhole, 8.0f), "clipped 2");
    EXPECT_TRUE(SameBitmap(two.background, base.result));
    EXPECT_EQ(LayerOf(two.layerBitmap), 2);
    EXPECT_EQ(MaskOf(two.mask), 2);
    // Layer 3 is hidden; layer 4's mask is toggled off.
    const LayerRenderRequest& four = calls[2].request;
    // Mask width 0 stands for the mask that is toggled off. The feather scale then comes from the
    // output, 8 / 4 = 2, which here equals the factor of layer 2 that has a mask.
    ExpectSameScalars(four, ClippedPass(4, kDocument, kWhole, 0.0f), "clipped 4");
    EXPECT_EQ(four.blendMode, 5u);
    EXPECT_TRUE(SameMatrix(four.transform, kShift));
    EXPECT_EQ(four.mask, nullptr);
    EXPECT_TRUE(SameBitmap(four.background, calls[1].result));
    // Layer 5, an adjustment layer with its mask toggled off: no mask, no matrix, its chain.
    EXPECT_EQ(calls[3].renderScale.scale, 1.0f);
    EXPECT_EQ(calls[3].renderScale.width, 8);
    const LayerRenderRequest& five = calls[4].request;
    LayerRenderRequest expected = ClippedPass(5, kDocument, kWhole, 0.0f);
    // The chain is copied from the actual request, so the comparison below says nothing about it.
    // That it exists at all is checked separately afterwards.
    expected.adjustmentChain = five.adjustmentChain;
    ExpectSameScalars(five, expected, "clipped 5");
    ASSERT_NE(five.adjustmentChain, nullptr);
    EXPECT_TRUE(SameMatrix(five.transform, kIdentity));
    EXPECT_EQ(five.layerBitmap, nullptr);
    EXPECT_EQ(five.mask, nullptr);

    // The base drawn with its own request over the image beneath: opacity, mask and matrix act
    // a second time.
    const LayerRenderRequest& group = calls[5].request;
    ExpectSameScalars(group, MainPass(1, kDocument, kWhole, 1.0, 1.0f), "base");
    EXPECT_TRUE(SameBitmap(group.layerBitmap, calls[4].result));
    EXPECT_EQ(LayerOf(group.background), 0);
    EXPECT_EQ(MaskOf(group.mask), 1);
    EXPECT_EQ(group.opacity, 70.0f * 0.01f);
    // The clipped layers are skipped by the walk; the top layer follows, held at 4 x 3.
    const LayerRenderRequest& top = calls[6].request;
    // Layer 6 is 4 wide and the output 8, so the factor is 2. It applies because the whole output
    // is drawn, and it shows that the main pass measures each layer by its own width.
    ExpectSameScalars(top, MainPass(6, kDocument, kWhole, 1.0, 8.0f / 4.0f), "top");
    EXPECT_TRUE(SameBitmap(top.background, calls[5].result));
}

TEST_F(ClippingGroupTest, HiddenClippedLayersAreCountedButNotDrawn)
{
    Add(0);
    for (int k = 1; k <= 4; ++k)
        Add(k);
    for (int c = 2; c <= 4; ++c)
        manager->SetClipped(c, 1);
    manager->SetVisible(3, 0);
    Select(1);
    layer.dc->BeginDraw();
    CEMLayerCompositor::Bitmap image;
    // Called directly to see the return value, which is the number of clipped layers that belong
    // to the base. Layers 2, 3 and 4 give 3 although layer 3 is hidden, so a caller can step over
    // all of them.
    const int32_t taken = compositor->RenderClippingGroup(wrapper, *manager, 1, image, kDocument, kWhole);
    EXPECT_HRESULT_SUCCEEDED(wrapper->EndDraw());
    EXPECT_EQ(taken, 3);
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(LayerOf(effects[0].request.background), 1) << "a plain base goes in as it is";
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 2);
    EXPECT_EQ(LayerOf(effects[1].request.layerBitmap), 4);
    EXPECT_TRUE(SameBitmap(image, effects[1].result));

    recorder->calls.clear();
    image = nullptr;
    EXPECT_EQ(compositor->RenderClippingGroup(wrapper, *manager, 2, image, kDocument, kWhole), 0)
        << "a clipped layer is no base";
    // Layer 0 is not clipped, but the layer above it is not clipped either, so it is no base. Both
    // refusals return 0 before any pass runs, which is why they need no BeginDraw.
    EXPECT_EQ(compositor->RenderClippingGroup(wrapper, *manager, 0, image, kDocument, kWhole), 0);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(ClippingGroupTest, AClippingBaseWithoutAnImageTakesNothingAlongAndKeepsTheImageItWasGiven)
{
    Add(0);
    ASSERT_EQ(manager->AddGroup(L"G", 1), 1);
    // The layer inserted at 1 becomes the group's member and moves the group to index 2. The layer
    // of colour 3 then lands at index 3 and is clipped to the group, making the group a clipping
    // base.
    ASSERT_EQ(manager->AddLayer(Solid(8, 6, LayerColour(1)), 1, 0, 1.0f, 1.0f, nullptr), 1);
    Add(3);
    manager->SetClipped(3, 1);
    ASSERT_TRUE(manager->IsClippingBase(2)) << "the group is a clipping base";
    Select(3);
    Walk();
    const std::vector<PassCall> effects = recorder->Of("effects");
    // With a single member there is no pass inside the group: the member's own bitmap serves as
    // the group's image. That leaves one main pass for the group and one for layer 3.
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 1) << "the group is drawn from its own image";
    EXPECT_EQ(effects[0].request.regionValid, 0);
    EXPECT_EQ(LayerOf(effects[1].request.layerBitmap), 3) << "its clipped layer follows as an ordinary layer";
    EXPECT_EQ(effects[1].request.regionValid, 0);
}

TEST_F(ClippingGroupTest, AGroupThatWouldRunPastTheEndIndexIsNotBuilt)
{
    Add(0);
    Add(1);
    Add(2);
    Add(3);
    manager->SetClipped(2, 1);
    manager->SetClipped(3, 1);
    AddMask(1, 1);
    // Base 1 has clipped layers up to index 3, past the end index 2, so the clipping group is
    // given up as a whole and not cut short. Layers 1, 2 and 3 are each drawn by the main pass
    // instead.
    Walk(kDocument, kWhole, 2);
    EXPECT_TRUE(recorder->Of("masked").empty()) << "no clipping group";
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 3u) << "the range runs to the top of the list";
    for (size_t i = 0; i < effects.size(); ++i) {
        EXPECT_EQ(effects[i].request.regionValid, 0) << "main pass " << i;
        EXPECT_EQ(LayerOf(effects[i].request.layerBitmap), static_cast<int>(i) + 1);
    }
}

TEST_F(ClippingGroupTest, AClippingBaseAtTheBottomHasItsClippedLayersDrawnAsOrdinaryLayers)
{
    Add(0);
    Add(1);
    Add(2);
    manager->SetClipped(1, 1);
    manager->SetClipped(2, 1);
    ASSERT_TRUE(manager->IsClippingBase(0));
    // Layer 0 becomes the walk's bottom image, and the bottom image does not gather clipped
    // layers. Layers 1 and 2 are therefore expected with plain MainPass requests, not with those
    // of the clipped pass.
    Walk();
    EXPECT_TRUE(recorder->Of("masked").empty());
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 2u);
    ExpectSameScalars(effects[0].request, MainPass(1, kDocument, kWhole, 1.0, 1.0f), "layer 1");
    ExpectSameScalars(effects[1].request, MainPass(2, kDocument, kWhole, 1.0, 1.0f), "layer 2");
}

TEST_F(ClippingGroupTest, AnOversizeBaseIsDrawnIntoAnImageOfTheOutputSizeFromItsFullBitmap)
{
    Add(0);
    // At 10 x 8 with keepSize 1 the base is larger than the 8 x 6 document on both sides, which
    // makes it oversize. It cannot serve directly as the image the clipped layers are drawn on,
    // hence the extra first pass.
    Add(1, 10, 8, 1);
    Add(2);
    manager->SetClipped(2, 1);
    ASSERT_EQ(At(1)->IsOversize(), 1u);
    Select(2);
    Walk();
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 3u);
    // The base from its clip source: no mask, no matrix, the source's size.
    const LayerRenderRequest& base = effects[0].request;
    EXPECT_EQ(LayerOf(base.layerBitmap), 1);
    EXPECT_EQ(base.layerBitmap->GetPixelSize().width, 10u);
    EXPECT_EQ(base.background->GetPixelSize().width, 8u) << "a blank image of the output size";
    EXPECT_EQ(base.mask, nullptr);
    EXPECT_TRUE(SameMatrix(base.transform, kIdentity));
    EXPECT_EQ(base.layerPremultiplied, 1);
    EXPECT_EQ(base.regionValid, 0);
    EXPECT_EQ(base.storedSize.width, 10);
    EXPECT_EQ(base.storedSize.height, 8);
    EXPECT_EQ(base.cropToRegion, 1);
    // The clipped layer over it, then the base's main pass with its full bitmap.
    EXPECT_TRUE(SameBitmap(effects[1].request.background, effects[0].result));
    EXPECT_EQ(LayerOf(effects[1].request.layerBitmap), 2);
    const LayerRenderRequest& main = effects[2].request;
    // The size factor still comes from the base's stored width, 8 / 10 = 0.8, though the bitmap
    // drawn is the merged one of output size. That image is premultiplied, so the flag is 1,
    // unlike an oversize layer outside a clipping group.
    ExpectSameScalars(main, MainPass(1, kDocument, kWhole, 1.0, 8.0f / 10.0f, 1), "oversize base");
    EXPECT_TRUE(SameBitmap(main.layerBitmap, effects[1].result));
}

TEST_F(CompositorWalkTest, AnOversizeLayerIsUploadedWholeAndCutByThePass)
{
    Add(0);
    Add(1, 10, 8, 1);
    ASSERT_EQ(At(1)->IsOversize(), 1u);
    Walk();
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 1u);
    // The last argument expects layerPremultiplied 0: the bitmap of an oversize layer is handed
    // over whole and not premultiplied, and the request has to say so. The factor is 8 / 10 = 0.8.
    ExpectSameScalars(effects[0].request, MainPass(1, kDocument, kWhole, 1.0, 8.0f / 10.0f, 0), "oversize");
    EXPECT_EQ(effects[0].request.cropToRegion, 1);
    EXPECT_EQ(effects[0].request.layerBitmap->GetPixelSize().width, 10u);
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 1);
}

TEST_F(CompositorWalkTest, ALinkedBaseIsItsOwnImageThroughItsMaskWithTheLinkedLayerDrawnOverIt)
{
    Add(0);
    Add(1);
    Add(2);
    AddMask(1, 1);
    manager->SetClipped(2, 1);
    // The linked layer is not in the manager's list and is reachable only through layer 1. It has
    // its own bitmap, mask and matrix, all unlike those of the base, so the second call shows
    // whose values were used.
    CRefPtr<CEMLayer> linked(new CEMLayer(std::wstring(), nullptr));
    linked->SetBitmap(Solid(8, 6, LayerColour(7)));
    linked->SetMask(Grey(8, 6, MaskLevel(7)));
    linked->SetMatrix(kStretch);
    At(1)->SetLinkedLayer(linked);
    Select(2);
    Walk();
    const std::vector<PassCall>& calls = recorder->calls;
    // Only the first two calls are checked, since they make up the base's image. The passes for
    // the clipped layer and for the base's main pass follow and are covered by other tests.
    ASSERT_GE(calls.size(), 2u);
    ASSERT_EQ(calls[0].pass, "masked");
    EXPECT_EQ(LayerOf(calls[0].bitmap), 1);
    EXPECT_EQ(MaskOf(calls[0].mask), 1);
    EXPECT_EQ(calls[0].opacity, 1.0f);
    ASSERT_EQ(calls[1].pass, "effects");
    const LayerRenderRequest& link = calls[1].request;
    EXPECT_TRUE(SameBitmap(link.background, calls[0].result));
    EXPECT_EQ(LayerOf(link.layerBitmap), 7);
    EXPECT_EQ(MaskOf(link.mask), 7);
    EXPECT_TRUE(SameMatrix(link.transform, kStretch));
    EXPECT_EQ(link.cropToRegion, 0);
}

TEST_F(ClippingGroupTest, FlushingAfterEachClippedLayerFreesThePoolForTheNextUpload)
{
    for (int k = 0; k <= 4; ++k)
        Add(k);
    for (int c = 2; c <= 4; ++c)
        manager->SetClipped(c, 1);
    Select(4);
    // The same stack is walked twice, without and with the flush. The list is cleared for each
    // round, so the indices 0 to 3 refer to that round's passes alone.
    for (const uint32_t flush : {0u, 1u}) {
        SCOPED_TRACE(flush);
        recorder->calls.clear();
        compositor->SetFlushAfterClippedLayer(flush);
        Walk();
        const std::vector<PassCall> effects = recorder->Of("effects");
        ASSERT_EQ(effects.size(), 4u) << "three clipped layers, then the base";
        // The first clipped layer's upload went back to the pool; with the flush it is free again
        // two layers later, without it only after the drawing.
        EXPECT_EQ(SameBitmap(effects[0].request.layerBitmap, effects[2].request.layerBitmap), flush != 0);
        // With the flush, requests 0 and 2 share one bitmap, which by now holds the later upload.
        // Its colour is therefore that of layer 4, and reading request 0 at this point would not
        // show layer 2.
        EXPECT_EQ(LayerOf(effects[2].request.layerBitmap), 4);
    }
}

// ---------------------------------------------------------------------------------------------
// The partial render cache

TEST_F(CompositorWalkTest, ACachedRenderingStandsForTheLayersUpToItsIndex)
{
    for (int k = 0; k < 5; ++k)
        Add(k);
    const std::shared_ptr<CEMLayerRenderCache> cache = manager->GetPartialRenderCache();
    ComPtr<ID2D1Bitmap1> stored;
    // A blank bitmap is enough as the cached rendering: the test follows it by identity and does
    // not look at its pixels.
    wrapper->GetBlankD2DBitmap(stored, D2D1_SIZE_U{8, 6}, DXGI_FORMAT_B8G8R8A8_UNORM, false);

    struct Case {
        const char* name;
        std::vector<int32_t> clipped;
        std::shared_ptr<void> key;
        RECT region;
        uint32_t keyWidth;
        int32_t firstDrawn;  // -1: the cached image is the result
    };
    const std::shared_ptr<void> other = std::make_shared<int>(0);
    // Each entry is stored for layer index 1. A hit resumes at layer 2, or after the clipped
    // layers when layer 1 is a clipping base: with layer 2 clipped the next one drawn is 3. A
    // different key object, region or width is a miss, and drawing starts at layer 1.
    const Case cases[] = {
        {"plain layers above", {}, wrapper, kWhole, 8, 2},
        {"a clipping base with one clipped layer", {2}, wrapper, kWhole, 8, 3},
        {"a clipping base of every layer above", {2, 3, 4}, wrapper, kWhole, 8, -1},
        {"another key object", {}, other, kWhole, 8, 1},
        {"another region", {}, wrapper, RECT{0, 0, 4, 6}, 8, 1},
        {"another size", {}, wrapper, kWhole, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < 5; ++i)
            manager->SetClipped(i, 0);
        for (const int32_t i : c.clipped)
            manager->SetClipped(i, 1);
        // Storing replaces the entry of the case before. The region and the 8 x 6 size must match
        // those of the walk below for a hit; the width of 7 in the last case makes it miss.
        cache->Store(stored, c.key, 1, c.region, c.keyWidth, 6);
        recorder->calls.clear();
        const ComPtr<ID2D1Image> image = Walk();
        const std::vector<PassCall> effects = recorder->Of("effects");
        if (c.firstDrawn < 0) {
            EXPECT_EQ(image.Get(), static_cast<ID2D1Image*>(stored.Get()));
            EXPECT_TRUE(recorder->calls.empty());
            continue;
        }
        // One pass is due for each layer from firstDrawn to the top: 5 - 2 = 3 passes after a
        // plain hit, and 5 - 1 = 4 after a miss, where layer 0 is the bottom image.
        ASSERT_EQ(effects.size(), static_cast<size_t>(5 - c.firstDrawn));
        EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), c.firstDrawn);
        if (c.firstDrawn > 1)
            EXPECT_TRUE(SameBitmap(effects[0].request.background, stored)) << "drawn over the cached image";
        else
            EXPECT_EQ(LayerOf(effects[0].request.background), 0) << "a miss starts from the bottom";
    }
}

TEST_F(CompositorWalkTest, TheWalkNeverStoresIntoThePartialCacheAnOwnersRangeDoesWhenAsked)
{
    for (int k = 0; k < 3; ++k)
        Add(k);
    const std::shared_ptr<CEMLayerRenderCache> cache = manager->GetPartialRenderCache();
    Walk();
    // An index of -1 marks an empty cache. The walk may read the cache, but it must leave it as it
    // was, even after a complete drawing.
    EXPECT_EQ(cache->GetLayerIndex(), -1);
    EXPECT_EQ(cache->Lookup(wrapper, kWhole, 8, 6), nullptr);

    recorder->calls.clear();
    layer.dc->BeginDraw();
    CEMLayerCompositor::Bitmap accum;
    uint32_t premultiplied = 1;
    int32_t first = 0;
    compositor->RenderFirstLayer(wrapper, nullptr, first, -1, kDocument, kWhole, 1, accum, premultiplied, 1.0);
    compositor->RenderLayerRange(wrapper, 1, kDocument, kWhole, 1.0, accum, premultiplied, 1, cache, 3,
                                 std::wstring());
    EXPECT_HRESULT_SUCCEEDED(wrapper->EndDraw());
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 2u);
    // The stored index is that of the last layer drawn, 2, and the stored image is the result of
    // that layer's pass. A later walk with the same wrapper, region and size could therefore
    // resume above layer 2.
    EXPECT_EQ(cache->GetLayerIndex(), 2);
    EXPECT_EQ(cache->Lookup(wrapper, kWhole, 8, 6).Get(), static_cast<ID2D1Image*>(effects[1].result.Get()));
}

// ---------------------------------------------------------------------------------------------
// Layer images

TEST_F(CompositorWalkTest, LayerImagesComeFromTheOverridesTheStoreOrNothing)
{
    Add(0);
    Add(1);
    // The overrides act only on the current layer and only on its edit target. This call decides
    // which rows of the table find an override and which fall through to the store.
    AddMask(1, 1);  // layer 1 current, its mask the edit target
    ComPtr<ID2D1Bitmap1> imageOverride, maskOverride;
    wrapper->GetBlankD2DBitmap(imageOverride, D2D1_SIZE_U{8, 6}, DXGI_FORMAT_B8G8R8A8_UNORM, false);
    wrapper->GetBlankD2DBitmap(maskOverride, D2D1_SIZE_U{8, 6}, DXGI_FORMAT_A8_UNORM, false);

    struct Case {
        const char* name;
        bool imageOverride, maskOverride;
        int32_t index;
        uint32_t which;
        uint32_t toggle;
        uint32_t premultiply;
        const char* expected;  // "image", "mask", "layer", "layer mask", "none"
        uint32_t premultiplied;
    };
    // "which" selects the bitmap (0) or the mask (1). On the edit target the image override
    // applies even when a mask is asked for and a mask override is set too. The mask override is
    // returned although the mask is toggled off, while the stored mask is then withheld.
    const Case cases[] = {
        {"the store's bitmap", false, false, 0, 0, 1, 1, "layer", 1},
        {"not premultiplied", false, false, 0, 0, 1, 0, "layer", 0},
        {"the store's mask", false, false, 1, 1, 1, 1, "layer mask", 1},
        {"a mask toggled off", false, false, 1, 1, 0, 1, "none", 1},
        {"no mask", false, false, 0, 1, 1, 1, "none", 1},
        {"the image override for the edit target", true, true, 1, 1, 1, 1, "image", 1},
        {"the mask override for the edit target", false, true, 1, 1, 0, 1, "mask", 1},
        {"no override for the other target", true, true, 1, 0, 1, 1, "layer", 1},
        {"no override for another layer", true, true, 0, 0, 1, 1, "layer", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compositor->SetCurrentImageOverride(c.imageOverride ? imageOverride : nullptr);
        compositor->SetCurrentMaskOverride(c.maskOverride ? maskOverride : nullptr);
        manager->SetMaskToggle(1, c.toggle);
        // The value 7 is neither 0 nor 1, so the check below fails if the call leaves the flag
        // untouched. The flag has to be set even when no bitmap is returned, as the two "none"
        // cases show.
        uint32_t premultiplied = 7;
        const ComPtr<ID2D1Bitmap1> got =
            compositor->GetLayerImage(wrapper, c.index, c.which, kDocument, kWhole, &premultiplied, c.premultiply);
        EXPECT_EQ(premultiplied, c.premultiplied);
        const std::string expected = c.expected;
        if (expected == "image")
            EXPECT_TRUE(SameBitmap(got, imageOverride));
        else if (expected == "mask")
            EXPECT_TRUE(SameBitmap(got, maskOverride));
        else if (expected == "layer")
            EXPECT_EQ(LayerOf(got), c.index);
        else if (expected == "layer mask")
            EXPECT_EQ(MaskOf(got), c.index);
        else
            EXPECT_EQ(got, nullptr);
    }
}

TEST_F(CompositorWalkTest, WithTheLiquifyPreviewTheStoredBitmapIsCutToTheRegionScaledIntoItsPixels)
{
    // A 40 x 20 layer whose samples code their position.
    const CDIBPtr coded = layerstacktest::Coded(40, 20, 32, [](int x, int r, int c) {
        // Blue holds the column times 5 and green the row times 11. The largest values are 39 * 5
        // = 195 and 19 * 11 = 209, which fit in 8 bits, so a single sample tells exactly where it
        // was taken from.
        const int values[4] = {x * 5, r * 11, 100, 255};
        return values[c];
    });
    ASSERT_EQ(manager->AddLayer(coded, 0, 1, 1.0f, 1.0f, nullptr), 0);
    compositor->SetUseLiquifyPreview(1);

    struct Case {
        const char* name;
        uint32_t inOutputPixels;
        SIZE size;
        RECT region;
        RECT cut;  // the stored bitmap's part expected; whole bitmap when equal to it
    };
    // The first region is scaled by 40 / 20 = 2, from {2, 2, 12, 8} to {4, 4, 24, 16}. In the
    // second the factor is 40 / 30: the right end 7 gives 9.33 and with 0.5 added is cut to 9, the
    // bottom 5 gives 6.67 and becomes 7.
    const Case cases[] = {
        {"output pixels scaled by 40 / 20", 1, SIZE{20, 10}, RECT{2, 2, 12, 8}, RECT{4, 4, 24, 16}},
        {"rounded ends", 1, SIZE{30, 15}, RECT{1, 1, 7, 5},
         RECT{1, 1, static_cast<LONG>(7 * (40.0 / 30.0) + 0.5), static_cast<LONG>(5 * (40.0 / 30.0) + 0.5)}},
        {"region in the bitmap's pixels", 0, SIZE{20, 10}, RECT{2, 2, 12, 8}, RECT{2, 2, 12, 8}},
        {"a region of the output's size is not cut", 0, SIZE{20, 10}, RECT{0, 0, 20, 10}, RECT{0, 0, 40, 20}},
        {"a region no smaller than the bitmap is not cut", 0, SIZE{10, 5}, RECT{0, 0, 40, 20}, RECT{0, 0, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compositor->SetRegionInOutputPixels(c.inOutputPixels);
        const ComPtr<ID2D1Bitmap1> got = compositor->GetLayerImage(wrapper, 0, 0, c.size, c.region, nullptr, 1);
        ASSERT_NE(got, nullptr);
        CDIBPtr dib;
        wrapper->GetDIBFromD2DBitmap(dib, got);
        ASSERT_FALSE(dib.IsNull());
        const LONG width = c.cut.right - c.cut.left;
        const LONG height = c.cut.bottom - c.cut.top;
        ASSERT_EQ(dib->GetWidth(), width);
        ASSERT_EQ(dib->GetHeight(), height);
        // The cut's first column and the row the crop puts first.
        EXPECT_EQ(layerstacktest::Sample(dib, 0, 0, 0), c.cut.left * 5);
        EXPECT_EQ(layerstacktest::Sample(dib, width - 1, 0, 0), (c.cut.right - 1) * 5);
        // Dividing by 11 gives back the stored row. The test compares the distance between the
        // first and last row and accepts either direction, so it does not depend on the DIB
        // running top-down or bottom-up.
        const int top = layerstacktest::Sample(dib, 0, 0, 1) / 11;
        const int bottom = layerstacktest::Sample(dib, 0, height - 1, 1) / 11;
        EXPECT_EQ(std::abs(bottom - top), height - 1) << "consecutive stored rows";
    }
}

// ---------------------------------------------------------------------------------------------
// Guards of the walk

// Runs the body on a thread of its own and fails (ending the program) when it does not return
// within the limit: a walk that loops would otherwise hang the run.
void WithinLimit(const std::function<void()>& body)
{
    struct Job {
        std::function<void()> body;
    } job{body};
    // The thread receives a pointer to a job on this function's stack. That holds because the
    // function either waits for the thread to finish or ends the process. The calling thread only
    // waits meanwhile, so the fixture is used by one thread at a time.
    HANDLE thread = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { static_cast<Job*>(p)->body(); return 0; }, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The limit is 120 seconds. After a timeout the thread still uses the job and the fixture, so
    // returning would destroy both beneath it; the process is ended instead.
    if (WaitForSingleObject(thread, 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the walk did not end";
        // TerminateProcess does not flush the C runtime's buffers. Without this flush the failure
        // message could be lost, and the run would end with exit code 3 and no explanation.
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

TEST_F(CompositorWalkTest, ALayerWhoseOwnerNamesNoGroupAboveIsDrawnAtItsLevel)
{
    Add(0);
    Add(1);
    Add(2);
    // The owner is written straight into the layers, bypassing the manager, to make a name that no
    // group carries. The walk must still get past these layers and draw each of them once.
    At(2)->m_groupOwner = L"nowhere";
    At(1)->m_groupOwner = L"nowhere";
    WithinLimit([&] { Walk(); });
    const std::vector<PassCall> effects = recorder->Of("effects");
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(LayerOf(effects[0].request.layerBitmap), 1);
    EXPECT_EQ(LayerOf(effects[1].request.layerBitmap), 2);
}

TEST_F(CompositorWalkTest, OwnersThatInterleaveTwoGroupsEndTheWalkWithNoMorePassesThanLayers)
{
    // 0 plain; 1 owned by A; 2 owned by B; 3 group A; 4 group B: B's range passes over A.
    Add(0);
    Add(1);
    Add(2);
    ASSERT_EQ(manager->AddGroup(L"A", 3), 3);
    ASSERT_EQ(manager->AddGroup(L"B", 4), 4);
    // Layer 1 belongs to the group at 3 and layer 2 to the group at 4, so the range between layer
    // 2 and its group contains the other group. Grouping through the manager is bypassed to obtain
    // this order.
    At(1)->m_groupOwner = L"A";
    At(2)->m_groupOwner = L"B";
    WithinLimit([&] { Walk(); });
    // Only an upper bound is asked for: four entries lie above layer 0, and none may be drawn
    // twice. Which images result from such owners is left open.
    EXPECT_LE(recorder->Of("effects").size(), 4u) << "at most one pass for each layer above the bottom";
}

TEST_F(CompositorWalkTest, GroupsNestedDeeperThanTheTreeAllowsAreDrawnAtTheDeepestLevel)
{
    // Members x1 ... x100, each the lowest of a group G1 ... G100 nested in the one before, the
    // groups above them innermost first.
    constexpr int kDepth = 100;
    Add(0);
    for (int k = 1; k <= kDepth; ++k)
        Add(k % 16);
    // The groups are added from G100 down to G1, so G100 takes index 101 and G1 index 200. In
    // general Gk is at 101 + (100 - k), which is the index used below when the owners are set.
    for (int k = kDepth; k >= 1; --k) {
        const int32_t at = manager->GetLayerCount();
        ASSERT_EQ(manager->AddGroup(L"G" + std::to_wstring(k), at), at);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
        for (int k = 1; k <= kDepth; ++k) {
            // Member k belongs to Gk, and Gk for k > 1 belongs to G(k - 1). For example G2, at
            // index 101 + 98 = 199, is owned by G1 at 200. G1 itself is given no owner, so the
            // chain of 100 levels ends at the document.
            At(k)->m_groupOwner = L"G" + std::to_wstring(k);
            if (k > 1)
                At(kDepth + 1 + (kDepth - k))->m_groupOwner = L"G" + std::to_wstring(k - 1);
        }
    }
    WithinLimit([&] { Walk(); });
    // The test asks that the walk returns and draws something. It does not fix how many passes are
    // made or what they show.
    EXPECT_FALSE(recorder->Of("effects").empty());
}

// ---------------------------------------------------------------------------------------------
// Results

TEST_F(CompositorWalkTest, RenderFlattenedIsEmptyWhenNoLayerIsSelected)
{
    Add(0);
    Add(1);
    manager->ClearSelection();
    EXPECT_TRUE(compositor->RenderFlattened().IsNull());
    EXPECT_TRUE(recorder->calls.empty());
    // A compositor without a manager has no current layer either and must give the same empty
    // result.
    EXPECT_TRUE(CEMLayerCompositor(nullptr).RenderFlattened().IsNull());
}

TEST_F(CompositorWalkTest, RenderToSizeRefusesSizesAndRegionsWithoutPixels)
{
    Add(0);
    Add(1);
    manager->SetOpacity(1, 50);
    Select(1);
    // The cases are a zero width, a zero height, a negative width, a region whose left and right
    // are equal, and one whose bottom lies above its top. Each gives an area without pixels, and
    // the call must return before a pass runs.
    for (const auto& [size, region] : {std::pair{SIZE{0, 6}, kWhole}, std::pair{SIZE{8, 0}, kWhole},
                                       std::pair{SIZE{-8, 6}, kWhole}, std::pair{kDocument, RECT{4, 0, 4, 6}},
                                       std::pair{kDocument, RECT{0, 5, 8, 2}}}) {
        EXPECT_TRUE(compositor->RenderToSize(size, region).IsNull());
    }
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(CompositorWalkTest, ADrawingThatFailsGivesNoBitmap)
{
    Add(0);
    Add(1);
    manager->SetOpacity(1, 50);
    Select(1);
    LayerCompositorPasses passes = recorder->Table();
    // Keeps the recorder's own function, so the replacement can cause the failure and then still
    // record and answer the call. The changed table is installed afterwards over the one from
    // SetUp.
    auto draw = passes.renderLayerEffects;
    passes.renderLayerEffects = [draw](const LayerRenderRequest& request) {
        // A drawing the device context refuses (its target drawn onto itself): the failure
        // shows only at EndDraw.
        ComPtr<ID2D1DeviceContext> dc;
        request.context->GetDeviceContext(dc);
        ComPtr<ID2D1Image> target;
        dc->GetTarget(target.GetAddressOf());
        // The context keeps the error and goes on accepting commands, so the pass itself still
        // returns a result. RenderToSize can learn of the failure only from EndDraw.
        dc->DrawImage(target.Get());
        return draw(request);
    };
    compositor->SetPassesForTesting(passes);
    EXPECT_TRUE(compositor->RenderToSize(kDocument, kWhole).IsNull());
    // The single recorded call shows that the drawing really took place. Without this check, an
    // empty result from an early refusal would look the same.
    EXPECT_EQ(recorder->Of("effects").size(), 1u);
}

}  // namespace
