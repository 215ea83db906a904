// The alpha-channel routines the filter framework and the page writer use.
#include "imaging/filters/AlphaChannel.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"

namespace {

// The factory lives for one test at a time. Bitmaps are locals of the test bodies, so they are
// released before TearDown frees the factory; one kept as a fixture member would outlast it.
class AlphaChannelTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }

    static CDIBPtr Make(uint32_t width, uint32_t height, uint16_t bits, bool gray16 = false)
    {
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, width, height, bits, 0, nullptr, gray16);
        return dib;
    }
    static uint8_t* Row(const CDIBPtr& dib, int32_t row)
    {
        return dib->Lock(dib)->GetFunctor_GetRowPointer()(row);
    }
};

TEST_F(AlphaChannelTest, MergeScalesBetweenEightAndSixteenBits)
{
    struct Case {
        uint16_t grayBits;
        uint32_t gray;
        uint16_t targetBits;
        uint32_t alpha;
    };
    // Going from 16 to 8 bits is expected to divide by 257 and truncate: 65534 / 257 is just under
    // 255 and gives 254, where a shift by 8 would give 255. Going up multiplies by 257, so 128
    // becomes 32896. Equal depths keep the value.
    const Case cases[] = {{16, 65535, 32, 255}, {16, 65534, 32, 254}, {16, 257, 32, 1},
                          {8, 128, 64, 32896},   {8, 200, 32, 200},    {16, 1234, 64, 1234}};
    for (const Case& c : cases) {
        CDIBPtr gray = Make(2, 1, c.grayBits, c.grayBits == 16);
        CDIBPtr target = Make(2, 1, c.targetBits);
        if (c.grayBits == 16)
            reinterpret_cast<uint16_t*>(Row(gray, 0))[1] = static_cast<uint16_t>(c.gray);
        else
            Row(gray, 0)[1] = static_cast<uint8_t>(c.gray);
        // Two pixels take targetBits / 4 bytes. The value under test sits in the second pixel, so
        // a wrong pixel step shows.
        std::memset(Row(target, 0), 0x11, c.targetBits / 4);
        ASSERT_EQ(MergeAlphaChannel(gray, target), 1);
        if (c.targetBits == 64) {
            const uint16_t* p = reinterpret_cast<uint16_t*>(Row(target, 0)) + 4;
            EXPECT_EQ(p[3], c.alpha);
            EXPECT_EQ(p[0], 0x1111);  // colour untouched
        } else {
            const uint8_t* p = Row(target, 0) + 4;
            EXPECT_EQ(p[3], c.alpha);
            EXPECT_EQ(p[0], 0x11);
        }
    }
}

// Routines that return a bitmap refuse with a null pointer, the others with 0. The cases cover a
// missing alpha channel, a null bitmap, a mask that isn't gray, unequal widths and, for copying,
// unequal depths.
TEST_F(AlphaChannelTest, RefusedInputs)
{
    CDIBPtr rgb = Make(3, 2, 24);
    CDIBPtr rgba = Make(3, 2, 32);
    CDIBPtr wide = Make(4, 2, 32);
    CDIBPtr gray = Make(3, 2, 8);
    EXPECT_TRUE(ExtractAlphaChannel(rgb).IsNull());
    EXPECT_TRUE(ExtractAlphaChannel(CDIBPtr()).IsNull());
    EXPECT_EQ(MergeAlphaChannel(gray, rgb), 0);
    EXPECT_EQ(MergeAlphaChannel(rgb, rgba), 0);
    EXPECT_EQ(MergeAlphaChannel(gray, wide), 0);
    EXPECT_EQ(CopyAlphaChannel(rgba, wide), 0);
    EXPECT_EQ(CopyAlphaChannel(rgba, Make(3, 2, 64)), 0);
    EXPECT_EQ(SetAlphaOpaque(rgb), 0);
    EXPECT_TRUE(PremultiplyAlpha(rgb).IsNull());
}

TEST_F(AlphaChannelTest, ExtractCopyAndOpaque)
{
    CDIBPtr source = Make(3, 2, 64);
    for (int32_t r = 0; r < 2; ++r) {
        uint16_t* p = reinterpret_cast<uint16_t*>(Row(source, r));
        for (int x = 0; x < 3; ++x) {
            p[4 * x] = 7;
            // Each pixel gets its own alpha, so a mix-up of rows or columns is caught: row 1, x 2
            // holds 1000 * 5 + 1 = 5001, which also wouldn't survive a trip through 8 bits.
            p[4 * x + 3] = static_cast<uint16_t>(1000 * (r * 3 + x) + 1);
        }
    }
    CDIBPtr alpha = ExtractAlphaChannel(source);
    ASSERT_FALSE(alpha.IsNull());
    EXPECT_EQ(alpha->GetFormat(), kPixelFormatGray16);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(Row(alpha, 1))[2], 5001);

    CDIBPtr copy = Make(3, 2, 64);
    ASSERT_EQ(CopyAlphaChannel(source, copy), 1);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(Row(copy, 1))[4 * 1 + 3], 4001);
    // The source has 7 here, so 0 shows that colour was not copied along with alpha.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(Row(copy, 1))[4 * 1], 0);

    // Comes last because it overwrites the source alpha that the checks above depend on.
    ASSERT_EQ(SetAlphaOpaque(source), 1);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(Row(source, 0))[3], 65535);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(Row(source, 0))[0], 7);
}

TEST_F(AlphaChannelTest, PremultiplyTruncatesAndKeepsAlpha)
{
    CDIBPtr source = Make(5, 3, 32);
    for (int32_t r = 0; r < 3; ++r) {
        uint8_t* p = Row(source, r);
        for (int x = 0; x < 5; ++x) {
            // At alpha 128, 200 * 128 / 255 = 100.39 becomes 100. The opaque last column must keep
            // its colours exactly, which a plain multiply and shift by 8 would miss, giving 199
            // for 200.
            const uint8_t pixel[4] = {200, 100, 50, static_cast<uint8_t>(x == 4 ? 255 : 128)};
            std::memcpy(p + 4 * x, pixel, 4);
        }
    }
    CDIBPtr result = PremultiplyAlpha(source);
    ASSERT_FALSE(result.IsNull());
    ASSERT_FALSE(result == source);
    const uint8_t* p = Row(result, 2);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(std::vector<uint8_t>(p + 16, p + 20), (std::vector<uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(Row(source, 2)[0], 200);  // the source stays as it was
}

}  // namespace
