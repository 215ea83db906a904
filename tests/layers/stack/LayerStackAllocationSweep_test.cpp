// The layer stack flattened through the Direct2D layer with the calling thread's allocations
// refused in turn: plain layers with opacity, masks and blend modes, a clipping group, a nested
// group with a drop shadow, a layer with every style, a deep document, a document rendered to a
// smaller size, and an adjustment layer of every kind over a picture. Each refused run ends with
// no image (the compositor's failure) or with the whole image of the run that was refused
// nothing, byte for byte; and nothing the run made (bitmaps, effects, the context and its COM
// references) is left held once its image is released.
#include <gtest/gtest.h>

#include <windows.h>

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "core/support/FailingAllocator.h"
#include "core/support/HeapProbe.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerKinds.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "layers/support/LayerD2DSupport.h"
#include "layers/support/LayerStackTestSupport.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// A varied opaque 32-bit picture named by its seed (blue, green, red, alpha).
CDIBPtr Picture(int seed, bool leftHalfOnly = false)
{
    return layerstacktest::Coded(kWidth, kHeight, 32, [=](int x, int r, int c) {
        if (leftHalfOnly && x >= kWidth / 2)
            return 0;
        const int values[4] = {(seed * 37 + x * 41 + r * 13) % 256, (seed * 71 + x * 29 + r * 47) % 256,
                               255 - (seed * 53 + x * 17 + r * 23) % 256, 255};
        return values[c];
    });
}

// An 8-bit mask: one level left of column split, another from there on.
CDIBPtr Mask(int left, int right, int split)
{
    return layerstacktest::Coded(kWidth, kHeight, 8, [=](int x, int, int) { return x < split ? left : right; });
}

// A document to flatten: the manager it fills and how it is rendered.
struct Document {
    std::shared_ptr<CEMLayerManager> manager;
    bool toSize = false;  // rendered at half size (RenderToSize) rather than flattened
};

void Select(CEMLayerManager& manager, int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(manager.GetLock());
    manager.ClearSelection();
    manager.GetLayer(index)->m_selected = 1;
}

int32_t Add(CEMLayerManager& manager, const CDIBPtr& dib)
{
    return manager.AddLayer(dib, manager.GetLayerCount(), 0, 1.0f, 1.0f, nullptr);
}

void PlainLayers(Document& d)
{
    CEMLayerManager& m = *d.manager;
    for (int k = 0; k < 5; ++k)
        Add(m, Picture(k));
    m.SetOpacity(1, 60);
    m.SetBlendMode(1, 2);  // Multiply
    m.AddLayerMask(1, Mask(230, 70, 3));
    m.SetOpacity(2, 50);
    m.SetBlendMode(2, 1);  // Screen
    m.SetVisible(3, 0);
    m.SetOpacity(4, 40);
    m.AddLayerMask(4, Mask(40, 200, 2));
    Select(m, 4);
}

void ClippingGroup(Document& d)
{
    CEMLayerManager& m = *d.manager;
    for (int k = 0; k < 5; ++k)
        Add(m, Picture(7 + k));
    m.SetOpacity(1, 90);
    m.AddLayerMask(1, Mask(250, 60, 3));
    for (int32_t i = 2; i <= 4; ++i)
        m.SetClipped(i, 1);
    m.SetOpacity(2, 70);
    m.SetBlendMode(3, 2);
    m.SetVisible(4, 0);
    Select(m, 1);
}

void GroupWithADropShadow(Document& d)
{
    CEMLayerManager& m = *d.manager;
    Add(m, Picture(12));
    m.AddGroup(L"G", 1);
    m.AddLayer(Picture(14, true), 1, 0, 1.0f, 1.0f, nullptr);
    m.AddLayer(Picture(13), 2, 0, 1.0f, 1.0f, nullptr);
    Add(m, Picture(15));
    m.SetOpacity(2, 50);
    m.SetOpacity(3, 80);
    m.SetVisible(4, 0);
    const auto styles = std::make_shared<CLayerEffectStack>();
    const auto shadow = std::static_pointer_cast<CLayerEffectDropShadow>(styles->effects[LAYER_EFFECT_DROP_SHADOW]);
    shadow->active = 1;
    shadow->radius = 1.0f;
    shadow->distance = 2.0f;
    shadow->opacity = 50.0f;
    shadow->color = 0x00C8140A;
    m.SetEffectStack(3, styles);
    Select(m, 2);
}

