#include "imaging/develop/effects/Dehaze.h"

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/effects/neighbourhood/D2DEffectDehaze.h"
#include "imaging/filters/gpu/Direct2DManager.h"

CDehaze::CDehaze()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32};
}

CDehaze::~CDehaze() = default;

CDIBPtr CDehaze::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CDehazeParams* params = dynamic_cast<const CDehazeParams*>(filterParams);
    if (params == nullptr || source.IsNull())
        return CDIBPtr();
    const D2D1_VECTOR_2F size{static_cast<float>(source->GetWidth()), static_cast<float>(source->GetHeight())};
    return RunOnEffectRunner(m_pRunner, source, &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze,
                             [&](ID2D1Effect* effect) {
                                 SetEffectValue(effect, CD2DEffectDehaze::kAmount, params->m_fAmount);
                                 SetEffectValue(effect, CD2DEffectDehaze::kImageSize, size);
                             });
}
