/*
 * Checks the general converter, which takes a target format code and optionally a palette with an
 * entry count, and the row expanders for packed and palette pixels. Small bitmaps are converted
 * and then compared by pixel, raw row bytes, palette and resulting format, which may differ from
 * the requested code when the palette turns out grey. Colour targets without a given palette need
 * two passes over the rows, one to gather colours and one to map pixels, and the progress logs
 * show which passes ran. Other tests cover plain copies, cancelling, and source and target pairs
 * that give a null handle.
 */
#include <gtest/gtest.h>

#include "core/PixelFormatConversion.h"
#include "support/PixelTestSupport.h"

namespace {

class GeneralConverter : public PixelFormatTest {
protected:
    // Makes a 24-bit bitmap of a single colour, with the fill given in blue, green, red order.
    CDIBPtr Rgb(int32_t width, int32_t height, const Pixel& fill)
    {
        CDIBPtr dib = Make(width, height, 24);
        Fill(dib, fill);
        return dib;
    }
};

TEST_F(GeneralConverter, ExpansionHelpers)
{
    // Each 5-bit channel is shifted left by 3 and the low bits stay 0, so 31 becomes 248 and not
    // 255. Red sits in the top bits (0x7C00) but is written last, as the output order is blue,
    // green, red.
    const uint16_t words[] = {0x7FFF, 0x7C00, 0x001F, 0x03E0};
    uint8_t rgb[12] = {};
    ExpandRGB555RowTo24(reinterpret_cast<const uint8_t*>(words), rgb, 4);
    const uint8_t expected[12] = {248, 248, 248, 0, 0, 248, 248, 0, 0, 0, 248, 0};
    EXPECT_EQ(0, std::memcmp(rgb, expected, 12));

    RGBQUAD palette[256] = {};
    // Blue, green and red are 1, 2 and 3 times the index, so any single output byte reveals which
    // entry was used.
    for (int i = 0; i < 16; ++i)
        palette[i] = Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i * 3));
    // In place: the 1-bit row sits at the start of the buffer it expands into.
    uint8_t buffer[30] = {0xA0, 0x80};  // pixels 0, 2 and 8 set
    // Expanding in place works only if source bits are read before they are overwritten. Pixel 0
    // alone writes bytes 0 to 2, which cover both source bytes, so a plain left-to-right loop
    // would lose pixels 8 and 9.
    ExpandPalette1RowTo24(buffer, buffer, 10, palette);
    for (int x = 0; x < 10; ++x) {
        const int index = (x == 0 || x == 2 || x == 8) ? 1 : 0;
        EXPECT_EQ(buffer[3 * x], index) << x;
        EXPECT_EQ(buffer[3 * x + 2], index * 3) << x;
    }
    // The high nibble comes first. Five pixels fill two and a half bytes, so the low nibble of
    // 0xE0 is not a pixel.
    uint8_t nibbles[15] = {0x12, 0x3F, 0xE0};
    ExpandPalette4RowTo24(nibbles, nibbles, 5, palette);
    const int indices4[] = {1, 2, 3, 15, 14};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(nibbles[3 * x + 1], indices4[x] * 2) << x;

    uint8_t packed[5] = {0x12, 0x3F, 0xE0};
    ExpandIndex4RowTo8(packed, packed, 5);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(packed[x], indices4[x]) << x;
}

