/*
 * Settings and run data are first reduced to a table of yes/no decisions, and a working bitmap is
 * then passed through a fixed chain: vignette, flip, quarter turn, lens step, perspective or
 * rotation, clone/heal, crop. Each step's result replaces the working handle through
 * GeometryWork::Take, and an empty result from a step before the crop ends the chain with both the
 * handle and the return value empty. The bitmap after the lens step can be kept in the processor's
 * cache, which lets a later call begin at the perspective or rotation step. A final copy keeps the
 * cached bitmap, and without in-place work the source's bitmap, out of the caller's hands.
 */
#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/stages/GeometrySteps.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/lens/DistortionModel.h"

namespace {

// What a call of the stage does, from the settings and the run.
struct GeometryRun {
    bool restricted;  // mode 3 without the full-pipeline flag
    int32_t quarterAngle;
    bool flip, lensDistortion, crop, straighten, perspective, vignette, cloneHeal;
    bool straightenOnly, cropInWarp, cropInRotation;
    int32_t distortionInterpolation, rotationInterpolation, perspectiveInterpolation;
};

GeometryRun RunFacts(const CDevelopParams& p, const DevelopInput& input, int32_t ignoreRawOrientation,
                     int32_t cloneHeal, int32_t forceFast)
{
    GeometryRun r{};
    // A restricted run ignores the RAW orientation and the crop, and it asks the warps for
    // smoothed edges instead of kept outside pixels.
    r.restricted = input.Mode == 3 && input.AllowFullPipeline == 0;
    const bool rawOrientation = input.IsRaw != 0 && !r.restricted && ignoreRawOrientation == 0;
    r.quarterAngle = SettingsQuarterTurn(p) + (rawOrientation ? input.RawInfo.m_nRawRotation : 0);
    r.flip = rawOrientation && input.RawInfo.m_bRawFlip != 0;
    r.lensDistortion = IsLensDistortionActive(p) != 0;
    r.crop = !r.restricted && IsCropActive(p) != 0;
    r.straighten = p.Rotation->Active != 0 && p.Rotation->StraightenAngle != 0.0;
    r.perspective = IsPerspectiveActive(p) != 0;
    r.vignette = p.Vignette->Active != 0 && p.Vignette->Strength != 0;
    r.cloneHeal = cloneHeal != 0 && p.CloneHeal->Active != 0 && !p.CloneHeal->Strokes.empty();
    // Perspective and rotation exclude each other: when both are active only the perspective step
    // runs, and no rotation filter follows it.
    r.straightenOnly = r.straighten && !r.perspective;
    // A crop can be folded into the warp or rotation, which then renders only the crop box.
    // Clone/heal runs between the warp and the crop and works on the uncropped frame, so its
    // presence forces a crop step of its own.
    r.cropInWarp = r.crop && r.perspective && !r.cloneHeal;
    r.cropInRotation = r.crop && r.straightenOnly && !r.cloneHeal;

    // All three interpolations start at 2. Mode 3 takes the input's value but turns 1 into 2, so
    // input 0 gives 0, 0, 0 and input 1 gives 2, 2, 2. Mode 2 changes the lens step alone: input 0
    // gives 0, 2, 2.
    int32_t value = 2;
    if (input.Mode == 3)
        value = input.Interpolation == 1 ? 2 : input.Interpolation;
    r.distortionInterpolation = r.rotationInterpolation = r.perspectiveInterpolation = value;
    if (input.Mode == 2)
        r.distortionInterpolation = input.Interpolation;
    // Applied last so that it overrides the choices of both modes. A lens step forced to 1 also
    // does not fill the cache, which takes only results made with 2.
    if (forceFast != 0)
        r.distortionInterpolation = r.rotationInterpolation = r.perspectiveInterpolation = 1;
    return r;
}

// The progress sub-ranges of the steps: each step's share of the weight total, in the order the
// steps run.
class ProgressShares {
public:
    ProgressShares(double start, double end, double total) : m_start(start), m_end(end), m_total(total) {}
    void Next(double share, double& from, double& to)
    {
        // With no weighted step the division would be 0/0, so a step that still runs gets the
        // whole range; that is the case of a lens step which only corrects colour.
        if (m_total == 0.0) {
            from = m_start;
            to = m_end;
        } else {
            // Example for a range of 0 to 100 with flip (0.2), quarter turn (1.0) and distortion
            // (5.0), total 6.2: the flip gets 0 to 3.2, the turn 3.2 to 19.4 and the lens step
            // 19.4 to 100. Next must be called in running order, since m_done accumulates.
            from = m_start + (m_end - m_start) * m_done / m_total;
            to = m_start + (m_end - m_start) * (m_done + share) / m_total;
        }
        m_done += share;
    }

private:
    double m_start, m_end, m_total, m_done = 0.0;
};

}  // namespace

