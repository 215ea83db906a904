// The drawing steps of the rest of the layer code that the compositor calls: the render passes,
// a text layer's drawing, an adjustment layer's effect chain and a layer's styles.
//
// The compositor reaches every one of them through one table, so that its walk over the stack can
// be followed call by call (and each call's arguments read field by field) on a table that
// records; DefaultLayerCompositorPasses() is the table of the real steps, which every compositor
// starts with.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/styles/LayerRenderPasses.h"

class CAdjustmentLayerEffectChain;
class CDirect2DContextWrapper;
class CLayerEffectStack;
class CTextLayerSettings;

struct LayerCompositorPasses {
    using Bitmap = Microsoft::WRL::ComPtr<ID2D1Bitmap1>;
    using Wrapper = std::shared_ptr<CDirect2DContextWrapper>;

    // RenderLayerEffects (LayerRenderPasses.h).
    std::function<Bitmap(const LayerRenderRequest& request)> renderLayerEffects;
    // RenderMaskedBitmap (LayerRenderPasses.h).
    std::function<Bitmap(const Bitmap& bitmap, const Wrapper& context, const Bitmap& mask, D2D1_SIZE_U size,
                         float opacity, const D2D1_MATRIX_3X2_F* transform, int32_t premultiplied, float feather)>
        renderMaskedBitmap;
    // TransformBitmap (LayerRenderPasses.h).
    std::function<Bitmap(const Bitmap& bitmap, const Wrapper& context, const D2D1_MATRIX_3X2_F& transform,
                         DXGI_FORMAT format)>
        transformBitmap;
    // CTextLayerSettings::RenderLayerText: 1 with the drawing in output, 0 with output unchanged.
    std::function<int(CTextLayerSettings& settings, const Wrapper& context, Bitmap& output, float scale,
                      const RECT& rect)>
        renderLayerText;
    // CAdjustmentLayerSettings::GetAdjustmentEffect.
    std::function<std::shared_ptr<CAdjustmentLayerEffectChain>(
        const CAdjustmentLayerSettings& settings, const Wrapper& context, const AdjustmentRenderScale* scale)>
        getAdjustmentEffect;
    // CLayerEffectStack::Apply.
    std::function<Microsoft::WRL::ComPtr<ID2D1Effect>(
        const CLayerEffectStack& styles, const Wrapper& context, Microsoft::WRL::ComPtr<ID2D1Image> image,
        Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale, D2D1_SIZE_U size, float maxOpacity)>
        applyStyles;
};

// The table of the real steps.
LayerCompositorPasses DefaultLayerCompositorPasses();
