/*
 * Checks how a bitmap derives its layout from the header, where its pixels are stored and how they
 * are reached. A bitmap is built in order: BuildDIBHeader, UpdateFromHeader, then storage, which
 * may be a heap block, an aligned block, chunks, a mapped file or a view into another bitmap.
 * Pixels are reached through Lock, which needs the bitmap's own handle and maps file storage on
 * first use. Two settings steer the choice between one block and chunks: the block size limit and
 * the factory's fallback switch. Failure shows as an exception from Create, an empty handle from
 * the factory or an empty access from Lock.
 */
#include "core/DIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DIBFactory.h"
#include "support/DIBTestSupport.h"

namespace {

using BitmapStorage = DIBFactoryTest;

// A bare bitmap with only a header, for the size rules that must not allocate.
struct HeaderOnly {
    CDIB dib;
    HeaderOnly(uint32_t width, uint32_t height, uint16_t bitCount)
    {
        BuildDIBHeader(dib, width, height, bitCount, 0, nullptr, false);
        // The size, format and palette queries are made after this call, which has to follow
        // BuildDIBHeader because it reads what that wrote.
        dib.UpdateFromHeader();
    }
};

TEST_F(BitmapStorage, StrideAndStorageKindFollowTheBitCount)
{
    // Rows round up to 4 bytes, 32-bit rows to 16: 33 one-bit pixels need 5 bytes and get 8, five
    // 32-bit pixels need 20 and get 32. The padded field reports just the extra rounding of 32-bit
    // rows, so 15 bytes stored as 16 at 24 bits do not count.
    struct Case { uint16_t bitCount; uint32_t width; uint32_t stride; bool padded; CDIB::StorageKind kind; };
    const Case cases[] = {
        {32, 3, 16, true, CDIB::kStorageAlignedBlock},  // 16, not 12
        {32, 4, 16, false, CDIB::kStorageAlignedBlock},
        {32, 5, 32, true, CDIB::kStorageAlignedBlock},
        {24, 5, 16, false, CDIB::kStorageHeapBlock},
        {1, 33, 8, false, CDIB::kStorageHeapBlock},
        {4, 9, 8, false, CDIB::kStorageHeapBlock},
        {8, 3, 4, false, CDIB::kStorageHeapBlock},
        {16, 3, 8, false, CDIB::kStorageHeapBlock},
        {48, 3, 20, false, CDIB::kStorageHeapBlock},
        {64, 3, 24, false, CDIB::kStorageHeapBlock},
    };
    for (const Case& c : cases) {
        CDIBPtr dib = Make(c.width, 7, c.bitCount);
        ASSERT_FALSE(dib.IsNull()) << c.bitCount << " bpp, width " << c.width;
        EXPECT_EQ(dib->GetStride(), c.stride) << c.bitCount << " bpp, width " << c.width;
        EXPECT_EQ(dib->IsRowsPadded(), c.padded) << c.bitCount << " bpp, width " << c.width;
        EXPECT_EQ(dib->GetStorageKind(), c.kind) << c.bitCount << " bpp";
        EXPECT_FALSE(dib->IsChunked());
        auto access = dib->Lock(dib);
        ASSERT_TRUE(access);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(access->bits) % (c.bitCount == 32 ? 16 : 1), 0u);
        EXPECT_EQ(access->stride, c.stride);
    }
}

TEST_F(BitmapStorage, NewPixelMemoryIsZeroed)
{
    // Memory freed with a pattern in it is handed out again as zeros, padding included.
    for (uint16_t bitCount : {8, 24, 32, 64}) {
        for (int round = 0; round < 2; ++round) {
            CDIBPtr dib = Make(37, 41, bitCount);
            ASSERT_FALSE(dib.IsNull());
            auto access = dib->Lock(dib);
            ASSERT_TRUE(access);
            const size_t bytes = static_cast<size_t>(access->stride) * access->height;
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(access->bits[i], 0) << bitCount << " bpp, byte " << i;
            std::memset(access->bits, 0xAB, bytes);
        }
    }
}

