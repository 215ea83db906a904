#include "imaging/filters/WarpEstimates.h"

#include <cmath>

#include "imaging/filters/FilterMath.h"
#include "imaging/filters/WarpMath.h"

namespace {

void SwirlRowScalar(const SwirlRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                    int32_t* column, int32_t* row)
{
    const int32_t dy = y - g.cy;
    const double dy2 = static_cast<double>(dy) * dy;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        const int32_t dx = x - g.cx;
        const double dist = std::sqrt(static_cast<double>(dx) * dx + dy2);
        if (!(dist < g.R)) {
            state[i] = kWarpOwnPixel;
            continue;
        }
        const double fade = warpmath::CosQuarterTurn(dist / g.R * kSwirlFade);
        const double twist = warpmath::Power(fade, g.e) * g.turn * kSwirlTurn;
        double s, c;
        warpmath::SinCos(twist, s, c);
        int32_t kx = x, ky = y;
        const bool clear = (!g.mapX || warpmath::ClearFloor(dx * c - g.sense * dy * s + g.cx + 0.5, kx)) &&
                           (!g.mapY || warpmath::ClearFloor(dy * c + g.sense * dx * s + g.cy + 0.5, ky));
        state[i] = clear ? kWarpDecided : kWarpRuntimeNeeded;
        column[i] = kx;
        row[i] = ky;
    }
}

void RippleRowScalar(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                     int32_t* column, int32_t* row, int32_t* shade)
{
    const double dy = y - g.cy;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        const double dx = x - g.cx;
        const double dist = std::sqrt(dx * dx + dy * dy);
        const double wave = warpmath::Sin(dist / g.L);
        int32_t delta = 0, kx = x, ky = y;
        bool clear = g.shading == 0 || warpmath::ClearTruncation(-g.shading * wave, delta);
        if (clear && (g.mapX || g.mapY)) {
            const double scale = (dist + wave * g.A) / dist;
            clear = dist != 0.0 && (!g.mapX || warpmath::ClearFloor(dx * scale + g.cx + 0.5, kx)) &&
                    (!g.mapY || warpmath::ClearFloor(dy * scale + g.cy + 0.5, ky));
        }
        state[i] = clear ? kWarpDecided : kWarpRuntimeNeeded;
        column[i] = kx;
        row[i] = ky;
        shade[i] = delta;
    }
}

}  // namespace

void EstimateSwirlRow(const SwirlRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                      int32_t* column, int32_t* row, WarpEstimateMembers members)
{
    if (members == WarpEstimateMembers::Best && CpuSupportsAvx2())
        EstimateSwirlRowVector(g, y, x0, count, state, column, row);
    else
        SwirlRowScalar(g, y, x0, count, state, column, row);
}

void EstimateRippleRow(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                       int32_t* column, int32_t* row, int32_t* shade, WarpEstimateMembers members)
{
    if (members == WarpEstimateMembers::Best && CpuSupportsAvx2())
        EstimateRippleRowVector(g, y, x0, count, state, column, row, shade);
    else
        RippleRowScalar(g, y, x0, count, state, column, row, shade);
}
