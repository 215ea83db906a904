// CStringWithFormating to and from a DirectWrite text layout.
#include "imaging/layers/text/StringWithFormating.h"

#include <dwrite.h>
#include <wrl/client.h>

#include <algorithm>
#include <new>

#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "imaging/layers/text/TextLayoutFormat.h"

using Microsoft::WRL::ComPtr;

namespace {

// The format an inline object of a range draws its value in.
FormatProps InlineFormatOf(const RangeProps& range)
{
    // Position, locale and the metadata strings have no field in FormatProps and stay behind. The
    // strings reach the inline object through its constructor instead.
    FormatProps format;
    format.FontFamilyName = range.FontFamilyName;
    format.FontSize = range.FontSize;
    format.FontWeight = range.FontWeight;
    format.FontStretch = range.FontStretch;
    format.FontStyle = range.FontStyle;
    format.HasUnderline = range.HasUnderline;
    format.HasStrikethrough = range.HasStrikethrough;
    format.HasCustomSpecifier = range.HasCustomSpecifier;
    format.Color = range.Color;
    format.HasFakeBold = range.HasFakeBold;
    format.HasFakeItalic = range.HasFakeItalic;
    return format;
}

// One range's format on the layout; the setters' failures do not stop the others.
void ApplyRange(IDWriteFactory* factory, IDWriteTextLayout* layout, const RangeProps& range)
{
    // Positions and lengths count UTF-16 code units, the unit DirectWrite uses as well, so the
    // stored numbers go in without conversion.
    const DWRITE_TEXT_RANGE where = {range.RangeStart, range.RangeLength};
    layout->SetFontFamilyName(range.FontFamilyName.c_str(), where);
    layout->SetFontWeight(static_cast<DWRITE_FONT_WEIGHT>(range.FontWeight), where);
    layout->SetFontStyle(static_cast<DWRITE_FONT_STYLE>(range.FontStyle), where);
    layout->SetFontStretch(static_cast<DWRITE_FONT_STRETCH>(range.FontStretch), where);
    layout->SetFontSize(range.FontSize, where);
    layout->SetUnderline(range.HasUnderline != 0, where);
    layout->SetStrikethrough(range.HasStrikethrough != 0, where);
    layout->SetLocaleName(range.LocaleName.c_str(), where);
    // With the flag clear, the colour and the two fake styles are ignored even if they hold
    // values, and the range gets no custom specifier here.
    if (range.HasCustomSpecifier != 0) {
        CustomFormatSpecifier::SetForegroundColor(layout, range.Color, where);
        CustomFormatSpecifier::SetFakeBold(layout, static_cast<int>(range.HasFakeBold), where);
        CustomFormatSpecifier::SetFakeItalic(layout, static_cast<int>(range.HasFakeItalic), where);
    }
    if (range.IsInlineMetadata != 0) {
        ComPtr<CInlineMetadataObject> object =
            new (std::nothrow) CInlineMetadataObject(factory, range.TagString, range.ValueString);
        if (object) {
            // The object draws its value with a format of its own, so it has to be given the
            // range's format. The setters above only style the characters it replaces.
            object->SetFormat(InlineFormatOf(range));
            layout->SetInlineObject(object.Get(), where);
        }
    }
}

}  // namespace

