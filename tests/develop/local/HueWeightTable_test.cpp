// The hue weight curve of pixel targeting: flat weights, one sector alone, and arbitrary weights
// against the curve written out here plateau by plateau.
#include "imaging/develop/local/HueWeightTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The curve from its description: nine plateaus summed (the first written), then each entry held
// between the weights of the two sectors that meet at the nearest boundary.
void ModelCurve(const float* w, float* out)
{
    const float bounds[8] = {0, 47, 80, 143, 195, 235, 280, 327};
    struct Plateau {
        float from, to;
        int sector;
    };
    Plateau plateaus[9] = {{-33, -10, 0}};
    for (int k = 1; k < 8; ++k)
        plateaus[k] = {bounds[k - 1] + 10, bounds[k] - 10, k};
    plateaus[8] = {337, 360, 0};
    for (int i = 0; i < 256; ++i) {
        const float h = i * 1.40625f;
        float sum = 0.0f;
        for (const Plateau& p : plateaus) {
            const float d = h < p.from ? p.from - h : (h > p.to ? h - p.to : 0.0f);
            const float g = d == 0.0f ? 1.0f : std::pow(2.7182817f, -0.005f * (d * d));
            sum += w[p.sector] * g;
        }
        int j = 0;
        for (int b = 1; b < 8; ++b)
            if (std::fabs(h - bounds[b]) < std::fabs(h - bounds[j]))
                j = b;
        const float lo = std::min(w[j], w[(j + 1) % 8]);
        const float hi = std::max(w[j], w[(j + 1) % 8]);
        out[i] = std::min(std::max(sum, lo), hi);
    }
}

TEST(BuildHueWeightTable, FlatWeightsGiveOneEverywhere)
{
    const float w[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float out[256];
    BuildHueWeightTable(w, out);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(1.0f, out[i]) << i;
}

TEST(BuildHueWeightTable, OneSectorAlone)
{
    const float w[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    float out[256];
    BuildHueWeightTable(w, out);
    for (int i = 0; i < 256; ++i) {
        const float h = i * 1.40625f;
        if (h >= 90.0f && h <= 133.0f) {
            EXPECT_EQ(1.0f, out[i]) << h;
        }
        if (h >= 190.0f && h <= 210.0f) {
            EXPECT_EQ(0.0f, out[i]) << h;  // between sectors 4 and 5, both 0
        }
    }
    // On the shoulders the curve falls off as e^(-0.005 d^2): 84.375 degrees is 5.625 short of 90.
    EXPECT_FLOAT_EQ(std::pow(2.7182817f, -0.005f * 5.625f * 5.625f), out[60]);
}

TEST(BuildHueWeightTable, ArbitraryWeightsFollowThePlateausAndTheBoundaryClamp)
{
    const float sets[3][8] = {{0.2f, 0.9f, 0.4f, 0.0f, 1.0f, 0.6f, 0.3f, 0.8f},
                              {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f},
                              {0.5f, 0.5f, 0.1f, 0.1f, 0.7f, 0.7f, 0.0f, 0.0f}};
    for (const auto& w : sets) {
        float expected[256];
        float out[256];
        ModelCurve(w, expected);
        BuildHueWeightTable(w, out);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(expected[i], out[i]) << i;
    }
    // Near 360 degrees the nearest boundary is 327 (no wrap to 0): held between w7 and w0.
    const float w[8] = {0.25f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.75f};
    float out[256];
    BuildHueWeightTable(w, out);
    EXPECT_LE(out[255], 0.75f);
    EXPECT_GE(out[255], 0.25f);
}

}  // namespace
