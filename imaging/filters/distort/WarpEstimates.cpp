#include "imaging/filters/distort/WarpEstimates.h"

#include <algorithm>
#include <cmath>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/distort/WarpMath.h"

namespace {

// One side of a pair: the pixel at column x whose remapped offsets from the centre are ex and ey.
inline void DecideSide(const SwirlRowGeometry& g, const WarpSide& side, int32_t i, int32_t x, int32_t y, double ex,
                       double ey)
{
    int32_t kx = x, ky = y;
    const bool clear = (!g.mapX || warpmath::ClearFloor(ex + g.cx + 0.5, kx)) &&
                       (!g.mapY || warpmath::ClearFloor(ey + g.cy + 0.5, ky));
    side.state[i] = clear ? kWarpDecided : kWarpRuntimeNeeded;
    side.column[i] = kx;
    side.row[i] = ky;
}

void SwirlPairsScalar(const SwirlRowGeometry& g, int32_t y, int32_t reach, int32_t d0, int32_t count,
                      const WarpSide& right, const WarpSide& left)
{
    const int32_t dyi = y - g.cy;
    const double dy = dyi, dy2 = static_cast<double>(dyi) * dyi, senseDy = g.sense * dyi;
    // The fading angle's square from the squared distance: u^2 = (d / R x kSwirlFade)^2.
    const double fadeScale = kSwirlFade / g.R, fadeScale2 = fadeScale * fadeScale;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = d0 + i;
        if (d > reach) {
            right.state[i] = left.state[i] = kWarpOwnPixel;
            continue;
        }
        const double dd = d;
        const double fade = warpmath::CosFromSquare((dd * dd + dy2) * fadeScale2);
        const double twist = warpmath::Power(fade, g.e) * g.turn * kSwirlTurn;
        double s, c;
        warpmath::SinCos(twist, s, c);
        // The turned offsets: (dx c - sense dy s, dy c + sense dx s) with dx = d on the right and
        // -d on the left.
        const double p = dd * c, q = senseDy * s, r = dy * c, t = g.sense * dd * s;
        DecideSide(g, right, i, g.cx + d, y, p - q, r + t);
        DecideSide(g, left, i, g.cx - d, y, -p - q, r - t);
    }
}

// One side of a ripple pair: the pixel at column x, offset dx from the centre, scale the moved
// distance over the distance; clear says whether the shading step was decided.
inline uint8_t DecideRipple(const RippleRowGeometry& g, int32_t x, int32_t y, double dx, double dy, double dist,
                            double scale, bool clear, int32_t& kx, int32_t& ky)
{
    kx = x;
    ky = y;
    if (clear && (g.mapX || g.mapY))
        clear = dist != 0.0 && (!g.mapX || warpmath::ClearFloor(dx * scale + g.cx + 0.5, kx)) &&
                (!g.mapY || warpmath::ClearFloor(dy * scale + g.cy + 0.5, ky));
    return clear ? kWarpDecided : kWarpRuntimeNeeded;
}
inline void DecideRippleSide(const RippleRowGeometry& g, const WarpSide& side, int32_t i, int32_t x, int32_t y,
                             double dx, double dy, double dist, double scale, bool clear)
{
    side.state[i] = DecideRipple(g, x, y, dx, dy, dist, scale, clear, side.column[i], side.row[i]);
}

// What a pixel at offset (dx, dy) from the centre shares with its mirror image: distance, the
// moved distance over it, the shading step and whether the step was decided.
struct RippleTerms {
    double dist, scale;
    int32_t delta;
    bool clear;
};
inline RippleTerms RippleTermsAt(const RippleRowGeometry& g, double dx, double dy)
{
    RippleTerms t;
    t.dist = std::sqrt(dx * dx + dy * dy);
    const double wave = warpmath::Sin(t.dist / g.L);
    t.delta = 0;
    t.clear = g.shading == 0 || warpmath::ClearTruncation(-g.shading * wave, t.delta);
    t.scale = (t.dist + wave * g.A) / t.dist;
    return t;
}

void RippleRowScalar(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                     int32_t* column, int32_t* row, int32_t* shade)
{
    const double dy = y - g.cy;
    const WarpSide side{state, column, row};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        const double dx = x - g.cx;
        const RippleTerms t = RippleTermsAt(g, dx, dy);
        DecideRippleSide(g, side, i, x, y, dx, dy, t.dist, t.scale, t.clear);
        shade[i] = t.delta;
    }
}

