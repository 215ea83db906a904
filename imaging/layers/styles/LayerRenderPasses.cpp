#include "imaging/layers/styles/LayerRenderPasses.h"

#include <cmath>

#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr D2D1_COLOR_F kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
constexpr D2D1_MATRIX_3X2_F kIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// Puts the device context's target back when it goes, and its drawing transform when asked to
// keep that as well.
class SavedDrawingState {
public:
    explicit SavedDrawingState(ID2D1DeviceContext* context) : m_context(context)
    {
        m_context->GetTarget(m_target.GetAddressOf());
    }
    ~SavedDrawingState()
    {
        if (m_keepsTransform)
            m_context->SetTransform(&m_transform);
        m_context->SetTarget(m_target.Get());
    }
    SavedDrawingState(const SavedDrawingState&) = delete;
    SavedDrawingState& operator=(const SavedDrawingState&) = delete;

    void KeepTransform()
    {
        m_context->GetTransform(&m_transform);
        m_keepsTransform = true;
    }
    void RestoreTransform()
    {
        if (m_keepsTransform)
            m_context->SetTransform(&m_transform);
        m_keepsTransform = false;
    }

private:
    ID2D1DeviceContext* m_context;
    ComPtr<ID2D1Image> m_target;
    D2D1_MATRIX_3X2_F m_transform = kIdentity;
    bool m_keepsTransform = false;
};

// A bitmap of the wrapper's pool (or not) that goes back to it when the holder is done with it.
class HeldBitmap {
public:
    explicit HeldBitmap(CDirect2DContextWrapper& wrapper) : m_wrapper(wrapper) {}
    ~HeldBitmap() { m_wrapper.ReleaseBitmap(m_bitmap); }
    HeldBitmap(const HeldBitmap&) = delete;
    HeldBitmap& operator=(const HeldBitmap&) = delete;

    bool Take(D2D1_SIZE_U size, DXGI_FORMAT format, bool pooled)
    {
        m_wrapper.ReleaseBitmap(m_bitmap);
        m_wrapper.GetBlankD2DBitmap(m_bitmap, size, format, pooled);
        return m_bitmap != nullptr;
    }
    // Gives the bitmap to the caller instead of back to the pool.
    ComPtr<ID2D1Bitmap1> Detach() { return std::move(m_bitmap); }
    // Hands this bitmap back and holds the other's from now on.
    void ReplaceWith(HeldBitmap& other)
    {
        m_wrapper.ReleaseBitmap(m_bitmap);
        m_bitmap = other.Detach();
    }
    ID2D1Bitmap1* Get() const { return m_bitmap.Get(); }

private:
    CDirect2DContextWrapper& m_wrapper;
    ComPtr<ID2D1Bitmap1> m_bitmap;
};

// The size of a bitmap, each side truncated to an integer.
D2D1_SIZE_U TruncatedSize(ID2D1Bitmap* bitmap)
{
    const D2D1_SIZE_F size = bitmap->GetSize();
    return D2D1_SIZE_U{static_cast<UINT32>(size.width), static_cast<UINT32>(size.height)};
}

ComPtr<ID2D1Effect> MakeOn(ID2D1DeviceContext* context, REFCLSID clsid, ID2D1Image* source)
{
    ComPtr<ID2D1Effect> effect;
    if (FAILED(context->CreateEffect(clsid, effect.GetAddressOf())))
        return nullptr;
    effect->SetInput(0, source, TRUE);
    return effect;
}

