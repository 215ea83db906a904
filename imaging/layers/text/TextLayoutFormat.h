// What the text-layer objects share when they make DirectWrite layouts and read formats back
// from them: the base text format and the reading of one position's character format.
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <string>

#include "imaging/layers/text/CustomFormatSpecifier.h"

// The base text format: family "Arial" from the system collection, weight 400, style normal,
// stretch 5, size 132.0, locale "en-us", then no word wrapping and paragraph alignment far.
// Failures of the two setters are not errors.
HRESULT CreateBaseTextFormat(IDWriteFactory* factory, Microsoft::WRL::ComPtr<IDWriteTextFormat>& format);

// The family or locale name at a position, whole (its length is asked first); empty when the
// layout does not answer.
std::wstring ReadFontFamilyName(IDWriteTextLayout* layout, UINT32 position);
std::wstring ReadLocaleName(IDWriteTextLayout* layout, UINT32 position);

// Fills a character format (FormatProps or RangeProps) from the layout at a position: family,
// weight, style, stretch, size, underline and strikethrough; colour (0, 0, 0, 1) and the custom
// and fake flags 0, then the values of the position's drawing effect when it is a
// CustomFormatSpecifier. A property the layout does not answer keeps the value it had.
template <class Props>
void ReadCharacterFormatAt(IDWriteTextLayout* layout, UINT32 position, Props& props)
{
    props.FontFamilyName = ReadFontFamilyName(layout, position);
    DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
    if (SUCCEEDED(layout->GetFontWeight(position, &weight)))
        props.FontWeight = static_cast<uint32_t>(weight);
    DWRITE_FONT_STYLE style = DWRITE_FONT_STYLE_NORMAL;
    if (SUCCEEDED(layout->GetFontStyle(position, &style)))
        props.FontStyle = static_cast<uint32_t>(style);
    DWRITE_FONT_STRETCH stretch = DWRITE_FONT_STRETCH_NORMAL;
    if (SUCCEEDED(layout->GetFontStretch(position, &stretch)))
        props.FontStretch = static_cast<uint32_t>(stretch);
    FLOAT size = 0.0f;
    if (SUCCEEDED(layout->GetFontSize(position, &size)))
        props.FontSize = size;
    BOOL underline = FALSE;
    if (SUCCEEDED(layout->GetUnderline(position, &underline)))
        props.HasUnderline = underline ? 1u : 0u;
    BOOL strikethrough = FALSE;
    if (SUCCEEDED(layout->GetStrikethrough(position, &strikethrough)))
        props.HasStrikethrough = strikethrough ? 1u : 0u;
    props.Color = D2D1_COLOR_F{0.0f, 0.0f, 0.0f, 1.0f};
    props.HasCustomSpecifier = 0;
    props.HasFakeBold = 0;
    props.HasFakeItalic = 0;
    Microsoft::WRL::ComPtr<IUnknown> effect;
    if (SUCCEEDED(layout->GetDrawingEffect(position, effect.GetAddressOf()))) {
        Microsoft::WRL::ComPtr<CustomFormatSpecifier> specifier;
        *specifier.GetAddressOf() = CustomFormatSpecifier::FromDrawingEffect(effect.Get());
        if (specifier) {
            props.HasCustomSpecifier = 1;
            props.Color = specifier->Color;
            props.HasFakeBold = static_cast<uint32_t>(specifier->FakeBold);
            props.HasFakeItalic = static_cast<uint32_t>(specifier->FakeItalic);
        }
    }
}
