// Bitmaps for the filter tests: made through the process-wide factory, filled from a seed or a
// function, and read back sample by sample (x from the left, y in storage rows).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBMemory.h"

namespace filtertest {

inline CDIBPtr Blank(int w, int h, int bits, bool gray16 = false)
{
    InitDIBFactory();
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, w, h, static_cast<uint16_t>(bits), 0, nullptr, gray16, 0);
    return dib;
}

inline int SamplesPerPixel(int bits)
{
    return bits == 24 ? 3 : (bits == 32 || bits == 64 ? 4 : 1);
}

inline bool Wide(int bits)
{
    return bits == 16 || bits == 48 || bits == 64;
}

// A position outside the bitmap fails the test and reads -1 (reading it would crash the test
// program, which under Wine hangs until ctest's timeout instead of failing).
inline int Get(const CDIBPtr& dib, int x, int y, int c)
{
    if (dib.IsNull() || x < 0 || y < 0 || x >= dib->GetWidth() || y >= dib->GetHeight() || c < 0 ||
        c >= SamplesPerPixel(dib->GetBitCount())) {
        ADD_FAILURE() << "sample (" << x << ", " << y << ", " << c << ") is outside the bitmap";
        return -1;
    }
    auto lock = dib->Lock(dib);
    const uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
    const int bits = lock->bitCount;
    const size_t i = static_cast<size_t>(x) * SamplesPerPixel(bits) + c;
    return Wide(bits) ? reinterpret_cast<const uint16_t*>(row)[i] : row[i];
}

// Sets every sample to value(x, y, c).
inline void Fill(const CDIBPtr& dib, const std::function<int(int, int, int)>& value)
{
    auto lock = dib->Lock(dib);
    const int bits = lock->bitCount;
    const int n = SamplesPerPixel(bits);
    for (int y = 0; y < lock->height; ++y) {
        uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
        for (int x = 0; x < lock->width; ++x)
            for (int c = 0; c < n; ++c) {
                const int v = value(x, y, c);
                if (Wide(bits))
                    reinterpret_cast<uint16_t*>(row)[static_cast<size_t>(x) * n + c] = static_cast<uint16_t>(v);
                else
                    row[static_cast<size_t>(x) * n + c] = static_cast<uint8_t>(v);
            }
    }
}

// Every byte of every stored row (padding included) from a seeded generator.
inline void FillRandomBytes(const CDIBPtr& dib, uint32_t seed)
{
    auto lock = dib->Lock(dib);
    std::mt19937 rng(seed);
    for (int y = 0; y < lock->height; ++y) {
        uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
        for (uint32_t i = 0; i < lock->stride; ++i)
            row[i] = static_cast<uint8_t>(rng());
    }
}

// The pixel bytes of every row in storage order, without the row padding.
inline std::vector<uint8_t> PixelRowBytes(const CDIBPtr& dib)
{
    std::vector<uint8_t> out;
    auto lock = dib->Lock(dib);
    const size_t row = (static_cast<size_t>(lock->width) * lock->bitCount + 7) / 8;
    for (int y = 0; y < lock->height; ++y) {
        const uint8_t* p = lock->GetFunctor_GetRowPointer()(y);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// Every stored byte of every row in storage order, row padding included.
inline std::vector<uint8_t> StoredBytes(const CDIBPtr& dib)
{
    std::vector<uint8_t> out;
    auto lock = dib->Lock(dib);
    const size_t stride = dib->GetStride();
    for (int y = 0; y < lock->height; ++y) {
        const uint8_t* p = lock->GetFunctor_GetRowPointer()(y);
        out.insert(out.end(), p, p + stride);
    }
    return out;
}

// While it lives, a bitmap of any size may be kept as the spare pixel block (the tests' images
// are far below the usual least size); when it goes, the spare is released and the least size
// restored.
struct SmallSpareBlocks {
    SmallSpareBlocks() : previous(SetSpareMinimumBytesForTesting(1)) {}
    ~SmallSpareBlocks()
    {
        ReleaseSpareDIBMemory();
        SetSpareMinimumBytesForTesting(previous);
    }
    SmallSpareBlocks(const SmallSpareBlocks&) = delete;
    SmallSpareBlocks& operator=(const SmallSpareBlocks&) = delete;
    uint64_t previous;
};

// Leaves the spare pixel block holding a freed bitmap of w x h at bits whose every stored byte,
// row padding included, is a pattern, so that the next bitmap of that size made for overwrite is
// made in stale memory; gives the block's bits and its stored size. Needs SmallSpareBlocks.
struct StaleSpare {
    const uint8_t* bits;
    size_t bytes;
};

inline StaleSpare LeaveStaleSpare(int w, int h, int bits, bool gray16 = false)
{
    CDIBPtr stale = Blank(w, h, bits, gray16);
    auto lock = stale->Lock(stale);
    const size_t bytes = static_cast<size_t>(lock->stride) * lock->height;
    for (size_t i = 0; i < bytes; ++i)
        lock->bits[i] = static_cast<uint8_t>(0xA5 ^ (i * 13));
    return {lock->bits, bytes};
}

inline CDIBPtr Random(int w, int h, int bits, uint32_t seed, bool gray16 = false)
{
    CDIBPtr dib = Blank(w, h, bits, gray16);
    std::mt19937 rng(seed);
    const int max = Wide(bits) ? 65535 : 255;
    Fill(dib, [&](int, int, int) { return static_cast<int>(rng() % (max + 1)); });
    return dib;
}

inline CDIBPtr Flat(int w, int h, int bits, int v)
{
    CDIBPtr dib = Blank(w, h, bits);
    Fill(dib, [v](int, int, int) { return v; });
    return dib;
}

// Whether two bitmaps of one layout hold the same samples.
inline bool SameSamples(const CDIBPtr& a, const CDIBPtr& b)
{
    if (a.IsNull() || b.IsNull() || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() ||
        a->GetBitCount() != b->GetBitCount())
        return false;
    const int n = SamplesPerPixel(a->GetBitCount());
    for (int y = 0; y < a->GetHeight(); ++y)
        for (int x = 0; x < a->GetWidth(); ++x)
            for (int c = 0; c < n; ++c)
                if (Get(a, x, y, c) != Get(b, x, y, c))
                    return false;
    return true;
}

// The bytes of pixel (x, y) (y a storage row) of an 8- to 64-bit bitmap as one number.
inline uint64_t PixelBits(const CDIBPtr& dib, int x, int y)
{
    auto lock = dib->Lock(dib);
    const int bytes = lock->bitCount / 8;
    uint64_t value = 0;
    std::memcpy(&value, lock->GetFunctor_GetRowPointer()(y) + static_cast<size_t>(x) * bytes, bytes);
    return value;
}

}  // namespace filtertest
