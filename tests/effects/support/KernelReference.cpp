#include "KernelReference.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "EffectTestSupport.h"

namespace effecttest {

void FillKernelInputs(d2d::Surface& s, const D2D1_RECT_L& rect)
{
    if (!s.Allocate(rect)) {
        ADD_FAILURE() << "no surface";
        return;
    }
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
        if (i < pairs.size() + 4096) {
            // Byte pixels with every eleventh one almost a byte pixel (so at every place of a
            // group of eight among byte pixels): a colour byte above alpha's, levels i / 255 past
            // 1, a level next to a byte level, a negative zero.
            const uint32_t a = (k >> 24) % 256u;
            px[3] = static_cast<float>(a) / 255.0f;
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<float>((k >> (3 + 7 * c)) % (a + 1)) / 255.0f;
            if (i % 11 != 5)
                continue;
            const int c = static_cast<int>((i / 11) % 3);
            switch ((i / 33) % 6) {
            case 0:
                px[3] = 100.0f / 255.0f;
                px[c] = 101.0f / 255.0f;
                break;
            case 1:
                px[c] = 256.0f / 255.0f;
                px[3] = 1.0f;
                break;
            case 2:
                px[c] = 2.0f;
                px[3] = 510.0f / 255.0f;
                break;
            case 3:
                px[c] = std::nextafter(px[3], 0.0f);
                break;
            case 4:
                px[c] = -0.0f;
                break;
            default:
                px[3] = std::nextafter(px[3], 2.0f);
                break;
            }
            continue;
        }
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

size_t CountDifferencesFromReference(const d2d::Kernel& kernel, const d2d::Surface& input, const void* constants,
                                     size_t bytes, const char* what, const D2D1_RECT_L* output)
{
    const D2D1_RECT_L rect = output != nullptr ? *output : input.rect;
    d2d::KernelCall call;
    call.inputs.resize(1);
    call.inputs[0].surface = &input;
    call.inputs[0].bounds = rect;
    call.constants = d2d::ConstantView(static_cast<const BYTE*>(constants), bytes);
    call.outputRect = rect;
    d2d::Surface reference;
    EXPECT_TRUE(reference.Allocate(rect));
    {
        ReferenceKernelsOnly only;
        call.output = &reference;
        EXPECT_EQ(kernel(call), S_OK) << what;
    }
    size_t differ = 0;
    for (int round = 0; round < 3; ++round) {
        d2d::Surface fast;
        EXPECT_TRUE(fast.Allocate(rect));
        call.output = &fast;
        // The last round on one thread, whose per-thread state has then met the pixels above
        // before it meets those below.
        const int threads = omp_get_max_threads();
        if (round == 2)
            omp_set_num_threads(1);
        EXPECT_EQ(kernel(call), S_OK) << what;
        omp_set_num_threads(threads);
        const size_t width = static_cast<size_t>(rect.right - rect.left);
        for (size_t i = 0; i < fast.px.size(); ++i)
            if (std::memcmp(&fast.px[i], &reference.px[i], sizeof(float)) != 0 && ++differ <= 3) {
                const LONG x = rect.left + static_cast<LONG>(i / 4 % width);
                const LONG y = rect.top + static_cast<LONG>(i / 4 / width);
                const d2d::Pixel p = input.Get(x, y);
                const float channels[4] = {p.r, p.g, p.b, p.a};
                ADD_FAILURE() << what << ", round " << round << ": channel " << i % 4 << " at (" << x << ", " << y
                              << ") (input " << channels[i % 4] << ", alpha " << p.a << ") is " << fast.px[i]
                              << ", the reference " << reference.px[i];
            }
    }
    return differ;
}

}  // namespace effecttest
