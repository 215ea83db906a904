// Clarity: local contrast with Orton glow and soft light. The legacy reader reads
// EnhancedEdgeProcessing before TonalWidth; the keys are independent, so the order changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerClaritySettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerClaritySettings, AdjustmentKind::Clarity> {
public:
    int32_t m_nClarity = 0;
    int32_t m_nOrton = 0;
    int32_t m_nSoftLight = 0;
    int32_t m_nTonalWidth = 50;
    int32_t m_nEnhancedEdgeProcessing = 1;  // 0 or 1
    int32_t m_nRadius = 30;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerClaritySettings>> Fields()
    {
        using S = CAdjustmentLayerClaritySettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Clarity", L"Clarity", &S::m_nClarity},
            {L"Orton", L"Orton", &S::m_nOrton},
            {L"SoftLight", L"SoftLight", &S::m_nSoftLight},
            {L"TonalWidth", L"TonalWidth", &S::m_nTonalWidth},
            {L"EnhancedEdgeProcessing", L"EnhancedEdgeProcessing", &S::m_nEnhancedEdgeProcessing},
            {L"Radius", L"Radius", &S::m_nRadius},
        };
        return fields;
    }
};
