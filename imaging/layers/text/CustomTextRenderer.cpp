#include "imaging/layers/text/CustomTextRenderer.h"

#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "platform/HResult.h"
#include "platform/d2d/Matrix.h"
#include "platform/d2d/draw/GlyphRun.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPixelsPerDipFactor = 0.010416667f;  // 1 / 96
constexpr float kFakeItalicAngle = -12.0f;          // degrees of skew along x
constexpr float kFakeBoldStrokePerEm = 0.035f;
constexpr float kFakeBoldUnderlineFactor = 1.15f;
constexpr float kPathFlatteningTolerance = 0.25f;

D2D1_MATRIX_3X2_F Translation(float x, float y)
{
    return D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, x, y};
}

// Puts the device context's transform back when it leaves its scope, also when a call made while
// it was changed throws.
class TransformRestorer {
public:
    explicit TransformRestorer(ID2D1DeviceContext* context) : m_context(context) { m_context->GetTransform(&m_saved); }
    ~TransformRestorer() { m_context->SetTransform(&m_saved); }
    TransformRestorer(const TransformRestorer&) = delete;
    TransformRestorer& operator=(const TransformRestorer&) = delete;
    const D2D1_MATRIX_3X2_F& Saved() const { return m_saved; }

private:
    ID2D1DeviceContext* m_context;
    D2D1_MATRIX_3X2_F m_saved;
};

// The brush and fake flags of a drawing effect: a solid brush of a specifier's colour (made on
// the context), otherwise the default brush.
struct RunStyle {
    ComPtr<ID2D1Brush> brush;
    bool fakeBold = false;
    bool fakeItalic = false;
    bool custom = false;
};

