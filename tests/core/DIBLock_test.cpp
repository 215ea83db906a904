#include "core/DIBLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/DIB.h"
#include "core/MultiReadSingleWriteMutex.h"
#include "support/DIBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using OstraCore::CMultiReadSingleWriteMutex_RP;

// How long a test waits to see that something does not happen; far longer than a free lock takes.
constexpr auto kBlockedFor = 200ms;
constexpr auto kEventually = 60s;

TEST(ReaderWriterMutex, ReadersShareAndAWriterWaitsForThemAll)
{
    CMultiReadSingleWriteMutex_RP mutex;
    std::promise<void> bothIn;
    std::atomic<int> inside{0};
    std::promise<void> leave;
    std::shared_future<void> leaveSignal = leave.get_future().share();
    auto reader = [&] {
        mutex.ReaderLock();
        if (++inside == 2)
            bothIn.set_value();
        leaveSignal.wait();
        mutex.ReaderUnlock();
    };
    std::thread first(reader);
    std::thread second(reader);
    // Neither reader waits for the other.
    ASSERT_EQ(bothIn.get_future().wait_for(kEventually), std::future_status::ready);

    std::promise<void> writerIn;
    std::future<void> writerSignal = writerIn.get_future();
    std::thread writer([&] {
        mutex.WriterLock();
        writerIn.set_value();
        mutex.WriterUnlock();
    });
    EXPECT_EQ(writerSignal.wait_for(kBlockedFor), std::future_status::timeout);
    leave.set_value();
    first.join();
    second.join();
    EXPECT_EQ(writerSignal.wait_for(kEventually), std::future_status::ready);
    writer.join();
    EXPECT_EQ(mutex.GetReaderCount(), 0);
}

TEST(ReaderWriterMutex, LastReaderOnAnotherThreadReleasesTheGate)
{
    CMultiReadSingleWriteMutex_RP mutex;
    mutex.ReaderLock();  // this thread takes the gate for all readers
    std::thread([&] { mutex.ReaderLock(); }).join();
    mutex.ReaderUnlock();
    // The second reader leaves on a thread of its own, which gives the gate back.
    std::thread([&] { mutex.ReaderUnlock(); }).join();
    std::future<void> writer = std::async(std::launch::async, [&] {
        mutex.WriterLock();
        mutex.WriterUnlock();
    });
    EXPECT_EQ(writer.wait_for(kEventually), std::future_status::ready);
}

TEST(ReaderWriterMutex, ReadersArePreferredOverAWaitingWriter)
{
    CMultiReadSingleWriteMutex_RP mutex;
    mutex.ReaderLock();
    std::future<void> writer = std::async(std::launch::async, [&] {
        mutex.WriterLock();
        mutex.WriterUnlock();
    });
    EXPECT_EQ(writer.wait_for(kBlockedFor), std::future_status::timeout);
    // A reader arriving now enters at once although the writer is waiting.
    std::future<void> reader = std::async(std::launch::async, [&] {
        mutex.ReaderLock();
        mutex.ReaderUnlock();
    });
    EXPECT_EQ(reader.wait_for(kEventually), std::future_status::ready);
    EXPECT_EQ(writer.wait_for(kBlockedFor), std::future_status::timeout);
    mutex.ReaderUnlock();
    EXPECT_EQ(writer.wait_for(kEventually), std::future_status::ready);
}

TEST(ReaderWriterMutex, AFirstReaderWaitsForAWriter)
{
    CMultiReadSingleWriteMutex_RP mutex;
    mutex.WriterLock();
    std::future<void> reader = std::async(std::launch::async, [&] {
        mutex.ReaderLock();
        mutex.ReaderUnlock();
    });
    EXPECT_EQ(reader.wait_for(kBlockedFor), std::future_status::timeout);
    mutex.WriterUnlock();
    EXPECT_EQ(reader.wait_for(kEventually), std::future_status::ready);
}

using BitmapLocks = DIBFactoryTest;

TEST_F(BitmapLocks, LocksHoldReaderModeAndTheBitmap)
{
    CDIBPtr dib = Make(4, 4, 24);
    CDIB* raw = dib.Get();
    {
        auto access = dib->Lock(dib);
        ASSERT_TRUE(access);
        CDIBLock lock = raw->ReaderLock(dib);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(raw->GetMutex().GetReaderCount(), 2);
        EXPECT_EQ(dib.GetRefCount(), 3);
        dib.Reset();  // the locks keep the bitmap
        EXPECT_EQ(raw->GetMutex().GetReaderCount(), 2);
        CDIBLock moved = std::move(lock);
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(raw->GetMutex().GetReaderCount(), 2);
        moved = CDIBLock();  // move assignment leaves reader mode of what it held
        EXPECT_EQ(raw->GetMutex().GetReaderCount(), 1);
    }
}