// A layer covering the left half over a picture, with every style active and small sizes.
void EveryStyle(Document& d)
{
    CEMLayerManager& m = *d.manager;
    Add(m, Picture(20));
    Add(m, Picture(21, true));
    const auto styles = std::make_shared<CLayerEffectStack>();
    for (auto& effect : styles->effects)
        effect->active = 1;
    auto& e = styles->effects;
    std::static_pointer_cast<CLayerEffectInnerGlow>(e[LAYER_EFFECT_INNER_GLOW])->blur = 1.0f;
    std::static_pointer_cast<CLayerEffectInnerGlow>(e[LAYER_EFFECT_INNER_GLOW])->thickness = 1.0f;
    std::static_pointer_cast<CLayerEffectInnerShadow>(e[LAYER_EFFECT_INNER_SHADOW])->radius = 1.0f;
    std::static_pointer_cast<CLayerEffectInnerShadow>(e[LAYER_EFFECT_INNER_SHADOW])->distance = 1.0f;
    std::static_pointer_cast<CLayerEffectBevel>(e[LAYER_EFFECT_BEVEL])->radius = 1.0f;
    std::static_pointer_cast<CLayerEffectOutline>(e[LAYER_EFFECT_OUTLINE])->thickness = 1.0f;
    std::static_pointer_cast<CLayerEffectOutline>(e[LAYER_EFFECT_OUTLINE])->blur = 1.0f;
    std::static_pointer_cast<CLayerEffectBlur>(e[LAYER_EFFECT_BLUR])->strength = 1.0f;
    std::static_pointer_cast<CLayerEffectDropShadow>(e[LAYER_EFFECT_DROP_SHADOW])->radius = 1.0f;
    std::static_pointer_cast<CLayerEffectDropShadow>(e[LAYER_EFFECT_DROP_SHADOW])->distance = 1.0f;
    m.SetEffectStack(1, styles);
    Select(m, 1);
}

// Two layers of 16 bits a channel: composited and read back at 16 bits.
void DeepLayers(Document& d)
{
    d.manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatRGBA64, 1);
    auto deep = [](int seed) {
        return layerstacktest::Coded(kWidth, kHeight, 64, [seed](int x, int r, int c) {
            return c == 3 ? 65535 : (seed * 9001 + x * 4099 + r * 12007 + c * 20011) % 65536;
        });
    };
    d.manager->AddLayer(deep(1), 0, 0, 1.0f, 1.0f, nullptr);
    d.manager->AddLayer(deep(2), 1, 0, 1.0f, 1.0f, nullptr);
    d.manager->SetOpacity(1, 30);
    Select(*d.manager, 1);
}

void PlainLayersAtHalfSize(Document& d)
{
    PlainLayers(d);
    d.toSize = true;
}

struct DocumentRow {
    const char* name;
    void (*build)(Document&);
};

const DocumentRow kDocuments[] = {
    {"PlainLayers", &PlainLayers},
    {"ClippingGroup", &ClippingGroup},
    {"GroupWithADropShadow", &GroupWithADropShadow},
    {"EveryStyle", &EveryStyle},
    {"DeepLayers", &DeepLayers},
    {"PlainLayersAtHalfSize", &PlainLayersAtHalfSize},
};

void PrintTo(const DocumentRow& row, std::ostream* os)
{
    *os << row.name;
}

// One flattening: the compositor and the context's wrapper made before the run, and the image's
// bytes (into room made before the run), or none.
struct Flattening {
    std::unique_ptr<CEMLayerCompositor> compositor;
    std::shared_ptr<CDirect2DContextWrapper> wrapper;
    bool made = false;
    int bits = 0, width = 0, height = 0;
    std::vector<uint8_t> bytes;
    size_t size = 0;
    long long held = 0;
};

