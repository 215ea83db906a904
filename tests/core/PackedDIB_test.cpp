// Packed DIBs in global memory and the exchange with GDI, tested with blocks laid out byte by byte
// as the host and the host's decoders hand them over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "support/DIBTestSupport.h"

namespace {

using PackedDIB = DIBFactoryTest;

// A packed DIB block built byte by byte: header of headerSize bytes, extra bytes (masks), table,
// rows. Rows are given top line first when topDown is set, else bottom line first.
struct BlockSpec {
    int32_t width = 0;
    int32_t height = 0;  // negative for top-down blocks
    uint16_t bitCount = 0;
    DWORD compression = BI_RGB;
    // Also the number of bytes BlockBytes lays down for the header, so 12, 40, 108 and 124 each
    // move the table and rows that follow.
    DWORD headerSize = 40;
    // 0 stands for the full table of the bit count. At 8 bits that is 256 entries, so the block
    // then needs 1024 table bytes before its rows.
    DWORD clrUsed = 0;
    std::vector<DWORD> masks;           // written at offset 40 (inside a V4/V5 header or after it)
    std::vector<uint8_t> table;         // colour table bytes
    std::vector<uint8_t> rows;          // exactly as they follow the table
    uint32_t flags = GMEM_FIXED;
    int64_t sizeAdjust = 0;             // bytes added to (or taken from) the block
};

// Lays the parts out in the order header, masks, table, rows, and applies sizeAdjust last, so a
// positive or negative adjustment acts on the end of the finished block.
std::vector<uint8_t> BlockBytes(const BlockSpec& spec)
{
    std::vector<uint8_t> bytes(spec.headerSize, 0);
    BITMAPINFOHEADER header{};
    header.biSize = spec.headerSize;
    header.biWidth = spec.width;
    header.biHeight = spec.height;
    header.biPlanes = 1;
    header.biBitCount = spec.bitCount;
    header.biCompression = spec.compression;
    header.biClrUsed = spec.clrUsed;
    // Copies no more than the header's own size. A 12-byte header receives just biSize, biWidth
    // and biHeight, while a 124-byte one keeps zeros after the first 40 bytes.
    std::memcpy(bytes.data(), &header, sizeof(header) < spec.headerSize ? sizeof(header) : spec.headerSize);
    // Three masks take 12 bytes. Behind a 40-byte header they need room of their own, so the block
    // grows to 52 bytes. In a V4 or V5 header offset 40 is already the red mask field, and nothing
    // grows. The copy reads 12 bytes, so a non-empty list needs at least three entries.
    if (!spec.masks.empty()) {
        if (spec.headerSize == 40)
            bytes.resize(52);
        std::memcpy(bytes.data() + 40, spec.masks.data(), 12);
    }
    bytes.insert(bytes.end(), spec.table.begin(), spec.table.end());
    bytes.insert(bytes.end(), spec.rows.begin(), spec.rows.end());
    // The sum is done in signed arithmetic because sizeAdjust may be negative. Bytes added this
    // way are zero, and the total must not fall below zero.
    bytes.resize(static_cast<size_t>(static_cast<int64_t>(bytes.size()) + spec.sizeAdjust));
    return bytes;
}

// Returns the block unlocked and owned by the caller. Tests that import it successfully do not
// free it, since the import takes it over; a refused block still has to be freed by the test.
HGLOBAL MakeBlock(const std::vector<uint8_t>& bytes, UINT flags = GMEM_FIXED)
{
    HGLOBAL block = GlobalAlloc(flags, bytes.size());
    void* data = GlobalLock(block);
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// Fills whole rows, padding bytes included, so rowBytes must already be rounded up to a multiple
// of four where the block format asks for it.
std::vector<uint8_t> Rows(uint64_t rowBytes, int32_t rows, uint8_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes * rows));
    for (int32_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < rowBytes; ++c)
            bytes[static_cast<size_t>(r * rowBytes + c)] = PatternByte(r, c, seed);
    return bytes;
}