TEST_F(GeneralConverter, ColourOneBitFrom24IsBlackAndWhite)
{
    CDIBPtr source = Rgb(10, 3, {255, 255, 255});
    SetPixel(source, 9, 0, {0, 0, 0});
    CDIBPtr result = ConvertDIBFormatGeneral(source, 129, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    // Code 129 was requested, but the palette holds just black and white. That counts as grey, so
    // the bitmap reports 65.
    EXPECT_EQ(result->GetFormat(), 65);
    ASSERT_EQ(result->GetPaletteSize(), 2u);
    EXPECT_EQ(result->GetPalette()[0].rgbRed, 0);
    EXPECT_EQ(result->GetPalette()[1].rgbRed, 255);
    // Ten pixels: the second byte holds pixels 8 and 9 in its two high bits, 0 below.
    EXPECT_EQ(RowBytes(result, 0)[0], 0xFF);
    EXPECT_EQ(RowBytes(result, 0)[1], 0x80);
    EXPECT_EQ(RowBytes(result, 1)[1], 0xC0);
}

TEST_F(GeneralConverter, FourBitRowsEndWithAClearLowNibble)
{
    CDIBPtr source = Rgb(5, 2, {255, 255, 255});
    CDIBPtr result = ConvertDIBFormatGeneral(source, 68, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetFormat(), 68);
    ASSERT_EQ(result->GetPaletteSize(), 16u);
    // The default 16-entry ramp rises by 17, so that entry 15 lands exactly on 255 and white maps
    // to index 15.
    EXPECT_EQ(result->GetPalette()[1].rgbGreen, 17);
    const std::vector<uint8_t> row = RowBytes(result, 1);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0xF0);
}

TEST_F(GeneralConverter, OneBitToFourBitKeepsTheTwoEntries)
{
    // 200 is deliberately not a value of the default ramp. Had the converter built its own
    // palette, entry 1 would read 17 here.
    const RGBQUAD palette[2] = {Quad(0, 0, 0), Quad(200, 200, 200)};
    CDIBPtr source = Make(5, 1, 1, 2, palette);
    ASSERT_EQ(source->GetFormat(), 65);
    RowOf(source, 0)[0] = 0xA8;  // 1 0 1 0 1
    CDIBPtr result = ConvertDIBFormatGeneral(source, 68, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetPaletteSize(), 2u);
    EXPECT_EQ(result->GetPalette()[1].rgbBlue, 200);
    const std::vector<uint8_t> row = RowBytes(result, 0);
    // The pixels 1 0 1 0 1 are packed as nibble pairs: (1, 0), (1, 0), and a last 1 with a clear
    // nibble after it.
    EXPECT_EQ(row[0], 0x10);
    EXPECT_EQ(row[1], 0x10);
    EXPECT_EQ(row[2], 0x10);
}

TEST_F(GeneralConverter, SameDepthWithAPaletteIsACopy)
{
    CDIBPtr source = Make(7, 3, 4);  // grey ramp 0, 17 ...
    // With seven pixels, 9 is the last one and C lies in the unused nibble. The row comparison
    // below thus expects the whole byte to be copied, not just the pixels.
    RowOf(source, 2)[3] = 0x9C;
    // These entries are black, so entry 15 would read 0 if the given palette were used.
    const RGBQUAD other[16] = {};
    CDIBPtr result = ConvertDIBFormatGeneral(source, 68, nullptr, nullptr, other, 16);
    ASSERT_FALSE(result.IsNull());
    EXPECT_FALSE(result == source);
    EXPECT_EQ(result->GetFormat(), 68);
    EXPECT_EQ(result->GetPalette()[15].rgbRed, 255);  // the source palette, not the given one
    EXPECT_EQ(RowBytes(result, 2), RowBytes(source, 2));
}

TEST_F(GeneralConverter, GreyEightLevels)
{
    struct Case { Pixel bgr; uint8_t grey; };
    // The sum is cut off and not rounded: green is 601 x 255 = 153255, and >> 10 gives 149. Adding
    // 512 first, as DesaturateInPlace does, would give 150.
    const Case cases[] = {{{255, 255, 255}, 255}, {{0, 255, 0}, 149}, {{0, 0, 255}, 76}, {{255, 0, 0}, 29}, {{0, 0, 0}, 0}};
    CDIBPtr source = Make(5, 2, 24);
    for (int x = 0; x < 5; ++x)
        SetPixel(source, x, 1, cases[x].bgr);
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(source, 72, &ProgressLog::Callback, &log);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetFormat(), 72);
    // The counts are written out in full and not left at 0, which a bitmap header would also take
    // to mean 256.
    EXPECT_EQ(result->GetHeader()->biClrUsed, 256u);
    EXPECT_EQ(result->GetHeader()->biClrImportant, 256u);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(GetPixel(result, x, 1), Pixel({cases[x].grey})) << x;
    EXPECT_EQ(log.calls, Schedule(0, 2, 2));
}

