// Curve tables: the straight curve without the spline, the spline's table (not clamped), the
// composition order channel curve -> master curve -> power, and the refusal of curves of more
// than 256 points before anything is written.
#include "imaging/develop/tone/ChannelCurveTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Curve {
    std::vector<double> x, y;
    int32_t Count() const { return static_cast<int32_t>(x.size()); }
};

const Curve kStraight{{0.0, 1.0}, {0.0, 1.0}};

std::vector<int32_t> SplineTable(const Curve& c, int32_t size)
{
    std::vector<int32_t> t(size, -12345);
    EXPECT_EQ(1, BuildSplineCurveTable(c.Count(), c.x.data(), c.y.data(), t.data(), size));
    return t;
}

TEST(BuildSplineCurveTable, StraightCurvesGiveTheIdentity)
{
    for (int32_t size : {256, 65536}) {
        const std::vector<int32_t> direct = SplineTable(kStraight, size);
        // Through the spline: a three-point straight line.
        const std::vector<int32_t> spline = SplineTable(Curve{{0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}}, size);
        for (int32_t i = 0; i < size; ++i) {
            ASSERT_EQ(i, direct[i]) << i;
            ASSERT_EQ(i, spline[i]) << i;
        }
    }
}

TEST(BuildSplineCurveTable, EntriesFollowTheCurveAndAreNotClamped)
{
    // A curve that rises steeply and falls back overshoots between its points.
    const Curve wave{{0.0, 0.1, 0.2, 1.0}, {0.0, 0.9, 0.95, 1.0}};
    const std::vector<int32_t> t = SplineTable(wave, 1000);
    EXPECT_GT(*std::max_element(t.begin(), t.end()), 1000);
    // At the control points the entry is y x size on the 0..1000 grid: x = 0.1 is entry 100.
    EXPECT_EQ(900, t[100]);
    EXPECT_EQ(950, t[200]);
    EXPECT_EQ(0, t[0]);
    // A falling curve reaches below 0 when it undershoots.
    const Curve dip{{0.0, 0.8, 0.9, 1.0}, {0.0, 0.05, 0.0, 1.0}};
    const std::vector<int32_t> d = SplineTable(dip, 1000);
    EXPECT_LT(*std::min_element(d.begin(), d.end()), 0);
}

TEST(BuildSplineCurveTable, MoreThan256PointsWriteNothing)
{
    Curve big;
    for (int i = 0; i < 257; ++i) {
        big.x.push_back(i / 256.0);
        big.y.push_back(i / 256.0);
    }
    std::vector<int32_t> t(256, 77);
    EXPECT_EQ(0, BuildSplineCurveTable(big.Count(), big.x.data(), big.y.data(), t.data(), 256));
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](int32_t v) { return v == 77; }));
    big.x.pop_back();
    big.y.pop_back();
    EXPECT_EQ(1, BuildSplineCurveTable(big.Count(), big.x.data(), big.y.data(), t.data(), 256));
}

struct Tables {
    std::vector<uint16_t> block = std::vector<uint16_t>(3 * 65536, 0xBEEF);
    int32_t Build(const Curve& master, double masterGamma, const Curve& r, double rGamma, const Curve& g, double gGamma,
                  const Curve& b, double bGamma, int32_t size, int32_t masterOnly)
    {
        return BuildChannelCurveTables(block.data(), master.Count(), master.x.data(), master.y.data(), masterGamma,
                                       r.Count(), r.x.data(), r.y.data(), rGamma, g.Count(), g.x.data(), g.y.data(),
                                       gGamma, b.Count(), b.x.data(), b.y.data(), bGamma, size, masterOnly);
    }
    uint16_t At(int channel, int32_t i) const { return block[channel * 65536 + i]; }
};

// The written composition: the channel entry held to 0..top indexes the master table, whose
// value is raised to the power and held to 0..top, 0 when negative.
int32_t Compose(const std::vector<int32_t>& master, const std::vector<int32_t>& channel, int32_t i, double e,
                int32_t size)
{
    const int32_t top = size - 1;
    const int32_t j = std::clamp(channel[i], 0, top);
    const int32_t v = master[j];
    if (v < 0)
        return 0;
    return std::clamp(static_cast<int32_t>(std::pow(static_cast<double>(v) / top, e) * top + 0.5), 0, top);
}

TEST(BuildChannelCurveTables, ChannelCurveThenMasterThenPower)
{
    const Curve master{{0.0, 0.4, 1.0}, {0.0, 0.7, 1.0}};
    const Curve red{{0.0, 0.5, 1.0}, {0.0, 0.2, 1.0}};
    const Curve green{{0.0, 0.1, 0.2, 1.0}, {0.0, 0.9, 0.95, 1.0}};  // overshoots above the top
    const Curve blue{{0.0, 0.8, 0.9, 1.0}, {0.0, 0.05, 0.0, 1.0}};   // dips below 0
    for (int32_t size : {256, 65536}) {
        SCOPED_TRACE(size);
        Tables t;
        ASSERT_EQ(1, t.Build(master, 2.0, red, 0.5, green, 1.0, blue, 1.25, size, 0));
        const std::vector<int32_t> m = SplineTable(master, size);
        const std::vector<int32_t> channels[3] = {SplineTable(red, size), SplineTable(green, size),
                                                  SplineTable(blue, size)};
        const double e[3] = {0.5 / 0.5, 0.5 / 1.0, 0.5 / 1.25};
        for (int c = 0; c < 3; ++c)
            for (int32_t i = 0; i < size; ++i)
                ASSERT_EQ(Compose(m, channels[c], i, e[c], size), t.At(c, i)) << c << " " << i;
        // Past size entries nothing is written.
        if (size < 65536) {
            EXPECT_EQ(0xBEEF, t.At(0, size));
        }
    }
}

