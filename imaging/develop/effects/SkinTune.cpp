#include "imaging/develop/effects/SkinTune.h"

#include <cmath>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"
#include "imaging/filters/gpu/Direct2DManager.h"

float SkinTuneRadius(float radius, int32_t referenceWidth, int32_t referenceHeight, int32_t width, int32_t height)
{
    float s = 1.0f;
    if (referenceWidth != 0) {
        const int64_t reference = static_cast<int64_t>(referenceWidth) * referenceWidth +
                                  static_cast<int64_t>(referenceHeight) * referenceHeight;
        const int64_t own = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
        s = std::sqrt(static_cast<float>(reference)) / std::sqrt(static_cast<float>(own));
    }
    return (radius * radius * 0.02f + 0.0005f) * s;
}

CSkinTune::CSkinTune()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32};
}

CSkinTune::~CSkinTune() = default;

CDIBPtr CSkinTune::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CSkinTuneParams* params = dynamic_cast<const CSkinTuneParams*>(filterParams);
    if (params == nullptr || source.IsNull())
        return CDIBPtr();
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    const float radius = SkinTuneRadius(params->m_fRadius, params->m_nFullWidth, params->m_nFullHeight, width, height);
    const D2D1_VECTOR_2F size{static_cast<float>(width), static_cast<float>(height)};
    return RunOnEffectRunner(m_pRunner, source, &CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune,
                             [&](ID2D1Effect* effect) {
                                 SetEffectValue(effect, CD2DEffectSkinTune::kSmoothing, params->m_fSmoothing);
                                 SetEffectValue(effect, CD2DEffectSkinTune::kGlow, params->m_fGlow);
                                 SetEffectValue(effect, CD2DEffectSkinTune::kRadius, radius);
                                 SetEffectValue(effect, CD2DEffectSkinTune::kImageSize, size);
                             });
}
