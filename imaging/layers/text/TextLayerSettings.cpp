/*
 * Keeps a text layer's state as a live DirectWrite layout plus the placement, render type and path
 * around it, and converts that state to and from CStringWithFormating, the form used for XML and
 * copying. Loading goes from XML to a model and then through SetStringWithFormating, which builds
 * a new layout; saving reads a model back from the layout. Setters that affect the layout or path
 * set LayoutChanged, which tells the renderer to recompute its path offsets. A new layout must be
 * installed before the layout size is set, because the size is written into the layout held at
 * that moment.
 */
#include "imaging/layers/text/TextLayerSettings.h"

#include <cmath>

#include "core/WinUtils.h"
#include "imaging/develop/xml/XMLNodeHelpers.h"
#include "imaging/layers/text/DWriteFactory.h"

using Microsoft::WRL::ComPtr;
using ostra::CXMLNode;

namespace {

// The default text of a new text layer.
constexpr UINT kDefaultTextStringId = 8902;

}  // namespace

// The text is measured once the holder exists, and that measure becomes the layout size. The
// transform moves by half the size because rendering centres the text on (0, 0): a text of 120 x
// 40 gets the translation (60, 20), which puts its corner at the origin.
CTextLayerSettings::CTextLayerSettings(const std::wstring& text)
    : TextLayout(std::make_unique<CTextLayoutHolder>(GetDWriteFactory(), text))
{
    const D2D1_SIZE_F size = GetTextSize();
    SetLayoutSize(size.width, size.height);
    TextTransform = D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, size.width / 2.0f, size.height / 2.0f};
}

CTextLayerSettings::CTextLayerSettings() : CTextLayerSettings(L"Text")
{
    CStringW text;
    text.LoadString(g_hImagingResources, kDefaultTextStringId);
    TextLayout = std::make_unique<CTextLayoutHolder>(GetDWriteFactory(), text.str());
}

CTextLayerSettings::~CTextLayerSettings() = default;

bool CTextLayerSettings::IsEqual(const CTextLayerSettings& other) const
{
    return MajorVersion == other.MajorVersion;
}

std::wstring CTextLayerSettings::GetText() const
{
    return TextLayout ? TextLayout->Text() : std::wstring();
}

ComPtr<IDWriteTextLayout> CTextLayerSettings::GetTextLayout() const
{
    // The ComPtr adds a reference, so the caller may keep the layout after this object has
    // replaced its own.
    return ComPtr<IDWriteTextLayout>(TextLayout ? TextLayout->Layout() : nullptr);
}

D2D1_SIZE_F CTextLayerSettings::GetTextSize() const
{
    IDWriteTextLayout* layout = TextLayout ? TextLayout->Layout() : nullptr;
    DWRITE_TEXT_METRICS metrics = {};
    if (layout == nullptr || FAILED(layout->GetMetrics(&metrics)))
        return D2D1_SIZE_F{0.0f, 0.0f};
    // Trailing spaces count only in scaling mode, where the measured text itself defines the size;
    // the other modes use the width without them.
    const float width =
        RenderType == TEXT_RENDER_TYPE_SCALING ? metrics.widthIncludingTrailingWhitespace : metrics.width;
    return D2D1_SIZE_F{width, metrics.height};
}

// The fields keep the exact size while the layout gets whole numbers, rounded up so its limit is
// never below the requested size. A width of 120.3 stays 120.3 here but is 121 in the layout, and
// 121 is what a model read back from the layout reports.
void CTextLayerSettings::SetLayoutSize(float width, float height)
{
    LayoutWidth = width;
    LayoutHeight = height;
    if (IDWriteTextLayout* layout = TextLayout ? TextLayout->Layout() : nullptr) {
        layout->SetMaxHeight(std::ceil(height));
        layout->SetMaxWidth(std::ceil(width));
    }
    LayoutChanged = 1;
}

// Needs an existing TextLayout holder, which both constructors create.
void CTextLayerSettings::SetTextAndLayout(const std::wstring& text, IDWriteTextLayout* layout)
{
    TextLayout->SetText(text, layout);
    LayoutChanged = 1;
}

std::shared_ptr<CStringWithFormating> CTextLayerSettings::GetStringWithFormating() const
{
    IDWriteTextLayout* layout = TextLayout ? TextLayout->Layout() : nullptr;
    if (layout == nullptr)
        return nullptr;
    // The model's constructor can read only what the layout knows, so the default format, render
    // type and path are added by hand. Without a layout there is no model and the caller gets
    // null.
    auto model = std::make_shared<CStringWithFormating>(TextLayout->Text(), layout, TextTransform);
    model->DefaultFormat = DefaultFormat;
    model->RenderType = RenderType;
    model->PathPoints = PathPoints;
    return model;
}

