#include "imaging/develop/geometry/DevelopPointMapper.h"

#include <cmath>
#include <new>

#include "core/QuarterTurn.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/lens/DistortionModel.h"

namespace {

bool StraightenOn(const CDevelopParams& p)
{
    return p.Rotation->Active != 0 && p.Rotation->StraightenAngle != 0.0;
}

bool PerspectiveOn(const CDevelopParams& p)
{
    const CDevelopPerspectiveParams& q = *p.Perspective;
    return q.Active != 0 && (q.Vertical != 0 || q.Horizontal != 0 || q.TrapezoidH != 0 || q.TrapezoidV != 0);
}

bool LensOn(const CDevelopParams& p)
{
    const CDevelopLensDistortionParams& d = *p.LensDistortion;
    return d.Active != 0 && (d.nCorrection != 0 || d.bIsAutoCorrectionEnabled != 0);
}

bool CropOn(const CDevelopParams& p)
{
    const CDevelopCropParams& c = *p.Crop;
    return c.Active != 0 && (c.Left != 0.0 || c.Top != 0.0 || c.Right != 1.0 || c.Bottom != 1.0);
}

struct ModifierDeleter {
    void operator()(CLensFunModWrapper* modifier) const
    {
        if (modifier != nullptr)
            modifier->DeleteThis(1);
    }
};

}  // namespace

CDevelopPointMapper::CDevelopPointMapper(const CDevelopParams* params, SIZE source, int32_t extraRotation,
                                         int32_t mirror, int32_t cropOff, const CDevelopCropParams* cropOverride)
    : m_SourceSize(source), m_nExtraRotation(extraRotation), m_bMirror(mirror)
{
    if (params != nullptr)
        m_pParams.reset(static_cast<CDevelopParams*>(params->Clone()));
    else
        m_pParams = std::make_shared<CDevelopParams>(false);
    if (cropOff != 0)
        m_pParams->Crop->Active = 0;
    if (cropOverride != nullptr) {
        CDevelopCropParams& crop = *m_pParams->Crop;
        crop.Active = cropOverride->Active;
        crop.Left = cropOverride->Left;
        crop.Top = cropOverride->Top;
        crop.Right = cropOverride->Right;
        crop.Bottom = cropOverride->Bottom;
    }
}

CDevelopPointMapper::~CDevelopPointMapper() = default;

void CDevelopPointMapper::PrepareGeometry()
{
    const CDevelopParams& p = *m_pParams;
    const SIZE s = m_SourceSize;
    m_SizeBeforeQuarterTurn = s;
    m_StageSizes[0] = m_StageSizes[1] = s;
    const int32_t turn = (SettingsQuarterTurn(p) + m_nExtraRotation + 360) % 360;
    m_SizeAfterQuarterTurn = (turn == 90 || turn == 270) ? SIZE{s.cy, s.cx} : s;
    m_PerspectiveFrame = m_SizeAfterPerspective = m_SizeAfterQuarterTurn;

    SIZE current = m_SizeAfterQuarterTurn;
    if (PerspectiveOn(p)) {
        POINT corners[4];
        TransformImageCorners(m_PerspectiveFrame, p, corners, m_SizeAfterPerspective);
        current = m_SizeAfterPerspective;
    }
    m_SizeBeforeStraighten = m_SizeAfterStraighten = current;
    if (StraightenOn(p) && !PerspectiveOn(p)) {
        m_SizeAfterStraighten = GetRotatedBoundingSize(current, p.Rotation->StraightenAngle);
        current = m_SizeAfterStraighten;
    }
    m_SizeBeforeCrop = m_SizeAfterCrop = current;
    if (CropOn(p)) {
        const CDevelopCropParams& c = *p.Crop;
        m_SizeAfterCrop = SIZE{static_cast<LONG>((c.Right - c.Left) * current.cx + 0.5),
                               static_cast<LONG>((c.Bottom - c.Top) * current.cy + 0.5)};
    }
    m_FinalSize = m_SizeAfterCrop;
}

