// Bitmap records of binary archives, written here byte by byte as the layer stack's swap files
// hold them.
#include <cereal/archives/binary.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "support/DIBTestSupport.h"

namespace {

struct Record {
    uint32_t width, height, bitCount, rowLength, compression;
    std::vector<uint8_t> rows;  // height x rowLength bytes, bottom line first
};

Record MakeRecord(uint32_t width, uint32_t height, uint32_t bitCount, uint32_t rowLength, uint32_t compression = 0)
{
    Record record{width, height, bitCount, rowLength, compression, {}};
    record.rows.resize(static_cast<size_t>(height) * rowLength);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < rowLength; ++c)
            record.rows[r * rowLength + c] = PatternByte(static_cast<int32_t>(r), c);
    return record;
}

void Write(std::ostream& stream, const Record& record)
{
    cereal::BinaryOutputArchive archive(stream);
    archive(record.width, record.height, record.bitCount, record.rowLength, record.compression);
    archive(cereal::binary_data(record.rows.data(), record.rows.size()));
}

class BitmapArchive : public DIBFactoryTest {
protected:
    CDIBPtr LoadOne(const Record& record)
    {
        std::stringstream stream;
        Write(stream, record);
        cereal::BinaryInputArchive archive(stream);
        CDIBPtr dib;
        factory->LoadDIB(dib, archive);
        return dib;
    }
};

TEST_F(BitmapArchive, RecordLayoutIsFiveValuesThenRows)
{
    std::stringstream stream;
    Write(stream, MakeRecord(2, 1, 24, 8));
    const std::string bytes = stream.str();
    ASSERT_EQ(bytes.size(), 20u + 8u);
    const uint8_t expected[20] = {2, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 20), 0);
}

TEST_F(BitmapArchive, FormatsOfTheLoadedBitmaps)
{
    struct Case { uint32_t bitCount; uint32_t compression; int32_t format; DWORD headerCompression; };
    const Case cases[] = {
        {16, 1000, kPixelFormatGray16, 1000}, {16, 0, kPixelFormatRGB555, 0}, {8, 0, kPixelFormatGray8, 0},
        {24, 5, kPixelFormatBGR24, 0},        {32, 0, kPixelFormatBGRA32, 1002}, {64, 0, kPixelFormatRGBA64, 1001},
    };
    for (const Case& c : cases) {
        const uint32_t rowLength = (4 * c.bitCount + 31) / 32 * 4;
        CDIBPtr dib = LoadOne(MakeRecord(4, 3, c.bitCount, rowLength, c.compression));
        ASSERT_FALSE(dib.IsNull()) << c.bitCount;
        EXPECT_EQ(dib->GetFormat(), c.format) << c.bitCount;
        EXPECT_EQ(dib->GetHeader()->biCompression, c.headerCompression) << c.bitCount;
        EXPECT_EQ(dib->GetCreateFlags(), 0u);
    }
    CDIBPtr grey = LoadOne(MakeRecord(4, 3, 8, 4));
    ASSERT_EQ(grey->GetPaletteSize(), 256u);
    const RGBQUAD last = grey->GetPalette()[255];
    EXPECT_EQ(last.rgbRed, 255);
    EXPECT_EQ(last.rgbGreen, 255);
    EXPECT_EQ(last.rgbBlue, 255);
    EXPECT_EQ(last.rgbReserved, 0);
    EXPECT_EQ(grey->GetPalette()[77].rgbGreen, 77);
    EXPECT_FALSE(factory->HasAllocationFailed());
}

