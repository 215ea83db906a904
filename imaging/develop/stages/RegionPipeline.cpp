// The region render pipeline of mode 2: one rectangle of the picture at the display image's
// resolution, rendered from the full-resolution source (the rectangle mapped back through the
// geometry, cut out, warped and scaled), developed by the tone, colour and red-eye stages once and
// kept in the region cache; every run then applies only the detail stage to the cache.
#include <windows.h>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DriverSteps.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/resample/ResizeImage.h"

namespace {

// Create flag of a bitmap that already went through the DNG lens warp; RenderDisplayRegion tests
// it so that the warp is not applied twice.
constexpr uint32_t kWarpMark = 0x1;

// Scales each edge by itself, so rectangles that share an edge still share it afterwards. MulDiv
// rounds to the nearest integer: edge 333 of width 4000 lands on 50 at width 600 (49.95). The from
// sizes must not be zero.
RECT ScaleRect(const RECT& r, int32_t toW, int32_t fromW, int32_t toH, int32_t fromH)
{
    return RECT{MulDiv(r.left, toW, fromW), MulDiv(r.top, toH, fromH), MulDiv(r.right, toW, fromW),
                MulDiv(r.bottom, toH, fromH)};
}

}  // namespace

// Works backwards on rectangles, then forwards on pixels: T is the region in the display image, G
// the same region in the developed full-size frame, and R the source pixels needed for it. The
// cut-out is warped, put through the geometry and finally scaled to the size of T.
CDIBPtr CDevelopProcessor::RenderDisplayRegion(CDevelopParams& params)
{
    const DevelopInput& input = m_Input;
    if (input.FullImage.IsNull() || input.DisplayImage.IsNull())
        return CDIBPtr();
    const SIZE S = input.FullImage->GetSize();
    const SIZE D = input.DisplayImage->GetSize();
    const SIZE F = NeedsGeometryStage(params, input) != 0 ? GetGeometryOutputSize(S, params, input) : S;
    // A display image or developed frame without area has no region to show.
    if (D.cx <= 0 || D.cy <= 0 || F.cx <= 0 || F.cy <= 0)
        return CDIBPtr();
    RECT T, G;
    if (IsRectEmpty(&input.RegionRect)) {
        G = RECT{0, 0, F.cx, F.cy};
        T = ScaleRect(G, D.cx, F.cx, D.cy, F.cy);
    } else {
        T = input.RegionRect;
        // With a display width of 1000 and a developed width of 4000, a T from 100 to 300 gives a
        // G from 400 to 1200.
        G = ScaleRect(T, F.cx, D.cx, F.cy, D.cy);
    }
    const RECT display{0, 0, D.cx, D.cy};
    const bool wholeDisplay = EqualRect(&T, &display) != 0;

    CDIBPtr working = input.FullImage;
    const bool strokes = params.CloneHeal->Active != 0 && !params.CloneHeal->Strokes.empty();
    // Clone/heal strokes can need pixels beyond the region, so only the needed area grows. G stays
    // the target, and ApplyGeometryToRegion cuts the result back to it.
    RECT needed = G;
    if (strokes)
        ExtendRegionForCloneHeal(G, needed, params, S);
    RECT R = GeometryReverseTransformROI(params, S, needed);

    const dng_warp_params_rectilinear& warp = input.RawInfo.m_RenderParams.m_WarpParams;
    const bool dngWarp = input.IsRaw != 0 && !warp.IsNOPAll() && (working->GetCreateFlags() & kWarpMark) == 0;
    // The area wanted after the warp; R is replaced by the area the warp has to read for it.
    const RECT remembered = R;
    CDNGLensCorrectionParams warpRecord;
    warpRecord.m_WarpParams = warp;
    warpRecord.m_nFullWidth = S.cx;
    warpRecord.m_nFullHeight = S.cy;
    if (dngWarp)
        CDNGLensCorrection::CalcSourceRect(remembered, R, warpRecord);

    const RECT whole{0, 0, S.cx, S.cy};
    if (!EqualRect(&R, &whole)) {
        working = CropStep(working, R, &params);
        if (working.IsNull())
            return CDIBPtr();
    }

    if (dngWarp) {
        warpRecord.m_rcSource = R;
        warpRecord.m_pfnProgress = params.m_pfnProgress;
        warpRecord.m_pProgressContext = params.m_pProgressContext;
        working = m_DNGLensCorrection.RunInStrips(working, &warpRecord);
        if (working.IsNull())
            return CDIBPtr();
        working->AddCreateFlags(kWarpMark);
        if (!EqualRect(&R, &remembered)) {
            // The cut-out starts at R, so the wanted area is moved into its coordinates: R.left 90
            // and remembered.left 100 give an inner left of 10.
            const RECT inner{remembered.left - R.left, remembered.top - R.top, remembered.right - R.left,
                             remembered.bottom - R.top};
            // Read before working is replaced, so that the warp mark is carried over to the
            // cropped bitmap.
            const uint32_t flags = working->GetCreateFlags();
            working = CropStep(working, inner, &params);
            if (working.IsNull())
                return CDIBPtr();
            working->AddCreateFlags(flags);
            R = remembered;
        }
    }

    if (NeedsGeometryStage(params, input) != 0 || strokes) {
        SIZE frame = S;
        // If nothing was cut or warped, working is still the input's full image, which must not be
        // overwritten.
        const int32_t inPlace = working.GetSafe() != input.FullImage.GetSafe() ? 1 : 0;
        working = ApplyGeometryToRegion(working, params, frame, R, G, inPlace);
    } else if (const RECT own = working->GetRect(); wholeDisplay && !EqualRect(&G, &own)) {
        working = CropStep(working, G, &params);
    }
    if (working.IsNull())
        return CDIBPtr();

    const SIZE size{T.right - T.left, T.bottom - T.top};
    if (!SameSize(working->GetSize(), size)) {
        const uint32_t flags = working->GetCreateFlags();
        working = ResampleToSize(working, size);
        if (working.IsNull())
            return CDIBPtr();
        working->AddCreateFlags(flags);
    }
    return working;
}

