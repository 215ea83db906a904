#include "imaging/layers/adjustments/AdjustmentLayerDenoiseSettings.h"

#include "imaging/effects/denoise/D2DEffectDenoise.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using ostra::CXMLNode;

bool CAdjustmentLayerDenoiseSettings::ReadXmlNode(CXMLNode* node)
{
    if (!ReadVersion(node))
        return false;
    float lumaAmount = 0.0f;
    float colorAmount = 0.0f;
    if (!adjustmentfields::ReadValue(node, L"LumaAmount", lumaAmount) ||
        !adjustmentfields::ReadValue(node, L"ColorAmount", colorAmount))
        return false;
    m_fLumaAmount = lumaAmount;
    m_fColorAmount = colorAmount;
    m_nMethod = 1;
    if (GetMajorVersion() < 2)
        return true;
    float lumaStrength = 0.0f;
    float tonalRange = 0.0f;
    float tonalFrequency = 0.0f;
    int32_t method = 0;
    if (!adjustmentfields::ReadValue(node, L"LumaStrength", lumaStrength) ||
        !adjustmentfields::ReadValue(node, L"TonalRange", tonalRange) ||
        !adjustmentfields::ReadValue(node, L"TonalFrequency", tonalFrequency) ||
        !adjustmentfields::ReadValue(node, L"Method", method) || method < 0 || method > 2)
        return false;
    m_fLumaStrength = lumaStrength;
    m_fTonalRange = tonalRange;
    m_fTonalFrequency = tonalFrequency;
    m_nMethod = method;
    return true;
}

void CAdjustmentLayerDenoiseSettings::ReadLegacyXml(CEITCCXMLParser& parser)
{
    CAdjustmentLayerSettingsOf::ReadLegacyXml(parser);
    m_nMethod = 1;
}

// CD2DEffectDenoise (its registration reports its own failure) with the amounts, the strength,
// the tonal range and the method, then the rendered image size and the render scale, in that
// order. TonalFrequency, the colour strength, the noise scale, the masking switch and the two mask
// inputs keep the effect's own values.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerDenoiseSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                     const AdjustmentRenderScale* renderScale) const
{
    using adjustmenteffect::SetRaw;
    if (renderScale == nullptr)
        return nullptr;
    Microsoft::WRL::ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectDenoise::Register, CLSID_D2DEffectDenoise);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectDenoise::kLumaSigma, m_fLumaAmount);
    SetRaw(effect.Get(), CD2DEffectDenoise::kLumaStrength, m_fLumaStrength);
    SetRaw(effect.Get(), CD2DEffectDenoise::kColorSigma, m_fColorAmount);
    SetRaw(effect.Get(), CD2DEffectDenoise::kNoiseRange, m_fTonalRange);
    SetRaw(effect.Get(), CD2DEffectDenoise::kMethod, static_cast<UINT32>(m_nMethod));
    SetRaw(effect.Get(), CD2DEffectDenoise::kImageSize, adjustmenteffect::ScaledImageSize(*renderScale));
    SetRaw(effect.Get(), CD2DEffectDenoise::kScale, renderScale->scale);
    return adjustmenteffect::ChainOf(std::move(effect));
}
