#include "imaging/develop/geometry/GeometryCorners.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/lens/DistortionModel.h"

namespace {

// The product in 32-bit integers, wrapping as the machine's multiply does.
double Product32(int32_t a, int32_t b)
{
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}

}  // namespace

void ApplyPerspectiveToCorners(double x[4], double y[4], SIZE frame, int32_t horizontal, int32_t vertical,
                               int32_t trapezoidH, int32_t trapezoidV)
{
    const double b = Product32(frame.cy, horizontal) * 0.004;
    const double cb = std::fabs(b) / 12.0;
    const double bMinus = std::min(b, 0.0), bPlus = std::max(b, 0.0);
    const double a = Product32(frame.cx, vertical) * 0.004;
    const double ca = std::fabs(a) / 12.0;
    const double aMinus = std::min(a, 0.0), aPlus = std::max(a, 0.0);
    const double th = Product32(frame.cx, trapezoidH) * 0.002;
    const double tv = Product32(frame.cy, trapezoidV) * 0.002;

    const double horizontalX[4] = {x[0], x[1], x[2], x[3]};
    const double horizontalY[4] = {y[0] - bMinus - cb, y[1] + bPlus - cb, y[2] - bPlus + cb, y[3] + bMinus + cb};
    const double verticalX[4] = {x[0] - aMinus - ca, x[1] + aMinus + ca, x[2] - aPlus + ca, x[3] + aPlus - ca};
    const double verticalY[4] = {y[0], y[1], y[2], y[3]};
    const double trapezoidHX[4] = {x[0] + th, x[1] + th, x[2] - th, x[3] - th};
    const double trapezoidHY[4] = {y[0], y[1], y[2], y[3]};
    const double trapezoidVX[4] = {x[0], x[1], x[2], x[3]};
    const double trapezoidVY[4] = {y[0] - tv, y[1] + tv, y[2] + tv, y[3] - tv};

    PerspectiveTransformPointsD(frame, horizontalX, horizontalY, x, y);
    PerspectiveTransformPointsD(frame, verticalX, verticalY, x, y);
    PerspectiveTransformPointsD(frame, trapezoidHX, trapezoidHY, x, y);
    PerspectiveTransformPointsD(frame, trapezoidVX, trapezoidVY, x, y);
}

void TransformImageCorners(SIZE size, const CDevelopParams& params, POINT corners[4], SIZE& outSize)
{
    const double w = size.cx, h = size.cy;
    double x[4] = {0.0, w, w, 0.0};
    double y[4] = {0.0, 0.0, h, h};
    const CDevelopPerspectiveParams& p = *params.Perspective;
    ApplyPerspectiveToCorners(x, y, size, p.Horizontal, p.Vertical, p.TrapezoidH, p.TrapezoidV);

    if (params.Rotation->Active != 0) {
        const double cx = (*std::min_element(x, x + 4) + *std::max_element(x, x + 4)) * 0.5;
        const double cy = (*std::min_element(y, y + 4) + *std::max_element(y, y + 4)) * 0.5;
        const double theta = params.Rotation->StraightenAngle * 0.017453292519943295;
        const double c = std::cos(theta), s = std::sin(theta);
        for (int i = 0; i < 4; ++i) {
            const double dx = x[i] - cx, dy = y[i] - cy;
            x[i] = c * dx - s * dy + cx;
            y[i] = s * dx + c * dy + cy;
        }
    }

    LONG minX = 0, minY = 0;
    for (int i = 0; i < 4; ++i) {
        corners[i].x = static_cast<LONG>(std::round(x[i]));
        corners[i].y = static_cast<LONG>(std::round(y[i]));
        minX = i == 0 ? corners[i].x : std::min(minX, corners[i].x);
        minY = i == 0 ? corners[i].y : std::min(minY, corners[i].y);
    }
    LONG maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        corners[i].x -= minX;
        corners[i].y -= minY;
        maxX = std::max(maxX, corners[i].x);
        maxY = std::max(maxY, corners[i].y);
    }
    outSize = SIZE{maxX, maxY};
}

int32_t SettingsQuarterTurn(const CDevelopParams& params)
{
    if (params.Rotation->Active == 0)
        return 0;
    switch (params.Rotation->Rotate90) {
    case -1: return -90;
    case 1: return 90;
    case 2: return 180;
    default: return 0;
    }
}

int32_t DistortionScale(const CDevelopLensDistortionParams& d, SIZE size)
{
    const int32_t n = d.nCorrection;
    if (n < 0)
        return 100 + (-n) / 10;
    if (d.bLegacyScaleCalculation != 0)
        return 100 - n / 14;
    const double w = size.cx, h = size.cy;
    const double rd = std::min(w, h) * 0.5 / std::sqrt(w * w + h * h);
    if (rd > 0.0 && n != 0)
        return static_cast<int32_t>(SolveRadialDistortionCubic(n * 0.01, rd) * 100.0 / rd);
    return 100;
}

RECT PointsBoundingBox(const POINT* points, int32_t n)
{
    RECT b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int32_t i = 1; i < n; ++i) {
        b.left = std::min(b.left, points[i].x);
        b.top = std::min(b.top, points[i].y);
        b.right = std::max(b.right, points[i].x);
        b.bottom = std::max(b.bottom, points[i].y);
    }
    return RECT{b.left, b.top, b.right + 1, b.bottom + 1};
}

void RectangleCorners(const RECT& rect, POINT corners[4])
{
    corners[0] = POINT{rect.left, rect.top};
    corners[1] = POINT{rect.right - 1, rect.top};
    corners[2] = POINT{rect.right - 1, rect.bottom - 1};
    corners[3] = POINT{rect.left, rect.bottom - 1};
}

RECT CropBoxRectangle(const CDevelopCropParams& c, int32_t W, int32_t H)
{
    const LONG L = static_cast<LONG>(c.Left * W + 0.5), T = static_cast<LONG>(c.Top * H + 0.5);
    const LONG CW = static_cast<LONG>((c.Right - c.Left) * W + 0.5);
    const LONG CH = static_cast<LONG>((c.Bottom - c.Top) * H + 0.5);
    return RECT{std::max<LONG>(0, L), std::max<LONG>(0, T), std::min<LONG>(W, L + CW), std::min<LONG>(H, T + CH)};
}
