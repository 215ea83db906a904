// CEMLayerCompositor: drawing one layer of the walk. Where its pixels come from (its bitmap store,
// a text layer's drawing, an adjustment layer's chain, a group's own image), how its mask is
// fetched, how a clipping group is merged into one image, and how the render request is filled.
#include <cmath>
#include <mutex>

#include "imaging/filters/geometry/Crop.h"
#include "core/DIB.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerCompositorSteps.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using namespace compositorsteps;

namespace {

// {trunc(left f), trunc(top f), trunc(right f + 0.5), trunc(bottom f + 0.5)}.
RECT ScaledRegion(const RECT& region, double f)
{
    // Both axes use the one factor. Left and top drop their fraction, right and bottom round to
    // the nearest pixel. With f = 0.5, {11, 10, 101, 51} becomes {5, 5, 51, 26}: 5.5 is cut to 5,
    // while 50.5 + 0.5 gives 51.
    return RECT{static_cast<LONG>(std::trunc(region.left * f)), static_cast<LONG>(std::trunc(region.top * f)),
                static_cast<LONG>(std::trunc(region.right * f + 0.5)),
                static_cast<LONG>(std::trunc(region.bottom * f + 0.5))};
}

LayerPixelSize PixelSizeOf(SIZE size)
{
    return LayerPixelSize{static_cast<int32_t>(size.cx), static_cast<int32_t>(size.cy)};
}

bool SameSize(SIZE a, SIZE b)
{
    return a.cx == b.cx && a.cy == b.cy;
}

// An index that holds no layer counts as not oversize, so callers fall through to the ordinary
// fetch.
bool IsOversizeLayer(CEMLayerManager& manager, int32_t index)
{
    const CRefPtr<CEMLayer> layer = manager.GetLayer(index);
    return layer && layer->IsOversize() != 0;
}

}  // namespace

CEMLayerCompositor::Bitmap CEMLayerCompositor::LiquifyPreview(const Wrapper& wrapper, int32_t index, SIZE size,
                                                               RECT region)
{
    RECT r = region;
    // The width check guards the division below. The factor comes from the widths alone and serves
    // both axes, so it presumes that preview and output have the same proportions. With an output
    // 2000 wide and a preview 1000 wide, {200, 100, 600, 300} becomes {100, 50, 300, 150}.
    if (m_regionInOutputPixels != 0 && size.cx > 0) {
        const SIZE preview = m_manager->GetLiquifySize(index);
        if (!SameSize(preview, size))
            r = ScaledRegion(region, static_cast<double>(preview.cx) / static_cast<double>(size.cx));
    }
    Bitmap preview;
    m_manager->RenderLiquifyPreview(preview, wrapper, index, r);
    return preview;
}

// Works in the stored bitmap's own pixels: the region is converted first, then optionally limited
// to the bitmap, and the crop runs only if something would really be cut off. The caller must pass
// a non-null bitmap, because its size is read at once.
CDIBPtr CEMLayerCompositor::CutStoredImage(const CDIBPtr& stored, SIZE size, RECT region, bool intersect) const
{
    const SIZE bitmap = stored->GetSize();
    RECT r = region;
    if (m_regionInOutputPixels != 0 && size.cx > 0 && !SameSize(bitmap, size))
        r = ScaledRegion(region, static_cast<double>(bitmap.cx) / static_cast<double>(size.cx));
    if (intersect) {
        // IntersectRect leaves an empty rectangle when the two do not meet, so width and height
        // below are then both 0.
        const RECT whole{0, 0, bitmap.cx, bitmap.cy};
        IntersectRect(&r, &r, &whole);
    }
    const LONG width = r.right - r.left;
    const LONG height = r.bottom - r.top;
    // Only sizes are compared here, not positions. For an output of 1000x800, a stored bitmap of
    // 500x400 and the whole region in output pixels, r is 500x400: the first test fails, the
    // second holds and nothing is cropped. The handle returned is then the one passed in, not a
    // copy, so callers must not draw into it.
    if ((width == size.cx && height == size.cy) || (bitmap.cx <= width && bitmap.cy <= height))
        return stored;
    CCrop crop;
    CCropParams params;
    params.m_rcCrop = r;
    CDIBPtr input = stored;
    return crop.RunInStrips(input, &params);
}

