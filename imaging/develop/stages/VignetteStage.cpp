#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <cmath>

namespace {

// The white level of RAW data: the RAW description's, or, with legacy camera curves and a white
// value in the render parameters, (that value - the description's offset) x its factor in 32-bit
// integers.
double EffectiveRawWhiteLevel(const CDevelopParams& params, const DevelopInput& input)
{
    const RAWImageInfo& raw = input.RawInfo;
    const int32_t white = raw.m_RenderParams.m_nWhiteValue;
    if (params.CameraCurves->UseLegacyCameraCurve != 0 && white != 0)
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(white - raw.m_nScaleOffset) *
                                                        static_cast<uint32_t>(raw.m_nScaleFactor)));
    return raw.m_nWhiteLevel;
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyVignetteStage(int32_t inPlace, CDIBPtr source, CDevelopParams& params,
                                              const RECT* sourceRect, const SIZE* fullSize)
{
    if (source.IsNull())
        return CDIBPtr();
    CVignetteCorrectionParams record;
    record.m_pfnProgress = params.m_pfnProgress;
    record.m_pProgressContext = params.m_pProgressContext;
    record.m_bInPlace = inPlace;
    record.m_nRadius = params.Vignette->Radius;
    record.m_nStrength = params.Vignette->Strength;
    if (m_Input.IsRaw != 0 && source->GetBitCount() == 64) {
        record.m_nWhiteLevel = static_cast<int32_t>(EffectiveRawWhiteLevel(params, m_Input));
        record.m_bUseWhiteLevel = 1;
    }
    if (sourceRect != nullptr && fullSize != nullptr) {
        record.m_rcSource = *sourceRect;
        record.m_nFullWidth = fullSize->cx;
        record.m_nFullHeight = fullSize->cy;
    }
    CDIBPtr result = m_VignetteCorrection.RunInStrips(source, &record);
    if (!result.IsNull())
        result->AddCreateFlags(2);
    record.m_pTargetDIB.Release();
    source.Release();
    return result;
}
