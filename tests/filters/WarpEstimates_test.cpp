// The swirl's and the ripple's row estimates: every integer an estimate decides is the integer of
// the mapping computed with the runtime functions, for the scalar and the AVX2 member, which also
// agree with each other pixel for pixel; and the estimates leave only a few pixels open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/filters/FilterMath.h"
#include "imaging/filters/WarpEstimates.h"

namespace {

std::vector<WarpEstimateMembers> Members()
{
    std::vector<WarpEstimateMembers> members{WarpEstimateMembers::Scalar};
    if (CpuSupportsAvx2())
        members.push_back(WarpEstimateMembers::Best);
    return members;
}

const char* Name(WarpEstimateMembers m)
{
    return m == WarpEstimateMembers::Scalar ? "scalar" : "vector";
}

}  // namespace

// Odd widths (every tail length of a four-pixel block), centres on the image's corners and inside,
// small and large exponents, both senses, each coordinate remapped alone.
TEST(WarpEstimates, SwirlDecisionsAreTheRuntimeIntegers)
{
    struct Case {
        int w, h, cx, cy;
        double radius;
        int angle, exponent;
        bool mapX, mapY;
    };
    const Case cases[] = {
        {61, 47, 30, 23, 38.0, 100, 1, true, true},   {58, 33, 0, 32, 66.7, -200, 3, true, true},
        {43, 50, 42, 0, 20.5, 173, 100, true, true},  {37, 29, 11, 19, 46.9, -57, 12, true, false},
        {39, 31, 20, 15, 25.0, 200, 2, false, true},  {64, 64, 63, 63, 90.5, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        const SwirlRowGeometry g{c.w,        c.cx, c.cy, c.radius, c.exponent, std::abs(c.angle),
                                 c.angle > 0 ? 1.0 : -1.0, c.mapX, c.mapY};
        std::vector<std::vector<uint8_t>> states;
        std::vector<std::vector<int32_t>> columns, rows;
        for (WarpEstimateMembers members : Members()) {
            const std::string what = std::string(Name(members)) + " " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + " angle " + std::to_string(c.angle);
            int inside = 0, open = 0;
            std::vector<uint8_t> allStates;
            std::vector<int32_t> allColumns, allRows;
            for (int y = 0; y < c.h; ++y) {
                std::vector<uint8_t> state(c.w, 99);
                std::vector<int32_t> column(c.w, -7), row(c.w, -7);
                // In two pieces, the second starting on an odd column.
                const int split = 5 + y % 4;
                EstimateSwirlRow(g, y, 0, split, state.data(), column.data(), row.data(), members);
                EstimateSwirlRow(g, y, split, c.w - split, state.data() + split, column.data() + split,
                                 row.data() + split, members);
                for (int x = 0; x < c.w; ++x) {
                    const int dx = x - c.cx, dy = y - c.cy;
                    const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
                    if (d >= c.radius) {
                        ASSERT_EQ(state[x], kWarpOwnPixel) << what << " at " << x << "," << y;
                        continue;
                    }
                    ++inside;
                    ASSERT_NE(state[x], kWarpOwnPixel) << what << " at " << x << "," << y;
                    if (state[x] == kWarpRuntimeNeeded) {
                        ++open;
                        continue;
                    }
                    ASSERT_EQ(state[x], kWarpDecided) << what << " at " << x << "," << y;
                    const double twist = std::pow(std::cos(d / c.radius * 1.5707963249999999), c.exponent) *
                                         std::abs(c.angle) * 0.015707963705062868;
                    const double t = std::atan2(double(dy), double(dx)) + (c.angle > 0 ? twist : -twist);
                    const double sx = c.mapX ? std::floor(std::cos(t) * d + c.cx + 0.5) : x;
                    const double sy = c.mapY ? std::floor(std::sin(t) * d + c.cy + 0.5) : y;
                    ASSERT_EQ(column[x], sx) << what << " at " << x << "," << y;
                    ASSERT_EQ(row[x], sy) << what << " at " << x << "," << y;
                }
                allStates.insert(allStates.end(), state.begin(), state.end());
                for (int x = 0; x < c.w; ++x) {
                    allColumns.push_back(state[x] == kWarpDecided ? column[x] : 0);
                    allRows.push_back(state[x] == kWarpDecided ? row[x] : 0);
                }
            }
            ASSERT_GT(inside, 0) << what;
            EXPECT_LE(open * 50, inside) << what << ": the estimates decide too few pixels";
            states.push_back(allStates);
            columns.push_back(allColumns);
            rows.push_back(allRows);
        }
        for (size_t m = 1; m < states.size(); ++m) {
            EXPECT_EQ(states[m], states[0]) << c.w << "x" << c.h;
            EXPECT_EQ(columns[m], columns[0]) << c.w << "x" << c.h;
            EXPECT_EQ(rows[m], rows[0]) << c.w << "x" << c.h;
        }
    }
}

// Centres on a pixel, between pixels and off both; amplitudes large enough that positions near
// the centre fold through it (a negative moved distance) and leave the image; shading 0, some and
// full; each coordinate alone and neither.
TEST(WarpEstimates, RippleDecisionsAreTheRuntimeIntegers)
{
    struct Case {
        int w, h;
        double cx, cy, A, L;
        int shading;
        bool mapX, mapY;
    };
    const Case cases[] = {
        {61, 47, 30.0, 23.5, 7.6, 3.1, 30, true, true},   {57, 38, 0.0, 38.0, 60.0, 1.9, 100, true, true},
        {42, 45, 13.7, 29.3, 2.5, 0.9, 0, true, true},    {37, 29, 18.5, 14.5, 14.0, 2.2, 55, true, false},
        {39, 31, 20.0, 15.0, 9.0, 4.4, 100, false, true}, {35, 33, 17.0, 16.0, 5.0, 1.3, 70, false, false},
    };
    for (const Case& c : cases) {
        const RippleRowGeometry g{c.w, c.cx, c.cy, c.A, c.L, c.shading, c.mapX, c.mapY};
        std::vector<std::vector<int32_t>> results;
        for (WarpEstimateMembers members : Members()) {
            const std::string what = std::string(Name(members)) + " " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + " shading " + std::to_string(c.shading);
            int open = 0;
            std::vector<int32_t> all;
            for (int y = 0; y < c.h; ++y) {
                std::vector<uint8_t> state(c.w, 99);
                std::vector<int32_t> column(c.w, -7), row(c.w, -7), shade(c.w, -7);
                const int split = 6 + y % 3;
                EstimateRippleRow(g, y, 0, split, state.data(), column.data(), row.data(), shade.data(), members);
                EstimateRippleRow(g, y, split, c.w - split, state.data() + split, column.data() + split,
                                  row.data() + split, shade.data() + split, members);
                for (int x = 0; x < c.w; ++x) {
                    ASSERT_TRUE(state[x] == kWarpDecided || state[x] == kWarpRuntimeNeeded)
                        << what << " at " << x << "," << y;
                    if (state[x] == kWarpRuntimeNeeded) {
                        ++open;
                        all.insert(all.end(), {-1, 0, 0, 0});
                        continue;
                    }
                    const double dx = x - c.cx, dy = y - c.cy, d = std::sqrt(dx * dx + dy * dy);
                    const double wave = std::sin(d / c.L), t = std::atan2(dy, dx), moved = d + wave * c.A;
                    const double sx = c.mapX ? std::floor(std::cos(t) * moved + c.cx + 0.5) : x;
                    const double sy = c.mapY ? std::floor(std::sin(t) * moved + c.cy + 0.5) : y;
                    ASSERT_EQ(column[x], sx) << what << " at " << x << "," << y;
                    ASSERT_EQ(row[x], sy) << what << " at " << x << "," << y;
                    ASSERT_EQ(shade[x], static_cast<int>(std::trunc(-c.shading * wave))) << what << " at " << x << ","
                                                                                         << y;
                    all.insert(all.end(), {1, column[x], row[x], shade[x]});
                }
            }
            EXPECT_LE(open * 50, c.w * c.h) << what << ": the estimates decide too few pixels";
            results.push_back(all);
        }
        for (size_t m = 1; m < results.size(); ++m)
            EXPECT_EQ(results[m], results[0]) << c.w << "x" << c.h;
    }
}
