// GradientMap: the gradient's first and end colours, components on a 0 to 255 scale (not clamped).
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerGradientMapSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerGradientMapSettings, AdjustmentKind::GradientMap> {
public:
    int32_t m_nRed = 0;
    int32_t m_nGreen = 0;
    int32_t m_nBlue = 255;
    int32_t m_nRedEnd = 255;
    int32_t m_nGreenEnd = 124;
    int32_t m_nBlueEnd = 0;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerGradientMapSettings>> Fields()
    {
        using S = CAdjustmentLayerGradientMapSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Red", L"Red", &S::m_nRed},
            {L"Green", L"Green", &S::m_nGreen},
            {L"Blue", L"Blue", &S::m_nBlue},
            {L"RedEnd", L"RedEnd", &S::m_nRedEnd},
            {L"GreenEnd", L"GreenEnd", &S::m_nGreenEnd},
            {L"BlueEnd", L"BlueEnd", &S::m_nBlueEnd},
        };
        return fields;
    }
};
