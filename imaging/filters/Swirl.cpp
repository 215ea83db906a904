#include "imaging/filters/Swirl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/filters/FilterRows.h"
#include "imaging/filters/WarpEstimates.h"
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
    return std::pow(std::cos(u), g.e) * g.turn * kSwirlTurn;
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

// A decided coordinate under the edge rule: false when it leaves the source and keep is off (the
// pixel takes the background); with keep it becomes the pixel's own.
inline bool ApplyEdgeRule(int32_t& k, int32_t own, int32_t limit, bool keep)
{
    if (k >= 0 && k < limit)
        return true;
    k = own;
    return keep;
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
    uint8_t background[3];
    ColourBytes(params.m_clrBackground, background);
    if (g.a == 0) {
        for (int32_t y = first; y < last; ++y) {
            std::copy(in[y], in[y] + 3 * static_cast<size_t>(g.W), out[y]);
            if (!ReportProgress(params, y, g.H))
                return false;
        }
        return true;
    }

    // The rows go through in bands, each band in tiles of columns, so that the source pixels a
    // tile reads (a turned patch of about its own size) stay in the cache while the tile takes
    // them. Each tile row's positions are estimated first (WarpEstimates.h); the runtime functions
    // decide the pixels the estimates leave open.
    constexpr int32_t kTileWidth = 256, kBandRows = 16;
    const SwirlRowGeometry estimate{g.W, g.cx, g.cy, g.R, g.e, g.turn, g.a > 0 ? 1.0 : -1.0, g.mapX, g.mapY};
    uint8_t state[kTileWidth];
    int32_t column[kTileWidth], row[kTileWidth];
    for (int32_t y0 = first; y0 < last; y0 += kBandRows) {
        const int32_t y1 = std::min(last, y0 + kBandRows);
        for (int32_t x0 = 0; x0 < g.W; x0 += kTileWidth) {
            const int32_t count = std::min(kTileWidth, g.W - x0);
            for (int32_t y = y0; y < y1; ++y) {
                EstimateSwirlRow(estimate, y, x0, count, state, column, row);
                uint8_t* d = out[y] + 3 * static_cast<size_t>(x0);
                const int32_t dy = y - g.cy;
                for (int32_t i = 0; i < count; ++i, d += 3) {
                    const int32_t x = x0 + i;
                    int32_t sx = column[i], sy = row[i];
                    bool inside = true;
                    switch (state[i]) {
                    case kWarpOwnPixel:
                        sx = x;
                        sy = y;
                        break;
                    case kWarpDecided:
                        inside = ApplyEdgeRule(sx, x, g.W, g.keep) && ApplyEdgeRule(sy, y, g.H, g.keep);
                        break;
                    default: {
                        const int32_t dx = x - g.cx;
                        const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
                        inside = RuntimeSource(g, x, y, dist, dist / g.R * kSwirlFade, sx, sy);
                        break;
                    }
                    }
                    if (inside)
                        CopyPixel(d, in[sy] + 3 * static_cast<size_t>(sx), 3);
                    else
                        PaintBackground(d, background, 3);
                }
            }
        }
        for (int32_t y = y0; y < y1; ++y)
            if (!ReportProgress(params, y, g.H))
                return false;
    }
    return true;
}
