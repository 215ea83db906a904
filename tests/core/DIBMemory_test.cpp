/*
 * Exercises the single spare block that the bitmap allocators keep back when a large block is
 * freed, so that the next request of the same size can reuse it. The tests recognise a reuse by
 * its address and by GetSpareDIBMemoryBytes falling to zero, and fill blocks with a non-zero byte
 * where a missing clear has to show. The spare is shared by the threads and by the factory's
 * bitmaps and outlives the code that freed into it, so each test starts from
 * ReleaseSpareDIBMemory.
 */
#include "core/DIBMemory.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/DIBFactory.h"
#include "support/DIBTestSupport.h"

namespace {

// Index of the first byte that is not zero, or bytes when all are.
size_t FirstNonZero(const uint8_t* block, size_t bytes)
{
    // Callers compare the result with the size they passed, so a failed check prints the offset of
    // the first dirty byte. An empty block also returns bytes, which is then 0.
    for (size_t i = 0; i < bytes; ++i)
        if (block[i] != 0)
            return i;
    return bytes;
}

// The spare and the size limit are global to the process, so each test must begin and end without
// traces of another. An ASSERT leaves the test body at once; undoing the limit in TearDown covers
// that way out too.
class SpareBlock : public ::testing::Test {
protected:
    void SetUp() override { ReleaseSpareDIBMemory(); }
    void TearDown() override
    {
        ReleaseSpareDIBMemory();
        SetDIBBlockSizeLimit(UINT64_MAX);
    }
};

constexpr uint64_t kLarge = kSpareMinimumBytes + 4096 + 3;  // an odd size inside the kept range

TEST_F(SpareBlock, AReleasedLargeBlockComesBackForItsOwnSizeClearedUnlessForOverwrite)
{
    using Allocate = uint8_t* (*)(uint64_t);
    using Free = void (*)(uint8_t*);
    struct Kind { Allocate allocate; Allocate overwrite; Free free; const char* name; };
    const Kind kinds[] = {
        {&AllocateHeapDIBMemory, &AllocateHeapDIBMemoryForOverwrite, &FreeHeapDIBMemory, "heap"},
        {&AllocateAlignedDIBMemory, &AllocateAlignedDIBMemoryForOverwrite, &FreeAlignedDIBMemory, "aligned"}};
    const auto allOf = [](const uint8_t* block, uint64_t bytes, uint8_t value) {
        for (uint64_t i = 0; i < bytes; ++i)
            if (block[i] != value)
                return false;
        return true;
    };
    for (const Kind& kind : kinds) {
        // Both forms start from an empty spare here. The block freed by the second pass stays
        // behind as a spare full of 0xA5, and the first request after the loop is served from it.
        for (Allocate fresh : {kind.allocate, kind.overwrite}) {
            // Without a spare either form gives a fresh zero-filled block.
            ReleaseSpareDIBMemory();
            uint8_t* block = fresh(kLarge);
            ASSERT_NE(block, nullptr) << kind.name;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << kind.name;
            EXPECT_EQ(FirstNonZero(block, kLarge), kLarge) << kind.name;
            std::memset(block, 0xA5, kLarge);
            kind.free(block);
        }
        uint8_t* first = kind.allocate(kLarge);
        ASSERT_NE(first, nullptr) << kind.name;
        std::memset(first, 0xA5, kLarge);
        kind.free(first);
        EXPECT_EQ(GetSpareDIBMemoryBytes(), kLarge) << kind.name;

        uint8_t* again = kind.allocate(kLarge);
        ASSERT_EQ(again, first) << kind.name << ": the spare is handed out";
        // The spare gives its block up when it hands it out, so a block in use is not counted and
        // cannot be handed out twice.
        EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u) << kind.name;
        EXPECT_EQ(FirstNonZero(again, kLarge), kLarge) << kind.name << ": the spare is cleared";
        // 0x5A rather than the earlier 0xA5, so the overwrite check can tell the latest contents
        // from older ones.
        std::memset(again, 0x5A, kLarge);
        kind.free(again);

        // For overwrite the spare comes back as it was left, and goes back to the spare.
        uint8_t* stale = kind.overwrite(kLarge);
        ASSERT_EQ(stale, first) << kind.name << ": the spare is handed out for overwrite";
        EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u) << kind.name;
        EXPECT_TRUE(allOf(stale, kLarge, 0x5A)) << kind.name << ": uncleared";
        kind.free(stale);
        ASSERT_EQ(GetSpareDIBMemoryBytes(), kLarge) << kind.name;

