#include "imaging/filters/Ripple.h"

#include <algorithm>
#include <cmath>

#include "imaging/filters/FilterRows.h"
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
    return ShadedWarpRows(destination, source, params, [&](int32_t x, int32_t y, double& xs, double& ys) {
        const double dx = x - cx, dy = y - cy;
        const double dist = std::sqrt(dx * dx + dy * dy);
        const double theta = std::atan2(dy, dx);
        const double s = std::sin(dist / L);
        const double moved = dist + s * A;
        if (mapX)
            xs = std::cos(theta) * moved + cx + 0.5;
        if (mapY)
            ys = std::sin(theta) * moved + cy + 0.5;
        return static_cast<int32_t>(-sh * s);
    });
}