// A brush or an outline that could not be made for want of memory fails the callback instead of
// drawing the text in the default colour or leaving it out: the draw is not complete, and says so.
// Other failures keep the fallbacks (default brush, no fake-bold outline).
HRESULT OutOfMemoryOnly(HRESULT hr)
{
    return hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT StyleOf(const TextDrawingContext& context, IUnknown* effect, RunStyle& style)
{
    style.brush = context.DefaultBrush;
    ComPtr<CustomFormatSpecifier> specifier;
    *specifier.GetAddressOf() = CustomFormatSpecifier::FromDrawingEffect(effect);
    if (!specifier)
        return S_OK;
    style.custom = true;
    style.fakeBold = specifier->FakeBold != 0;
    style.fakeItalic = specifier->FakeItalic != 0;
    ComPtr<ID2D1SolidColorBrush> solid;
    const HRESULT hr = context.DeviceContext->CreateSolidColorBrush(&specifier->Color, nullptr, solid.GetAddressOf());
    if (SUCCEEDED(hr))
        style.brush = solid;
    return OutOfMemoryOnly(hr);
}

// A run drawn at the origin of the current transform: as it is, or for fake bold its outline
// stroked max(size x 0.035, 1) wide and then filled.
HRESULT DrawRun(ID2D1DeviceContext* context, const DWRITE_GLYPH_RUN& run, ID2D1Brush* brush,
                DWRITE_MEASURING_MODE measuringMode, bool fakeBold)
{
    if (!fakeBold) {
        context->DrawGlyphRun(D2D1_POINT_2F{0.0f, 0.0f}, &run, brush, measuringMode);
        return S_OK;
    }
    ComPtr<ID2D1Factory> factory;
    context->GetFactory(factory.GetAddressOf());
    ComPtr<ID2D1PathGeometry> outline;
    const HRESULT hr = d2d::GlyphRunOutline(factory.Get(), run, outline);
    if (FAILED(hr))
        return OutOfMemoryOnly(hr);
    context->DrawGeometry(outline.Get(), brush, std::max(run.fontEmSize * kFakeBoldStrokePerEm, 1.0f));
    context->FillGeometry(outline.Get(), brush);
    return S_OK;
}

// A rectangle of a decoration from (x, y) in the current transform.
HRESULT FillDecoration(const TextDrawingContext& context, IUnknown* effect, float x, float y, float width,
                       float thickness, bool fakeBoldFactor)
{
    RunStyle style;
    RETURN_IF_FAILED(StyleOf(context, effect, style));
    if (fakeBoldFactor && style.custom && style.fakeBold)
        thickness *= kFakeBoldUnderlineFactor;
    const D2D1_RECT_F rect = {x, y, x + width, y + thickness};
    context.DeviceContext->FillRectangle(&rect, style.brush.Get());
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CustomTextRenderer::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (riid == __uuidof(IDWriteTextRenderer) || riid == __uuidof(IDWritePixelSnapping) ||
        riid == __uuidof(IUnknown)) {
        *object = static_cast<IDWriteTextRenderer*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CustomTextRenderer::AddRef()
{
    return ++m_references;
}

ULONG STDMETHODCALLTYPE CustomTextRenderer::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::IsPixelSnappingDisabled(void*, BOOL* isDisabled)
{
    if (isDisabled == nullptr)
        return E_POINTER;
    *isDisabled = FALSE;
    return S_OK;
}

// Every method below that calls out (the device context, a drawing effect, the path, an inline
// object: none of them need be this library's) runs under ComGuard, so that an exception becomes
// the method's failure and never unwinds into DirectWrite's frames.

HRESULT STDMETHODCALLTYPE CustomTextRenderer::GetCurrentTransform(void* clientDrawingContext, DWRITE_MATRIX* transform)
{
    return ComGuard([&]() -> HRESULT {
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (transform == nullptr || context == nullptr || context->DeviceContext == nullptr)
            return E_INVALIDARG;
        D2D1_MATRIX_3X2_F current;
        context->DeviceContext->GetTransform(&current);
        *transform = DWRITE_MATRIX{current._11, current._12, current._21, current._22, current._31, current._32};
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::GetPixelsPerDip(void* clientDrawingContext, FLOAT* pixelsPerDip)
{
    return ComGuard([&]() -> HRESULT {
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (pixelsPerDip == nullptr || context == nullptr || context->DeviceContext == nullptr)
            return E_INVALIDARG;
        FLOAT dpiX = 0.0f, dpiY = 0.0f;
        context->DeviceContext->GetDpi(&dpiX, &dpiY);
        *pixelsPerDip = dpiX * kPixelsPerDipFactor;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::DrawGlyphRun(void* clientDrawingContext, FLOAT baselineOriginX,
                                                           FLOAT baselineOriginY, DWRITE_MEASURING_MODE measuringMode,
                                                           const DWRITE_GLYPH_RUN* glyphRun,
                                                           const DWRITE_GLYPH_RUN_DESCRIPTION* glyphRunDescription,
                                                           IUnknown* clientDrawingEffect)
{
    return ComGuard([&]() -> HRESULT {
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (context == nullptr || context->DeviceContext == nullptr || glyphRun == nullptr)
            return E_INVALIDARG;
        ID2D1DeviceContext* dc = context->DeviceContext;
        RunStyle style;
        RETURN_IF_FAILED(StyleOf(*context, clientDrawingEffect, style));

        const TransformRestorer restorer(dc);
        const D2D1_MATRIX_3X2_F& original = restorer.Saved();
        const D2D1_MATRIX_3X2_F slant = style.fakeItalic
                                            ? d2d::Skew(kFakeItalicAngle, 0.0f, D2D1_POINT_2F{0.0f, 0.0f})
                                            : D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

        if (context->PathGeometry == nullptr) {
            const D2D1_MATRIX_3X2_F placed =
                d2d::Multiply(d2d::Multiply(slant, Translation(baselineOriginX, baselineOriginY)), original);
            dc->SetTransform(&placed);
            return DrawRun(dc, *glyphRun, style.brush.Get(), measuringMode, style.fakeBold);
        }

        // Path mode: each group of glyphs sharing a cluster-map entry sits at its offset along the
        // path.
        ID2D1PathGeometry* path = context->PathGeometry;
        FLOAT pathLength = 0.0f;
        path->ComputeLength(nullptr, kPathFlatteningTolerance, &pathLength);
        const bool leftToRight = (glyphRun->bidiLevel & 1) == 0;
        const std::vector<float>* positions = context->CharacterPositions;
        const UINT64 first = static_cast<UINT64>(context->InlinePosition) +
                             (glyphRunDescription != nullptr ? glyphRunDescription->textPosition : 0);
        // Without an offset for the run's first character (past the n + 1 entries) nothing is drawn.
        if (positions == nullptr || first >= positions->size())
            return S_OK;
        float x = (*positions)[first];
        const UINT16* clusterMap = glyphRunDescription != nullptr ? glyphRunDescription->clusterMap : nullptr;
        const UINT32 mapLength = glyphRunDescription != nullptr ? glyphRunDescription->stringLength : 0;
        UINT32 i = 0;
        while (i < glyphRun->glyphCount) {
            // The group: glyph i and the following glyphs whose cluster-map entry (read at the
            // glyph's index, and only inside the map) equals glyph i's.
            UINT32 end = i + 1;
            if (clusterMap != nullptr && i < mapLength) {
                while (end < glyphRun->glyphCount && end < mapLength && clusterMap[end] == clusterMap[i])
                    ++end;
            }
            float advance = 0.0f;
            for (UINT32 g = i; g < end; ++g)
                advance += glyphRun->glyphAdvances != nullptr ? glyphRun->glyphAdvances[g] : 0.0f;
            const float middle = leftToRight ? x + advance / 2.0f : x - advance / 2.0f;
            if (middle > 0.0f && middle < pathLength) {
                D2D1_POINT_2F point{0.0f, 0.0f}, tangent{1.0f, 0.0f};
                path->ComputePointAtLength(middle, nullptr, kPathFlatteningTolerance, &point, &tangent);
                D2D1_MATRIX_3X2_F shifted = slant;
                shifted._31 += leftToRight ? -advance / 2.0f : advance / 2.0f;
                const D2D1_MATRIX_3X2_F turn = {tangent.x, tangent.y, -tangent.y, tangent.x, 0.0f, 0.0f};
                const D2D1_MATRIX_3X2_F placed = d2d::Multiply(
                    d2d::Multiply(d2d::Multiply(shifted, turn), Translation(point.x, point.y)), original);
                dc->SetTransform(&placed);
                DWRITE_GLYPH_RUN group = *glyphRun;
                group.glyphCount = end - i;
                group.glyphIndices = glyphRun->glyphIndices != nullptr ? glyphRun->glyphIndices + i : nullptr;
                group.glyphAdvances = glyphRun->glyphAdvances != nullptr ? glyphRun->glyphAdvances + i : nullptr;
                group.glyphOffsets = glyphRun->glyphOffsets != nullptr ? glyphRun->glyphOffsets + i : nullptr;
                RETURN_IF_FAILED(DrawRun(dc, group, style.brush.Get(), measuringMode, style.fakeBold));
            }
            x = leftToRight ? x + advance : x - advance;
            i = end;
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::DrawUnderline(void* clientDrawingContext, FLOAT baselineOriginX,
                                                            FLOAT baselineOriginY, const DWRITE_UNDERLINE* underline,
                                                            IUnknown* clientDrawingEffect)
{
    return ComGuard([&]() -> HRESULT {
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (context == nullptr || context->DeviceContext == nullptr || underline == nullptr)
            return E_INVALIDARG;
        if (context->PathGeometry != nullptr)
            return S_OK;
        return FillDecoration(*context, clientDrawingEffect, baselineOriginX, baselineOriginY + underline->offset,
                              underline->width, underline->thickness, true);
    });
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::DrawStrikethrough(void* clientDrawingContext, FLOAT baselineOriginX,
                                                                FLOAT baselineOriginY,
                                                                const DWRITE_STRIKETHROUGH* strikethrough,
                                                                IUnknown* clientDrawingEffect)
{
    return ComGuard([&]() -> HRESULT {
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (context == nullptr || context->DeviceContext == nullptr || strikethrough == nullptr)
            return E_INVALIDARG;
        return FillDecoration(*context, clientDrawingEffect, baselineOriginX,
                              baselineOriginY + strikethrough->offset, strikethrough->width,
                              strikethrough->thickness, false);
    });
}

HRESULT STDMETHODCALLTYPE CustomTextRenderer::DrawInlineObject(void* clientDrawingContext, FLOAT originX,
                                                               FLOAT originY, IDWriteInlineObject* inlineObject,
                                                               BOOL isSideways, BOOL isRightToLeft,
                                                               IUnknown* clientDrawingEffect)
{
    return ComGuard([&]() -> HRESULT {
        if (inlineObject == nullptr)
            return E_INVALIDARG;
        return inlineObject->Draw(clientDrawingContext, this, originX, originY, isSideways, isRightToLeft,
                                  clientDrawingEffect);
    });
}
