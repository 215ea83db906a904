// Which rectangle of the source a rectangle of the developed image needs: the region is carried
// backwards through the forward order of the geometry stage (flip, quarter turn, lens, perspective
// or straightening, crop), with the same corner model, the same lens scale and the same frame
// sizes, so that a region render reads every source pixel the full develop would.
#include <algorithm>
#include <cmath>

#include "core/WinUtils.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/lens/DistortionModel.h"

namespace {

// The bounding box of the points (right and bottom one past the largest), grown by one pixel.
RECT GrownBoundingBox(const POINT* p, int n)
{
    const RECT b = PointsBoundingBox(p, n);
    return RECT{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
}

}  // namespace

RECT CDevelopProcessor::GeometryReverseTransformROI(const CDevelopParams& params, SIZE source, const RECT& region)
{
    const DevelopInput& input = m_Input;
    const int32_t q = SettingsQuarterTurn(params) + (input.IsRaw != 0 ? input.RawInfo.m_nRawRotation : 0);
    const bool perspective = IsPerspectiveActive(params) != 0;
    const bool straighten = params.Rotation->Active != 0 && params.Rotation->StraightenAngle != 0.0;
    const bool crop = IsCropActive(params) != 0;
    const bool lens = IsLensDistortionActive(params) != 0;

    RECT r = region;
    const SIZE S1 = q % 180 != 0 ? SIZE{source.cy, source.cx} : source;
    POINT frameCorners[4] = {};
    SIZE S2 = S1;
    if (perspective)
        TransformImageCorners(S1, params, frameCorners, S2);
    else if (straighten)
        S2 = GetRotatedBoundingSize(S1, params.Rotation->StraightenAngle);

    if (crop) {
        const LONG dx = static_cast<LONG>(std::round(S2.cx * params.Crop->Left));
        const LONG dy = static_cast<LONG>(std::round(S2.cy * params.Crop->Top));
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }

    if (perspective) {
        POINT p[4];
        RectangleCorners(r, p);
        PerspectiveInverseTransformQuad(S1, frameCorners, p);
        r = GrownBoundingBox(p, 4);
    } else if (straighten) {
        const double angle = params.Rotation->StraightenAngle;
        const double back = angle > 0.0 ? 360.0 - angle : -angle;
        POINT p[4];
        RectangleCorners(r, p);
        RotatePointsFreeAngle(S2, back, p);
        const SIZE S3 = GetRotatedBoundingSize(S2, back);
        const LONG sx = (S1.cx - S3.cx + 1) / 2, sy = (S1.cy - S3.cy + 1) / 2;
        for (POINT& point : p) {
            point.x += sx;
            point.y += sy;
        }
        r = GrownBoundingBox(p, 4);
    }

    if (lens) {
        const CDevelopLensDistortionParams& d = *params.LensDistortion;
        const LONG right = r.right - 1, bottom = r.bottom - 1;
        const LONG mx = (r.left + right + 1) / 2, my = (r.top + bottom + 1) / 2;
        // Eight points to map, then the rectangle's own inclusive corners.
        POINT p[10] = {{r.left, r.top}, {right, r.top}, {right, bottom}, {r.left, bottom}, {mx, r.top},
                       {right, my},     {mx, bottom},   {r.left, my},    {r.left, r.top},  {right, bottom}};
        LensModifierPtr modifier;
        if (d.bIsAutoCorrectionEnabled != 0) {
            CDeltaTimer timer(L"CDevelopProcessor::GeometryReverseTransformROI");
            modifier.reset(CreateLensModifier(GetLensFunBinding(), *d.AutoLensCorrectionParams));
            if (modifier)
                modifier->Initialize(source.cy, source.cx);
        }
        // The same output scale as the full develop's lens step on this frame.
        UndistortPoints(S1, std::abs(d.nCorrection), d.nCorrection < 0 ? 1 : 0, DistortionScale(d, S1), p,
                        modifier.get());
        r = GrownBoundingBox(p, 10);
    }

    if (q != 0) {
        const int32_t back = q > 0 ? 360 - q : -q;
        const int32_t a = (back + 360) % 360;
        POINT p[2] = {{r.left, r.top}, {r.right - 1, r.bottom - 1}};
        for (POINT& point : p) {
            const POINT v = point;
            if (a == 90)
                point = POINT{S1.cy - 1 - v.y, v.x};
            else if (a == 180)
                point = POINT{S1.cx - 1 - v.x, S1.cy - 1 - v.y};
            else if (a == 270)
                point = POINT{v.y, S1.cx - 1 - v.x};
        }
        r = RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x) + 1,
                 std::max(p[0].y, p[1].y) + 1};
    }

    if (input.IsRaw != 0 && input.RawInfo.m_bRawFlip != 0)
        r = RECT{r.left, source.cy - r.bottom, r.right, source.cy - r.top};

    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, source.cx);
    r.bottom = std::min<LONG>(r.bottom, source.cy);
    return r;
}
