// CStringWithFormating: the value form of a text layer's content: the text, the transform that
// places it, how it is laid out (render type, layout box, a Bezier path), the paragraph
// properties of the whole text, a default character format and the character ranges with their
// own formats and inline metadata objects. Saved as the element "StringWithFormating".
//
// Enumerations hold DirectWrite's numeric values; the XML carries the constants' names
// ("DWRITE_TEXT_ALIGNMENT_CENTER"), written from fixed tables and matched back exactly. A value
// outside its table is written as an empty text and is then not read back.
#pragma once

#include <d2d1.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostra {
class CXMLNode;
}
struct IDWriteFactory;
struct IDWriteTextLayout;

enum TextRenderType : uint32_t {
    TEXT_RENDER_TYPE_SCALING = 0,    // no wrapping; placed by the text's measured bounds
    TEXT_RENDER_TYPE_BOX = 1,        // wraps inside the layout box and is clipped to it
    TEXT_RENDER_TYPE_PATH = 2,       // the characters follow the path
    TEXT_RENDER_TYPE_ELLIPSE = 3,    // no wrapping; placed by the layout box
    TEXT_RENDER_TYPE_RECTANGLE = 4,  // as the ellipse
};

// The paragraph properties of the whole text (DirectWrite's values).
struct GlobalProps {
    uint32_t TextAlignment = 0;
    uint32_t ParagraphAlignment = 0;
    uint32_t WordWrapping = 0;
    uint32_t ReadingDirection = 0;
    uint32_t FlowDirection = 0;
    float TabStop = 0.0f;  // incremental tab stop
    uint32_t LineSpacingMethod = 0;
    float LineSpacing = 0.0f;
    float Baseline = 0.0f;
};

// A character format: the default format, and the format of an inline object.
struct FormatProps {
    std::wstring FontFamilyName;
    float FontSize = 100.0f;
    uint32_t FontWeight = 400;  // 1 to 999
    uint32_t FontStretch = 5;   // 1 to 9
    uint32_t FontStyle = 0;     // 0 normal, 1 oblique, 2 italic
    uint32_t HasUnderline = 0;
    uint32_t HasStrikethrough = 0;
    uint32_t HasCustomSpecifier = 0;  // the colour and the fake bold and italic are set
    D2D1_COLOR_F Color = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t HasFakeBold = 0;
    uint32_t HasFakeItalic = 0;
};

// The format of one range of UTF-16 code units, optionally replaced by an inline metadata object.
// The defaults are those of a range read from XML before its values.
struct RangeProps {
    uint32_t RangeStart = 0;
    uint32_t RangeLength = 0;
    std::wstring FontFamilyName;
    std::wstring LocaleName;
    float FontSize = 0.0f;
    uint32_t FontWeight = 400;
    uint32_t FontStretch = 5;
    uint32_t FontStyle = 0;
    uint32_t HasUnderline = 0;
    uint32_t HasStrikethrough = 0;
    uint32_t HasCustomSpecifier = 0;
    D2D1_COLOR_F Color = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t HasFakeBold = 0;
    uint32_t HasFakeItalic = 0;
    uint32_t IsInlineMetadata = 0;
    std::wstring TagString;    // the metadata tag of the inline object
    std::wstring ValueString;  // the text the inline object shows
};

class CStringWithFormating {
public:
    CStringWithFormating() = default;
    // The model read back from a layout: the text and the transform as given, the layout size
    // from the layout's maximum size, the paragraph properties from the layout, and one range per
    // run of equal font weight, the run's other properties taken from its first character (its
    // drawing effect when that is a CustomFormatSpecifier, its inline object when that is a
    // CInlineMetadataObject). The render type, the path and the default format keep their
    // defaults. Without a layout only the text and the transform are taken.
    CStringWithFormating(const std::wstring& text, IDWriteTextLayout* layout, const D2D1_MATRIX_3X2_F& transform);
    CStringWithFormating(const CStringWithFormating&) = default;
    CStringWithFormating& operator=(const CStringWithFormating&) = default;

    // The virtual operations keep this order.
    virtual ~CStringWithFormating() = default;
    // A deep copy of every field.
    virtual std::shared_ptr<CStringWithFormating> Clone() const;
    // Appends "StringWithFormating" (version 2.0, every child always present) to parent and
    // returns it; null, writing nothing, without a parent.
    virtual ostra::CXMLNode* ToXml(ostra::CXMLNode* parent) const;
    // Reads the first "StringWithFormating" child of parent. True only when the text, the
    // transform, (from version 2 on) the render type with the layout size, and the paragraph
    // properties were all read; a false result does not undo what was read.
    virtual bool FromXml(ostra::CXMLNode* parent);

    // A new layout of the text in the base format ("Arial", 400, normal, 5, 132.0, "en-us"),
    // LayoutWidth x LayoutHeight at most, with the paragraph properties (not the line spacing and
    // baseline) and every range's format, colour, fake flags and inline object. A version-1 model
    // without a layout size (both below 0.0001) is measured first and takes the size of its text
    // (width with trailing white space), stored here as well. The caller receives the one
    // reference; the output stays null when the format or the layout cannot be made.
    HRESULT CreateTextLayout(IDWriteTextLayout** layout, IDWriteFactory* factory);

    uint32_t MajorVersion = 2;
    uint32_t MinorVersion = 0;
    std::wstring Text;
    std::vector<RangeProps> Ranges;
    ::GlobalProps GlobalProps;
    D2D1_MATRIX_3X2_F Transform = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    TextRenderType RenderType = TEXT_RENDER_TYPE_SCALING;
    float LayoutWidth = 0.0f;
    float LayoutHeight = 0.0f;
    // A start point, then three points (two control points and the end) per cubic segment.
    std::vector<D2D1_POINT_2F> PathPoints;
    FormatProps DefaultFormat;
};
