// Clarity's effect: CD2DEffectClarity, registered here together with the local tone map it uses
// inside, with clarity, orton, soft light and tonal width in percent / 100, the edge switch as it
// is, the radius as Radius x 0.0001 + 0.0005 and the rendered image size. Failed registrations and
// failed property settings are reported; every property is set even after one fails.
#include "imaging/layers/adjustments/AdjustmentLayerClaritySettings.h"

#include "imaging/effects/neighbourhood/D2DEffectClarity.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr const char* kClaritySource = "D2DEffectClarity";
constexpr const char* kClarityRegister = "CD2DEffectClarity::Register";
constexpr const char* kKindSource = "AdjustmentLayerClaritySettings";
constexpr const char* kKindFunction = "CAdjustmentLayerClaritySettings::GetAdjustmentEffect";

// SetValue with a failure reported at the caller's line.
template <class T>
void SetReported(ID2D1Effect* effect, UINT32 index, const T& value, int line)
{
    const HRESULT hr = adjustmenteffect::SetRaw(effect, index, value);
    if (FAILED(hr))
        ReportD2DFailure(hr, kKindSource, line, kKindFunction);
}

}  // namespace

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerClaritySettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                     const AdjustmentRenderScale* renderScale) const
{
    adjustmenteffect::Devices devices;
    if (renderScale == nullptr || !adjustmenteffect::TakeDevices(context, devices))
        return nullptr;
    HRESULT hr = CD2DEffectClarity::RegisterDescriptionSilently(devices.factory.Get());
    if (hr != S_OK) {
        ReportD2DFailure(hr, kClaritySource, __LINE__, kClarityRegister);
        return nullptr;
    }
    // The local tone map reports its own failure with its line alone; the warning comes here.
    hr = CD2DEffectLocalToneMap::RegisterWithoutWarning(devices.factory.Get());
    if (hr != S_OK) {
        ReportD2DFailure(hr, kClaritySource, __LINE__, kClarityRegister);
        return nullptr;
    }
    ComPtr<ID2D1Effect> effect;
    if (FAILED(adjustmenteffect::CreateEffect(devices, CLSID_D2DEffectClarity, effect)))
        return nullptr;
    ID2D1Effect* e = effect.Get();
    SetReported(e, CD2DEffectClarity::kClarity, static_cast<float>(m_nClarity) * 0.01f, __LINE__);
    SetReported(e, CD2DEffectClarity::kOrton, static_cast<float>(m_nOrton) * 0.01f, __LINE__);
    SetReported(e, CD2DEffectClarity::kSoftLight, static_cast<float>(m_nSoftLight) * 0.01f, __LINE__);
    SetReported(e, CD2DEffectClarity::kTonalWidth, static_cast<float>(m_nTonalWidth) * 0.01f, __LINE__);
    SetReported(e, CD2DEffectClarity::kEnhancedEdgeProcessing, m_nEnhancedEdgeProcessing, __LINE__);
    SetReported(e, CD2DEffectClarity::kRadius, static_cast<float>(m_nRadius) * 0.0001f + 0.0005f, __LINE__);
    SetReported(e, CD2DEffectClarity::kImageSize, adjustmenteffect::ScaledImageSize(*renderScale), __LINE__);
    return adjustmenteffect::ChainOf(std::move(effect));
}