// Memory row r of the bitmap, its first n bytes.
std::vector<uint8_t> MemoryRow(const CDIBPtr& dib, int32_t r, size_t n)
{
    // The access object is held in a local so that the lock lasts until the bytes have been copied
    // out of the row.
    auto access = dib->Lock(dib);
    const uint8_t* row = access->GetFunctor_GetRowPointer()(r);
    return std::vector<uint8_t>(row, row + n);
}

// Needs no factory, because BuildDIBHeader fills a bare CDIB. The ramp levels spread the indexes
// evenly over 0 to 255: at 4 bits index 5 gives 5 * 255 / 15 = 85, and at 1 bit index 1 gives 255.
TEST(PackedHeader, GreyRampsAndPrivateCompressionValues)
{
    struct Ramp { uint16_t bitCount; uint32_t index; BYTE level; };
    for (const Ramp& r : {Ramp{8, 128, 128}, Ramp{8, 255, 255}, Ramp{4, 5, 85}, Ramp{4, 15, 255}, Ramp{1, 1, 255},
                          Ramp{1, 0, 0}}) {
        CDIB dib;
        BuildDIBHeader(dib, 4, 4, r.bitCount, 0, nullptr, false);
        // The colour table is read directly behind the 40-byte header, so this relies on both
        // lying in one piece of memory.
        const RGBQUAD entry = reinterpret_cast<const RGBQUAD*>(dib.GetHeader() + 1)[r.index];
        EXPECT_EQ(entry.rgbRed, r.level) << r.bitCount << "/" << r.index;
        EXPECT_EQ(entry.rgbGreen, r.level);
        EXPECT_EQ(entry.rgbBlue, r.level);
        EXPECT_EQ(entry.rgbReserved, 0);
    }
    struct Compression { uint16_t bitCount; bool gray16; DWORD value; };
    // The gray16 flag changes the value at 16 bits, from 0 to 1000. At 32 bits both settings give
    // 1002.
    for (const Compression& c : {Compression{16, true, 1000}, Compression{64, true, 1001}, Compression{48, false, 1001},
                                 Compression{32, true, 1002}, Compression{32, false, 1002}, Compression{16, false, 0},
                                 Compression{24, false, 0}}) {
        CDIB dib;
        BuildDIBHeader(dib, 4, 4, c.bitCount, 0, nullptr, c.gray16);
        EXPECT_EQ(dib.GetHeader()->biCompression, c.value) << c.bitCount;
        EXPECT_EQ(dib.GetHeader()->biSize, 40u);
        EXPECT_EQ(dib.GetHeader()->biPlanes, 1);
    }
}

// Expected sizes are header, table and rows padded to four bytes. For 5 x 2 at 24 bits a row has
// 15 bytes, padded to 16, so the block is 40 + 2 * 16 = 72. For 9 x 3 at 1 bit it is 40 + 8 + 3 *
// 4 = 60.
TEST_F(PackedDIB, ExportIsAFixedBlockOfPackedBottomUpRows)
{
    struct Case { uint32_t width; uint32_t height; uint16_t bitCount; SIZE_T bytes; };
    const Case cases[] = {{5, 2, 24, 72}, {3, 2, 32, 64}, {4, 2, 8, 40 + 1024 + 8}, {9, 3, 1, 40 + 8 + 12}};
    for (const Case& c : cases) {
        CDIBPtr dib = Make(c.width, c.height, c.bitCount);
        FillPattern(dib);
        HGLOBAL block = dib->CopyToGlobalMemory();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), c.bytes) << c.bitCount;
        // A fixed block's handle is its address.
        uint8_t* data = static_cast<uint8_t*>(GlobalLock(block));
        EXPECT_EQ(static_cast<void*>(data), static_cast<void*>(block));
        EXPECT_EQ(std::memcmp(data, dib->GetHeader(), 40), 0);
        const size_t rowBytes = (c.width * c.bitCount + 31) / 32 * 4;
        // Counting back from the end of the block finds the rows without having to know the size
        // of the colour table.
        const uint8_t* rows = data + c.bytes - rowBytes * c.height;
        // Compares the bytes that hold pixels and leaves the padding out. Nine 1-bit pixels use (9
        // + 7) / 8 = 2 bytes of a 4-byte row.
        for (uint32_t r = 0; r < c.height; ++r)
            EXPECT_EQ(std::vector<uint8_t>(rows + r * rowBytes, rows + r * rowBytes + (c.width * c.bitCount + 7) / 8),
                      MemoryRow(dib, r, (c.width * c.bitCount + 7) / 8));
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);  // the caller owns it
    }
}

