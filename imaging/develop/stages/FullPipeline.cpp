/*
 * Runs a bitmap through the whole develop chain, with one working handle that each image stage
 * replaces by its result. Predicates decide up front which stages are needed, and Weights turns
 * those decisions into shares of the caller's progress range. Each stage goes through Call, so a
 * test hook can stand in for it and see its input, record and range. A stage's range must be
 * entered into its record before the call is described, and the finished weight is added only
 * after the stage has succeeded.
 */
#include "imaging/develop/stages/FullPipeline.h"

#include <atomic>

#include "core/DIB.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/effects/DevelopRedEye.h"
#include "imaging/develop/effects/RedEyeParams.h"
#include "imaging/develop/geometry/DNGLensCorrectionParams.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/tone/DevelopToneMath.h"

namespace {

// Creation-flag marks: the DNG warp was applied; clone/heal was applied.
constexpr uint32_t kWarpMark = 0x1;
// Tested on the working bitmap, so an image that already carries the mark does not go through
// clone/heal again.
constexpr uint32_t kCloneHealMark = 0x10;

// Shared by all processors in the process and atomic, so it can be exchanged while another thread
// is reading it.
std::atomic<FullPipelineStageHook> g_stageHook{nullptr};

double Flag(bool value)
{
    return value ? 1.0 : 0.0;
}

// Groups whose settings the tone stage applies.
bool NeedsTone(const CDevelopParams& p, bool raw)
{
    // A RAW image needs tone even with every group inactive, so its tone weight is never zero.
    return raw || p.Exposure->Active != 0 || p.WhiteBalance->Active != 0 || p.ColorProfile->Active != 0 ||
           p.Lighting->Active != 0 || p.ToneCurves->Active != 0 || p.AdvancedHSL->Active != 0 ||
           p.ColorWheel->Active != 0 || p.ToneWheel->Active != 0 || p.AdvancedBlackAndWhite->Active != 0 ||
           p.SplitTone->Active != 0 || p.PostCropVignette->Active != 0 || p.SoftFocus->Active != 0 ||
           p.CrossProcess->Active != 0 || p.Tuning.HasActiveSetting(0);
}

bool HasCloneHealStrokes(const CDevelopParams& p)
{
    // An active group without strokes counts as nothing to do. The weights and the stage itself
    // both ask here, so they agree on that.
    return p.CloneHeal->Active != 0 && !p.CloneHeal->Strokes.empty();
}

// The progress weights of the stages, and the share of the driver's range a stage gets.
struct Weights {
    // A weight of 0 stands for a stage that is not expected to run. The tone weight is that of one
    // RAW pass, and the RGB branch enters its single call with twice that.
    double demosaic = 0, warp = 0, geometry = 0, clone = 0, levels = 0, tone = 0, redEye = 0, detail = 0;
    double total = 0;
    double start = 0, end = 0;  // the driver's range
    // Sum of the weights of the finished stages. It moves only after a stage succeeds, so From()
    // is where the next stage starts.
    double done = 0;

