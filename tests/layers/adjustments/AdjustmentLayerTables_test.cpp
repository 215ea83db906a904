// The tables built from adjustment settings: the posterize steps, the colour table's bitmap
// layout, and the wide-string formatting of the legacy keys.
#include "imaging/layers/adjustments/AdjustmentLayerTables.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"

namespace {

// The table a posterize with these steps holds: value steps[j].second from entry steps[j].first on,
// 1.0 at entry 99.
std::array<float, 100> Steps(std::initializer_list<std::pair<size_t, float>> steps)
{
    // Entries start at 0.0, and each step writes from its start through entry 98, so a later step
    // overwrites the tail of the one before. Steps must be listed in ascending order: {0, 0.0},
    // {51, 0.5} leaves 0.0 in 0 to 50 and 0.5 in 51 to 98.
    std::array<float, 100> table{};
    for (auto step : steps) {
        for (size_t i = step.first; i < 99; ++i)
            table[i] = step.second;
    }
    table[99] = 1.0f;
    return table;
}

TEST(PosterizeTable, StepsWhereTheLevelsThresholdsPass)
{
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(Steps({{0, 0.0f}}), BuildPosterizeTable(2));
    EXPECT_EQ(Steps({{0, 0.0f}, {51, 0.5f}}), BuildPosterizeTable(3));
    EXPECT_EQ(Steps({{0, 0.0f}, {34, third}, {67, 2.0f * third}}), BuildPosterizeTable(4));
    EXPECT_EQ(Steps({{0, 0.0f}, {26, 0.25f}, {51, 0.5f}, {76, 0.75f}}), BuildPosterizeTable(5));
    // With 100 levels entry i holds (i - 1)/99, so entries 0 and 1 are both zero. Entry 98 holds
    // 97/99 and entry 99 jumps to 1.0, which means 98/99 does not occur.
    const std::array<float, 100> hundred = BuildPosterizeTable(100);
    const float step = 1.0f / 99.0f;
    EXPECT_EQ(0.0f, hundred[0]);
    EXPECT_EQ(0.0f, hundred[1]);
    // The comparison is exact, so the expected value is a multiple of the rounded step; dividing
    // (i - 1) by 99 directly could differ in the last bit.
    for (size_t i = 2; i < 99; ++i)
        EXPECT_EQ(static_cast<float>(i - 1) * step, hundred[i]) << i;
    EXPECT_EQ(1.0f, hundred[99]);
}

TEST(PosterizeTable, FewerThanTwoLevelsCountAsTwo)
{
    // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int
    // literal.
    for (int32_t levels : {1, 0, -5, -2147483647 - 1})
        EXPECT_EQ(BuildPosterizeTable(2), BuildPosterizeTable(levels)) << levels;
}

TEST(ColorLUTLayout, EdgesAndTheirTileGrids)
{
    // Data of exactly 3 x edge^3 floats renders the table; every other case the identity of 16.
    auto cube = [](size_t edge) { return 3 * edge * edge * edge; };
    // The grid is the edge's square root rounded up, by as many rows as the slices need: 33 slices
    // give 6 columns and 6 rows, 17 give 5 and 4. Extents 1 and 257 come with a matching float
    // count and still yield the identity, so the extent's range matters as well as the count.
    const struct {
        int32_t extent;
        size_t floats;
        UINT32 edge, across, down;
        bool identity;
    } cases[] = {{0, 0, 16, 4, 4, true},
                 {16, cube(16), 16, 4, 4, false},
                 {33, cube(33), 33, 6, 6, false},
                 {17, cube(17), 17, 5, 4, false},
                 {2, cube(2), 2, 2, 1, false},
                 {65, cube(65), 65, 9, 8, false},
                 {256, cube(256), 256, 16, 16, false},
                 {2, cube(2) - 1, 16, 4, 4, true},
                 {33, cube(33) - 1, 16, 4, 4, true},
                 {1, 3, 16, 4, 4, true},
                 {257, cube(257), 16, 4, 4, true},
                 {-1, 100, 16, 4, 4, true},
                 {-2147483647 - 1, 100, 16, 4, 4, true},
                 {2147483647, 0, 16, 4, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent << " with " << c.floats << " floats");
        const ColorLUTLayout layout = GetColorLUTLayout(c.extent, c.floats);
        EXPECT_EQ(c.edge, layout.edge);
        EXPECT_EQ(c.across, layout.grid.columns);
        EXPECT_EQ(c.down, layout.grid.rows);
        EXPECT_EQ(c.identity, layout.identity);
    }
}

TEST(FormatWString, TextsUpToTheLastBufferAreKeptWhole)
{
    for (size_t length : {size_t{0} + 1, size_t{2047}, size_t{2048}, size_t{6143}, size_t{6144}, size_t{43007}}) {
        const std::wstring text(length, L'k');
        // The old content shows that the result replaces the target and is not appended to it.
        std::wstring target = L"old";
        FormatWString(target, L"%s", text.c_str());
        EXPECT_EQ(text, target) << length;
    }
    std::wstring key;
    FormatWString(key, L"BlueNodesX%d", 12);
    EXPECT_EQ(L"BlueNodesX12", key);
}

TEST(FormatWString, ALongerTextIsCutAndAnEmptyOneKeepsTheTarget)
{
    std::wstring text(50000, L'a');
    // The marker sits at the last index that survives, so the size and the final character
    // together show that the cut keeps the first 43007 characters.
    text[43006] = L'z';
    std::wstring target;
    FormatWString(target, L"%s", text.c_str());
    EXPECT_EQ(43007u, target.size());
    EXPECT_EQ(L'z', target.back());

    // An empty result leaves the target alone, whether it comes from an argument or from the
    // format itself, so this function cannot be used to clear a string.
    target = L"kept";
    FormatWString(target, L"%s", L"");
    EXPECT_EQ(L"kept", target);
    FormatWString(target, L"");
    EXPECT_EQ(L"kept", target);
}

}  // namespace
