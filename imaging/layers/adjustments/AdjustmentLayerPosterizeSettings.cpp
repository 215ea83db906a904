// Posterize's effect: the built-in discrete transfer with the 100-entry posterize table of Levels
// on red, green and blue; alpha is left alone.
#include "imaging/layers/adjustments/AdjustmentLayerPosterizeSettings.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerTables.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerPosterizeSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                       const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect = adjustmenteffect::CreateBuiltIn(context, CLSID_D2D1DiscreteTransfer);
    if (effect == nullptr)
        return nullptr;
    const std::array<float, kPosterizeTableSize> table = BuildPosterizeTable(m_nLevels);
    SetRaw(effect.Get(), D2D1_DISCRETETRANSFER_PROP_RED_TABLE, table);
    SetRaw(effect.Get(), D2D1_DISCRETETRANSFER_PROP_GREEN_TABLE, table);
    SetRaw(effect.Get(), D2D1_DISCRETETRANSFER_PROP_BLUE_TABLE, table);
    return adjustmenteffect::ChainOf(std::move(effect));
}
