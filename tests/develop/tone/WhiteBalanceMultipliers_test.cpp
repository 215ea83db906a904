// The white-balance multipliers of a temperature and a tint against the written formula, with
// the black-body colour taken from the colour-temperature routine.
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/develop/colour/ColorTemperature.h"

namespace {

void Replay(const int32_t colour[3], const int32_t tinted[3], double strength, double out[3])
{
    int32_t lc = (306 * colour[0] + 601 * colour[1] + 117 * colour[2]) >> 10;
    int32_t lt = (306 * tinted[0] + 601 * tinted[1] + 117 * tinted[2]) >> 10;
    lc = lc == 0 ? 1 : lc;
    lt = lt == 0 ? 1 : lt;
    for (int i = 0; i < 3; ++i)
        out[i] = 1.0 / ((static_cast<double>(tinted[i]) / lt * colour[i] / lc - 1.0) * strength + 1.0);
}

TEST(WhiteBalanceMultipliers, AgainstTheFormula)
{
    struct Case {
        int32_t temperature, tint;
        double strength;
        int32_t tinted[3];
    } cases[] = {
        {5500, 0, 1.0, {255, 255, 255}},
        {3200, 100, 1.0, {155, 255, 155}},
        {3200, 100, 0.5, {155, 255, 155}},
        {8000, -100, 1.0, {205, 155, 255}},
        {6500, -7, 0.8, {252, 248, 255}},
        {4990, 300, 1.0, {211, 255, 211}},  // 255 - 300 on the low byte: 255 - 44
    };
    for (const Case& c : cases) {
        const uint32_t packed = CColorTemperature().TemperatureToRGB(c.temperature);
        const int32_t colour[3] = {static_cast<int32_t>(packed & 0xFF), static_cast<int32_t>((packed >> 8) & 0xFF),
                                   static_cast<int32_t>((packed >> 16) & 0xFF)};
        double expected[3];
        Replay(colour, c.tinted, c.strength, expected);
        double r, g, b;
        ComputeWhiteBalanceMultipliers(c.temperature, c.tint, r, g, b, c.strength);
        EXPECT_EQ(expected[0], r) << c.temperature << " " << c.tint;
        EXPECT_EQ(expected[1], g);
        EXPECT_EQ(expected[2], b);
    }
}

TEST(WhiteBalanceMultipliers, NeutralCases)
{
    double r = 0, g = 0, b = 0;
    // Temperature 0 and tint 0: exactly 1 whatever the strength.
    for (double s : {0.0, 1.0, 3.5}) {
        ComputeWhiteBalanceMultipliers(0, 0, r, g, b, s);
        EXPECT_EQ(1.0, r);
        EXPECT_EQ(1.0, g);
        EXPECT_EQ(1.0, b);
    }
    // Strength 0: no change.
    ComputeWhiteBalanceMultipliers(2500, 40, r, g, b, 0.0);
    EXPECT_EQ(1.0, r);
    EXPECT_EQ(1.0, b);
    // Temperature 0 with a tint: white stands in for the black body's colour.
    const int32_t white[3] = {255, 255, 255};
    const int32_t tinted[3] = {225, 255, 225};
    double expected[3];
    Replay(white, tinted, 1.0, expected);
    ComputeWhiteBalanceMultipliers(0, 30, r, g, b, 1.0);
    EXPECT_EQ(expected[0], r);
    EXPECT_EQ(expected[1], g);
    EXPECT_EQ(expected[2], b);
    EXPECT_TRUE(std::isfinite(r) && std::isfinite(g) && std::isfinite(b));
}

}  // namespace
