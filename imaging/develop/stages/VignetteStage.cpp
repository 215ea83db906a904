/*
 * Copies the vignette settings and progress callback into a correction record, runs the
 * processor's correction filter on the source in strips and returns its result, empty for a null
 * source.
 */
#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <cmath>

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
    // Only 64-bit RAW bitmaps get an explicit white level; for others the record's white-level
    // fields keep their defaults.
    if (m_Input.IsRaw != 0 && source->GetBitCount() == 64) {
        record.m_nWhiteLevel =
            static_cast<int32_t>(GetEffectiveWhiteLevel(m_Input.RawInfo.m_RenderParams, params, m_Input));
        record.m_bUseWhiteLevel = 1;
    }
    // The placement within the full image is set only when both pointers are given; one alone is
    // ignored.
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