        // A spare of another size is freed and the block is fresh; small blocks are zero too.
        uint8_t* other = kind.overwrite(kLarge + 16);
        ASSERT_NE(other, nullptr) << kind.name;
        EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u) << kind.name;
        // Zeros are expected from the overwrite form too, because there was no spare of this size
        // to pass on uncleared.
        EXPECT_EQ(FirstNonZero(other, kLarge + 16), kLarge + 16) << kind.name;
        uint8_t* small = kind.overwrite(1000);
        ASSERT_NE(small, nullptr) << kind.name;
        EXPECT_EQ(FirstNonZero(small, 1000), 1000u) << kind.name;
        kind.free(small);
        kind.free(other);
    }
    // The size limit holds for the overwrite forms as well.
    SetDIBBlockSizeLimit(kLarge + 15);
    // The request is one byte over the limit of kLarge + 15, and a refusal is a null pointer, not
    // an exception.
    EXPECT_EQ(AllocateHeapDIBMemoryForOverwrite(kLarge + 16), nullptr);
}

TEST_F(SpareBlock, TheSpareIsClearedWhateverTheThreadCountAndFromInsideAParallelRegion)
{
    // The clear is cut into pieces by the thread count; sizes that do not divide evenly show a
    // piece boundary that is missed or overrun (the byte after the block's end is the next
    // allocation's business, so only the block itself is checked, every byte of it).
    const int previous = omp_get_max_threads();
    for (int threads : {1, 3, 8}) {
        // A spare of the previous size does not match, so each size starts with a fresh block and
        // leaves its own spare for the second request.
        for (uint64_t bytes : {kSpareMinimumBytes, kLarge, 3 * kSpareMinimumBytes + 7}) {
            omp_set_num_threads(threads);
            uint8_t* block = AllocateHeapDIBMemory(bytes);
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xE7, bytes);
            FreeHeapDIBMemory(block);
            uint8_t* again = AllocateHeapDIBMemory(bytes);
            ASSERT_EQ(again, block) << threads << " threads, " << bytes << " bytes";
            EXPECT_EQ(FirstNonZero(again, bytes), bytes) << threads << " threads, " << bytes << " bytes";
            std::memset(again, 0x7E, bytes);
            FreeHeapDIBMemory(again);
        }
    }
    // The count set by omp_set_num_threads applies to later parallel regions of this thread, so
    // the old one is put back for the tests that follow.
    omp_set_num_threads(previous);

    // Inside a parallel region one thread takes the spare and clears it alone, the other gets a
    // fresh block; both arrive zeroed.
    size_t dirty[2] = {0, 0};
#pragma omp parallel num_threads(2)
    {
        const int me = omp_get_thread_num();
        uint8_t* block = AllocateHeapDIBMemory(kLarge);
        // An ASSERT cannot return out of a parallel region, so the outcome is stored as a number:
        // 0 for a zeroed block, 1 for a failed allocation, and kLarge - 10 for a first dirty byte
        // at offset 10.
        dirty[me] = block == nullptr ? 1 : kLarge - FirstNonZero(block, kLarge);
        if (block != nullptr)
            std::memset(block, 0x3C, kLarge);
#pragma omp barrier
        // The barrier before this holds both blocks in use until each thread has checked and
        // marked its own; otherwise one thread could be served the block the other had just freed.
        FreeHeapDIBMemory(block);
    }
    EXPECT_EQ(dirty[0], 0u);
    EXPECT_EQ(dirty[1], 0u);
}

