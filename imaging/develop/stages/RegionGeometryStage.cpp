// The geometry of the develop run on a cut-out of the source: the same steps and filters as the
// geometry stage, each told where the cut-out lies in the full frame, with the region and the
// frame carried forward after every step so that the result covers the wanted part of the
// developed image. Every warp is bicubic; the filters report progress over their default range.
#include <algorithm>
#include <cmath>

#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/QuarterTurn.h"
#include "imaging/develop/geometry/DevelopPointMapper.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/GeometrySteps.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A crop folded into a warp: the region moves onto the cropped frame, the frame takes the crop's
// size, and the warp's output rectangle becomes the target's place when the region is not the
// target yet (the region is then the target).
void FoldCrop(const CDevelopCropParams& crop, SIZE& frame, RECT& region, RECT& output, const RECT& target)
{
    const LONG dx = static_cast<LONG>(std::round(frame.cx * crop.Left));
    const LONG dy = static_cast<LONG>(std::round(frame.cy * crop.Top));
    region = RECT{region.left - dx, region.top - dy, region.right - dx, region.bottom - dy};
    frame = SIZE{static_cast<LONG>(std::round((crop.Right - crop.Left) * frame.cx)),
                 static_cast<LONG>(std::round((crop.Bottom - crop.Top) * frame.cy))};
    if (!SameRect(region, target)) {
        const LONG mx = target.left - region.left, my = target.top - region.top;
        output = RECT{output.left + mx, output.top + my, output.left + mx + (target.right - target.left),
                      output.top + my + (target.bottom - target.top)};
        region = target;
    }
}

