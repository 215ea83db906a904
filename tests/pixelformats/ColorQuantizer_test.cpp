#include "core/ColorQuantizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> GreyRow(int width, uint8_t level)
{
    return std::vector<uint8_t>(static_cast<size_t>(width) * 3, level);
}

TEST(CRangeLimitTable, Segments)
{
    CRangeLimitTable table;
    struct Case { int index; int value; };
    const Case cases[] = {{-256, 0}, {-1, 0}, {0, 0}, {200, 200}, {255, 255}, {256, 255}, {639, 255},
                          {640, 0}, {1023, 0}, {1024, 0}, {1100, 76}, {1151, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(table[c.index], c.value) << c.index;
}

TEST(CColorCubeQuantizer, CubeLevels)
{
    struct Case { int count; int blue, green, red, colours; };
    const Case cases[] = {
        {240, 5, 8, 6, 240},
        {256, 6, 7, 6, 252},
        {8, 2, 2, 2, 8},
        {16, 2, 3, 2, 12},   // one pass only: green grows, red does not fit, the pass stops
        {27, 3, 3, 3, 27},
        {100, 4, 5, 5, 100},  // 64 -> green 80 -> red 100 -> blue 125 does not fit
    };
    for (const Case& c : cases) {
        CColorCubeQuantizer q;
        ASSERT_TRUE(q.Init(c.count, CColorCubeQuantizer::kNoDither, 4, 24, nullptr)) << c.count;
        EXPECT_EQ(q.GetLevels(0), c.blue) << c.count;
        EXPECT_EQ(q.GetLevels(1), c.green) << c.count;
        EXPECT_EQ(q.GetLevels(2), c.red) << c.count;
        EXPECT_EQ(q.GetColorCount(), c.colours) << c.count;
    }
    // Fewer than 8 colours cannot give two levels per component.
    CColorCubeQuantizer q;
    EXPECT_FALSE(q.Init(7, CColorCubeQuantizer::kNoDither, 4, 24, nullptr));
    EXPECT_FALSE(q.Init(2, CColorCubeQuantizer::kOrdered, 4, 24, nullptr));
}

TEST(CColorCubeQuantizer, PaletteOf256HasBlueMostSignificant)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(256, CColorCubeQuantizer::kNoDither, 4, 24, nullptr));
    RGBQUAD palette[256] = {};
    for (RGBQUAD& p : palette)
        p = RGBQUAD{1, 2, 3, 4};
    ASSERT_EQ(q.GetPalette(palette), 252);
    // Levels of 6 are 0, 51, 102 ...; of 7: 0, 43, 85, 128, 170, 213, 255.
    EXPECT_EQ(palette[0].rgbBlue, 0);
    EXPECT_EQ(palette[1].rgbRed, 51);             // red is the least significant
    EXPECT_EQ(palette[6].rgbGreen, 43);           // green block 6
    EXPECT_EQ(palette[6 * 7 * 3].rgbBlue, 153);   // blue block 42
    EXPECT_EQ(palette[251].rgbBlue, 255);
    EXPECT_EQ(palette[251].rgbGreen, 255);
    EXPECT_EQ(palette[251].rgbRed, 255);
    EXPECT_EQ(palette[251].rgbReserved, 0);
    EXPECT_EQ(palette[252].rgbBlue, 1);  // beyond the cube nothing is written
    EXPECT_EQ(palette[255].rgbReserved, 4);
}

TEST(CColorCubeQuantizer, NoDitherPicksTheNearestLevel)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(240, CColorCubeQuantizer::kNoDither, 3, 24, nullptr));
    // Blue 5 levels (block 48), green 8 (block 6), red 6 (block 1).
    // Blue bounds of 5 levels: 32, 96, 159, 223; green of 8: 18, 55, 91, 128 ...; red of 6: 26, 77 ...
    const uint8_t row[] = {32, 18, 26, 33, 19, 27, 255, 255, 255};
    uint8_t out[3] = {};
    q.MapRow(row, out, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 48 + 6 + 1);
    EXPECT_EQ(out[2], 239);
}

TEST(CColorCubeQuantizer, WhiteMapsToTheLastColourInEveryMode)
{
    const int width = 19;
    std::vector<uint8_t> white = GreyRow(width, 255);
    for (int count : {240, 256, 8, 64}) {
        for (int mode : {0, 1, 2}) {
            CColorCubeQuantizer q;
            ASSERT_TRUE(q.Init(count, mode, width, 24, nullptr));
            const int last = q.GetColorCount() - 1;
            for (int row = 0; row < 9; ++row) {
                std::vector<uint8_t> out(width, 0);
                q.MapRow(white.data(), out.data(), row, 0, width - 1);
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(out[x], last) << "count " << count << " mode " << mode << " row " << row << " x " << x;
            }
        }
    }
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(65536, CColorCubeQuantizer::kOrdered555, width, 24, nullptr));
    for (int row = 0; row < 8; ++row) {
        std::vector<uint16_t> out(width, 0);
        q.MapRow(white.data(), reinterpret_cast<uint8_t*>(out.data()), row, 0, -1);
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(out[x], 0x7FFF) << row << " " << x;
    }
}

