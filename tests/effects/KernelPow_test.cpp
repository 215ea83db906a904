// The kernels' power function gives std::pow's bits for every level of 8-bit and 16-bit pictures
// and the values between them, over the exponents of gammas from 0.001 to 10 and the exponents
// and bases that are not ordinary numbers.
#include "imaging/effects/KernelPow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(KernelPowTest, GivesTheLibrarysBitsForEveryLevelAndExponent)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> bases = {0.0f, -0.0f, -0.5f, -1.0f, 1.0f, 1.5f, 7.25f, 3.0e38f, 3.4028235e38f, inf, -inf, nan,
                                std::numeric_limits<float>::denorm_min(), 1.0e-40f, 1.17549435e-38f, 1.0e-30f,
                                0.99999994f, 1.00000012f};
    for (int i = 1; i < 65536; ++i)
        bases.push_back(static_cast<float>(i) / 65535.0f);
    for (int i = 1; i < 256; ++i)
        bases.push_back(static_cast<float>(i) / 255.0f);
    // Straight levels of premultiplied 16-bit pixels: quotients of two levels.
    for (uint32_t i = 1; i < 40000; ++i) {
        const uint32_t a = 1 + (i * 2654435761u) % 65535u, p = (i * 40503u) % (a + 1);
        bases.push_back((static_cast<float>(p) / 65535.0f) / (static_cast<float>(a) / 65535.0f));
    }
    const float exponents[] = {1.0f / 1.2f, 1.0f / 0.5f, 1.0f / 10.0f, 1.0f / 0.1f, 1.0f, 1.0f / 3.0f, 1.0f / 0.001f,
                               1.0f / 2.2f, 2.2f, 1.0f / 0.7f, 0.5f, 2.0f, 3.0f, -1.5f, -2.0f, 0.0f, -0.0f,
                               1.0e-7f, 1.0e7f, 1.00000012f, inf, -inf, nan};
    size_t differ = 0;
    for (const float y : exponents)
        for (const float x : bases) {
            const float ours = effectkernel::Pow(x, y), library = std::pow(x, y);
            if (Bits(ours) != Bits(library) && ++differ <= 5)
                ADD_FAILURE() << std::hexfloat << x << " ^ " << y << " gave " << ours << ", std::pow " << library;
        }
    EXPECT_EQ(differ, 0u);
}

}  // namespace
