#include "imaging/layers/stack/LayerCompositorPasses.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"

using Microsoft::WRL::ComPtr;

LayerCompositorPasses DefaultLayerCompositorPasses()
{
    LayerCompositorPasses passes;
    passes.renderLayerEffects = &RenderLayerEffects;
    passes.renderMaskedBitmap = &RenderMaskedBitmap;
    passes.transformBitmap = &TransformBitmap;
    passes.renderLayerText = [](CTextLayerSettings& settings, const LayerCompositorPasses::Wrapper& context,
                                LayerCompositorPasses::Bitmap& output, float scale, const RECT& rect) {
        return settings.RenderLayerText(context, output, scale, rect);
    };
    passes.getAdjustmentEffect = [](const CAdjustmentLayerSettings& settings,
                                    const LayerCompositorPasses::Wrapper& context, const AdjustmentRenderScale* scale) {
        return settings.GetAdjustmentEffect(context, scale);
    };
    passes.applyStyles = [](const CLayerEffectStack& styles, const LayerCompositorPasses::Wrapper& context,
                            ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect, float scale, D2D1_SIZE_U size,
                            float maxOpacity) {
        return styles.Apply(context, std::move(image), std::move(inputEffect), scale, size, maxOpacity);
    };
    return passes;
}
