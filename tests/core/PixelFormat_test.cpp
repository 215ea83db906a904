/*
 * Builds bitmap headers in plain byte buffers, each with its colour table right behind it, and
 * compares what the header functions read from them with tables of expected results. The format
 * code, row stride and palette size are checked on these raw headers. The greyscale test instead
 * lets BuildDIBHeader fill a CDIB and asks the object.
 */
#include "core/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DIB.h"

namespace {

// A header followed by its colour table, as a bitmap carries it.
std::vector<uint8_t> Header(uint16_t bitCount, DWORD compression, std::vector<RGBQUAD> table = {}, DWORD clrUsed = 0,
                            LONG width = 4)
{
    // One zeroed entry more than the table needs, so even an empty table leaves four readable
    // bytes behind the header: 44 bytes in all.
    std::vector<uint8_t> bytes(40 + 4 * (table.size() + 1));
    BITMAPINFOHEADER header{40, width, 4, 1, bitCount, compression, 0, 0, 0, clrUsed, 0};
    std::memcpy(bytes.data(), &header, 40);
    std::memcpy(bytes.data() + 40, table.data(), 4 * table.size());
    return bytes;
}

// The pointer looks into the vector and is valid only as long as it lives. A temporary passed here
// lasts until the end of the full expression, which covers the call that reads it.
const BITMAPINFOHEADER* AsHeader(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
}

std::vector<RGBQUAD> Greys(int count, int step)
{
    std::vector<RGBQUAD> table;
    for (int i = 0; i < count; ++i) {
        // Levels wrap at 256: with step 37, entry 7 is 259 & 0xFF = 3, so the greys do not rise
        // steadily.
        BYTE level = static_cast<BYTE>((i * step) & 0xFF);
        table.push_back(RGBQUAD{level, level, level, static_cast<BYTE>(i)});
    }
    return table;
}

TEST(PixelFormatFromHeader, Codes)
{
    std::vector<RGBQUAD> scrambled = Greys(256, 37);  // all grey, but no ramp
    // RGBQUAD stores blue, green, red, reserved, so the second entry is pure red.
    std::vector<RGBQUAD> blackAndRed = {{0, 0, 0, 0}, {0, 0, 255, 0}};
    std::vector<RGBQUAD> oneColour = Greys(16, 17);
    // Only the last of the 16 entries is not grey, so a scan that ends early would miss it.
    oneColour[15].rgbGreen = 3;
    struct Case { const char* name; std::vector<uint8_t> header; int32_t code; };
    const Case cases[] = {
        {"16-bit grey", Header(16, kCompressionGray16), 80},
        {"grey flag wins over the bit count", Header(8, kCompressionGray16, Greys(256, 1)), 80},
        {"16-bit 5-5-5", Header(16, BI_RGB), 37},
        {"16-bit bitfields", Header(16, BI_BITFIELDS), 37},
        {"24-bit", Header(24, BI_RGB), 40},
        {"32-bit", Header(32, kCompressionBGRA32), 296},
        {"32-bit BI_RGB", Header(32, BI_RGB), 296},
        {"64-bit", Header(64, kCompressionRGBA64), 48},
        {"8-bit grey without a ramp", Header(8, BI_RGB, scrambled), 72},
        {"4-bit with one colour", Header(4, BI_RGB, oneColour), 132},
        {"1-bit black and red", Header(1, BI_RGB, blackAndRed), 129},
        {"1-bit black and white", Header(1, BI_RGB, {{0, 0, 0, 0}, {255, 255, 255, 0}}), 65},
        {"8-bit with two used entries", Header(8, BI_RGB, {{9, 9, 9, 0}, {1, 1, 1, 0}}, 2), 72},
        {"2-bit", Header(2, BI_RGB, Greys(4, 85)), 0},
        {"48-bit", Header(48, kCompressionRGBA64), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFormatFromHeader(AsHeader(c.header)), c.code) << c.name;
}

TEST(GetHeaderRowStride, ThirtyTwoBitRowsAreSixteenByteAligned)
{
    struct Case { uint16_t bitCount; LONG width; uint64_t stride; };
    // Five 32-bit pixels take 20 bytes and round up to 32, while three 64-bit pixels stay at 24:
    // other depths round to 4 bytes only.
    const Case cases[] = {{32, 5, 32}, {32, 4, 16}, {24, 5, 16}, {1, 33, 8}, {4, 3, 4}, {16, 3, 8}, {64, 3, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(GetHeaderRowStride(AsHeader(Header(c.bitCount, BI_RGB, {}, 0, c.width))), c.stride)
            << c.bitCount << " bpp, width " << c.width;
}

TEST(GetDIBPaletteEntryCount, CapsAndDefaults)
{
    // A stated count is capped at 256. A count of 0 means the full palette up to 8 bits, and none
    // at 24 bits.
    EXPECT_EQ(GetDIBPaletteEntryCount(AsHeader(Header(8, BI_RGB, {}, 300))), 256u);
    EXPECT_EQ(GetDIBPaletteEntryCount(AsHeader(Header(8, BI_RGB, {}, 0))), 256u);
    EXPECT_EQ(GetDIBPaletteEntryCount(AsHeader(Header(4, BI_RGB, {}, 0))), 16u);
    EXPECT_EQ(GetDIBPaletteEntryCount(AsHeader(Header(24, BI_RGB, {}, 0))), 0u);
    EXPECT_EQ(GetDIBPaletteEntryCount(AsHeader(Header(24, BI_RGB, {}, 7))), 7u);
}

TEST(BitmapGrayscale, FollowsTheHeader)
{
    struct Case { uint16_t bitCount; bool gray16; uint32_t entries; bool expected; };
    RGBQUAD colour[2] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
    const Case cases[] = {{16, true, 0, true}, {16, false, 0, false}, {8, false, 0, true},
                          {1, false, 2, false}, {24, false, 0, false}, {64, true, 0, false}};
    for (const Case& c : cases) {
        CDIB dib;
        BuildDIBHeader(dib, 2, 2, c.bitCount, c.entries, c.entries ? colour : nullptr, c.gray16);
        dib.UpdateFromHeader();
        EXPECT_EQ(dib.IsGrayscale(), c.expected) << c.bitCount << (c.gray16 ? " grey" : "");
    }
}

}  // namespace
