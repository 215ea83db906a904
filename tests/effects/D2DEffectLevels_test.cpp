// The levels kernel's fast form (per-thread tables of byte pairs, memos, the kernels' power
// function) against its plain form, bit for bit: every pair of colour and alpha bytes of an 8-bit
// picture, the levels of 16-bit ones, colour above alpha, zero and negative zero alpha, values
// that are not numbers, over settings with steps, gammas at and past their ends, and settings that
// follow each other on the same threads.
#include "imaging/effects/D2DEffectLevels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/effects/D2DEffectKernels.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Surface.h"
#include "support/EffectTestSupport.h"

namespace {

// Every premultiplied byte pixel (colour at most alpha) once per channel, then byte pixels whose
// channels vary apart, 16-bit levels and the odd values, in a rectangle of an odd size away from
// the origin.
void FillPixels(d2d::Surface& s, const D2D1_RECT_L& rect)
{
    ASSERT_TRUE(s.Allocate(rect));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {-0.0f, nan, -nan, inf, -inf, -0.25f, 1.5f, 1.0e-40f, 0.50000006f, 3.0e38f};
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < 256; ++a)
        for (int p = 0; p <= a; ++p)
            pairs.emplace_back(p, a);
    const size_t n = s.px.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        float* px = &s.px[i * 4];
        if (i < pairs.size()) {
            const int a = pairs[i].second;
            px[3] = static_cast<float>(a) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                // The same alpha, another colour byte for the other channels.
                const int p = (pairs[i].first + 37 * c) % (a + 1);
                px[c] = static_cast<float>(p) / 255.0f;
            }
            continue;
        }
        const uint32_t k = static_cast<uint32_t>(i) * 2654435761u;
        if (i % 2 == 0) {
            // Byte pixels whose channels vary apart from each other.
            const uint32_t a = (k >> 24) % 256u;
            px[3] = static_cast<float>(a) / 255.0f;
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<float>((k >> (3 + 7 * c)) % (a + 1)) / 255.0f;
            continue;
        }
        const uint32_t a16 = k % 65536u;
        px[3] = static_cast<float>(a16) / 65535.0f;
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<float>((k >> (8 + 5 * c)) % (a16 + 1)) / 65535.0f;
        switch (i % 13) {
        case 1:  // a byte colour over a level that is not a byte level
            px[0] = 0.2f;
            px[3] = 0.5f;
            break;
        case 2:  // byte levels with the colour above alpha
            px[1] = 200.0f / 255.0f;
            px[3] = 100.0f / 255.0f;
            break;
        case 3:
            px[i % 3] = odd[(i / 13) % 10];
            break;
        case 4:
            px[3] = odd[(i / 13) % 10];
            break;
        default:
            break;
        }
    }
}

TEST(LevelsKernelTest, FastKernelGivesTheReferenceBits)
{
    CD2DEffectLevels::RegisterKernel();
    const d2d::Kernel* kernel = d2d::KernelRegistry::Find(CD2DEffectLevels::kShaderId, d2d::KernelKind::Pixel);
    ASSERT_NE(kernel, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Settings {
        const char* name;
        float k[12];
    };
    const Settings settings[] = {
        {"16 to 235, gamma 1.2", {16 / 255.0f, 235 / 255.0f, 1.2f, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
        {"every stage its own", {0.1f, 0.9f, 1.4f, 0.0f, 1.0f, 1.0f, 0.2f, 0.7f, 0.5f, 0.05f, 0.95f, 2.5f}},
        {"steps and gamma 0", {0.0f, 1.0f, 0.0f, 0.41f, 0.41f, 1.0f, 0.6f, 0.3f, 1.0f, 0.0f, 1.0f, 10.0f}},
        {"16 to 235, gamma 1.2", {16 / 255.0f, 235 / 255.0f, 1.2f, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
        {"gammas past their ends", {0.0f, 1.0f, 0.001f, 0.0f, 1.0f, 1.0e-30f, 0.0f, 1.0f, -2.0f, 0.0f, 1.0f, 1.0e30f}},
        {"not numbers", {nan, 1.0f, 1.0f, 0.0f, nan, 2.0f, 0.0f, 1.0f, nan, 0.2f, 0.8f, 0.45f}},
    };
    const D2D1_RECT_L rect{-7, 3, 250, 262};  // 257 x 259
    d2d::Surface input;
    FillPixels(input, rect);
    for (const Settings& s : settings) {
        d2d::KernelCall call;
        call.inputs.resize(1);
        call.inputs[0].surface = &input;
        call.inputs[0].bounds = rect;
        call.constants = d2d::ConstantView(reinterpret_cast<const BYTE*>(s.k), sizeof s.k);
        call.outputRect = rect;
        d2d::Surface reference;
        ASSERT_TRUE(reference.Allocate(rect));
        {
            effecttest::ReferenceKernelsOnly only;
            call.output = &reference;
            ASSERT_EQ((*kernel)(call), S_OK);
        }
        // Twice: the second call finds the tables the first one filled.
        for (int round = 0; round < 2; ++round) {
            d2d::Surface fast;
            ASSERT_TRUE(fast.Allocate(rect));
            call.output = &fast;
            ASSERT_EQ((*kernel)(call), S_OK);
            size_t differ = 0;
            for (size_t i = 0; i < fast.px.size(); ++i)
                if (std::memcmp(&fast.px[i], &reference.px[i], sizeof(float)) != 0 && ++differ <= 3)
                    ADD_FAILURE() << s.name << ", round " << round << ": float " << i << " (input " << input.px[i]
                                  << ", alpha " << input.px[i | 3] << ") is " << fast.px[i] << ", the reference "
                                  << reference.px[i];
            EXPECT_EQ(differ, 0u) << s.name << ", round " << round;
        }
    }
}

}  // namespace
