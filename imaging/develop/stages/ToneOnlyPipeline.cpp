// The tone-only pipeline of mode 1: the display image that the caller placed in the input (already
// geometrically final) developed again with the tone, colour, red-eye and detail stages only.
// Every stage gets the parameters' own progress range.
#include "core/DIB.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DriverSteps.h"

namespace {

// An empty region stands for the whole bitmap, whose rectangle is then read, so working must not
// be null.
RECT RegionOrWhole(const RECT& region, const CDIBPtr& working)
{
    return IsRectEmpty(&region) ? working->GetRect() : region;
}

}  // namespace

// The unnamed bitmap argument is ignored: the work starts from DisplayImage in m_Input. An empty
// result means either that nothing had to be redone, with m_nRunStatus set to 2 here, or that a
// step gave no image; kStatusDone is set only after the last step.
CDIBPtr CDevelopProcessor::RunToneOnlyPipeline(CDIBPtr, CDevelopParams& params)
{
    const DevelopInput& input = m_Input;
    // Fast interpolation with nothing for the detail stage and valid tables: nothing to redo.
    if (input.Interpolation == 1 && NeedsDetailStage(params, input) == 0 && input.AllowFullPipeline == 0 &&
        m_bTablesValid != 0) {
        m_nRunStatus = 2;
        return CDIBPtr();
    }
    CDIBPtr working = input.DisplayImage;
    if ((IsLightCurveActive(params) != 0 || input.LevelHistogramRequest != 0) &&
        ApplyLocalLevelsStage(working, params) == 0)
        return CDIBPtr();
    // If the levels stage was skipped, working is still the display image, so this check also
    // catches a run without one before its rectangle and size are read.
    if (working.IsNull())
        return CDIBPtr();
    RECT region = RegionOrWhole(input.RegionRect, working);
    const SIZE display = input.DisplayImage->GetSize();
    const int32_t skipStatistics = input.StatisticsRequest == 0 ? 1 : 0;
    // 0 when the working image has the display image's size, 1 when the two differ.
    const int32_t fullSize = SameSize(working->GetSize(), display) ? 0 : 1;

    if (input.IsRaw != 0) {
        const CDevelopChromaticAberrationParams& ca = *params.ChromaticAberration;
        if (ca.Active != 0 && ca.nDefringeStrength != 0) {
            // Defringing splits the tone and colour work in two, because the edge mask has to be
            // built from the first call's result. The second call then gets that result both as
            // its source and as a separate argument next to the mask. The first call passes 1
            // where the second passes skipStatistics, so a statistics request reaches only the
            // second.
            const CDIBPtr linear = ApplyRAWToneColorStage(working, region, params, 0, 1, 1, 0, 0, 0, 0, CDIBPtr(),
                                                          CDIBPtr(), CDIBPtr(), CDIBPtr(), 0, 0, 0);
            if (linear.IsNull())
                return CDIBPtr();
            working = linear;
            const CDIBPtr mask = BuildDefringeEdgeMask(working, params, static_cast<float>(input.ProcessingScale));
            working = ApplyRAWToneColorStage(working, region, params, 1, skipStatistics, 0, 1, fullSize, display.cx,
                                             display.cy, CDIBPtr(), CDIBPtr(), linear, mask, 0, 0, 0);
        } else {
            working = ApplyRAWToneColorStage(working, region, params, 0, skipStatistics, 1, 1, fullSize, display.cx,
                                             display.cy, CDIBPtr(), CDIBPtr(), CDIBPtr(), CDIBPtr(), 0, 0, 0);
        }
    } else {
        CDIBPtr brightening, darkening;
        working = ApplyRGBToneColorStage(working, region, params, skipStatistics, brightening, darkening, 0, 0, 0, 0,
                                         0, 0);
    }
    if (working.IsNull())
        return CDIBPtr();

    if (input.EightBitsPerChannel != 0 && !ConvertTo8BitsPerChannel(working, nullptr, nullptr))
        return CDIBPtr();

    // Red eye needs the first image's size; without a first image it is skipped.
    const bool overlay = input.MaskOverlay != 0 && params.HasActiveTuningMask();
    // Compares bitmap pointers, not pixels: true while working is still one of the input's own
    // bitmaps. It is asked again before each step, since the step before may have replaced
    // working.
    const auto inputImage = [&input](const CDIBPtr& dib) {
        return dib.GetSafe() == input.DisplayImage.GetSafe() || dib.GetSafe() == input.FullImage.GetSafe();
    };
    if (params.RedEye->Active != 0 && input.StatisticsOff == 0 && !overlay && !input.FullImage.IsNull()) {
        working = RunRedEyeStep(working, params, input, region, input.FullImage->GetSize(), display,
                                inputImage(working) ? 0 : 1);
        if (working.IsNull())
            return CDIBPtr();
    }

    if (input.Interpolation != 0 && NeedsDetailStage(params, input) != 0) {
        // Worked out afresh from the input, because working may be another bitmap by now.
        const RECT detailRegion = RegionOrWhole(input.RegionRect, working);
        const int32_t fullDetail = SameSize(working->GetSize(), display) ? 0 : 1;
        working = ApplyDetailStage(working, detailRegion, params, 1, inputImage(working) ? 0 : 1, 1, fullDetail,
                                   display, 0);
        if (working.IsNull())
            return CDIBPtr();
    }
    m_nRunStatus = kStatusDone;
    return working;
}
