#include "imaging/develop/geometry/DNGLensCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/WinUtils.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/RoundingDirection.h"
#include "imaging/filters/sample/PixelSamplers.h"
#include "platform/ParallelRows.h"

namespace {

// One row's source positions: x and y of red (plane 0), green (plane 1) and blue (plane 2).
struct RowPositions {
    std::vector<double> xR, yR, xG, yG, xB, yB;
    std::vector<uint8_t> inside;
    explicit RowPositions(int32_t width)
        : xR(width), yR(width), xG(width), yG(width), xB(width), yB(width), inside(width)
    {
    }
};

struct Frame {
    int32_t cx, cy, offX, offY;
    double m;
    uint32_t planes;
    bool radial, tangential;
};

// The frame of a warp on a W x H image: the centre in pixels and m, the distance from the centre to
// the farthest corner (integer squares summed in 64 bits).
void WarpFrame(const dng_warp_params_rectilinear& warp, int32_t W, int32_t H, int32_t& cx, int32_t& cy, double& m)
{
    cx = static_cast<int32_t>(W * warp.m_dCenterX);
    cy = static_cast<int32_t>(H * warp.m_dCenterY);
    const int64_t dxm = std::max<int64_t>(std::abs(static_cast<int64_t>(cx)), std::abs(static_cast<int64_t>(W) - cx));
    const int64_t dym = std::max<int64_t>(std::abs(static_cast<int64_t>(cy)), std::abs(static_cast<int64_t>(H) - cy));
    m = std::sqrt(static_cast<double>(dxm * dxm + dym * dym));
}

bool Inside(double v, int32_t size)
{
    return v >= 0.0 && v < size;  // false for a NaN
}

// The positions of row y in the current rounding mode.
void PositionRow(const dng_warp_params_rectilinear& warp, const Frame& f, int32_t y, int32_t width, int32_t height,
                 RowPositions& row)
{
    const double ny = (y + f.offY - f.cy) / f.m;
    const uint32_t planes = std::min<uint32_t>(f.planes, 3);
    for (int32_t x = 0; x < width; ++x) {
        const double nx = (x + f.offX - f.cx) / f.m;
        const double r2 = std::min(nx * nx + ny * ny, 1.0);
        double px[3], py[3];
        for (uint32_t p = 0; p < planes; ++p) {
            const double ratio = f.radial ? warp.EvaluateRatio(p, r2) : 1.0;
            double tv = 0.0, th = 0.0;
            if (f.tangential)
                warp.EvaluateTangential(p, r2, ny, nx, ny * ny, nx * nx, tv, th);
            px[p] = (th + ratio * nx) * f.m + f.cx - f.offX;
            py[p] = (tv + ratio * ny) * f.m + f.cy - f.offY;
        }
        for (uint32_t p = planes; p < 3; ++p) {
            px[p] = px[0];
            py[p] = py[0];
        }
        row.xR[x] = px[0];
        row.yR[x] = py[0];
        row.xG[x] = px[1];
        row.yG[x] = py[1];
        row.xB[x] = px[2];
        row.yB[x] = py[2];
        row.inside[x] = Inside(px[0], width) && Inside(px[1], width) && Inside(px[2], width) && Inside(py[0], height) &&
                        Inside(py[1], height) && Inside(py[2], height);
    }
}

}  // namespace

CDIBPtr CDNGLensCorrection::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const auto* record = dynamic_cast<const CDNGLensCorrectionParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    try {
        CDeltaTimer timer(L"**************************************************************CDNGLensCorrection");
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (record->m_WarpParams.IsNOPAll()) {
            CDIBPtr copy;
            if (factory)
                factory->CopyDIB(copy, source);
            return copy;
        }
        m_pInputDIB = source;
        CDIBPtr target = record->m_pTargetDIB.IsNull() ? MakeBitmapLike(source) : record->m_pTargetDIB;
        const bool done = !target.IsNull() && ApplyWarp(target, source, *record);
        ReleaseInput();
        return done ? target : CDIBPtr();
    } catch (const std::bad_alloc&) {
        ReleaseInput();
        return CDIBPtr();
    }
}

