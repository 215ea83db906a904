// The context wrapper on Wine's real Direct2D device: the bitmap pool, uploads in the cheapest
// format, read-backs, the out-of-memory eviction (scripted), and drawing an image into a bitmap.
#include "imaging/filters/gpu/Direct2DContextWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBMemory.h"
#include "core/support/DebugCapture.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "filters/support/D2DTestSupport.h"
#include "filters/support/NarrowContext.h"

using Microsoft::WRL::ComPtr;

namespace {

// Both texts are compared whole against the captured debug output, so the leading spaces, the
// double space and the line break count.
const wchar_t kVramLine[] =
    L"   *** CreateBitmap failed! Not enough VRAM available!  About to try freeing up some memory ***\n";
const wchar_t kDeletedLine[] = L"   *** Deleted an unused GPU bitmap ***\n";

// Scripted answers of the upload's bitmap creation: each failure is used once, then the
// context's own CreateBitmap answers.
std::vector<HRESULT> g_createScript;
// Doubles as the index into g_createScript, so whoever sets a new script must also put this back
// to 0; otherwise the first answers are skipped.
int g_createCalls = 0;

// Takes the place of the wrapper's bitmap creation once handed to SetPoolBitmapCreateForTesting.
// With the script {E_OUTOFMEMORY}, call 0 fails and call 1, past the end of the script, creates a
// real bitmap; the counter then stands at 2.
HRESULT ScriptedCreate(ID2D1DeviceContext* context, D2D1_SIZE_U size, const void* bits, UINT32 pitch,
                       const D2D1_BITMAP_PROPERTIES1& properties, ID2D1Bitmap1** bitmap)
{
    const size_t index = static_cast<size_t>(g_createCalls++);
    // Only failure codes are played back. An S_OK entry falls through to the real creation, since
    // returning it here would report success without a bitmap.
    if (index < g_createScript.size() && FAILED(g_createScript[index])) {
        *bitmap = nullptr;
        return g_createScript[index];
    }
    return context->CreateBitmap(size, bits, pitch, &properties, bitmap);
}

// Gives each test a DIB factory, a wrapper and the device context behind it, and wraps the calls
// so that a test works with returned values. The script, the creation hook, the block size limit
// and the 16-bit answer outlive a single test object, so SetUp and TearDown reset them.
class ContextWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        ASSERT_TRUE(GetDirect2DContext(wrapper, context, false));
        g_createScript.clear();
        g_createCalls = 0;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, so the settings a test may have changed
        // are put back here and not only at its end. The 16-bit answer needs the context and so
        // comes before its release; the factory goes last.
        SetPoolBitmapCreateForTesting(nullptr);
        SetDIBBlockSizeLimit(UINT64_MAX);
        AllowSixteenBitBuffers(context.Get());
        context.Reset();
        wrapper.reset();
        FreeDIBFactory();
    }

    // The depth selects the format the tests check by number: 8 gives 72, 24 gives 40, 32 gives
    // 296, 64 gives 48, and 16 gives 80 with gray16 or 37 without. The result of GetDIB is not
    // looked at, so a caller that expects trouble tests the pointer.
    static CDIBPtr Make(uint32_t width, uint32_t height, uint16_t bits, bool gray16 = false)
    {
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, width, height, bits, 0, nullptr, gray16);
        return dib;
    }
    // Every pixel byte of a bitmap, row by row in storage order.
    static std::vector<uint8_t> Bytes(const CDIBPtr& dib)
    {
        std::vector<uint8_t> bytes;
        auto lock = dib->Lock(dib);
        // Counts pixel bytes only, so row padding stays out of comparisons: 9 pixels of 8 bits
        // give 9 bytes. The row pointer is asked for anew for each row, which lets this work on a
        // chunked bitmap too.
        const size_t rowBytes = static_cast<size_t>(lock->width) * lock->bitCount / 8;
        for (int32_t r = 0; r < lock->height; ++r) {
            const uint8_t* row = lock->GetFunctor_GetRowPointer()(r);
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        return bytes;
    }
    // Fills every pixel byte from a function of (row, byte in row).
    template <class Fn>
    static void Fill(const CDIBPtr& dib, Fn fn)
    {
        auto lock = dib->Lock(dib);
        const size_t rowBytes = static_cast<size_t>(lock->width) * lock->bitCount / 8;
        for (int32_t r = 0; r < lock->height; ++r) {
            uint8_t* row = lock->GetFunctor_GetRowPointer()(r);
            // The callback gets the byte's place in the row, not the pixel's: in a 32-bit row,
            // byte 14 is the R of pixel 3, and i % 4 == 3 marks alpha.
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = fn(r, i);
        }
    }
    // A 296 bitmap with colours and alpha varying over the picture; alpha 255 everywhere if opaque.
    static CDIBPtr Colourful(uint32_t width, uint32_t height, bool opaque)
    {
        CDIBPtr dib = Make(width, height, 32);
        Fill(dib, [opaque](int32_t r, size_t i) {
            // Translucent alpha runs from 20 to 255, as the remainder is at most 235, so no pixel
            // is fully transparent and its colour can still be recovered. Row 0, byte 3 gives 20 +
            // 33 = 53.
            if (i % 4 == 3)
                return static_cast<uint8_t>(opaque ? 255 : 20 + (r * 37 + i * 11) % 236);
            return static_cast<uint8_t>((r * 53 + i * 29 + 7) % 256);
        });
        return dib;
    }
    // The last two flags stand in the other order here than in GetD2DBitmapFromDIB, which takes
    // grayAsA8 before premultiply. A failed upload shows as a null pointer.
    ComPtr<ID2D1Bitmap1> Upload(const CDIBPtr& dib, bool reusable = false, bool premultiply = true,
                                bool grayAsA8 = false)
    {
        ComPtr<ID2D1Bitmap1> bitmap;
        wrapper->GetD2DBitmapFromDIB(bitmap, dib, reusable, grayAsA8, premultiply);
        return bitmap;
    }
    // Asks for a bitmap that may come from the pool and go back to it; tests that want an unpooled
    // one call GetBlankD2DBitmap themselves with false.
    ComPtr<ID2D1Bitmap1> Blank(uint32_t width, uint32_t height, DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM)
    {
        ComPtr<ID2D1Bitmap1> bitmap;
        wrapper->GetBlankD2DBitmap(bitmap, D2D1::SizeU(width, height), format, true);
        return bitmap;
    }
    CDIBPtr ReadBack(const ComPtr<ID2D1Bitmap1>& bitmap)
    {
        CDIBPtr dib;
        wrapper->GetDIBFromD2DBitmap(dib, bitmap);
        return dib;
    }
    // The bitmap's stored bytes (premultiplied as they are), rows in order, through a CPU-read copy.
    std::vector<uint8_t> StoredBytes(const ComPtr<ID2D1Bitmap1>& bitmap, size_t bytesPerPixel)
    {
        // A drawable bitmap cannot be mapped, so its pixels are first copied into a bitmap made
        // for CPU reading, which Direct2D allows only together with CANNOT_DRAW. The copy takes
        // over size, format and alpha mode because CopyFromBitmap does not convert. A failing step
        // gives an empty vector.
        const D2D1_SIZE_U size = bitmap->GetPixelSize();
        D2D1_BITMAP_PROPERTIES1 properties{};
        properties.pixelFormat = bitmap->GetPixelFormat();
        properties.bitmapOptions =
            static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
        ComPtr<ID2D1Bitmap1> readable;
        std::vector<uint8_t> bytes;
        if (FAILED(context->CreateBitmap(size, nullptr, 0, &properties, readable.GetAddressOf())) ||
            FAILED(readable->CopyFromBitmap(nullptr, bitmap.Get(), nullptr)))
            return bytes;
        D2D1_MAPPED_RECT mapped{};
        if (FAILED(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
            return bytes;
        // Rows lie mapped.pitch bytes apart, which may be more than their pixels need; only width
        // x bytesPerPixel bytes of each are taken, 12 for 3 pixels of 4 bytes.
        for (UINT32 y = 0; y < size.height; ++y)
            bytes.insert(bytes.end(), mapped.bits + static_cast<size_t>(y) * mapped.pitch,
                         mapped.bits + static_cast<size_t>(y) * mapped.pitch + size.width * bytesPerPixel);
        readable->Unmap();
        return bytes;
    }
    // Takes the pointer by value, as ReleaseBitmap empties the one it is given. The caller's own
    // reference survives, which keeps the object alive: a later bitmap cannot turn up at the same
    // address and upset the pointer comparisons.
    void GiveBack(ComPtr<ID2D1Bitmap1> bitmap) { wrapper->ReleaseBitmap(bitmap); }
    // An empty frame. Bitmaps given back before it become available for reuse through the
    // wrapper's EndDraw, so tests run it between giving back and asking again.
    HRESULT Frame()
    {
        context->BeginDraw();
        return wrapper->EndDraw();
    }

    std::shared_ptr<CDirect2DContextWrapper> wrapper;
    ComPtr<ID2D1DeviceContext> context;
};

}  // namespace

// A size has one slot in the pool. The first bitmap takes it; the second is made while the first
// is in use and stays outside, so giving both back leaves just the first to be found again.
TEST_F(ContextWrapperTest, OnePooledBlankBitmapPerSize)
{
    ComPtr<ID2D1Bitmap1> first = Blank(16, 8);
    ComPtr<ID2D1Bitmap1> second = Blank(16, 8);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(first->GetOptions(), D2D1_BITMAP_OPTIONS_TARGET);
    EXPECT_EQ(first->GetPixelFormat().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(first->GetPixelFormat().alphaMode, D2D1_ALPHA_MODE_PREMULTIPLIED);
    EXPECT_EQ(first->GetPixelSize().width, 16u);
    EXPECT_EQ(first->GetPixelSize().height, 8u);
    GiveBack(first);
    GiveBack(second);
    EXPECT_EQ(Frame(), S_OK);

    // Takes the pooled bitmap out once more, which forces the next request of that size to create
    // one.
    ComPtr<ID2D1Bitmap1> third = Blank(16, 8);
    EXPECT_EQ(third.Get(), first.Get());
    // The first is in use again and the second was never pooled: a new one.
    ComPtr<ID2D1Bitmap1> fourth = Blank(16, 8);
    EXPECT_NE(fourth.Get(), first.Get());
    EXPECT_NE(fourth.Get(), second.Get());
    // Another format of the same size is not the pooled one either.
    GiveBack(third);
    EXPECT_EQ(Frame(), S_OK);
    // The slot for 16 x 8 is idle at this point, so a new bitmap can only be due to the different
    // format.
    ComPtr<ID2D1Bitmap1> wide = Blank(16, 8, DXGI_FORMAT_R16G16B16A16_UNORM);
    EXPECT_NE(wide.Get(), first.Get());
    EXPECT_EQ(wide->GetPixelFormat().format, DXGI_FORMAT_R16G16B16A16_UNORM);
}

// Direct2D may hold drawing back until EndDraw, so a bitmap given back in mid-frame could still be
// needed by it. It must not be handed out before the frame has ended.
TEST_F(ContextWrapperTest, GivenBackBitmapWaitsForEndDraw)
{
    ComPtr<ID2D1Bitmap1> pooled = Blank(4, 4);
    GiveBack(pooled);
    GiveBack(pooled);  // a second give-back changes nothing
    // The slot is still taken by the waiting bitmap, so this one is created outside the pool and
    // does not compete for it after the frame.
    ComPtr<ID2D1Bitmap1> before = Blank(4, 4);
    EXPECT_NE(before.Get(), pooled.Get());
    EXPECT_EQ(Frame(), S_OK);
    EXPECT_EQ(Blank(4, 4).Get(), pooled.Get());

    // Giving back an unpooled bitmap only drops the reference.
    ComPtr<ID2D1Bitmap1> loose;
    wrapper->GetBlankD2DBitmap(loose, D2D1::SizeU(4, 4), DXGI_FORMAT_B8G8R8A8_UNORM, false);
    ASSERT_TRUE(loose);
    ID2D1Bitmap1* raw = loose.Get();
    // AddRef returns the new count. If loose held the only reference, held is 2; ReleaseBitmap
    // takes it to 1 and the Release below returns 0, which is held - 2. The raw pointer must not
    // be used after that.
    const ULONG held = raw->AddRef();  // the test's own reference on top of the wrapper's
    wrapper->ReleaseBitmap(loose);
    EXPECT_FALSE(loose);
    EXPECT_EQ(raw->Release(), held - 2);
}

// Blank bitmaps are render targets and uploads are not, so neither can stand in for the other even
// when size and pixel format agree.
TEST_F(ContextWrapperTest, BlankAndUploadedBitmapsAreNeverMixed)
{
    CDIBPtr picture = Colourful(8, 8, true);
    ComPtr<ID2D1Bitmap1> blank = Blank(8, 8);
    GiveBack(blank);
    ASSERT_EQ(Frame(), S_OK);
    // Asks for a pooled upload while the slot for 8 x 8 holds an idle blank bitmap of the same
    // format, so only the options tell the two apart.
    ComPtr<ID2D1Bitmap1> upload = Upload(picture, true);
    ASSERT_TRUE(upload);
    EXPECT_NE(upload.Get(), blank.Get());
    EXPECT_EQ(upload->GetOptions(), D2D1_BITMAP_OPTIONS_NONE);

    // The slot holds the blank bitmap, so the upload was not pooled: a second upload is new too.
    GiveBack(upload);
    ASSERT_EQ(Frame(), S_OK);
    ComPtr<ID2D1Bitmap1> again = Upload(picture, true);
    EXPECT_NE(again.Get(), upload.Get());
    EXPECT_NE(again.Get(), blank.Get());
    EXPECT_EQ(Blank(8, 8).Get(), blank.Get());
}

// The same object must come back with other contents. Both pictures are opaque, so premultiplying
// changes nothing and the read-back can be compared byte for byte.
TEST_F(ContextWrapperTest, PooledUploadIsRefilledWithNewPixels)
{
    CDIBPtr first = Colourful(6, 5, true);
    CDIBPtr second = Colourful(6, 5, true);
    // Falls from 200 and stays above 140 over these 5 rows of 24 bytes, so the values do not wrap.
    Fill(second, [](int32_t r, size_t i) { return static_cast<uint8_t>(i % 4 == 3 ? 255 : 200 - r * 9 - i); });
    ComPtr<ID2D1Bitmap1> pooled = Upload(first, true);
    ASSERT_TRUE(pooled);
    GiveBack(pooled);
    ASSERT_EQ(Frame(), S_OK);
    ComPtr<ID2D1Bitmap1> refilled = Upload(second, true);
    EXPECT_EQ(refilled.Get(), pooled.Get());
    EXPECT_EQ(Bytes(ReadBack(refilled)), Bytes(second));
    // A blank request of that size does not get the upload.
    EXPECT_NE(Blank(6, 5).Get(), pooled.Get());
}

TEST_F(ContextWrapperTest, PartialAlphaTravelsPremultiplied)
{
    CDIBPtr picture = Colourful(7, 5, false);
    // A pixel whose colour does not survive premultiplication: (B, G, R, A) = (100, 50, 25, 128)
    // becomes 50, 25, 12 and then 99, 49, 23.
    {
        auto lock = picture->Lock(picture);
        // Row 2, pixel 3, at 4 bytes a pixel. The inner block ends the lock before the picture is
        // uploaded.
        uint8_t* p = lock->GetFunctor_GetRowPointer()(2) + 4 * 3;
        p[0] = 100;
        p[1] = 50;
        p[2] = 25;
        p[3] = 128;
    }
    ComPtr<ID2D1Bitmap1> uploaded = Upload(picture);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->GetPixelFormat().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    CDIBPtr back = ReadBack(uploaded);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back->GetFormat(), 296);
    // The expected bytes come from the same two conversions done on the CPU. Both cut fractions
    // off: 100 x 128 / 255 = 50.2 gives 50, and 50 x 255 / 128 = 99.6 gives 99.
    EXPECT_EQ(Bytes(back), Bytes(UnpremultiplyAlpha(PremultiplyAlpha(picture))));
    const std::vector<uint8_t> bytes = Bytes(back);
    // The same pixel in the packed bytes: two rows of 7 pixels and three more pixels, 56 + 12 =
    // 68.
    const size_t at = 2 * 7 * 4 + 3 * 4;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 4), (std::vector<uint8_t>{99, 49, 23, 128}));

    // Without the premultiply flag the colours go up as they are and come back divided by alpha.
    EXPECT_EQ(Bytes(ReadBack(Upload(picture, false, false))), Bytes(UnpremultiplyAlpha(picture)));
}