// The composition of the written rule for every entry, with the power worked out here for each
// entry on its own: a negative master value gives 0, a result at or above top gives top, one
// that is not above 0 (NaN included) gives 0.
int32_t ComposeEntry(const std::vector<int32_t>& master, const std::vector<int32_t>& channel, int32_t i, double e,
                     int32_t size)
{
    const int32_t top = size - 1;
    const int32_t v = master[std::clamp(channel[i], 0, top)];
    if (v < 0)
        return 0;
    const double value = std::pow(static_cast<double>(v) / top, e) * top + 0.5;
    if (value >= top)
        return top;
    return value > 0.0 ? static_cast<int32_t>(value) : 0;
}

TEST(BuildChannelCurveTables, EveryEntryOfEveryGammaMixIsTheWrittenPower)
{
    // Channels with the same exponent, with exponents of 1, 0, infinity, negative and NaN, and a
    // master curve that overshoots above the top and dips below 0, at sizes that end inside and
    // on a part boundary of the build.
    const Curve wave{{0.0, 0.1, 0.2, 0.8, 0.9, 1.0}, {0.0, 0.9, 0.95, 0.05, 0.0, 1.0}};
    const Curve red{{0.0, 0.5, 1.0}, {0.0, 0.45, 1.0}};
    const Curve green{{0.0, 0.3, 1.0}, {0.1, 0.6, 0.9}};
    const Curve blue{{0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, 0.3, 0.55, 0.8, 1.0}};
    const double nan = std::nan("");
    const struct {
        double master, r, g, b;
    } gammas[] = {
        {1.1, 1.0, 0.9, 1.0}, {1.0, 1.0, 1.0, 1.0}, {2.0, 0.5, 0.5, 0.5}, {0.7, 1.3, 1.3, 0.6},
        {0.0, 1.0, 2.0, 1.0}, {1.0, 0.0, -0.0, 1.0}, {-1.5, 1.0, 0.5, 2.0}, {nan, 1.0, 1.0, 1.0},
        {1.0, nan, 1.0, 1e-300},
    };
    for (int32_t size : {2, 3, 256, 4097, 65536}) {
        const std::vector<int32_t> m = SplineTable(wave, size);
        const std::vector<int32_t> channels[3] = {SplineTable(red, size), SplineTable(green, size),
                                                  SplineTable(blue, size)};
        for (const auto& g : gammas) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", gammas " << g.master << " " << g.r << " " << g.g
                                            << " " << g.b);
            Tables t;
            ASSERT_EQ(1, t.Build(wave, g.master, red, g.r, green, g.g, blue, g.b, size, 0));
            const double p = 1.0 / g.master;
            const double e[3] = {p / g.r, p / g.g, p / g.b};
            for (int c = 0; c < 3; ++c)
                for (int32_t i = 0; i < size; ++i)
                    ASSERT_EQ(ComposeEntry(m, channels[c], i, e[c], size), t.At(c, i)) << c << " " << i;
        }
    }
}

TEST(BuildChannelCurveTables, MasterOnlyIgnoresTheChannelCurvesAndGammas)
{
    const Curve master{{0.0, 0.3, 1.0}, {0.0, 0.6, 1.0}};
    const Curve bent{{0.0, 0.5, 1.0}, {0.0, 0.1, 1.0}};
    Tables t;
    ASSERT_EQ(1, t.Build(master, 1.0, bent, 3.0, bent, 0.2, bent, 7.0, 256, 1));
    const std::vector<int32_t> m = SplineTable(master, 256);
    std::vector<int32_t> identity(256);
    for (int32_t i = 0; i < 256; ++i)
        identity[i] = i;
    for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(Compose(m, identity, i, 1.0, 256), t.At(c, i)) << c << " " << i;
}

TEST(BuildChannelCurveTables, AnOverlongCurveLeavesTheTablesAsTheyWere)
{
    Curve big;
    for (int i = 0; i < 257; ++i) {
        big.x.push_back(i / 256.0);
        big.y.push_back(i / 256.0);
    }
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        Tables t;
        const Curve* curves[4] = {&kStraight, &kStraight, &kStraight, &kStraight};
        curves[which] = &big;
        EXPECT_EQ(0, t.Build(*curves[0], 1.0, *curves[1], 1.0, *curves[2], 1.0, *curves[3], 1.0, 256, 0));
        EXPECT_TRUE(std::all_of(t.block.begin(), t.block.end(), [](uint16_t v) { return v == 0xBEEF; }));
    }
    Tables t;
    EXPECT_EQ(0, t.Build(kStraight, 1.0, kStraight, 1.0, kStraight, 1.0, kStraight, 1.0, 65537, 0));
    // With the master curve alone the channel curves are not read at all.
    EXPECT_EQ(1, t.Build(kStraight, 1.0, big, 1.0, big, 1.0, big, 1.0, 256, 1));
    EXPECT_EQ(255, t.At(2, 255));
}

}  // namespace
