// Levels: black point, white point and gamma of the composite and of each channel, and the
// channel the editor shows (CurrentChannel: not in the legacy form, never rendered). Gammas are
// "float" parameters in the legacy form.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerLevelsSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerLevelsSettings, AdjustmentKind::Levels> {
public:
    int32_t m_nBlackPointRGB = 0;    // 0 to 255
    int32_t m_nWhitePointRGB = 255;  // 0 to 255
    float m_fGammaRGB = 1.0f;
    int32_t m_nBlackPointRed = 0;
    int32_t m_nWhitePointRed = 255;
    float m_fGammaRed = 1.0f;
    int32_t m_nBlackPointGreen = 0;
    int32_t m_nWhitePointGreen = 255;
    float m_fGammaGreen = 1.0f;
    int32_t m_nBlackPointBlue = 0;
    int32_t m_nWhitePointBlue = 255;
    float m_fGammaBlue = 1.0f;
    int32_t m_nCurrentChannel = 3;   // editor state

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerLevelsSettings>> Fields()
    {
        using S = CAdjustmentLayerLevelsSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"BlackPointRGB", L"BlackPointRGB", &S::m_nBlackPointRGB},
            {L"WhitePointRGB", L"WhitePointRGB", &S::m_nWhitePointRGB},
            {L"GammaRGB", L"GammaRGB", &S::m_fGammaRGB},
            {L"BlackPointRed", L"BlackPointRed", &S::m_nBlackPointRed},
            {L"WhitePointRed", L"WhitePointRed", &S::m_nWhitePointRed},
            {L"GammaRed", L"GammaRed", &S::m_fGammaRed},
            {L"BlackPointGreen", L"BlackPointGreen", &S::m_nBlackPointGreen},
            {L"WhitePointGreen", L"WhitePointGreen", &S::m_nWhitePointGreen},
            {L"GammaGreen", L"GammaGreen", &S::m_fGammaGreen},
            {L"BlackPointBlue", L"BlackPointBlue", &S::m_nBlackPointBlue},
            {L"WhitePointBlue", L"WhitePointBlue", &S::m_nWhitePointBlue},
            {L"GammaBlue", L"GammaBlue", &S::m_fGammaBlue},
            {L"CurrentChannel", nullptr, &S::m_nCurrentChannel},
        };
        return fields;
    }
};
