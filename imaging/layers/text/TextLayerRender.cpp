// Rendering a text layer onto the Direct2D device context.
#include "imaging/layers/text/TextLayerSettings.h"

#include <wrl/client.h>

#include <algorithm>
#include <new>

#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/text/CustomTextRenderer.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "imaging/layers/text/TextLayoutHitTest.h"
#include "platform/d2d/Matrix.h"

using Microsoft::WRL::ComPtr;

namespace {

// The largest error, in the path's own units, allowed when the curve is approximated by straight
// lines to measure its length.
constexpr float kPathFlatteningTolerance = 0.25f;
constexpr D2D1_COLOR_F kTransparent = {0.0f, 0.0f, 0.0f, 0.0f};

// The failure to make the layer's bitmap, as the compositor's logs name it.
void ReportBitmapFailure(HRESULT hr)
{
    LogD2DError(hr, "TextLayerSettings", 503, "CTextLayerSettings::RenderLayerText");
    if (hr == E_NOINTERFACE)
        ShowGpuWarning();
}

// A hollow figure from the first point through a cubic segment per whole group of three points
// (an incomplete last group is left out), ended open. Null when the sink does not close.
ComPtr<ID2D1PathGeometry> BuildPath(ID2D1DeviceContext* context, const std::vector<D2D1_POINT_2F>& points)
{
    // Direct2D only draws geometry that comes from the same factory as the context, so the factory
    // is taken from the context.
    ComPtr<ID2D1Factory> factory;
    context->GetFactory(factory.GetAddressOf());
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (!factory || FAILED(factory->CreatePathGeometry(path.GetAddressOf())) || FAILED(path->Open(sink.GetAddressOf())))
        return nullptr;
    // Reads points[0] unchecked; RenderLayerText calls this only with at least two points.
    sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_HOLLOW);
    // With 8 points the segments start at i = 1 and i = 4 and use points 1 to 6; at i = 7 the test
    // 9 < 8 fails and point 7 is left out.
    for (size_t i = 1; i + 2 < points.size(); i += 3) {
        const D2D1_BEZIER_SEGMENT segment = {points[i], points[i + 1], points[i + 2]};
        sink->AddBezier(&segment);
    }
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
    // The sink's drawing calls return nothing, so an error in one of them first shows here.
    if (FAILED(sink->Close()))
        return nullptr;
    return path;
}

// The width of the last character of positive width (0 when there is none).
float LastPositiveWidth(IDWriteTextLayout* layout, uint32_t length)
{
    // Counts down from length - 1 to 0 and skips characters without width, such as a line break at
    // the end. A length of 0 never enters the loop.
    for (uint32_t position = length; position-- > 0;) {
        DWRITE_HIT_TEST_METRICS metrics = {};
        FLOAT x = 0.0f, y = 0.0f;
        if (SUCCEEDED(HitTestTextPosition(layout, position, FALSE, &x, &y, &metrics)) && metrics.width > 0.0f)
            return metrics.width;
    }
    return 0.0f;
}

// Tells every inline metadata object of the layout its position in the text.
void PlaceInlineObjects(IDWriteTextLayout* layout)
{
    // Steps from run to run and not from character to character. The last run can extend to the
    // end of the 32-bit range, so a 64-bit position lets the sum pass the limit and end the loop
    // instead of wrapping to 0.
    UINT64 position = 0;
    while (position < 0xFFFFFFFFu) {
        ComPtr<IDWriteInlineObject> object;
        DWRITE_TEXT_RANGE run = {};
        // A run of length 0 would not advance the position, so it ends the walk just as a failure
        // does.
        if (FAILED(layout->GetInlineObject(static_cast<UINT32>(position), object.GetAddressOf(), &run)) ||
            run.length == 0)
            break;
        ComPtr<CInlineMetadataObject> metadata;
        *metadata.GetAddressOf() = CInlineMetadataObject::FromInlineObject(object.Get());
        if (metadata)
            metadata->SetTextPosition(static_cast<uint32_t>(position));
        position += run.length;
    }
}

}  // namespace