CDIBPtr CEMLayerCompositor::OversizeBitmap(CEMLayerManager& manager, int32_t index, bool forDisplay)
{
    // The bitmap is fetched twice: first to learn its dimensions, then through the scaling
    // accessor at those same dimensions. For a whole width, adding 0.5 and truncating gives the
    // width back, so 5000 stays 5000.
    const CDIBPtr full = manager.GetLayerBitmapOrMask(index, 0, forDisplay);
    if (full.IsNull())
        return CDIBPtr();
    const SIZE scaled{static_cast<LONG>(std::trunc(full->GetWidth() + 0.5)),
                      static_cast<LONG>(std::trunc(full->GetHeight() + 0.5))};
    return manager.GetLayerBitmapScaled(index, scaled, forDisplay);
}

// Tries the sources in a fixed order: the owner's overrides, the liquify preview, a stored image
// cut to the region, and last the manager's scaled rectangle. The first two return early, so
// neither the mask toggle nor the premultiply argument affects them.
CEMLayerCompositor::Bitmap CEMLayerCompositor::GetLayerImage(const Wrapper& wrapper, int32_t index, uint32_t which,
                                                              SIZE size, RECT region, uint32_t* premultipliedOut,
                                                              uint32_t premultiply)
{
    // Set before any return, so that every early exit, including the empty ones, reports
    // premultiplied colours. Only an upload that was asked to stay unpremultiplied changes it to
    // 0.
    if (premultipliedOut != nullptr)
        *premultipliedOut = 1;
    if (!m_manager || !wrapper)
        return nullptr;
    CEMLayerManager& manager = *m_manager;
    // The overrides stand for one layer and one store only: the current layer and what is being
    // edited on it. When both are set, the image override wins, even while the mask is being
    // edited.
    if (index == manager.GetCurrentLayerIndex() && which == manager.GetEditTarget()) {
        if (m_currentImageOverride)
            return m_currentImageOverride;
        if (which == 1 && m_currentMaskOverride)
            return m_currentMaskOverride;
    }
    if (m_useLiquifyPreview != 0 && manager.IsLiquifyActive(index, which))
        return LiquifyPreview(wrapper, index, size, region);

    const int32_t store = static_cast<int32_t>(which);
    CDIBPtr bitmap;
    CDIBPtr stored;
    // The stored image is looked up only while the liquify preview is in use; otherwise it stays
    // null and the scaled rectangle is fetched.
    if (m_useLiquifyPreview != 0)
        stored = manager.GetLayerImage(index, store);
    if (!stored.IsNull())
        bitmap = CutStoredImage(stored, size, region, false);
    else
        bitmap = manager.GetLayerImageScaledRect(index, store, size, region, false);
    // A mask that is switched off is reported as no mask at all, so callers need only test for an
    // empty result.
    if (which == 1 && manager.GetMaskToggle(index) == 0)
        bitmap.Reset();
    if (bitmap.IsNull())
        return nullptr;
    Bitmap image;
    wrapper->GetD2DBitmapFromDIB(image, bitmap, false, which == 1, premultiply != 0);
    // Reached only after an upload from a bitmap, so the flag describes that upload and not an
    // override or a preview.
    if (premultiply == 0 && premultipliedOut != nullptr)
        *premultipliedOut = 0;
    return image;
}

std::shared_ptr<CAdjustmentLayerEffectChain> CEMLayerCompositor::GetAdjustmentChain(const Wrapper& wrapper,
                                                                                    CEMLayerManager& manager,
                                                                                    int32_t index,
                                                                                    const AdjustmentRenderScale& scale)
{
    // The reference keeps the layer alive while its settings are read. Callers use an empty result
    // to choose the path: without a chain they must supply a layer bitmap, with one they supply
    // none.
    const CRefPtr<CEMLayer> layer = manager.GetLayer(index);
    const std::shared_ptr<CAdjustmentLayerSettings> settings = layer ? layer->GetAdjustmentSettings() : nullptr;
    if (!settings)
        return nullptr;
    return m_passes.getAdjustmentEffect(*settings, wrapper, &scale);
}

