// Helpers of the pixel-format tests: bitmaps built pixel by pixel, pixel readers, and a progress
// recorder that can cancel. The fixture is the bitmap tests' own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/support/DIBTestSupport.h"

// The bitmap tests' fixture: owns the process-wide factory and makes bitmaps through it.
using PixelFormatTest = DIBFactoryTest;

// Bytes of one pixel (bit counts of 8 and more).
using Pixel = std::vector<uint8_t>;

// 16-bit words as little-endian bytes.
inline Pixel Words(std::initializer_list<uint16_t> words)
{
    Pixel bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

inline uint8_t* RowOf(const CDIBPtr& dib, int32_t row)
{
    auto access = dib->Lock(dib);
    if (!access)
        return nullptr;
    return access->GetFunctor_GetRowPointer()(row);
}

// Writes the pixel at column x of memory row `row`.
inline void SetPixel(const CDIBPtr& dib, int32_t x, int32_t row, const Pixel& bytes)
{
    uint8_t* p = RowOf(dib, row);
    ASSERT_NE(p, nullptr);
    std::memcpy(p + static_cast<size_t>(x) * bytes.size(), bytes.data(), bytes.size());
}

inline void Fill(const CDIBPtr& dib, const Pixel& bytes)
{
    for (int32_t r = 0; r < dib->GetHeight(); ++r)
        for (int32_t x = 0; x < dib->GetWidth(); ++x)
            SetPixel(dib, x, r, bytes);
}

inline Pixel GetPixel(const CDIBPtr& dib, int32_t x, int32_t row)
{
    const size_t size = dib->GetBitCount() / 8;
    const uint8_t* p = RowOf(dib, row);
    if (p == nullptr)
        return {};
    return Pixel(p + x * size, p + (x + 1) * size);
}

// Raw bytes of a memory row (stride bytes).
inline std::vector<uint8_t> RowBytes(const CDIBPtr& dib, int32_t row)
{
    const uint8_t* p = RowOf(dib, row);
    return std::vector<uint8_t>(p, p + dib->GetStride());
}

inline RGBQUAD Quad(uint8_t blue, uint8_t green, uint8_t red) { return RGBQUAD{blue, green, red, 0}; }

// Records the progress calls of a conversion; returns 0 (cancel) at call number cancelAt.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::vector<DWORD> threads;
    int cancelAt = -1;

    static int32_t Callback(void* context, int32_t done, int32_t total)
    {
        auto* log = static_cast<ProgressLog*>(context);
        log->calls.emplace_back(done, total);
        log->threads.push_back(GetCurrentThreadId());
        return static_cast<int>(log->calls.size()) - 1 == log->cancelAt ? 0 : 1;
    }
};

// (0, total), (1, total) ... for rows from..to-1, every step-th.
inline std::vector<std::pair<int32_t, int32_t>> Schedule(int32_t from, int32_t to, int32_t total, int32_t offset = 0,
                                                         int32_t step = 1)
{
    std::vector<std::pair<int32_t, int32_t>> calls;
    for (int32_t r = from; r < to; r += step)
        calls.emplace_back(offset + r, total);
    return calls;
}

inline std::vector<std::pair<int32_t, int32_t>> Concat(std::vector<std::pair<int32_t, int32_t>> a,
                                                       const std::vector<std::pair<int32_t, int32_t>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