TEST_F(GeneralConverter, GreyEightThroughSourcePalettes)
{
    // Quad takes blue first, so the entries are red, green, blue and white. The grey result must
    // come from these colours and not from the indices 0 to 3.
    const RGBQUAD colours[4] = {Quad(0, 0, 255), Quad(0, 255, 0), Quad(255, 0, 0), Quad(255, 255, 255)};
    CDIBPtr four = Make(4, 1, 4, 4, colours);
    ASSERT_EQ(four->GetFormat(), 132);
    RowOf(four, 0)[0] = 0x01;
    RowOf(four, 0)[1] = 0x23;
    CDIBPtr result = ConvertDIBFormatGeneral(four, 72, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    const uint8_t expected[] = {76, 149, 29, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(result, x, 0), Pixel({expected[x]})) << x;

    CDIBPtr words = Make(2, 1, 16);
    ASSERT_EQ(words->GetFormat(), 37);
    // The channels are widened to 8 bits before weighting, so 5-5-5 white yields 248 and never
    // reaches 255.
    SetPixel(words, 0, 0, Words({0x7FFF}));
    SetPixel(words, 1, 0, Words({0x7C00}));
    CDIBPtr fromWords = ConvertDIBFormatGeneral(words, 72, nullptr, nullptr);
    EXPECT_EQ(GetPixel(fromWords, 0, 0), Pixel({248}));  // (1024 x 248) >> 10
    EXPECT_EQ(GetPixel(fromWords, 1, 0), Pixel({74}));   // (306 x 248) >> 10
}

TEST_F(GeneralConverter, From555To24)
{
    // Twelve rows are enough for a second report at row 10. The pixels set lie at both ends of the
    // last row, where a wrong stride would show first.
    CDIBPtr source = Make(23, 12, 16);
    SetPixel(source, 0, 11, Words({0x7FFF}));
    SetPixel(source, 22, 11, Words({0x7C00}));
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(source, 40, &ProgressLog::Callback, &log);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(GetPixel(result, 0, 11), Pixel({248, 248, 248}));
    EXPECT_EQ(GetPixel(result, 22, 11), Pixel({0, 0, 248}));
    // Every tenth row only.
    EXPECT_EQ(log.calls, Schedule(0, 12, 12, 0, 10));
}

TEST_F(GeneralConverter, ColourEightTwoPassProgressAndCancel)
{
    const int height = 6;
    CDIBPtr source = Make(9, height, 24);
    // Blue depends on the column and green on the row while red is constant, which makes 54
    // different colours.
    for (int32_t r = 0; r < height; ++r)
        for (int32_t x = 0; x < 9; ++x)
            SetPixel(source, x, r, {static_cast<uint8_t>(x * 28), static_cast<uint8_t>(r * 40), 100});
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(source, 136, &ProgressLog::Callback, &log);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetFormat(), 136);
    // Both passes share one scale of twice the height. The first counts from 0 and the second from
    // 6, out of 12.
    EXPECT_EQ(log.calls, Concat(Schedule(0, height, 2 * height), Schedule(0, height, 2 * height, height)));
    // A colour per histogram cell at most: 9 blue cells x 6 green cells.
    EXPECT_LE(result->GetPaletteSize(), 54u);
    EXPECT_EQ(result->GetHeader()->biClrUsed, result->GetPaletteSize());

    ProgressLog cancel;
    // The third call falls in the first pass, before any pixel has been mapped.
    cancel.cancelAt = 2;
    EXPECT_TRUE(ConvertDIBFormatGeneral(source, 136, &ProgressLog::Callback, &cancel).IsNull());
    EXPECT_EQ(cancel.calls.size(), 3u);
}

