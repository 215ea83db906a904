// The black-and-white, white-balance, exposure, threshold, alpha-threshold and alpha-adjust kernels
// in vector lanes against their plain per-channel forms, bit for bit, over the pixels of FillKernelInputs (zero,
// negative-zero and not-a-number alpha among them) and constants with their odd values: opacity
// below 0, weights, gains, exposures, contrasts and thresholds that are negative, zero, huge or not
// numbers.
#include "imaging/effects/looks/D2DEffectBlackAndWhite.h"
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"
#include "imaging/effects/point/D2DEffectExposure.h"
#include "imaging/effects/point/D2DEffectThreshold.h"
#include "imaging/effects/point/D2DEffectWhiteBalance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/d2d/KernelRegistry.h"
#include "effects/support/KernelReference.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const D2D1_RECT_L kRect{5, -4, 262, 255};  // 257 x 259

template <size_t N>
struct Settings {
    const char* name;
    float k[N];
};

// The kernel of shader, registered by registerKernel, fast against reference under each setting.
template <size_t N, size_t M>
void ExpectReferenceBits(void (*registerKernel)(), const GUID& shader, const Settings<N> (&settings)[M])
{
    registerKernel();
    const d2d::Kernel* kernel = d2d::KernelRegistry::Find(shader, d2d::KernelKind::Pixel);
    ASSERT_NE(kernel, nullptr);
    d2d::Surface input;
    effecttest::FillKernelInputs(input, kRect);
    for (const Settings<N>& s : settings)
        EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, s.k, sizeof s.k, s.name), 0u) << s.name;
    // An output reaching past the input on every side (transparent there) under the first setting.
    const D2D1_RECT_L wider{kRect.left - 3, kRect.top - 1, kRect.right + 6, kRect.bottom + 2};
    EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, settings[0].k, sizeof settings[0].k,
                                                        "output past the input", &wider),
              0u);
    // Rows of 251 pixels inside the input, under every setting: a width whose last eleven pixels
    // follow whole runs of sixteen (a lone group of eight, then three).
    const D2D1_RECT_L inside{kRect.left + 3, kRect.top + 1, kRect.left + 254, kRect.bottom - 2};
    for (const Settings<N>& s : settings)
        EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, s.k, sizeof s.k, "rows of 251", &inside),
                  0u)
            << s.name;
}

TEST(PointKernelLanesTest, BlackAndWhiteLanesGiveTheReferenceBits)
{
    const Settings<5> settings[] = {
        {"luma weights, full opacity", {0.2126f, 0.7152f, 0.0722f, 0.0f, -1.0f}},
        {"brightness and half opacity", {0.3f, 0.59f, 0.11f, 0.1f, 0.5f}},
        {"weights past their ends", {-0.5f, 2.0f, 3.0e38f, -1.0f, 1.0f}},
        {"not numbers", {kNan, 0.5f, 0.5f, kNan, kNan}},
        {"opacity 0 and infinite weight", {kInf, 0.0f, 0.0f, 0.3f, 0.0f}},
    };
    ExpectReferenceBits(&CD2DEffectBlackAndWhite::RegisterKernel, CD2DEffectBlackAndWhite::kShaderId, settings);
}

TEST(PointKernelLanesTest, WhiteBalanceLanesGiveTheReferenceBits)
{
    const Settings<3> settings[] = {
        {"warm gains", {0.82f, 1.0f, 1.31f}},
        {"gains of 1", {1.0f, 1.0f, 1.0f}},
        {"gains not positive", {0.0f, -0.5f, 1.2f}},
        {"gains not numbers and infinite", {kNan, kInf, 1.0e-30f}},
        {"tiny and huge gains", {1.0e-38f, 3.0e38f, 0.5f}},
    };
    ExpectReferenceBits(&CD2DEffectWhiteBalance::RegisterKernel, CD2DEffectWhiteBalance::kShaderId, settings);
}

TEST(PointKernelLanesTest, ExposureRowsGiveTheReferenceBits)
{
    const Settings<2> settings[] = {
        {"+0.5, contrast 0.2", {0.5f, 0.2f}},
        {"neutral", {0.0f, 0.0f}},
        {"darkest, no contrast left", {-2.0f, -1.0f}},
        {"brightest, contrast doubled", {2.0f, 1.0f}},
        {"exposure not a number", {kNan, 0.3f}},
        {"infinite contrast", {0.25f, kInf}},
        {"exposure past its ends", {130.0f, -3.0f}},
        {"exposure far below", {-150.0f, 0.5f}},
    };
    ExpectReferenceBits(&CD2DEffectExposure::RegisterKernel, CD2DEffectExposure::kShaderId, settings);
}

