// Invert's effect: the built-in table transfer with the table {1, 0} on blue, red and green;
// alpha is left alone. Levels does not reach the effect.
#include "imaging/layers/adjustments/AdjustmentLayerInvertSettings.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerInvertSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                    const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect = adjustmenteffect::CreateBuiltIn(context, CLSID_D2D1TableTransfer);
    if (effect == nullptr)
        return nullptr;
    const float table[2] = {1.0f, 0.0f};
    SetRaw(effect.Get(), D2D1_TABLETRANSFER_PROP_BLUE_TABLE, table);
    SetRaw(effect.Get(), D2D1_TABLETRANSFER_PROP_RED_TABLE, table);
    SetRaw(effect.Get(), D2D1_TABLETRANSFER_PROP_GREEN_TABLE, table);
    return adjustmenteffect::ChainOf(std::move(effect));
}
