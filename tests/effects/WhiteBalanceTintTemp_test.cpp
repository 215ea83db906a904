// The temperature-tint gains against the written routine, worked in double in the test: the
// Kelvin and tint colour of each offset pair given as literals.
#include "imaging/effects/WhiteBalanceTintTemp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/develop/ColorTemperature.h"

namespace {

int Luma(int r, int g, int b)
{
    const int y = (306 * r + 601 * g + 117 * b) >> 10;
    return y == 0 ? 1 : y;
}

TEST(WhiteBalanceGains, ZeroOffsetsAreExactlyOne)
{
    const WhiteBalanceGains g = CWhiteBalanceTintTemp::TempTintToChannelGains(0.0f, 0.0f);
    EXPECT_EQ(1.0f, g.red);
    EXPECT_EQ(1.0f, g.green);
    EXPECT_EQ(1.0f, g.blue);
}

TEST(WhiteBalanceGains, TemperatureAndTintColoursNormalisedByTheirLuma)
{
    const struct {
        float t, n;
        int kelvin;
        int tint[3];
    } cases[] = {
        {1.0f, 0.0f, 50000, {255, 255, 255}},
        {-1.0f, 0.0f, 1920, {255, 255, 255}},
        {0.5f, 0.0f, 16242, {255, 255, 255}},
        {-0.5f, 0.0f, 3455, {255, 255, 255}},
        // trunc(0.4) = 0: a white tint, the neutral temperature still applies.
        {0.0f, 0.004f, 4990, {255, 255, 255}},
        {0.0f, 0.5f, 4990, {205, 255, 205}},
        {0.0f, -0.5f, 4990, {230, 205, 255}},
        {0.25f, -0.37f, 4990 + 2813, {237, 218, 255}},
        // Offsets beyond the range count as the range's end.
        {2.0f, 3.0f, 50000, {155, 255, 155}},
        {-4.0f, -1.5f, 1920, {205, 155, 255}},
        {0.0f, std::numeric_limits<float>::quiet_NaN(), 4990, {205, 155, 255}},
    };
    const CColorTemperature ct;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.n);
        const uint32_t packed = ct.TemperatureToRGB(c.kelvin);
        const int temp[3] = {static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                             static_cast<int>((packed >> 16) & 0xFF)};
        const double yt = Luma(temp[0], temp[1], temp[2]);
        const double yn = Luma(c.tint[0], c.tint[1], c.tint[2]);
        const WhiteBalanceGains g = CWhiteBalanceTintTemp::TempTintToChannelGains(c.t, c.n);
        const float got[3] = {g.red, g.green, g.blue};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<float>((c.tint[i] * (1.0 / yn)) * (temp[i] * (1.0 / yt))), got[i]) << i;
    }
}

}  // namespace