// A warp (perspective or straightening) whose frame is the developed frame renders the target
// itself (clamped to the frame): the parts of the target that no pixel of the region reaches (the
// background in the corners of the corrected or turned frame) come out as in the full develop,
// not cut off.
void TakeTarget(SIZE frame, RECT& region, RECT& output, const RECT& target)
{
    const RECT t{std::max<LONG>(target.left, 0), std::max<LONG>(target.top, 0),
                 std::min<LONG>(target.right, frame.cx), std::min<LONG>(target.bottom, frame.cy)};
    if (t.right <= t.left || t.bottom <= t.top)
        return;
    output = t;
    region = t;
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyGeometryToRegion(CDIBPtr& source, CDevelopParams& params, SIZE& frame, RECT& region,
                                                 const RECT& target, int32_t inPlace)
{
    if (source.IsNull())
        return CDIBPtr();
    CDIBPtr own = source;
    CDIBPtr& work = inPlace != 0 ? source : own;
    const CDIB* sourceBitmap = source.GetSafe();
    const DevelopInput& input = m_Input;
    const SIZE sourceSize = frame;

    const bool restricted = input.Mode == 3 && input.AllowFullPipeline == 0;
    const bool raw = input.IsRaw != 0;
    const int32_t q = SettingsQuarterTurn(params) + (raw ? input.RawInfo.m_nRawRotation : 0);
    const bool flip = raw && input.RawInfo.m_bRawFlip != 0;
    const bool perspective = IsPerspectiveActive(params) != 0;
    const bool straighten = params.Rotation->Active != 0 && params.Rotation->StraightenAngle != 0.0;
    const bool straightenOnly = straighten && !perspective;
    const bool vignette = params.Vignette->Active != 0 && params.Vignette->Strength != 0;
    const bool crop = IsCropActive(params) != 0;
    const bool cloneHeal = params.CloneHeal->Active != 0 && !params.CloneHeal->Strokes.empty();
    const bool cropInWarp = crop && perspective && !cloneHeal;
    const bool cropInRotation = crop && straightenOnly && !cloneHeal;
    // Without a crop or clone/heal after it, the warp's frame is the developed frame.
    const bool warpIsLast = !crop && !cloneHeal;
    ProgressCallback progress = params.m_pfnProgress;
    void* context = params.m_pProgressContext;

    GeometryWork steps{work};
    const auto take = [&steps](CDIBPtr result) { return steps.Take(std::move(result)); };
    const auto fail = [&steps]() { return steps.Fail(); };

    if (vignette && !take(ApplyVignetteStage(inPlace, work, params, &region, &frame)))
        return fail();

    if (flip) {
        if (!take(FlipDIB(work, nullptr, nullptr, 0.0, 100.0)))
            return fail();
        region = RECT{region.left, frame.cy - region.bottom, region.right, frame.cy - region.top};
    }

    if (q != 0) {
        if (!take(RotateDIB(work, q, nullptr, nullptr, 0.0, 100.0)))
            return fail();
        POINT p[2] = {{region.left, region.top}, {region.right - 1, region.bottom - 1}};
        RotatePointsQuarterTurn(frame, q, p, 2);
        region = PointsBoundingBox(p, 2);
        frame = RotateSizeQuarterTurn(frame, q);
    }

    if (IsLensDistortionActive(params) != 0 || IsLensCorrectionActive(params) != 0) {
        CDistortionCorrectionParams r;
        // The full frame decides the scale, as in the full develop.
        FillLensStepRecord(r, params, input, frame, restricted, false);
        r.m_bUseFullImage = 1;
        r.m_rcSource = region;
        r.m_nFullWidth = frame.cx;
        r.m_nFullHeight = frame.cy;
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        if (!take(m_DistortionCorrection.RunInStrips(work, &r)))
            return fail();
    }

    if (perspective) {
        POINT corners[4];
        SIZE out;
        TransformImageCorners(frame, params, corners, out);
        CPerspectiveCorrectionParams r;
        r.m_vecCorners.assign(corners, corners + 4);
        r.m_rcReference = RECT{0, 0, frame.cx, frame.cy};
        r.m_nOutputWidth = out.cx;
        r.m_nOutputHeight = out.cy;
        r.m_bUseOutputRect = 1;
        r.m_rcSource = region;
        r.m_bSkipConvexityTest = 1;
        r.m_nInterpolation = 2;
        r.m_clrBackground = input.BackgroundColor;
        r.m_bKeepUnmappedOutside = restricted ? 0 : 1;
        r.m_bSmoothEdges = restricted ? 1 : 0;
        POINT p[4];
        RectangleCorners(region, p);
        PerspectiveTransformPoints(frame, corners, p, 4);
        region = PointsBoundingBox(p, 4);
        frame = out;
        r.m_rcOutput = region;
        if (warpIsLast)
            TakeTarget(frame, region, r.m_rcOutput, target);
        if (cropInWarp)
            FoldCrop(*params.Crop, frame, region, r.m_rcOutput, target);
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        CPerspectiveCorrection filter;
        if (!take(filter.RunInStrips(work, &r)))
            return fail();
    }

    if (straightenOnly) {
        double angle = params.Rotation->StraightenAngle;
        if (angle < 0.0)
            angle += 360.0;
        CFreeAngleRotateParams r;
        r.m_dAngle = angle;
        r.m_nInterpolation = 2;
        r.m_clrBackground = input.BackgroundColor;
        r.m_bSmoothEdges = restricted ? 1 : 0;
        r.m_bUseFullImage = 1;
        r.m_rcSource = region;
        r.m_nFullWidth = frame.cx;
        r.m_nFullHeight = frame.cy;
        r.m_bUseOutputRect = 1;
        POINT p[4];
        RectangleCorners(region, p);
        RotatePointsFreeAngle(frame, angle, p);
        region = PointsBoundingBox(p, 4);
        frame = GetRotatedBoundingSize(frame, angle);
        r.m_rcOutput = region;
        if (warpIsLast)
            TakeTarget(frame, region, r.m_rcOutput, target);
        if (cropInRotation)
            FoldCrop(*params.Crop, frame, region, r.m_rcOutput, target);
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        CFreeAngleRotate filter;
        if (!take(filter.RunInStrips(work, &r)))
            return fail();
    }

    if (cloneHeal) {
        // The strokes go through the whole geometry into the developed frame, and from there into
        // the region by a crop record of the region's place in it.
        SIZE developed{0, 0};
        {
            CDevelopPointMapper mapper(&params, sourceSize, input.RawInfo.m_nRawRotation, input.RawInfo.m_bRawFlip,
                                       0, nullptr);
            mapper.PrepareGeometry();
            developed = mapper.m_FinalSize;
        }
        if (developed.cx <= 0 || developed.cy <= 0)
            return fail();
        CDevelopCropParams box;
        box.Active = 1;
        box.Version = 10;
        box.Automatic = 1;
        box.Left = static_cast<double>(region.left) / developed.cx;
        box.Top = static_cast<double>(region.top) / developed.cy;
        box.Right = static_cast<double>(region.right) / developed.cx;
        box.Bottom = static_cast<double>(region.bottom) / developed.cy;
        box.ProportionConstrained = 1;
        box.ProportionConstrainedOriginal = 1;
        box.ProportionOrientation = 2;
        box.ProportionNum = 0;
        box.ProportionDen = 0;
        CRefPtr<CCloneHealCacheMgr> holder(new CCloneHealCacheMgr);
        holder->SetCachedImage(work);
        CDIBPtr healed;
        ApplyCloneHealStage(healed, params, holder, sourceSize, &box);
        if (!take(healed))
            return fail();
    }

    if (crop && !cropInWarp && !cropInRotation) {
        const LONG dx = static_cast<LONG>(std::round(frame.cx * params.Crop->Left));
        const LONG dy = static_cast<LONG>(std::round(frame.cy * params.Crop->Top));
        region = RECT{region.left - dx, region.top - dy, region.right - dx, region.bottom - dy};
    }

    if (!SameRect(region, target)) {
        const LONG x = target.left - region.left, y = target.top - region.top;
        CCropParams r;
        r.m_rcCrop = RECT{std::max<LONG>(0, x), std::max<LONG>(0, y),
                          std::min<LONG>(work->GetWidth(), x + (target.right - target.left)),
                          std::min<LONG>(work->GetHeight(), y + (target.bottom - target.top))};
        r.m_pfnProgress = progress;
        r.m_pProgressContext = context;
        CCrop filter;
        if (!take(filter.RunInStrips(work, &r)))
            return fail();
        // The region is now the target, or the part of it that the bitmap held.
        const RECT& c = r.m_rcCrop;
        region = RECT{region.left + c.left, region.top + c.top, region.left + c.right, region.top + c.bottom};
    }

    // Without in-place work the caller's bitmap is never handed back as the result.
    if (inPlace == 0 && work.GetSafe() == sourceBitmap) {
        CDIBPtr copy;
        if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
            factory->CopyDIB(copy, work);
        work = copy;
    }
    return work;
}