// Fills the region cache if it is empty, then applies the detail stage to it. A failure before the
// cache is stored leaves it empty, so the next run starts over, and the done status is set only
// once a result exists.
CDIBPtr CDevelopProcessor::RunRegionPipeline(CDIBPtr source, CDevelopParams& params)
{
    const DevelopInput& input = m_Input;
    // Of all parameter changes, only one of the lens geometry drops the cache here.
    if (IsLensCorrectionActive(params) != 0 && m_pLastParams && !IsLensGeometryEqual(*m_pLastParams, params))
        m_pRegionCache.Release();
    if (input.Interpolation == 1 && input.AllowFullPipeline == 0) {
        m_nRunStatus = 2;
        return CDIBPtr();
    }
    const SIZE D = input.DisplayImage.IsNull() ? SIZE{0, 0} : input.DisplayImage->GetSize();
    // The place of the rendered bitmap in the display image: the region, or the whole display.
    RECT R = input.RegionRect;
    if (m_pRegionCache.IsNull()) {
        CDIBPtr working;
        // Succeeds at once without an active light curve. Otherwise the levels stage works on the
        // display image, not on the region, and must succeed before any rendering starts.
        const auto levels = [&]() {
            return IsLightCurveActive(params) == 0 || ApplyLocalLevelsStage(input.DisplayImage, params) != 0;
        };
        if (NeedsRegionGeometry(params, input) != 0) {
            if (IsRectEmpty(&R))
                R = RECT{0, 0, D.cx, D.cy};
            if (!levels())
                return CDIBPtr();
            working = RenderDisplayRegion(params);
        } else {
            if (IsRectEmpty(&R) && !source.IsNull())
                R = source->GetRect();
            if (!levels())
                return CDIBPtr();
            working = source;
            if (!working.IsNull() && NeedsGeometryStage(params, input) != 0)
                working = ApplyGeometryStage(working, params, 0, 0, 0, 0, 1, 0);
        }
        if (working.IsNull())
            return CDIBPtr();

        working = ApplyDriverToneStages(working, R, params, D, 0, 0, 0);
        if (working.IsNull())
            return CDIBPtr();
        if (input.EightBitsPerChannel != 0 && !ConvertTo8BitsKeepingFlags(working))
            return CDIBPtr();
        if (params.RedEye->Active != 0) {
            const SIZE S = input.FullImage.IsNull() ? working->GetSize() : input.FullImage->GetSize();
            // Earlier steps may have handed back one of the input bitmaps, so red-eye writes in
            // place only when working is none of the three.
            const bool own = working.GetSafe() != source.GetSafe() &&
                             working.GetSafe() != input.DisplayImage.GetSafe() &&
                             working.GetSafe() != input.FullImage.GetSafe();
            working = RunRedEyeStep(working, params, input, R, S, D, own ? 1 : 0);
            if (working.IsNull())
                return CDIBPtr();
        }
        m_pRegionCache = working;
    }
    // A run that finds the cache filled skips the defaults above, so an empty region is still
    // empty here.
    if (IsRectEmpty(&R))
        R = m_pRegionCache->GetRect();

    const int32_t fullSize = SameSize(m_pRegionCache->GetSize(), D) ? 0 : 1;
    CDIBPtr result = ApplyDetailStage(m_pRegionCache, R, params, 1, 0, 1, fullSize, D, 0);
    if (result.IsNull())
        return CDIBPtr();
    result = NotTheCache(result, m_pRegionCache);
    if (result.IsNull())
        return CDIBPtr();
    m_nRunStatus = kStatusDone;
    return result;
}