// Fills positions with count + 1 offsets along the path: entry i is where code unit i starts, and
// the last entry is the end of the text. The offsets are summed from the cluster widths and then
// shifted to follow the text alignment within length. Widths of 10, 20 and 30 give 0, 10, 30, 60;
// centred on a path of length 100 they move by (100 - 60) * 0.5 = 20 and become 20, 30, 50, 80. A
// null layout empties the vector.
void ComputePathCharacterPositions(IDWriteTextLayout* layout, uint32_t count, float length,
                                   std::vector<float>& positions)
{
    if (layout == nullptr) {
        positions.clear();
        return;
    }
    positions.assign(static_cast<size_t>(count) + 1, 0.0f);
    float x = 0.0f;
    UINT64 position = 0;
    // Runs up to and including count, so the position after the last character is asked for too
    // and the final entry gets the total width.
    while (position <= count) {
        DWRITE_HIT_TEST_METRICS metrics = {};
        FLOAT pointX = 0.0f, pointY = 0.0f;
        if (FAILED(HitTestTextPosition(layout, static_cast<UINT32>(position), FALSE, &pointX, &pointY, &metrics)))
            break;
        // A cluster without length marks the end of the text. Its offset is stored and the loop
        // stops, since the position could not advance any more.
        if (metrics.length == 0) {
            if (metrics.textPosition <= count)
                positions[metrics.textPosition] = x;
            break;
        }
        // All code units of a cluster share its start offset, so both halves of a surrogate pair
        // land on the same point of the path.
        for (UINT64 unit = metrics.textPosition; unit < UINT64(metrics.textPosition) + metrics.length && unit <= count;
             ++unit)
            positions[unit] = x;
        // Only widths are added up. The hit-test point is ignored because it already contains the
        // layout's own alignment, which is applied separately below for the path's length.
        x += metrics.width;
        position = UINT64(metrics.textPosition) + metrics.length;
    }
    // Leading and justified text starts at the beginning of the path. Text longer than the path
    // gives a negative shift: a width of 120 on a length of 100 starts at -20 when trailing and at
    // -10 when centred.
    const DWRITE_TEXT_ALIGNMENT alignment = layout->GetTextAlignment();
    float shift = 0.0f;
    if (alignment == DWRITE_TEXT_ALIGNMENT_TRAILING)
        shift = length - positions[count];
    else if (alignment == DWRITE_TEXT_ALIGNMENT_CENTER)
        shift = (length - positions[count]) * 0.5f;
    if (shift != 0.0f) {
        for (float& offset : positions)
            offset += shift;
    }
}

