/*
 * Fills a filter record with the eye positions, sizes and darkening amounts of the develop
 * parameters, gives the filter the frame, turn and mirror, and returns the bitmap its strip run
 * yields.
 */
#include "imaging/develop/stages/RedEyeStep.h"

#include "imaging/develop/effects/DevelopRedEye.h"
#include "imaging/develop/effects/RedEyeParams.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

CDIBPtr RunRedEyeStep(const CDIBPtr& working, const CDevelopParams& params, const DevelopInput& input,
                      const RECT& region, SIZE base, SIZE target, int32_t inPlace)
{
    CDevelopRedEye filter;
    CRedEyeParams record;
    record.m_pfnProgress = params.m_pfnProgress;
    record.m_pProgressContext = params.m_pProgressContext;
    record.m_dProgressStart = params.m_dProgressStart;
    record.m_dProgressEnd = params.m_dProgressEnd;
    // RedEye is dereferenced without a test, so the caller must pass parameters that hold the
    // group.
    for (const EyePosition& eye : params.RedEye->EyePositions)
        record.m_vecEyePositions.push_back(DPOINT{eye.x, eye.y});
    record.m_vecEyeSizes = params.RedEye->EyeSizes;
    record.m_vecDarkeningAmounts = params.RedEye->EyeDarkeningAmounts;
    record.m_bInPlace = inPlace;
    filter.m_rcSource = region;
    filter.m_BaseSize = base;
    filter.m_TargetSize = target;
    filter.m_nExtraRotation = input.RawInfo.m_nRawRotation;
    filter.m_bMirror = input.RawInfo.m_bRawFlip;
    // The filter keeps a bare pointer, valid because the filter dies before params does.
    filter.m_pDevelopParams = &params;
    filter.m_bUseGeometry = 1;
    CDIBPtr source = working;
    return filter.RunInStrips(source, &record);
}
