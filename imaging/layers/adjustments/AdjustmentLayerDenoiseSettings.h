// Denoise, the one kind at version 2.0: luma and colour amounts, the luma strength, the tonal
// range and frequency (TonalFrequency is stored, written, read and compared, never rendered) and
// the method, 0, 1 or 2. Version-1 documents and the legacy form carry only the two amounts and
// mean method 1.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerDenoiseSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerDenoiseSettings, AdjustmentKind::Denoise, 2> {
public:
    float m_fLumaAmount = 0.2f;
    float m_fLumaStrength = 1.0f;
    float m_fColorAmount = 0.5f;
    float m_fTonalRange = 0.5f;
    float m_fTonalFrequency = 0.5f;
    int32_t m_nMethod = 2;

    // Versions up to 2.0. "LumaAmount" and "ColorAmount" first: both present or nothing changes;
    // they are stored and the method becomes 1. A version-1 document ends there (true). Otherwise
    // "LumaStrength", "TonalRange", "TonalFrequency" and a "Method" of 0 to 2 must all be present,
    // and only then are they stored.
    bool ReadXmlNode(ostra::CXMLNode* node) override;
    // "LumaAmount" and "ColorAmount" where present; the method becomes 1.
    void ReadLegacyXml(CEITCCXMLParser& parser) override;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerDenoiseSettings>> Fields()
    {
        using S = CAdjustmentLayerDenoiseSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"LumaAmount", L"LumaAmount", &S::m_fLumaAmount},
            {L"LumaStrength", nullptr, &S::m_fLumaStrength},
            {L"ColorAmount", L"ColorAmount", &S::m_fColorAmount},
            {L"TonalRange", nullptr, &S::m_fTonalRange},
            {L"TonalFrequency", nullptr, &S::m_fTonalFrequency},
            {L"Method", nullptr, &S::m_nMethod},
        };
        return fields;
    }
};