// Gathers all inputs of one layer into a render request and replaces accum with the result. The
// clipped layers are counted even when the base is hidden, so hiding a base hides its whole
// clipping group: the merged image is dropped at the visibility test and k still makes the caller
// step over those layers.
int32_t CEMLayerCompositor::DrawLayer(const Wrapper& wrapper, int32_t index, SIZE size, RECT region, double scale,
                                      Bitmap& accum, uint32_t& premultiplied, Bitmap override, int32_t& end)
{
    CEMLayerManager& manager = *m_manager;
    int32_t k = 0;
    // 1. A clipping base is merged with its clipped layers first, unless they would run past the
    //    end of the walk (then no later clipping group of this range is built either).
    if (manager.IsClippingBase(index)) {
        // With index 3, two clipped layers and end 6, 3 + 2 is below 6: layers 4 and 5 are merged,
        // 2 is returned and the caller goes on at 6. With end 5 the test holds, end drops to 3,
        // and since later indices are higher, they fail it too. The caller's end is its own copy,
        // so this lasts for one range only.
        const int32_t n = manager.CountClippedAbove(index);
        if (index + n >= end)
            end = index;
        else
            k = RenderClippingGroup(wrapper, manager, index, override, size, region);
    }
    // 2. A visible text layer is drawn at the output's scale.
    if (!override && manager.IsTextLayer(index) && manager.IsVisible(index) == 1) {
        // An image already in override, from a nested group or a clipping group, takes precedence,
        // so the text is not drawn a second time over it.
        if (const std::shared_ptr<CTextLayerSettings> text = manager.GetTextSettings(index)) {
            const float textScale =
                m_useLiquifyPreview != 0 ? 1.0f : WidthRatio(size.cx, manager.GetLayerSize(index).cx);
            m_passes.renderLayerText(*text, wrapper, override, textScale, region);
        }
    }
    // 3.
    if (manager.IsVisible(index) != 1)
        return k;

    // 4.
    LayerRenderRequest request;
    request.context = wrapper;
    request.opacity = OpacityOf(manager.GetOpacity(index));
    request.blendMode = static_cast<uint32_t>(manager.GetBlendMode(index));
    // Fetched for adjustment layers as well, since the mask also limits where a chain takes
    // effect. It is empty when the layer's mask is switched off.
    request.mask = GetLayerImage(wrapper, index, 1, size, region, nullptr, 1);
    const SIZE layerSize = manager.GetLayerSize(index);
    request.adjustmentChain = GetAdjustmentChain(
        wrapper, manager, index, AdjustmentRenderScale{static_cast<float>(scale), layerSize.cx, layerSize.cy});

    // 5. The layer image, unless an adjustment chain draws the layer.
    bool pooledUpload = false;
    // The value 1 holds for an override, which earlier passes left premultiplied. The two other
    // branches set it from their own upload.
    uint32_t layerPremultiplied = 1;
    if (!request.adjustmentChain) {
        if (override) {
            request.layerBitmap = std::move(override);
        } else if (IsOversizeLayer(manager, index)) {
            // The full bitmap is uploaded without being cut to the region, and its colours stay
            // unpremultiplied; layerPremultiplied must say so, or the pass would treat them
            // wrongly. The upload is handed back to the pool at the end of this method.
            wrapper->GetD2DBitmapFromDIB(request.layerBitmap, manager.GetLayerBitmapOrMask(index, 0, false), true,
                                         false, false);
            pooledUpload = true;
            layerPremultiplied = 0;
        } else {
            request.layerBitmap = GetLayerImage(wrapper, index, 0, size, region, &layerPremultiplied, 1);
        }
    }

    // 6. A layer held at another size than the output's is scaled when the whole output is drawn.
    const RECT whole{0, 0, size.cx, size.cy};
    // For a layer 4000 wide drawn to a whole output 1000 wide, s is 0.25. For a partial region s
    // stays 1, whatever the layer's size.
    float s = 1.0f;
    if (!SameSize(layerSize, size) && EqualRect(&region, &whole) && layerSize.cx > 0)
        s = static_cast<float>(size.cx) / static_cast<float>(layerSize.cx);

    // 7.
    request.background = accum;
    request.maskFeather = manager.GetMaskFeathering(index);
    request.transform = manager.GetLayerMatrix(index);
    request.layerPremultiplied = static_cast<int32_t>(layerPremultiplied);
    request.backgroundPremultiplied = static_cast<int32_t>(premultiplied);
    request.usePool = 1;
    // Feathering multiplies both factors, while the styles take scale alone unless it is exactly
    // 1. With scale 0.5 and s 0.25, featherScale is 0.125 and styleScale 0.5.
    request.featherScale = static_cast<float>(scale * s);
    request.fullSize = PixelSizeOf(size);
    request.region = region;
    request.regionValid = 0;
    request.storedSize = PixelSizeOf(size);
    request.cropToRegion = static_cast<int32_t>(manager.IsLayerOversize(index));
    request.keepLayerSize = 0;
    request.styles = manager.GetEffectStack(index);
    request.styleScale = scale != 1.0 ? static_cast<float>(scale) : s;
    // The request still holds the previous image as its background, so replacing accum does not
    // free it while the request lives. The flag that travels with accum must be updated together
    // with it, because the next layer passes it on as backgroundPremultiplied.
    accum = m_passes.renderLayerEffects(request);
    premultiplied = 1;
    // Released only after the pass has run, since a pooled bitmap may be handed out again once it
    // is back.
    if (pooledUpload)
        wrapper->ReleaseBitmap(request.layerBitmap);
    return k;
}

