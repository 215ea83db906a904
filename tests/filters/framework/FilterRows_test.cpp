// The new-bitmap helpers of the pixel filters: a bitmap like a source, also for overwrite, and the
// padding a writer of such a bitmap clears.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/DIBMemory.h"
#include "imaging/filters/framework/FilterRows.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

TEST(FilterRows, ABitmapLikeTheSourceForOverwriteHasItsShapeAndPalette)
{
    InitDIBFactory();
    RGBQUAD palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(16 * i), static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 0};
    CDIBPtr indexed;
    GetDIBFactory()->GetDIB(indexed, 7, 3, 8, 16, palette, false, 0);
    const CDIBPtr sources[] = {indexed, Blank(5, 4, 16, true), Blank(5, 4, 24), Blank(3, 2, 32), Blank(3, 2, 64)};
    for (const CDIBPtr& source : sources) {
        ASSERT_FALSE(source.IsNull());
        const std::string where = std::to_string(source->GetBitCount()) + " bits";
        for (const SIZE size : {source->GetSize(), SIZE{11, 6}}) {
            const CDIBPtr like = MakeBitmapLike(source, size);
            const CDIBPtr overwrite = MakeBitmapLikeForOverwrite(source, size);
            ASSERT_FALSE(like.IsNull()) << where;
            ASSERT_FALSE(overwrite.IsNull()) << where;
            EXPECT_EQ(overwrite->GetWidth(), size.cx) << where;
            EXPECT_EQ(overwrite->GetHeight(), size.cy) << where;
            EXPECT_EQ(std::memcmp(overwrite->GetHeader(), like->GetHeader(), sizeof(BITMAPINFOHEADER)), 0) << where;
            EXPECT_EQ(overwrite->GetFormat(), source->GetFormat()) << where;
            ASSERT_EQ(overwrite->GetPaletteSize(), source->GetPaletteSize()) << where;
            EXPECT_EQ(std::memcmp(overwrite->GetPalette(), source->GetPalette(),
                                  source->GetPaletteSize() * sizeof(RGBQUAD)),
                      0)
                << where;
        }
        const CDIBPtr same = MakeBitmapLikeForOverwrite(source);
        ASSERT_FALSE(same.IsNull()) << where;
        EXPECT_EQ(same->GetWidth(), source->GetWidth()) << where;
        EXPECT_EQ(same->GetHeight(), source->GetHeight()) << where;
    }
    EXPECT_TRUE(MakeBitmapLikeForOverwrite(CDIBPtr()).IsNull());
    EXPECT_TRUE(MakeBitmapLikeForOverwrite(sources[2], SIZE{-1, 4}).IsNull());
}

TEST(FilterRows, ClearRowPaddingZeroesOnlyThePaddingOfTheRow)
{
    // Rows of 5 x 3 = 15 bytes padded to 16, 3 x 4 = 12 padded to 16 (32-bit rows), 7 x 1 padded
    // to 8, 6 x 8 = 48 with none.
    struct Case { int width, bits; size_t pixelBytes, stride; };
    const Case cases[] = {{5, 24, 15, 16}, {3, 32, 12, 16}, {7, 8, 7, 8}, {6, 64, 48, 48}};
    for (const Case& c : cases) {
        CDIBPtr dib = Blank(c.width, 3, c.bits);
        auto lock = dib->Lock(dib);
        ASSERT_EQ(lock->stride, c.stride) << c.bits;
        std::memset(lock->bits, 0xEE, c.stride * 3);
        ClearRowPadding(*lock, lock->bits + c.stride);
        for (size_t i = 0; i < c.stride * 3; ++i) {
            const bool padding = i >= c.stride && i < 2 * c.stride && i - c.stride >= c.pixelBytes;
            ASSERT_EQ(lock->bits[i], padding ? 0 : 0xEE) << c.bits << " bits, byte " << i;
        }
    }
}

// Bands of rows on the threads: every row once, each thread's buffer its own; a band that fails
// or a buffer that cannot be had gives false, and no band runs without its buffer.
TEST(FilterRows, RowBandsCoverEveryRowOnceAndReportFailures)
{
    // Team sizes only grow here: under Wine 8, a process whose OpenMP team shrank (15 threads,
    // then 3) hangs in about half the runs when it exits after main has returned, as libgomp lets
    // the surplus threads go while the process ends. The order of the cases does not matter to
    // what they check.
    for (const int32_t threads : {1, 3, 0}) {
        std::vector<std::atomic<int32_t>> seen(53);
        EXPECT_TRUE(RunInRowBands(53, 64, threads, [&](int32_t y0, int32_t y1, uint8_t* buffer) {
            std::memset(buffer, 0xAB, 64);
            for (int32_t y = y0; y < y1; ++y)
                seen[static_cast<size_t>(y)].fetch_add(1);
        }));
        for (size_t y = 0; y < seen.size(); ++y)
            EXPECT_EQ(seen[y].load(), 1) << "row " << y << ", threads " << threads;
        EXPECT_FALSE(RunInRowBands(53, 8, threads, [](int32_t y0, int32_t, uint8_t*) {
            if (y0 == 32)
                throw std::bad_alloc();
        })) << threads;
        bool ran = false;
        EXPECT_FALSE(RunInRowBands(53, size_t(1) << 62, threads, [&](int32_t, int32_t, uint8_t*) { ran = true; }))
            << threads;
        EXPECT_FALSE(ran) << threads;
    }
}
