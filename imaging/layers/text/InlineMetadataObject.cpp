#include "imaging/layers/text/InlineMetadataObject.h"

#include <new>
#include <utility>
#include <vector>

#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "imaging/layers/text/TextLayoutFormat.h"
#include "platform/HResult.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWRITE_TEXT_RANGE kWholeText = {0, 0xFFFFFFFFu};

// A format over the whole text of a layout, colour and fake flags through specifiers when custom.
void ApplyFormat(IDWriteTextLayout* layout, const FormatProps& format)
{
    layout->SetFontSize(format.FontSize, kWholeText);
    layout->SetFontFamilyName(format.FontFamilyName.c_str(), kWholeText);
    layout->SetFontWeight(static_cast<DWRITE_FONT_WEIGHT>(format.FontWeight), kWholeText);
    layout->SetFontStyle(static_cast<DWRITE_FONT_STYLE>(format.FontStyle), kWholeText);
    layout->SetFontStretch(static_cast<DWRITE_FONT_STRETCH>(format.FontStretch), kWholeText);
    layout->SetUnderline(format.HasUnderline != 0, kWholeText);
    layout->SetStrikethrough(format.HasStrikethrough != 0, kWholeText);
    if (format.HasCustomSpecifier != 0) {
        CustomFormatSpecifier::SetForegroundColor(layout, format.Color, kWholeText);
        CustomFormatSpecifier::SetFakeBold(layout, static_cast<int>(format.HasFakeBold), kWholeText);
        CustomFormatSpecifier::SetFakeItalic(layout, static_cast<int>(format.HasFakeItalic), kWholeText);
    }
}

// Makes the layout exactly as high as its text.
void FitHeight(IDWriteTextLayout* layout)
{
    DWRITE_TEXT_METRICS metrics = {};
    if (SUCCEEDED(layout->GetMetrics(&metrics)))
        layout->SetMaxHeight(metrics.height);
}

// A layout of text in the base format, at most 1 x 1.
ComPtr<IDWriteTextLayout> MakeValueLayout(IDWriteFactory* factory, const std::wstring& text)
{
    ComPtr<IDWriteTextFormat> format;
    ComPtr<IDWriteTextLayout> layout;
    if (SUCCEEDED(CreateBaseTextFormat(factory, format)))
        factory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format.Get(), 1.0f, 1.0f,
                                  layout.GetAddressOf());
    return layout;
}

}  // namespace

CInlineMetadataObject::CInlineMetadataObject(IDWriteFactory* factory, std::wstring tag, std::wstring value)
    : m_factory(factory), m_tagString(std::move(tag)), m_valueString(std::move(value))
{
    if (m_factory != nullptr)
        m_layout = MakeValueLayout(m_factory, m_valueString);
}

CInlineMetadataObject* CInlineMetadataObject::FromInlineObject(IUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(__uuidof(CInlineMetadataObject), &found)))
        return nullptr;
    return static_cast<CInlineMetadataObject*>(static_cast<IDWriteInlineObject*>(found));
}

HRESULT STDMETHODCALLTYPE CInlineMetadataObject::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (riid == __uuidof(IDWriteInlineObject) || riid == __uuidof(CInlineMetadataObject) ||
        riid == __uuidof(IUnknown)) {
        *object = static_cast<IDWriteInlineObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CInlineMetadataObject::AddRef()
{
    return ++m_references;
}

ULONG STDMETHODCALLTYPE CInlineMetadataObject::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// Draw and GetMetrics call out and allocate: under ComGuard, nothing they throw reaches
// DirectWrite.
HRESULT STDMETHODCALLTYPE CInlineMetadataObject::Draw(void* clientDrawingContext, IDWriteTextRenderer* renderer,
                                                      FLOAT originX, FLOAT originY, BOOL, BOOL, IUnknown*)
{
    return ComGuard([&]() -> HRESULT {
        if (!m_layout)
            return E_UNEXPECTED;
        auto* context = static_cast<TextDrawingContext*>(clientDrawingContext);
        if (context != nullptr)
            context->InlinePosition = m_textPosition;
        const HRESULT hr = m_layout->Draw(clientDrawingContext, renderer, originX, originY);
        if (context != nullptr)
            context->InlinePosition = 0;
        return hr;
    });
}

HRESULT STDMETHODCALLTYPE CInlineMetadataObject::GetMetrics(DWRITE_INLINE_OBJECT_METRICS* metrics)
{
    if (metrics == nullptr)
        return E_POINTER;
    *metrics = DWRITE_INLINE_OBJECT_METRICS{};
    if (!m_layout)
        return S_OK;
    DWRITE_INLINE_OBJECT_METRICS measuredMetrics = {};
    const HRESULT guarded = ComGuard([&] {
        // An empty value still takes the room of one letter of its format, so that its line keeps
        // its height.
        ComPtr<IDWriteTextLayout> measured = m_layout;
        if (m_valueString.empty()) {
            ComPtr<IDWriteTextLayout> stand = MakeValueLayout(m_factory, L"T");
            if (stand) {
                ApplyFormat(stand.Get(), ReadFormat());
                FitHeight(stand.Get());
                measured = stand;
            }
        }
        DWRITE_TEXT_METRICS text = {};
        if (SUCCEEDED(measured->GetMetrics(&text))) {
            measuredMetrics.width = text.width;
            measuredMetrics.height = text.height;
        }
        std::vector<DWRITE_LINE_METRICS> lines(1);
        UINT32 count = 0;
        HRESULT hr = measured->GetLineMetrics(lines.data(), 1, &count);
        if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && count > 1) {
            lines.resize(count);
            hr = measured->GetLineMetrics(lines.data(), count, &count);
        }
        if (SUCCEEDED(hr) && count > 0)
            measuredMetrics.baseline = lines[0].baseline;
        measuredMetrics.supportsSideways = FALSE;
    });
    // A failed measure leaves the zero metrics: nothing half measured.
    if (SUCCEEDED(guarded))
        *metrics = measuredMetrics;
    return guarded;
}

HRESULT STDMETHODCALLTYPE CInlineMetadataObject::GetOverhangMetrics(DWRITE_OVERHANG_METRICS* overhangs)
{
    if (overhangs == nullptr)
        return E_POINTER;
    *overhangs = DWRITE_OVERHANG_METRICS{0.0f, 0.0f, 0.0f, 0.0f};
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CInlineMetadataObject::GetBreakConditions(DWRITE_BREAK_CONDITION* breakConditionBefore,
                                                                    DWRITE_BREAK_CONDITION* breakConditionAfter)
{
    if (breakConditionBefore != nullptr)
        *breakConditionBefore = DWRITE_BREAK_CONDITION_NEUTRAL;
    if (breakConditionAfter != nullptr)
        *breakConditionAfter = DWRITE_BREAK_CONDITION_NEUTRAL;
    return S_OK;
}

void CInlineMetadataObject::SetFormat(const FormatProps& format)
{
    if (!m_layout)
        return;
    ApplyFormat(m_layout.Get(), format);
    FitHeight(m_layout.Get());
}

FormatProps CInlineMetadataObject::ReadFormat() const
{
    FormatProps format;
    if (m_layout)
        ReadCharacterFormatAt(m_layout.Get(), 0, format);
    return format;
}