// Builds the base's image in a local bitmap and hands it over only once it is complete, so the
// early returns leave the caller's image as it was. The clipped layers are then drawn into the
// handed-over image one by one, from the bottom up.
int32_t CEMLayerCompositor::RenderClippingGroup(const Wrapper& wrapper, CEMLayerManager& manager, int32_t base,
                                                Bitmap& image, SIZE size, RECT region)
{
    int32_t count = 0;
    if (!wrapper || !manager.IsClippingBase(base))
        return 0;

    // 2. The base's image.
    Bitmap group;
    bool fromOversize = false;
    // The order of the tests matters: a linked layer is handled first, and RenderLinkedLayer
    // itself copes with a text layer that has one.
    if (manager.HasLinkedLayer(base)) {
        group = RenderLinkedLayer(wrapper, manager, base, size, region);
    } else if (manager.IsTextLayer(base)) {
        if (const std::shared_ptr<CTextLayerSettings> text = manager.GetTextSettings(base))
            m_passes.renderLayerText(*text, wrapper, group, 1.0f, region);
    } else {
        // Passed to the manager with each bitmap fetch for the base. It is false when the manager
        // reports a flagged adjustment layer above.
        const bool display = !manager.IsFlaggedAdjustmentAbove(base);
        CDIBPtr bitmap;
        if (IsOversizeLayer(manager, base)) {
            bitmap = OversizeBitmap(manager, base, display);
            fromOversize = true;
        } else if (m_useLiquifyPreview != 0 && manager.IsLiquifyActive(base, 0)) {
            // The preview is a Direct2D bitmap already, so bitmap stays null and the upload below
            // is skipped.
            group = LiquifyPreview(wrapper, base, size, region);
        } else {
            const CDIBPtr stored = m_useLiquifyPreview != 0 ? manager.GetLayerImage(base, 0) : CDIBPtr();
            // Unlike in GetLayerImage, the cut is limited to the stored bitmap's bounds.
            bitmap = !stored.IsNull() ? CutStoredImage(stored, size, region, true)
                                      : manager.GetLayerImageScaledRect(base, 0, size, region, display);
        }
        if (!bitmap.IsNull())
            wrapper->GetD2DBitmapFromDIB(group, bitmap, false, false, true);
    }
    // 3. A base without an image takes no clipped layers along; the image handed in stays.
    if (!group)
        return 0;

    // 4. Through the base's mask (with its opacity), or its matrix alone.
    const float opacity = OpacityOf(manager.GetOpacity(base));
    const D2D1_MATRIX_3X2_F matrix = manager.GetLayerMatrix(base);
    const Bitmap mask = GetLayerImage(wrapper, base, 1, size, region, nullptr, 1);
    if (mask) {
        // The feathering is scaled by the width of the mask as fetched against the current layer's
        // width, so that the soft edge keeps its proportion when the mask is held at another size.
        const float feather = static_cast<float>(manager.GetMaskFeathering(base)) *
                              WidthRatio(mask->GetSize().width, static_cast<float>(manager.GetCurrentLayerSize().cx));
        group = m_passes.renderMaskedBitmap(group, wrapper, mask, RegionSize(region), opacity, &matrix, 1, feather);
    } else if (!IsIdentityMatrix(matrix)) {
        group = m_passes.transformBitmap(group, wrapper, matrix, DXGI_FORMAT_B8G8R8A8_UNORM);
    }

    // 5. A base from an oversize bitmap is drawn into an image of the output's size.
    if (fromOversize && group) {
        ComPtr<ID2D1DeviceContext> context;
        wrapper->GetDeviceContext(context);
        Bitmap blank;
        wrapper->GetBlankD2DBitmap(blank, SizeOf(size), DXGI_FORMAT_B8G8R8A8_UNORM, false);
        if (context && blank) {
            // Nothing is drawn inside this scope. As in MakeBlankImage, the swap alone prepares
            // the bitmap, and it ends before RenderClippedLayer starts its own pass.
            TargetSwap swap(context.Get(), blank.Get());
        }
        // The group goes in as the clip source because step 4 has already applied its mask and
        // matrix; the last argument 0 and the clip source together keep them from being applied
        // twice. The call replaces blank with the drawn result, which then becomes the group.
        RenderClippedLayer(wrapper, manager, base, blank, group, size, region, 0);
        group = std::move(blank);
    }
    image = std::move(group);

    // 6. The clipped layers above, each drawn over the group's image; hidden ones count too.
    for (int32_t c = base + 1; manager.IsClipped(c) != 0; ++c) {
        if (manager.IsVisible(c) == 1)
            RenderClippedLayer(wrapper, manager, c, image, nullptr, size, region, 1);
        // The loop ends at the first index that is not clipped. With base 2, a hidden clipped
        // layer 3, a visible clipped layer 4 and a plain layer 5, the count is 2, and the walk
        // goes on at 2 + 1 + 2 = 5. Leaving out the hidden layer would make the walk draw layer 4
        // again.
        ++count;
    }
    return count;
}