class LayerStackSweep : public layertest::LayerD2DTest {
protected:
    // One thread: every allocation of the walk is the calling thread's, so each can be refused
    // (other threads allocate freely), and no run pays for a team of threads.
    void SetUp() override
    {
        LayerD2DTest::SetUp();
        InitDIBFactory();
        m_threads = omp_get_max_threads();
        omp_set_num_threads(1);
    }
    void TearDown() override
    {
        omp_set_num_threads(m_threads);
        document.manager.reset();
        FreeDIBFactory();
        LayerD2DTest::TearDown();
    }

    // Builds the document into a fresh 32-bit manager (a row may make its own).
    void Build(void (*build)(Document&))
    {
        document = Document{std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1)};
        build(document);
    }

    SIZE OutputSize() const { return document.toSize ? SIZE{kWidth / 2, kHeight / 2} : SIZE{kWidth, kHeight}; }

    // A compositor and a wrapper of its own (with its bitmap pool) over the fixture's context,
    // made outside the run, the context begun drawing: the compositor makes such a wrapper and
    // context for each rendering, but making a context is far dearer than a walk over a small
    // document (and is the Direct2D layer's sweeps' matter).
    Flattening Room() const
    {
        Flattening f;
        f.compositor = std::make_unique<CEMLayerCompositor>(document.manager);
        ComPtr<ID3D11Device1> none;
        f.wrapper = std::make_shared<CDirect2DContextWrapper>(layer.factory.Get(), layer.dc.Get(), none.Get());
        f.bytes.resize(static_cast<size_t>(kWidth) * kHeight * 8);
        layer.dc->BeginDraw();
        layer.dc->SetTransform(D2D1::Matrix3x2F::Identity());
        return f;
    }

    // What a rendering of the compositor does once its context is begun: the walk over the
    // document, the drawing ended and the image read back, an exception of the walk failing the
    // rendering; then the image copied out, and the image, the compositor and the wrapper
    // released. (The drawing is ended in every case, since the context is the fixture's.)
    void Flatten(Flattening& f)
    {
        bool ended = false;
        try {
            const SIZE size = OutputSize();
            ComPtr<ID2D1Image> image = f.compositor->RenderLayers(f.wrapper, size, RECT{0, 0, size.cx, size.cy}, -1);
            ended = true;
            ComPtr<ID2D1Bitmap1> bitmap;
            CDIBPtr result;
            if (SUCCEEDED(f.wrapper->EndDraw()) && image && SUCCEEDED(image.As(&bitmap)))
                f.wrapper->GetDIBFromD2DBitmap(result, bitmap);
            if (!result.IsNull()) {
                f.bits = result->GetBitCount();
                f.width = result->GetWidth();
                f.height = result->GetHeight();
                f.size = static_cast<size_t>((f.width * f.bits + 31) / 32 * 4) * f.height;
                f.made = f.size <= f.bytes.size() && result->CopyBitsTo(f.bytes.data());
            }
        } catch (const std::exception&) {
            f.made = false;
        }
        if (!ended)
            layer.dc->EndDraw();
        f.compositor.reset();
        f.wrapper.reset();
    }

    // The sweep over the current document against its flattening with nothing refused.
    void Sweep()
    {
        Flattening reference = Room();
        Flatten(reference);
        ASSERT_TRUE(reference.made);
        const long refused = SweepAllocationFailures(
            [&] { return Room(); },
            [&](Flattening& f) {
                testsupport::HeapProbe probe;
                Flatten(f);
                f.held = probe.Held();
            },
            [&](const Flattening& f, bool refusedOne, long allowed) {
                EXPECT_LE(f.held, 0) << "bytes left held at " << allowed;
                if (!refusedOne) {
                    EXPECT_TRUE(f.made) << "nothing refused and no image";
                }
                if (!f.made)
                    return;
                EXPECT_EQ(reference.bits, f.bits) << "at " << allowed;
                EXPECT_EQ(reference.width, f.width) << "at " << allowed;
                EXPECT_EQ(reference.height, f.height) << "at " << allowed;
                ASSERT_EQ(reference.size, f.size) << "at " << allowed;
                EXPECT_EQ(0, std::memcmp(reference.bytes.data(), f.bytes.data(), f.size))
                    << "an image with other bytes than the whole flattening at " << allowed;
            });
        EXPECT_GT(refused, 0);
    }

    Document document;