void FillLensStepRecord(CDistortionCorrectionParams& r, const CDevelopParams& params, const DevelopInput& input,
                        SIZE size, bool restricted, bool geometryOnly)
{
    const CDevelopLensDistortionParams& d = *params.LensDistortion;
    r.m_nCenterX = 500;
    r.m_nCenterY = 500;
    // The sign selects the model and the magnitude becomes the amount: -30 gives amount 30 with
    // model 1, while +30 gives amount 30 with model 0. Zero falls to model 0.
    r.m_nAmount = std::abs(d.nCorrection);
    r.m_nModel = d.nCorrection < 0 ? 1 : 0;
    r.m_nScale = DistortionScale(d, size);
    r.m_fScale = static_cast<float>(input.ProcessingScale);
    r.m_clrBackground = input.BackgroundColor;
    r.m_bKeepUnmappedOutside = restricted ? 0 : 1;
    r.m_bSmoothEdges = restricted ? 1 : 0;
    r.m_bUseLensProfile = d.bIsAutoCorrectionEnabled;
    r.m_bLensProfileTCA = d.AutoLensCorrectionParams->m_bDoTCA != 0 && !geometryOnly ? 1 : 0;
    if (d.bIsAutoCorrectionEnabled != 0) {
        r.m_LensProfile = *d.AutoLensCorrectionParams;
        // The record holds the new modifier, which may be empty, hence the test before it is used.
        r.m_pLensModifier.Reset(CreateLensModifier(GetLensFunBinding(), *d.AutoLensCorrectionParams));
        // The profile is copied with its own m_bDoTCA, so clearing the record's flag is not enough
        // for a geometry-only run; the modifier is switched off as well.
        if (geometryOnly && r.m_pLensModifier)
            r.m_pLensModifier->EnableTCA(0);
    }
    const CDevelopChromaticAberrationParams& ca = *params.ChromaticAberration;
    if (ca.Active != 0 && (ca.nRedCyan != 0 || ca.nBlueYellow != 0 || ca.nDefringeStrength != 0) && !geometryOnly) {
        r.m_nCARed = ca.nRedCyan;
        r.m_nCABlue = ca.nBlueYellow;
        // Defringe values are set for non-RAW input only. A RAW image with nothing but defringe
        // set still enters the outer block, but only writes two zero amounts.
        if (input.IsRaw == 0 && ca.nDefringeStrength != 0) {
            r.m_nDefringeAmount = ca.nDefringeStrength;
            r.m_nDefringeRadius = ca.nDefringeRadius;
            r.m_nDefringeHue = ca.nDefringeColor;
        }
    }
}