// Serves two callers in RenderClippingGroup: an oversize base drawn from a finished clip source,
// and each visible clipped layer drawn from its own pixels. The target is both the background and
// the result. Without a wrapper or device context it is left unchanged.
void CEMLayerCompositor::RenderClippedLayer(const Wrapper& wrapper, CEMLayerManager& manager, int32_t index,
                                            Bitmap& target, const Bitmap& clipSource, SIZE size, RECT region,
                                            uint32_t forItself)
{
    if (!wrapper)
        return;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    if (!context)
        return;
    const bool display = !manager.IsFlaggedAdjustmentAbove(index);

    // 2. The target brought to the clip source's size while the base layer is the one being
    //    edited.
    if (clipSource && target && manager.GetCurrentLayerIndex() == manager.GetFirstVisibleLayerIndex(true) &&
        target->GetSize().width != clipSource->GetSize().width) {
        ComPtr<ID2D1Effect> scale;
        if (SUCCEEDED(context->CreateEffect(CLSID_D2D1Scale, scale.GetAddressOf()))) {
            scale->SetInput(0, target.Get());
            SetEffectValue(scale.Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{1.0f, 1.0f});
            SetEffectValue(scale.Get(), D2D1_SCALE_PROP_INTERPOLATION_MODE,
                           static_cast<UINT32>(D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC));
            ComPtr<ID2D1Image> scaled;
            scale->GetOutput(scaled.GetAddressOf());
            const D2D1_SIZE_F clip = clipSource->GetSize();
            const D2D1_SIZE_U clipSize{static_cast<UINT32>(clip.width), static_cast<UINT32>(clip.height)};
            Bitmap resized;
            RenderImageToBitmap(resized, wrapper, scaled, clipSize);
            target = std::move(resized);
        }
    }

    // 4. The mask and matrix of a layer drawn for itself.
    Bitmap mask;
    if (forItself != 0) {
        // A linked layer's own mask is already applied inside RenderLinkedLayer. Here only an
        // adjustment layer takes the linked image, and takes it as its mask; other layers with a
        // link get no mask from this branch.
        if (manager.HasLinkedLayer(index)) {
            if (manager.IsAdjustmentLayer(index))
                mask = RenderLinkedLayer(wrapper, manager, index, size, region);
        } else {
            mask = GetLayerImage(wrapper, index, 1, size, region, nullptr, 1);
        }
        // GetLayerImage looks at the toggle only for bitmaps it uploads itself, so a linked image,
        // an override or a preview is checked here.
        if (manager.GetMaskToggle(index) == 0)
            mask.Reset();
        if (m_currentMaskOverride)
            mask = m_currentMaskOverride;
    }
    // The identity stays for a clip source, whose matrix has been applied before, and for an
    // adjustment layer with its mask switched off.
    D2D1_MATRIX_3X2_F matrix = kLayerIdentityMatrix;
    if (!clipSource && !(manager.IsAdjustmentLayer(index) && manager.GetMaskToggle(index) == 0))
        matrix = manager.GetLayerMatrix(index);

    // 5.
    const SIZE layerSize = manager.GetLayerSize(index);
    // Built before the layer image, because a chain makes the upload unnecessary; even a clip
    // source is not used then.
    const std::shared_ptr<CAdjustmentLayerEffectChain> chain =
        GetAdjustmentChain(wrapper, manager, index, AdjustmentRenderScale{1.0f, layerSize.cx, layerSize.cy});

    // 3 and 6. The layer image: the clip source, or the layer's own bitmap.
    Bitmap layerImage;
    bool pooledUpload = false;
    if (!chain) {
        if (clipSource) {
            layerImage = clipSource;
        } else {
            CDIBPtr bitmap;
            if (IsOversizeLayer(manager, index)) {
                bitmap = OversizeBitmap(manager, index, display);
            } else {
                // The stored image is tried only while the liquify preview is in use and the mask
                // is not being edited. The null test that follows covers both the skipped lookup
                // and one that found nothing.
                if (manager.GetEditTarget() != 1 && m_useLiquifyPreview != 0)
                    bitmap = manager.GetLayerImage(index, 0, &region);
                if (bitmap.IsNull())
                    bitmap = manager.GetLayerImageScaledRect(index, 0, size, region, display);
            }
            wrapper->GetD2DBitmapFromDIB(layerImage, bitmap, true, false, false);
            pooledUpload = true;
        }
    }

    // 7.
    const float currentWidth = static_cast<float>(manager.GetCurrentLayerSize().cx);
    LayerRenderRequest request;
    request.context = wrapper;
    request.opacity = OpacityOf(manager.GetOpacity(index));
    request.blendMode = static_cast<uint32_t>(manager.GetBlendMode(index));
    request.background = target;
    request.layerBitmap = layerImage;
    request.mask = mask;
    request.adjustmentChain = chain;
    request.maskFeather = manager.GetMaskFeathering(index);
    request.transform = matrix;
    // Must match where the pixels came from: the clip source is premultiplied, while the upload
    // above keeps its colours as they are.
    request.layerPremultiplied = clipSource ? 1 : 0;
    request.backgroundPremultiplied = 1;
    request.usePool = 1;
    // Without a mask the output's width stands in for the mask's width, so the factor is defined
    // in both cases.
    request.featherScale = mask ? WidthRatio(mask->GetSize().width, currentWidth)
                                : WidthRatio(static_cast<float>(size.cx), currentWidth);
    request.fullSize = PixelSizeOf(size);
    request.region = region;
    request.regionValid = clipSource ? 0 : 1;
    if (clipSource && !chain) {
        // GetPixelSize is used because storedSize counts pixels, whereas GetSize answers in
        // device-independent units that depend on the bitmap's DPI.
        const D2D1_SIZE_U clip = clipSource->GetPixelSize();
        request.storedSize = LayerPixelSize{static_cast<int32_t>(clip.width), static_cast<int32_t>(clip.height)};
    } else {
        request.storedSize = PixelSizeOf(size);
    }
    request.cropToRegion = static_cast<int32_t>(manager.IsLayerOversize(index));
    request.keepLayerSize = manager.IsTextLayer(index) ? 1 : 0;
    request.styles = manager.GetEffectStack(index);
    request.styleScale = 1.0f;
    target = m_passes.renderLayerEffects(request);

    // 8.
    if (m_flushAfterClippedLayer != 0) {
        // The flush must come first: Direct2D batches drawing commands, and pending ones may still
        // refer to bitmaps that the pool is about to let go.
        context->Flush(nullptr, nullptr);
        wrapper->ReleaseAllBitmaps();
    }
    // Only this method's own upload is given back. A clip source belongs to the caller, which
    // still holds it.
    if (pooledUpload)
        wrapper->ReleaseBitmap(layerImage);
}

