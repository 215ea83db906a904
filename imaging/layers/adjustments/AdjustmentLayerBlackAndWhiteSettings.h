// BlackAndWhite: the weights of the three channels in the grey image, and a brightness.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerBlackAndWhiteSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerBlackAndWhiteSettings, AdjustmentKind::BlackAndWhite> {
public:
    int32_t m_nRed = 30;
    int32_t m_nGreen = 59;
    int32_t m_nBlue = 11;
    int32_t m_nBrightness = 0;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerBlackAndWhiteSettings>> Fields()
    {
        using S = CAdjustmentLayerBlackAndWhiteSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Red", L"Red", &S::m_nRed},
            {L"Green", L"Green", &S::m_nGreen},
            {L"Blue", L"Blue", &S::m_nBlue},
            {L"Brightness", L"Brightness", &S::m_nBrightness},
        };
        return fields;
    }
};
