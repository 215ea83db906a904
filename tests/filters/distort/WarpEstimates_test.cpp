// The swirl's and the ripple's row estimates: every integer an estimate decides is the integer of
// the mapping computed with the runtime functions, for the scalar and the AVX2 member, which also
// agree with each other pixel for pixel; and the estimates leave only a few pixels open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/distort/WarpEstimates.h"
#include "tests/filters/support/GuardedImage.h"

namespace {

// The instruction sets whose members the tests take in turn, each under a ScopedIsa.
std::vector<Isa> Members()
{
    std::vector<Isa> members{Isa::Baseline};
    if (SupportedIsa() == Isa::Avx2)
        members.push_back(Isa::Avx2);
    return members;
}

const char* Name(Isa m)
{
    return m == Isa::Baseline ? "scalar" : "vector";
}

}  // namespace

// The run of pixels inside the circle about the centre column, against a search over every
// column: the circle through pixels exactly (3-4-5), radius 0, a radius beyond every column, rows
// above, on and below the centre.
TEST(WarpEstimates, SwirlReachIsTheLastPixelInsideTheCircle)
{
    struct Case {
        int w, cx, cy;
        double radius;
    };
    const Case cases[] = {{11, 5, 5, 5.0}, {11, 5, 5, 0.0}, {20, 3, 0, 1000.0}, {64, 63, 20, 17.2},
                          {40, 40, 15, 35.0}, {25, 0, 9, 12.0000000001}, {30, 12, 12, 0.5}};
    for (const Case& c : cases) {
        const SwirlRowGeometry g{c.w, c.cx, c.cy, c.radius, 1, 100, 1.0, true, true};
        for (int y = c.cy - 40; y <= c.cy + 40; ++y) {
            int expected = -1;
            for (int d = 0; d <= c.w; ++d)
                if (std::sqrt(double(d) * d + double(y - c.cy) * (y - c.cy)) < c.radius)
                    expected = d;
            EXPECT_EQ(SwirlReach(g, y), expected) << "radius " << c.radius << " row " << y;
        }
    }
}

// Odd widths (every tail length of a four-pixel block), rows longer than the vector member's
// groups, centres on the image's corners, inside and on the right edge (cx == W), small and large
// exponents, both senses, each coordinate remapped alone, a circle through pixels exactly.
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
        {301, 9, 150, 4, 170.0, 133, 2, true, true},  {203, 7, 3, 3, 250.0, -90, 1, true, true},
        {40, 30, 40, 15, 35.0, 77, 5, true, true},    {11, 11, 5, 5, 5.0, 120, 2, true, true},
    };
    for (const Case& c : cases) {
        const SwirlRowGeometry g{c.w,        c.cx, c.cy, c.radius, c.exponent, std::abs(c.angle),
                                 c.angle > 0 ? 1.0 : -1.0, c.mapX, c.mapY};
        const int span = std::max(c.cx, c.w - 1 - c.cx);
        std::vector<std::vector<int32_t>> results;
        for (Isa members : Members()) {
            const ScopedIsa scope(members);
            const std::string what = std::string(Name(members)) + " " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + " angle " + std::to_string(c.angle);
            int inside = 0, open = 0;
            // Per pixel: state, column, row (0, 0 unless decided); kNone for a pixel no entry covered.
            constexpr int32_t kNone = -99999;
            std::vector<int32_t> all(3 * c.w * c.h, kNone);
            for (int y = 0; y < c.h; ++y) {
                std::vector<uint8_t> rs(span + 1, 99), ls(span + 1, 99);
                std::vector<int32_t> rc(span + 1, -7), rr(span + 1, -7), lc(span + 1, -7), lr(span + 1, -7);
                // In two pieces, the second starting on an odd distance.
                const int split = std::min(span + 1, 5 + y % 4);
                EstimateSwirlPairs(g, y, 0, split, {rs.data(), rc.data(), rr.data()}, {ls.data(), lc.data(), lr.data()});
                EstimateSwirlPairs(g, y, split, span + 1 - split, {rs.data() + split, rc.data() + split, rr.data() + split},
                                   {ls.data() + split, lc.data() + split, lr.data() + split});
                for (int d = 0; d <= span; ++d) {
                    for (int side = 0; side < 2; ++side) {
                        const int x = side == 0 ? c.cx + d : c.cx - d;
                        if (x < 0 || x >= c.w)
                            continue;
                        const uint8_t state = side == 0 ? rs[d] : ls[d];
                        const int32_t column = side == 0 ? rc[d] : lc[d], row = side == 0 ? rr[d] : lr[d];
                        const std::string at = what + " at " + std::to_string(x) + "," + std::to_string(y);
                        int32_t* entry = &all[3 * (y * c.w + x)];
                        entry[0] = state;
                        entry[1] = entry[2] = 0;
                        const int dx = x - c.cx, dy = y - c.cy;
                        const double dist = std::sqrt(double(dx) * dx + double(dy) * dy);
                        if (dist >= c.radius) {
                            ASSERT_EQ(state, kWarpOwnPixel) << at;
                            continue;
                        }
                        ++inside;
                        ASSERT_NE(state, kWarpOwnPixel) << at;
                        if (state == kWarpRuntimeNeeded) {
                            ++open;
                            continue;
                        }
                        ASSERT_EQ(state, kWarpDecided) << at;
                        const double twist = std::pow(std::cos(dist / c.radius * 1.5707963249999999), c.exponent) *
                                             std::abs(c.angle) * 0.015707963705062868;
                        const double t = std::atan2(double(dy), double(dx)) + (c.angle > 0 ? twist : -twist);
                        const double sx = c.mapX ? std::floor(std::cos(t) * dist + c.cx + 0.5) : x;
                        const double sy = c.mapY ? std::floor(std::sin(t) * dist + c.cy + 0.5) : y;
                        ASSERT_EQ(column, sx) << at;
                        ASSERT_EQ(row, sy) << at;
                        entry[1] = column;
                        entry[2] = row;
                    }
                }
            }
            EXPECT_EQ(std::count(all.begin(), all.end(), kNone), 0) << what << ": pixels without an entry";
            ASSERT_GT(inside, 0) << what;
            EXPECT_LE(open * 50, inside) << what << ": the estimates decide too few pixels";
            results.push_back(all);
        }
        for (size_t m = 1; m < results.size(); ++m)
            EXPECT_EQ(results[m], results[0]) << c.w << "x" << c.h;
    }
}

