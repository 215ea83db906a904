// AdvancedColor: hue, saturation and lightness for eight colour ranges (lists of 8 as made;
// a current-form document may give other lengths), a vibrance, and the range the editor shows
// ("activeChannel", legacy key "ActiveChannel"; never rendered).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerAdvancedColorSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerAdvancedColorSettings, AdjustmentKind::AdvancedColor> {
public:
    std::vector<int32_t> m_vecHue = std::vector<int32_t>(8, 0);
    std::vector<int32_t> m_vecSaturation = std::vector<int32_t>(8, 0);
    std::vector<int32_t> m_vecLightness = std::vector<int32_t>(8, 0);
    int32_t m_nVibrance = 0;
    int32_t m_nActiveChannel = 0;  // editor state

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerAdvancedColorSettings>> Fields()
    {
        using S = CAdjustmentLayerAdvancedColorSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Hue", L"Hue", &S::m_vecHue},
            {L"Saturation", L"Saturation", &S::m_vecSaturation},
            {L"Lightness", L"Lightness", &S::m_vecLightness},
            {L"Vibrance", L"Vibrance", &S::m_nVibrance},
            {L"activeChannel", L"ActiveChannel", &S::m_nActiveChannel},
        };
        return fields;
    }
};