TEST_F(BitmapStorage, DeepBitmapsFallBackToFourMegabyteChunks)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(4 * 1024 * 1024);  // one 16 MB block cannot be had, 4 MiB chunks can
    CDIBPtr dib = Make(1000, 2000, 64);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_TRUE(dib->IsChunked());
    EXPECT_EQ(dib->GetStorageKind(), CDIB::kStorageChunks);
    EXPECT_EQ(dib->GetStride(), 8000u);
    DIB_ChunkList* chunks = dib->GetChunks();
    ASSERT_NE(chunks, nullptr);
    ASSERT_EQ(chunks->size(), 4u);
    // 4,194,304 / 8000 leaves room for 524 whole rows a chunk; a row is not split, and 2000 - 3 x
    // 524 = 428 rows remain for the last.
    const uint32_t rows[] = {524, 524, 524, 428};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*chunks)[i].rowCount, rows[i]);
        EXPECT_EQ((*chunks)[i].byteSize, rows[i] * 8000ull);
        EXPECT_EQ(reinterpret_cast<uintptr_t>((*chunks)[i].GetBase()) % 16, 0u);
    }
    auto access = dib->Lock(dib);
    ASSERT_TRUE(access);
    // Chunked pixels have no single start address, so code that reads bits directly must check for
    // null and use the chunks or the row functor.
    EXPECT_EQ(access->bits, nullptr);
    EXPECT_EQ(access->chunks, chunks);
}

TEST_F(BitmapStorage, ChunkedRowsArePaddedToSixteenBytes)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr dib = Make(999, 600, 64);  // 7992-byte rows
    ASSERT_FALSE(dib.IsNull());
    ASSERT_TRUE(dib->IsChunked());
    EXPECT_EQ(dib->GetStride(), 8000u);
    ASSERT_EQ(dib->GetChunks()->size(), 2u);
    EXPECT_EQ((*dib->GetChunks())[0].rowCount, 524u);
    EXPECT_EQ((*dib->GetChunks())[1].rowCount, 76u);
}

TEST_F(BitmapStorage, RowsLongerThanFourMegabytesCannotBeChunked)
{
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    struct Case { uint32_t width; bool chunks; };
    // 699,050 x 6 bytes pads to 4,194,304 (one row a chunk); 699,051 pads to 4,194,320.
    const Case cases[] = {{699050, true}, {699051, false}};
    for (const Case& c : cases) {
        CDIB dib;
        bool threw = false;
        try {
            // Create is called directly with chunks allowed, by the argument before the flags.
            // Three such rows are beyond the block limit, so chunks are the one way left.
            dib.Create(c.width, 3, 48, 0, nullptr, false, true, 0);
        } catch (int code) {
            threw = true;
            EXPECT_EQ(code, -1);
        }
        EXPECT_EQ(threw, !c.chunks) << c.width;
        if (c.chunks) {
            ASSERT_NE(dib.GetChunks(), nullptr);
            EXPECT_EQ(dib.GetChunks()->size(), 3u);
            EXPECT_EQ(dib.GetStride(), 4194304u);
        } else {
            EXPECT_EQ(dib.GetHeader(), nullptr);  // released before the exception left
            EXPECT_EQ(dib.GetStorageKind(), CDIB::kStorageNone);
        }
    }
}

TEST_F(BitmapStorage, FallbackNeedsTheSwitchAndADeepBitmap)
{
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    EXPECT_TRUE(Make(1000, 2000, 64).IsNull());  // switch off
    factory->SetChunkedFallback(true);
    // 24 and 32 bits need 6,000,000 and 8,000,000 bytes, also too much for one block, and stay
    // refused with the switch on; 48 bits may use chunks.
    EXPECT_TRUE(Make(1000, 2000, 24).IsNull());
    EXPECT_TRUE(Make(1000, 2000, 32).IsNull());
    EXPECT_FALSE(Make(1000, 2000, 48).IsNull());
}