// Exports a bitmap and imports the block again. The 32-bit case comes back in an aligned block
// because its rows are copied, while the other bit counts stay in the global memory. Eleven pixels
// per row leave partly used bytes at 1 and 4 bits.
TEST_F(PackedDIB, RoundTripForEveryBitCount)
{
    // RGBQUAD lists blue first. The channels differ from one another, so the table cannot pass for
    // a grey ramp and the palette formats are expected.
    RGBQUAD colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = RGBQUAD{static_cast<BYTE>(i * 9), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0};
    struct Case { uint16_t bitCount; uint32_t entries; const RGBQUAD* palette; bool gray16; int32_t format; CDIB::StorageKind kind; };
    const Case cases[] = {
        {1, 0, nullptr, false, kPixelFormatGray1, CDIB::kStorageGlobalMemory},
        {4, 16, colours, false, kPixelFormatPalette4, CDIB::kStorageGlobalMemory},
        {8, 0, nullptr, false, kPixelFormatGray8, CDIB::kStorageGlobalMemory},
        {8, 16, colours, false, kPixelFormatPalette8, CDIB::kStorageGlobalMemory},
        {16, 0, nullptr, false, kPixelFormatRGB555, CDIB::kStorageGlobalMemory},
        {16, 0, nullptr, true, kPixelFormatGray16, CDIB::kStorageGlobalMemory},
        {24, 0, nullptr, false, kPixelFormatBGR24, CDIB::kStorageGlobalMemory},
        {32, 0, nullptr, false, kPixelFormatBGRA32, CDIB::kStorageAlignedBlock},
        {64, 0, nullptr, false, kPixelFormatRGBA64, CDIB::kStorageGlobalMemory},
    };
    for (const Case& c : cases) {
        CDIBPtr source = Make(11, 5, c.bitCount, c.entries, c.palette, c.gray16);
        FillPattern(source);
        HGLOBAL block = source->CopyToGlobalMemory();
        ASSERT_NE(block, nullptr);
        CDIBPtr back;
        // From here the block belongs to the imported bitmap, which is why nothing in the loop
        // frees it.
        factory->GetDIBFromPackedDIB(back, block);
        ASSERT_FALSE(back.IsNull()) << c.bitCount;
        EXPECT_EQ(back->GetFormat(), c.format) << c.bitCount;
        EXPECT_EQ(back->GetStorageKind(), c.kind) << c.bitCount;
        EXPECT_EQ(back->GetPaletteSize(), source->GetPaletteSize());
        if (source->GetPaletteSize() != 0)
            EXPECT_EQ(std::memcmp(back->GetPalette(), source->GetPalette(), 4 * source->GetPaletteSize()), 0);
        EXPECT_EQ(PixelBytes(back), PixelBytes(source)) << c.bitCount;
    }
    // Refused blocks raise this flag, as the test of bad blocks shows, so it must still be down
    // after nothing but successful imports.
    EXPECT_FALSE(factory->HasAllocationFailed());
}

TEST_F(PackedDIB, ThirtyTwoBitImportCopiesIntoSixteenByteRows)
{
    BlockSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.bitCount = 32;
    // Three 32-bit pixels make 12-byte rows in the block, which is less than the 16-byte stride
    // expected after the import.
    spec.rows = Rows(12, 2, 0);
    CDIBPtr dib;
    factory->GetDIBFromPackedDIB(dib, MakeBlock(BlockBytes(spec)));
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetStride(), 16u);
    EXPECT_EQ(dib->GetHeader()->biCompression, kCompressionBGRA32);  // forced on import
    EXPECT_EQ(dib->GetStorageKind(), CDIB::kStorageAlignedBlock);
    // Row 1 begins at byte 12 in the block but at byte 16 in the bitmap. A copy of the rows in one
    // piece would put them out of step here.
    EXPECT_EQ(MemoryRow(dib, 1, 12), std::vector<uint8_t>(spec.rows.begin() + 12, spec.rows.end()));
}

