// Bitmaps for the develop routines' tests: the bitmap tests' fixture with chunked storage at any
// depth, and pixel writers that work on both storages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/DIB.h"
#include "core/support/DIBTestSupport.h"

class DevelopBitmapTest : public DIBFactoryTest {
protected:
    // A bitmap whose rows lie in several blocks, whatever its depth.
    static CDIBPtr MakeChunked(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t entries = 0,
                               const RGBQUAD* palette = nullptr, bool gray16 = false)
    {
        CDIB* dib = new CDIB;
        CDIBPtr handle(dib);
        BuildDIBHeader(*dib, width, height, bitCount, entries, palette, gray16);
        dib->UpdateFromHeader();
        if (!dib->AllocateChunks() || !dib->IsChunked())
            return CDIBPtr();
        return handle;
    }
};

// The address of memory row y of a bitmap (the lock is taken and dropped for each call, which
// keeps the writers below short; the bitmaps of these tests are not shared).
inline uint8_t* RowOf(const CDIBPtr& dib, int32_t y)
{
    auto access = dib->Lock(dib);
    return access ? access->GetFunctor_GetRowPointer()(y) : nullptr;
}

inline void PutBGR(const CDIBPtr& dib, int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r)
{
    uint8_t* p = RowOf(dib, y) + static_cast<size_t>(x) * (dib->GetBitCount() / 8);
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

inline void PutRGBA64(const CDIBPtr& dib, int32_t x, int32_t y, uint16_t r, uint16_t g, uint16_t b, uint16_t a = 0)
{
    const uint16_t values[4] = {r, g, b, a};
    std::memcpy(RowOf(dib, y) + 8 * static_cast<size_t>(x), values, sizeof values);
}

inline void PutByte(const CDIBPtr& dib, int32_t x, int32_t y, uint8_t value)
{
    RowOf(dib, y)[x] = value;
}

inline void PutWord(const CDIBPtr& dib, int32_t x, int32_t y, uint16_t value)
{
    std::memcpy(RowOf(dib, y) + 2 * static_cast<size_t>(x), &value, sizeof value);
}

// A small deterministic generator for patterned test data.
class TestRandom {
public:
    explicit TestRandom(uint32_t seed) : m_state(seed * 2654435761u + 12345u) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t m_state;
};

// Every pixel byte of the bitmap from the generator of the seed; the bitmap back.
inline CDIBPtr FillRandomBytes(const CDIBPtr& dib, uint32_t seed)
{
    TestRandom random(seed);
    const size_t row = static_cast<size_t>(dib->GetWidth()) * dib->GetBitCount() / 8;
    for (int32_t y = 0; y < dib->GetHeight(); ++y) {
        uint8_t* bytes = RowOf(dib, y);
        for (size_t i = 0; i < row; ++i)
            bytes[i] = static_cast<uint8_t>(random.Below(256));
    }
    return dib;
}