    double From() const { return StageProgressStart(start, end, done, total); }
    double To(double weight) const { return StageProgressEnd(start, end, done, weight, total); }
};

Weights WeightsOf(const CDevelopParams& p, bool raw, bool tone, bool demosaic, bool geometry, bool lightCurve,
                  bool sharpening, bool noise, bool warp)
{
    // With RAW, demosaic and nothing else, the total is 3 + 0.5 + 0.5 = 4, and done goes 3, 3.5, 4
    // as demosaic and the two tone passes finish.
    Weights w;
    w.demosaic = demosaic ? 3.0 : 0.0;
    w.warp = warp ? 5.0 : 0.0;
    const CDevelopLensDistortionParams& lens = *p.LensDistortion;
    // The lens part counts 1 even without a correction, so a geometry stage always has some
    // weight: 1 plain, 3 with a turn, 6 with a lens correction, 8 with both. The product below
    // makes it 0 when the stage is not needed.
    const double lensWeight =
        lens.Active != 0 && (lens.nCorrection != 0 || lens.bIsAutoCorrectionEnabled != 0) ? 6.0 : 1.0;
    const CDevelopPerspectiveParams& persp = *p.Perspective;
    const bool turn = (persp.Active != 0 && (persp.Vertical != 0 || persp.Horizontal != 0 || persp.TrapezoidH != 0 ||
                                             persp.TrapezoidV != 0)) ||
                      (p.Rotation->Active != 0 && p.Rotation->StraightenAngle != 0.0);
    w.geometry = ((turn ? 2.0 : 0.0) + lensWeight) * Flag(geometry);
    w.clone = HasCloneHealStrokes(p) ? 3.0 : 0.0;
    // On RAW the levels also count the geometry weight: with a lens correction alone that is 6 + 1
    // = 7, while an RGB image gets 1 whatever its geometry.
    w.levels = (Flag(raw) * w.geometry + 1.0) * Flag(lightCurve);
    w.tone = tone ? 0.5 : 0.0;
    w.redEye = p.RedEye->Active != 0 ? 1.0 : 0.0;
    // Noise reduction counts 5 and sharpening 1, so both together give 6.
    w.detail = 5.0 * Flag(noise) + Flag(sharpening);
    // As the progress of the develop run has always counted: the tone weight twice and the light
    // curve once more besides the levels weight.
    w.total = w.warp + w.clone + w.redEye + w.detail + w.tone + w.levels + w.tone + Flag(lightCurve) + w.geometry +
              w.demosaic;
    w.start = p.m_dProgressStart;
    w.end = p.m_dProgressEnd;
    return w;
}

// One stage call: through the test hook when one is set, else the stage itself.
template <class Stage>
CDIBPtr Call(CDevelopProcessor& processor, const FullPipelineStageCall& call, Stage&& stage)
{
    // The hook is loaded once per stage call, so the pointer tested is the one called even if
    // another thread exchanges it in between.
    if (FullPipelineStageHook hook = g_stageHook.load())
        return hook(processor, call);
    return stage();
}

FullPipelineStageCall CallOf(FullPipelineStage stage, const CDIBPtr& input, const CFilterParams& record,
                             int32_t inPlace)
{
    // The range is copied from the record here, so enter() must have run before. The record itself
    // is only pointed to, and P is rewritten for later stages, so a hook that wants to keep its
    // values has to copy them during the call.
    return FullPipelineStageCall{stage, input, &record, record.m_dProgressStart, record.m_dProgressEnd,
                                 inPlace, 0, CDIBPtr(), CDIBPtr()};
}

}  // namespace

FullPipelineStageHook SetFullPipelineStageHookForTesting(FullPipelineStageHook hook)
{
    // The exchange returns the old hook in the same atomic step, so a test can put it back
    // afterwards.
    return g_stageHook.exchange(hook);
}

