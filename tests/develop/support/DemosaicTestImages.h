// Mosaics for the demosaic tests: a plain array of four 16-bit channels per pixel (storage rows
// one after another), bitmaps made from it in contiguous or chunked storage, and a generator of
// random samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "DevelopTestBitmaps.h"

namespace demosaictest {

struct Mosaic {
    int W = 0;
    int H = 0;
    std::vector<uint16_t> px;  // 4 x W x H

    Mosaic() = default;
    Mosaic(int w, int h) : W(w), H(h), px(4 * static_cast<size_t>(w) * h, 0) {}
    uint16_t& at(int r, int x, int c) { return px[4 * (static_cast<size_t>(r) * W + x) + c]; }
    uint16_t at(int r, int x, int c) const { return px[4 * (static_cast<size_t>(r) * W + x) + c]; }
    bool operator==(const Mosaic& o) const { return W == o.W && H == o.H && px == o.px; }
};

// The colour of the packed 2 x 8 layout at a non-negative (row, column).
inline int PackedColour(uint32_t word, int r, int x)
{
    return static_cast<int>((word >> (2 * (2 * (r % 8) + (x % 2)))) & 3u);
}

// Bayer words: fields 0 .. 3 are the colours at (0, 0), (0, 1), (1, 0), (1, 1), repeated.
inline uint32_t BayerWord(int c00, int c01, int c10, int c11)
{
    const uint32_t quad = static_cast<uint32_t>(c00 | c01 << 2 | c10 << 4 | c11 << 6);
    return quad | quad << 8 | quad << 16 | quad << 24;
}

// Every channel random in 0 .. range - 1 (the channels beside the raw one carry garbage, as a
// raw image's do).
inline Mosaic RandomMosaic(int w, int h, uint32_t seed, uint32_t range = 65536)
{
    Mosaic m(w, h);
    TestRandom random(seed);
    for (uint16_t& v : m.px)
        v = static_cast<uint16_t>(random.Below(range));
    return m;
}

inline void WriteInto(const CDIBPtr& dib, const Mosaic& m)
{
    auto access = dib->Lock(dib);
    const auto row = access->GetFunctor_GetRowPointer();
    for (int r = 0; r < m.H; ++r)
        std::memcpy(row(r), m.px.data() + 4 * static_cast<size_t>(r) * m.W, 8 * static_cast<size_t>(m.W));
}

inline Mosaic ReadFrom(const CDIBPtr& dib)
{
    Mosaic m(dib->GetWidth(), dib->GetHeight());
    auto access = dib->Lock(dib);
    const auto row = access->GetFunctor_GetRowPointer();
    for (int r = 0; r < m.H; ++r)
        std::memcpy(m.px.data() + 4 * static_cast<size_t>(r) * m.W, row(r), 8 * static_cast<size_t>(m.W));
    return m;
}

class DemosaicTest : public DevelopBitmapTest {
protected:
    // A 64-bit bitmap holding the mosaic.
    CDIBPtr ToDIB(const Mosaic& m, bool chunked = false)
    {
        CDIBPtr dib = chunked ? MakeChunked(m.W, m.H, 64) : Make(m.W, m.H, 64);
        EXPECT_FALSE(dib.IsNull());
        if (!dib.IsNull())
            WriteInto(dib, m);
        return dib;
    }
};

}  // namespace demosaictest