TEST(BitmapSizeLimit, StrideAndTotalSize)
{
    // The last two cases straddle 2^61 bytes: 2^30 x (2^31 - 1) = 2^61 - 2^30 passes, and four
    // more bytes a row add 2^33 - 4 and go beyond it. Only headers are built, so these sizes cost
    // no memory.
    struct Case { uint32_t width; uint32_t height; uint16_t bitCount; bool valid; };
    const Case cases[] = {
        {536870908, 1, 32, true},    // 4 x width = 0x7FFFFFF0
        {536870912, 1, 32, false},   // 0x80000000 is beyond the stride limit
        // 8-bit rows of 0x7FFFFFFF pixels round up to 0x80000000 bytes: beyond the stride limit too.
        {0x7FFFFFFF, 1, 8, false},
        {0x7FFFFFFC, 1, 8, true},    // stride 0x7FFFFFFC, the widest 8-bit row
        {0x40000000, 0x7FFFFFFF, 8, true},  // just below 2^61 bytes
        {0x40000004, 0x7FFFFFFF, 8, false},
    };
    for (const Case& c : cases) {
        HeaderOnly bitmap(c.width, c.height, c.bitCount);
        EXPECT_EQ(bitmap.dib.IsAllocationSizeValid(), c.valid) << c.width << " x " << c.height;
    }
}

TEST_F(BitmapStorage, CreationRefusesZeroAndUnrepresentableSizes)
{
    struct Case { uint32_t width; uint32_t height; uint16_t bitCount; };
    // The header stores width and height as signed 32-bit numbers, so 0x80000000 does not fit.
    const Case cases[] = {{0, 10, 24}, {10, 0, 24}, {10, 10, 0}, {0x80000000u, 1, 8}, {1, 0x80000000u, 8}};
    for (const Case& c : cases) {
        CDIB dib;
        // Create throws and leaves no header behind; the factory turns the same refusal into an
        // empty handle and a failure flag.
        EXPECT_THROW(dib.Create(c.width, c.height, c.bitCount, 0, nullptr, false, false, 0), int);
        EXPECT_EQ(dib.GetHeader(), nullptr);
        EXPECT_TRUE(Make(c.width, c.height, c.bitCount).IsNull());
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
}

TEST(BitmapHeader, PaletteEntryCount)
{
    std::vector<RGBQUAD> palette(300, RGBQUAD{1, 2, 3, 0});
    struct Case { uint16_t bitCount; uint32_t entries; const RGBQUAD* palette; uint32_t expected; };
    // Without an entry count the palette has 2 to the power of the bit count entries: 256, 16 or
    // 2. The 24-bit and 32-bit cases have none, and the pointer is then null.
    const Case cases[] = {
        {8, 300, palette.data(), 256},  // biClrUsed 300 is capped
        {8, 0, nullptr, 256},
        {8, 2, palette.data(), 2},
        {4, 0, nullptr, 16},
        {1, 0, nullptr, 2},
        {24, 0, nullptr, 0},
        {32, 0, nullptr, 0},
        // A palette with no entry count would claim a table of 256 entries that is not there:
        // the bitmap gets the grey ramp instead.
        {8, 0, palette.data(), 256},
    };
    for (const Case& c : cases) {
        CDIB dib;
        BuildDIBHeader(dib, 4, 4, c.bitCount, c.entries, c.palette, false);
        dib.UpdateFromHeader();
        EXPECT_EQ(dib.GetPaletteSize(), c.expected) << c.bitCount << " bpp, " << c.entries;
        EXPECT_EQ(dib.GetPalette() != nullptr, c.expected != 0);
    }
    CDIB ramp;
    // The passed palette holds red 3 in each entry, so red 255 at entry 255 and red 1 at entry 1
    // can only come from the ramp.
    BuildDIBHeader(ramp, 4, 4, 8, 0, palette.data(), false);
    ramp.UpdateFromHeader();
    ASSERT_NE(ramp.GetPalette(), nullptr);
    EXPECT_EQ(ramp.GetPalette()[255].rgbRed, 255);
    EXPECT_EQ(ramp.GetPalette()[1].rgbRed, 1);
}

TEST(BitmapHeader, ChannelCountAndDepthFollowTheFormat)
{
    struct Case { uint16_t bitCount; bool gray16; int32_t format; int channels; bool deep; bool alpha; };
    // At 16 bits the grey flag decides: one channel of 16 bits, or three channels packed into the
    // pixel. Alpha comes with 32 and 64 bits.
    const Case cases[] = {
        {16, true, 80, 1, true, false},  {64, false, 48, 4, true, true},  {32, false, 296, 4, false, true},
        {24, false, 40, 3, false, false}, {16, false, 37, 3, false, false}, {8, false, 72, 1, false, false},
        {48, false, 0, 3, false, false},  // 48-bit pixels have no format code
    };
    for (const Case& c : cases) {
        CDIB dib;
        BuildDIBHeader(dib, 4, 4, c.bitCount, 0, nullptr, c.gray16);
        dib.UpdateFromHeader();
        EXPECT_EQ(dib.GetFormat(), c.format) << c.bitCount;
        EXPECT_EQ(dib.GetChannelCount(), c.channels) << c.bitCount;
        EXPECT_EQ(dib.Is16BitPerChannel(), c.deep) << c.bitCount;
        EXPECT_EQ(dib.HasAlpha(), c.alpha) << c.bitCount;
    }
}

TEST_F(BitmapStorage, CopyBitsToWritesPackedRows)
{
    CDIBPtr dib = Make(3, 4, 32);
    FillPattern(dib);
    // Packed rows take 3 x 4 = 12 bytes, though the bitmap's stride is 16, so 48 bytes are
    // written. The 8 extra bytes detect a copy that keeps the padding.
    std::vector<uint8_t> buffer(12 * 4 + 8, 0xEE);
    ASSERT_TRUE(dib->CopyBitsTo(buffer.data()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 48), PixelBytes(dib));
    EXPECT_EQ(buffer[48], 0xEE);  // nothing beyond height x 12 bytes
    EXPECT_FALSE(dib->CopyBitsTo(nullptr));

    std::unique_ptr<uint8_t[]> copy = dib->GetBitsCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::memcmp(copy.get(), buffer.data(), 48), 0);
}

