// CHSL: shifts applied to the HSL table of the source, on 24-bit and 64-bit images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CpuFeatures.h"
#include "imaging/filters/colour/HSL.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

CDIBPtr Pixels(const std::vector<std::array<int, 3>>& bgr)
{
    CDIBPtr dib = Blank(static_cast<int>(bgr.size()), 1, 24);
    Fill(dib, [&](int x, int, int c) { return bgr[x][c]; });
    return dib;
}

CDIBPtr Shifted(CDIBPtr src, int hue, int saturation, int lightness)
{
    CHSL filter;
    CHSLParams p;
    p.m_nHue = hue;
    p.m_nSaturation = saturation;
    p.m_nLightness = lightness;
    return filter.RunInStrips(src, &p);
}

}  // namespace

TEST(HSL, PureColoursGreysAndWhite)
{
    // blue, green, red in memory order
    const CDIBPtr src = Pixels({{0, 0, 255}, {255, 0, 0}, {128, 128, 128}, {40, 90, 200}});
    struct Case {
        int hue, saturation, lightness;
        std::vector<std::array<int, 3>> expected;  // the first three pixels
    };
    const Case cases[] = {
        {50, 0, 0, {{255, 255, 0}, {0, 255, 255}, {128, 128, 128}}},    // red -> cyan, blue -> yellow
        {-50, 0, 0, {{255, 255, 0}, {0, 255, 255}, {128, 128, 128}}},
        {37, 80, 0, {{-1, -1, -1}, {-1, -1, -1}, {128, 128, 128}}},    // grey keeps no hue
        {0, 0, 100, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
        {0, 0, -100, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {0, -100, 0, {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
    };
    for (const Case& c : cases) {
        const CDIBPtr out = Shifted(src, c.hue, c.saturation, c.lightness);
        ASSERT_FALSE(out.IsNull());
        for (int x = 0; x < 3; ++x)
            for (int ch = 0; ch < 3; ++ch)
                if (c.expected[x][ch] >= 0) {
                    EXPECT_EQ(Get(out, x, 0, ch), c.expected[x][ch]) << c.hue << "/" << c.saturation << "/"
                                                                      << c.lightness << " pixel " << x;
                }
    }
}

TEST(HSL, EveryPixelFollowsItsTableEntry)
{
    for (int bits : {24, 64}) {
        CDIBPtr src = Random(9, 31, bits, 12);
        CHSLTableCache table;
        table.Fill(src, nullptr, nullptr);
        ASSERT_TRUE(table.m_pTable);
        // The shifts are the record's hundredths x 0.01 in single precision.
        const float dh = 30 * 0.01f, ds = -25 * 0.01f, dl = 10 * 0.01f;
        const CDIBPtr out = Shifted(src, 30, -25, 10);
        ASSERT_FALSE(out.IsNull()) << bits;
        ASSERT_EQ(out->GetBitCount(), bits);
        const float* e = table.m_pTable.get();
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 9; ++x, e += 3) {
                float h = e[0];
                if (h != -1.0f) {
                    h += dh;
                    h = h > 1.0f ? h - 1.0f : h;
                }
                const float s = std::min(1.0f, std::max(0.0f, e[1] + ds));
                const float l = std::min(1.0f, std::max(0.0f, e[2] + dl));
                if (bits == 24) {
                    uint8_t r, g, b;
                    HSLToRGB8(h, s, l, &r, &g, &b);
                    ASSERT_EQ(Get(out, x, y, 0), b);
                    ASSERT_EQ(Get(out, x, y, 1), g);
                    ASSERT_EQ(Get(out, x, y, 2), r);
                } else {
                    uint16_t r, g, b;
                    HSLToRGB16(h, s, l, &r, &g, &b);
                    ASSERT_EQ(Get(out, x, y, 0), r);
                    ASSERT_EQ(Get(out, x, y, 1), g);
                    ASSERT_EQ(Get(out, x, y, 2), b);
                    ASSERT_EQ(Get(out, x, y, 3), Get(src, x, y, 3));
                }
            }
    }
}

TEST(HSL, AlphaSourcesKeepTheirAlphaAndOtherDepthsFail)
{
    CDIBPtr src = Random(5, 5, 32, 3);
    const CDIBPtr out = Shifted(src, 10, 0, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetFormat(), kPixelFormatBGRA32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(Get(out, x, y, 3), Get(src, x, y, 3));
    CHSL filter;
    CHSLParams p;
    CDIBPtr grey = Random(4, 4, 8, 1);
    EXPECT_TRUE(filter.RunBasic(grey, &p).IsNull());
}

// The AVX2 rows against the SSE2 blocks, bit for bit, at both depths: rows of 1021 pixels (groups
// of eight and a tail of five) whose colours are greys, ties of the largest or smallest channel and
// random ones; shifts that wrap the hue either way, hold saturation and lightness at either end or
// leave the pixels as they are. 64-bit pixels keep their random alpha.
TEST(HSL, AvxRowsGiveTheBitsOfTheBaselineRows)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the SSE2 blocks run";
    const int w = 1021, h = 257;
    const struct {
        int hue, saturation, lightness;
    } shifts[] = {{0, 0, 0}, {30, 10, 0}, {-75, -30, 20}, {100, 100, 100}, {-100, -100, -100}, {99, -5, -45},
                  {-1, 50, 3}, {50, 200, -200}};
    for (int bits : {24, 64}) {
        const int full = bits == 24 ? 255 : 65535;
        CDIBPtr src = Blank(w, h, bits);
        uint32_t state = 2024;
        const auto next = [&] {
            state = state * 1103515245u + 12345u;
            return static_cast<int>((state >> 8) % static_cast<uint32_t>(full + 1));
        };
        // Per pixel: a kind (grey, blue = green, green = red, red = blue, largest and smallest
        // summing to the full scale, so lightness 0.5 where the conversion changes form, random)
        // and its samples.
        std::vector<std::array<int, 4>> pixels(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i) {
            std::array<int, 4>& p = pixels[i];
            p = {next(), next(), next(), next()};
            switch (i % 6) {
            case 0: p[1] = p[2] = p[0]; break;
            case 1: p[1] = p[0]; break;
            case 2: p[2] = p[1]; break;
            case 3: p[0] = p[2]; break;
            case 4:
                p[2] = full - p[0];
                p[1] = std::min(p[0], p[2]) + p[1] % (std::abs(p[0] - p[2]) + 1);
                break;
            default: break;
            }
        }
        Fill(src, [&](int x, int y, int c) { return pixels[static_cast<size_t>(y) * w + x][c]; });
        for (const auto& shift : shifts) {
            CDIBPtr reference;
            {
                const ScopedIsa baseline(Isa::Baseline);
                reference = Shifted(src, shift.hue, shift.saturation, shift.lightness);
            }
            CDIBPtr out;
            {
                const ScopedIsa vector(Isa::Avx2);
                out = Shifted(src, shift.hue, shift.saturation, shift.lightness);
            }
            ASSERT_FALSE(reference.IsNull());
            ASSERT_FALSE(out.IsNull());
            const std::vector<uint8_t> want = PixelRowBytes(reference), got = PixelRowBytes(out);
            ASSERT_EQ(got.size(), want.size());
            const size_t pixelBytes = bits / 8;
            for (size_t i = 0; i < want.size(); ++i)
                if (got[i] != want[i]) {
                    const size_t pixel = i / pixelBytes;
                    FAIL() << bits << " bits, shift " << shift.hue << "/" << shift.saturation << "/"
                           << shift.lightness << ": pixel (" << pixel % w << ", " << pixel / w << "), byte "
                           << i % pixelBytes << " is " << int(got[i]) << ", not " << int(want[i]);
                }
        }
    }
}