TEST_F(PackedDIB, TwentyFourBitImportUsesTheBlockInPlace)
{
    BlockSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.bitCount = 24;
    // Five 24-bit pixels are 15 bytes, padded to 16, so row 2 starts at byte 32 and its pixels end
    // before byte 47.
    spec.rows = Rows(16, 3, 0);
    HGLOBAL block = MakeBlock(BlockBytes(spec));
    CDIBPtr dib;
    factory->GetDIBFromPackedDIB(dib, block);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetStorageKind(), CDIB::kStorageGlobalMemory);
    // The handle can be used as an address because MakeBlock allocates a fixed block by default.
    // The pixels then start right behind the 40-byte header, as a 24-bit block without clrUsed has
    // no table.
    EXPECT_EQ(dib->Lock(dib)->bits, static_cast<uint8_t*>(static_cast<void*>(block)) + 40);
    EXPECT_EQ(MemoryRow(dib, 2, 15), std::vector<uint8_t>(spec.rows.begin() + 32, spec.rows.begin() + 47));
    dib.Reset();  // frees the block with the bitmap
}

// At 64 bits clrUsed = 2 means 2 * 8 = 16 table bytes. Counting four bytes per entry would place
// the rows at offset 48, and the 0x11 filler would be read as pixels.
TEST_F(PackedDIB, DeepImagesHaveEightByteTableEntries)
{
    BlockSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.bitCount = 64;
    spec.compression = kCompressionRGBA64;
    spec.clrUsed = 2;
    spec.table = std::vector<uint8_t>(16, 0x11);
    spec.rows = Rows(16, 2, 3);
    HGLOBAL block = MakeBlock(BlockBytes(spec));
    CDIBPtr dib;
    factory->GetDIBFromPackedDIB(dib, block);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetFormat(), kPixelFormatRGBA64);
    // The rows start 16 bytes after the header's biSize.
    EXPECT_EQ(dib->Lock(dib)->bits, static_cast<uint8_t*>(static_cast<void*>(block)) + 40 + 16);
    EXPECT_EQ(MemoryRow(dib, 0, 16), std::vector<uint8_t>(spec.rows.begin(), spec.rows.begin() + 16));
}