TEST_F(BitmapArchive, RefusedRecords)
{
    struct Case { const char* name; Record record; };
    const Case cases[] = {
        {"48 bits", MakeRecord(4, 2, 48, 24)},
        {"1 bit", MakeRecord(4, 2, 1, 4)},
        {"row length 0", MakeRecord(4, 2, 24, 0)},
        {"width 0", MakeRecord(0, 2, 24, 4)},
        {"height 0", MakeRecord(4, 0, 24, 12)},
        {"width beyond the header", MakeRecord(0x80000000u, 1, 8, 4)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(LoadOne(c.record).IsNull()) << c.name;
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
}

TEST_F(BitmapArchive, ThirtyTwoBitRowsGoIntoSixteenByteRows)
{
    Record record = MakeRecord(3, 2, 32, 12);
    CDIBPtr dib = LoadOne(record);
    ASSERT_FALSE(dib.IsNull());
    EXPECT_EQ(dib->GetStride(), 16u);
    auto access = dib->Lock(dib);
    for (int32_t r = 0; r < 2; ++r) {
        const uint8_t* row = access->GetFunctor_GetRowPointer()(r);
        EXPECT_EQ(std::memcmp(row, record.rows.data() + r * 12, 12), 0) << r;
        for (int c = 12; c < 16; ++c)
            EXPECT_EQ(row[c], 0) << "padding of row " << r;
    }
}

TEST_F(BitmapArchive, LongerStoredRowsKeepTheStreamInStep)
{
    // A chunked writer stores 64-bit rows of odd width padded to 16 bytes: 7 x 8 = 56 becomes 64.
    Record padded = MakeRecord(7, 3, 64, 64);
    Record next = MakeRecord(2, 2, 24, 8);
    std::stringstream stream;
    Write(stream, padded);
    Write(stream, next);
    cereal::BinaryInputArchive archive(stream);
    CDIBPtr first, second;
    factory->LoadDIB(first, archive);
    factory->LoadDIB(second, archive);
    ASSERT_FALSE(first.IsNull());
    ASSERT_FALSE(second.IsNull());
    EXPECT_EQ(first->GetStride(), 56u);
    auto access = first->Lock(first);
    for (int32_t r = 0; r < 3; ++r)
        EXPECT_EQ(std::memcmp(access->GetFunctor_GetRowPointer()(r), padded.rows.data() + r * 64, 56), 0) << r;
    EXPECT_EQ(PixelBytes(second), std::vector<uint8_t>({PatternByte(0, 0), PatternByte(0, 1), PatternByte(0, 2),
                                                         PatternByte(0, 3), PatternByte(0, 4), PatternByte(0, 5),
                                                         PatternByte(1, 0), PatternByte(1, 1), PatternByte(1, 2),
                                                         PatternByte(1, 3), PatternByte(1, 4), PatternByte(1, 5)}));
}

TEST_F(BitmapArchive, ShorterStoredRowsLeaveTheRestZero)
{
    Record record = MakeRecord(5, 2, 24, 10);  // the bitmap's rows are 16 bytes
    CDIBPtr dib = LoadOne(record);
    ASSERT_FALSE(dib.IsNull());
    auto access = dib->Lock(dib);
    const uint8_t* row = access->GetFunctor_GetRowPointer()(1);
    EXPECT_EQ(std::memcmp(row, record.rows.data() + 10, 10), 0);
    for (int c = 10; c < 16; ++c)
        EXPECT_EQ(row[c], 0);
}

TEST_F(BitmapArchive, DeepRecordsMayLoadIntoChunks)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    Record record = MakeRecord(999, 600, 64, 7992);
    CDIBPtr dib = LoadOne(record);
    ASSERT_FALSE(dib.IsNull());
    ASSERT_TRUE(dib->IsChunked());
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t r : {0, 523, 524, 599})
        EXPECT_EQ(std::memcmp(rows(r), record.rows.data() + static_cast<size_t>(r) * 7992, 7992), 0) << r;
    EXPECT_EQ(rows(599)[7999], 0);  // the chunk's padding

    factory->SetChunkedFallback(false);
    EXPECT_TRUE(LoadOne(record).IsNull());
}

TEST_F(BitmapArchive, StreamThatEndsEarlyGivesAnEmptyHandle)
{
    std::stringstream full;
    Write(full, MakeRecord(4, 4, 24, 12));
    for (size_t cut : {size_t(3), size_t(20), size_t(20 + 47)}) {
        std::stringstream stream(full.str().substr(0, cut));
        cereal::BinaryInputArchive archive(stream);
        CDIBPtr dib;
        factory->LoadDIB(dib, archive);
        EXPECT_TRUE(dib.IsNull()) << cut;
    }
    EXPECT_TRUE(factory->HasAllocationFailed());
}

}  // namespace
