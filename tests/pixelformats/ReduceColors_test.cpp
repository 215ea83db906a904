/*
 * Runs ReduceColorsToPalette on small bitmaps and checks the palette and the pixel indices or
 * 5-5-5 words it yields, and which requests it turns down. The arguments after the source are the
 * method, the target bit count, the colour count and a mode that, when it is not 0, decides in
 * place of the method. The outcome is read from the output handle alone: null means refused, so
 * success is asserted before the output is dereferenced. Pixel bytes are given in the order blue,
 * green, red.
 */
#include <gtest/gtest.h>

#include "core/ColorQuantizer.h"
#include "support/PixelTestSupport.h"

namespace {

class ReduceColors : public PixelFormatTest {
protected:
    // Blue grows with x, green with the row, red along the diagonal. Both sides must be at least
    // 2, because the code divides by each side less 1. Red is cut to a byte and would wrap from x
    // + r = 64; the 16 by 8 bitmap reaches only 22 * 4 = 88.
    CDIBPtr Gradient(int32_t width, int32_t height)
    {
        CDIBPtr dib = Make(width, height, 24);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < width; ++x)
                SetPixel(dib, x, r,
                         {static_cast<uint8_t>(x * 255 / (width - 1)), static_cast<uint8_t>(r * 255 / (height - 1)),
                          static_cast<uint8_t>((x + r) * 4)});
        return dib;
    }
};

TEST_F(ReduceColors, CubeOf240)
{
    CDIBPtr source = Gradient(16, 8);
    // The gradient ends here with blue and green at 255 but red at 88, so white is set to reach
    // the last cube entry.
    SetPixel(source, 15, 7, {255, 255, 255});
    CDIBPtr out;
    ReduceColorsToPalette(out, source, 0, 8, 240, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetBitCount(), 8);
    EXPECT_EQ(out->GetHeader()->biClrUsed, 240u);
    EXPECT_EQ(out->GetHeader()->biClrImportant, 240u);
    EXPECT_EQ(out->GetPaletteSize(), 240u);
    EXPECT_EQ(out->GetFormat(), 136);
    // The level steps are 255 / 4 = 63.75, 255 / 7 = 36.4 and 255 / 5 = 51, rounded to the
    // nearest: truncating would make the blue one 63.
    const RGBQUAD* palette = out->GetPalette();
    // 5 blue levels (block 48), 8 green (block 6), 6 red.
    EXPECT_EQ(palette[48].rgbBlue, 64);
    EXPECT_EQ(palette[6].rgbGreen, 36);
    EXPECT_EQ(palette[1].rgbRed, 51);
    EXPECT_EQ(palette[239].rgbBlue, 255);
    // White has the top level of each channel: 4 * 48 + 7 * 6 + 5 = 239.
    EXPECT_EQ(GetPixel(out, 15, 7), Pixel({239}));
}

TEST_F(ReduceColors, CubeOf256LeavesTheLastFourEntries)
{
    CDIBPtr source = Make(4, 4, 24);
    Fill(source, {255, 255, 255});
    for (int method : {0, 1, 2}) {
        CDIBPtr out;
        ReduceColorsToPalette(out, source, method, 8, 256, 0);
        ASSERT_FALSE(out.IsNull()) << method;
        EXPECT_EQ(out->GetPaletteSize(), 256u);
        const RGBQUAD* palette = out->GetPalette();
        EXPECT_EQ(palette[251].rgbRed, 255);
        EXPECT_EQ(palette[251].rgbGreen, 255);
        // Not written: what the new bitmap's table held, its grey ramp.
        EXPECT_EQ(palette[252].rgbRed, 252);
        EXPECT_EQ(palette[255].rgbBlue, 255);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(GetPixel(out, x, r), Pixel({251})) << method;
    }
}

TEST_F(ReduceColors, SixteenBits)
{
    CDIBPtr source = Make(9, 9, 24);
    Fill(source, {255, 255, 255});
    // 7 and 15 are the highest values of their 5-bit steps, so dropping the low three bits gives 0
    // and 1, where rounding would give more; 250 >> 3 is 31.
    SetPixel(source, 0, 0, {7, 15, 250});
    CDIBPtr truncated;
    ReduceColorsToPalette(truncated, source, 0, 16, 0, 0);
    ASSERT_FALSE(truncated.IsNull());
    EXPECT_EQ(truncated->GetFormat(), 37);
    EXPECT_EQ(GetPixel(truncated, 0, 0), Words({(31 << 10) | (1 << 5) | 0}));
    EXPECT_EQ(GetPixel(truncated, 8, 8), Words({0x7FFF}));

    // Column 5 lies away from the only pixel that is not white, so dithering must leave it pure
    // white.
    CDIBPtr dithered;
    ReduceColorsToPalette(dithered, source, 1, 16, 0, 0);
    ASSERT_FALSE(dithered.IsNull());
    for (int32_t r = 0; r < 9; ++r)
        EXPECT_EQ(GetPixel(dithered, 5, r), Words({0x7FFF}));
}