TEST_F(GeneralConverter, ColourEightOntoAGivenPalette)
{
    // Pixels go to the closest entry: (0, 0, 250) to the red entry 1 and (250, 250, 250) to the
    // white entry 2. The pixels left unset are black and take entry 0.
    RGBQUAD palette[3] = {Quad(0, 0, 0), Quad(0, 0, 255), Quad(255, 255, 255)};
    CDIBPtr source = Make(4, 2, 24);
    SetPixel(source, 0, 0, {0, 0, 250});
    SetPixel(source, 1, 0, {250, 250, 250});
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(source, 136, &ProgressLog::Callback, &log, palette, 3);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetHeader()->biClrUsed, 3u);
    EXPECT_EQ(result->GetFormat(), 136);
    EXPECT_EQ(GetPixel(result, 0, 0), Pixel({1}));
    EXPECT_EQ(GetPixel(result, 1, 0), Pixel({2}));
    EXPECT_EQ(GetPixel(result, 3, 1), Pixel({0}));
    // A given palette makes the first pass unnecessary, but the scale stays the same, so the
    // reports start halfway at 2 out of 4.
    EXPECT_EQ(log.calls, Schedule(0, 2, 4, 2));

    // A given palette that is all grey gives the grey code.
    RGBQUAD greys[2] = {Quad(0, 0, 0), Quad(90, 90, 90)};
    CDIBPtr grey = ConvertDIBFormatGeneral(source, 136, nullptr, nullptr, greys, 2);
    ASSERT_FALSE(grey.IsNull());
    EXPECT_EQ(grey->GetFormat(), 72);
    EXPECT_EQ(grey->GetPaletteSize(), 2u);
}

TEST_F(GeneralConverter, ColourFourWithFewerEntries)
{
    CDIBPtr source = Make(16, 16, 24);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t x = 0; x < 16; ++x)
            SetPixel(source, x, r, {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(r * 16), static_cast<uint8_t>(x * r)});
    // A count without a palette limits how many colours are generated, here to 8 of the 16 that
    // fit in 4 bits.
    CDIBPtr result = ConvertDIBFormatGeneral(source, 132, nullptr, nullptr, nullptr, 8);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetBitCount(), 4);
    EXPECT_LE(result->GetPaletteSize(), 8u);
    EXPECT_GE(result->GetPaletteSize(), 2u);
    for (int32_t r = 0; r < 16; ++r)
        for (uint8_t byte : RowBytes(result, r)) {
            // Sixteen pixels fill 8 bytes with no padding, so both nibbles of each byte are real
            // pixels. An index at or above the palette size would point past the entries.
            EXPECT_LT(byte >> 4, static_cast<int>(result->GetPaletteSize()));
            EXPECT_LT(byte & 15, static_cast<int>(result->GetPaletteSize()));
        }
}

TEST_F(GeneralConverter, ColourFourTwoPassesAndEntryCountsBeyondTheDepth)
{
    const int height = 16;
    // The 256 pixels all differ in colour, so there are more than enough to fill the 16 entries.
    CDIBPtr source = Make(16, height, 24);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t x = 0; x < 16; ++x)
            SetPixel(source, x, r, {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(r * 16), 200});
    ProgressLog log;
    // More entries than 4 bits can index: the depth's 16.
    CDIBPtr result = ConvertDIBFormatGeneral(source, 132, &ProgressLog::Callback, &log, nullptr, 100);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetPaletteSize(), 16u);
    EXPECT_EQ(log.calls, Concat(Schedule(0, height, 2 * height), Schedule(0, height, 2 * height, height)));

    // A cancel in the mapping pass gives nothing either.
    ProgressLog cancel;
    // Index 19 lies past the 16 calls of the first pass, in the fourth row of the second. Twenty
    // calls are then logged.
    cancel.cancelAt = height + 3;
    EXPECT_TRUE(ConvertDIBFormatGeneral(source, 132, &ProgressLog::Callback, &cancel).IsNull());
    EXPECT_EQ(cancel.calls.size(), static_cast<size_t>(height + 4));
}

