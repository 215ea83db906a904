#include "imaging/layers/text/TextLayoutFormat.h"

#include <new>

HRESULT CreateBaseTextFormat(IDWriteFactory* factory, Microsoft::WRL::ComPtr<IDWriteTextFormat>& format)
{
    format.Reset();
    if (factory == nullptr)
        return E_POINTER;
    const HRESULT hr =
        factory->CreateTextFormat(L"Arial", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                  DWRITE_FONT_STRETCH_NORMAL, 132.0f, L"en-us", format.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        format.Reset();
        return hr;
    }
    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_FAR);
    return S_OK;
}

namespace {

// A name asked for by its length first, then into a buffer of that length and its terminator,
// cut at the first zero.
template <class LengthGetter, class NameGetter>
std::wstring ReadName(LengthGetter length, NameGetter name)
{
    UINT32 units = 0;
    if (FAILED(length(&units)))
        return std::wstring();
    std::wstring text(static_cast<size_t>(units) + 1, L'\0');
    if (FAILED(name(text.data(), units + 1)))
        return std::wstring();
    text.resize(text.find(L'\0'));
    return text;
}

}  // namespace

std::wstring ReadFontFamilyName(IDWriteTextLayout* layout, UINT32 position)
{
    return ReadName([&](UINT32* units) { return layout->GetFontFamilyNameLength(position, units); },
                    [&](WCHAR* buffer, UINT32 size) { return layout->GetFontFamilyName(position, buffer, size); });
}

std::wstring ReadLocaleName(IDWriteTextLayout* layout, UINT32 position)
{
    return ReadName([&](UINT32* units) { return layout->GetLocaleNameLength(position, units); },
                    [&](WCHAR* buffer, UINT32 size) { return layout->GetLocaleName(position, buffer, size); });
}