TEST_F(BitmapStorage, SetBitsAndClearReachEveryRowOfChunkedStorage)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr dib = Make(1000, 600, 64);  // chunks of 524 and 76 rows
    ASSERT_FALSE(dib.IsNull());
    ASSERT_TRUE(dib->IsChunked());
    const uint32_t stride = dib->GetStride();
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * 600);
    // The row number is added because 13 x 8000 is 64 modulo 256: without it the pattern would
    // repeat every fourth row, and row 524, the first of the second chunk, would look like row 0.
    // With it they differ by 12.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i * 13 + i / stride);
    ASSERT_TRUE(dib->SetBits(buffer.data()));
    {
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t r = 0; r < 600; ++r)
            ASSERT_EQ(std::memcmp(rows(r), buffer.data() + static_cast<size_t>(r) * stride, stride), 0) << r;
    }
    ASSERT_TRUE(dib->Clear());
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t r = 0; r < 600; ++r)
        for (uint32_t c = 0; c < stride; ++c)
            ASSERT_EQ(rows(r)[c], 0);
}

TEST_F(BitmapStorage, ViewsShareTheParentsRows)
{
    CDIBPtr parent = Make(10, 20, 24);
    FillPattern(parent);
    const uint32_t stride = parent->GetStride();  // 32
    CDIBPtr view;
    // The offset is in bytes from the parent's first row in memory: 32 x 15 = 480, so the view's
    // row 0 is the parent's row 15.
    factory->GetSubDIB(view, 10, 5, 24, 0, nullptr, false, parent, static_cast<int32_t>(stride * 15));
    ASSERT_FALSE(view.IsNull());
    EXPECT_EQ(view->GetStorageKind(), CDIB::kStorageView);
    EXPECT_EQ(view->GetCreateFlags(), 0u);
    EXPECT_EQ(parent->GetMutex().GetReaderCount(), 1);  // the view holds the parent in reader mode
    {
        auto viewAccess = view->Lock(view);
        auto parentAccess = parent->Lock(parent);
        ASSERT_TRUE(viewAccess && parentAccess);
        EXPECT_EQ(viewAccess->bits, parentAccess->bits + stride * 15);
        viewAccess->bits[0] = 0x5A;
        EXPECT_EQ(parentAccess->GetFunctor_GetRowPointer()(15)[0], 0x5A);
    }
    // The view keeps its parent alive.
    CDIB* parentDib = parent.Get();
    // The raw pointer stays valid after this because the view holds a reference; it must not be
    // used once the view is reset below.
    parent.Reset();
    EXPECT_EQ(parentDib->GetMutex().GetReaderCount(), 1);
    EXPECT_EQ(PatternByte(16, 3), view->Lock(view)->GetFunctor_GetRowPointer()(1)[3]);
    view.Reset();
}

