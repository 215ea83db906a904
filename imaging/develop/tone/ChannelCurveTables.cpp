#include "imaging/develop/tone/ChannelCurveTables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/ToneCurveSpline.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t kTableStride = 65536;

void FillIdentity(int32_t* table, int32_t size)
{
    for (int32_t i = 0; i < size; ++i)
        table[i] = i;
}

}  // namespace

int32_t BuildSplineCurveTable(int32_t count, const double* x, const double* y, int32_t* table, int32_t size)
{
    if (count > CToneCurveSpline::kMaxPoints)
        return 0;
    if (count == 2 && x[0] == 0.0 && y[0] == 0.0 && x[1] == 1.0 && y[1] == 1.0) {
        FillIdentity(table, size);
        return 1;
    }
    const int32_t n = std::max(count, 0);
    int32_t points[2 * CToneCurveSpline::kMaxPoints];
    for (int32_t i = 0; i < n; ++i) {
        points[2 * i] = static_cast<int32_t>(x[i] * 1000.0 + 0.5);
        points[2 * i + 1] = static_cast<int32_t>((1.0 - y[i]) * 1000.0 + 0.5);
    }
    CToneCurveSpline spline;
    spline.SetMode(CToneCurveSpline::kCubic);
    spline.SetPoints(points, n);
    spline.Prepare();
    spline.BuildTable(table, 1000.0, 0.0, 1000.0, 0.0, size);
    return 1;
}

int32_t BuildChannelCurveTables(uint16_t* out, int32_t masterCount, const double* masterX, const double* masterY,
                                double masterGamma, int32_t rCount, const double* rX, const double* rY, double rGamma,
                                int32_t gCount, const double* gX, const double* gY, double gGamma, int32_t bCount,
                                const double* bX, const double* bY, double bGamma, int32_t size, int32_t masterOnly)
{
    if (out == nullptr || size < 2 || size > kTableStride)
        return 0;
    const double p = 1.0 / masterGamma;
    if (masterOnly != 0)
        rGamma = gGamma = bGamma = 1.0;
    const double exponent[3] = {p / rGamma, p / gGamma, p / bGamma};

    std::unique_ptr<int32_t[]> tables(new (std::nothrow) int32_t[4 * static_cast<size_t>(size)]);
    if (!tables)
        return 0;
    int32_t* master = tables.get();
    int32_t* channel[3] = {master + size, master + 2 * static_cast<size_t>(size), master + 3 * static_cast<size_t>(size)};
    // The four curves are independent: one thread each.
    const struct {
        int32_t count;
        const double* x;
        const double* y;
        int32_t* table;
    } curves[4] = {{masterCount, masterX, masterY, master},
                   {rCount, rX, rY, channel[0]},
                   {gCount, gX, gY, channel[1]},
                   {bCount, bX, bY, channel[2]}};
    for (int k = 0; k < (masterOnly != 0 ? 1 : 4); ++k)
        if (curves[k].count > CToneCurveSpline::kMaxPoints)
            return 0;
    RowsOptions oneEach;
    oneEach.chunk = 1;
    ParallelRows(0, 4, oneEach, [&](int32_t k) {
        if (k > 0 && masterOnly != 0)
            FillIdentity(curves[k].table, size);
        else
            BuildSplineCurveTable(curves[k].count, curves[k].x, curves[k].y, curves[k].table, size);
    });

    const int32_t top = size - 1;
    const double topD = static_cast<double>(top);
    ParallelRows(0, size, RowsOptions{}, [&](int32_t i) {
        for (int c = 0; c < 3; ++c) {
            const int32_t j = std::clamp(channel[c][i], 0, top);
            const int32_t v = master[j];
            int32_t result = 0;
            if (v >= 0) {
                // A power of 1 is the value itself (pow is exact there): the common case of the
                // RAW tone stage's curves skips the call.
                const double x = v / topD;
                const double value = (exponent[c] == 1.0 ? x : std::pow(x, exponent[c])) * topD + 0.5;
                if (value >= topD)
                    result = top;
                else if (value > 0.0)
                    result = static_cast<int32_t>(value);
            }
            out[c * kTableStride + i] = static_cast<uint16_t>(result);
        }
    });
    return 1;
}
