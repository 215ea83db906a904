// SkinTune: smoothing, glow and radius.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerSkinTuneSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerSkinTuneSettings, AdjustmentKind::SkinTune> {
public:
    float m_fSmoothing = 0.25f;
    float m_fGlow = 0.0f;
    float m_fRadius = 0.5f;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerSkinTuneSettings>> Fields()
    {
        using S = CAdjustmentLayerSkinTuneSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Smoothing", L"Smoothing", &S::m_fSmoothing},
            {L"Glow", L"Glow", &S::m_fGlow},
            {L"Radius", L"Radius", &S::m_fRadius},
        };
        return fields;
    }
};
