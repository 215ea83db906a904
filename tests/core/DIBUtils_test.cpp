/*
 * Checks the helpers that turn, flip, fill and inspect whole bitmaps, and the array that locks
 * several at once. Results are judged mostly by their bytes: turning and flipping give a new
 * bitmap, filling changes the given one, and rows are read back through a lock's row pointer
 * functor, which also works when the pixels lie in chunks. The rotate, flip, fill and alpha
 * helpers accept an empty handle and answer it with an empty handle or false.
 */
#include "core/DIBUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/DIB.h"
#include "core/LockedDIBArray.h"
#include "support/DIBTestSupport.h"

namespace {

using BitmapUtilities = DIBFactoryTest;

// A zero from the progress callback stops the operation, and the caller then gets an empty handle.
int32_t CancelAtOnce(void*, int32_t, int32_t)
{
    return 0;
}

TEST_F(BitmapUtilities, RotateNormalisesTheAngle)
{
    CDIBPtr source = Make(30, 20, 24);
    FillPattern(source);
    // The as field is the plain angle whose result must match: 450 - 360 = 90, -90 + 360 = 270,
    // and 720 gives 0. 45 is not a quarter turn and gives no bitmap, and neither does -450, though
    // -90 and 450 are accepted.
    struct Case { int32_t angle; bool made; LONG width; LONG height; int32_t as; };
    const Case cases[] = {
        {0, true, 30, 20, 0},   {90, true, 20, 30, 90},  {-90, true, 20, 30, 270}, {450, true, 20, 30, 90},
        {180, true, 30, 20, 180}, {-180, true, 30, 20, 180}, {270, true, 20, 30, 270}, {45, false, 0, 0, 0},
        {-450, false, 0, 0, 0}, {720, true, 30, 20, 0},
    };
    for (const Case& c : cases) {
        CDIBPtr turned = RotateDIB(source, c.angle, nullptr, nullptr, 0.0, 1.0);
        ASSERT_EQ(!turned.IsNull(), c.made) << c.angle;
        if (!c.made)
            continue;
        EXPECT_FALSE(turned == source);
        EXPECT_EQ(turned->GetWidth(), c.width) << c.angle;
        EXPECT_EQ(turned->GetHeight(), c.height) << c.angle;
        // The reference comes from the same function, so this proves only that both angles agree;
        // the check after the loop ties angle 0 to the source itself.
        CDIBPtr reference = RotateDIB(source, c.as, nullptr, nullptr, 0.0, 1.0);
        EXPECT_EQ(PixelBytes(turned), PixelBytes(reference)) << c.angle;
    }
    EXPECT_EQ(PixelBytes(RotateDIB(source, 0, nullptr, nullptr, 0.0, 1.0)), PixelBytes(source));
}

TEST_F(BitmapUtilities, RotatedBitmapKeepsPaletteAndGreyFlag)
{
    RGBQUAD colours[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    CDIBPtr palette = Make(30, 20, 8, 4, colours);
    CDIBPtr turned = RotateDIB(palette, 90, nullptr, nullptr, 0.0, 1.0);
    ASSERT_FALSE(turned.IsNull());
    EXPECT_EQ(turned->GetSize().cx, 20);
    EXPECT_EQ(turned->GetSize().cy, 30);
    EXPECT_EQ(turned->GetFormat(), kPixelFormatPalette8);
    ASSERT_EQ(turned->GetPaletteSize(), 4u);
    EXPECT_EQ(std::memcmp(turned->GetPalette(), colours, sizeof(colours)), 0);

    CDIBPtr grey16 = Make(30, 20, 16, 0, nullptr, true);
    CDIBPtr flipped = FlipDIB(grey16, nullptr, nullptr, 0.0, 1.0);
    ASSERT_FALSE(flipped.IsNull());
    EXPECT_EQ(flipped->GetFormat(), kPixelFormatGray16);
    EXPECT_EQ(RotateDIB(grey16, 270, nullptr, nullptr, 0.0, 1.0)->GetFormat(), kPixelFormatGray16);
}

TEST_F(BitmapUtilities, FlipReversesTheRows)
{
    CDIBPtr source = Make(9, 4, 24);
    FillPattern(source);
    CDIBPtr flipped = FlipDIB(source, nullptr, nullptr, 0.0, 1.0);
    ASSERT_FALSE(flipped.IsNull());
    auto from = source->Lock(source);
    auto to = flipped->Lock(flipped);
    // Row 0 must equal source row 3, row 1 source row 2, and so on. 27 bytes are 9 pixels of 3;
    // the padding byte after them is not compared.
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(std::memcmp(to->GetFunctor_GetRowPointer()(r), from->GetFunctor_GetRowPointer()(3 - r), 27), 0);
}

TEST_F(BitmapUtilities, CancelGivesAnEmptyHandle)
{
    CDIBPtr source = Make(40, 30, 32);
    EXPECT_TRUE(RotateDIB(source, 90, CancelAtOnce, nullptr, 0.0, 1.0).IsNull());
    EXPECT_TRUE(RotateDIB(source, 180, CancelAtOnce, nullptr, 0.0, 1.0).IsNull());
    EXPECT_TRUE(FlipDIB(source, CancelAtOnce, nullptr, 0.0, 1.0).IsNull());
    EXPECT_FALSE(RotateDIB(source, 0, CancelAtOnce, nullptr, 0.0, 1.0).IsNull());  // no progress for 0
    EXPECT_TRUE(RotateDIB(CDIBPtr(), 90, nullptr, nullptr, 0.0, 1.0).IsNull());
    EXPECT_TRUE(FlipDIB(CDIBPtr(), nullptr, nullptr, 0.0, 1.0).IsNull());
}

// Sets the alpha of one pixel (memory row, column).
void SetAlpha(const CDIBPtr& dib, int32_t row, int32_t x, uint16_t alpha)
{
    // Alpha is byte 3 of a 32-bit pixel, which takes the low byte of the argument, and the 16-bit
    // word at byte 6 of a 64-bit pixel. memcpy writes that word without needing an aligned
    // uint16_t pointer.
    auto access = dib->Lock(dib);
    uint8_t* pixels = access->GetFunctor_GetRowPointer()(row);
    if (access->bitCount == 32)
        pixels[4 * x + 3] = static_cast<uint8_t>(alpha);
    else
        std::memcpy(pixels + 8 * x + 6, &alpha, 2);
}

TEST_F(BitmapUtilities, AlphaChannelTests)
{
    EXPECT_FALSE(IsAlphaChannelEmpty(Make(5, 5, 24)));
    EXPECT_FALSE(IsAlphaChannelOpaque(Make(5, 5, 24)));
    EXPECT_FALSE(IsAlphaChannelEmpty(CDIBPtr()));
    EXPECT_FALSE(IsAlphaChannelOpaque(CDIBPtr()));

    factory->SetChunkedFallback(true);
    for (uint16_t bitCount : {32, 64}) {
        for (bool chunked : {false, true}) {
            if (chunked && bitCount == 32)
                continue;
            // At 64 bits the bitmap needs 8000 x 600 = 4,800,000 bytes, more than one chunk's
            // budget, so this limit forces the fallback to chunks. 32-bit bitmaps have no such
            // fallback, hence the skip above.
            SetDIBBlockSizeLimit(chunked ? CDIB::kChunkBudgetBytes : UINT64_MAX);
            CDIBPtr dib = Make(1000, 600, bitCount);
            ASSERT_FALSE(dib.IsNull());
            ASSERT_EQ(dib->IsChunked(), chunked);
            const uint16_t full = bitCount == 32 ? 255 : 65535;
            EXPECT_TRUE(IsAlphaChannelEmpty(dib));
            EXPECT_FALSE(IsAlphaChannelOpaque(dib));
            // The last pixel with the smallest non-zero alpha: a scan that ends early, or skips
            // the second chunk, would still report empty.
            SetAlpha(dib, 599, 999, 1);
            EXPECT_FALSE(IsAlphaChannelEmpty(dib)) << bitCount;
            ASSERT_TRUE(FillDIB(dib, RGB(1, 2, 3), 0xFFFF));  // 32-bit pixels take the high byte
            EXPECT_TRUE(IsAlphaChannelOpaque(dib)) << bitCount;
            EXPECT_FALSE(IsAlphaChannelEmpty(dib));
            // One below full, in row 550. In the chunked case the first chunk ends with row 523,
            // so the scan has to reach the second.
            SetAlpha(dib, 550, 3, static_cast<uint16_t>(full - 1));
            EXPECT_FALSE(IsAlphaChannelOpaque(dib)) << bitCount << (chunked ? " chunked" : "");
        }
    }
}

TEST_F(BitmapUtilities, FillWritesOneColour)
{
    // A COLORREF holds red in its lowest byte, while pixels are stored blue first: 0x000080FF
    // becomes 00 80 FF, and alpha 0x8000 gives its high byte 80. For 64 bits each colour byte is
    // doubled, 0x03 to 0x0303, and alpha 0x1234 is stored low byte first as 34 12.
    struct Case { uint16_t bitCount; COLORREF colour; uint16_t alpha; std::vector<uint8_t> pixel; };
    const Case cases[] = {
        {32, 0x000080FF, 0x8000, {0x00, 0x80, 0xFF, 0x80}},
        {64, 0x00FF0000, 0xFFFF, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},  // words 0, 0, 65535, 65535
        {64, 0x00030201, 0x1234, {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x34, 0x12}},
        {24, 0x00030201, 0, {3, 2, 1}},
        {16, 0x000000AB, 0, {0xAB, 0xAB}},
        {8, 0x00FFFFFF, 0, {255}},
    };
    for (const Case& c : cases) {
        CDIBPtr dib = Make(7, 5, c.bitCount);
        ASSERT_TRUE(FillDIB(dib, c.colour, c.alpha)) << c.bitCount;
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t x = 0; x < 7; ++x)
                ASSERT_EQ(std::vector<uint8_t>(rows(r) + x * c.pixel.size(), rows(r) + (x + 1) * c.pixel.size()), c.pixel)
                    << c.bitCount << " bpp at " << x << ", " << r;
    }
    CDIBPtr grey = Make(7, 2, 8);
    ASSERT_TRUE(FillDIB(grey, 0x00000080, 0));
    auto access = grey->Lock(grey);
    EXPECT_EQ(access->GetFunctor_GetRowPointer()(1)[7], 0x80);  // padding bytes too
}

TEST_F(BitmapUtilities, FillWithNothingClearsEveryBitCount)
{
    // With colour and alpha both 0 the fill accepts 1, 4 and 48 bits as well, depths it refuses
    // for a colour.
    for (uint16_t bitCount : {1, 4, 8, 16, 24, 32, 48, 64}) {
        CDIBPtr dib = Make(9, 3, bitCount);
        {
            auto access = dib->Lock(dib);
            std::memset(access->bits, 0x5C, access->stride * 3);
        }
        ASSERT_TRUE(FillDIB(dib, 0, 0)) << bitCount;
        auto access = dib->Lock(dib);
        for (uint32_t i = 0; i < access->stride * 3; ++i)
            ASSERT_EQ(access->bits[i], 0) << bitCount;
    }
}

TEST_F(BitmapUtilities, FillRefusesDepthsItCannotFill)
{
    for (uint16_t bitCount : {1, 4, 48}) {
        CDIBPtr dib = Make(9, 3, bitCount);
        FillPattern(dib);
        const std::vector<uint8_t> before = PixelBytes(dib);
        EXPECT_FALSE(FillDIB(dib, RGB(255, 0, 0), 0)) << bitCount;
        EXPECT_EQ(PixelBytes(dib), before);
    }
    EXPECT_FALSE(FillDIB(CDIBPtr(), RGB(1, 1, 1), 0));
}

TEST_F(BitmapUtilities, LockedArrayHoldsEveryBitmapThatCanBeLocked)
{
    CDIB* unready = new CDIB();  // no storage: cannot be locked
    BuildDIBHeader(*unready, 4, 4, 24, 0, nullptr, false);
    unready->UpdateFromHeader();
    CDIBPtr bitmaps[4] = {Make(4, 4, 24), CDIBPtr(), CDIBPtr(unready), Make(6, 2, 32)};
    {
        CLockedDIBArray array(4);
        for (int i = 0; i < 4; ++i)
            array.dibs[i] = bitmaps[i];
        array.scratch[0].reset(new int32_t[4]{1, 2, 3, 4});
        array.LockAll();
        // The empty handle and the bitmap without storage are passed over, so locks and rows are
        // packed: index 1 belongs to dibs[3], not dibs[1].
        ASSERT_EQ(array.locks.size(), 2u);
        ASSERT_EQ(array.rows.size(), 2u);
        EXPECT_TRUE(array.locks[1].GetDIB() == bitmaps[3]);
        // Six 32-bit pixels take 24 bytes, padded to 32, so row 1 starts at byte 32.
        EXPECT_EQ(array.rows[1](1), array.locks[1].bits + 32);
        EXPECT_EQ(bitmaps[0]->GetMutex().GetReaderCount(), 1);
        EXPECT_EQ(bitmaps[3]->GetMutex().GetReaderCount(), 1);
        EXPECT_EQ(bitmaps[3].GetRefCount(), 3);  // the array's handle and the lock's
        array.Release();
        EXPECT_EQ(bitmaps[3]->GetMutex().GetReaderCount(), 0);
        EXPECT_EQ(bitmaps[3].GetRefCount(), 1);
        EXPECT_EQ(array.count, 0);

        // Release sets count to 0, so the array has to be sized again before it takes handles.
        array.Allocate(1);
        array.dibs[0] = bitmaps[0];
        array.LockAll();
        EXPECT_EQ(bitmaps[0]->GetMutex().GetReaderCount(), 1);
    }  // the destructor frees the scratch arrays and releases everything
    EXPECT_EQ(bitmaps[0]->GetMutex().GetReaderCount(), 0);
    EXPECT_EQ(bitmaps[0].GetRefCount(), 1);
}

}  // namespace
