/*
 * Checks that drawing through a CMemDC2 stays off the target until the object's scope ends, when
 * its rectangle is blitted back. The tests therefore keep the memory DC in an inner block and read
 * the final pixels after that block closes. The canvas starts out red, so a pixel of another
 * colour shows what was copied.
 */
#include "viewer/MemDC2.h"

#include <gtest/gtest.h>

#include "support/WindowTestSupport.h"

namespace {

TEST(MemDC2, DrawsOffScreenInTheTargetsCoordinatesAndBlitsBackOnce)
{
    struct Case {
        BOOL copyFirst;
        COLORREF inside;  // an untouched pixel inside the rectangle afterwards
    };
    // With FALSE, the untouched pixel (12, 12) ends up in the target's green background colour;
    // with TRUE, the red already on the target is carried over.
    const Case cases[] = {{FALSE, RGB(0, 255, 0)}, {TRUE, RGB(255, 0, 0)}};
    for (const Case& c : cases) {
        CMemoryCanvas target(40, 40, RGB(255, 0, 0));
        ::SetBkColor(target.DC(), RGB(0, 255, 0));
        CRect rect(10, 10, 30, 30);
        {
            CMemDC2 memory(target.DC(), &rect, c.copyFirst);
            EXPECT_TRUE(memory.IsMemoryDC());
            ::SetPixelV(memory, 15, 15, RGB(0, 0, 255));
            ::SetPixelV(memory, 35, 35, RGB(0, 0, 255));  // outside the rectangle: not copied back
            // Nothing reaches the target before the end.
            EXPECT_EQ(target.Pixel(15, 15), RGB(255, 0, 0));
        }
        EXPECT_EQ(target.Pixel(15, 15), RGB(0, 0, 255)) << c.copyFirst;
        EXPECT_EQ(target.Pixel(12, 12), c.inside) << c.copyFirst;
        EXPECT_EQ(target.Pixel(5, 5), RGB(255, 0, 0)) << c.copyFirst;
        EXPECT_EQ(target.Pixel(35, 35), RGB(255, 0, 0)) << c.copyFirst;
    }
}

TEST(MemDC2, DefaultRectangleIsTheClipBox)
{
    CMemoryCanvas target(20, 20, RGB(255, 0, 0));
    // Smaller than the 20 x 20 canvas on each side, so a rectangle taken from the whole surface
    // would fail the checks.
    HRGN clip = ::CreateRectRgn(5, 5, 15, 15);
    ::SelectClipRgn(target.DC(), clip);
    ::DeleteObject(clip);
    {
        CMemDC2 memory(target.DC());
        EXPECT_EQ(memory.Rect().left, 5);
        EXPECT_EQ(memory.Rect().bottom, 15);
        ::SetPixelV(memory, 6, 6, RGB(0, 0, 255));
    }
    EXPECT_EQ(target.Pixel(6, 6), RGB(0, 0, 255));
}

}  // namespace