TEST(PointKernelLanesTest, ThresholdRowsGiveTheReferenceBits)
{
    const Settings<1> settings[] = {
        {"half", {0.5f}},
        {"0", {0.0f}},
        {"1", {1.0f}},
        {"a byte level", {128.0f / 255.0f}},
        {"not a number", {kNan}},
        {"minus infinity", {-kInf}},
        {"denormal", {1.0e-40f}},
    };
    ExpectReferenceBits(&CD2DEffectThreshold::RegisterKernel, CD2DEffectThreshold::kShaderId, settings);
}

TEST(PointKernelLanesTest, AlphaThresholdRowsGiveTheReferenceBits)
{
    // Thresholds on byte levels (where > and >= part), below 0 (transparent pixels take the
    // opacity), NaN (nothing passes); opacities 0, above 1, subnormal, infinite and NaN (the last two
    // stay with the plain form).
    const Settings<2> settings[] = {
        {"the outline's, 0 and 1", {0.0f, 1.0f}},
        {"a byte level, 0.7", {128.0f / 255.0f, 0.7f}},
        {"1, 0.5", {1.0f, 0.5f}},
        {"below 0", {-0.5f, 0.25f}},
        {"opacity 0", {0.3f, 0.0f}},
        {"opacity above 1", {0.2f, 3.0e38f}},
        {"subnormal opacity", {0.0f, 1.0e-40f}},
        {"threshold not a number", {kNan, 1.0f}},
        {"infinite opacity", {0.1f, kInf}},
        {"opacity not a number", {0.1f, kNan}},
    };
    ExpectReferenceBits(&CD2DEffectAlphaThreshold::RegisterKernel, CD2DEffectAlphaThreshold::kShaderId, settings);
}

TEST(PointKernelLanesTest, AlphaAdjustRowsGiveTheReferenceBits)
{
    const Settings<1> settings[] = {
        {"0.7", {0.7f}}, {"0", {0.0f}}, {"1", {1.0f}}, {"negative", {-0.5f}},
        {"huge", {3.0e38f}}, {"subnormal", {1.0e-40f}}, {"infinite", {kInf}}, {"not a number", {kNan}},
    };
    ExpectReferenceBits(&CD2DEffectAdjustAlpha::RegisterKernel, CD2DEffectAdjustAlpha::kShaderId, settings);
}

// Asked for the output's clamp, the kernels clamp every pixel as the renderer would (each value to
// [0, 1], NaN and -0 to +0) and say so; unasked, they leave the values as they are.
TEST(PointKernelLanesTest, AlphaKernelsClampAsTheyWriteWhenAsked)
{
    struct Case {
        const char* name;
        void (*registerKernel)();
        GUID shader;
        float k[2];
    };
    const Case cases[] = {
        {"alpha threshold, opacity above 1", &CD2DEffectAlphaThreshold::RegisterKernel,
         CD2DEffectAlphaThreshold::kShaderId, {0.1f, 2.5f}},
        {"alpha threshold below 0", &CD2DEffectAlphaThreshold::RegisterKernel, CD2DEffectAlphaThreshold::kShaderId,
         {-1.0f, 0.5f}},
        {"alpha adjust by 3", &CD2DEffectAdjustAlpha::RegisterKernel, CD2DEffectAdjustAlpha::kShaderId, {3.0f, 0.0f}},
        {"alpha adjust by -1", &CD2DEffectAdjustAlpha::RegisterKernel, CD2DEffectAdjustAlpha::kShaderId, {-1.0f, 0.0f}},
    };
    d2d::Surface input;
    effecttest::FillKernelInputs(input, kRect);
    // Past the input on the right and below: pixels read as transparent there.
    const D2D1_RECT_L rect{kRect.left, kRect.top, kRect.right + 5, kRect.bottom + 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.registerKernel();
        const d2d::Kernel* kernel = d2d::KernelRegistry::Find(c.shader, d2d::KernelKind::Pixel);
        ASSERT_NE(kernel, nullptr);
        d2d::KernelCall call;
        call.inputs.resize(1);
        call.inputs[0].surface = &input;
        call.inputs[0].bounds = kRect;
        call.constants = d2d::ConstantView(reinterpret_cast<const BYTE*>(c.k), sizeof c.k);
        call.outputRect = rect;
        d2d::Surface plain, clamped;
        ASSERT_TRUE(plain.Allocate(rect));
        ASSERT_TRUE(clamped.Allocate(rect));
        call.output = &plain;
        ASSERT_EQ((*kernel)(call), S_OK);
        EXPECT_FALSE(call.clamped);
        call.output = &clamped;
        call.clampOutput = true;
        ASSERT_EQ((*kernel)(call), S_OK);
        EXPECT_TRUE(call.clamped);
        size_t above = 0, differ = 0;
        for (size_t i = 0; i < plain.px.size(); ++i) {
            const float v = plain.px[i];
            // v > 0 ? min(v, 1) : +0, written out.
            const float expected = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            above += v > 1.0f || v < 0.0f || std::isnan(v);
            differ += std::memcmp(&expected, &clamped.px[i], sizeof expected) != 0;
        }
        EXPECT_GT(above, 0u) << "the case clamps nothing";
        EXPECT_EQ(differ, 0u);
    }
}