// Works in two passes: the layer's own image through its mask, then the linked layer over that
// result. RenderClippingGroup uses the outcome as the base's image, RenderClippedLayer as the mask
// of an adjustment layer.
CEMLayerCompositor::Bitmap CEMLayerCompositor::RenderLinkedLayer(const Wrapper& wrapper, CEMLayerManager& manager,
                                                                  int32_t index, SIZE size, RECT region)
{
    if (!wrapper)
        return nullptr;
    // The layer's own image through its mask, at full opacity.
    Bitmap own;
    if (manager.IsTextLayer(index)) {
        if (const std::shared_ptr<CTextLayerSettings> text = manager.GetTextSettings(index))
            m_passes.renderLayerText(*text, wrapper, own, 1.0f, region);
    } else {
        own = GetLayerImage(wrapper, index, 0, size, region, nullptr, 1);
    }
    const Bitmap ownMask = GetLayerImage(wrapper, index, 1, size, region, nullptr, 1);
    // Without a mask the feathering is 0, which also avoids reading the size of an empty bitmap.
    const float feather =
        ownMask ? static_cast<float>(manager.GetMaskFeathering(index)) *
                      WidthRatio(ownMask->GetSize().width, static_cast<float>(manager.GetCurrentLayerSize().cx))
                : 0.0f;
    // Full opacity and the identity matrix are deliberate values here: RenderClippingGroup applies
    // the base's opacity and matrix afterwards, and using them here too would count them twice.
    const Bitmap masked =
        m_passes.renderMaskedBitmap(own, wrapper, ownMask, RegionSize(region), 1.0f, &kLayerIdentityMatrix, 1, feather);

    // The linked layer drawn over it through its own mask and matrix.
    Bitmap linkedBitmap;
    Bitmap linkedMask;
    wrapper->GetD2DBitmapFromDIB(linkedBitmap, manager.GetLinkedLayerImageScaledRect(index, 0, size, region, true),
                                 false, false, true);
    // The fourth argument marks the upload as a mask, as it does in GetLayerImage.
    wrapper->GetD2DBitmapFromDIB(linkedMask, manager.GetLinkedLayerImageScaledRect(index, 1, size, region, true),
                                 false, true, true);
    LayerRenderRequest request;
    request.context = wrapper;
    request.opacity = 1.0f;
    request.blendMode = 0;
    request.background = masked;
    request.layerBitmap = linkedBitmap;
    request.mask = linkedMask;
    // The matrix is the linked layer's own, kept apart from that of the layer at index.
    request.transform = manager.GetLinkedLayerMatrix(index);
    request.layerPremultiplied = 1;
    request.backgroundPremultiplied = 1;
    request.usePool = 1;
    request.fullSize = PixelSizeOf(size);
    request.region = region;
    request.regionValid = 0;
    request.storedSize = PixelSizeOf(size);
    // The oversize answer is asked for the layer at index, not for the linked one. Adjustment
    // chain, styles, feathering and style scale are not set, so they keep the request's defaults.
    request.cropToRegion = static_cast<int32_t>(manager.IsLayerOversize(index));
    return m_passes.renderLayerEffects(request);
}