TEST_F(ReduceColors, MedianCutYieldsNoMoreColoursThanCells)
{
    CDIBPtr source = Make(6, 6, 24);
    Fill(source, {0, 0, 0});
    SetPixel(source, 1, 1, {0, 0, 255});
    SetPixel(source, 2, 2, {0, 255, 0});
    CDIBPtr out;
    ReduceColorsToPalette(out, source, 3, 8, 236, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetPaletteSize(), 236u);
    // Three occupied cells: three colours, so indices 0..2 only.
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_LT(GetPixel(out, x, r)[0], 3);
    const RGBQUAD* palette = out->GetPalette();
    // The order of the median cut's entries is not assumed: the index is read from the red pixel.
    // Its entry is only near the source colour, 252 and 2 for 255 and 0.
    const uint8_t red = GetPixel(out, 1, 1)[0];
    EXPECT_EQ(palette[red].rgbRed, 252);
    EXPECT_EQ(palette[red].rgbGreen, 2);

    // A smaller count cannot hold the median cut's 236 colours: the palette keeps 236 entries.
    CDIBPtr small;
    ReduceColorsToPalette(small, source, 3, 8, 16, 0);
    ASSERT_FALSE(small.IsNull());
    EXPECT_EQ(small->GetPaletteSize(), 236u);
}

TEST_F(ReduceColors, PaletteSourcesWithTheDitheredModes)
{
    const RGBQUAD colours[2] = {Quad(255, 255, 255), Quad(0, 0, 0)};
    CDIBPtr one = Make(10, 2, 1, 2, colours);
    // The highest bit is the leftmost pixel, so 0x40 gives pixel 0 index 0, white, and pixel 1
    // index 1.
    RowOf(one, 0)[0] = 0x40;  // pixel 1 black
    for (int method : {1, 2}) {
        CDIBPtr out;
        ReduceColorsToPalette(out, one, method, 8, 240, 0);
        ASSERT_FALSE(out.IsNull()) << method;
        EXPECT_EQ(GetPixel(out, 0, 0), Pixel({239}));
        EXPECT_EQ(GetPixel(out, 1, 0), Pixel({0}));
    }
    // Truncation and the median cut read 24-bit rows only.
    CDIBPtr out;
    ReduceColorsToPalette(out, one, 0, 8, 240, 0);
    EXPECT_TRUE(out.IsNull());
    ReduceColorsToPalette(out, one, 3, 8, 236, 0);
    EXPECT_TRUE(out.IsNull());
}

TEST_F(ReduceColors, ModeArgument)
{
    CDIBPtr source = Gradient(8, 8);
    CDIBPtr viaArgument, viaMethod;
    // No other test uses a method 7, so equal rows show that mode 2 made the choice.
    ReduceColorsToPalette(viaArgument, source, 7, 8, 240, 2);
    ReduceColorsToPalette(viaMethod, source, 2, 8, 240, 0);
    ASSERT_FALSE(viaArgument.IsNull());
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(RowBytes(viaArgument, r), RowBytes(viaMethod, r));
    // Modes that write 5-5-5 words or 24-bit pixels do not fit an 8-bit target, nor the reverse.
    CDIBPtr out;
    ReduceColorsToPalette(out, source, 7, 8, 240, 3);
    EXPECT_TRUE(out.IsNull());
    ReduceColorsToPalette(out, source, 7, 16, 0, 4);
    EXPECT_TRUE(out.IsNull());
    // Mode and method numbers are not interchangeable: method 1 does convert to 16 bits.
    ReduceColorsToPalette(out, source, 7, 16, 0, 1);
    EXPECT_TRUE(out.IsNull());
}

TEST_F(ReduceColors, RefusedCounts)
{
    CDIBPtr source = Make(2, 2, 24);
    struct Case { int method, bits, count; };
    // A 16-bit target takes no count but 0. At 8 bits, 5 is refused although it is below 256, so
    // the upper limit is not the only check.
    const Case cases[] = {{0, 16, 1}, {1, 16, 240}, {0, 8, 1}, {0, 8, 257}, {0, 8, 5}, {3, 8, 0}, {0, 4, 16}, {0, 24, 0}};
    for (const Case& c : cases) {
        // Starting from a filled handle proves that a refusal clears it; a null one would pass
        // untouched.
        CDIBPtr out = source;  // the output is emptied first
        ReduceColorsToPalette(out, source, c.method, c.bits, c.count, 0);
        EXPECT_TRUE(out.IsNull()) << c.method << " " << c.bits << " " << c.count;
    }
    CDIBPtr out;
    ReduceColorsToPalette(out, CDIBPtr(), 0, 8, 240, 0);
    EXPECT_TRUE(out.IsNull());
}

}  // namespace