CDIBPtr CDevelopProcessor::ApplyGeometryStage(CDIBPtr& source, CDevelopParams& params, int32_t inPlace,
                                              int32_t skipVignette, int32_t geometryOnly,
                                              int32_t ignoreRawOrientation, int32_t cloneHeal, int32_t forceFast)
{
    if (source.IsNull())
        return CDIBPtr();
    CDIBPtr own = source;
    // With in-place work this reference is the caller's own handle, so each step changes what the
    // caller holds, and a failure empties it. Otherwise the steps replace only the local handle
    // and source keeps its bitmap.
    CDIBPtr& work = inPlace != 0 ? source : own;
    // Taken before any step can turn or resize the bitmap; clone/heal needs this size later.
    const SIZE entrySize{source->GetWidth(), source->GetHeight()};
    const CDIB* sourceBitmap = source.GetSafe();
    const DevelopInput& input = m_Input;
    const GeometryRun run = RunFacts(params, input, ignoreRawOrientation, cloneHeal, forceFast);
    if (input.Mode != 2 && input.Mode != 3)
        m_pLensCorrectedCache.Release();

    // A usable cache stands for the vignette, flip, quarter turn and lens steps together, which
    // are then skipped as a group.
    const bool cached = !m_pLensCorrectedCache.IsNull() && m_pLensCorrectedCache->GetBitCount() == work->GetBitCount();
    const bool warp = run.straighten || run.perspective;
    double total = 0.0;
    // One weight serves both cases, because only one of the perspective and rotation steps can
    // run.
    if (warp)
        total += 1.0;
    if (run.crop && !run.cropInWarp && !run.cropInRotation)
        total += 0.1;
    if (run.lensDistortion && !cached)
        total += 5.0;
    if (run.quarterAngle != 0)
        total += 1.0;
    if (run.flip)
        total += 0.2;
    ProgressShares shares(params.m_dProgressStart, params.m_dProgressEnd, total);
    double from = 0.0, to = 0.0;
    ProgressCallback progress = params.m_pfnProgress;
    void* context = params.m_pProgressContext;
    GeometryWork steps{work};
    const auto take = [&steps](CDIBPtr result) { return steps.Take(std::move(result)); };
    const auto fail = [&steps]() { return steps.Fail(); };

    if (cached) {
        work = m_pLensCorrectedCache;
    } else {
        // The vignette is also skipped when this create flag is set on the bitmap. Take passes
        // flags on to each result, so the mark survives the later steps.
        if (run.vignette && skipVignette == 0 && (work->GetCreateFlags() & 2u) == 0) {
            if (!take(ApplyVignetteStage(inPlace, work, params)))
                return fail();
        }
        if (run.flip) {
            shares.Next(0.2, from, to);
            if (!take(FlipDIB(work, progress, context, from, to)))
                return fail();
        }
        if (run.quarterAngle != 0) {
            shares.Next(1.0, from, to);
            if (!take(RotateDIB(work, run.quarterAngle, progress, context, from, to)))
                return fail();
        }
        // The lens step can run for colour corrections alone, without any distortion;
        // geometry-only runs drop that reason.
        const bool lensCorrection = IsLensCorrectionActive(params) != 0 && geometryOnly == 0;
        if (run.lensDistortion || lensCorrection) {
            const SIZE size{work->GetWidth(), work->GetHeight()};
            CDistortionCorrectionParams r;
            FillLensStepRecord(r, params, input, size, run.restricted, geometryOnly != 0);
            r.m_nInterpolation = run.distortionInterpolation;
            if (input.Mode == 2 && IsLensCorrectionActive(params) != 0 && r.m_nInterpolation == 0)
                r.m_nInterpolation = 1;
            r.m_rcSource = input.RegionRect;
            const RECT& rc = input.RegionRect;
            const bool emptyRegion = rc.right <= rc.left || rc.bottom <= rc.top;
            r.m_bUseFullImage = emptyRegion ? 0 : input.RegionFlag;
            SIZE full{0, 0};
            if (!input.FullImage.IsNull()) {
                const SIZE fullSource{input.FullImage->GetWidth(), input.FullImage->GetHeight()};
                const bool recordedEmpty = m_LastWorkingSize.cx == 0 && m_LastWorkingSize.cy == 0;
                const bool sameAsSource = size.cx == fullSource.cx && size.cy == fullSource.cy;
                // The recorded working size counts as the full size unless none is recorded or
                // this bitmap already has the full image's size. For a 6000x4000 full image and a
                // recorded 3000x2000, an 800x600 bitmap gets 3000x2000, and a 6000x4000 bitmap
                // gets 6000x4000.
                full = recordedEmpty || sameAsSource ? fullSource : m_LastWorkingSize;
            }
            r.m_nFullWidth = full.cx;
            r.m_nFullHeight = full.cy;
            // Modes 2 and 3 decide by size instead: a bitmap as large as the full size is no
            // region of it, so the flag is dropped.
            if (input.Mode == 2 || input.Mode == 3)
                r.m_bUseFullImage = size.cx == full.cx && size.cy == full.cy ? 0 : input.RegionFlag;
            // A region needs the size of the image it lies in; without one the bitmap is its own.
            if (full.cx <= 0 || full.cy <= 0)
                r.m_bUseFullImage = 0;
            // Without distortion the step has no weight in the total, so it must claim a share of
            // 0 to leave the later ranges in place.
            shares.Next(run.lensDistortion ? 5.0 : 0.0, from, to);
            r.m_pfnProgress = progress;
            r.m_pProgressContext = context;
            r.m_dProgressStart = from;
            r.m_dProgressEnd = to;
            if (!take(m_DistortionCorrection.RunInStrips(work, &r)))
                return fail();
            // Stored before perspective, rotation and crop, so changes to those settings can start
            // from this bitmap. The cache and the working handle now share one bitmap until a
            // later step replaces it.
            if (input.Mode == 3 && run.distortionInterpolation == 2)
                m_pLensCorrectedCache = work;
        }
    }

    if (run.perspective) {
        const SIZE size{work->GetWidth(), work->GetHeight()};
        POINT corners[4];
        SIZE out;
        TransformImageCorners(size, params, corners, out);
        CPerspectiveCorrectionParams r;
        r.m_vecCorners.assign(corners, corners + 4);
        r.m_rcReference = RECT{0, 0, size.cx, size.cy};
        r.m_nOutputWidth = out.cx;
        r.m_nOutputHeight = out.cy;
        r.m_bSkipConvexityTest = 1;
        r.m_nInterpolation = run.perspectiveInterpolation;
        r.m_clrBackground = input.BackgroundColor;
        r.m_bKeepUnmappedOutside = run.restricted ? 0 : 1;
        r.m_bSmoothEdges = run.restricted ? 1 : 0;
        if (run.cropInWarp) {
            // The crop box is measured in the warped output, not in the input bitmap, because it
            // is applied to the picture as it looks after the warp.
            r.m_bUseOutputRect = 1;
            r.m_rcSource = RECT{0, 0, size.cx, size.cy};
            r.m_rcOutput = CropBoxRectangle(*params.Crop, out.cx, out.cy);
        }
        shares.Next(1.0, from, to);
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        r.m_dProgressStart = from;
        r.m_dProgressEnd = to;
        CPerspectiveCorrection filter;
        if (!take(filter.RunInStrips(work, &r)))
            return fail();
    }

    if (run.straightenOnly) {
        const SIZE size{work->GetWidth(), work->GetHeight()};
        // Negative angles are moved up by a full turn, so -2.5 becomes 357.5. The bounding size
        // for the crop must use the same value as the filter.
        double angle = params.Rotation->StraightenAngle;
        if (angle < 0.0)
            angle += 360.0;
        CFreeAngleRotateParams r;
        r.m_dAngle = angle;
        r.m_nInterpolation = run.rotationInterpolation;
        r.m_clrBackground = input.BackgroundColor;
        r.m_bSmoothEdges = run.restricted ? 1 : 0;
        if (run.cropInRotation) {
            const SIZE box = GetRotatedBoundingSize(size, angle);
            r.m_bUseOutputRect = 1;
            r.m_rcOutput = CropBoxRectangle(*params.Crop, box.cx, box.cy);
        }
        shares.Next(1.0, from, to);
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        r.m_dProgressStart = from;
        r.m_dProgressEnd = to;
        CFreeAngleRotate filter;
        if (!take(filter.RunInStrips(work, &r)))
            return fail();
    }

    // Other non-zero values of cloneHeal skip the healing here, yet still keep the crop out of the
    // warp and rotation. A default crop is handed over, since the real one is applied afterwards.
    if (run.cloneHeal && cloneHeal == 1) {
        CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr);
        holder->SetCachedImage(work);
        const CDevelopCropParams crop;
        CDIBPtr healed;
        ApplyCloneHealStage(healed, params, holder, entrySize, &crop);
        if (!take(healed))
            return fail();
    }

    if (run.crop && !run.cropInWarp && !run.cropInRotation) {
        CCropParams r;
        r.m_rcCrop = CropBoxRectangle(*params.Crop, work->GetWidth(), work->GetHeight());
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        CCrop filter;
        // The result is not tested: an empty one leaves the working handle empty, passes the check
        // below and is returned as a failure would be.
        take(filter.RunInStrips(work, &r));
    }

    // The caller may change the result: never the source's own bitmap (without in-place work) nor
    // the lens-corrected cache's.
    if (!work.IsNull() && ((inPlace == 0 && work.GetSafe() == sourceBitmap) ||
                           work.GetSafe() == m_pLensCorrectedCache.GetSafe())) {
        // The null test above keeps an empty result from matching an empty cache. If there is no
        // factory the copy stays empty, and so does the result, rather than handing out the shared
        // bitmap.
        CDIBPtr copy;
        if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
            factory->CopyDIB(copy, work);
        work = copy;
    }
    return work;
}
