#include "imaging/develop/effects/AddColor.h"

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/effects/point/D2DEffectAddSolidColor.h"
#include "imaging/filters/gpu/Direct2DManager.h"

using Microsoft::WRL::ComPtr;

CAddColor::CAddColor()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32};
}

CDIBPtr CAddColor::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CAddSolidColorParams* params = dynamic_cast<const CAddSolidColorParams*>(filterParams);
    if (params == nullptr || source.IsNull())
        return CDIBPtr();
    const COLORREF colour = params->m_clrColor;
    CDIBPtr result;
    RunD2DEffectOnOwnContext(
        result, source, D2D1::SizeU(static_cast<UINT32>(source->GetWidth()), static_cast<UINT32>(source->GetHeight())),
        [colour](const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const ComPtr<ID2D1Bitmap1>& input) {
            ShowDevelopEffectContext(wrapper);
            ComPtr<ID2D1Effect> effect;
            if (MakeRegisteredEffect(effect, wrapper, &CD2DEffectAddSolidColor::Register,
                                     CLSID_D2DEffectAddSolidColor) != EffectMade::Made)
                return ComPtr<ID2D1Effect>();
            SetEffectValue(effect.Get(), CD2DEffectAddSolidColor::kRed, static_cast<float>(GetRValue(colour)) / 256.0f);
            SetEffectValue(effect.Get(), CD2DEffectAddSolidColor::kGreen,
                           static_cast<float>(GetGValue(colour)) / 256.0f);
            SetEffectValue(effect.Get(), CD2DEffectAddSolidColor::kBlue, static_cast<float>(GetBValue(colour)) / 256.0f);
            SetEffectValue(effect.Get(), CD2DEffectAddSolidColor::kAlpha, 0.3f);
            effect->SetInput(0, input.Get(), TRUE);
            return effect;
        });
    return result;
}