// Centres far along a very wide row: positions beyond what an int32 holds (about 2e9) are never
// decided, and those within it are the runtime integers, in both members (the vector member checks
// the range only where a row's positions can come near it).
TEST(WarpEstimates, SwirlPositionsFarFromTheOriginKeepTheRangeRule)
{
    struct Case {
        int32_t w, cx;
        bool decidable;
    };
    const Case cases[] = {{2100000000, 2000000000, false}, {2100000000, 500000000, true}, {1000, 500, true}};
    for (const Case& c : cases) {
        const int cy = 0, y = 3, count = 37, angle = 150, exponent = 2;
        const double radius = 30.0;
        const SwirlRowGeometry g{c.w, c.cx, cy, radius, exponent, angle, 1.0, true, true};
        for (Isa members : Members()) {
            const ScopedIsa scope(members);
            std::vector<uint8_t> rs(count), ls(count);
            std::vector<int32_t> rc(count), rr(count), lc(count), lr(count);
            EstimateSwirlPairs(g, y, 0, count, {rs.data(), rc.data(), rr.data()}, {ls.data(), lc.data(), lr.data()});
            int decided = 0;
            for (int d = 0; d < count; ++d)
                for (int side = 0; side < 2; ++side) {
                    const int dx = side == 0 ? d : -d, dy = y - cy;
                    const double dist = std::sqrt(double(dx) * dx + double(dy) * dy);
                    const uint8_t state = side == 0 ? rs[d] : ls[d];
                    const std::string at = std::string(Name(members)) + " centre " + std::to_string(c.cx) +
                                           " offset " + std::to_string(dx);
                    if (dist >= radius) {
                        EXPECT_EQ(state, kWarpOwnPixel) << at;
                        continue;
                    }
                    if (!c.decidable) {
                        EXPECT_EQ(state, kWarpRuntimeNeeded) << at;
                        continue;
                    }
                    if (state != kWarpDecided)
                        continue;
                    ++decided;
                    const double twist =
                        std::pow(std::cos(dist / radius * 1.5707963249999999), exponent) * angle * 0.015707963705062868;
                    const double t = std::atan2(double(dy), double(dx)) + twist;
                    EXPECT_EQ(side == 0 ? rc[d] : lc[d], std::floor(std::cos(t) * dist + c.cx + 0.5)) << at;
                    EXPECT_EQ(side == 0 ? rr[d] : lr[d], std::floor(std::sin(t) * dist + cy + 0.5)) << at;
                }
            if (c.decidable) {
                EXPECT_GT(decided, 40) << Name(members) << " centre " << c.cx;
            }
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
        for (Isa members : Members()) {
            const ScopedIsa scope(members);
            const std::string what = std::string(Name(members)) + " " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + " shading " + std::to_string(c.shading);
            int open = 0;
            std::vector<int32_t> all;
            for (int y = 0; y < c.h; ++y) {
                std::vector<uint8_t> state(c.w, 99);
                std::vector<int32_t> column(c.w, -7), row(c.w, -7), shade(c.w, -7);
                const int split = 6 + y % 3;
                EstimateRippleRow(g, y, 0, split, state.data(), column.data(), row.data(), shade.data());
                EstimateRippleRow(g, y, split, c.w - split, state.data() + split, column.data() + split,
                                  row.data() + split, shade.data() + split);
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

namespace {

// Ripple geometries whose centre's column and row are whole or halves: centres on a column or
// between two, on either edge, on a row or between two, each coordinate remapped alone or not.
struct RipplePairCase {
    int w;
    double cx, cy, A, L;
    int shading;
    bool mapX, mapY;
};
const RipplePairCase kRipplePairCases[] = {
    {61, 30.0, 23.5, 7.6, 3.1, 30, true, true},  {150, 74.5, 10.0, 12.0, 2.3, 100, true, true},
    {57, 0.0, 38.0, 60.0, 1.9, 100, true, true}, {44, 44.0, 3.0, 5.0, 1.1, 55, true, false},
    {39, 38.5, 15.0, 9.0, 4.4, 0, false, true},  {35, 17.0, 16.0, 5.0, 1.3, 70, false, false},
    {35, 17.0, 16.5, 5.0, 1.3, 70, false, false}, {73, 36.5, 0.5, 40.0, 2.7, 90, true, true},
};

}  // namespace

// Pairs of columns mirrored about a centre on a column or between two (and on either edge): each
// side's entries are those the plain row estimate gives the same pixel, for both members, in rows
// longer than the vector member's groups, and over two pieces.
TEST(WarpEstimates, RipplePairsMatchThePlainRow)
{
    for (const RipplePairCase& c : kRipplePairCases) {
        const RippleRowGeometry g{c.w, c.cx, c.cy, c.A, c.L, c.shading, c.mapX, c.mapY};
        const int right0 = static_cast<int>(std::ceil(c.cx)), left0 = static_cast<int>(2 * c.cx) - right0;
        const int span = std::max(c.w - 1 - right0, left0);
        for (Isa members : Members()) {
            const ScopedIsa scope(members);
            int covered = 0;
            for (int y = 0; y < 2 * static_cast<int>(c.cy) + 3; y += 3) {
                std::vector<uint8_t> state(c.w);
                std::vector<int32_t> column(c.w), row(c.w), shade(c.w);
                {
                    const ScopedIsa reference(Isa::Baseline);
                    EstimateRippleRow(g, y, 0, c.w, state.data(), column.data(), row.data(), shade.data());
                }
                std::vector<uint8_t> rs(span + 1, 99), ls(span + 1, 99);
                std::vector<int32_t> rc(span + 1), rr(span + 1), lc(span + 1), lr(span + 1), sh(span + 1);
                const int split = std::min(span + 1, 3 + y % 5);
                for (int piece = 0; piece < 2; ++piece) {
                    const int d0 = piece == 0 ? 0 : split, n = piece == 0 ? split : span + 1 - split;
                    EstimateRipplePairs(g, y, right0, left0, d0, n, {rs.data() + d0, rc.data() + d0, rr.data() + d0},
                                        {ls.data() + d0, lc.data() + d0, lr.data() + d0}, sh.data() + d0);
                }
                for (int d = 0; d <= span; ++d)
                    for (int side = 0; side < 2; ++side) {
                        const int x = side == 0 ? right0 + d : left0 - d;
                        if (x < 0 || x >= c.w)
                            continue;
                        ++covered;
                        const std::string at = std::string(Name(members)) + " " + std::to_string(c.w) + " at " +
                                               std::to_string(x) + "," + std::to_string(y);
                        ASSERT_EQ(side == 0 ? rs[d] : ls[d], state[x]) << at;
                        if (state[x] != kWarpDecided)
                            continue;
                        EXPECT_EQ(side == 0 ? rc[d] : lc[d], column[x]) << at;
                        EXPECT_EQ(side == 0 ? rr[d] : lr[d], row[x]) << at;
                        EXPECT_EQ(sh[d], shade[x]) << at;
                    }
            }
            EXPECT_GT(covered, 0);
        }
    }
}

// A row and its mirror image across the centre row estimated in one pass: every entry of either
// row, on either side, is what the plain row estimate gives that pixel (the mirror row's columns
// read from the row's), for both members, centres on a row and between two, rows near and far,
// over two pieces.
TEST(WarpEstimates, RippleRowPairsMatchThePlainRows)
{
    for (const RipplePairCase& c : kRipplePairCases) {
        const RippleRowGeometry g{c.w, c.cx, c.cy, c.A, c.L, c.shading, c.mapX, c.mapY};
        const int right0 = static_cast<int>(std::ceil(c.cx)), left0 = static_cast<int>(2 * c.cx) - right0;
        const int span = std::max(c.w - 1 - right0, left0);
        const int twiceY = static_cast<int>(2 * c.cy);
        for (Isa members : Members()) {
            const ScopedIsa scope(members);
            for (int y = twiceY / 2 - 2; y < twiceY + 30; y += 4) {
                const int mirrorY = twiceY - y;
                std::vector<uint8_t> state[2];
                std::vector<int32_t> column[2], row[2], shade[2];
                for (int r = 0; r < 2; ++r) {
                    state[r].resize(c.w);
                    column[r].resize(c.w);
                    row[r].resize(c.w);
                    shade[r].resize(c.w);
                    const ScopedIsa reference(Isa::Baseline);
                    EstimateRippleRow(g, r == 0 ? y : mirrorY, 0, c.w, state[r].data(), column[r].data(),
                                      row[r].data(), shade[r].data());
                }
                std::vector<uint8_t> rs(span + 1, 99), ls(span + 1, 99), mrs(span + 1, 99), mls(span + 1, 99);
                std::vector<int32_t> rc(span + 1), rr(span + 1), lc(span + 1), lr(span + 1), mr(span + 1),
                    sh(span + 1);
                const int split = std::min(span + 1, 5 + y % 7);
                for (int piece = 0; piece < 2; ++piece) {
                    const int d0 = piece == 0 ? 0 : split, n = piece == 0 ? split : span + 1 - split;
                    const RippleMirrorRow mirror{mirrorY, mrs.data() + d0, mls.data() + d0, mr.data() + d0};
                    EstimateRipplePairRows(g, y, mirror, right0, left0, d0, n,
                                           {rs.data() + d0, rc.data() + d0, rr.data() + d0},
                                           {ls.data() + d0, lc.data() + d0, lr.data() + d0}, sh.data() + d0);
                }
                for (int d = 0; d <= span; ++d)
                    for (int side = 0; side < 4; ++side) {
                        const bool onRight = side % 2 == 0, mirrored = side >= 2;
                        const int x = onRight ? right0 + d : left0 - d, r = mirrored ? 1 : 0;
                        if (x < 0 || x >= c.w)
                            continue;
                        const std::string at = std::string(Name(members)) + " " + std::to_string(c.w) + " at " +
                                               std::to_string(x) + "," + std::to_string(mirrored ? mirrorY : y);
                        const uint8_t* states = mirrored ? (onRight ? mrs.data() : mls.data())
                                                         : (onRight ? rs.data() : ls.data());
                        ASSERT_EQ(states[d], state[r][x]) << at;
                        if (state[r][x] != kWarpDecided)
                            continue;
                        EXPECT_EQ(onRight ? rc[d] : lc[d], column[r][x]) << at;
                        EXPECT_EQ(mirrored ? mr[d] : (onRight ? rr[d] : lr[d]), row[r][x]) << at;
                        EXPECT_EQ(sh[d], shade[r][x]) << at;
                    }
            }
        }
    }
}

// The AVX2 pixel passes on 24-bit pixels, the shaded warps' and the plain copy: each entry taken
// becomes the source pixel plus its step held to 0 .. 255 (worked out here in 64 bits; the copy
// adds nothing), a pass stops at the block of four holding the first entry it must leave (not
// decided, a source outside columns 0 .. W - 2 or rows 0 .. H - 1) or at a tail of fewer than
// four, and it writes nothing else. The source ends at an inaccessible page, so a four-byte read
// of its last pixel would stop the program.
TEST(WarpEstimates, VectorPassesTakeDecidedRunsOnly)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const int W = 7, H = 5;
    filtertest::GuardedImage<uint8_t, 3> source(W, H);
    source.FillRandom(11, 255);
    source.At(W - 2, H - 1, 0) = 255;
    source.At(W - 2, H - 1, 1) = 0;
    source.At(0, 0, 2) = 1;
    // Rows -1 and H, should the pass read them, point at the inaccessible page too.
    std::vector<const uint8_t*> rows = source.Rows();
    rows.insert(rows.begin(), source.Row(H));
    rows.push_back(source.Row(H));
    // Steps around both ends of the byte range and far beyond them.
    const int32_t steps[] = {0, 1, -1, 100, -100, 254, -254, 255, -255, 256, -256, 1000000000, -1000000000,
                             INT32_MAX, INT32_MIN, 7, -7, 3};
    const int kCount = 27;
    struct Entry {
        uint8_t state;
        int32_t column, row, shade;
    };
    struct Case {
        const char* what;
        int direction, begin, end;
        int bad;  // entry index replaced by a leaving entry, or -1
        Entry leaving;
    };
    const Case cases[] = {
        {"all decided, a tail of three", 1, 0, kCount, -1, {}},
        {"all decided, leftwards, odd start", -1, 1, kCount, -1, {}},
        {"own pixel", 1, 0, kCount, 9, {kWarpOwnPixel, 1, 1, 0}},
        {"runtime needed", -1, 2, kCount, 13, {kWarpRuntimeNeeded, 1, 1, 0}},
        {"last column", 1, 1, kCount, 6, {kWarpDecided, W - 1, H - 1, 5}},
        {"column past the image", -1, 0, kCount, 3, {kWarpDecided, W, 0, 0}},
        {"negative column", 1, 0, kCount, 16, {kWarpDecided, -1, 2, 0}},
        {"row past the image", 1, 3, 20, 18, {kWarpDecided, 2, H, 0}},
        {"negative row", -1, 0, kCount, 0, {kWarpDecided, 2, -1, 0}},
        {"first entry of the last block", 1, 0, kCount, 20, {kWarpDecided, 0, INT32_MIN, 0}},
    };
    for (const bool shaded : {true, false})
    for (const Case& c : cases) {
        const std::string what = std::string(c.what) + (shaded ? " (shaded)" : " (copy)");
        std::vector<uint8_t> state(kCount);
        std::vector<int32_t> column(kCount), row(kCount), shade(kCount);
        for (int i = 0; i < kCount; ++i) {
            state[i] = kWarpDecided;
            // Sources over the whole usable range, the last row's column W - 2 (whose fourth byte
            // is the image's last pixel) among them.
            column[i] = (i * 5) % (W - 1);
            row[i] = (i * 3) % H;
            shade[i] = steps[i % (sizeof steps / sizeof steps[0])];
        }
        column[22] = W - 2;
        row[22] = H - 1;
        if (c.bad >= 0) {
            state[c.bad] = c.leaving.state;
            column[c.bad] = c.leaving.column;
            row[c.bad] = c.leaving.row;
            shade[c.bad] = c.leaving.shade;
        }
        int expected = c.begin + (c.end - c.begin) / 4 * 4;
        if (c.bad >= c.begin && c.bad < expected)
            expected = c.begin + (c.bad - c.begin) / 4 * 4;
        // The target row holds the pixels of every entry with room on either side.
        const int pad = 5, x0 = c.direction > 0 ? pad : pad + kCount - 1;
        std::vector<uint8_t> target(3 * (kCount + 2 * pad), 0xA5);
        const WarpSide side{state.data(), column.data(), row.data()};
        const int32_t stopped =
            shaded ? ShadeDecidedRun24Vector(side, shade.data(), c.begin, c.end, target.data(), x0, c.direction,
                                             rows.data() + 1, W, H)
                   : CopyDecidedRun24Vector(side, c.begin, c.end, target.data(), x0, c.direction, rows.data() + 1,
                                            W, H);
        ASSERT_EQ(stopped, expected) << what;
        std::vector<uint8_t> want(target.size(), 0xA5);
        for (int i = c.begin; i < stopped; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                const int64_t v = int64_t{source.At(column[i], row[i], ch)} + (shaded ? shade[i] : 0);
                want[3 * (x0 + c.direction * i) + ch] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
            }
        for (size_t b = 0; b < target.size(); ++b)
            ASSERT_EQ(target[b], want[b]) << what << ", byte " << b << " (pixel " << b / 3 << ")";
    }
}
