// Blur's effect by blur type: 0 the built-in Gaussian blur, 1 the built-in directional blur at
// the angle, both with Radius times the render scale as their standard deviation and the hard
// border; any other type makes no effect (a chain without entries).
#include "imaging/layers/adjustments/AdjustmentLayerBlurSettings.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerBlurSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                  const AdjustmentRenderScale* renderScale) const
{
    if (renderScale == nullptr)
        return nullptr;
    if (m_nBlurType != 0 && m_nBlurType != 1)
        return adjustmenteffect::EmptyChain();
    const bool gaussian = m_nBlurType == 0;
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::CreateBuiltIn(context, gaussian ? CLSID_D2D1GaussianBlur : CLSID_D2D1DirectionalBlur);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), 0, static_cast<float>(m_nRadius) * renderScale->scale);
    if (gaussian) {
        SetRaw(effect.Get(), 2, static_cast<UINT32>(D2D1_BORDER_MODE_HARD));
    } else {
        SetRaw(effect.Get(), 1, static_cast<float>(m_nAngle));
        SetRaw(effect.Get(), 3, static_cast<UINT32>(D2D1_BORDER_MODE_HARD));
    }
    return adjustmenteffect::ChainOf(std::move(effect));
}