bool CDNGLensCorrection::ApplyWarp(const CDIBPtr& result, const CDIBPtr& source,
                                   const CDNGLensCorrectionParams& params)
{
    if (result.IsNull() || source.IsNull())
        return false;
    const uint16_t bits = source->GetBitCount();
    if ((bits != 24 && bits != 64) || result->GetBitCount() != bits || result->GetWidth() != source->GetWidth() ||
        result->GetHeight() != source->GetHeight())
        return false;
    const int32_t width = source->GetWidth(), height = source->GetHeight();
    const dng_warp_params_rectilinear warp = params.m_WarpParams;
    const int32_t W = params.m_nFullWidth != 0 ? params.m_nFullWidth : width;
    const int32_t H = params.m_nFullHeight != 0 ? params.m_nFullHeight : height;
    Frame f;
    WarpFrame(warp, W, H, f.cx, f.cy, f.m);
    f.offX = params.m_rcSource.left;
    f.offY = params.m_nFullHeight - params.m_rcSource.bottom;
    f.radial = !warp.IsRadNOPAll();
    f.tangential = !warp.IsTanNOPAll();
    f.planes = std::max<uint32_t>(warp.m_nPlanes, 1);

    auto from = source->Lock(source);
    auto to = result->Lock(result);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return false;
    // The 24-bit sampler addresses rows by one stride from the first.
    const uint8_t* base = in[0];
    const int32_t stride = static_cast<int32_t>(from->stride);
    if (bits == 24)
        for (int32_t y = 0; y < height; ++y)
            if (in[static_cast<size_t>(y)] != base + static_cast<ptrdiff_t>(y) * stride)
                return false;
    const bool vector = ActiveIsa() == Isa::Avx2;
    const bool rowSampler = bits == 24 && vector;

    RowsOptions options;
    PerThreadScratch<RowPositions> scratch;
    if (!scratch.Make(options, [&] { return RowPositions(width); }))
        return false;
    const auto ask = [&](const RowsReport& r) {
        if (r.moment != RowsReport::Moment::Row)
            return true;
        return ReportProgress(params, r.done, height);
    };
    options.progress = RowsProgress(ask, 100);
    const uint16_t* const* rows64 = reinterpret_cast<const uint16_t* const*>(in.data());
    const RowsEnd end = ParallelRowsWith(0, height, options, scratch, [&](int32_t y, RowPositions& row) {
        RowRounding rounding;
        PositionRow(warp, f, y, width, height, row);
        uint8_t* dest = out[static_cast<size_t>(y)];
        if (bits == 24) {
            for (int32_t x = 0; x < width;) {
                if (!row.inside[x]) {
                    std::memset(dest + static_cast<size_t>(x) * 3, 0, 3);
                    ++x;
                    continue;
                }
                int32_t run = x + 1;
                while (run < width && row.inside[run])
                    ++run;
                if (rowSampler) {
                    InterpolateBicubicPerChannelRow24Avx2(base, stride, dest + static_cast<size_t>(x) * 3, width, height,
                                                          &row.xG[x], &row.yG[x], &row.xR[x], &row.yR[x], &row.xB[x],
                                                          &row.yB[x], run - x, 0, 0);
                } else {
                    for (int32_t k = x; k < run; ++k)
                        InterpolateBicubicPerChannel24(base, stride, dest + static_cast<size_t>(k) * 3, width, height,
                                                       row.xG[k], row.yG[k], row.xR[k], row.yR[k], row.xB[k],
                                                       row.yB[k], 0, 0);
                }
                x = run;
            }
        } else {
            uint16_t* d = reinterpret_cast<uint16_t*>(dest);
            for (int32_t x = 0; x < width; ++x) {
                uint16_t* px = d + static_cast<size_t>(x) * 4;
                if (!row.inside[x]) {
                    px[0] = px[1] = px[2] = px[3] = 0;
                    continue;
                }
                if (vector)
                    InterpolateBicubicPerChannel64Avx2(rows64, px, width, height, row.xG[x], row.yG[x], row.xR[x],
                                                       row.yR[x], row.xB[x], row.yB[x], 0, 0);
                else
                    InterpolateBicubicPerChannel64(rows64, px, width, height, row.xG[x], row.yG[x], row.xR[x],
                                                   row.yR[x], row.xB[x], row.yB[x], 0, 0);
            }
        }
    });
    return end == RowsEnd::Done;
}

void CDNGLensCorrection::CalcSourceRect(const RECT& destination, RECT& source, const CDNGLensCorrectionParams& params)
{
    // The full image; without one recorded, the destination's own extent stands for it.
    const int32_t W = params.m_nFullWidth != 0 ? params.m_nFullWidth : std::max<int32_t>(destination.right, 0);
    const int32_t H = params.m_nFullHeight != 0 ? params.m_nFullHeight : std::max<int32_t>(destination.bottom, 0);
    int32_t cx = 0, cy = 0;
    double m = 0.0;
    WarpFrame(params.m_WarpParams, W, H, cx, cy, m);
    CDeltaTimer timer(L"SourceRect Calc");

    RECT s = destination;
    // Three samples per axis; a rectangle under 2 pixels still moves on by at least one.
    const int32_t hw = std::max<int32_t>((destination.right - destination.left) / 2, 1);
    const int32_t hh = std::max<int32_t>((destination.bottom - destination.top) / 2, 1);
    for (int64_t y = destination.top; y <= destination.bottom; y += hh) {
        for (int64_t x = destination.left; x <= destination.right; x += hw) {
            const double nx = (static_cast<double>(x) - cx) / m, ny = (static_cast<double>(y) - cy) / m;
            const double ratio = params.m_WarpParams.EvaluateRatio(0, std::min(nx * nx + ny * ny, 1.0));
            const LONG sx = static_cast<LONG>(ratio * nx * m + cx);
            const LONG sy = static_cast<LONG>(ratio * ny * m + cy);
            s.left = std::min(s.left, sx);
            s.top = std::min(s.top, sy);
            s.right = std::max(s.right, sx + 1);
            s.bottom = std::max(s.bottom, sy + 1);
        }
    }
    source.left = std::max<LONG>(s.left - 5, 0);
    source.top = std::max<LONG>(s.top - 5, 0);
    source.right = std::min<LONG>(s.right + 5, W);
    source.bottom = std::min<LONG>(s.bottom + 5, H);
}