TEST_F(BitmapLocks, WriterWaitsWhileTheBitmapIsLocked)
{
    CDIBPtr dib = Make(4, 4, 24);
    auto access = dib->Lock(dib);
    std::future<void> writer = std::async(std::launch::async, [&] { CDIBWriterGuard guard = dib->WriterLock(); });
    EXPECT_EQ(writer.wait_for(kBlockedFor), std::future_status::timeout);
    access.reset();
    EXPECT_EQ(writer.wait_for(kEventually), std::future_status::ready);
}

TEST_F(BitmapLocks, ThreadsLockingFileStorageAtOnceMapItOnce)
{
    CDIB* raw = new CDIB();
    BuildDIBHeader(*raw, 1000, 1600, 64, 0, nullptr, false);
    raw->UpdateFromHeader();
    ASSERT_TRUE(raw->AllocateFileChunks());
    CDIBPtr dib(raw);
    std::vector<std::thread> threads;
    std::atomic<int> locked{0};
    std::vector<uint8_t*> bases(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto access = dib->Lock(dib);
            if (!access)
                return;
            ++locked;
            auto rows = access->GetFunctor_GetRowPointer();
            bases[t] = rows(600);
            rows(t * 100)[0] = static_cast<uint8_t>(t + 1);  // disjoint rows
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(locked.load(), 8);
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(bases[t], bases[0]);
    auto rows = dib->Lock(dib)->GetFunctor_GetRowPointer();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(rows(t * 100)[0], t + 1);
}

TEST_F(BitmapLocks, RowAddressesOfContiguousStorage)
{
    CDIBPtr dib = Make(7, 10, 24);
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    EXPECT_EQ(rows(0), access->bits);
    EXPECT_EQ(rows(9), access->bits + 9 * 24);
    EXPECT_EQ(rows(10), nullptr);
    EXPECT_EQ(rows(-1), nullptr);
    EXPECT_EQ(CDIB::GetFunctor_GetRowPointer(nullptr, 10, 24, nullptr)(0), nullptr);
}

TEST_F(BitmapLocks, RowAddressesOfChunkedStorage)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr dib = Make(1000, 1100, 64);  // 524 rows a chunk
    ASSERT_TRUE(dib->IsChunked());
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    const DIB_ChunkList& chunks = *access->chunks;
    EXPECT_EQ(rows(0), chunks[0].GetBase());
    EXPECT_EQ(rows(523), chunks[0].GetBase() + 523 * 8000);
    EXPECT_EQ(rows(524), chunks[1].GetBase());
    EXPECT_EQ(rows(1047), chunks[1].GetBase() + 523 * 8000);
    EXPECT_EQ(rows(1099), chunks[2].GetBase() + 51 * 8000);
    EXPECT_EQ(rows(1100), nullptr);
    EXPECT_EQ(rows(-5), nullptr);
}

// Sets the bytes of the pixel that the reader finds at (x, y), y from the top.
uint8_t* TopDownRow(const CDIBLockedBitsPointerAccess& access, int32_t y)
{
    return access.GetFunctor_GetRowPointer()(access.height - 1 - y);
}

