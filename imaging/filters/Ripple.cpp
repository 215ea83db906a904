#include "imaging/filters/Ripple.h"

#include <algorithm>
#include <cmath>

#include "imaging/filters/FilterRows.h"
#include "imaging/filters/WarpMath.h"
#include "imaging/filters/WarpRows.h"

CRipple::CRipple()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32};
    m_nAlphaMode = 2;
}

CDIBPtr CRipple::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    CDIBPtr target = params == nullptr ? CDIBPtr() : params->m_pTargetDIB;
    return RunRecordBody<CRippleParams>(*this, source, params, &RippleRows, target);
}

bool CRipple::RippleRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                         const CRippleParams& params)
{
    const int32_t W = source.width;
    const int32_t H = source.height;
    const double cx = std::clamp(params.m_nCenterX, 0, 1000) * 0.001 * W;
    const double cy = std::clamp(params.m_nCenterY, 0, 1000) * 0.001 * H;
    const double D = std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H);
    const double A = std::clamp(params.m_nAmplitude, 1, 100) * D * 0.002;
    const double L = std::clamp(params.m_nWavelength, 1, 100) * D * 0.0004;
    const int32_t sh = std::clamp(params.m_nShading, 0, 100);
    const bool mapX = params.m_bMapX != 0, mapY = params.m_bMapY != 0;

    // The position and shading through the runtime functions the mapping is defined by.
    auto runtime = [&](double dx, double dy, double dist, double& xs, double& ys) {
        const double wave = std::sin(dist / L);
        if (mapX || mapY) {
            const double theta = std::atan2(dy, dx);
            const double moved = dist + wave * A;
            if (mapX)
                xs = std::cos(theta) * moved + cx + 0.5;
            if (mapY)
                ys = std::sin(theta) * moved + cy + 0.5;
        }
        return static_cast<int32_t>(-sh * wave);
    };
    // With theta = atan2(dy, dx), cos(theta) x moved = dx x moved / d and sin(theta) x moved =
    // dy x moved / d; the wave is estimated too. A pixel whose estimates all leave one integer
    // (source column, row and shading step) takes them; the runtime functions decide the others.
    // A decided coordinate goes on as that integer, which the edge rule and the truncation after
    // it treat as they treat the runtime value.
    return ShadedWarpRows(destination, source, params, [&](int32_t x, int32_t y, double& xs, double& ys) {
        const double dx = x - cx;
        const double dy = y - cy;
        const double dist = std::sqrt(dx * dx + dy * dy);
        double wave, unused;
        warpmath::SinCos(dist / L, wave, unused);
        int32_t delta = 0, kx = x, ky = y;
        if (sh != 0 && !warpmath::ClearTruncation(-sh * wave, delta))
            return runtime(dx, dy, dist, xs, ys);
        if (mapX || mapY) {
            if (dist == 0.0)
                return runtime(dx, dy, dist, xs, ys);
            const double scale = (dist + wave * A) / dist;
            if ((mapX && !warpmath::ClearFloor(dx * scale + cx + 0.5, kx)) ||
                (mapY && !warpmath::ClearFloor(dy * scale + cy + 0.5, ky)))
                return runtime(dx, dy, dist, xs, ys);
            xs = kx;
            ys = ky;
        }
        return delta;
    });
}