void CTextLayerSettings::SetStringWithFormating(CStringWithFormating& model)
{
    ComPtr<IDWriteTextLayout> layout;
    // Runs first because it may write a measured size into a version-1 model, which SetLayoutSize
    // reads below. That is also why the model is not const.
    if (IDWriteFactory* factory = GetDWriteFactory())
        model.CreateTextLayout(layout.GetAddressOf(), factory);
    SetTextAndLayout(model.Text, layout.Get());
    TextTransform = model.Transform;
    DefaultFormat = model.DefaultFormat;
    SetLayoutSize(model.LayoutWidth, model.LayoutHeight);
    RenderType = model.RenderType;
    // The render type overrides the wrapping and paragraph alignment that came with the model: a
    // box wraps from its top edge, while the other types do not wrap and align to the far edge.
    // The held layout is null when none could be made.
    if (IDWriteTextLayout* held = TextLayout->Layout()) {
        if (RenderType == TEXT_RENDER_TYPE_BOX) {
            held->SetWordWrapping(DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
            held->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        } else {
            held->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
            held->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_FAR);
        }
    }
    PathPoints = model.PathPoints;
    // The old geometry belongs to the previous points; the next render builds a new one.
    PathGeometry.Reset();
    LayoutChanged = 1;
}

std::shared_ptr<CTextLayerSettings> CTextLayerSettings::Clone() const
{
    auto copy = std::make_shared<CTextLayerSettings>();
    copy->MajorVersion = MajorVersion;
    copy->MinorVersion = MinorVersion;
    copy->Renamed = Renamed;
    IDWriteFactory* factory = GetDWriteFactory();
    // Without a factory no layout can be built, so the copy carries only the versions and Renamed
    // besides its defaults.
    if (factory == nullptr)
        return copy;

    copy->TextLayout = std::make_unique<CTextLayoutHolder>(factory, L"Text");
    const std::wstring text = GetText();
    // The copy gets a layout rebuilt from a model, not a shared pointer, so later changes to one
    // layer's layout do not show in the other. The identity transform is only a filler: the real
    // one is copied directly below.
    CStringWithFormating model(text, TextLayout ? TextLayout->Layout() : nullptr,
                               D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    ComPtr<IDWriteTextLayout> layout;
    model.CreateTextLayout(layout.GetAddressOf(), factory);
    copy->TextLayout->SetText(text, layout.Get());
    copy->SetLayoutSize(model.LayoutWidth, model.LayoutHeight);

    copy->TextTransform = TextTransform;
    copy->RenderType = RenderType;
    copy->PathPoints = PathPoints;
    copy->CachedDeviceContext = CachedDeviceContext;
    // The path geometry is not copied, so the first render of the copy builds it from PathPoints
    // and computes the offsets.
    copy->LayoutChanged = 1;
    return copy;
}

CXMLNode* CTextLayerSettings::WriteXmlNode(CXMLNode* parent) const
{
    if (parent == nullptr)
        return nullptr;
    auto owned = std::make_unique<CXMLNode>(L"TextLayerSetting");
    // Taken before the move, because owned is null once the parent has the node.
    CXMLNode* element = owned.get();
    parent->AddChild(std::move(owned));
    WriteVersionAttribute(element, 1);
    // Without a layout the element is written with no text model inside, only the version and
    // Renamed.
    if (std::shared_ptr<CStringWithFormating> model = GetStringWithFormating())
        model->ToXml(element);
    AddChildInt(element, L"Renamed", static_cast<int32_t>(Renamed));
    return element;
}

bool CTextLayerSettings::ReadXmlNode(CXMLNode* node)
{
    // Cleared first, so a node that is refused leaves version 0.0 behind; the text and layout are
    // not touched in that case.
    MajorVersion = 0;
    MinorVersion = 0;
    if (node == nullptr || node->GetName() == nullptr || std::wstring(node->GetName()) != L"TextLayerSetting")
        return false;
    int32_t major = 0;
    int32_t minor = 0;
    // Major versions 0 and 1 are accepted; 2 and above are refused before anything else is read.
    if (ReadVersionAttribute(node, major, minor) == 0 || major < 0 || major > 1)
        return false;
    MajorVersion = static_cast<uint32_t>(major);
    MinorVersion = static_cast<uint32_t>(minor);

    CStringWithFormating model;
    const bool read = model.FromXml(node);
    int32_t renamed = 0;
    // A missing Renamed element keeps the current value.
    if (ReadChildInt(node, L"Renamed", renamed) != 0)
        Renamed = static_cast<uint32_t>(renamed);
    // Applied even when FromXml returned false, so the values it did read, and defaults for the
    // others, replace the current state. The return value tells the caller whether the model was
    // complete.
    SetStringWithFormating(model);
    return read;
}
