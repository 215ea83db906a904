#include "imaging/filters/distort/Swirl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/distort/WarpEstimates.h"
#include "imaging/filters/distort/WarpRows.h"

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

// The source pixel of a pixel the estimates left open, through the runtime functions.
__attribute__((noinline)) bool RuntimePixel(const SwirlGeometry& g, int32_t x, int32_t y, int32_t& sx, int32_t& sy)
{
    const int32_t dx = x - g.cx, dy = y - g.cy;
    const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    return RuntimeSource(g, x, y, dist, dist / g.R * kSwirlFade, sx, sy);
}

// Entry i of one side's estimates for row y, whose pixel lies at column x0 + step x i (step +1
// right of the centre column, -1 left of it), into the target row.
inline void TakePixel(const SwirlGeometry& g, const WarpSide& side, int32_t i, int32_t x0, int32_t step, int32_t y,
                      uint8_t* target, const std::vector<uint8_t*>& in, const uint8_t background[3])
{
    const int32_t x = x0 + step * i;
    uint8_t* d = target + 3 * static_cast<size_t>(x);
    const uint8_t* s;
    const uint8_t state = side.state[i];
    if (state == kWarpDecided) {
        int32_t sx = side.column[i], sy = side.row[i];
        if ((static_cast<uint32_t>(sx) >= static_cast<uint32_t>(g.W) ||
             static_cast<uint32_t>(sy) >= static_cast<uint32_t>(g.H)) &&
            !(ApplyEdgeRule(sx, x, g.W, g.keep) && ApplyEdgeRule(sy, y, g.H, g.keep))) {
            PaintBackground(d, background, 3);
            return;
        }
        s = in[sy] + 3 * static_cast<size_t>(sx);
    } else if (state == kWarpOwnPixel) {
        s = in[y] + 3 * static_cast<size_t>(x);
    } else {
        int32_t sx = 0, sy = 0;
        if (!RuntimePixel(g, x, y, sx, sy)) {
            PaintBackground(d, background, 3);
            return;
        }
        s = in[sy] + 3 * static_cast<size_t>(sx);
    }
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// Entries begin .. end - 1 of one side's estimates for row y into the target row. With AVX2 the
// runs of decided pixels inside the source go four at a time; each block the vector pass leaves
// goes through TakePixel.
void TakeSide(const SwirlGeometry& g, const WarpSide& side, int32_t begin, int32_t end, int32_t x0, int32_t step,
              int32_t y, uint8_t* target, const std::vector<uint8_t*>& in, const uint8_t background[3], bool vector)
{
    for (int32_t i = begin; i < end;) {
        int32_t stop = end;
        if (vector) {
            i = CopyDecidedRun24Vector(side, i, end, target, x0, step, in.data(), g.W, g.H);
            stop = std::min(end, i + 4);
        }
        for (; i < stop; ++i)
            TakePixel(g, side, i, x0, step, y, target, in, background);
    }
}

}  // namespace

CDIBPtr CSwirl::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    // SwirlRows writes every byte of every row it takes, so a new result need not be cleared.
    CDIBPtr target = params == nullptr ? CDIBPtr() : params->m_pTargetDIB;
    if (target.IsNull())
        target = MakeBitmapLikeForOverwrite(source);
    return RunRecordBody<CSwirlParams>(*this, source, params, &SwirlRows, target);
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
            ClearRowPadding(destination, out[y]);
            if (!ReportProgress(params, y, g.H))
                return false;
        }
        return true;
    }

    // The rows go through in bands, each band in tiles of columns, so that the source pixels a
    // tile reads (a turned patch of about its own size) stay in the cache while the tile takes
    // them. A tile covers the columns at distances d0 .. d0 + count - 1 from the centre column on
    // both sides, whose pixels pair up with their mirror images and share the estimates
    // (WarpEstimates.h); the runtime functions decide the pixels the estimates leave open.
    constexpr int32_t kTileWidth = 128, kBandRows = 16;
    const SwirlRowGeometry estimate{g.W, g.cx, g.cy, g.R, g.e, g.turn, g.a > 0 ? 1.0 : -1.0, g.mapX, g.mapY};
    uint8_t rightState[kTileWidth], leftState[kTileWidth];
    int32_t rightColumn[kTileWidth], rightRow[kTileWidth], leftColumn[kTileWidth], leftRow[kTileWidth];
    const WarpSide right{rightState, rightColumn, rightRow}, left{leftState, leftColumn, leftRow};
    // The centre column may lie on the right edge (cx == W).
    const MirrorColumns mirror(g.W, g.cx, g.cx);
    const bool vector = ActiveIsa() == Isa::Avx2;
    for (int32_t y0 = first; y0 < last; y0 += kBandRows) {
        const int32_t y1 = std::min(last, y0 + kBandRows);
        for (int32_t y = y0; y < y1; ++y)
            ClearRowPadding(destination, out[y]);
        for (int32_t d0 = 0; d0 <= mirror.span; d0 += kTileWidth) {
            const int32_t count = std::min(kTileWidth, mirror.span + 1 - d0);
            int32_t rightEnd = 0, leftBegin = 0, leftEnd = 0;
            mirror.TileRange(d0, count, rightEnd, leftBegin, leftEnd);
            for (int32_t y = y0; y < y1; ++y) {
                EstimateSwirlPairs(estimate, y, d0, count, right, left);
                TakeSide(g, right, 0, rightEnd, g.cx + d0, 1, y, out[y], in, background, vector);
                TakeSide(g, left, leftBegin, leftEnd, g.cx - d0, -1, y, out[y], in, background, vector);
            }
        }
        for (int32_t y = y0; y < y1; ++y)
            if (!ReportProgress(params, y, g.H))
                return false;
    }
    return true;
}