TEST(CColorCubeQuantizer, DitherMatrices)
{
    const int bayerRow0[] = {0, 32, 8, 40, 2, 34, 10, 42};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(0, 0, c), bayerRow0[c]);
    // The Bayer matrix holds each value 0..63 once.
    std::vector<int> seen(64, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ++seen[CColorCubeQuantizer::DitherMatrixValue(0, r, c)];
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(seen[v], 1) << v;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(1, r, c), CColorCubeQuantizer::DitherMatrixValue(0, (r + 5) % 8, c));
    EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(2, 0, 0), 44);
    EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(2, 7, 6), 0);
    EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(2, 6, 7), 26);
}

TEST(CColorCubeQuantizer, OrderedTablesOffsetTheInput)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(8, CColorCubeQuantizer::kOrdered, 8, 24, nullptr));
    // Two levels per component: the threshold 128 is moved by (16575 - 510 d) / 130.
    // Cell 0: blue d = 0 -> offset 127; so blue 1 is already the upper level (block 4).
    EXPECT_EQ(q.GetDitherEntry(0, 0, 0), 0);
    EXPECT_EQ(q.GetDitherEntry(0, 0, 2), 4);
    // Cell 3 (row 0, column 3): blue d = 40 -> offset (16575 - 20400) / 130 = -29 (toward zero).
    EXPECT_EQ(q.GetDitherEntry(3, 0, 157), 0);
    EXPECT_EQ(q.GetDitherEntry(3, 0, 158), 4);
    // Green (block 2) in cell 0 uses the rotated matrix: Bayer row 5, column 0 = 51.
    // offset (16575 - 26010) / 130 = -72: 200 is the last lower input.
    EXPECT_EQ(CColorCubeQuantizer::DitherMatrixValue(1, 0, 0), 51);
    EXPECT_EQ(q.GetDitherEntry(0, 1, 200), 0);
    EXPECT_EQ(q.GetDitherEntry(0, 1, 201), 2);
    // Red (block 1) in cell 0: third matrix 44 -> offset -45.
    EXPECT_EQ(q.GetDitherEntry(0, 2, 173), 0);
    EXPECT_EQ(q.GetDitherEntry(0, 2, 174), 1);

    // Mapping a grey of 128 follows the cells: row 2 uses cell row 2, column from first x.
    const std::vector<uint8_t> grey = GreyRow(8, 128);
    uint8_t out[8] = {};
    q.MapRow(grey.data(), out, 10, 2, 5);
    for (int x = 2; x <= 5; ++x) {
        const int cell = 2 * 8 + x;
        const int expected = q.GetDitherEntry(cell, 0, 128) + q.GetDitherEntry(cell, 1, 128) + q.GetDitherEntry(cell, 2, 128);
        EXPECT_EQ(out[x], expected) << x;
    }
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[6], 0);
}

TEST(CColorCubeQuantizer, Ordered555BlackLightsOnlyCellsWithValueZero)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(32878, CColorCubeQuantizer::kOrdered555, 8, 24, nullptr));
    const std::vector<uint8_t> black = GreyRow(8, 0);
    int nonZero = 0;
    for (int row = 0; row < 8; ++row) {
        uint16_t out[8] = {};
        q.MapRow(black.data(), reinterpret_cast<uint8_t*>(out), row, 0, -1);
        const int cellRow = (row + 1) % 8;
        for (int x = 0; x < 8; ++x) {
            // Red reads slot 0, green slot 1, blue slot 2.
            const int red = CColorCubeQuantizer::DitherMatrixValue(0, cellRow, x) == 0 ? 1 : 0;
            const int green = CColorCubeQuantizer::DitherMatrixValue(1, cellRow, x) == 0 ? 1 : 0;
            const int blue = CColorCubeQuantizer::DitherMatrixValue(2, cellRow, x) == 0 ? 1 : 0;
            EXPECT_EQ(out[x], (red << 10) | (green << 5) | blue) << row << " " << x;
            nonZero += out[x] != 0;
        }
    }
    EXPECT_EQ(nonZero, 3);
    // Row 7 uses cell row 0, where the Bayer value at column 0 is 0: red gets its lowest level.
    uint16_t out[8] = {};
    q.MapRow(black.data(), reinterpret_cast<uint8_t*>(out), 7, 0, -1);
    EXPECT_EQ(out[0], 1 << 10);
}

