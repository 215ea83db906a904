// Helpers of the bitmap tests: a fixture that owns the process-wide factory, bitmaps made
// through it, and patterned pixels that show where every byte went.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"

class DIBFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        factory = GetDIBFactory();
        ASSERT_TRUE(factory);
    }
    void TearDown() override
    {
        factory.reset();
        FreeDIBFactory();
        SetDIBBlockSizeLimit(UINT64_MAX);
    }

    CDIBPtr Make(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t entries = 0,
                 const RGBQUAD* palette = nullptr, bool gray16 = false, uint32_t flags = 0)
    {
        CDIBPtr dib;
        factory->GetDIB(dib, width, height, bitCount, entries, palette, gray16, flags);
        return dib;
    }

    std::shared_ptr<CDIBFactory> factory;
};

// The byte a pattern puts at (memory row, byte within the row).
inline uint8_t PatternByte(int32_t row, uint64_t column, uint8_t seed = 0)
{
    return static_cast<uint8_t>(row * 31 + column * 7 + seed + 1);
}

// Writes the pattern into the bytes of every row that carry pixels (not the padding).
inline void FillPattern(const CDIBPtr& dib, uint8_t seed = 0)
{
    auto access = dib->Lock(dib);
    ASSERT_TRUE(access);
    auto rows = access->GetFunctor_GetRowPointer();
    const uint64_t used = (static_cast<uint64_t>(access->width) * access->bitCount + 7) / 8;
    for (int32_t r = 0; r < access->height; ++r)
        for (uint64_t c = 0; c < used; ++c)
            rows(r)[c] = PatternByte(r, c, seed);
}

// The pixel-carrying bytes of every memory row, one row after the other.
inline std::vector<uint8_t> PixelBytes(const CDIBPtr& dib)
{
    std::vector<uint8_t> bytes;
    auto access = dib->Lock(dib);
    if (!access)
        return bytes;
    auto rows = access->GetFunctor_GetRowPointer();
    const uint64_t used = (static_cast<uint64_t>(access->width) * access->bitCount + 7) / 8;
    for (int32_t r = 0; r < access->height; ++r)
        bytes.insert(bytes.end(), rows(r), rows(r) + used);
    return bytes;
}