template <class T>
void Set(const ComPtr<ID2D1Effect>& effect, UINT32 index, const T& value)
{
    if (effect != nullptr)
        effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

ComPtr<ID2D1Image> Output(const ComPtr<ID2D1Effect>& effect)
{
    ComPtr<ID2D1Image> output;
    if (effect != nullptr)
        effect->GetOutput(output.GetAddressOf());
    return output;
}

// The image through a Scale effect by (r, r) with high-quality cubic interpolation.
ComPtr<ID2D1Image> Scaled(ID2D1DeviceContext* context, ID2D1Image* image, float r)
{
    ComPtr<ID2D1Effect> scale = MakeOn(context, CLSID_D2D1Scale, image);
    Set(scale, D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{r, r});
    Set(scale, D2D1_SCALE_PROP_INTERPOLATION_MODE, static_cast<UINT32>(D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC));
    return Output(scale);
}

ComPtr<ID2D1Image> Premultiplied(ID2D1DeviceContext* context, ID2D1Image* image)
{
    return Output(MakeOn(context, CLSID_D2D1Premultiply, image));
}

// An image brush over the source rectangle, clamped in x and y, linear, with the opacity.
ComPtr<ID2D1ImageBrush> Brush(ID2D1DeviceContext* context, ID2D1Image* image, const D2D1_RECT_F& source,
                              float opacity)
{
    const D2D1_IMAGE_BRUSH_PROPERTIES properties{source, D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                 D2D1_INTERPOLATION_MODE_LINEAR};
    ComPtr<ID2D1ImageBrush> brush;
    if (FAILED(context->CreateImageBrush(image, &properties, nullptr, brush.GetAddressOf())))
        return nullptr;
    brush->SetOpacity(opacity);
    return brush;
}

void FillRectangle(ID2D1DeviceContext* context, const D2D1_RECT_F& rectangle, ID2D1Brush* brush)
{
    if (brush != nullptr)
        context->FillRectangle(&rectangle, brush);
}

// FillOpacityMask with aliased edges, the antialias mode set back to per-primitive afterwards.
void FillMaskAliased(ID2D1DeviceContext* context, ID2D1Bitmap* mask, ID2D1Brush* brush, const D2D1_RECT_F* destination,
                     const D2D1_RECT_F* source)
{
    context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    if (brush != nullptr)
        context->FillOpacityMask(mask, brush, destination, source);
    context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
}

// The mask feather in whole pixels: trunc(feather x scale), 0 when that is not above 0.
uint32_t FeatherRadius(float feather)
{
    const float whole = std::trunc(feather);
    return whole > 0.0f && whole < 4294967296.0f ? static_cast<uint32_t>(whole) : 0u;
}

// A new bitmap of the size in the format (not pooled) holding the image drawn at the origin,
// linear and source-over, after a clear to transparent; the target is put back.
ComPtr<ID2D1Bitmap1> DrawIntoNewBitmap(CDirect2DContextWrapper& wrapper, ID2D1Image* image, D2D1_SIZE_U size,
                                       DXGI_FORMAT format)
{
    ComPtr<ID2D1Bitmap1> bitmap;
    wrapper.GetBlankD2DBitmap(bitmap, size, format, false);
    ComPtr<ID2D1DeviceContext> context;
    wrapper.GetDeviceContext(context);
    if (bitmap == nullptr || context == nullptr)
        return nullptr;
    SavedDrawingState saved(context.Get());
    context->SetTarget(bitmap.Get());
    context->Clear(&kTransparent);
    if (image != nullptr)
        context->DrawImage(image, nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    return bitmap;
}

}  // namespace

ComPtr<ID2D1Bitmap1> BlurMaskBitmap(const ComPtr<ID2D1Bitmap1>& bitmap,
                                    const std::shared_ptr<CDirect2DContextWrapper>& context, uint32_t radius)
{
    if (bitmap == nullptr || context == nullptr)
        return nullptr;
    if (radius == 0)
        return bitmap;
    ComPtr<ID2D1DeviceContext> dc;
    context->GetDeviceContext(dc);
    if (dc == nullptr)
        return nullptr;
    ComPtr<ID2D1Effect> blur = MakeOn(dc.Get(), CLSID_D2D1GaussianBlur, bitmap.Get());
    Set(blur, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, static_cast<float>(radius));
    Set(blur, D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, static_cast<UINT32>(D2D1_BORDER_MODE_HARD));
    return DrawIntoNewBitmap(*context, Output(blur).Get(), TruncatedSize(bitmap.Get()), DXGI_FORMAT_A8_UNORM);
}

ComPtr<ID2D1Bitmap1> TransformBitmap(const ComPtr<ID2D1Bitmap1>& bitmap,
                                     const std::shared_ptr<CDirect2DContextWrapper>& context,
                                     const D2D1_MATRIX_3X2_F& transform, DXGI_FORMAT format)
{
    if (bitmap == nullptr || context == nullptr)
        return nullptr;
    ComPtr<ID2D1DeviceContext> dc;
    context->GetDeviceContext(dc);
    if (dc == nullptr)
        return nullptr;
    ComPtr<ID2D1Effect> affine = MakeOn(dc.Get(), CLSID_D2D12DAffineTransform, bitmap.Get());
    Set(affine, D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, transform);
    return DrawIntoNewBitmap(*context, Output(affine).Get(), TruncatedSize(bitmap.Get()), format);
}

ComPtr<ID2D1Bitmap1> RenderMaskedBitmap(const ComPtr<ID2D1Bitmap1>& bitmap,
                                        const std::shared_ptr<CDirect2DContextWrapper>& context,
                                        const ComPtr<ID2D1Bitmap1>& mask, D2D1_SIZE_U size, float opacity,
                                        const D2D1_MATRIX_3X2_F* transform, int32_t premultiplied, float feather)
{
    if (bitmap == nullptr || context == nullptr)
        return nullptr;
    ComPtr<ID2D1DeviceContext> dc;
    context->GetDeviceContext(dc);
    const D2D1_SIZE_U bitmapSize = TruncatedSize(bitmap.Get());
    // The mask's scale is taken against the bitmap's width; a bitmap without pixels has none.
    if (dc == nullptr || bitmapSize.width == 0 || bitmapSize.height == 0)
        return nullptr;
    HeldBitmap target(*context);
    if (!target.Take(size, DXGI_FORMAT_B8G8R8A8_UNORM, false))
        return nullptr;
    SavedDrawingState saved(dc.Get());
    dc->SetTarget(target.Get());
    dc->Clear(&kTransparent);

    ComPtr<ID2D1Image> image = bitmap;
    float r = 1.0f;
    D2D1_SIZE_U maskSize{0, 0};
    if (mask != nullptr) {
        maskSize = TruncatedSize(mask.Get());
        r = static_cast<float>(maskSize.width) / static_cast<float>(bitmapSize.width);
        if (r < 1.0f)
            image = Scaled(dc.Get(), bitmap.Get(), r);
    }
    const D2D1_RECT_F source{0.0f, 0.0f, std::trunc(r * static_cast<float>(bitmapSize.width)),
                             std::trunc(r * static_cast<float>(bitmapSize.height))};
    if (premultiplied == 0)
        image = Premultiplied(dc.Get(), image.Get());
    const ComPtr<ID2D1ImageBrush> brush = Brush(dc.Get(), image.Get(), source, opacity);

    // The mask is blurred before the drawing transform is set: the blur draws too.
    ComPtr<ID2D1Bitmap1> m = mask;
    if (mask != nullptr && feather > 0.0f) {
        m = BlurMaskBitmap(mask, context, FeatherRadius(feather));
        if (m == nullptr)
            return nullptr;
    }
    saved.KeepTransform();
    dc->SetTransform(transform != nullptr ? transform : &kIdentity);
    if (mask == nullptr) {
        FillRectangle(dc.Get(), D2D1_RECT_F{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)},
                      brush.Get());
    } else {
        if (r > 1.0f) {
            const D2D1_SIZE_U t = TruncatedSize(target.Get());
            const D2D1_RECT_F destination{0.0f, 0.0f, static_cast<float>(t.width), static_cast<float>(t.height)};
            const D2D1_RECT_F from{0.0f, 0.0f, static_cast<float>(maskSize.width), static_cast<float>(maskSize.height)};
            FillMaskAliased(dc.Get(), m.Get(), brush.Get(), &destination, &from);
        } else {
            FillMaskAliased(dc.Get(), m.Get(), brush.Get(), nullptr, nullptr);
        }
    }
    saved.RestoreTransform();
    return target.Detach();
}

