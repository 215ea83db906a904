// The text renderer's and the inline metadata object's COM methods never let an exception into
// DirectWrite's frames: what a drawing effect, an inline object or a refused allocation throws
// comes back as the method's failure (E_OUTOFMEMORY for std::bad_alloc, E_FAIL otherwise); and a
// whole layout drawn with the calling thread's allocations refused in turn answers S_OK or
// E_OUTOFMEMORY at every step, keeps nothing, and gives the reference pixels once nothing is
// refused.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/support/FailingAllocator.h"
#include "core/support/HeapProbe.h"
#include "d2d/support/LayerFixture.h"
#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/CustomTextRenderer.h"
#include "imaging/layers/text/DWriteFactory.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "layers/support/TextSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

enum class Fault { Allocation, Other };

// What a foreign object does when it is called: asks for memory (refused inside a
// FailingAllocations scope, so std::bad_alloc) or throws an exception of its own.
void Misbehave(Fault fault)
{
    if (fault == Fault::Allocation) {
        std::vector<int> scratch(64);
        scratch[0] = 1;
        return;
    }
    throw std::runtime_error("foreign code fault");
}

// The reference count of the test's foreign objects (starting at 0), for Derived implementing
// Interface.
template <class Derived, class Interface>
class Counted : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

private:
    ULONG m_references = 0;
};

// A drawing effect set on a layout by someone else: its QueryInterface misbehaves.
class MisbehavingEffect final : public Counted<MisbehavingEffect, IUnknown> {
public:
    explicit MisbehavingEffect(Fault fault) : m_fault(fault) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        Misbehave(m_fault);
        return E_NOINTERFACE;
    }

private:
    Fault m_fault;
};