TEST_F(ContextWrapperTest, TranslucentPicturesGoUpPremultipliedRowForRow)
{
    // Pictures of over 1 MB, whose rows go up over the threads, and smaller ones, whose rows go up
    // in order, of long and short rows and tiny pictures; alpha takes every value from transparent
    // to opaque. The stored pixels are the premultiplied picture's, byte for byte, in a new bitmap
    // and in a pooled one refilled; an opaque picture's are its own.
    struct Case {
        uint32_t width, height;
        uint16_t bits;
    };
    // The last three cases are the ones over 1 MB: 1000 x 301 x 4 = 1,204,000 bytes, 700 x 203 x 8
    // = 1,136,800 and 65536 x 7 x 4 = 1,835,008. The largest of the others has 800,000. No size
    // appears twice, so each case starts with an empty pool slot.
    const Case cases[] = {{2000, 100, 32}, {1000, 90, 64}, {65536, 3, 32}, {40000, 2, 64}, {3, 2, 32},
                          {5, 3, 64},      {1000, 301, 32}, {700, 203, 64}, {65536, 7, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
        CDIBPtr picture = Make(c.width, c.height, c.bits);
        const size_t pixelBytes = c.bits / 8;
        Fill(picture, [pixelBytes](int32_t r, size_t i) {
            const size_t x = i / pixelBytes;
            // Alpha is the last byte of a 32-bit pixel and the last two of a 64-bit one. It
            // depends on the pixel's column, so both bytes of a 16-bit alpha are equal and 255
            // means fully opaque. As 11 is odd, 256 columns run through all 256 values.
            if (i % pixelBytes >= pixelBytes - (pixelBytes == 8 ? 2 : 1))
                return static_cast<uint8_t>((r * 37 + x * 11) % 256);
            return static_cast<uint8_t>((r * 53 + i * 29 + 7) % 256);
        });
        const std::vector<uint8_t> expected = Bytes(PremultiplyAlpha(picture));
        // StoredBytes gives an empty vector when it fails, so an empty expectation would match it.
        // The size check rules that out.
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.width) * c.height * pixelBytes);

        ComPtr<ID2D1Bitmap1> fresh = Upload(picture, true);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(StoredBytes(fresh, pixelBytes) == expected);

        // The pooled bitmap again, from an opaque picture first and then the translucent one.
        GiveBack(fresh);
        ASSERT_EQ(Frame(), S_OK);
        // An opaque picture's stored pixels are its own bytes.
        CDIBPtr opaque = Make(c.width, c.height, c.bits);
        Fill(opaque, [pixelBytes](int32_t r, size_t i) {
            if (i % pixelBytes >= pixelBytes - (pixelBytes == 8 ? 2 : 1))
                return uint8_t{255};
            return static_cast<uint8_t>((r * 31 + i * 17 + 3) % 256);
        });
        // The slot now holds the translucent pixels, so rows left over from the earlier upload
        // would show up in the comparison. The next refill checks the opposite direction.
        ComPtr<ID2D1Bitmap1> refilled = Upload(opaque, true);
        ASSERT_EQ(refilled.Get(), fresh.Get());
        EXPECT_TRUE(StoredBytes(refilled, pixelBytes) == Bytes(opaque));
        GiveBack(refilled);
        ASSERT_EQ(Frame(), S_OK);
        refilled = Upload(picture, true);
        // Without the same object here, the comparison below would test a new bitmap again and not
        // a refill.
        ASSERT_EQ(refilled.Get(), fresh.Get());
        EXPECT_TRUE(StoredBytes(refilled, pixelBytes) == expected);
        GiveBack(refilled);
        ASSERT_EQ(Frame(), S_OK);
    }
}