// With a mirror row, its sides decide their pixels from the same terms (the distance is the same,
// since its offset from the centre row is exactly -dy); their columns are those of row y.
void RipplePairsScalar(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow* mirror, int32_t right0,
                       int32_t left0, int32_t d0, int32_t count, const WarpSide& right, const WarpSide& left,
                       int32_t* shade)
{
    const double dy = y - g.cy;
    const double mirrorDy = mirror != nullptr ? mirror->y - g.cy : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t xr = right0 + d0 + i, xl = left0 - d0 - i;
        const double dx = xr - g.cx;
        const RippleTerms t = RippleTermsAt(g, dx, dy);
        DecideRippleSide(g, right, i, xr, y, dx, dy, t.dist, t.scale, t.clear);
        DecideRippleSide(g, left, i, xl, y, -dx, dy, t.dist, t.scale, t.clear);
        shade[i] = t.delta;
        if (mirror == nullptr)
            continue;
        // A column decided here is decided from the same value in row y, so the sides keep row
        // y's columns; the row is the one of a decided side.
        int32_t kx = 0, ky = 0, leftRow = 0;
        const uint8_t rightState = DecideRipple(g, xr, mirror->y, dx, mirrorDy, t.dist, t.scale, t.clear, kx, ky);
        mirror->rightState[i] = rightState;
        mirror->leftState[i] = DecideRipple(g, xl, mirror->y, -dx, mirrorDy, t.dist, t.scale, t.clear, kx, leftRow);
        mirror->row[i] = rightState == kWarpDecided ? ky : leftRow;
    }
}

}  // namespace

int32_t SwirlReach(const SwirlRowGeometry& g, int32_t y)
{
    const double dy2 = static_cast<double>(y - g.cy) * (y - g.cy);
    // The distance as the runtime path computes it; it grows with d, so the pixels inside form one
    // run about the centre column.
    auto inside = [&](int32_t d) { return std::sqrt(static_cast<double>(d) * d + dy2) < g.R; };
    if (!inside(0))
        return -1;
    // The square root of R^2 - dy^2 lies within a step of the answer.
    const double guess = std::sqrt(std::max(0.0, g.R * g.R - dy2));
    int32_t d = guess < g.W ? static_cast<int32_t>(guess) : g.W;
    while (d > 0 && !inside(d))
        --d;
    while (d < g.W && inside(d + 1))
        ++d;
    return d;
}

void EstimateSwirlPairs(const SwirlRowGeometry& g, int32_t y, int32_t d0, int32_t count, const WarpSide& right,
                        const WarpSide& left)
{
    const int32_t reach = SwirlReach(g, y);
    if (ActiveIsa() == Isa::Avx2)
        EstimateSwirlPairsVector(g, y, reach, d0, count, right, left);
    else
        SwirlPairsScalar(g, y, reach, d0, count, right, left);
}

void EstimateRipplePairs(const RippleRowGeometry& g, int32_t y, int32_t right0, int32_t left0, int32_t d0,
                         int32_t count, const WarpSide& right, const WarpSide& left, int32_t* shade)
{
    if (ActiveIsa() == Isa::Avx2)
        EstimateRipplePairsVector(g, y, right0, left0, d0, count, right, left, shade);
    else
        RipplePairsScalar(g, y, nullptr, right0, left0, d0, count, right, left, shade);
}

void EstimateRipplePairRows(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow& mirror, int32_t right0,
                            int32_t left0, int32_t d0, int32_t count, const WarpSide& right, const WarpSide& left,
                            int32_t* shade)
{
    if (ActiveIsa() == Isa::Avx2)
        EstimateRipplePairRowsVector(g, y, mirror, right0, left0, d0, count, right, left, shade);
    else
        RipplePairsScalar(g, y, &mirror, right0, left0, d0, count, right, left, shade);
}

void EstimateRippleRow(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                       int32_t* column, int32_t* row, int32_t* shade)
{
    if (ActiveIsa() == Isa::Avx2)
        EstimateRippleRowVector(g, y, x0, count, state, column, row, shade);
    else
        RippleRowScalar(g, y, x0, count, state, column, row, shade);
}
