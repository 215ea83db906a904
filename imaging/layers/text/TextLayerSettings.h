// CTextLayerSettings: the settings of a text layer: its live DirectWrite layout with the text,
// the transform that places the text in the document, the render type with its layout box or
// path, a default character format and a "Renamed" value, and the caches the renderer fills (the
// black text brush with the device context it was made on, the path geometry, the characters'
// offsets along the path). It converts itself to and from CStringWithFormating and is saved as
// the element "TextLayerSetting" holding a "StringWithFormating" and a "Renamed".
//
// A settings object is held by a shared pointer and used by one thread at a time; it has no lock.
#pragma once

#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/layers/text/StringWithFormating.h"
#include "imaging/layers/text/TextLayoutHolder.h"

class CDirect2DContextWrapper;
namespace ostra {
class CXMLNode;
}

// The offsets along a path of the leading edges of a layout's characters, n + 1 entries (the
// last one the end of the text): cluster by cluster, each code unit of a cluster at the sum of
// the widths before it; then moved for the layout's text alignment (trailing by length minus the
// text's end, centred by half that). Emptied without a layout.
void ComputePathCharacterPositions(IDWriteTextLayout* layout, uint32_t count, float length,
                                   std::vector<float>& positions);

class CTextLayerSettings {
public:
    // A new text layer's settings: made with "Text" (whose measured size and centre stay), then
    // given the text of string resource 8902 of the imaging resources, empty when there is none.
    CTextLayerSettings();
    // A layout over the text (through the shared factory), the layout box set to the text's
    // measured size, the text transform a translation by half that size.
    explicit CTextLayerSettings(const std::wstring& text);
    CTextLayerSettings(const CTextLayerSettings&) = delete;
    CTextLayerSettings& operator=(const CTextLayerSettings&) = delete;

    // The virtual operations keep this order: the first five are those of the adjustment-layer
    // settings.
    virtual ~CTextLayerSettings();
    virtual uint32_t GetMajorVersion() const { return MajorVersion; }
    virtual uint32_t GetMinorVersion() const { return MinorVersion; }
    // True when the major versions are equal; nothing else is compared.
    virtual bool IsEqual(const CTextLayerSettings& other) const;
    // A copy with the source's text, paragraph properties and per-run formats as far as a model
    // read back from its layout carries them, its layout box (the layout's maximum size), text
    // transform, render type, path points, versions, "Renamed" and device context. The layer
    // transform, the default format, the transformed flag and the caches start fresh.
    virtual std::shared_ptr<CTextLayerSettings> Clone() const;
    // 31, the layer kind of a text layer.
    virtual int32_t GetType() const { return 31; }
    // Appends "TextLayerSetting" (version 1) with its "StringWithFormating" (none without a
    // layout) and "Renamed" to parent and returns it; null without a parent.
    virtual ostra::CXMLNode* WriteXmlNode(ostra::CXMLNode* parent) const;
    // Reads a "TextLayerSetting" element. False, with both versions 0 and nothing else read, for
    // another name or a version that is missing, malformed or above 1; otherwise the model read
    // from its "StringWithFormating" is applied even when that read reported false, and that
    // read's result is the answer.
    virtual bool ReadXmlNode(ostra::CXMLNode* node);

    std::wstring GetText() const;
    // The layout with one reference for the caller (null without one).
    Microsoft::WRL::ComPtr<IDWriteTextLayout> GetTextLayout() const;
    // The text's measured height and width: with trailing white space for the scaling render
    // type, without it for the others. 0 x 0 without a layout.
    D2D1_SIZE_F GetTextSize() const;
    // Keeps the size as given; the layout's maximum height becomes the height rounded up to a
    // whole number, then its maximum width the width rounded up.
    void SetLayoutSize(float width, float height);
    void SetTextAndLayout(const std::wstring& text, IDWriteTextLayout* layout);
    // The model of the layer read back from its layout, with the text transform, the default
    // format, the render type and the path points; empty without a layout.
    std::shared_ptr<CStringWithFormating> GetStringWithFormating() const;
    // Applies a model: a layout built from it (which may measure a version-1 model's size into
    // it), its text, transform, default format, layout size, render type and path. The box type
    // wraps (emergency break) from the top; the other types never wrap and sit at the bottom.
    void SetStringWithFormating(CStringWithFormating& model);

    // Draws the layer into a new transparent premultiplied B8G8R8A8 target bitmap of the
    // rectangle's size, the rectangle given in document pixels at the scale (above 1 counts as
    // 1): a layout point p lands at pixel (s x' - left, bottom - s y') with p' = p after
    // TextTransform and LayerTransform (the document's y axis points up). The box type is clipped
    // to its box, the path type follows its path. The device context's target, transform and
    // antialias mode are restored. 1 with the bitmap in output (also for an empty text); 0, output
    // unchanged, without a device context or when no bitmap can be made (an empty or oversized
    // rectangle among them), the failure logged. Drawing and flushing failures do not change the
    // result.
    int RenderLayerText(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        Microsoft::WRL::ComPtr<ID2D1Bitmap1>& output, float scale, const RECT& rect);

    uint32_t MajorVersion = 1;
    uint32_t MinorVersion = 0;
    D2D1_MATRIX_3X2_F TextTransform = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    // Applied after TextTransform when rendering; neither saved nor copied.
    D2D1_MATRIX_3X2_F LayerTransform = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::unique_ptr<CTextLayoutHolder> TextLayout;
    TextRenderType RenderType = TEXT_RENDER_TYPE_SCALING;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> TextBrush;  // opaque black, made on CachedDeviceContext
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> PathGeometry;  // built from PathPoints by the renderer
    std::vector<D2D1_POINT_2F> PathPoints;  // a start point, then three points per cubic segment
    std::vector<float> CharacterPositions;  // offsets of the characters' leading edges along the path
    uint32_t LayoutChanged = 1;             // the path geometry or the positions must be rebuilt
    float LayoutWidth = 0.0f;
    float LayoutHeight = 0.0f;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> CachedDeviceContext;
    FormatProps DefaultFormat;
    // The layer-stack manager's answer to whether the text layer is transformed; neither saved
    // nor copied.
    uint32_t IsTransformed = 0;
    uint32_t Renamed = 0;  // saved and restored, otherwise not interpreted
};
