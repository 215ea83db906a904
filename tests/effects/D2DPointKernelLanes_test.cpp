// The black-and-white and white-balance kernels on the lanes of a pixel against their plain
// per-channel forms, bit for bit, over the pixels of FillKernelInputs (zero, negative-zero and
// not-a-number alpha among them) and constants with their odd values: opacity below 0, weights
// and gains that are negative, zero, huge or not numbers.
#include "imaging/effects/D2DEffectBlackAndWhite.h"
#include "imaging/effects/D2DEffectWhiteBalance.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/d2d/KernelRegistry.h"
#include "support/KernelReference.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const D2D1_RECT_L kRect{5, -4, 262, 255};  // 257 x 259

TEST(PointKernelLanesTest, BlackAndWhiteLanesGiveTheReferenceBits)
{
    CD2DEffectBlackAndWhite::RegisterKernel();
    const d2d::Kernel* kernel = d2d::KernelRegistry::Find(CD2DEffectBlackAndWhite::kShaderId, d2d::KernelKind::Pixel);
    ASSERT_NE(kernel, nullptr);
    struct Settings {
        const char* name;
        float k[5];
    };
    const Settings settings[] = {
        {"luma weights, full opacity", {0.2126f, 0.7152f, 0.0722f, 0.0f, -1.0f}},
        {"brightness and half opacity", {0.3f, 0.59f, 0.11f, 0.1f, 0.5f}},
        {"weights past their ends", {-0.5f, 2.0f, 3.0e38f, -1.0f, 1.0f}},
        {"not numbers", {kNan, 0.5f, 0.5f, kNan, kNan}},
        {"opacity 0 and infinite weight", {kInf, 0.0f, 0.0f, 0.3f, 0.0f}},
    };
    d2d::Surface input;
    effecttest::FillKernelInputs(input, kRect);
    for (const Settings& s : settings)
        EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, s.k, sizeof s.k, s.name), 0u) << s.name;
}

TEST(PointKernelLanesTest, WhiteBalanceLanesGiveTheReferenceBits)
{
    CD2DEffectWhiteBalance::RegisterKernel();
    const d2d::Kernel* kernel = d2d::KernelRegistry::Find(CD2DEffectWhiteBalance::kShaderId, d2d::KernelKind::Pixel);
    ASSERT_NE(kernel, nullptr);
    struct Settings {
        const char* name;
        float k[3];
    };
    const Settings settings[] = {
        {"warm gains", {0.82f, 1.0f, 1.31f}},
        {"gains of 1", {1.0f, 1.0f, 1.0f}},
        {"gains not positive", {0.0f, -0.5f, 1.2f}},
        {"gains not numbers and infinite", {kNan, kInf, 1.0e-30f}},
        {"tiny and huge gains", {1.0e-38f, 3.0e38f, 0.5f}},
    };
    d2d::Surface input;
    effecttest::FillKernelInputs(input, kRect);
    for (const Settings& s : settings)
        EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, s.k, sizeof s.k, s.name), 0u) << s.name;
}

}  // namespace
