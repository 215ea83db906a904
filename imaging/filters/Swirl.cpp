#include "imaging/filters/Swirl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/filters/FilterRows.h"
#include "imaging/filters/WarpMath.h"
#include "imaging/filters/WarpRows.h"

namespace {

// What every pixel of one run shares.
struct SwirlGeometry {
    int32_t W, H, cx, cy;
    double R;
    int32_t a, e, turn;
    bool mapX, mapY, keep;
};

// The twist at a distance: cos(d / R x pi / 2)^e x |angle| x pi / 200; u is d / R x pi / 2.
double RuntimeTwist(const SwirlGeometry& g, double u)
{
    return std::pow(std::cos(u), g.e) * g.turn * 0.015707963705062868;
}

// The source pixel of a pixel inside the circle through the runtime functions the mapping is
// defined by; false when the position leaves the source and takes the background.
bool RuntimeSource(const SwirlGeometry& g, int32_t x, int32_t y, double dist, double u, int32_t& sx, int32_t& sy)
{
    const int32_t dx = x - g.cx, dy = y - g.cy;
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    const double twist = RuntimeTwist(g, u);
    const double turned = g.a > 0 ? theta + twist : theta - twist;
    double xs = g.mapX ? std::cos(turned) * dist + g.cx + 0.5 : x;
    double ys = g.mapY ? std::sin(turned) * dist + g.cy + 0.5 : y;
    if (!ResolveCoordinate(xs, x, g.W, g.keep) || !ResolveCoordinate(ys, y, g.H, g.keep))
        return false;
    sx = static_cast<int32_t>(xs);
    sy = static_cast<int32_t>(ys);
    return true;
}

// The integer coordinate an estimate decides, with the edge rule: false when the estimate is not
// clear of a boundary; background set when the coordinate leaves the source and keep is off.
inline bool DecideCoordinate(double estimate, int32_t own, int32_t limit, bool keep, int32_t& k, bool& background)
{
    if (!warpmath::ClearFloor(estimate, k))
        return false;
    if (k < 0 || k >= limit) {
        if (keep)
            k = own;
        else
            background = true;
    }
    return true;
}

}  // namespace

CDIBPtr CSwirl::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    return RunSharedOutputBody<CSwirlParams>(*this, source, params, &SwirlRows);
}

bool CSwirl::SwirlRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                       const CSwirlParams& params)
{
    std::vector<uint8_t*> in, out;
    int32_t first = 0, last = 0;
    if (!CollectStripRows(destination, source, params, 24, out, in, first, last))
        return false;
    SwirlGeometry g;
    g.W = source.width;
    g.H = source.height;
    // The centre in single precision, truncated.
    auto centre = [](int32_t thousandths, int32_t size) {
        return static_cast<int32_t>(static_cast<float>(std::clamp(thousandths, 0, 1000)) * 0.001f *
                                    static_cast<float>(size));
    };
    g.cx = centre(params.m_nCenterX, g.W);
    g.cy = centre(params.m_nCenterY, g.H);
    g.R = std::sqrt(static_cast<double>(g.W) * g.W + static_cast<double>(g.H) * g.H) *
          std::clamp(params.m_nRadius, 0, 1000) * 0.001;
    g.a = std::clamp(params.m_nAngle, -200, 200);
    g.e = std::clamp(params.m_nExponent, 1, 100);
    g.turn = std::abs(g.a);
    g.mapX = params.m_bMapX != 0;
    g.mapY = params.m_bMapY != 0;
    g.keep = params.m_bKeepUnmappedOutside != 0;
    const int32_t Ri = static_cast<int32_t>(g.R);
    const double sense = g.a > 0 ? 1.0 : -1.0;
    uint8_t background[3];
    ColourBytes(params.m_clrBackground, background);

    // With theta = atan2(dy, dx), cos(theta +- twist) x d = dx cos(twist) -+ dy sin(twist) and
    // sin(theta +- twist) x d = dy cos(twist) +- dx sin(twist): the position is estimated from the
    // twist's sine and cosine alone, and the runtime functions decide the pixels it leaves open.
    for (int32_t y = first; y < last; ++y) {
        uint8_t* d = out[y];
        const int32_t dy = y - g.cy;
        const double dy2 = static_cast<double>(dy) * dy;
        const bool rowFar = std::abs(dy) >= Ri;
        for (int32_t x = 0; x < g.W; ++x, d += 3) {
            const int32_t dx = x - g.cx;
            const uint8_t* own = in[y] + 3 * static_cast<size_t>(x);
            if (rowFar && std::abs(dx) >= Ri) {
                CopyPixel(d, own, 3);
                continue;
            }
            const double dist = std::sqrt(static_cast<double>(dx) * dx + dy2);
            if (dist >= g.R || g.a == 0) {
                CopyPixel(d, own, 3);
                continue;
            }
            const double u = dist / g.R * 1.5707963249999999;
            double s, c;
            warpmath::SinCos(u, s, c);
            const double twist = warpmath::Power(c, g.e) * g.turn * 0.015707963705062868;
            warpmath::SinCos(twist, s, c);
            int32_t sx = x, sy = y;
            bool outside = false;
            const bool clear =
                (!g.mapX || DecideCoordinate(dx * c - sense * dy * s + g.cx + 0.5, x, g.W, g.keep, sx, outside)) &&
                (!g.mapY || DecideCoordinate(dy * c + sense * dx * s + g.cy + 0.5, y, g.H, g.keep, sy, outside));
            if (!clear)
                outside = !RuntimeSource(g, x, y, dist, u, sx, sy);
            if (outside)
                PaintBackground(d, background, 3);
            else
                CopyPixel(d, in[sy] + 3 * static_cast<size_t>(sx), 3);
        }
        if (!ReportProgress(params, y, g.H))
            return false;
    }
    return true;
}