private:
    int m_threads = 1;
};

// The compositor's own steps of a flattening before its walk (finding the document's size, making
// the context), as far as the first allocations the context asks for: each refused one ends with
// no image, no exception and nothing held. (The walk itself is swept on a context made outside
// the runs, below; the context's own allocations are the Direct2D layer's sweeps'.)
TEST_F(LayerStackSweep, TheFirstAllocationsOfAWholeFlatteningMayFail)
{
    Build(&PlainLayers);
    constexpr long kRuns = 64;
    struct Run {
        std::unique_ptr<CEMLayerCompositor> compositor;
        bool made = false, threw = false;
        long long held = 0;
    };
    const long refused = SweepAllocationFailures(
        [&] { return Run{std::make_unique<CEMLayerCompositor>(document.manager)}; },
        [&](Run& run) {
            testsupport::HeapProbe probe;
            try {
                run.made = !run.compositor->RenderFlattened().IsNull();
            } catch (...) {
                run.threw = true;
            }
            run.compositor.reset();
            run.held = probe.Held();
        },
        [&](const Run& run, bool refusedOne, long allowed) {
            EXPECT_TRUE(refusedOne) << "a flattening of " << allowed << " allocations";
            EXPECT_FALSE(run.threw) << "an exception left the compositor at " << allowed;
            EXPECT_FALSE(run.made) << "an image at " << allowed;
            EXPECT_LE(run.held, 0) << "bytes left held at " << allowed;
        },
        kRuns);
    EXPECT_EQ(-1, refused);
}

class LayerStackDocumentSweep : public LayerStackSweep, public ::testing::WithParamInterface<DocumentRow> {};

TEST_P(LayerStackDocumentSweep, EveryAllocationOfAFlatteningMayFail)
{
    Build(GetParam().build);
    Sweep();
}

std::string DocumentName(const ::testing::TestParamInfo<DocumentRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Documents, LayerStackDocumentSweep, ::testing::ValuesIn(kDocuments), DocumentName);

// An adjustment layer of each kind, with its defaults and through a mask, over a picture and
// under a plain layer at half opacity.
class AdjustmentLayerSweep : public LayerStackSweep, public ::testing::WithParamInterface<AdjustmentKindInfo> {};

TEST_P(AdjustmentLayerSweep, EveryAllocationOfAFlatteningMayFail)
{
    Build([](Document&) {});
    CEMLayerManager& m = *document.manager;
    Add(m, Picture(30));
    Add(m, Picture(31));
    CAdjustmentLayerFactory factory;
    const std::shared_ptr<CAdjustmentLayerSettings> settings = factory.CreateById(static_cast<int32_t>(GetParam().id));
    ASSERT_TRUE(settings);
    m.GetLayer(1)->SetAdjustmentSettings(settings);
    m.AddLayerMask(1, Mask(255, 120, 3));
    Add(m, Picture(32));
    m.SetOpacity(2, 50);
    Select(m, 1);
    Sweep();
}

std::string KindName(const ::testing::TestParamInfo<AdjustmentKindInfo>& info)
{
    std::string name;
    for (const wchar_t* c = info.param.kind; *c != L'\0'; ++c)
        if ((*c >= L'A' && *c <= L'Z') || (*c >= L'a' && *c <= L'z') || (*c >= L'0' && *c <= L'9'))
            name += static_cast<char>(*c);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, AdjustmentLayerSweep, ::testing::ValuesIn(kAdjustmentKinds), KindName);

}  // namespace
