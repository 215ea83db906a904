#include "imaging/filters/distort/Ripple.h"


#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CpuFeatures.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/distort/WarpEstimates.h"
#include "imaging/filters/distort/WarpRows.h"

CRipple::CRipple()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32};
    m_nAlphaMode = 2;
}

CDIBPtr CRipple::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    // RippleRows writes every byte of every row, padding included, so a new result need not be
    // cleared first.
    CDIBPtr target = params == nullptr ? CDIBPtr() : params->m_pTargetDIB;
    if (target.IsNull())
        target = MakeBitmapLikeForOverwrite(source);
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
    // Each row's positions and shading steps are estimated first (WarpEstimates.h); the runtime
    // functions decide the pixels the estimates leave open.
    const int32_t bits = source.bitCount;
    std::vector<uint8_t*> in, out;
    if ((bits != 24 && bits != 32) || !CollectBodyRows(destination, source, out, in, static_cast<uint16_t>(bits)))
        return false;
    const int32_t step = bits / 8;
    const bool keep = params.m_bKeepUnmappedOutside != 0;
    uint8_t background[3];
    ColourBytes(params.m_clrBackground, background);
    const RippleRowGeometry estimate{W, cx, cy, A, L, sh, mapX, mapY};
    // Entry i of one side's estimates for row y, whose pixel lies at column x0 + direction x i,
    // into the target row.
    auto shadePixel = [&](const WarpSide& side, const int32_t* shade, int32_t i, int32_t x0, int32_t direction,
                          int32_t y) {
        const int32_t x = x0 + direction * i;
        uint8_t* d = out[y] + static_cast<size_t>(step) * x;
        if (side.state[i] != kWarpDecided) {
            const double dx = x - cx, dy = y - cy;
            double xs = x, ys = y;
            const int32_t delta = runtime(dx, dy, std::sqrt(dx * dx + dy * dy), xs, ys);
            ShadeFrom(d, in, xs, ys, x, y, W, H, keep, background, step, delta);
            return;
        }
        // The edge rule on the decided integers, as ShadeFrom applies it to the runtime values.
        int32_t sx = side.column[i], sy = side.row[i];
        if (static_cast<uint32_t>(sx) >= static_cast<uint32_t>(W) ||
            static_cast<uint32_t>(sy) >= static_cast<uint32_t>(H)) {
            if (!keep) {
                PaintBackground(d, background, step);
                return;
            }
            if (static_cast<uint32_t>(sx) >= static_cast<uint32_t>(W))
                sx = x;
            if (static_cast<uint32_t>(sy) >= static_cast<uint32_t>(H))
                sy = y;
        }
        const uint8_t* p = in[sy] + static_cast<size_t>(step) * sx;
        const int32_t delta = shade[i];
        for (int32_t c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>(std::clamp(p[c] + delta, 0, 255));
        if (step == 4)
            d[3] = p[3];
    };
    // Entries begin .. end - 1 of one side's estimates for row y. On 24-bit pixels the AVX2 pass
    // takes the runs of decided pixels inside the source four at a time; each block it leaves goes
    // through shadePixel.
    const bool vector24 = step == 3 && ActiveIsa() == Isa::Avx2;
    auto shadeSide = [&](const WarpSide& side, const int32_t* shade, int32_t begin, int32_t end, int32_t x0,
                         int32_t direction, int32_t y) {
        for (int32_t i = begin; i < end;) {
            int32_t stop = end;
            if (vector24) {
                i = ShadeDecidedRun24Vector(side, shade, i, end, out[y], x0, direction, in.data(), W, H);
                stop = std::min(end, i + 4);
            }
            for (; i < stop; ++i)
                shadePixel(side, shade, i, x0, direction, y);
        }
    };
    // When twice the centre's column is a whole number, the columns pair up with their mirror
    // images across it (offsets from the centre exactly negated), which share the distance, the
    // wave and the shading step: one estimate serves both.
    const double twice = 2.0 * cx;
    const bool paired = twice == std::floor(twice);
    const int32_t right0 = paired ? static_cast<int32_t>(std::ceil(cx)) : 0;
    const MirrorColumns mirror(W, right0, paired ? static_cast<int32_t>(twice) - right0 : 0);
    // Rows pair up the same way about the centre's row when twice it is whole: a row and its mirror
    // row share the distances, waves, steps and decided columns, so one estimate serves four pixels.
    const double twiceY = 2.0 * cy;
    const bool rowsPaired = paired && twiceY == std::floor(twiceY);
    const int32_t down0 = rowsPaired ? static_cast<int32_t>(std::ceil(cy)) : 0;
    const MirrorColumns rowMirror(H, down0, rowsPaired ? static_cast<int32_t>(twiceY) - down0 : 0);
    // The units of work: row pairs (the rows u after and u before the centre's), or single rows.
    // A row whose mirror lies outside the image goes alone; a unit can hold no row of the image
    // (the centre's own row when the centre lies on the image's last edge), y is then -1.
    const int32_t units = rowsPaired ? rowMirror.span + 1 : H;
    auto unitRows = [&](int32_t u, int32_t& y, int32_t& mirrorY) {
        mirrorY = -1;
        if (!rowsPaired) {
            y = u;
            return;
        }
        const int32_t after = rowMirror.right0 + u, before = rowMirror.left0 - u;
        const bool afterInside = after < H, beforeInside = before >= 0 && !(u == 0 && after == before);
        y = afterInside ? after : (beforeInside ? before : -1);
        if (afterInside && beforeInside)
            mirrorY = before;
    };
    // The units go through in bands of 16 rows spread over the threads, each band in tiles of
    // columns: along a row the wave moves the source position across rows, and a tile keeps the
    // patch it reads small enough for the cache.
    constexpr int32_t kTileWidth = 128, kBandRows = 16;
    const int32_t bandUnits = rowsPaired ? kBandRows / 2 : kBandRows;
    const int32_t bands = (units + bandUnits - 1) / bandUnits;

    // The calling thread reports (row, height) for each row of the bands it finished, the
    // mirror rows too, after (0, height) before the first band; (height, height) after the last.
    const auto ask = [&](const RowsReport& r) {
        if (r.moment != RowsReport::Moment::Row)
            return ReportProgress(params, r.moment == RowsReport::Moment::Start ? 0 : H, H);
        const int32_t u0 = r.row * bandUnits, u1 = std::min(units, u0 + bandUnits);
        for (int32_t u = u0; u < u1; ++u) {
            int32_t y = 0, mirrorY = 0;
            unitRows(u, y, mirrorY);
            if ((y >= 0 && !ReportProgress(params, y, H)) || (mirrorY >= 0 && !ReportProgress(params, mirrorY, H)))
                return false;
        }
        return true;
    };
    RowsOptions options;
    if (params.m_pfnProgress != nullptr)
        options.progress = RowsProgress(ask);
    return ParallelRows(0, bands, options, [&](int32_t band) {
            uint8_t rightState[kTileWidth], leftState[kTileWidth], mirrorRightState[kTileWidth],
                mirrorLeftState[kTileWidth];
            int32_t rightColumn[kTileWidth], rightRow[kTileWidth], leftColumn[kTileWidth], leftRow[kTileWidth];
            int32_t mirrorRow[kTileWidth], shade[kTileWidth];
            const WarpSide right{rightState, rightColumn, rightRow}, left{leftState, leftColumn, leftRow};
            const WarpSide mirrorRight{mirrorRightState, rightColumn, mirrorRow};
            const WarpSide mirrorLeft{mirrorLeftState, leftColumn, mirrorRow};
            const int32_t u0 = band * bandUnits, u1 = std::min(units, u0 + bandUnits);
            for (int32_t u = u0; u < u1; ++u) {
                int32_t y = 0, mirrorY = 0;
                unitRows(u, y, mirrorY);
                if (y >= 0)
                    ClearRowPadding(destination, out[y]);
                if (mirrorY >= 0)
                    ClearRowPadding(destination, out[mirrorY]);
            }
            if (paired) {
                for (int32_t d0 = 0; d0 <= mirror.span; d0 += kTileWidth) {
                    const int32_t count = std::min(kTileWidth, mirror.span + 1 - d0);
                    int32_t rightEnd = 0, leftBegin = 0, leftEnd = 0;
                    mirror.TileRange(d0, count, rightEnd, leftBegin, leftEnd);
                    for (int32_t u = u0; u < u1; ++u) {
                        int32_t y = 0, mirrorY = 0;
                        unitRows(u, y, mirrorY);
                        if (y < 0)
                            continue;
                        if (mirrorY < 0) {
                            EstimateRipplePairs(estimate, y, mirror.right0, mirror.left0, d0, count, right, left,
                                                shade);
                        } else {
                            const RippleMirrorRow mirrored{mirrorY, mirrorRightState, mirrorLeftState, mirrorRow};
                            EstimateRipplePairRows(estimate, y, mirrored, mirror.right0, mirror.left0, d0, count,
                                                   right, left, shade);
                            shadeSide(mirrorRight, shade, 0, rightEnd, mirror.right0 + d0, 1, mirrorY);
                            shadeSide(mirrorLeft, shade, leftBegin, leftEnd, mirror.left0 - d0, -1, mirrorY);
                        }
                        shadeSide(right, shade, 0, rightEnd, mirror.right0 + d0, 1, y);
                        shadeSide(left, shade, leftBegin, leftEnd, mirror.left0 - d0, -1, y);
                    }
                }
            } else {
                for (int32_t x0 = 0; x0 < W; x0 += kTileWidth) {
                    const int32_t count = std::min(kTileWidth, W - x0);
                    for (int32_t y = u0; y < u1; ++y) {
                        EstimateRippleRow(estimate, y, x0, count, rightState, rightColumn, rightRow, shade);
                        shadeSide(right, shade, 0, count, x0, 1, y);
                    }
                }
            }
        }) == RowsEnd::Done;
}