// An inline object whose Draw misbehaves.
class MisbehavingInlineObject final : public Counted<MisbehavingInlineObject, IDWriteInlineObject> {
public:
    explicit MisbehavingInlineObject(Fault fault) : m_fault(fault) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteInlineObject)) {
            *object = static_cast<IDWriteInlineObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Draw(void*, IDWriteTextRenderer*, FLOAT, FLOAT, BOOL, BOOL, IUnknown*) override
    {
        Misbehave(m_fault);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMetrics(DWRITE_INLINE_OBJECT_METRICS* metrics) override
    {
        *metrics = DWRITE_INLINE_OBJECT_METRICS{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOverhangMetrics(DWRITE_OVERHANG_METRICS* overhangs) override
    {
        *overhangs = DWRITE_OVERHANG_METRICS{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override
    {
        *before = *after = DWRITE_BREAK_CONDITION_NEUTRAL;
        return S_OK;
    }

private:
    Fault m_fault;
};

class TextRendererGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(d2dtest::MakeLayer(layer, error)) << error;
        const D2D1_COLOR_F black = {0.0f, 0.0f, 0.0f, 1.0f};
        ASSERT_EQ(layer.dc->CreateSolidColorBrush(&black, nullptr, brush.GetAddressOf()), S_OK);
        drawing.DeviceContext = layer.dc.Get();
        drawing.DefaultBrush = brush.Get();
        renderer = new CustomTextRenderer();
    }

    d2dtest::Layer layer;
    ComPtr<ID2D1SolidColorBrush> brush;
    TextDrawingContext drawing;
    ComPtr<CustomTextRenderer> renderer;
};

// The answer of a call whose foreign object misbehaves, with allocations refused for the
// allocation fault.
template <class Call>
HRESULT Answer(Fault fault, Call call)
{
    if (fault == Fault::Allocation) {
        FailingAllocations failing(0);
        return call();
    }
    return call();
}

TEST_F(TextRendererGuardTest, WhatADrawingEffectOrAnInlineObjectThrowsBecomesTheCallsFailure)
{
    struct Case {
        Fault fault;
        HRESULT expected;
    };
    const Case cases[] = {{Fault::Allocation, E_OUTOFMEMORY}, {Fault::Other, E_FAIL}};
    const DWRITE_GLYPH_RUN run = {};
    const DWRITE_UNDERLINE underline = {10.0f, 1.0f, 2.0f, 0, DWRITE_READING_DIRECTION_LEFT_TO_RIGHT,
                                        DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM, nullptr, DWRITE_MEASURING_MODE_NATURAL};
    const DWRITE_STRIKETHROUGH strikethrough = {10.0f, 1.0f, -3.0f, DWRITE_READING_DIRECTION_LEFT_TO_RIGHT,
                                                DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM, nullptr,
                                                DWRITE_MEASURING_MODE_NATURAL};
    ComPtr<ID2D1Bitmap1> target =
        d2dtest::MakeBitmap(layer.dc.Get(), 16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ASSERT_TRUE(target);
    layer.dc->SetTarget(target.Get());
    layer.dc->BeginDraw();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault == Fault::Allocation ? "refused allocation" : "other exception");
        ComPtr<IUnknown> effect = new MisbehavingEffect(c.fault);
        EXPECT_EQ(c.expected, Answer(c.fault, [&] {
                      return renderer->DrawGlyphRun(&drawing, 1.0f, 12.0f, DWRITE_MEASURING_MODE_NATURAL, &run,
                                                    nullptr, effect.Get());
                  }));
        EXPECT_EQ(c.expected, Answer(c.fault, [&] {
                      return renderer->DrawUnderline(&drawing, 1.0f, 12.0f, &underline, effect.Get());
                  }));
        EXPECT_EQ(c.expected, Answer(c.fault, [&] {
                      return renderer->DrawStrikethrough(&drawing, 1.0f, 12.0f, &strikethrough, effect.Get());
                  }));
        ComPtr<IDWriteInlineObject> object = new MisbehavingInlineObject(c.fault);
        EXPECT_EQ(c.expected, Answer(c.fault, [&] {
                      return renderer->DrawInlineObject(&drawing, 1.0f, 1.0f, object.Get(), FALSE, FALSE, nullptr);
                  }));
    }
    // Nothing was drawn, and the context is sound.
    EXPECT_EQ(layer.dc->EndDraw(nullptr, nullptr), S_OK);
    layer.dc->SetTarget(nullptr);
}

// The metadata object's measure with each of its allocations refused in turn: a failure leaves
// zero metrics, never part of a measure; the run that is refused nothing measures the value.
TEST_F(TextRendererGuardTest, TheInlineObjectsMeasureFailsWholeWhenAnAllocationIsRefused)
{
    for (const wchar_t* value : {L"Model 7", L""}) {
        SCOPED_TRACE(value[0] != L'\0' ? "a value" : "an empty value, measured as a letter");
        ComPtr<CInlineMetadataObject> object = new CInlineMetadataObject(GetDWriteFactory(), L"Exif:Model", value);
        ASSERT_NE(object->GetLayout(), nullptr);
        DWRITE_INLINE_OBJECT_METRICS expected = {};
        ASSERT_EQ(object->GetMetrics(&expected), S_OK);
        ASSERT_GT(expected.width, 0.0f);
        struct Run {
            HRESULT hr = E_PENDING;
            DWRITE_INLINE_OBJECT_METRICS metrics = {-1.0f, -1.0f, -1.0f, TRUE};
            long long held = 0;
        };
        const long refused = SweepAllocationFailures(
            [] { return Run{}; },
            [&](Run& run) {
                testsupport::HeapProbe probe;
                run.hr = object->GetMetrics(&run.metrics);
                run.held = probe.Held();
            },
            [&](const Run& run, bool refusedOne, long allowed) {
                EXPECT_LE(run.held, 0) << "bytes left held at " << allowed;
                if (!refusedOne) {
                    EXPECT_EQ(run.hr, S_OK);
                    EXPECT_EQ(run.metrics.width, expected.width);
                    EXPECT_EQ(run.metrics.height, expected.height);
                    EXPECT_EQ(run.metrics.baseline, expected.baseline);
                    return;
                }
                EXPECT_EQ(run.hr, E_OUTOFMEMORY) << "at " << allowed;
                EXPECT_EQ(run.metrics.width, 0.0f) << "at " << allowed;
                EXPECT_EQ(run.metrics.height, 0.0f) << "at " << allowed;
                EXPECT_EQ(run.metrics.baseline, 0.0f) << "at " << allowed;
            });
        EXPECT_GT(refused, 0);
    }
}

// A layout with a coloured, fake bold and fake italic range, an underline, a strikethrough and an
// inline metadata value, drawn through the renderer onto the layer with every allocation of the
// calling thread from BeginDraw to EndDraw refused in turn.
TEST_F(TextRendererGuardTest, EveryAllocationOfALayoutsDrawMayFail)
{
    const std::wstring text = L"Ab\xFFFC" L"cd";
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(text, 200.0f, 60.0f);
    ASSERT_TRUE(layout);
    const DWRITE_TEXT_RANGE styled = {0, 2};
    layout->SetFontSize(20.0f, DWRITE_TEXT_RANGE{0, static_cast<UINT32>(text.size())});
    ASSERT_EQ(CustomFormatSpecifier::SetForegroundColor(layout.Get(), D2D1_COLOR_F{0.8f, 0.1f, 0.2f, 1.0f}, styled),
              S_OK);
    ASSERT_EQ(CustomFormatSpecifier::SetFakeBold(layout.Get(), 1, styled), S_OK);
    ASSERT_EQ(CustomFormatSpecifier::SetFakeItalic(layout.Get(), 1, DWRITE_TEXT_RANGE{1, 1}), S_OK);
    layout->SetUnderline(TRUE, DWRITE_TEXT_RANGE{0, 4});
    layout->SetStrikethrough(TRUE, DWRITE_TEXT_RANGE{3, 2});
    ComPtr<CInlineMetadataObject> value = new CInlineMetadataObject(GetDWriteFactory(), L"Exif:Model", L"M7");
    ASSERT_EQ(layout->SetInlineObject(value.Get(), DWRITE_TEXT_RANGE{2, 1}), S_OK);

    const UINT32 width = 96, height = 40;
    ComPtr<ID2D1Bitmap1> target =
        d2dtest::MakeBitmap(layer.dc.Get(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ASSERT_TRUE(target);
    const D2D1_COLOR_F clear = {0.0f, 0.0f, 0.0f, 0.0f};
    struct Run {
        HRESULT drawn = E_PENDING, ended = E_PENDING;
        long long held = 0;
    };
    const auto draw = [&](Run& run) {
        layer.dc->SetTarget(target.Get());
        layer.dc->BeginDraw();
        layer.dc->Clear(&clear);
        run.drawn = layout->Draw(&drawing, renderer.Get(), 2.0f, 2.0f);
        run.ended = layer.dc->EndDraw(nullptr, nullptr);
        layer.dc->SetTarget(nullptr);
    };
    // A first draw outside the sweep: it makes what the layer keeps for later draws, and the
    // reference.
    Run first;
    draw(first);
    ASSERT_EQ(first.drawn, S_OK);
    ASSERT_EQ(first.ended, S_OK);
    const std::vector<BYTE> expected = d2dtest::ReadBack(layer.dc.Get(), target.Get());
    size_t inked = 0;
    for (size_t i = 3; i < expected.size(); i += 4)
        inked += expected[i] != 0 ? 1 : 0;
    ASSERT_GT(inked, 20u) << "the reference drawing shows the text";

    const long refused = SweepAllocationFailures(
        [] { return Run{}; },
        [&](Run& run) {
            testsupport::HeapProbe probe;
            draw(run);
            run.held = probe.Held();
        },
        [&](const Run& run, bool refusedOne, long allowed) {
            EXPECT_TRUE(run.drawn == S_OK || run.drawn == E_OUTOFMEMORY) << std::hex << run.drawn << " at " << allowed;
            EXPECT_TRUE(run.ended == S_OK || run.ended == E_OUTOFMEMORY) << std::hex << run.ended << " at " << allowed;
            EXPECT_LE(run.held, 0) << "bytes left held at " << allowed;
            if (!refusedOne) {
                EXPECT_EQ(run.drawn, S_OK);
                EXPECT_EQ(run.ended, S_OK);
            }
            if (run.drawn == S_OK && run.ended == S_OK)
                EXPECT_EQ(d2dtest::ReadBack(layer.dc.Get(), target.Get()), expected) << "a whole draw at " << allowed;
        });
    EXPECT_GT(refused, 0);
}

}  // namespace
