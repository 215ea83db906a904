// SplitTone: hue (degrees) and saturation (percent) for shadows and highlights, and their
// balance. No legacy form.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerSplitToneSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerSplitToneSettings, AdjustmentKind::SplitTone> {
public:
    int32_t m_nShadowsHue = 0;
    int32_t m_nShadowsSaturation = 0;
    int32_t m_nHighlightsHue = 0;
    int32_t m_nHighlightsSaturation = 0;
    int32_t m_nBalance = 0;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerSplitToneSettings>> Fields()
    {
        using S = CAdjustmentLayerSplitToneSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"ShadowsHue", nullptr, &S::m_nShadowsHue},
            {L"ShadowsSaturation", nullptr, &S::m_nShadowsSaturation},
            {L"HighlightsHue", nullptr, &S::m_nHighlightsHue},
            {L"HighlightsSaturation", nullptr, &S::m_nHighlightsSaturation},
            {L"Balance", nullptr, &S::m_nBalance},
        };
        return fields;
    }
};