// Whatever header comes in, the bitmap ends up with a plain 40-byte one and without BI_BITFIELDS.
// Comparing the rows shows that the import found their start: for example 124 + 12 = 136 for the
// 8-bit case and 40 + 12 = 52 for masks behind a short header.
TEST_F(PackedDIB, LongerHeadersAndColourMasksAreSkipped)
{
    struct Case { const char* name; uint16_t bitCount; DWORD headerSize; DWORD compression; std::vector<DWORD> masks; };
    const Case cases[] = {
        {"V5 24-bit", 24, 124, BI_RGB, {}},
        {"V4 32-bit", 32, 108, BI_RGB, {}},
        {"V5 32-bit masks", 32, 124, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
        {"40 + masks 32-bit", 32, 40, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
        {"40 + masks 16-bit 5-5-5", 16, 40, BI_BITFIELDS, {0x7C00, 0x3E0, 0x1F}},
        {"V5 8-bit", 8, 124, BI_RGB, {}},
    };
    for (const Case& c : cases) {
        BlockSpec spec;
        spec.width = 6;
        spec.height = 4;
        spec.bitCount = c.bitCount;
        spec.compression = c.compression;
        spec.headerSize = c.headerSize;
        spec.masks = c.masks;
        // With clrUsed = 3 the table is 12 bytes instead of 1024. Entries are stored blue, green,
        // red, reserved, so entry 2 is {7, 8, 9, 0} and its red is 9.
        if (c.bitCount == 8) {
            spec.clrUsed = 3;
            spec.table = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
        }
        // Six pixels give padded rows of 8, 12, 20 and 24 bytes at 8, 16, 24 and 32 bits. The
        // comparison below uses 6, 12, 18 and 24 of them.
        const uint64_t rowBytes = (6 * c.bitCount + 31) / 32 * 4;
        spec.rows = Rows(rowBytes, 4, 5);
        CDIBPtr dib;
        factory->GetDIBFromPackedDIB(dib, MakeBlock(BlockBytes(spec)));
        ASSERT_FALSE(dib.IsNull()) << c.name;
        EXPECT_EQ(dib->GetHeader()->biSize, 40u);
        EXPECT_NE(dib->GetHeader()->biCompression, DWORD(BI_BITFIELDS)) << c.name;
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(MemoryRow(dib, r, 6 * c.bitCount / 8),
                      std::vector<uint8_t>(spec.rows.begin() + r * rowBytes, spec.rows.begin() + r * rowBytes + 6 * c.bitCount / 8))
                << c.name << ", row " << r;
        if (c.bitCount == 8) {
            EXPECT_EQ(dib->GetPaletteSize(), 3u);
            EXPECT_EQ(dib->GetPalette()[2].rgbRed, 9);
        }
    }
}

// Green has six bits in the block and five in the bitmap. Full green, 63, becomes 31, and a
// five-bit 31 is read back as 31 * 8 = 248, so full channels are expected as 248 and not 255.
TEST_F(PackedDIB, Rgb565IsConvertedToTheLibrarysLayout)
{
    BlockSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bitCount = 16;
    spec.compression = BI_BITFIELDS;
    spec.masks = {0xF800, 0x07E0, 0x001F};
    const uint16_t pixels[2] = {0xF800 | 0x07E0, 0x001F};  // yellow, blue
    spec.rows.assign(reinterpret_cast<const uint8_t*>(pixels), reinterpret_cast<const uint8_t*>(pixels) + 4);
    CDIBPtr dib;
    factory->GetDIBFromPackedDIB(dib, MakeBlock(BlockBytes(spec)));
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetFormat(), kPixelFormatRGB555);
    auto pixel = dib->Lock(dib)->GetFunctor_GetPixel();
    EXPECT_EQ(pixel(0, 0).rgbtRed, 248);
    EXPECT_EQ(pixel(0, 0).rgbtGreen, 248);
    EXPECT_EQ(pixel(0, 0).rgbtBlue, 0);
    EXPECT_EQ(pixel(1, 0).rgbtBlue, 248);
    EXPECT_EQ(pixel(1, 0).rgbtRed, 0);
}

// Builds the same picture twice, once in each row order, and expects both imports to end in the
// same bottom-up memory with a positive height.
TEST_F(PackedDIB, TopDownBlocksKeepTheirPicture)
{
    for (uint16_t bitCount : {8, 24, 32}) {
        const uint64_t rowBytes = (7 * bitCount + 31) / 32 * 4;
        BlockSpec bottomUp;
        bottomUp.width = 7;
        bottomUp.height = 5;
        bottomUp.bitCount = bitCount;
        bottomUp.rows = Rows(rowBytes, 5, 1);
        BlockSpec topDown = bottomUp;
        topDown.height = -5;
        // The rows are appended from the last to the first, each with its padding, so the top line
        // comes first as a negative height demands.
        topDown.rows.clear();
        for (int32_t r = 4; r >= 0; --r)
            topDown.rows.insert(topDown.rows.end(), bottomUp.rows.begin() + r * rowBytes,
                                bottomUp.rows.begin() + (r + 1) * rowBytes);
        // clrUsed stays 0, so an 8-bit block must carry all 256 entries. Both blocks get the same
        // table, which leaves the row order as their one difference.
        if (bitCount == 8) {
            for (BlockSpec* spec : {&bottomUp, &topDown}) {
                spec->table.resize(1024);
                for (int i = 0; i < 1024; ++i)
                    spec->table[i] = static_cast<uint8_t>(i);
            }
        }
        CDIBPtr expected, actual;
        factory->GetDIBFromPackedDIB(expected, MakeBlock(BlockBytes(bottomUp)));
        factory->GetDIBFromPackedDIB(actual, MakeBlock(BlockBytes(topDown)));
        ASSERT_FALSE(expected.IsNull());
        ASSERT_FALSE(actual.IsNull()) << bitCount;
        EXPECT_GT(actual->GetHeader()->biHeight, 0);
        EXPECT_EQ(actual->GetHeight(), 5);
        EXPECT_EQ(PixelBytes(actual), PixelBytes(expected)) << bitCount;
        auto a = actual->Lock(actual)->GetFunctor_GetPixel();
        auto e = expected->Lock(expected)->GetFunctor_GetPixel();
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                ASSERT_EQ(a(x, y).rgbtGreen, e(x, y).rgbtGreen) << bitCount << " at " << x << ", " << y;
    }
}

// A refused import must have no side effects: the result is null, the block is unlocked, its size
// and bytes are as before, and the caller can still free it.
TEST_F(PackedDIB, BadBlocksAreRefusedAndStayTheCallers)
{
    BlockSpec good;
    good.width = 5;
    good.height = 3;
    good.bitCount = 24;
    good.rows = Rows(16, 3, 0);
    struct Case { const char* name; BlockSpec spec; };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good block, so changes do not add up from one case
    // to the next.
    auto add = [&](const char* name, auto change) {
        BlockSpec spec = good;
        change(spec);
        cases.push_back({name, spec});
    };
    // A 5 x 3 block at 24 bits needs 40 + 3 * 16 = 88 bytes. This one has 87, so a size check that
    // is off by one would let it through.
    add("rows cut short", [](BlockSpec& s) { s.sizeAdjust = -1; });
    add("32-bit rows cut short", [](BlockSpec& s) { s.bitCount = 32; s.rows = Rows(20, 3, 0); s.sizeAdjust = -1; });
    // The table alone needs 1024 bytes, but only 100 follow the header.
    add("colour table cut short", [](BlockSpec& s) { s.bitCount = 8; s.rows.clear(); s.sizeAdjust = 100; });
    // biSize says 124 while the block ends after 124 - 84 = 40 bytes. The basic fields are all
    // readable, so biSize itself has to be compared with the block size.
    add("header larger than the block", [](BlockSpec& s) { s.headerSize = 124; s.rows.clear(); s.sizeAdjust = -84; });
    // The block has 12 + 48 = 60 bytes, more than a 40-byte header, so its length alone does not
    // rule it out.
    add("core header", [](BlockSpec& s) { s.headerSize = 12; });
    // Table and rows are large enough for plain 8-bit pixels, which leaves the compression value
    // as the reason to refuse.
    add("run-length rows", [](BlockSpec& s) { s.bitCount = 8; s.compression = BI_RLE8; s.table.resize(1024); });
    add("PNG rows", [](BlockSpec& s) { s.compression = BI_PNG; });
    // Red and blue are swapped against the masks accepted for 32-bit blocks elsewhere in these
    // tests; the size is right.
    add("masks of another layout", [](BlockSpec& s) {
        s.bitCount = 32;
        s.compression = BI_BITFIELDS;
        s.masks = {0xFF, 0xFF00, 0xFF0000};
        s.rows = Rows(20, 3, 0);
    });
    add("zero width", [](BlockSpec& s) { s.width = 0; });
    add("zero height", [](BlockSpec& s) { s.height = 0; });
    // 40 - 20 leaves 20 bytes, so later header fields such as biClrUsed at offset 32 lie beyond
    // the end of the block.
    add("tiny block", [](BlockSpec& s) { s.rows.clear(); s.headerSize = 40; s.sizeAdjust = -20; });
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = BlockBytes(c.spec);
        // A moveable block shows its lock count: the import must leave it unlocked.
        HGLOBAL block = MakeBlock(bytes, GMEM_MOVEABLE);
        CDIBPtr dib;
        factory->GetDIBFromPackedDIB(dib, block);
        EXPECT_TRUE(dib.IsNull()) << c.name;
        EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << c.name;
        // Asserted before the memcmp, which reads bytes.size() bytes from the block.
        ASSERT_EQ(GlobalSize(block), bytes.size()) << c.name;
        void* data = GlobalLock(block);
        EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0) << c.name;
        GlobalUnlock(block);
        // GlobalFree returns null on success, so the handle was still valid and still the
        // caller's.
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
}

