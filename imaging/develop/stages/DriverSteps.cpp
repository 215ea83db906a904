/*
 * Small steps that the develop drivers combine around the tone stages. Bitmaps travel as CDIBPtr
 * handles, and in most steps an empty handle means failure; the eight-bit conversion reports
 * through its bool instead. ApplyDriverToneStages picks the RGB or the RAW path from the
 * processor's input. On the RAW path it runs the tone stage twice, with the defringe mask built
 * from the first result in between.
 */
#include "imaging/develop/stages/DriverSteps.h"

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConverters.h"
#include "imaging/filters/geometry/Crop.h"

#include "imaging/develop/effects/DevelopRedEye.h"
#include "imaging/develop/effects/RedEyeParams.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

CDIBPtr RunRedEyeStep(const CDIBPtr& working, const CDevelopParams& params, const DevelopInput& input,
                      const RECT& region, SIZE base, SIZE target, int32_t inPlace)
{
    // Filter and record live only for this call. The filter keeps a bare pointer to params, which
    // is enough because it runs before the function returns.
    CDevelopRedEye filter;
    CRedEyeParams record;
    record.m_pfnProgress = params.m_pfnProgress;
    record.m_pProgressContext = params.m_pProgressContext;
    record.m_dProgressStart = params.m_dProgressStart;
    record.m_dProgressEnd = params.m_dProgressEnd;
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
    filter.m_pDevelopParams = &params;
    filter.m_bUseGeometry = 1;
    // RunInStrips gets a local handle, so the caller's const handle is not touched.
    CDIBPtr source = working;
    return filter.RunInStrips(source, &record);
}

bool ConvertTo8BitsKeepingFlags(CDIBPtr& working)
{
    // The flags are read first because the conversion works on the handle itself, and the bitmap
    // behind it afterwards need not carry them.
    const uint32_t flags = working->GetCreateFlags();
    if (!ConvertTo8BitsPerChannel(working, nullptr, nullptr))
        return false;
    working->AddCreateFlags(flags);
    return true;
}

CDIBPtr NotTheCache(CDIBPtr result, const CDIBPtr& cache)
{
    // The empty test comes first: an empty result and an empty cache would otherwise compare equal
    // and send an empty handle to CopyDIB.
    if (result.IsNull() || result.GetSafe() != cache.GetSafe())
        return result;
    CDIBPtr copy;
    // Without a factory the copy stays empty, so the caller sees a failure and never the cache's
    // own bitmap.
    if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
        factory->CopyDIB(copy, result);
    return copy;
}

CDIBPtr CropStep(const CDIBPtr& source, const RECT& rect, const CDevelopParams* progress)
{
    CCropParams r;
    r.m_rcCrop = rect;
    // Only the callback and its context are taken over; the progress range stays as the crop
    // record sets it up.
    if (progress != nullptr) {
        r.m_pfnProgress = progress->m_pfnProgress;
        r.m_pProgressContext = progress->m_pProgressContext;
    }
    CCrop filter;
    CDIBPtr s = source;
    return filter.RunInStrips(s, &r);
}

CompositeParams NormalPlacement(LONG x, LONG y)
{
    // The braces initialise the members that are not assigned below, so none is left
    // indeterminate.
    CompositeParams c{};
    c.alphaMode = 0;
    c.x = x;
    c.y = y;
    c.blendMode = 0;
    c.opacity = 100;
    c.coverageLimit = 100;
    return c;
}

CDIBPtr CDevelopProcessor::ApplyDriverToneStages(CDIBPtr working, RECT& region, CDevelopParams& params, SIZE full,
                                                 int32_t skipPostCropVignette, int32_t maskX, int32_t maskY)
{
    if (working.IsNull())
        return CDIBPtr();
    const DevelopInput& input = m_Input;
    const bool fullGiven = full.cx > 0 && full.cy > 0;
    // Gives 1 only when a full size is known and the bitmap has another one: 1000 x 750 against a
    // full size of 4000 x 3000 gives 1, while a full size of 0 x 0 gives 0 for every bitmap.
    const auto differs = [&](const CDIBPtr& dib) {
        const SIZE s = dib->GetSize();
        return fullGiven && (s.cx != full.cx || s.cy != full.cy) ? 1 : 0;
    };
    const int32_t skipStatistics = input.StatisticsRequest == 0 ? 1 : 0;
    if (input.IsRaw == 0) {
        CDIBPtr brightening, darkening;
        return ApplyRGBToneColorStage(working, region, params, skipStatistics, brightening, darkening,
                                      differs(working), full.cx, full.cy, skipPostCropVignette, maskX, maskY);
    }
    // The first pass always skips the statistics; the second gathers them if they were requested.
    const CDIBPtr linear =
        ApplyRAWToneColorStage(working, region, params, 0, 1, 1, 0, differs(working), full.cx, full.cy, CDIBPtr(),
                               CDIBPtr(), CDIBPtr(), CDIBPtr(), skipPostCropVignette, maskX, maskY);
    if (linear.IsNull())
        return CDIBPtr();
    CDIBPtr mask;
    const CDevelopChromaticAberrationParams& ca = *params.ChromaticAberration;
    // The mask needs the linear result, so it cannot be built earlier. With defringe off it stays
    // empty and the second pass runs without it.
    if (ca.Active != 0 && ca.nDefringeStrength != 0)
        mask = BuildDefringeEdgeMask(linear, params, static_cast<float>(input.ProcessingScale));
    // The size is compared again, on the first pass's result, which is now the input and is also
    // handed over as the spare bitmap.
    return ApplyRAWToneColorStage(linear, region, params, 1, skipStatistics, 0, 1, differs(linear), full.cx, full.cy,
                                  CDIBPtr(), CDIBPtr(), linear, mask, skipPostCropVignette, maskX, maskY);
}
