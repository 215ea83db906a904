// The conforming canvas: the fast road gives the plain road's bytes, row padding included, for
// every pair it takes, and the plain road's result for the pairs it leaves to it.
#include <gtest/gtest.h>

#include "core/DIB.h"
#include "imaging/layers/stack/ConformCanvas.h"
#include "layers/support/LayerStackTestSupport.h"

using namespace layerstacktest;

namespace {

TEST(ConformCanvasTest, TheFastRoadGivesThePlainRoadsBytes)
{
    InitDIBFactory();
    struct Case {
        int bits;          // of the bitmap
        bool grayBitmap;   // 16-bit grey bitmap
        int width, height;
        int canvasWidth, canvasHeight, canvasBits;
        bool grayCanvas;
    };
    const Case cases[] = {
        {24, false, 13, 7, 17, 11, 32, false},  // the common case: colour into a 32-bit stack
        {24, false, 17, 11, 17, 11, 32, false},
        {32, false, 5, 9, 9, 9, 32, false},
        {24, false, 7, 3, 10, 5, 24, false},    // rows with padding
        {8, false, 3, 3, 7, 6, 8, false},
        {16, true, 6, 5, 9, 8, 16, true},
        {64, false, 4, 6, 7, 6, 64, false},
        {24, false, 12, 9, 10, 7, 32, false},   // larger than the canvas: cut at its edges
        {32, false, 6, 4, 9, 8, 24, false},     // left to the plain road
        {24, false, 6, 4, 9, 8, 64, false},
    };
    for (const Case& c : cases) {
        const CDIBPtr bitmap = filtertest::Random(c.width, c.height, c.bits, 77u + c.bits, c.grayBitmap);
        ASSERT_FALSE(bitmap.IsNull());
        const CDIBPtr fast = MakeConformCanvas(bitmap, c.canvasWidth, c.canvasHeight, uint16_t(c.canvasBits), c.grayCanvas);
        const CDIBPtr plain =
            MakeConformCanvasReference(bitmap, c.canvasWidth, c.canvasHeight, uint16_t(c.canvasBits), c.grayCanvas);
        ASSERT_FALSE(fast.IsNull()) << c.bits << " into " << c.canvasBits;
        ASSERT_FALSE(plain.IsNull()) << c.bits << " into " << c.canvasBits;
        EXPECT_EQ(fast->GetFormat(), plain->GetFormat());
        EXPECT_EQ(filtertest::StoredBytes(fast), filtertest::StoredBytes(plain)) << c.bits << " into " << c.canvasBits;
    }
}

TEST(ConformCanvasTest, TheBitmapSitsAtTheLeftEdgeAndTheBottom)
{
    InitDIBFactory();
    const CDIBPtr bitmap = Coded(3, 2, 24, [](int x, int r, int c) { return 10 * x + 100 * r + c + 1; });
    const CDIBPtr canvas = MakeConformCanvas(bitmap, 5, 4, 32, false);
    ASSERT_FALSE(canvas.IsNull());
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool inside = x < 3 && r < 2;
                const int expected = inside ? (c < 3 ? 10 * x + 100 * r + c + 1 : 255) : 0;
                EXPECT_EQ(Sample(canvas, x, r, c), expected) << x << "," << r << "," << c;
            }
}

}  // namespace
