// LowLight: the scotopic white point as L*, a*, b* and the 256-value curve the low-light effect
// receives, with the control points an editor draws the curve from ("Nodes": stored, written,
// read and compared, never turned into the curve here). The points are written as one "Nodes"
// element per point directly under the kind's element. No legacy form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerLowLightSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerLowLightSettings, AdjustmentKind::LowLight> {
public:
    static constexpr size_t kCurveSize = 256;

    std::vector<float> m_vecScotopicWhite = {100.0f, 0.0f, -50.0f};
    std::vector<PointD> m_vecNodes = {PointD{0.0, 0.5}, PointD{0.15, 0.5}, PointD{0.4, 0.5},
                                      PointD{0.6, 0.5}, PointD{0.8, 0.5},  PointD{1.0, 0.5}};
    std::vector<float> m_vecCurve = std::vector<float>(kCurveSize, 0.0f);

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerLowLightSettings>> Fields()
    {
        using S = CAdjustmentLayerLowLightSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"ScotopicWhite", nullptr, &S::m_vecScotopicWhite},
            {L"Nodes", nullptr, &S::m_vecNodes},
            {L"Curve", nullptr, &S::m_vecCurve},
        };
        return fields;
    }
};
