// CEMLayerCompositor: turns the layer stack of a CEMLayerManager into one image.
//
// A document that needs no compositing (one visible plain layer) is read from its layer on the
// CPU. Any other is composited with Direct2D on a context made for the call: the flat layer list
// is walked from its lowest visible layer upward between one BeginDraw and one EndDraw, each layer
// drawn over the image accumulated so far by the render passes (LayerRenderPasses.h); the members
// of a group nested in the level being walked are drawn into the group's own image first, which
// is then drawn like a layer; a clipping base and the clipped layers right above it are merged
// into one image the same way. The result is read back into a bitmap.
//
// Images made by a step belong to its caller; intermediate bitmaps come from the wrapper's pool and
// go back to it when a step is done with them. The accumulated image travels with a flag that
// says whether its colours are premultiplied by alpha. Every call runs on its caller's thread and
// reads the manager through its locked accessors; the compositor takes no lock of its own.
//
// The owner may set the overrides and flags below; nothing in this module does, and with the
// defaults every layer comes from the manager.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/DIBPtr.h"
#include "imaging/layers/stack/LayerCompositorPasses.h"

class CDirect2DContextWrapper;
class CEMLayerManager;
class CEMLayerRenderCache;

class CEMLayerCompositor {
public:
    using Bitmap = Microsoft::WRL::ComPtr<ID2D1Bitmap1>;
    using Image = Microsoft::WRL::ComPtr<ID2D1Image>;
    using Wrapper = std::shared_ptr<CDirect2DContextWrapper>;

    explicit CEMLayerCompositor(std::shared_ptr<CEMLayerManager> manager);

    // The whole document at the size of the current layer's bitmap (or mask, by the edit target);
    // empty without a current layer or on any failure.
    CDIBPtr RenderFlattened();
    // The stack at the output size, limited to the region (in output pixels): 32-bit for an 8-bit
    // rendering, 64-bit for a 16-bit one, 8-bit grey when no layer is drawn. Empty on failure.
    CDIBPtr RenderToSize(SIZE size, RECT region);

    // The Direct2D walk on a context the caller has begun drawing on; end is the walk's end index
    // (-1: the layer count). Empty on failure.
    Image RenderLayers(const Wrapper& wrapper, SIZE size, RECT region, int32_t end);
    // The bottom image of a walk (or of a nested group) from the layer at first, or the cached
    // image, which then stands for every layer up to start (first becomes start). The bottom
    // layer's blend mode and styles are not used. 1 when drawn, 0 when its render pass failed.
    uint32_t RenderFirstLayer(const Wrapper& wrapper, const Image& cached, int32_t& first, int32_t start, SIZE size,
                              RECT region, uint32_t premultiply, Bitmap& out, uint32_t& premultiplied, double scale);
    // Draws the layers from start upward over accum, to the group layer named group (whose
    // members are then done) or to the top of the list; with store set, the image after each
    // layer goes into the cache. Returns the number of layers taken: (group index - start) + 1
    // at the group, (count - start) - 1 at the top of the list, 0 when a nested group's first
    // member failed.
    int32_t RenderLayerRange(const Wrapper& wrapper, int32_t start, SIZE size, RECT region, double scale,
                             Bitmap& accum, uint32_t& premultiplied, uint32_t store,
                             const std::shared_ptr<CEMLayerRenderCache>& cache, int32_t end, const std::wstring& group);
    // An alpha-only (A8) bitmap of the size cleared to transparent, not pooled; empty on failure.
    Bitmap MakeBlankImage(const Wrapper& wrapper, SIZE size);