// Draws the text into a new bitmap of rect's size and returns 1 with the bitmap in output. It
// returns 0 and leaves output as it was when there is no device context or the bitmap cannot be
// made. The context's target, transform and antialias mode are put back before returning, because
// the context is shared with the caller.
int CTextLayerSettings::RenderLayerText(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                        ComPtr<ID2D1Bitmap1>& output, float scale, const RECT& rect)
{
    ComPtr<ID2D1DeviceContext> dc;
    if (context)
        context->GetDeviceContext(dc);
    if (!dc)
        return 0;

    // A rectangle without area, or larger than the context can hold, makes no bitmap.
    const INT64 width = INT64(rect.right) - rect.left;
    // Subtracting in 64 bits keeps extreme rectangle edges from overflowing before the range
    // check.
    const INT64 height = INT64(rect.bottom) - rect.top;
    const INT64 largest = dc->GetMaximumBitmapSize();
    ComPtr<ID2D1Bitmap1> bitmap;
    // Preset so that a rejected size takes the same failure path as a failed CreateBitmap.
    HRESULT hr = E_INVALIDARG;
    if (width > 0 && height > 0 && width <= largest && height <= largest) {
        const D2D1_BITMAP_PROPERTIES1 properties = {
            {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 0.0f, 0.0f, D2D1_BITMAP_OPTIONS_TARGET,
            nullptr};
        hr = dc->CreateBitmap(D2D1_SIZE_U{UINT32(width), UINT32(height)}, nullptr, 0, &properties,
                              bitmap.GetAddressOf());
    }
    if (FAILED(hr) || !bitmap) {
        ReportBitmapFailure(FAILED(hr) ? hr : E_FAIL);
        return 0;
    }

    ComPtr<ID2D1Image> previousTarget;
    dc->GetTarget(previousTarget.GetAddressOf());
    IDWriteTextLayout* layout = TextLayout ? TextLayout->Layout() : nullptr;
    const std::wstring text = GetText();
    // Nothing to draw still counts as success: the caller gets a fully transparent bitmap. The
    // transform and antialias mode have not been touched yet, so only the target is restored.
    if (text.empty() || layout == nullptr) {
        dc->SetTarget(bitmap.Get());
        dc->Clear(&kTransparent);
        dc->SetTarget(previousTarget.Get());
        output = bitmap;
        return 1;
    }

    const float w = LayoutWidth;
    const float h = LayoutHeight;
    // The text is drawn around the point (0, 0), which the transforms then place. A 200 x 60
    // layout starts at (-100, -30).
    D2D1_POINT_2F origin = {-w / 2.0f, -h / 2.0f};
    // Alignment can move the measured text away from the layout's corner. With a left offset of 15
    // the origin of that layout becomes -115, so the text itself begins at -100.
    if (RenderType == TEXT_RENDER_TYPE_SCALING) {
        DWRITE_TEXT_METRICS metrics = {};
        layout->GetMetrics(&metrics);
        origin.x -= metrics.left;
        origin.y -= metrics.top;
    }
    // The text is scaled down with the layer but not up: a scale of 2 draws as 1.
    const float s = std::min(scale, 1.0f);

    // A brush belongs to the device it was made on, so a change of context drops it.
    if (dc.Get() != CachedDeviceContext.Get()) {
        TextBrush.Reset();
        CachedDeviceContext = dc;
    }
    // This also covers a clone, which receives the cached context but no brush.
    if (!TextBrush) {
        const D2D1_COLOR_F black = {0.0f, 0.0f, 0.0f, 1.0f};
        dc->CreateSolidColorBrush(&black, nullptr, TextBrush.GetAddressOf());
    }

    ComPtr<CustomTextRenderer> renderer = new (std::nothrow) CustomTextRenderer();
    const D2D1_ANTIALIAS_MODE previousAntialias = dc->GetAntialiasMode();
    D2D1_MATRIX_3X2_F previousTransform;
    dc->GetTransform(&previousTransform);
    dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    dc->SetTarget(bitmap.Get());
    dc->Clear(&kTransparent);

    const D2D1_MATRIX_3X2_F p = d2d::Multiply(TextTransform, LayerTransform);
    // Maps layer coordinates with y pointing up to bitmap pixels with y pointing down: x becomes s
    // * x - left and y becomes bottom - s * y. With s = 1 and a rect of left 10, top 20, right
    // 110, bottom 100, the point (60, 30) lands on pixel (50, 70).
    const D2D1_MATRIX_3X2_F placed = {s * p._11,
                                      -s * p._12,
                                      s * p._21,
                                      -s * p._22,
                                      s * p._31 - float(rect.left),
                                      float(rect.bottom - rect.top) + float(rect.top) - s * p._32};
    dc->SetTransform(&placed);

    // The geometry is kept between renders, and SetStringWithFormating drops it when the points
    // are replaced. A newly built path can have another length, so the flag forces the character
    // offsets to be computed again.
    if (!PathGeometry) {
        LayoutChanged = 1;
        if (RenderType == TEXT_RENDER_TYPE_PATH && PathPoints.size() >= 2)
            PathGeometry = BuildPath(dc.Get(), PathPoints);
    }

    TextDrawingContext drawing;
    drawing.DeviceContext = dc.Get();
    drawing.DefaultBrush = TextBrush.Get();

    // When the path could not be built, the text is drawn straight, as in the modes without a
    // path.
    if (RenderType == TEXT_RENDER_TYPE_PATH && PathGeometry) {
        // Measuring the path and hit-testing each cluster is repeated only after the text, the
        // layout size or the path was set. The flag stays set in other modes until a path is
        // drawn.
        if (LayoutChanged != 0) {
            FLOAT length = 0.0f;
            PathGeometry->ComputeLength(nullptr, kPathFlatteningTolerance, &length);
            ComputePathCharacterPositions(layout, static_cast<uint32_t>(text.size()), length, CharacterPositions);
            LayoutChanged = 0;
        }
        drawing.PathGeometry = PathGeometry.Get();
        drawing.CharacterPositions = &CharacterPositions;
        PlaceInlineObjects(layout);
    }

    const bool clipped = RenderType == TEXT_RENDER_TYPE_BOX;
    if (clipped) {
        const float widest = LastPositiveWidth(layout, static_cast<uint32_t>(text.size()));
        // The clip is exact at top and bottom but one character width wider on both sides: a 200 x
        // 60 box with a last width of 12 is clipped to x from -112 to 112 and y from -30 to 30.
        // The bounds are in text space, so the clip turns and scales with the text.
        const D2D1_LAYER_PARAMETERS1 parameters = {D2D1_RECT_F{-w / 2.0f - widest, -h / 2.0f, w / 2.0f + widest, h / 2.0f},
                                                   nullptr,
                                                   D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                                   D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
                                                   1.0f,
                                                   nullptr,
                                                   D2D1_LAYER_OPTIONS1_NONE};
        dc->PushLayer(&parameters, nullptr);
    }
    // If the renderer could not be allocated, the bitmap stays transparent, but the layer is still
    // popped and the state restored.
    if (renderer)
        layout->Draw(&drawing, renderer.Get(), origin.x, origin.y);
    dc->Flush(nullptr, nullptr);
    if (clipped)
        dc->PopLayer();

    dc->SetTarget(previousTarget.Get());
    dc->SetTransform(&previousTransform);
    dc->SetAntialiasMode(previousAntialias);
    output = bitmap;
    return 1;
}