TEST_F(BitmapLocks, PixelReaderForEachBitCount)
{
    RGBQUAD palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0};

    {  // 8 bits: (0, 0) is the first byte of the last memory row
        CDIBPtr dib = Make(4, 3, 8, 16, palette);
        auto access = dib->Lock(dib);
        access->GetFunctor_GetRowPointer()(2)[0] = 5;
        access->GetFunctor_GetRowPointer()(0)[0] = 7;
        RGBTRIPLE p = access->GetFunctor_GetPixel()(0, 0);
        EXPECT_EQ(p.rgbtBlue, 5);
        EXPECT_EQ(p.rgbtGreen, 10);
        EXPECT_EQ(p.rgbtRed, 15);
        EXPECT_EQ(access->GetFunctor_GetPixel()(0, 2).rgbtRed, 21);
    }
    {  // 4 bits: x = 3 is the low nibble of byte 1
        CDIBPtr dib = Make(6, 2, 4, 16, palette);
        auto access = dib->Lock(dib);
        TopDownRow(*access, 1)[1] = 0x9C;
        EXPECT_EQ(access->GetFunctor_GetPixel()(3, 1).rgbtBlue, 0xC);
        EXPECT_EQ(access->GetFunctor_GetPixel()(2, 1).rgbtBlue, 0x9);
    }
    {  // 1 bit: x = 9 is bit 6 of byte 1
        CDIBPtr dib = Make(12, 1, 1);
        auto access = dib->Lock(dib);
        access->bits[1] = 0x40;
        EXPECT_EQ(access->GetFunctor_GetPixel()(9, 0).rgbtGreen, 255);
        EXPECT_EQ(access->GetFunctor_GetPixel()(8, 0).rgbtGreen, 0);
        EXPECT_EQ(access->GetFunctor_GetPixel()(10, 0).rgbtGreen, 0);
    }
    {  // 16 bits: 5-5-5 channels moved to the top of the byte
        CDIBPtr dib = Make(2, 1, 16);
        auto access = dib->Lock(dib);
        access->bits[0] = 0xFF;
        access->bits[1] = 0x7F;
        access->bits[2] = 0x1F;  // blue only
        RGBTRIPLE white = access->GetFunctor_GetPixel()(0, 0);
        EXPECT_EQ(white.rgbtBlue, 248);
        EXPECT_EQ(white.rgbtGreen, 248);
        EXPECT_EQ(white.rgbtRed, 248);
        RGBTRIPLE blue = access->GetFunctor_GetPixel()(1, 0);
        EXPECT_EQ(blue.rgbtBlue, 248);
        EXPECT_EQ(blue.rgbtRed, 0);
    }
    {  // 24 and 32 bits: bytes blue, green, red
        for (uint16_t bitCount : {24, 32}) {
            CDIBPtr dib = Make(3, 2, bitCount);
            auto access = dib->Lock(dib);
            uint8_t* pixel = TopDownRow(*access, 1) + 2 * (bitCount / 8);
            pixel[0] = 1;
            pixel[1] = 2;
            pixel[2] = 3;
            RGBTRIPLE p = access->GetFunctor_GetPixel()(2, 1);
            EXPECT_EQ(p.rgbtBlue, 1);
            EXPECT_EQ(p.rgbtGreen, 2);
            EXPECT_EQ(p.rgbtRed, 3);
        }
    }
    {  // 64 bits: the high bytes of the red, green and blue words
        CDIBPtr dib = Make(2, 1, 64);
        auto access = dib->Lock(dib);
        const uint16_t words[4] = {0x1234, 0x5678, 0x9ABC, 0xFFFF};
        std::memcpy(access->bits + 8, words, 8);
        RGBTRIPLE p = access->GetFunctor_GetPixel()(1, 0);
        EXPECT_EQ(p.rgbtRed, 0x12);
        EXPECT_EQ(p.rgbtGreen, 0x56);
        EXPECT_EQ(p.rgbtBlue, 0x9A);
    }
}

TEST_F(BitmapLocks, PixelReaderGivesBlackOutsideWhatItCanRead)
{
    CDIBPtr twoBit = Make(8, 2, 2);
    ASSERT_FALSE(twoBit.IsNull());
    {
        auto access = twoBit->Lock(twoBit);
        std::memset(access->bits, 0xFF, access->stride * 2);
        RGBTRIPLE p = access->GetFunctor_GetPixel()(1, 1);
        EXPECT_EQ(p.rgbtRed + p.rgbtGreen + p.rgbtBlue, 0);
    }
    CDIBPtr dib = Make(4, 4, 24);
    auto access = dib->Lock(dib);
    std::memset(access->bits, 0xFF, access->stride * 4);
    auto pixel = access->GetFunctor_GetPixel();
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 4}}) {
        RGBTRIPLE p = pixel(x, y);
        EXPECT_EQ(p.rgbtRed + p.rgbtGreen + p.rgbtBlue, 0) << x << ", " << y;
    }
    EXPECT_EQ(pixel(3, 3).rgbtRed, 255);
}

TEST_F(BitmapLocks, PaletteIndicesBeyondTheTableReadAsBlack)
{
    RGBQUAD two[2] = {{1, 1, 1, 0}, {200, 100, 50, 0}};
    CDIBPtr dib = Make(4, 1, 8, 2, two);
    ASSERT_EQ(dib->GetPaletteSize(), 2u);
    auto access = dib->Lock(dib);
    access->bits[0] = 1;
    access->bits[1] = 2;
    access->bits[2] = 255;
    auto pixel = access->GetFunctor_GetPixel();
    EXPECT_EQ(pixel(0, 0).rgbtBlue, 200);
    EXPECT_EQ(pixel(1, 0).rgbtBlue, 0);
    EXPECT_EQ(pixel(2, 0).rgbtBlue, 0);
}

}  // namespace