    // The layer's bitmap (which 0) or mask (which 1) as a Direct2D bitmap for the output size and
    // region; premultipliedOut (when given) receives whether its colours are premultiplied.
    Bitmap GetLayerImage(const Wrapper& wrapper, int32_t index, uint32_t which, SIZE size, RECT region,
                         uint32_t* premultipliedOut, uint32_t premultiply);
    // The effect chain of an adjustment layer; empty for any other layer or when none is built.
    std::shared_ptr<CAdjustmentLayerEffectChain> GetAdjustmentChain(const Wrapper& wrapper, CEMLayerManager& manager,
                                                                     int32_t index, const AdjustmentRenderScale& scale);
    // The image of the clipping group based at base (the base drawn through its mask and matrix,
    // each visible clipped layer above drawn over it) into image; returns the number of clipped
    // layers above the base, hidden ones included, or 0 (image untouched) when base is no
    // clipping base or yields no image.
    int32_t RenderClippingGroup(const Wrapper& wrapper, CEMLayerManager& manager, int32_t base, Bitmap& image,
                                SIZE size, RECT region);
    // Draws the layer at index over target: from the clip source when one is given (the layer is
    // then drawn as it stands in its group, without mask or matrix), else from its own bitmap.
    void RenderClippedLayer(const Wrapper& wrapper, CEMLayerManager& manager, int32_t index, Bitmap& target,
                            const Bitmap& clipSource, SIZE size, RECT region, uint32_t forItself);
    // The layer's own image through its mask with its linked layer drawn over it.
    Bitmap RenderLinkedLayer(const Wrapper& wrapper, CEMLayerManager& manager, int32_t index, SIZE size, RECT region);

    // What the owner may set.
    void SetCurrentImageOverride(Bitmap image) { m_currentImageOverride = std::move(image); }
    void SetCurrentMaskOverride(Bitmap mask) { m_currentMaskOverride = std::move(mask); }
    void SetFlushAfterClippedLayer(uint32_t flush) { m_flushAfterClippedLayer = flush; }
    void SetRegionInOutputPixels(uint32_t inOutputPixels) { m_regionInOutputPixels = inOutputPixels; }
    void SetUseLiquifyPreview(uint32_t use) { m_useLiquifyPreview = use; }

    // Replaces the table through which the passes are called (DefaultLayerCompositorPasses() at
    // construction).
    void SetPassesForTesting(LayerCompositorPasses passes) { m_passes = std::move(passes); }

private:
    // The main pass of one layer of the level being walked over accum; override is the image a
    // nested group left for its group layer (empty otherwise). Returns the number of clipped
    // layers above it that were drawn with it; end may be lowered to index.
    int32_t DrawLayer(const Wrapper& wrapper, int32_t index, SIZE size, RECT region, double scale, Bitmap& accum,
                      uint32_t& premultiplied, Bitmap override, int32_t& end);
    // The active styles of the layer at index applied to image (a nested group's lowest member),
    // drawn over it into a pooled bitmap of the output size, which then stands for it.
    void ApplyMemberStyles(const Wrapper& wrapper, int32_t index, SIZE size, Bitmap& image);
    // The liquify preview of the layer for the region (scaled into the preview's pixels when the
    // region is in output pixels).
    Bitmap LiquifyPreview(const Wrapper& wrapper, int32_t index, SIZE size, RECT region);
    // A stored bitmap cut to the region (scaled into its pixels when the region is in output
    // pixels); uncut when the region has the output's size or the bitmap is no larger than it.
    // With intersect, the cut is first limited to the bitmap.
    CDIBPtr CutStoredImage(const CDIBPtr& stored, SIZE size, RECT region, bool intersect) const;
    // The full bitmap of an oversize layer, as a copy of its own size.
    CDIBPtr OversizeBitmap(CEMLayerManager& manager, int32_t index, bool forDisplay);

    std::shared_ptr<CEMLayerManager> m_manager;
    // Stands for the current layer's image (of its edit target).
    Bitmap m_currentImageOverride;
    // Stands for the current layer's mask while the mask is the edit target.
    Bitmap m_currentMaskOverride;
    // Flush the device context and free the pool after every clipped layer.
    uint32_t m_flushAfterClippedLayer = 0;
    // The region is in output pixels and is scaled into a stored bitmap's pixels before a cut.
    uint32_t m_regionInOutputPixels = 0;
    // Layers the manager reports as liquified come from the liquify preview.
    uint32_t m_useLiquifyPreview = 0;
    LayerCompositorPasses m_passes;
    // How many groups deep the walk is nested.
    int32_t m_nesting = 0;
};
