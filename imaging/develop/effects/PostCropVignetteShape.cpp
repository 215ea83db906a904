#include <algorithm>
#include <cmath>

#include "imaging/develop/effects/PostCropVignetteShape.h"

PostCropVignetteShape MakePostCropVignetteShape(double width, double height, double radius, double feathering,
                                                double roundness)
{
    PostCropVignetteShape s;
    const double r = roundness;
    const double F = (std::min(0.2 * r, 0.0) + 0.3) * feathering + 0.001;
    const double S = radius * 0.25 * std::min(0.6 * r + 1.0, 1.0) + 0.4 + F;
    const double rPlus = std::clamp(r, 0.0, 1.0);
    const double rMinus = std::clamp(r, -1.0, 0.0);
    const double k = (3.0 * F - 1.0) * rMinus;
    const double m = (width + height) * 0.5 * rPlus;
    s.a = (width * (1.0 - rPlus) + m) * S;
    s.b = (height * (1.0 - rPlus) + m) * S;
    s.ac = s.a * k;
    s.bc = s.b * k;
    s.edgeA = (s.a - s.ac) * (s.a - s.ac);
    s.edgeB = (s.b - s.bc) * (s.b - s.bc);
    s.cornerRatio = ((s.b - s.bc) + (s.a - s.ac)) / (s.b + s.a);
    s.aa = s.a * s.a;
    s.bb = s.b * s.b;
    s.feather = F;
    s.twoFF = (F + F) * F;
    s.roundness = r;
    return s;
}

double PostCropVignetteDistance(int32_t dx, int32_t dy, const PostCropVignetteShape& s)
{
    const double x = dx;
    const double y = dy;
    if (s.roundness > 0.0)
        return std::sqrt(x * x / s.aa + y * y / s.bb) - 1.0;
    // A rectangle whose corners are quarter ellipses centred on (+-ac, +-bc).
    const double cornerY = std::min((s.bc - y) * (s.bc - y), (-s.bc - y) * (-s.bc - y));
    const double cornerX = std::min((s.ac - x) * (s.ac - x), (-s.ac - x) * (-s.ac - x));
    const double corner = (std::sqrt(cornerY / s.edgeB + cornerX / s.edgeA) - 1.0) * s.cornerRatio;
    const bool inX = std::fabs(x) <= s.ac;
    const bool inY = std::fabs(y) <= s.bc;
    const double ey = inX ? std::fabs(y / s.b) - 1.0 : 1.0;
    const double ex = inY ? std::fabs(x / s.a) - 1.0 : 1.0;
    const double straight = inX && inY ? std::max(ex, ey) : std::min(ex, ey);
    return std::min(straight, corner);
}