TEST(CColorCubeQuantizer, Ordered555To24WritesThreeBytes)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(65536, CColorCubeQuantizer::kOrdered555To24, 2, 24, nullptr));
    const uint8_t row[] = {255, 255, 255, 8, 16, 24};
    uint8_t out[6] = {};
    q.MapRow(row, out, 3, 0, -1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    // Multiples of 8 stay where they are unless the cell value is 0.
    EXPECT_EQ(out[3] % 8, 0);
    EXPECT_GE(out[3], 8);
    EXPECT_LE(out[3], 16);
}

TEST(CColorCubeQuantizer, TruncationTo555ObeysThePixelRange)
{
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(65536, CColorCubeQuantizer::kNoDither, 4, 24, nullptr));
    const uint8_t row[] = {255, 255, 255, 0, 0, 255, 7, 8, 250, 1, 2, 3};
    uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    q.MapRow(row, reinterpret_cast<uint8_t*>(out), 0, 1, 2);
    EXPECT_EQ(out[0], 0xAAAA);
    EXPECT_EQ(out[1], 0x7C00);
    EXPECT_EQ(out[2], (31 << 10) | (1 << 5) | 0);
    EXPECT_EQ(out[3], 0xAAAA);
}

TEST(CColorCubeQuantizer, FloydSteinbergWorkedRows)
{
    // Eight colours (0 or 255 per component), a grey of 100, two pixels a row.
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(8, CColorCubeQuantizer::kFloydSteinberg, 2, 24, nullptr));
    const std::vector<uint8_t> grey = GreyRow(2, 100);
    uint8_t out[2] = {};
    // Row 0, left to right: 100 -> 0 (error 100); 100 + 7/16 x 100 = 144 -> 255.
    q.MapRow(grey.data(), out, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 7);
    // Row 1, right to left: pixel 1 gets (-455 + 8) >> 4 = -28 -> 72 -> 0; pixel 0 gets
    // (7 x 72 + 167 + 8) >> 4 = 42 -> 142 -> 255.
    q.MapRow(grey.data(), out, 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[0], 7);
}

TEST(CColorCubeQuantizer, PaletteSourcesReadThroughThePalette)
{
    RGBQUAD palette[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};  // index 0 white, 1 black
    CColorCubeQuantizer q;
    ASSERT_TRUE(q.Init(8, CColorCubeQuantizer::kOrdered, 10, 1, palette, 2));
    const uint8_t row[] = {0x40, 0x00};  // pixel 1 black, the others white
    uint8_t out[10] = {};
    q.MapRow(row, out, 0, 0, 9);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(out[x], x == 1 ? 0 : 7) << x;

    // 5-5-5 words through the Floyd-Steinberg mapper.
    CColorCubeQuantizer fs;
    ASSERT_TRUE(fs.Init(8, CColorCubeQuantizer::kFloydSteinberg, 2, 16, nullptr));
    const uint16_t words[] = {0x7FFF, 0x001F};  // white, pure blue (248)
    uint8_t mapped[2] = {};
    fs.MapRow(reinterpret_cast<const uint8_t*>(words), mapped, 0);
    EXPECT_EQ(mapped[0], 7);
    EXPECT_EQ(mapped[1], 4);  // blue is the most significant component (block 4)
}

TEST(CColorCubeQuantizer, RefusesWhatItCannotRead)
{
    CColorCubeQuantizer q;
    EXPECT_FALSE(q.Init(240, CColorCubeQuantizer::kNoDither, 4, 16, nullptr));
    EXPECT_FALSE(q.Init(240, CColorCubeQuantizer::kOrdered, 4, 8, nullptr));  // 8 bits without palette
    EXPECT_FALSE(q.Init(240, CColorCubeQuantizer::kOrdered, 4, 32, nullptr));
    EXPECT_FALSE(q.Init(65536, CColorCubeQuantizer::kFloydSteinberg, 4, 24, nullptr));  // no cube
    EXPECT_FALSE(q.Init(240, 5, 4, 24, nullptr));
    EXPECT_FALSE(q.Init(240, CColorCubeQuantizer::kNoDither, 0, 24, nullptr));
}

// ---------------------------------------------------------------------------------------------