TEST_F(SpareBlock, TheTestHookMovesTheSmallestKeptSize)
{
    const uint64_t previous = SetSpareMinimumBytesForTesting(4096);
    EXPECT_EQ(previous, kSpareMinimumBytes);
    // One byte below the new minimum and the minimum itself: 4095 is not kept, 4096 is, so the
    // bound is inclusive.
    for (uint64_t bytes : {uint64_t{4095}, uint64_t{4096}}) {
        ReleaseSpareDIBMemory();
        uint8_t* block = AllocateHeapDIBMemory(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x77, bytes);
        FreeHeapDIBMemory(block);
        EXPECT_EQ(GetSpareDIBMemoryBytes(), bytes == 4096 ? bytes : 0u) << bytes;
        uint8_t* again = AllocateHeapDIBMemory(bytes);
        EXPECT_EQ(FirstNonZero(again, bytes), bytes) << bytes;
        FreeHeapDIBMemory(again);
    }
    // The last round leaves a 4096-byte spare, which would be below the range once the minimum
    // goes back up, so it is dropped first.
    ReleaseSpareDIBMemory();
    EXPECT_EQ(SetSpareMinimumBytesForTesting(previous), 4096u);
}

TEST_F(SpareBlock, OnlyBlocksOfTheKeptRangeAreKept)
{
    // Both ends of the range are inclusive, and each is tested with its neighbour one byte
    // outside.
    struct Case { uint64_t bytes; bool kept; };
    const Case cases[] = {
        {4096, false},
        {kSpareMinimumBytes - 1, false},
        {kSpareMinimumBytes, true},
        {kSpareMaximumBytes, true},
        {kSpareMaximumBytes + 1, false},
    };
    for (const Case& c : cases) {
        ReleaseSpareDIBMemory();
        uint8_t* block = AllocateHeapDIBMemory(c.bytes);  // never written: the pages stay untouched
        ASSERT_NE(block, nullptr) << c.bytes;
        FreeHeapDIBMemory(block);
        EXPECT_EQ(GetSpareDIBMemoryBytes(), c.kept ? c.bytes : 0u) << c.bytes;
    }
}

TEST_F(SpareBlock, ALargeRequestOfAnotherSizeFreesTheSpareAndSmallOnesLeaveIt)
{
    uint8_t* block = AllocateHeapDIBMemory(kLarge);
    ASSERT_NE(block, nullptr);
    FreeHeapDIBMemory(block);
    ASSERT_EQ(GetSpareDIBMemoryBytes(), kLarge);

    uint8_t* small = AllocateHeapDIBMemory(1000);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(GetSpareDIBMemoryBytes(), kLarge);
    FreeHeapDIBMemory(small);
    EXPECT_EQ(GetSpareDIBMemoryBytes(), kLarge);

    // Two kinds of other size: one the spare would keep itself, and one above the range that it
    // does not keep. Either request drops the kLarge spare.
    for (uint64_t other : {kLarge + 16, kSpareMaximumBytes + 1}) {
        uint8_t* larger = AllocateHeapDIBMemory(other);
        ASSERT_NE(larger, nullptr) << other;
        EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u) << other;
        FreeHeapDIBMemory(larger);
        // Rebuilds the kLarge spare for the next round. After the first round this request also
        // drops the kLarge + 16 block that had just become the spare.
        block = AllocateHeapDIBMemory(kLarge);
        ASSERT_NE(block, nullptr);
        FreeHeapDIBMemory(block);
        ASSERT_EQ(GetSpareDIBMemoryBytes(), kLarge);
    }
}