// The bitmap points into the block, and a moveable block keeps its address only while it is
// locked. The import therefore has to hold one lock for as long as the bitmap exists.
TEST_F(PackedDIB, MoveableBlocksStayLockedWhileTheBitmapLives)
{
    BlockSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.bitCount = 8;
    spec.table.resize(1024);
    spec.rows = Rows(4, 2, 0);
    HGLOBAL block = MakeBlock(BlockBytes(spec), GMEM_MOVEABLE);
    CDIBPtr dib;
    factory->GetDIBFromPackedDIB(dib, block);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(MemoryRow(dib, 1, 4), std::vector<uint8_t>(spec.rows.begin() + 4, spec.rows.end()));
}

// ---------------------------------------------------------------------------------------------
// GDI

TEST_F(PackedDIB, SectionCopiesOfEveryHeaderGdiAccepts)
{
    struct Case { uint16_t bitCount; bool gray16; bool accepted; };
    // GDI has no 64-bit sections; the library's 32-bit and 16-bit grey headers are handed over as BI_RGB.
    const Case cases[] = {{1, false, true},  {4, false, true},  {8, false, true},  {16, false, true},
                          {16, true, true},  {24, false, true}, {32, false, true}, {64, false, false}};
    for (const Case& c : cases) {
        CDIBPtr dib = Make(13, 6, c.bitCount, 0, nullptr, c.gray16);
        FillPattern(dib);
        DIBSectionHolder holder = dib->CreateDIBSectionCopy();
        EXPECT_EQ(holder.bitmap != nullptr, c.accepted) << c.bitCount;
        // The 64-bit case ends here, as there is no section to look into.
        if (!holder.bitmap)
            continue;
        EXPECT_TRUE(holder.owned);
        DIBSECTION section{};
        // GetObjectW fills a whole DIBSECTION just for DIB sections. For a device-dependent bitmap
        // it would return the smaller size of a BITMAP.
        ASSERT_EQ(GetObjectW(holder.bitmap, sizeof(section), &section), int(sizeof(section)));
        // GDI pads section rows to four bytes, which can differ from the bitmap's own stride: at
        // 32 bits 13 pixels take 52 bytes. That is why the rows are compared one by one.
        const size_t rowBytes = (13 * c.bitCount + 31) / 32 * 4;
        const uint8_t* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
        for (int32_t r = 0; r < 6; ++r)
            EXPECT_EQ(std::vector<uint8_t>(bits + r * rowBytes, bits + r * rowBytes + (13 * c.bitCount + 7) / 8),
                      MemoryRow(dib, r, (13 * c.bitCount + 7) / 8))
                << c.bitCount << ", row " << r;
    }
}

