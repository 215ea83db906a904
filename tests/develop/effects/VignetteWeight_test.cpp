// The vignette's weights and blend against the formula written out here: kappa = |s x w| with
// w = 1 for e > 0, else e^(-e^2 / 2F^2) by the library; c -> clamp(round((1 - kappa) c + kappa T))
// through single precision, ties to even. Swept over distances from inside the shape to beyond
// its edge, feather widths, strengths of both signs (small, usual and beyond 1) and channel values
// at both depths, one and three channels at a time; and a bounded weight too wide to decide.
#include "imaging/develop/effects/VignetteWeight.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

namespace {

// The written formula: the weight at distance e, and the blend of one channel value.
double Kappa(double e, double twoFF, double s)
{
    const double w = e > 0.0 ? 1.0 : std::exp(-(e * e) / twoFF);
    return std::fabs(s * w);
}

int32_t Expected(int32_t c, double kappa, double s, int32_t M)
{
    const double T = s > 0.0 ? M : 0.0;
    float f = static_cast<float>((1.0 - kappa) * c + kappa * T);
    if (f != f)
        return 0;
    f = std::fmin(std::fmax(f, -1073741824.0f), 1073741824.0f);
    const long v = std::lrint(f);
    return v < 0 ? 0 : (v > M ? M : static_cast<int32_t>(v));
}

std::vector<int32_t> ChannelValues(int32_t M)
{
    std::vector<int32_t> values;
    const int32_t step = M == 255 ? 1 : 97;
    for (int32_t c = 0; c <= M; c += step)
        values.push_back(c);
    values.push_back(M - 1);
    values.push_back(M);
    return values;
}

TEST(VignetteWeight, EveryFormGivesTheFormulasValue)
{
    ASSERT_EQ(FE_TONEAREST, std::fegetround());
    const NearestRounding nearest;
    const double strengths[] = {-0.4, 0.4, -1.0, 1.0, 0.05, -3.0, 1e-7};
    const double twoFFs[] = {(0.151 + 0.151) * 0.151, 2e-6, 0.5, 0.0};
    int32_t kinds[3] = {0, 0, 0};
    for (const int32_t M : {255, 65535}) {
        const std::vector<int32_t> values = ChannelValues(M);
        for (const double s : strengths) {
            const VignetteWeights weights(s, M);
            EXPECT_EQ(s > 0.0 ? M : 0.0, weights.Target());
            for (const double twoFF : twoFFs) {
                SCOPED_TRACE(testing::Message() << "M " << M << ", strength " << s << ", 2F^2 " << twoFF);
                size_t wrong = 0;
                // From the centre (-1) past the edge (0), in steps that meet no round numbers.
                for (double e = -1.2; e < 0.2 && wrong < 5; e += 0.000731 * (M == 255 ? 1 : 7)) {
                    const VignetteWeight base = weights.At(e, twoFF);
                    ++kinds[base.kind];
                    const double kappa = Kappa(e, twoFF, s);
                    for (const int32_t c : values) {
                        VignetteWeight one = base;
                        int32_t single = c;
                        if (M == 255)
                            ApplyVignette<255>(&single, 1, one, weights);
                        else
                            ApplyVignette<65535>(&single, 1, one, weights);
                        if (single != Expected(c, kappa, s, M) && wrong++ < 5)
                            ADD_FAILURE() << "e " << e << ", c " << c << ": " << single << " for "
                                          << Expected(c, kappa, s, M);
                        // Three channels share the weight (and its exact form once one needs it).
                        int32_t three[3] = {c, (c * 7 + 3) % (M + 1), M - c};
                        const int32_t before[3] = {three[0], three[1], three[2]};
                        if (M == 255)
                            ApplyVignette<255>(three, 3, one, weights);
                        else
                            ApplyVignette<65535>(three, 3, one, weights);
                        for (int i = 0; i < 3; ++i) {
                            if (three[i] != Expected(before[i], kappa, s, M) && wrong++ < 5)
                                ADD_FAILURE() << "e " << e << ", channel " << i << " of " << before[i] << ": "
                                              << three[i] << " for " << Expected(before[i], kappa, s, M);
                        }
                    }
                }
                EXPECT_EQ(0u, wrong);
            }
        }
    }
    // The sweep meets every form.
    EXPECT_GT(kinds[VignetteWeight::kExact], 0);
    EXPECT_GT(kinds[VignetteWeight::kUnchanged], 0);
    EXPECT_GT(kinds[VignetteWeight::kBounded], 0);
}

// A bounded weight whose range holds a rounding step falls back to the library's exponential.
TEST(VignetteWeight, ABoundedWeightThatDoesNotDecideBecomesExact)
{
    const NearestRounding nearest;
    const VignetteWeights weights(-0.5, 255);
    const double x = -0.3;
    const double kappa = std::fabs(-0.5 * std::exp(x));  // about 0.37
    VignetteWeight w;
    w.kind = VignetteWeight::kBounded;
    // kappa in [0.3, 0.45]: 200 (1 - kappa) lies anywhere in 110 .. 140.
    w.a0 = 1.0 - 0.45;
    w.b0 = 0.0;
    w.a1 = 1.0 - 0.3;
    w.b1 = 0.0;
    w.exponent = x;
    int32_t c = 200;
    ApplyVignette<255>(&c, 1, w, weights);
    EXPECT_EQ(VignetteWeight::kExact, w.kind);
    EXPECT_EQ(static_cast<int32_t>(std::lrint(static_cast<float>((1.0 - kappa) * 200))), c);
    // The exact form serves the next pixel of that weight.
    int32_t next = 100;
    ApplyVignette<255>(&next, 1, w, weights);
    EXPECT_EQ(static_cast<int32_t>(std::lrint(static_cast<float>((1.0 - kappa) * 100))), next);
}

TEST(VignetteWeight, EstimateOfTheExponentialIsWithinItsBound)
{
    double powers[32];
    for (int32_t j = 0; j < 32; ++j)
        powers[j] = std::exp2(j / 32.0);
    double worst = 0.0;
    for (double x = -700.0; x <= 0.0; x += 0.0123457)
        worst = std::fmax(worst, std::fabs(VignetteExpEstimate(x, powers) / std::exp(x) - 1.0));
    for (const double x : {0.0, -0.0, -700.0, -1e-300, -0.010830424696249145})
        worst = std::fmax(worst, std::fabs(VignetteExpEstimate(x, powers) / std::exp(x) - 1.0));
    EXPECT_LT(worst, 1e-13);
}

}  // namespace