TEST_F(SpareBlock, OneBlockIsKeptTheLatest)
{
    uint8_t* a = AllocateHeapDIBMemory(kLarge);
    uint8_t* b = AllocateHeapDIBMemory(kLarge + 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 0x11, kLarge);
    FreeHeapDIBMemory(a);
    FreeHeapDIBMemory(b);
    // Freeing b replaced a: the count is b's size, neither a's nor the sum of the two.
    EXPECT_EQ(GetSpareDIBMemoryBytes(), kLarge + 32);
    uint8_t* c = AllocateHeapDIBMemory(kLarge + 32);
    EXPECT_EQ(c, b);
    EXPECT_EQ(FirstNonZero(c, kLarge + 32), kLarge + 32);
    FreeHeapDIBMemory(c);
}

TEST_F(SpareBlock, TheSizeLimitStillRefusesAKeptSize)
{
    uint8_t* block = AllocateHeapDIBMemory(kLarge);
    ASSERT_NE(block, nullptr);
    FreeHeapDIBMemory(block);
    // One byte less than the kept block: the request must be refused even though a spare of that
    // very size is waiting.
    SetDIBBlockSizeLimit(kLarge - 1);
    EXPECT_EQ(AllocateHeapDIBMemory(kLarge), nullptr);
    SetDIBBlockSizeLimit(UINT64_MAX);
}

TEST_F(SpareBlock, ReleasingTheSpareAndDroppingTheFactoryFreeIt)
{
    uint8_t* block = AllocateHeapDIBMemory(kLarge);
    ASSERT_NE(block, nullptr);
    FreeHeapDIBMemory(block);
    ASSERT_EQ(GetSpareDIBMemoryBytes(), kLarge);
    ReleaseSpareDIBMemory();
    EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u);

    InitDIBFactory();
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, 1366, 2100, 24);
    ASSERT_FALSE(dib.IsNull());
    dib.Reset();
    EXPECT_GT(GetSpareDIBMemoryBytes(), 0u);
    // Dropping the factory empties the spare as well, without a call to ReleaseSpareDIBMemory.
    FreeDIBFactory();
    EXPECT_EQ(GetSpareDIBMemoryBytes(), 0u);
}