// A 32-bit clone is expected in an aligned block and not in a GDI bitmap, so callers cannot take
// the storage kind for granted. At 64 bits there is no section to clone into and the result is
// null.
TEST_F(PackedDIB, CloneAsDIBSectionKeepsFormatAndPixels)
{
    struct Case { uint16_t bitCount; bool gray16; int32_t format; CDIB::StorageKind kind; };
    const Case cases[] = {
        {24, false, kPixelFormatBGR24, CDIB::kStorageGdiBitmap},
        {8, false, kPixelFormatGray8, CDIB::kStorageGdiBitmap},
        {16, false, kPixelFormatRGB555, CDIB::kStorageGdiBitmap},
        {16, true, kPixelFormatGray16, CDIB::kStorageGdiBitmap},
        {32, false, kPixelFormatBGRA32, CDIB::kStorageAlignedBlock},
    };
    for (const Case& c : cases) {
        CDIBPtr dib = Make(9, 4, c.bitCount, 0, nullptr, c.gray16);
        FillPattern(dib);
        CDIBPtr clone = dib->CloneAsDIBSection();
        ASSERT_FALSE(clone.IsNull()) << c.bitCount;
        EXPECT_EQ(clone->GetFormat(), c.format) << c.bitCount;
        EXPECT_EQ(clone->GetStorageKind(), c.kind) << c.bitCount;
        EXPECT_EQ(PixelBytes(clone), PixelBytes(dib)) << c.bitCount;
    }
    EXPECT_TRUE(Make(9, 4, 64)->CloneAsDIBSection().IsNull());
}