TEST_F(ContextWrapperTest, OpaqueAndGreyBitmapsComeBackUnchanged)
{
    CDIBPtr opaque = Colourful(9, 4, true);
    EXPECT_EQ(Bytes(ReadBack(Upload(opaque))), Bytes(opaque));

    CDIBPtr grey = Make(9, 4, 8);
    ASSERT_EQ(grey->GetFormat(), 72);
    // The cast lets values wrap: row 3, byte 8 is 180 + 104 = 284, stored as 28.
    Fill(grey, [](int32_t r, size_t i) { return static_cast<uint8_t>(r * 60 + i * 13); });
    ComPtr<ID2D1Bitmap1> a8 = Upload(grey);
    ASSERT_TRUE(a8);
    EXPECT_EQ(a8->GetPixelFormat().format, DXGI_FORMAT_A8_UNORM);
    CDIBPtr back = ReadBack(a8);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back->GetFormat(), 72);
    EXPECT_EQ(Bytes(back), Bytes(grey));

    CDIBPtr deep = Make(5, 3, 64);
    // Bytes 6 and 7 of each pixel are its 16-bit alpha, fully opaque. The two bytes of a colour
    // value differ by 3, so a detour through 8 bits a channel would lose the low one and fail the
    // comparison.
    Fill(deep, [](int32_t r, size_t i) { return static_cast<uint8_t>((i % 8) >= 6 ? 255 : r * 41 + i * 3); });
    ComPtr<ID2D1Bitmap1> wide = Upload(deep);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetPixelFormat().format, DXGI_FORMAT_R16G16B16A16_UNORM);
    CDIBPtr deepBack = ReadBack(wide);
    ASSERT_FALSE(deepBack.IsNull());
    EXPECT_EQ(deepBack->GetFormat(), 48);
    EXPECT_EQ(Bytes(deepBack), Bytes(deep));
}

