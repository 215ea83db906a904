// The pre-geometry cached pipeline of mode 3: every step that keeps the geometry (DNG warp,
// vignette, the lens's colour corrections, clone/heal, local levels, tone, eight bits, detail)
// runs first and its result is kept in the pre-geometry cache; the geometry, the post-crop
// vignette and red eye then run on the cache, so that geometry-only edits redo only those.
#include <cmath>

#include "core/DIB.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/effects/DevelopTuningPartIII.h"
#include "imaging/develop/effects/DevelopTuningPartIIIParams.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DriverSteps.h"

namespace {

// A bit in the image's create flags that says the DNG warp has been applied. It is tested before
// the warp and set after it, so an image that comes in with the mark is not warped a second time.
constexpr uint32_t kWarpMark = 0x1;

}  // namespace

// Returns null as soon as a step fails. The cache is filled at the end of the pre-geometry branch,
// so a failure there leaves it null and the next call starts from source again. Once it is filled,
// the pixels come from the cache, and source serves just the null test and the identity tests. The
// settings are not compared with the cache here, so a change to a pre-geometry setting shows up
// only after the cache has been reset.
CDIBPtr CDevelopProcessor::RunPreGeometryCachedPipeline(CDIBPtr source, CDevelopParams& params)
{
    const DevelopInput& input = m_Input;
    CDIBPtr working = source;
    // True while working is still the very object the caller passed in. The steps below derive
    // their flags from it, so that the caller's image is not taken for one of the pipeline's own
    // buffers.
    const auto callers = [&](const CDIBPtr& dib) { return dib.GetSafe() == source.GetSafe(); };
    if (working.IsNull())
        return CDIBPtr();

    if (m_pPreGeometryCache.IsNull()) {
        const dng_warp_params_rectilinear& warp = input.RawInfo.m_RenderParams.m_WarpParams;
        if (input.IsRaw != 0 && !warp.IsNOPAll() && (working->GetCreateFlags() & kWarpMark) == 0) {
            CDNGLensCorrectionParams record;
            record.m_WarpParams = warp;
            record.m_pfnProgress = params.m_pfnProgress;
            record.m_pProgressContext = params.m_pProgressContext;
            working = m_DNGLensCorrection.RunInStrips(working, &record);
            if (working.IsNull())
                return CDIBPtr();
            working->AddCreateFlags(kWarpMark);
        }

        if (params.Vignette->Active != 0 && params.Vignette->Strength != 0) {
            working = ApplyVignetteStage(callers(working) ? 0 : 1, working, params);
            if (working.IsNull())
                return CDIBPtr();
        }

        // The lens's colour corrections only: chromatic aberration, fringes and the profile's
        // transverse aberration; its distortion waits for the geometry stage.
        if (IsLensCorrectionActive(params) != 0) {
            const CDevelopLensDistortionParams& d = *params.LensDistortion;
            CDistortionCorrectionParams r;
            // The amount stays 0 and the modifier's distortion is switched off below. If
            // distortion were corrected here, the geometry stage would correct the cached image a
            // second time.
            r.m_nAmount = 0;
            r.m_bKeepUnmappedOutside = 1;
            r.m_nInterpolation = 1;
            r.m_fScale = static_cast<float>(input.ProcessingScale);
            r.m_bUseLensProfile = d.bIsAutoCorrectionEnabled;
            r.m_bLensProfileTCA = d.AutoLensCorrectionParams->m_bDoTCA;
            // The profile is copied and a modifier made just when the automatic correction asks
            // for TCA. The modifier can come back empty, hence the test before its distortion is
            // switched off.
            if (d.bIsAutoCorrectionEnabled != 0 && d.AutoLensCorrectionParams->m_bDoTCA != 0) {
                r.m_LensProfile = *d.AutoLensCorrectionParams;
                r.m_pLensModifier.Reset(CreateLensModifier(GetLensFunBinding(), *d.AutoLensCorrectionParams));
                if (r.m_pLensModifier)
                    r.m_pLensModifier->EnableDistortion(0);
            }
            const CDevelopChromaticAberrationParams& ca = *params.ChromaticAberration;
            if (ca.Active != 0 && (ca.nRedCyan != 0 || ca.nBlueYellow != 0 || ca.nDefringeStrength != 0)) {
                r.m_nCARed = ca.nRedCyan;
                r.m_nCABlue = ca.nBlueYellow;
                // For a raw image the defringe strength can open this block but is not handed
                // over; the two colour shifts are handed over for raw and other images alike.
                if (input.IsRaw == 0 && ca.nDefringeStrength != 0) {
                    r.m_nDefringeAmount = ca.nDefringeStrength;
                    r.m_nDefringeRadius = ca.nDefringeRadius;
                    r.m_nDefringeHue = ca.nDefringeColor;
                }
            }
            r.m_pfnProgress = params.m_pfnProgress;
            r.m_pProgressContext = params.m_pProgressContext;
            working = m_DistortionCorrection.RunInStrips(working, &r);
            if (working.IsNull())
                return CDIBPtr();
        }

        if (params.CloneHeal->Active != 0 && !params.CloneHeal->Strokes.empty() && !input.FullImage.IsNull()) {
            // The size of the whole image at the first scale, rounded to the nearest pixel: 6001
            // wide at 0.25 is 1500.25, so 1500.
            const SIZE full{static_cast<LONG>(std::round(input.FullImage->GetWidth() * input.FirstScale)),
                            static_cast<LONG>(std::round(input.FullImage->GetHeight() * input.FirstScale))};
            // The stage takes its input through a cache manager, so a temporary one is put around
            // the working image. healed starts null, so null afterwards means there is no result.
            CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr);
            holder->SetCachedImage(working);
            CDIBPtr healed;
            ApplyCloneHealStage(healed, params, holder, full, nullptr);
            if (healed.IsNull())
                return CDIBPtr();
            working = healed;
        }

        if (IsLightCurveActive(params) != 0 && ApplyLocalLevelsStage(working, params) == 0)
            return CDIBPtr();

        if (input.IsRaw != 0 && input.Mode == 3 && input.AllowFullPipeline != 0) {
            const int32_t turn = input.RawInfo.m_nRawRotation;
            // The masks turn for a quarter turn or a flip; 180 degrees without a flip leaves them.
            // The calls work on the caller's params, not on a copy. Being inside the cache branch,
            // they are not repeated while the cache is in use.
            if (input.RawInfo.m_bRawFlip != 0 || turn == 90 || turn == 270) {
                if (params.Tuning.RotateMasks(turn) == 0 || params.Detail.RotateMasks(turn) == 0)
                    return CDIBPtr();
            }
        }

        RECT whole = working->GetRect();
        working = ApplyDriverToneStages(working, whole, params, SIZE{0, 0}, 1, 0, 0);
        if (working.IsNull())
            return CDIBPtr();

        // The conversion comes before the detail step, which therefore works on the eight-bit
        // image when that depth is asked for.
        if (input.EightBitsPerChannel != 0 && !ConvertTo8BitsKeepingFlags(working))
            return CDIBPtr();
        if (NeedsDetailStage(params, input) != 0) {
            working = ApplyDetailStage(working, working->GetRect(), params, 1, callers(working) ? 0 : 1, 1, 0,
                                       SIZE{0, 0}, 0);
            if (working.IsNull())
                return CDIBPtr();
        }
        m_pPreGeometryCache = working;
    }

    // A run that has just built the cache and one that found it filled take the same path from
    // here.
    CDIBPtr cached = m_pPreGeometryCache;
    working = ApplyGeometryStage(cached, params, 0, 1, 1, 0, 0, 0);
    if (working.IsNull())
        return CDIBPtr();

    if (params.PostCropVignette->Active != 0 && params.PostCropVignette->Strength != 0.0) {
        const CDevelopPostCropVignetteParams& v = *params.PostCropVignette;
        const int32_t W = working->GetWidth(), H = working->GetHeight();
        CDevelopTuningPartIIIParams record;
        record.m_dVignetteStrength = v.Strength;
        record.m_dVignetteRadius = v.Radius;
        record.m_dVignetteFeathering = v.Feathering;
        record.m_dVignetteRoundness = v.Roundness;
        record.m_nFullWidth = W;
        record.m_nFullHeight = H;
        record.m_rcRegion = RECT{0, 0, W, H};
        // Before the crop is made, the vignette is centred on the crop to come.
        if (input.AllowFullPipeline == 0)
            record.m_rcCrop = CropBoxRectangle(*params.Crop, W, H);
        // When working is still the caller's image or one of the two caches, the vignette has to
        // go to a new image. Written in place, it would stay in the cache and be laid over itself
        // on the next run.
        const bool own = !callers(working) && working.GetSafe() != m_pPreGeometryCache.GetSafe() &&
                         working.GetSafe() != m_pLensCorrectedCache.GetSafe();
        record.m_bInPlace = own ? 1 : 0;
        record.m_pfnProgress = params.m_pfnProgress;
        record.m_pProgressContext = params.m_pProgressContext;
        CDevelopTuningPartIII filter;
        working = filter.RunInStrips(working, &record);
        if (working.IsNull())
            return CDIBPtr();
    }

    if (params.RedEye->Active != 0) {
        // The image is not cropped yet in the restricted run: the eyes are placed without the crop.
        CDevelopParams eyes(params);
        if (input.AllowFullPipeline == 0)
            eyes.Crop->Active = 0;
        const bool own = !callers(working) && working.GetSafe() != m_pPreGeometryCache.GetSafe();
        // Without a full image the working image's own size is the base, so base and current size
        // are then equal.
        const SIZE base = input.FullImage.IsNull() ? working->GetSize() : input.FullImage->GetSize();
        working = RunRedEyeStep(working, eyes, input, working->GetRect(), base, working->GetSize(), own ? 1 : 0);
        if (working.IsNull())
            return CDIBPtr();
    }
    // Reached just when the steps that ran have succeeded; an early return leaves the status as it
    // was.
    m_nRunStatus = kStatusDone;
    return working;
}