TEST(CMedianCutQuantizer, BlackAndWhiteSplitOnGreen)
{
    CMedianCutQuantizer q;
    ASSERT_TRUE(q.Init(2, 2));
    const uint8_t row[] = {0, 0, 0, 255, 255, 255};
    q.AddRow(row);
    q.SelectColors();
    RGBQUAD palette[2] = {};
    ASSERT_EQ(q.GetPalette(palette), 2);
    // Colours are the count-weighted cell centres.
    EXPECT_EQ(palette[0].rgbBlue, 4);
    EXPECT_EQ(palette[0].rgbGreen, 2);
    EXPECT_EQ(palette[0].rgbRed, 4);
    EXPECT_EQ(palette[1].rgbBlue, 252);
    EXPECT_EQ(palette[1].rgbGreen, 254);
    EXPECT_EQ(palette[1].rgbRed, 252);
    // The histogram is cleared for the inverse-map cache.
    EXPECT_EQ(q.GetCell(0, 0, 0), 0);
    uint8_t out[2] = {9, 9};
    q.MapRow(row, out, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(q.GetCell(0, 0, 0), 1);
    EXPECT_EQ(q.GetCell(31, 63, 31), 2);
    // One update box (4 x 8 x 4 cells) was filled around each pixel.
    EXPECT_EQ(q.GetCell(3, 7, 3), 1);
    EXPECT_EQ(q.GetCell(4, 0, 0), 0);
}

TEST(CMedianCutQuantizer, ColoursNeverExceedOccupiedCells)
{
    CMedianCutQuantizer q;
    ASSERT_TRUE(q.Init(236, 5));
    // Five pixels, four cells: 8 and 15 blue share a cell.
    const uint8_t row[] = {8, 0, 0, 15, 0, 0, 0, 200, 0, 0, 0, 200, 90, 90, 90};
    q.AddRow(row);
    q.AddRow(row);
    q.SelectColors();
    EXPECT_EQ(q.GetColorCount(), 4);
    RGBQUAD palette[236] = {};
    ASSERT_EQ(q.GetPalette(palette), 4);
    bool sawBlue = false;
    for (int i = 0; i < 4; ++i)
        if (palette[i].rgbBlue == 12 && palette[i].rgbGreen == 2 && palette[i].rgbRed == 4)
            sawBlue = true;
    EXPECT_TRUE(sawBlue);  // cell (1, 0, 0): centre 12, 2, 4
}

TEST(CMedianCutQuantizer, HistogramCellsStopAt65535)
{
    CMedianCutQuantizer q;
    ASSERT_TRUE(q.Init(4, 1000));
    const std::vector<uint8_t> row = GreyRow(1000, 17);
    for (int i = 0; i < 70; ++i)
        q.AddRow(row.data());
    EXPECT_EQ(q.GetCell(17 >> 3, 17 >> 2, 17 >> 3), 65535);
}

TEST(CMedianCutQuantizer, FixedPaletteWorkedRowsWithErrorLimit)
{
    const RGBQUAD blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Grey 100: 100 -> black, then 100 + limit(44) = 100 + 30 -> white; the next row runs right
    // to left.
    {
        CMedianCutQuantizer q;
        ASSERT_TRUE(q.Init(2, 2));
        q.SetPalette(blackWhite);
        const std::vector<uint8_t> grey = GreyRow(2, 100);
        uint8_t out[2] = {};
        q.MapRow(grey.data(), out, 2);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 1);
        q.MapRow(grey.data(), out, 2);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[0], 1);
    }
    // Grey 90: the carried error of 39 is limited to 27, so the second pixel stays black (an
    // unlimited error would give 129, which is nearer white).
    {
        CMedianCutQuantizer q;
        ASSERT_TRUE(q.Init(2, 2));
        q.SetPalette(blackWhite);
        const std::vector<uint8_t> grey = GreyRow(2, 90);
        uint8_t out[2] = {};
        q.MapRow(grey.data(), out, 2);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        q.MapRow(grey.data(), out, 2);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
    }
}

TEST(CMedianCutQuantizer, DitheredGreyAveragesToItsLevel)
{
    // Grey 128 between the palette levels 85 and 170 is spread over both.
    const int width = 64;
    const RGBQUAD levels[4] = {{0, 0, 0, 0}, {85, 85, 85, 0}, {170, 170, 170, 0}, {255, 255, 255, 0}};
    CMedianCutQuantizer q;
    ASSERT_TRUE(q.Init(4, width));
    q.SetPalette(levels);
    const std::vector<uint8_t> grey = GreyRow(width, 128);
    int64_t sum = 0;
    int seen[4] = {};
    std::vector<uint8_t> out(width);
    for (int row = 0; row < 64; ++row) {
        q.MapRow(grey.data(), out.data(), width);
        for (uint8_t v : out) {
            ASSERT_LT(v, 4);
            sum += levels[v].rgbGreen;
            ++seen[v];
        }
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[3], 0);
    EXPECT_GT(seen[1], width * 64 / 3);
    EXPECT_GT(seen[2], width * 64 / 3);
    EXPECT_NEAR(sum / double(width * 64), 128.0, 2.0);
}

TEST(CMedianCutQuantizer, RefusesBadCounts)
{
    CMedianCutQuantizer q;
    EXPECT_FALSE(q.Init(0, 4));
    EXPECT_FALSE(q.Init(257, 4));
    EXPECT_FALSE(q.Init(16, 0));
    EXPECT_TRUE(q.Init(256, 4));
}

}  // namespace