TEST_F(GeneralConverter, PaletteSourcesToColourEight)
{
    const RGBQUAD two[2] = {Quad(1, 2, 3), Quad(200, 100, 50)};
    // The source palette can be taken over as it is, so one pass is enough and the scale is the
    // plain row count.
    CDIBPtr one = Make(9, 1, 1, 2, two);
    RowOf(one, 0)[0] = 0x81;
    RowOf(one, 0)[1] = 0x80;
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(one, 136, &ProgressLog::Callback, &log);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetPaletteSize(), 2u);
    EXPECT_EQ(result->GetPalette()[1].rgbBlue, 200);
    const uint8_t expected[9] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(GetPixel(result, x, 0), Pixel({expected[x]})) << x;
    EXPECT_EQ(log.calls, Schedule(0, 1, 1));

    // 72 to 136 without a palette copies palette and bits: the result stays grey.
    CDIBPtr eight = Make(3, 2, 8);
    SetPixel(eight, 2, 1, {0x42});
    ProgressLog none;
    CDIBPtr copy = ConvertDIBFormatGeneral(eight, 136, &ProgressLog::Callback, &none, nullptr, 0);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_FALSE(copy == eight);
    EXPECT_EQ(copy->GetFormat(), 72);
    EXPECT_EQ(RowBytes(copy, 1), RowBytes(eight, 1));
    // This copy bypasses the row loop that reports progress, so a callback is neither informed nor
    // able to cancel.
    EXPECT_TRUE(none.calls.empty());
    // From 72 to 136 a given palette is applied, unlike the 4-bit copy above, which ignores it.
    // With a single entry, even the value 0x42 has to map to index 0.
    const RGBQUAD coloured[1] = {Quad(1, 2, 3)};
    CDIBPtr mapped = ConvertDIBFormatGeneral(eight, 136, nullptr, nullptr, coloured, 1);
    ASSERT_FALSE(mapped.IsNull());
    EXPECT_EQ(mapped->GetFormat(), 136);
    EXPECT_EQ(GetPixel(mapped, 2, 1), Pixel({0}));
}

TEST_F(GeneralConverter, To555)
{
    CDIBPtr source = Rgb(6, 9, {255, 255, 255});
    ProgressLog log;
    CDIBPtr result = ConvertDIBFormatGeneral(source, 37, &ProgressLog::Callback, &log);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetFormat(), 37);
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(GetPixel(result, x, r), Words({0x7FFF}));
    EXPECT_EQ(log.calls, Schedule(0, 9, 9));

    // 5-5-5 to 5-5-5 with a palette given is a plain copy.
    SetPixel(result, 1, 1, Words({0x1234}));
    const RGBQUAD unused[1] = {};
    // No new bitmap is made here, unlike the palette copies above. A caller that writes through
    // the returned handle also changes the source.
    CDIBPtr copy = ConvertDIBFormatGeneral(result, 37, nullptr, nullptr, unused, 1);
    EXPECT_TRUE(copy == result);  // more than 8 bits: the same bitmap
}

TEST_F(GeneralConverter, UnknownTargetsAndSourcesGiveNothing)
{
    CDIBPtr rgb = Make(2, 2, 24);
    EXPECT_TRUE(ConvertDIBFormatGeneral(rgb, 48, nullptr, nullptr).IsNull());
    EXPECT_TRUE(ConvertDIBFormatGeneral(rgb, 0, nullptr, nullptr).IsNull());
    // Whether a conversion exists depends on the pair: 24-bit input is fine elsewhere but has no
    // path to these codes, and 32-bit input below is refused for 72 yet accepted for 40.
    EXPECT_TRUE(ConvertDIBFormatGeneral(rgb, 41, nullptr, nullptr).IsNull());
    CDIBPtr deep = Make(2, 2, 64);
    EXPECT_TRUE(ConvertDIBFormatGeneral(deep, 72, nullptr, nullptr).IsNull());
    CDIBPtr bgra = Make(2, 2, 32);
    EXPECT_TRUE(ConvertDIBFormatGeneral(bgra, 72, nullptr, nullptr).IsNull());
    EXPECT_FALSE(ConvertDIBFormatGeneral(bgra, 40, nullptr, nullptr).IsNull());
    EXPECT_TRUE(ConvertDIBFormatGeneral(CDIBPtr(), 40, nullptr, nullptr).IsNull());
}

}  // namespace