TEST_F(BitmapStorage, ViewsMustLieInsideTheirParent)
{
    CDIBPtr parent = Make(10, 20, 24);  // 32-byte rows, 640 bytes
    struct Case { uint32_t width; uint32_t height; uint16_t bitCount; int32_t offset; bool made; };
    // A view is measured with its own stride, and offset plus height x stride must not pass 640.
    // 481 + 5 x 32 = 641 is refused, and 11 pixels make 36-byte rows, 720 bytes in all.
    const Case cases[] = {
        {10, 20, 24, 0, true},     // the whole parent
        {10, 5, 24, 480, true},    // its last five rows
        {10, 5, 24, 481, false},   // one byte too far
        {10, 21, 24, 0, false},    // one row too many
        {10, 5, 24, -32, false},   // before the first row
        {11, 20, 24, 0, false},    // wider rows run past the end
        {20, 20, 8, 0, true},      // 20-byte rows at a 20-byte stride fit
        {8, 5, 32, 480, true},     // 32-byte rows of 32-bit pixels
        {8, 5, 32, 484, false},
    };
    for (const Case& c : cases) {
        CDIBPtr view;
        factory->GetSubDIB(view, c.width, c.height, c.bitCount, 0, nullptr, false, parent, c.offset);
        EXPECT_EQ(!view.IsNull(), c.made) << c.width << " x " << c.height << " at " << c.offset;
    }
    EXPECT_EQ(parent->GetMutex().GetReaderCount(), 0);  // refused views left no reader behind
}

TEST_F(BitmapStorage, ViewsNeedAParentWithContiguousBits)
{
    CDIBPtr view;
    factory->GetSubDIB(view, 4, 4, 24, 0, nullptr, false, CDIBPtr(), 0);
    EXPECT_TRUE(view.IsNull());
    EXPECT_FALSE(factory->HasAllocationFailed());  // an empty parent is no failure

    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr chunked = Make(1000, 600, 64);
    ASSERT_FALSE(chunked.IsNull());
    ASSERT_TRUE(chunked->IsChunked());
    // Chunks offer no contiguous block to point into, so this request is refused and, unlike the
    // empty parent, recorded as a failure.
    factory->GetSubDIB(view, 1000, 10, 64, 0, nullptr, false, chunked, 0);
    EXPECT_TRUE(view.IsNull());
    EXPECT_TRUE(factory->HasAllocationFailed());
    EXPECT_EQ(chunked->GetMutex().GetReaderCount(), 0);
}