TEST_F(PackedDIB, SectionImportReadsTheColourTableAndRefusesOtherBitmaps)
{
    // An 8-bit section with a colour palette.
    std::vector<uint8_t> info(40 + 1024);
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    *header = BITMAPINFOHEADER{40, 4, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(info.data() + 40);
    // Blue rises while red falls, so the table is no grey ramp and the format must be Palette8.
    // Entry 7 has red 255 - 7 = 248.
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    static_cast<uint8_t*>(bits)[0] = 7;
    CDIBPtr dib;
    factory->GetDIBFromHBITMAP(dib, section);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetFormat(), kPixelFormatPalette8);
    EXPECT_EQ(dib->GetStorageKind(), CDIB::kStorageGdiBitmap);
    EXPECT_EQ(dib->GetPalette()[7].rgbRed, 248);
    // The bitmap uses the section's own memory. This has to be checked before the next
    // CreateDIBSection call, which overwrites bits.
    EXPECT_EQ(dib->Lock(dib)->bits, bits);

    // A 16-bit 5-6-5 section is turned into the library's 5-5-5 layout.
    struct { BITMAPINFOHEADER header; DWORD masks[3]; } bitfields{{40, 1, 1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0},
                                                                  {0xF800, 0x07E0, 0x001F}};
    HBITMAP rgb565 = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bitfields), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(rgb565, nullptr);
    *static_cast<uint16_t*>(bits) = 0x07E0;  // green
    factory->GetDIBFromHBITMAP(dib, rgb565);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetFormat(), kPixelFormatRGB555);
    // Six-bit green 63 is cut to five bits, 31, and read back as 31 * 8 = 248.
    EXPECT_EQ(dib->Lock(dib)->GetFunctor_GetPixel()(0, 0).rgbtGreen, 248);
    EXPECT_EQ(dib->Lock(dib)->GetFunctor_GetPixel()(0, 0).rgbtRed, 0);

    // A device-dependent bitmap has no bits to take over: it stays the caller's.
    HBITMAP ddb = CreateBitmap(4, 4, 1, 32, nullptr);
    // dib still holds the previous bitmap at this point, so the null check below also shows that a
    // refusal clears the old result.
    factory->GetDIBFromHBITMAP(dib, ddb);
    EXPECT_TRUE(dib.IsNull());
    BITMAP still{};
    // GetObjectW would return 0 for a deleted handle; the full size shows that the bitmap still
    // exists.
    EXPECT_EQ(GetObjectW(ddb, sizeof(still), &still), int(sizeof(still)));
    EXPECT_TRUE(DeleteObject(ddb));
}

// A bitmap without a colour table gives no palette. Otherwise the gamma is applied as 255 * (v /
// 255) ^ (1 / gamma) with the fraction dropped: for 64 and gamma 2.0 this is 127.7, hence 127.
TEST_F(PackedDIB, PaletteExport)
{
    EXPECT_EQ(Make(4, 4, 24)->CreateHPalette(1.0), nullptr);
    // RGBQUAD starts with blue, so {10, 20, 30} must come out as red 30, green 20 and blue 10.
    RGBQUAD colours[3] = {{10, 20, 30, 0}, {64, 64, 64, 0}, {255, 0, 128, 0}};
    CDIBPtr dib = Make(4, 4, 8, 3, colours);
    struct Case { double gamma; BYTE entry1; };
    for (const Case& c : {Case{1.0, 64}, Case{2.0, 127}}) {
        HPALETTE palette = dib->CreateHPalette(c.gamma);
        ASSERT_NE(palette, nullptr);
        PALETTEENTRY entries[4]{};
        // Four entries are asked for and three returned, so the palette has the bitmap's three
        // colours and is not filled up to 256.
        EXPECT_EQ(GetPaletteEntries(palette, 0, 4, entries), 3u);
        EXPECT_EQ(entries[1].peRed, c.entry1);
        EXPECT_EQ(entries[1].peBlue, c.entry1);
        if (c.gamma == 1.0) {
            EXPECT_EQ(entries[0].peRed, 30);
            EXPECT_EQ(entries[0].peGreen, 20);
            EXPECT_EQ(entries[0].peBlue, 10);
            EXPECT_EQ(entries[2].peRed, 128);
            EXPECT_EQ(entries[2].peBlue, 255);
        }
        // The palette is a GDI object of its own that belongs to the caller.
        DeleteObject(palette);
    }
}

}  // namespace