TEST_F(SpareBlock, ThreadsNeverShareABlock)
{
    // Each thread marks the block it holds with its own byte and checks the mark after the others
    // have had their turn; every block must arrive cleared.
    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while earlier threads run; faults is shared by
        // reference, which the joins below keep valid for the threads' whole life.
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < kRounds; ++round) {
                uint8_t* block = AllocateHeapDIBMemory(kLarge);
                if (block == nullptr || FirstNonZero(block, kLarge) != kLarge) {
                    faults.fetch_add(1);
                    FreeHeapDIBMemory(block);
                    continue;
                }
                // t + 1 keeps the marks at 1 to 4, so none can be mistaken for cleared memory.
                std::memset(block, t + 1, kLarge);
                std::this_thread::yield();
                // A sample is enough, since another owner would fill the whole block. The step of
                // 4093 lands three bytes earlier in each following 4096-byte stretch.
                for (uint64_t i = 0; i < kLarge; i += 4093)
                    if (block[i] != t + 1)
                        faults.fetch_add(1);
                FreeHeapDIBMemory(block);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

using SpareBitmaps = DIBFactoryTest;

TEST_F(SpareBitmaps, ABitmapMadeAgainOfTheSameSizeIsZeroPaddingIncluded)
{
    // 24-bit rows of 1366 pixels carry 4098 bytes and two bytes of padding; 2100 rows make a block
    // the spare keeps.
    ReleaseSpareDIBMemory();
    // The first round gets a fresh block; the later two get the one just filled with 0xC3. At the
    // end of a round access is destroyed before dib, since it was declared later, so the lock is
    // gone when the bitmap frees its block.
    for (int round = 0; round < 3; ++round) {
        CDIBPtr dib = Make(1366, 2100, 24);
        ASSERT_FALSE(dib.IsNull());
        auto access = dib->Lock(dib);
        ASSERT_TRUE(access);
        ASSERT_EQ(access->stride, 4100);
        const size_t bytes = static_cast<size_t>(access->stride) * access->height;
        ASSERT_EQ(FirstNonZero(access->bits, bytes), bytes) << "round " << round;
        std::memset(access->bits, 0xC3, bytes);
    }
    EXPECT_EQ(GetSpareDIBMemoryBytes(), 4100u * 2100u);
    ReleaseSpareDIBMemory();
}

TEST_F(SpareBitmaps, AnOverwriteBitmapIsTheOrdinaryOneWhoseMemoryMayBeStale)
{
    // Blocks the spare keeps: 24-bit rows of 1366 pixels (two bytes of padding), 16-byte 32-bit
    // rows, 8-bit with a palette, 16-bit grey, and 64-bit with creation flags.
    RGBQUAD palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
    struct Case {
        uint32_t width, height;
        uint16_t bits;
        uint32_t entries;
        bool gray16;
        uint32_t flags;
    };
    // Pixel bytes a row and stride: 4098 and 4100, 4092 and 4096, 4097 and 4100, 4098 and 4100,
    // and 8192 without padding.
    const Case cases[] = {{1366, 2100, 24, 0, false, 0},  {1023, 2100, 32, 0, false, 0},
                          {4097, 2100, 8, 256, false, 0}, {2049, 2100, 16, 0, true, 0},
                          {1024, 1100, 64, 0, false, 5}};
    for (const Case& c : cases) {
        ReleaseSpareDIBMemory();
        CDIBPtr ordinary = Make(c.width, c.height, c.bits, c.entries, c.entries ? palette : nullptr, c.gray16,
                                c.flags);
        ASSERT_FALSE(ordinary.IsNull()) << c.bits;
        const std::string where = std::to_string(c.bits) + " bits";
        uint8_t* staleBits = nullptr;
        size_t bytes = 0;
        {
            // This lock must end with its block, because it holds a reference that would keep the
            // bitmap alive past the Reset below.
            auto lock = ordinary->Lock(ordinary);
            ASSERT_TRUE(lock) << where;
            bytes = static_cast<size_t>(lock->stride) * lock->height;
            std::memset(lock->bits, 0xC3, bytes);
            staleBits = lock->bits;
        }
        const BITMAPINFOHEADER header = *ordinary->GetHeader();
        const std::vector<RGBQUAD> colours(ordinary->GetPalette(), ordinary->GetPalette() + ordinary->GetPaletteSize());
        const CDIB::StorageKind kind = ordinary->GetStorageKind();
        const uint32_t stride = ordinary->GetStride();
        ordinary.Reset();
        // Precondition for the rest: the freed block, still full of 0xC3, must be the spare that
        // the next request finds.
        ASSERT_EQ(GetSpareDIBMemoryBytes(), bytes) << where;

        CDIBPtr overwrite;
        factory->GetDIBForOverwrite(overwrite, c.width, c.height, c.bits, c.entries, c.entries ? palette : nullptr,
                                    c.gray16, c.flags);
        ASSERT_FALSE(overwrite.IsNull()) << where;
        EXPECT_EQ(std::memcmp(overwrite->GetHeader(), &header, sizeof header), 0) << where;
        ASSERT_EQ(overwrite->GetPaletteSize(), colours.size()) << where;
        EXPECT_EQ(std::memcmp(overwrite->GetPalette(), colours.data(), colours.size() * sizeof(RGBQUAD)), 0) << where;
        EXPECT_EQ(overwrite->GetStorageKind(), kind) << where;
        EXPECT_EQ(overwrite->GetStride(), stride) << where;
        EXPECT_EQ(overwrite->GetCreateFlags(), c.flags) << where;
        auto lock = overwrite->Lock(overwrite);
        ASSERT_TRUE(lock) << where;
        EXPECT_EQ(lock->bits, staleBits) << where << ": the spare is handed out";
        EXPECT_EQ(lock->bits[0], 0xC3) << where << ": uncleared";
        EXPECT_EQ(lock->bits[bytes - 1], 0xC3) << where << ": uncleared";
    }
    ReleaseSpareDIBMemory();
}

}  // namespace