HRESULT CStringWithFormating::CreateTextLayout(IDWriteTextLayout** layout, IDWriteFactory* factory)
{
    if (layout == nullptr)
        return E_POINTER;
    *layout = nullptr;
    if (factory == nullptr)
        return E_POINTER;
    // Copying strings for the inline objects can throw. The exception ends here as an HRESULT, and
    // the ComPtrs release the half-built layout on the way out.
    try {
        ComPtr<IDWriteTextFormat> format;
        HRESULT hr = CreateBaseTextFormat(factory, format);
        if (FAILED(hr))
            return hr;
        ComPtr<IDWriteTextLayout> made;
        // The length is passed explicitly, so the text does not end at an embedded null character
        // and the range positions keep matching it.
        hr = factory->CreateTextLayout(Text.c_str(), static_cast<UINT32>(Text.size()), format.Get(), LayoutWidth,
                                       LayoutHeight, made.GetAddressOf());
        if (FAILED(hr))
            return hr;

        // The results of these setters are not checked. A value DirectWrite rejects leaves the
        // base format's setting in place and does not stop the layout from being made.
        made->SetTextAlignment(static_cast<DWRITE_TEXT_ALIGNMENT>(GlobalProps.TextAlignment));
        made->SetParagraphAlignment(static_cast<DWRITE_PARAGRAPH_ALIGNMENT>(GlobalProps.ParagraphAlignment));
        made->SetWordWrapping(static_cast<DWRITE_WORD_WRAPPING>(GlobalProps.WordWrapping));
        made->SetReadingDirection(static_cast<DWRITE_READING_DIRECTION>(GlobalProps.ReadingDirection));
        made->SetFlowDirection(static_cast<DWRITE_FLOW_DIRECTION>(GlobalProps.FlowDirection));
        made->SetIncrementalTabStop(GlobalProps.TabStop);

        // The ranges go on in list order, so where two overlap the later one wins: weight 700 on
        // units 0 to 4 followed by 400 on units 2 to 3 leaves 700 on 0, 1 and 4. This has to
        // happen before the measuring below, because fonts and sizes decide the text's extent.
        for (const RangeProps& range : Ranges)
            ApplyRange(factory, made.Get(), range);

        // Both sizes must be near zero: a model of 0 x 50 is not measured. The result goes into
        // the members because callers read the size from the model after this call, as
        // SetStringWithFormating does.
        if (MajorVersion == 1 && LayoutWidth < 0.0001f && LayoutHeight < 0.0001f) {
            DWRITE_TEXT_METRICS metrics = {};
            if (SUCCEEDED(made->GetMetrics(&metrics))) {
                LayoutWidth = metrics.widthIncludingTrailingWhitespace;
                LayoutHeight = metrics.height;
            }
        }
        // The layout was created with the sizes from before the measuring, so a measured model
        // needs its limits set again. For the others this repeats the same values.
        made->SetMaxHeight(LayoutHeight);
        made->SetMaxWidth(LayoutWidth);
        *layout = made.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

CStringWithFormating::CStringWithFormating(const std::wstring& text, IDWriteTextLayout* layout,
                                           const D2D1_MATRIX_3X2_F& transform)
    : Text(text), Transform(transform)
{
    // Without a layout the size stays 0 x 0 and Ranges stays empty.
    if (layout == nullptr)
        return;
    LayoutWidth = layout->GetMaxWidth();
    LayoutHeight = layout->GetMaxHeight();
    GlobalProps.TextAlignment = static_cast<uint32_t>(layout->GetTextAlignment());
    GlobalProps.ParagraphAlignment = static_cast<uint32_t>(layout->GetParagraphAlignment());
    GlobalProps.WordWrapping = static_cast<uint32_t>(layout->GetWordWrapping());
    GlobalProps.ReadingDirection = static_cast<uint32_t>(layout->GetReadingDirection());
    GlobalProps.FlowDirection = static_cast<uint32_t>(layout->GetFlowDirection());
    GlobalProps.TabStop = layout->GetIncrementalTabStop();
    DWRITE_LINE_SPACING_METHOD method = DWRITE_LINE_SPACING_METHOD_DEFAULT;
    FLOAT spacing = 0.0f;
    FLOAT baseline = 0.0f;
    // Read into locals first, so a failed call leaves the three fields at their zero defaults.
    if (SUCCEEDED(layout->GetLineSpacing(&method, &spacing, &baseline))) {
        GlobalProps.LineSpacingMethod = static_cast<uint32_t>(method);
        GlobalProps.LineSpacing = spacing;
        GlobalProps.Baseline = baseline;
    }

    // One range per run of equal weight, cut at the end of the text.
    const UINT64 length = Text.size();
    // DirectWrite's last run can reach far beyond the text, so the positions are 64-bit and start
    // plus length cannot wrap. For "Hello world" with a bold "world" the loop makes the ranges {0,
    // 6} with weight 400 and {6, 5} with weight 700, the second one cut at unit 11.
    UINT64 position = 0;
    while (position < length) {
        DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
        DWRITE_TEXT_RANGE run = {};
        // A failure ends the scan but keeps the ranges found so far; the rest of the text then has
        // no range.
        if (FAILED(layout->GetFontWeight(static_cast<UINT32>(position), &weight, &run)))
            break;
        UINT64 runEnd = static_cast<UINT64>(run.startPosition) + run.length;
        // A run that does not get past the current position would keep the loop in place forever,
        // so the rest of the text is taken as one run.
        if (runEnd <= position)
            runEnd = length;
        const UINT64 end = std::min(runEnd, length);
        RangeProps range;
        range.RangeStart = static_cast<uint32_t>(position);
        range.RangeLength = static_cast<uint32_t>(end - position);
        ReadCharacterFormatAt(layout, range.RangeStart, range);
        range.LocaleName = ReadLocaleName(layout, range.RangeStart);
        ComPtr<IDWriteInlineObject> inlineObject;
        // The call also succeeds for a character without an inline object and then gives null, so
        // the metadata pointer below, not the HRESULT, decides whether the range is marked.
        if (SUCCEEDED(layout->GetInlineObject(range.RangeStart, inlineObject.GetAddressOf()))) {
            // The returned pointer is stored straight into the ComPtr, which adds no reference of
            // its own but releases one when it goes out of scope.
            ComPtr<CInlineMetadataObject> metadata;
            *metadata.GetAddressOf() = CInlineMetadataObject::FromInlineObject(inlineObject.Get());
            if (metadata) {
                range.IsInlineMetadata = 1;
                range.TagString = metadata->GetTagString();
                range.ValueString = metadata->GetValueString();
            }
        }
        Ranges.push_back(std::move(range));
        position = end;
    }
}
