#include "imaging/develop/effects/PhotoEffect.h"

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/effects/looks/D2DEffectPhotoEffect.h"
#include "imaging/effects/looks/PhotoEffectResourceSource.h"
#include "imaging/filters/gpu/Direct2DManager.h"

using Microsoft::WRL::ComPtr;

CPhotoEffect::CPhotoEffect()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32};
}

CDIBPtr CPhotoEffect::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CPhotoEffectParams* params = dynamic_cast<const CPhotoEffectParams*>(filterParams);
    if (params == nullptr || source.IsNull() || params->m_nEffect < 0 || params->m_nEffect >= kLooks)
        return CDIBPtr();
    const CPhotoEffectResourceSource looks;
    if (looks.GetLooks().size() <= static_cast<size_t>(params->m_nEffect))
        return CDIBPtr();
    const UINT32 lookId = looks.GetLooks()[static_cast<size_t>(params->m_nEffect)].secondResourceId;
    CDIBPtr result;
    RunD2DEffectOnOwnContext(
        result, source, D2D1::SizeU(static_cast<UINT32>(source->GetWidth()), static_cast<UINT32>(source->GetHeight())),
        [lookId](const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const ComPtr<ID2D1Bitmap1>& input) {
            ShowDevelopEffectContext(wrapper);
            ComPtr<ID2D1Effect> effect;
            if (MakeRegisteredEffect(effect, wrapper, &CD2DEffectPhotoEffect::Register, CLSID_D2DEffectPhotoEffect) !=
                EffectMade::Made)
                return ComPtr<ID2D1Effect>();
            SetEffectValue(effect.Get(), CD2DEffectPhotoEffect::kColorLUTID, lookId);
            effect->SetInput(0, input.Get(), TRUE);
            return effect;
        });
    return result;
}
