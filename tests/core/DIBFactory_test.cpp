#include "core/DIBFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/DIB.h"
#include "core/DIBUtils.h"
#include "support/DebugCapture.h"
#include "support/DIBTestSupport.h"

namespace {

using BitmapFactory = DIBFactoryTest;

// A view holds its parent in reader mode until the view is destroyed, which makes the view's
// destruction visible from outside.
struct WatchedBitmap {
    CDIBPtr parent;
    CDIBPtr view;
    int32_t Readers() const { return parent->GetMutex().GetReaderCount(); }
};

WatchedBitmap MakeWatched(CDIBFactory& factory)
{
    WatchedBitmap watched;
    factory.GetDIB(watched.parent, 8, 8, 24);
    factory.GetSubDIB(watched.view, 8, 8, 24, 0, nullptr, false, watched.parent, 0);
    return watched;
}

TEST_F(BitmapFactory, LastHandleDestroysTheBitmap)
{
    WatchedBitmap watched = MakeWatched(*factory);
    ASSERT_FALSE(watched.view.IsNull());
    EXPECT_EQ(watched.view.GetRefCount(), 1);
    CDIBPtr second = watched.view;
    EXPECT_EQ(second.GetRefCount(), 2);
    EXPECT_TRUE(second == watched.view);

    second = watched.view;  // same block: the count stays
    EXPECT_EQ(second.GetRefCount(), 2);
    CDIBPtr& self = second;
    second = self;
    EXPECT_EQ(second.GetRefCount(), 2);

    watched.view.Release();
    EXPECT_TRUE(watched.view.IsNull());
    EXPECT_EQ(second.GetRefCount(), 1);
    EXPECT_EQ(watched.Readers(), 1);  // still alive
    second.Reset();
    EXPECT_EQ(watched.Readers(), 0);  // destroyed
}

TEST_F(BitmapFactory, HandleAssignmentAndMoves)
{
    WatchedBitmap a = MakeWatched(*factory);
    WatchedBitmap b = MakeWatched(*factory);
    CDIBPtr handle = a.view;
    handle = b.view;  // lets go of a
    a.view.Reset();
    EXPECT_EQ(a.Readers(), 0);
    EXPECT_EQ(b.view.GetRefCount(), 2);

    CDIBPtr moved = std::move(handle);
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(moved.GetRefCount(), 2);
    moved = std::move(b.view);  // both held the same block: one reference goes
    EXPECT_EQ(moved.GetRefCount(), 1);
    EXPECT_TRUE(b.view.IsNull());

    CDIB* raw = new CDIB();
    moved = raw;
    EXPECT_EQ(b.Readers(), 0);
    EXPECT_TRUE(moved.IsSame(raw));
    moved.Attach(nullptr);
    EXPECT_TRUE(moved.IsNull());
}

TEST_F(BitmapFactory, IsSameTreatsAnEmptyHandleAsNull)
{
    CDIBPtr empty;
    EXPECT_TRUE(empty.IsSame(nullptr));
    EXPECT_EQ(empty.GetSafe(), nullptr);
    CDIBPtr dib = Make(2, 2, 24);
    EXPECT_FALSE(dib.IsSame(nullptr));
    EXPECT_TRUE(dib.IsSame(dib.Get()));
    EXPECT_TRUE(CDIBPtr(nullptr).IsNull());
}

TEST_F(BitmapFactory, HandlesCopiedOnManyThreadsDestroyTheBitmapOnce)
{
    WatchedBitmap watched = MakeWatched(*factory);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&watched] {
            for (int i = 0; i < 20000; ++i) {
                CDIBPtr copy = watched.view;
                CDIBPtr another(copy);
                copy.Reset();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(watched.view.GetRefCount(), 1);
    watched.view.Reset();
    EXPECT_EQ(watched.Readers(), 0);
}

TEST_F(BitmapFactory, FailedRequestWritesTheDiagnosticLine)
{
    struct Case { uint32_t width; uint32_t height; uint16_t bitCount; const wchar_t* line; };
    const Case cases[] = {
        {0, 10, 24, L"CDIBFactory::GetDIB: DIB allocation failed (0 x 10 x 24 BPP - 0 KB)\n"},
        {100000, 100000, 32, L"CDIBFactory::GetDIB: DIB allocation failed (100000 x 100000 x 32 BPP - 39062500 KB)\n"},
    };
    // Memory for 40 GB is not to be had here, whatever the machine.
    SetDIBBlockSizeLimit(1ull << 32);
    for (const Case& c : cases) {
        DebugCapture capture;
        CDIBPtr dib = Make(c.width, c.height, c.bitCount);
        EXPECT_TRUE(dib.IsNull());
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0], c.line);
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
}

TEST_F(BitmapFactory, FailureFlagOnlyEverGoesUp)
{
    EXPECT_FALSE(factory->HasAllocationFailed());
    EXPECT_FALSE(Make(4, 4, 24).IsNull());
    EXPECT_FALSE(factory->HasAllocationFailed());
    // Null inputs are no failure.
    CDIBPtr dib;
    factory->GetDIBFromHBITMAP(dib, nullptr);
    factory->GetDIBFromPackedDIB(dib, nullptr);
    factory->CopyDIB(dib, CDIBPtr());
    EXPECT_TRUE(dib.IsNull());
    EXPECT_FALSE(factory->HasAllocationFailed());
    {
        DebugCapture quiet;
        EXPECT_TRUE(Make(4, 4, 0).IsNull());
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
    EXPECT_FALSE(Make(4, 4, 24).IsNull());
    EXPECT_TRUE(factory->HasAllocationFailed());
}

TEST_F(BitmapFactory, ChunkedFallbackOnlyForDeepBitmaps)
{
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    factory->SetChunkedFallback(true);
    EXPECT_TRUE(factory->GetChunkedFallback());
    CDIBPtr deep = Make(1000, 2000, 64);
    ASSERT_FALSE(deep.IsNull());
    EXPECT_TRUE(deep->IsChunked());
    DebugCapture capture;
    EXPECT_TRUE(Make(1000, 2000, 24).IsNull());
    EXPECT_EQ(capture.Lines().size(), 1u);
    factory->SetChunkedFallback(false);
    EXPECT_FALSE(factory->GetChunkedFallback());
}

TEST_F(BitmapFactory, Gray8HasTheIdentityPalette)
{
    CDIBPtr dib;
    factory->GetGray8DIB(dib, 5, 3);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetFormat(), kPixelFormatGray8);
    EXPECT_EQ(dib->GetPaletteSize(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(dib->GetPalette()[i].rgbGreen, i);
}

TEST_F(BitmapFactory, CopyIsDeepAndKeepsFormatPaletteAndFlags)
{
    RGBQUAD palette[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    struct Case { uint16_t bitCount; uint32_t entries; const RGBQUAD* palette; bool gray16; int32_t format; };
    const Case cases[] = {
        {16, 0, nullptr, true, kPixelFormatGray16}, {16, 0, nullptr, false, kPixelFormatRGB555},
        {8, 3, palette, false, kPixelFormatPalette8}, {1, 0, nullptr, false, kPixelFormatGray1},
        {24, 0, nullptr, false, kPixelFormatBGR24}, {32, 0, nullptr, false, kPixelFormatBGRA32},
        {64, 0, nullptr, false, kPixelFormatRGBA64},
    };
    for (const Case& c : cases) {
        CDIBPtr source = Make(13, 7, c.bitCount, c.entries, c.palette, c.gray16, 0x50);
        ASSERT_FALSE(source.IsNull());
        FillPattern(source);
        CDIBPtr copy;
        factory->CopyDIB(copy, source);
        ASSERT_FALSE(copy.IsNull()) << c.bitCount;
        EXPECT_FALSE(copy == source);
        EXPECT_EQ(copy->GetFormat(), c.format) << c.bitCount;
        EXPECT_EQ(copy->GetCreateFlags(), 0x50u);
        EXPECT_EQ(copy->GetPaletteSize(), source->GetPaletteSize());
        if (source->GetPaletteSize() != 0)
            EXPECT_EQ(std::memcmp(copy->GetPalette(), source->GetPalette(), 4 * source->GetPaletteSize()), 0);
        EXPECT_EQ(PixelBytes(copy), PixelBytes(source)) << c.bitCount;
        FillPattern(copy, 9);
        EXPECT_NE(PixelBytes(copy), PixelBytes(source));  // a copy, not a share
    }
}

TEST_F(BitmapFactory, CopyOfAChunkedBitmap)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr source = Make(999, 600, 64);
    ASSERT_TRUE(source->IsChunked());
    FillPattern(source);
    CDIBPtr copy;
    factory->CopyDIB(copy, source);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_EQ(PixelBytes(copy), PixelBytes(source));
}

TEST_F(BitmapFactory, MakeContiguousCopiesOnlyChunkedBitmaps)
{
    CDIBPtr plain = Make(10, 10, 64);
    EXPECT_TRUE(MakeContiguousDIB(plain) == plain);
    EXPECT_TRUE(MakeContiguousDIB(CDIBPtr()).IsNull());

    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr chunked = Make(999, 600, 64, 0, nullptr, false, 0x3);
    ASSERT_TRUE(chunked->IsChunked());
    FillPattern(chunked);
    // A contiguous block is only possible without the test limit; the copy must not chunk again.
    SetDIBBlockSizeLimit(UINT64_MAX);
    CDIBPtr contiguous = MakeContiguousDIB(chunked);
    ASSERT_FALSE(contiguous.IsNull());
    EXPECT_FALSE(contiguous->IsChunked());
    EXPECT_EQ(contiguous->GetStride(), 7992u);
    EXPECT_EQ(contiguous->GetCreateFlags(), 0x3u);
    EXPECT_EQ(PixelBytes(contiguous), PixelBytes(chunked));
    EXPECT_TRUE(factory->GetChunkedFallback());

    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    DebugCapture quiet;
    EXPECT_TRUE(MakeContiguousDIB(chunked).IsNull());  // the fallback was switched off meanwhile
    EXPECT_TRUE(factory->GetChunkedFallback());
}

TEST(BitmapFactoryLifetime, InitKeepsAnExistingFactoryAndFreeDropsIt)
{
    EXPECT_FALSE(GetDIBFactory());
    EXPECT_EQ(InitDIBFactory(), 1);
    std::shared_ptr<CDIBFactory> first = GetDIBFactory();
    ASSERT_TRUE(first);
    EXPECT_EQ(InitDIBFactory(), 1);
    EXPECT_EQ(GetDIBFactory(), first);
    std::weak_ptr<CDIBFactory> watch = first;
    EXPECT_EQ(FreeDIBFactory(), 1);
    EXPECT_FALSE(GetDIBFactory());
    EXPECT_FALSE(watch.expired());  // a copy keeps it alive
    first.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(BitmapFactoryLifetime, NothingIsMadeWithoutAFactory)
{
    InitDIBFactory();
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, 8, 8, 24);
    FreeDIBFactory();
    ASSERT_FALSE(dib.IsNull());
    EXPECT_TRUE(RotateDIB(dib, 90, nullptr, nullptr, 0.0, 1.0).IsNull());
    EXPECT_TRUE(FlipDIB(dib, nullptr, nullptr, 0.0, 1.0).IsNull());
    EXPECT_TRUE(dib->CloneAsDIBSection().IsNull());
}

}  // namespace