// Uploads each source format twice, with 16-bit buffers allowed and then denied, and checks which
// bitmap format was chosen. Format 80 shows the most: it goes up as R16G16B16A16 if allowed, but
// as A8 if that is denied or grayAsA8 is set.
TEST_F(ContextWrapperTest, UploadFormatFollowsTheSixteenBitAnswer)
{
    struct Case {
        int32_t format;
        bool grayAsA8;
        DXGI_FORMAT wide;    // with 16-bit buffers
        DXGI_FORMAT narrow;  // without
    };
    // The cheapest candidate by the conversion costs of each source format.
    const Case cases[] = {
        {40, false, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
        {296, false, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
        {48, false, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
        {72, false, DXGI_FORMAT_A8_UNORM, DXGI_FORMAT_A8_UNORM},
        {80, false, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_A8_UNORM},
        {80, true, DXGI_FORMAT_A8_UNORM, DXGI_FORMAT_A8_UNORM},
        {37, false, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
    };
    // Maps the format numbers of the table back to the depths Make takes; the assertion after the
    // call confirms that the bitmap really has that format.
    auto source = [](int32_t format) {
        switch (format) {
        case 40:
            return Make(4, 4, 24);
        case 296:
            return Make(4, 4, 32);
        case 48:
            return Make(4, 4, 64);
        case 72:
            return Make(4, 4, 8);
        case 80:
            return Make(4, 4, 16, true);
        default:
            return Make(4, 4, 16);
        }
    };
    for (const Case& c : cases) {
        CDIBPtr dib = source(c.format);
        ASSERT_EQ(dib->GetFormat(), c.format);
        Fill(dib, [](int32_t, size_t) { return uint8_t{255}; });
        // Not reusable, so the second upload cannot be answered by a bitmap pooled in the first.
        ComPtr<ID2D1Bitmap1> wide = Upload(dib, false, true, c.grayAsA8);
        ASSERT_TRUE(wide) << c.format;
        EXPECT_EQ(wide->GetPixelFormat().format, c.wide) << c.format << " with 16-bit buffers";
        DenySixteenBitBuffers(context.Get());
        ComPtr<ID2D1Bitmap1> narrow = Upload(dib, false, true, c.grayAsA8);
        // Allowed again before the assertion, which would otherwise leave the loop with the answer
        // still denied.
        AllowSixteenBitBuffers(context.Get());
        ASSERT_TRUE(narrow) << c.format;
        EXPECT_EQ(narrow->GetPixelFormat().format, c.narrow) << c.format << " without 16-bit buffers";
    }
}

TEST_F(ContextWrapperTest, WithoutSixteenBitBuffersDeepBitmapsUseEightBits)
{
    CDIBPtr deep = Make(3, 3, 64);
    Fill(deep, [](int32_t, size_t i) { return static_cast<uint8_t>((i % 8) >= 6 ? 255 : 0x80); });
    DenySixteenBitBuffers(context.Get());
    ComPtr<ID2D1Bitmap1> blank;
    // Asks for 16 bits a channel outright. The request is met with an 8-bit bitmap and does not
    // fail.
    wrapper->GetBlankD2DBitmap(blank, D2D1::SizeU(3, 3), DXGI_FORMAT_R16G16B16A16_UNORM, false);
    ComPtr<ID2D1Bitmap1> upload = Upload(deep);
    AllowSixteenBitBuffers(context.Get());
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->GetPixelFormat().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->GetPixelFormat().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    CDIBPtr back = ReadBack(upload);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back->GetFormat(), 296);
}

// Three idle bitmaps and one in use fill four slots, one per size. A creation that runs out of
// memory must drop the idle three, leave the busy one alone and then try once more.
TEST_F(ContextWrapperTest, OutOfMemoryEvictsIdleBitmapsAndRetriesOnce)
{
    std::vector<ComPtr<ID2D1Bitmap1>> idle;
    for (uint32_t size : {2u, 3u, 4u}) {
        idle.push_back(Upload(Colourful(size, size, true), true));
        ASSERT_TRUE(idle.back());
    }
    ComPtr<ID2D1Bitmap1> busy = Upload(Colourful(5, 5, true), true);
    ASSERT_TRUE(busy);
    for (const auto& bitmap : idle)
        GiveBack(bitmap);
    // Until the frame ends the three given back are still waiting and do not count as idle.
    ASSERT_EQ(Frame(), S_OK);

    // Set only after the pool is filled: the uploads above went through the normal creation, so
    // the counter is still 0 and the single failure meets the next one.
    g_createScript = {E_OUTOFMEMORY};
    SetPoolBitmapCreateForTesting(&ScriptedCreate);
    DebugCapture capture;
    // A size not used so far, so the pool cannot answer and a bitmap has to be created.
    ComPtr<ID2D1Bitmap1> fresh = Upload(Colourful(6, 6, true), true);
    EXPECT_TRUE(fresh);
    // One failed call and one retry. The debug output must show the shortage once and then one
    // deletion for each idle bitmap.
    EXPECT_EQ(g_createCalls, 2);
    EXPECT_EQ(capture.Lines(), (std::vector<std::wstring>{kVramLine, kDeletedLine, kDeletedLine, kDeletedLine}));
    SetPoolBitmapCreateForTesting(nullptr);

    // The idle bitmaps left the pool; the busy one stayed.
    EXPECT_NE(Upload(Colourful(2, 2, true), true).Get(), idle[0].Get());
    // The busy bitmap can be found again only after it is given back and a frame has ended;
    // getting the same object then proves that it kept its slot.
    GiveBack(busy);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Upload(Colourful(5, 5, true), true).Get(), busy.Get());
}

// With a second E_OUTOFMEMORY the retry fails too and no third attempt follows. An error other
// than lack of memory is not retried at all.
TEST_F(ContextWrapperTest, FailedUploadIsReportedAndGivesNothing)
{
    struct Case {
        std::vector<HRESULT> script;
        int calls;
        HRESULT reported;
        size_t vramLines;
    };
    const Case cases[] = {
        {{E_OUTOFMEMORY, E_OUTOFMEMORY}, 2, E_OUTOFMEMORY, 1},
        {{E_INVALIDARG}, 1, E_INVALIDARG, 0},
    };
    SetPoolBitmapCreateForTesting(&ScriptedCreate);
    for (const Case& c : cases) {
        g_createScript = c.script;
        g_createCalls = 0;
        DebugCapture capture;
        EXPECT_FALSE(Upload(Colourful(3, 3, true), true));
        EXPECT_EQ(g_createCalls, c.calls);
        const std::vector<std::wstring> lines = capture.Lines();
        // Nothing idle is in the pool, so no deletion lines appear: two lines when memory runs
        // out, the shortage and the error, and one line for E_INVALIDARG.
        ASSERT_EQ(lines.size(), c.vramLines + 1);
        if (c.vramLines == 1) {
            EXPECT_EQ(lines[0], kVramLine);
        }
        EXPECT_TRUE(IsD2DErrorLine(lines.back(), c.reported, L"Direct2DContextWrapper.cpp",
                                   L"CDirect2DContextWrapper::GetD2DBitmapFromDIB"))
            << lines.back();
    }
}

// The upload switches the factory's chunked fallback for its own work, so the caller's setting
// must be back afterwards whether creation succeeds or fails. Both settings are tried with both
// outcomes.
TEST_F(ContextWrapperTest, ChunkedFallbackIsRestoredOnEveryPath)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    SetPoolBitmapCreateForTesting(&ScriptedCreate);
    for (bool fallback : {true, false}) {
        for (HRESULT answer : {S_OK, E_FAIL}) {
            factory->SetChunkedFallback(fallback);
            // S_OK lets ScriptedCreate make a real bitmap; E_FAIL ends the upload early.
            g_createScript = {answer};
            g_createCalls = 0;
            DebugCapture quiet;
            ComPtr<ID2D1Bitmap1> bitmap = Upload(Colourful(4, 4, false));
            EXPECT_EQ(static_cast<bool>(bitmap), answer == S_OK);
            EXPECT_EQ(factory->GetChunkedFallback(), fallback);
        }
    }
}

TEST_F(ContextWrapperTest, ReadBackOfEveryBitmapFormat)
{
    // A8: the alpha values as grey levels.
    const uint8_t alpha[2 * 4] = {0, 1, 2, 128, 250, 251, 254, 255};
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = {DXGI_FORMAT_A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    ComPtr<ID2D1Bitmap1> a8;
    // The pitch is the length of a source row in bytes: 4 pixels of one byte here, and 3 pixels of
    // four floats, 48, further down.
    ASSERT_EQ(context->CreateBitmap(D2D1::SizeU(4, 2), alpha, 4, &properties, a8.GetAddressOf()), S_OK);
    CDIBPtr grey = ReadBack(a8);
    ASSERT_FALSE(grey.IsNull());
    EXPECT_EQ(grey->GetFormat(), 72);
    EXPECT_TRUE(grey->IsGrayscale());
    EXPECT_EQ(Bytes(grey), std::vector<uint8_t>(alpha, alpha + 8));

    // Float R, G, B, A: B, G, R, A bytes of value x 255, truncated; values beyond 0..1 held there.
    const float pixels[3 * 4] = {0.0f, 0.5f, 1.0f, 1.0f, 0.2f, 0.99f, 0.004f, 1.0f, 1.5f, -0.25f, 0.75f, 1.0f};
    properties.pixelFormat = {DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_ALPHA_MODE_PREMULTIPLIED};
    ComPtr<ID2D1Bitmap1> floats;
    ASSERT_EQ(context->CreateBitmap(D2D1::SizeU(3, 1), pixels, 48, &properties, floats.GetAddressOf()), S_OK);
    CDIBPtr colour = ReadBack(floats);
    ASSERT_FALSE(colour.IsNull());
    EXPECT_EQ(colour->GetFormat(), 296);
    std::vector<uint8_t> expected;
    for (int p = 0; p < 3; ++p) {
        // Picks the channels in the order B, G, R, A from floats stored as R, G, B, A. The third
        // pixel (1.5, -0.25, 0.75, 1) becomes 191, 0, 255, 255: 0.75 x 255 = 191.25 is cut, and
        // the values out of range end at 0 and 255.
        for (int channel : {2, 1, 0, 3}) {
            const double v = static_cast<double>(pixels[p * 4 + channel]) * 255.0;
            expected.push_back(static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v));
        }
    }
    EXPECT_EQ(Bytes(colour), expected);

    // Nothing for no bitmap, or a format without a bitmap counterpart (where the context can
    // make one at all: Wine's can, a context that holds only the four formats above cannot).
    EXPECT_TRUE(ReadBack(ComPtr<ID2D1Bitmap1>()).IsNull());
    properties.pixelFormat = {DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    ComPtr<ID2D1Bitmap1> other;
    if (SUCCEEDED(context->CreateBitmap(D2D1::SizeU(2, 2), nullptr, 0, &properties, other.GetAddressOf()))) {
        EXPECT_TRUE(ReadBack(other).IsNull());
    }
}

// RenderImageToBitmap runs inside an open frame and has to change the target to draw. The test
// sets a target of its own first and checks that it is back in place afterwards.
TEST_F(ContextWrapperTest, RenderImageToBitmapDrawsTheImage)
{
    CDIBPtr picture = Colourful(10, 6, true);
    ComPtr<ID2D1Bitmap1> source = Upload(picture);
    ASSERT_TRUE(source);
    ComPtr<ID2D1Bitmap1> previous;
    wrapper->GetBlankD2DBitmap(previous, D2D1::SizeU(2, 2), DXGI_FORMAT_B8G8R8A8_UNORM, false);
    context->BeginDraw();
    context->SetTarget(previous.Get());
    ComPtr<ID2D1Image> image;
    ASSERT_EQ(source.As(&image), S_OK);
    ComPtr<ID2D1Bitmap1> rendered;
    // The call also empties the image pointer passed to it, so a caller that needs the image later
    // must keep another reference.
    RenderImageToBitmap(rendered, wrapper, image, D2D1::SizeU(10, 6));
    EXPECT_FALSE(image);
    ComPtr<ID2D1Image> target;
    context->GetTarget(target.GetAddressOf());
    EXPECT_EQ(target.Get(), static_cast<ID2D1Image*>(previous.Get()));
    // The drawing is sure to be carried out only once the frame has ended, so the pixels are read
    // after this.
    ASSERT_EQ(wrapper->EndDraw(), S_OK);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->GetOptions(), D2D1_BITMAP_OPTIONS_TARGET);
    FLOAT dpiX = 0.0f;
    FLOAT dpiY = 0.0f;
    rendered->GetDpi(&dpiX, &dpiY);
    EXPECT_EQ(dpiX, 96.0f);
    EXPECT_EQ(dpiY, 96.0f);
    EXPECT_EQ(Bytes(ReadBack(rendered)), Bytes(picture));
}

// A missing picture or a wrapper built without a context must leave the output pointers null.
TEST_F(ContextWrapperTest, NothingWithoutASourceOrAContext)
{
    EXPECT_FALSE(Upload(CDIBPtr()));
    CDirect2DContextWrapper empty(nullptr, nullptr, nullptr);
    ComPtr<ID2D1Bitmap1> bitmap;
    empty.GetBlankD2DBitmap(bitmap, D2D1::SizeU(2, 2), DXGI_FORMAT_B8G8R8A8_UNORM, true);
    EXPECT_FALSE(bitmap);
    empty.GetD2DBitmapFromDIB(bitmap, Colourful(2, 2, true), true, false, true);
    EXPECT_FALSE(bitmap);
    ComPtr<ID2D1DeviceContext> none;
    empty.GetDeviceContext(none);
    EXPECT_FALSE(none);
}

TEST_F(ContextWrapperTest, ConversionForTheUploadNeedsOneBlock)
{
    // A 16-bit grey picture goes up as R16G16B16A16: its 64-bit copy is larger than one block may
    // be here, and the upload allows no chunked copy although the factory would.
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    // Made before the limit is lowered. The picture takes 700 x 1600 x 2 = 2,240,000 bytes, its
    // 64-bit copy four times that, 8,960,000.
    CDIBPtr grey = Make(700, 1600, 16, true);
    ASSERT_EQ(grey->GetFormat(), 80);
    Fill(grey, [](int32_t r, size_t i) { return static_cast<uint8_t>(r + i); });
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    {
        DebugCapture quiet;
        EXPECT_FALSE(Upload(grey));
    }
    // Also after a failed conversion the factory must have its own setting back, here true.
    EXPECT_TRUE(factory->GetChunkedFallback());
    // With the limit lifted the same picture goes up, which shows that the block size alone caused
    // the failure.
    SetDIBBlockSizeLimit(UINT64_MAX);
    ComPtr<ID2D1Bitmap1> uploaded = Upload(grey);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->GetPixelFormat().format, DXGI_FORMAT_R16G16B16A16_UNORM);
    factory->SetChunkedFallback(false);
}

// A chunked bitmap does not lie in one piece of memory, while CreateBitmap reads its pixels from a
// single pointer and pitch. The upload must therefore gather the rows first.
TEST_F(ContextWrapperTest, ChunkedBitmapGoesUpFromAContiguousCopy)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    factory->SetChunkedFallback(true);
    // The low limit and the fallback together make the factory build this 4,480,000-byte bitmap in
    // chunks. Both are put back right after, so that the one-piece copy for the upload can be
    // allocated.
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr deep = Make(700, 800, 64);
    SetDIBBlockSizeLimit(UINT64_MAX);
    factory->SetChunkedFallback(false);
    ASSERT_FALSE(deep.IsNull());
    // If the bitmap came out in one piece, the rest would pass without testing the copy.
    ASSERT_TRUE(deep->IsChunked());
    Fill(deep, [](int32_t r, size_t i) { return static_cast<uint8_t>((i % 8) >= 6 ? 255 : r * 7 + i); });
    ComPtr<ID2D1Bitmap1> uploaded = Upload(deep);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->GetPixelFormat().format, DXGI_FORMAT_R16G16B16A16_UNORM);
    EXPECT_EQ(Bytes(ReadBack(uploaded)), Bytes(deep));
}