// Mode 0: the RAW branch demosaics, applies the DNG lens warp, geometry (with the adjustment masks
// taken through it), clone/heal, local levels and the RAW tone stage in its two calls around the
// defringe mask; the RGB branch geometry, clone/heal, local levels and the RGB tone stage. Both end
// with the 8-bit conversion when asked, red eye and the detail stage. Each stage runs only when
// its settings are not neutral and reports in its share of the caller's range; the first empty
// result ends the run (the run status then stays at running).
CDIBPtr CDevelopProcessor::RunFullPipeline(CDIBPtr working, CDevelopParams& params)
{
    if (working.IsNull())
        return CDIBPtr();
    // Progress ranges and transformed masks are written to P, while params keeps the caller's
    // range. Later steps that read params therefore see the settings as they were passed in.
    CDevelopParams P(params);
    const DevelopInput& input = m_Input;
    const bool raw = input.IsRaw != 0;
    const bool tone = NeedsTone(P, raw);
    // Both are needed: the request to demosaic and a colour filter pattern. An image without a
    // pattern goes on as it is.
    const bool demosaic = input.DemosaicFlag != 0 && input.RawInfo.m_nCFAPattern != 0;
    const bool geometry = NeedsGeometryStage(P, input) != 0;
    const bool lightCurve = IsLightCurveActive(P) != 0;
    const bool sharpening = NeedsSharpening(P, input) != 0;
    const bool noise = NeedsNoiseReduction(P, input) != 0;
    const bool detail = NeedsDetailStage(P, input) != 0;
    const bool defringe = P.ChromaticAberration->Active != 0 && P.ChromaticAberration->nDefringeStrength != 0;
    // The warp comes from the RAW description, so an RGB image never gets it, and a warp that does
    // nothing is left out.
    const bool warp = raw && !input.RawInfo.m_RenderParams.m_WarpParams.IsNOPAll();
    // Starts as the caller's choice and is raised to 1 after demosaic, geometry and the final tone
    // call. It is never lowered, and the lambdas below capture it by reference, so each call sees
    // the current value.
    int32_t inPlace = P.m_bInPlace;

    Weights w = WeightsOf(P, raw, tone, demosaic, geometry, lightCurve, sharpening, noise, warp);
    // Must run before done is advanced for the stage, because the start is computed from done at
    // this moment.
    const auto enter = [&](CFilterParams& record, double weight) {
        record.m_dProgressStart = w.From();
        record.m_dProgressEnd = w.To(weight);
    };
    // Taken before any stage can change the size. Clone/heal and red eye still need it after
    // geometry, when the working bitmap may have other dimensions.
    const SIZE entrySize = working->GetSize();

    const auto runGeometry = [&](int32_t isRaw) {
        // The adjustment masks follow the same geometry as the pixels; otherwise the later tone
        // and detail stages would apply local settings in the wrong places.
        TransformSelectiveAdjustmentMasks(P.Tuning, P, input, isRaw);
        TransformSelectiveAdjustmentMasks(P.Detail, P, input, isRaw);
        // Refined masks are renewed only on the RAW branch, and only after the transform, so that
        // they are based on the moved masks.
        if (isRaw != 0) {
            for (CSelectiveAdjustment& a : P.Tuning.Entries)
                a.UpdateRefinedMask();
            for (CSelectiveAdjustment& a : P.Detail.Entries)
                a.UpdateRefinedMask();
        }
        enter(P, w.geometry);
        working = Call(*this, CallOf(FullPipelineStage::kGeometry, working, P, inPlace),
                       [&] { return ApplyGeometryStage(working, P, inPlace, 0, 0, 0, 1, 0); });
        if (working.IsNull())
            return false;
        w.done += w.geometry + w.clone;
        inPlace = 1;
        return true;
    };
    const auto runCloneHeal = [&]() {
        if (!HasCloneHealStrokes(P) || (working->GetCreateFlags() & kCloneHealMark) != 0)
            return true;
        // The stage is not given the working bitmap directly but finds it through this cache
        // manager, so the image has to be set before the call.
        CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr());
        holder->SetCachedImage(working);
        enter(P, w.clone);
        working = Call(*this, CallOf(FullPipelineStage::kCloneHeal, working, P, inPlace), [&] {
            CDIBPtr result;
            return ApplyCloneHealStage(result, P, holder, entrySize, nullptr);
        });
        if (working.IsNull())
            return false;
        w.done += w.clone;
        return true;
    };
    const auto runLocalLevels = [&](CDIBPtr levelsInput) {
        if (!lightCurve)
            return true;
        enter(P, w.levels);
        const CDIBPtr answer =
            Call(*this, CallOf(FullPipelineStage::kLocalLevels, levelsInput, P, inPlace), [&] {
                // The stage answers with a number, while Call deals in bitmaps: success becomes
                // the input handle and failure an empty one. The working bitmap is not replaced
                // here.
                return ApplyLocalLevelsStage(levelsInput, P) != 0 ? levelsInput : CDIBPtr();
            });
        if (answer.IsNull())
            return false;
        w.done += w.levels;
        return true;
    };
    const int32_t skipStatistics = input.StatisticsRequest == 0 ? 1 : 0;

    if (raw) {
        if (demosaic) {
            enter(P, w.demosaic);
            working = Call(*this, CallOf(FullPipelineStage::kDemosaic, working, P, inPlace), [&] {
                return ApplyDemosaicStage(working, working->GetRect(), P, inPlace);
            });
            if (working.IsNull())
                return CDIBPtr();
            // Assigned, not added, because demosaic is the first stage and nothing is done before
            // it.
            w.done = w.demosaic;
            inPlace = 1;
        }
        if (warp && (working->GetCreateFlags() & kWarpMark) == 0) {
            CDNGLensCorrectionParams record;
            // The warp has its own record, so the callback, its context and the range have to be
            // set on it instead of on P.
            record.m_WarpParams = input.RawInfo.m_RenderParams.m_WarpParams;
            record.m_pfnProgress = params.m_pfnProgress;
            record.m_pProgressContext = params.m_pProgressContext;
            enter(record, w.warp);
            working = Call(*this, CallOf(FullPipelineStage::kDngWarp, working, record, inPlace),
                           [&] { return m_DNGLensCorrection.RunInStrips(working, &record); });
            if (working.IsNull())
                return CDIBPtr();
            w.done += w.warp;
            // The mark goes on the result, so a bitmap that comes back into a later run is not
            // warped a second time. A bitmap with flags 0x10 then carries 0x11.
            working->AddCreateFlags(kWarpMark);
        }
        if (geometry && !runGeometry(1))
            return CDIBPtr();
        if (!runCloneHeal())
            return CDIBPtr();
        // A separate levels image from the input takes precedence; without one the levels are
        // taken from the working bitmap.
        if (!runLocalLevels(input.LocalLevelsImage.IsNull() ? working : input.LocalLevelsImage))
            return CDIBPtr();

        enter(P, w.tone);
        FullPipelineStageCall first = CallOf(FullPipelineStage::kRawToneLinear, working, P, inPlace);
        // Statistics are left to the second pass, which yields the finished tones.
        first.skipStatistics = 1;
        const CDIBPtr linear = Call(*this, first, [&] {
            // The stage takes its region by reference, so it needs a named rectangle; a fresh one
            // for each pass keeps any change out of the next.
            RECT whole = working->GetRect();
            return ApplyRAWToneColorStage(working, whole, P, 0, 1, 1, 0, 0, 0, 0, CDIBPtr(), CDIBPtr(), CDIBPtr(),
                                          CDIBPtr(), 0, 0, 0);
        });
        if (linear.IsNull())
            return CDIBPtr();
        working = linear;
        w.done += w.tone;

        CDIBPtr fringeMask;
        if (defringe) {
            const float scale = static_cast<float>(input.ProcessingScale);
            // Built between the passes because it needs the linear image. It reads the caller's
            // params and adds no weight of its own. An empty mask does not end the run, unlike an
            // empty result elsewhere.
            fringeMask = Call(*this, CallOf(FullPipelineStage::kDefringeMask, working, params, inPlace),
                              [&] { return BuildDefringeEdgeMask(working, params, scale); });
        }

        // done has moved on by one tone weight, so this second call gets the next share, not the
        // first one again.
        enter(P, w.tone);
        FullPipelineStageCall finish = CallOf(FullPipelineStage::kRawToneFinish, working, P, inPlace);
        finish.skipStatistics = skipStatistics;
        // working and linear are the same bitmap at this point: the pass gets it both as its input
        // and as the spare.
        finish.spare = linear;
        finish.fringeMask = fringeMask;
        working = Call(*this, finish, [&] {
            RECT whole = working->GetRect();
            return ApplyRAWToneColorStage(working, whole, P, 1, skipStatistics, 0, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                          linear, fringeMask, 0, 0, 0);
        });
        if (working.IsNull())
            return CDIBPtr();
        w.done += w.tone;
        inPlace = 1;
        // The cache is dropped once both tone passes are through. The RGB branch does the same,
        // even when its tone stage was not needed.
        m_LocalContrast.ClearCache();
    } else {
        if (geometry && !runGeometry(0))
            return CDIBPtr();
        if (!runCloneHeal())
            return CDIBPtr();
        if (!runLocalLevels(working))
            return CDIBPtr();
        // A request for statistics runs the stage even when all settings are neutral. The tone
        // weight is then 0, so the stage gets an empty share and done does not move.
        if (tone || input.StatisticsRequest != 0) {
            // The total holds the tone weight twice, for the two RAW passes; the single RGB call
            // takes both, 2 x 0.5 = 1.
            enter(P, 2.0 * w.tone);
            FullPipelineStageCall call = CallOf(FullPipelineStage::kRgbTone, working, P, inPlace);
            call.skipStatistics = skipStatistics;
            working = Call(*this, call, [&] {
                RECT whole = working->GetRect();
                CDIBPtr brightening;
                CDIBPtr darkening;
                return ApplyRGBToneColorStage(working, whole, P, skipStatistics, brightening, darkening, 0, 0, 0, 0,
                                              0, 0);
            });
            if (working.IsNull())
                return CDIBPtr();
            w.done += 2.0 * w.tone;
            inPlace = 1;
        }
        m_LocalContrast.ClearCache();
    }

    if (input.EightBitsPerChannel != 0) {
        // Saved before the conversion and added back after it, so the marks for the warp and for
        // clone/heal stay with the eight-bit image.
        const uint32_t flags = working->GetCreateFlags();
        if (!ConvertTo8BitsPerChannel(working, nullptr, nullptr))
            return CDIBPtr();
        working->AddCreateFlags(flags);
    }

    if (params.RedEye->Active != 0) {
        CDevelopRedEye filter;
        CRedEyeParams record;
        record.m_pfnProgress = params.m_pfnProgress;
        record.m_pProgressContext = params.m_pProgressContext;
        enter(record, w.redEye);
        for (const EyePosition& eye : params.RedEye->EyePositions)
            record.m_vecEyePositions.push_back(DPOINT{eye.x, eye.y});
        record.m_vecEyeSizes = params.RedEye->EyeSizes;
        record.m_vecDarkeningAmounts = params.RedEye->EyeDarkeningAmounts;
        record.m_bInPlace = inPlace;
        // The working bitmap is the whole frame here, so the region is its full rectangle and the
        // target its own size, while the base is the size before geometry, which the eye positions
        // refer to.
        filter.m_rcSource = working->GetRect();
        filter.m_BaseSize = entrySize;
        filter.m_TargetSize = working->GetSize();
        filter.m_nExtraRotation = input.RawInfo.m_nRawRotation;
        filter.m_bMirror = input.RawInfo.m_bRawFlip;
        filter.m_pDevelopParams = &params;
        filter.m_bUseGeometry = 1;
        working = Call(*this, CallOf(FullPipelineStage::kRedEye, working, record, inPlace),
                       [&] { return filter.RunInStrips(working, &record); });
        if (working.IsNull())
            return CDIBPtr();
        w.done += w.redEye;
    }

    if (detail) {
        enter(P, w.detail);
        working = Call(*this, CallOf(FullPipelineStage::kDetail, working, P, inPlace), [&] {
            // The flag after P tells whether the image is processed at another scale: 0.5 gives 1,
            // and exactly 1.0 gives 0.
            return ApplyDetailStage(working, working->GetRect(), P, input.ProcessingScale != 1.0 ? 1 : 0, inPlace, 1,
                                    0, SIZE{0, 0}, 0);
        });
        if (working.IsNull())
            return CDIBPtr();
    }

    m_nRunStatus = kStatusDone;
    return working;
}