void CDevelopPointMapper::MapPoints(const POINT& in, POINT& out)
{
    const CDevelopParams& p = *m_pParams;
    POINT q = in;
    if (m_bMirror != 0)
        q.x = m_SourceSize.cx - q.x - 1;
    SIZE current = m_SourceSize;
    const int32_t turn = SettingsQuarterTurn(p) + m_nExtraRotation;
    if (turn != 0) {
        RotatePointsQuarterTurn(m_SizeBeforeQuarterTurn, turn, &q, 1);
        current = m_SizeAfterQuarterTurn;
    }
    if (LensOn(p))
        MapThroughLens(q, current);
    if (PerspectiveOn(p)) {
        POINT corners[4];
        SIZE size;
        TransformImageCorners(m_PerspectiveFrame, p, corners, size);
        PerspectiveTransformPoints(m_PerspectiveFrame, corners, &q, 1);
    } else if (StraightenOn(p)) {
        RotatePoint(q, m_SizeBeforeStraighten, m_SizeAfterStraighten, p.Rotation->StraightenAngle);
    }
    if (CropOn(p)) {
        q.x -= static_cast<LONG>(m_SizeBeforeCrop.cx * p.Crop->Left + 0.5);
        q.y -= static_cast<LONG>(m_SizeBeforeCrop.cy * p.Crop->Top + 0.5);
    }
    out = q;
}

void CDevelopPointMapper::MapThroughLens(POINT& p, SIZE frame)
{
    const CDevelopLensDistortionParams& d = *m_pParams->LensDistortion;
    const int32_t n = d.nCorrection;
    const int32_t mode = n < 0 ? 1 : 0;
    const int32_t scale = DistortionScale(d, frame);
    if (d.bIsAutoCorrectionEnabled != 0) {
        const CLensProfileDesc profile = *d.AutoLensCorrectionParams;
        if (!m_pLensModifier || m_pLensModifier->Matches(profile, frame.cy, frame.cx) == 0) {
            m_pLensModifier.reset();
            CLensFunModWrapper* made = CreateLensModifier(GetLensFunBinding(), profile);
            if (made != nullptr) {
                m_pLensModifier = std::shared_ptr<CLensFunModWrapper>(made, ModifierDeleter());
                if (m_pLensModifier->Initialize(frame.cy, frame.cx) == 0)
                    m_pLensModifier.reset();
            }
        }
    }
    DistortPoint(frame, n < 0 ? -n : n, mode, scale, p, nullptr);
    if (m_pLensModifier)
        p = InvertModifier(p);
}

POINT CDevelopPointMapper::InvertModifier(POINT p) const
{
    CLensFunModWrapper& modifier = *m_pLensModifier;
    const bool channels = modifier.HasChannelOutput() != 0;
    const double targetX = p.x, targetY = p.y;
    double qx = targetX, qy = targetY;
    for (int step = 0; step < 8; ++step) {
        float out[6] = {};
        modifier.MapPoints(static_cast<float>(qx), static_cast<float>(qy), 1, 1, out);
        const double mx = channels ? out[2] : out[0];
        const double my = channels ? out[3] : out[1];
        const double rx = targetX - mx, ry = targetY - my;
        if (!(std::fabs(rx) >= 1.0 / 64.0) && !(std::fabs(ry) >= 1.0 / 64.0))
            break;
        if (!std::isfinite(rx) || !std::isfinite(ry))
            break;
        qx += rx;
        qy += ry;
    }
    return POINT{static_cast<LONG>(qx + 0.5), static_cast<LONG>(qy + 0.5)};
}

void CDevelopPointMapper::RotatePoint(POINT& point, SIZE before, SIZE after, double angle)
{
    const double theta = angle <= 0.0 ? -angle : 360.0 - angle;
    const double t = theta * 0.017453292519943295;
    const LONG cbx = (before.cx + 1) / 2, cby = (before.cy + 1) / 2;
    const LONG cax = (after.cx + 1) / 2, cay = (after.cy + 1) / 2;
    const double dx = static_cast<double>(point.x - cbx), dy = static_cast<double>(point.y - cby);
    const double s = std::sin(t), c = std::cos(t);
    point.x = static_cast<LONG>(dy * s + dx * c + cax + 0.5);
    point.y = static_cast<LONG>(dy * c - dx * s + cay + 0.5);
}