bool FileExists(const std::wstring& path)
{
    // The attributes are read without a handle to the file, so the check works while the bitmap
    // still has it open. An error of another kind also counts as not existing.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

CDIBPtr MakeFileBacked(uint32_t width, uint32_t height, uint16_t bitCount, bool chunks)
{
    CDIB* raw = new CDIB();
    BuildDIBHeader(*raw, width, height, bitCount, 0, nullptr, false);
    raw->UpdateFromHeader();
    // Calls the file allocators directly, so the bitmap gets file storage even when memory is
    // plentiful. ASSERT cannot be used in a function that returns a value, hence EXPECT.
    bool made = chunks ? raw->AllocateFileChunks() : raw->AllocateMappedFile();
    EXPECT_TRUE(made);
    return CDIBPtr(raw);
}

TEST(BitmapFileStorage, MappedFileIsMappedOnFirstLockAndDeletedWithTheBitmap)
{
    CDIBPtr dib = MakeFileBacked(50, 40, 24, false);
    ASSERT_EQ(dib->GetStorageKind(), CDIB::kStorageMappedFile);
    // A reference, so the changes made by Lock can be watched through it; the path is copied
    // because the storage dies with the bitmap.
    const DIB_MappedFile& file = std::get<DIBFileStorage>(dib->GetStorage()).file;
    const std::wstring path = file.path;
    EXPECT_TRUE(FileExists(path));
    EXPECT_NE(file.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.mapping, nullptr);
    EXPECT_EQ(file.view, nullptr);
    {
        auto access = dib->Lock(dib);
        ASSERT_TRUE(access);
        EXPECT_NE(access->bits, nullptr);
        EXPECT_EQ(access->bits, file.view);
        for (uint32_t i = 0; i < access->stride * 40; ++i)
            ASSERT_EQ(access->bits[i], 0);
        access->bits[5] = 99;
    }
    EXPECT_EQ(dib->Lock(dib)->bits[5], 99);  // mapped once, kept
    dib.Reset();
    EXPECT_FALSE(FileExists(path));
}

TEST(BitmapFileStorage, FileChunksAreMappedZeroedAndReleased)
{
    CDIBPtr dib = MakeFileBacked(1000, 1100, 64, true);  // 524 rows a chunk: three files
    ASSERT_TRUE(dib->IsChunked());
    DIB_ChunkList* chunks = dib->GetChunks();
    ASSERT_EQ(chunks->size(), 3u);
    std::vector<std::wstring> paths;
    for (DIB_Chunk& chunk : *chunks) {
        ASSERT_TRUE(chunk.IsFile());
        // Creating the files does not map them; IsReady turns true with the first lock.
        EXPECT_FALSE(chunk.IsReady());
        paths.push_back(std::get<DIB_MappedFile>(chunk.storage).path);
    }
    EXPECT_EQ((*chunks)[2].rowCount, 52u);
    FillPattern(dib);  // locks, which maps every chunk
    for (DIB_Chunk& chunk : *chunks)
        EXPECT_TRUE(chunk.IsReady());
    {
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        EXPECT_EQ(rows(524), (*chunks)[1].GetBase());
        EXPECT_EQ(rows(1099)[0], PatternByte(1099, 0));
    }
    // Row 1099, read next, lies in the third file (rows 1048 to 1099), so a clear that stops after
    // an earlier chunk shows.
    ASSERT_TRUE(dib->Clear());
    EXPECT_EQ(dib->Lock(dib)->GetFunctor_GetRowPointer()(1099)[0], 0);
    dib.Reset();
    for (const std::wstring& path : paths)
        EXPECT_FALSE(FileExists(path));
}

TEST(BitmapFileStorage, StorageThatCannotBeMadeReadyGivesNoLock)
{
    // A bitmap without storage has nothing to map.
    CDIB* raw = new CDIB();
    BuildDIBHeader(*raw, 4, 4, 24, 0, nullptr, false);
    raw->UpdateFromHeader();
    CDIBPtr dib(raw);
    EXPECT_FALSE(dib->Lock(dib));
    EXPECT_FALSE(dib->Clear());
    // The source is long enough, 52 letters for 4 rows of 12 bytes, so the missing storage is what
    // makes this fail.
    EXPECT_FALSE(dib->SetBits("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(dib->CopyToGlobalMemory(), nullptr);
    EXPECT_EQ(dib->GetMutex().GetReaderCount(), 0);

    // A mapped file whose file has gone cannot be mapped.
    CDIBPtr file = MakeFileBacked(8, 8, 24, false);
    DIB_MappedFile& block = const_cast<DIB_MappedFile&>(std::get<DIBFileStorage>(file->GetStorage()).file);
    CloseHandle(block.file);
    // The marker replaces the closed handle's value, so the bitmap holds no handle that Windows
    // may since have given to another object.
    block.file = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(file->Lock(file));
    EXPECT_FALSE(file->MapChunkViews());
}

TEST(BitmapLocking, LockNeedsTheBitmapsOwnHandle)
{
    InitDIBFactory();
    CDIBPtr a, b;
    GetDIBFactory()->GetDIB(a, 4, 4, 24);
    GetDIBFactory()->GetDIB(b, 4, 4, 24);
    // The access keeps a handle to the bitmap it locks, so the argument must refer to that same
    // bitmap; another bitmap's handle or an empty one gives no access.
    EXPECT_FALSE(a->Lock(b));
    EXPECT_FALSE(a->Lock(CDIBPtr()));
    EXPECT_TRUE(a->Lock(a));
    FreeDIBFactory();
}

}  // namespace