ComPtr<ID2D1Bitmap1> RenderLayerEffects(const LayerRenderRequest& request)
{
    const std::shared_ptr<CAdjustmentLayerEffectChain>& chain = request.adjustmentChain;
    // Without a layer bitmap only a chain with effects gives the brush an image.
    const bool drawsChain = chain != nullptr && !chain->m_vecEffects.empty();
    if (request.context == nullptr || request.background == nullptr ||
        (request.layerBitmap == nullptr && !drawsChain))
        return nullptr;
    CDirect2DContextWrapper& wrapper = *request.context;
    ComPtr<ID2D1DeviceContext> dc;
    wrapper.GetDeviceContext(dc);
    if (dc == nullptr)
        return nullptr;

    // Sizes.
    const D2D1_SIZE_U background = TruncatedSize(request.background.Get());
    const LONG regionWidth = request.region.right - request.region.left;
    const LONG regionHeight = request.region.bottom - request.region.top;
    const int64_t W = request.regionValid != 0 ? regionWidth : static_cast<int64_t>(background.width);
    const int64_t H = request.regionValid != 0 ? regionHeight : static_cast<int64_t>(background.height);
    if (background.width == 0 || background.height == 0 || W <= 0 || H <= 0)
        return nullptr;
    D2D1_SIZE_U layer{static_cast<UINT32>(W), static_cast<UINT32>(H)};
    if (chain == nullptr)
        layer = TruncatedSize(request.layerBitmap.Get());
    const bool needsRescale = request.layerBitmap != nullptr && (request.storedSize.width != request.fullSize.width ||
                                                                 request.storedSize.height != request.fullSize.height);
    const bool rescalesLayer = needsRescale && request.regionValid != 0 && request.keepLayerSize == 0;
    if (rescalesLayer && request.storedSize.width == 0)
        return nullptr;

    // A, the layer image, and B, the result.
    const DXGI_FORMAT format = request.background->GetPixelFormat().format;
    HeldBitmap a(wrapper);
    HeldBitmap b(wrapper);
    if (!a.Take(request.cropToRegion != 0 ? layer : background, format, request.usePool != 0) ||
        !b.Take(D2D1_SIZE_U{static_cast<UINT32>(W), static_cast<UINT32>(H)}, format, false))
        return nullptr;
    SavedDrawingState saved(dc.Get());
    dc->SetTarget(a.Get());
    dc->Clear(&kTransparent);

    // The background, scaled to the region when the region has another width.
    ComPtr<ID2D1Image> backgroundImage = request.background;
    if (request.regionValid != 0 && static_cast<int64_t>(background.width) != regionWidth) {
        const float r = static_cast<float>(W) / static_cast<float>(background.width);
        if (r != 1.0f)
            backgroundImage = Scaled(dc.Get(), request.background.Get(), r);
    }

    // The layer, scaled from its stored size to its full size.
    ComPtr<ID2D1Image> layerImage = request.layerBitmap;
    D2D1_SIZE_U drawn = layer;
    if (rescalesLayer) {
        const float f = static_cast<float>(request.fullSize.width) / static_cast<float>(request.storedSize.width);
        layerImage = Scaled(dc.Get(), request.layerBitmap.Get(), f);
        drawn = D2D1_SIZE_U{static_cast<UINT32>(std::trunc(f * static_cast<float>(layer.width))),
                            static_cast<UINT32>(std::trunc(f * static_cast<float>(layer.height)))};
    }

    // The layer brush: the premultiplied layer, the chain's output over the background, or the
    // layer as it is.
    ComPtr<ID2D1Image> brushImage = layerImage;
    if (chain == nullptr && request.layerPremultiplied == 0) {
        brushImage = Premultiplied(dc.Get(), layerImage.Get());
    } else if (drawsChain) {
        for (const std::shared_ptr<CAdjustmentLayerEffect>& entry : chain->m_vecEffects)
            if (entry != nullptr && entry->m_pEffect != nullptr && entry->m_nInputIndex >= 0)
                entry->m_pEffect->SetInput(static_cast<UINT32>(entry->m_nInputIndex), backgroundImage.Get(), TRUE);
        const std::shared_ptr<CAdjustmentLayerEffect>& last = chain->m_vecEffects.back();
        brushImage = last != nullptr && last->m_pEffect != nullptr ? Output(last->m_pEffect) : nullptr;
    }
    const D2D1_RECT_F layerRect{0.0f, 0.0f, static_cast<float>(layer.width), static_cast<float>(layer.height)};
    const ComPtr<ID2D1ImageBrush> brush = Brush(dc.Get(), brushImage.Get(), layerRect, request.opacity);

    // The layer into A, through the mask when there is one.
    saved.KeepTransform();
    if (request.mask == nullptr) {
        dc->SetTransform(&request.transform);
        FillRectangle(dc.Get(), layerRect, brush.Get());
    } else {
        const D2D1_SIZE_U maskSize = TruncatedSize(request.mask.Get());
        const D2D1_RECT_F destination{0.0f, 0.0f, static_cast<float>(drawn.width) + 0.5f,
                                      static_cast<float>(drawn.height) + 0.5f};
        const D2D1_RECT_F source{0.0f, 0.0f, static_cast<float>(maskSize.width), static_cast<float>(maskSize.height)};
        ComPtr<ID2D1Bitmap1> m;
        if (chain == nullptr || IsIdentityMatrix(request.transform)) {
            m = request.maskFeather > 0
                    ? BlurMaskBitmap(request.mask, request.context,
                                     FeatherRadius(static_cast<float>(request.maskFeather) * request.featherScale))
                    : request.mask;
            dc->SetTransform(&request.transform);
        } else {
            // The chain's output stays in place; the mask takes the layer's transform instead.
            m = TransformBitmap(request.mask, request.context, request.transform, DXGI_FORMAT_A8_UNORM);
        }
        if (m == nullptr)
            return nullptr;
        FillMaskAliased(dc.Get(), m.Get(), brush.Get(), &destination, &source);
    }
    saved.RestoreTransform();

    // The region of A cut out to the origin of a bitmap of the region's size.
    if (request.cropToRegion != 0) {
        HeldBitmap c(wrapper);
        if (!c.Take(D2D1_SIZE_U{static_cast<UINT32>(W), static_cast<UINT32>(H)}, format, request.usePool != 0))
            return nullptr;
        dc->SetTarget(c.Get());
        dc->Clear(&kTransparent);
        const D2D1_RECT_F regionRect{static_cast<float>(request.region.left), static_cast<float>(request.region.top),
                                     static_cast<float>(request.region.right), static_cast<float>(request.region.bottom)};
        const ComPtr<ID2D1ImageBrush> cut = Brush(dc.Get(), a.Get(), regionRect, 1.0f);
        FillRectangle(dc.Get(),
                      D2D1_RECT_F{0.0f, 0.0f, static_cast<float>(regionWidth), static_cast<float>(regionHeight)},
                      cut.Get());
        a.ReplaceWith(c);
    }

    dc->SetTarget(b.Get());
    dc->Clear(&kTransparent);
    ComPtr<ID2D1Image> backgroundInput = backgroundImage;
    if (request.backgroundPremultiplied == 0)
        backgroundInput = Premultiplied(dc.Get(), backgroundImage.Get());

    // The styles over the layer image, then the composition over the background.
    ComPtr<ID2D1Image> layerSource = a.Get();
    if (request.styles != nullptr) {
        const D2D1_SIZE_U styleSize{static_cast<UINT32>(request.fullSize.width),
                                    static_cast<UINT32>(request.fullSize.height)};
        const ComPtr<ID2D1Effect> styled = request.styles->Apply(request.context, a.Get(), nullptr, request.styleScale,
                                                                 styleSize, request.opacity);
        if (styled != nullptr)
            layerSource = Output(styled);
    }
    ComPtr<ID2D1Effect> composition;
    if (request.blendMode == 0) {
        composition = MakeOn(dc.Get(), CLSID_D2D1Composite, backgroundInput.Get());
    } else {
        composition = MakeOn(dc.Get(), CLSID_D2D1Blend, backgroundInput.Get());
        Set(composition, D2D1_BLEND_PROP_MODE,
            static_cast<UINT32>(GetD2DBlendMode(static_cast<int32_t>(request.blendMode))));
    }
    if (composition != nullptr) {
        composition->SetInput(1, layerSource.Get(), TRUE);
        const bool sameWidth = static_cast<int64_t>(background.width) == regionWidth;
        const D2D1_RECT_F limit = sameWidth
                                      ? D2D1_RECT_F{0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)}
                                      : D2D1_RECT_F{0.0f, 0.0f, static_cast<float>(background.width),
                                                    static_cast<float>(background.height)};
        const D2D1_POINT_2F origin{0.0f, 0.0f};
        dc->DrawImage(Output(composition).Get(), &origin, &limit, D2D1_INTERPOLATION_MODE_LINEAR,
                      D2D1_COMPOSITE_MODE_SOURCE_OVER);
    }
    return b.Detach();
}