// Colours whose straight luma lies within a few steps of the threshold, over every 8-bit alpha
// and alphas far outside [0, 1], with a subnormal threshold among them: where the premultiplied
// luma against threshold times alpha and the straight luma against the threshold part, only the
// division tells them apart. Also colours of both signs, large enough that their luma's sums
// round by more than the distance to the threshold, and nearly cancel to it.
TEST(PointKernelLanesTest, ThresholdRowsDecideColoursAtTheThresholdAsTheReference)
{
    CD2DEffectThreshold::RegisterKernel();
    const d2d::Kernel* kernel = d2d::KernelRegistry::Find(CD2DEffectThreshold::kShaderId, d2d::KernelKind::Pixel);
    ASSERT_NE(kernel, nullptr);
    std::vector<float> alphas;
    for (int alphaByte = 1; alphaByte < 256; ++alphaByte)
        alphas.push_back(static_cast<float>(alphaByte) / 255.0f);
    for (const float outside : {0x1p-60f, 0x1p-33f, 0x1p33f, 0x1p60f, 1.0e30f})
        alphas.push_back(outside);
    for (const float threshold : {0.5f, 100.0f / 255.0f, 0.3f, 1.0e-40f}) {
        std::vector<float> px;
        size_t parted = 0;
        // Each such colour is followed by seven far from the threshold (colour min(a, 1)), so that
        // a group holds one colour to decide.
        const auto add = [&](float r, float g, float b, float a) {
            px.insert(px.end(), {r, g, b, a});
            const float clear = std::min(a, 1.0f);
            for (int i = 0; i < 7; ++i)
                px.insert(px.end(), {clear, clear, clear, a});
            const float straight = 0.2126f * (r / a) + 0.7152f * (g / a) + 0.0722f * (b / a);
            const float premultiplied = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            if ((straight >= threshold) != (premultiplied >= threshold * a))
                ++parted;
        };
        for (const float a : alphas) {
            const float spreads[][3] = {
                {1.0f, 1.0f, 1.0f}, {1.25f, 0.875f, 1.0f}, {0.5f, 1.125f, 1.5f}, {0.0f, 0.0f, 1.0f / 0.0722f}};
            for (const auto& spread : spreads) {
                // Single steps around threshold times alpha, then steps of 2^-20 of it.
                float x = threshold * a;
                for (int step = 0; step < 6; ++step)
                    x = std::nextafter(x, 0.0f);
                for (int step = 0; step < 13; ++step, x = std::nextafter(x, 2.0f * x + 1.0f))
                    add(x * spread[0], x * spread[1], x * spread[2], a);
                for (int step = -8; step <= 8; ++step) {
                    const float y = threshold * a * (1.0f + static_cast<float>(step) * 0x1p-20f);
                    add(y * spread[0], y * spread[1], y * spread[2], a);
                }
            }
            // Red and green of opposite signs that nearly cancel, blue making up the threshold.
            for (const float large : {1.0e3f, 1.0e6f, 1.0e20f})
                for (int step = -3; step <= 3; ++step) {
                    const float red = large * a;
                    const float green = -red * (0.2126f / 0.7152f) * (1.0f + static_cast<float>(step) * 0x1p-22f);
                    add(red, green, threshold * a / 0.0722f, a);
                }
        }
        ASSERT_GT(parted, 0u) << "no colour where only the division decides";
        const LONG width = 64;
        const LONG rows = static_cast<LONG>((px.size() / 4 + width - 1) / width);
        d2d::Surface input;
        ASSERT_TRUE(input.Allocate(D2D1_RECT_L{0, 0, width, rows}));
        std::copy(px.begin(), px.end(), input.px.begin());
        const float k[1] = {threshold};
        EXPECT_EQ(effecttest::CountDifferencesFromReference(*kernel, input, k, sizeof k, "colours at the threshold"),
                  0u)
            << threshold;
    }
}

}  // namespace
