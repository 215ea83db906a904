// What the free-angle rotation and the perspective correction share: the background pixel of each
// depth, the sampling of one target pixel at a source position by interpolation mode, and the
// parallel row and band loops with their continue flag and finished-row counter.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/DIB.h"
#include "core/DIBLock.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/sample/PixelSamplers.h"

// The background of target pixels that no source pixel covers, from a COLORREF: 24-bit bytes
// b, g, r; 32-bit b, g, r and alpha 0 (transparent) or 255; 64-bit channels r, g, b times 256 and
// alpha 0 or 65535; 8-bit the grey (r + g + b) / 3.
struct RemapBackground {
    COLORREF colour;
    uint8_t grey;
    uint8_t pixel24[3];
    uint32_t pixel32;
    uint64_t pixel64;
};

inline RemapBackground MakeRemapBackground(COLORREF colour, bool transparent)
{
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    RemapBackground bg;
    bg.colour = colour;
    bg.grey = static_cast<uint8_t>((r + g + b) / 3);
    bg.pixel24[0] = static_cast<uint8_t>(b);
    bg.pixel24[1] = static_cast<uint8_t>(g);
    bg.pixel24[2] = static_cast<uint8_t>(r);
    bg.pixel32 = b | (g << 8) | (r << 16) | (transparent ? 0u : 0xFF000000u);
    bg.pixel64 = static_cast<uint64_t>(r * 256) | (static_cast<uint64_t>(g * 256) << 16) |
                 (static_cast<uint64_t>(b * 256) << 32) | (transparent ? 0ull : 0xFFFFull << 48);
    return bg;
}

// The locked source of a remap: one block with its stride for 8- and 24-bit pixels, the row table
// for every depth.
struct RemapSource {
    const uint8_t* bits = nullptr;
    uint32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<const uint8_t*> rows;
};

// Both bitmaps of a remap, locked for its whole run, with the source's addressing and the target's
// row table.
struct RemapBitmaps {
    std::optional<CDIBLockedBitsPointerAccess> from;
    std::optional<CDIBLockedBitsPointerAccess> to;
    RemapSource src;
    std::vector<uint8_t*> targetRows;
    int bits = 0;

    // False for a depth other than 8, 24, 32 or 64 bits, a target of another bit count, or
    // bitmaps that cannot be locked or addressed.
    bool Open(const CDIBPtr& target, const CDIBPtr& source)
    {
        if (target.IsNull() || source.IsNull())
            return false;
        bits = source->GetBitCount();
        if ((bits != 8 && bits != 24 && bits != 32 && bits != 64) || target->GetBitCount() != bits)
            return false;
        from = source->Lock(source);
        to = target->Lock(target);
        std::vector<uint8_t*> sourceRows;
        if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, targetRows))
            return false;
        src.width = from->width;
        src.height = from->height;
        src.rows.assign(sourceRows.begin(), sourceRows.end());
        if (bits <= 24) {
            // Pixels of up to 24 bits are one block, which the 8- and 24-bit samplers address.
            if (from->bits == nullptr)
                return false;
            src.bits = from->bits;
            src.stride = source->GetStride();
        }
        return true;
    }
};

// How target pixels are sampled: 0 nearest, 1 bilinear, other values bicubic with useBackground
// for the bicubic members and the transparent-edge fallback of the 32- and 64-bit ones; vector
// takes the AVX2 bicubic members of 24- and 32-bit pixels (same bits; only where the CPU has AVX2).
struct RemapSampling {
    int32_t interpolation;
    int32_t useBackground;
    int32_t nearestAtTransparency;
    bool vector = false;
};

inline void WriteBackground(int bits, const RemapBackground& bg, uint8_t* dest)
{
    switch (bits) {
    case 8: *dest = bg.grey; break;
    case 24: std::memcpy(dest, bg.pixel24, 3); break;
    case 32: std::memcpy(dest, &bg.pixel32, 4); break;
    default: std::memcpy(dest, &bg.pixel64, 8); break;
    }
}

inline void CopySourcePixel(int bits, const RemapSource& src, int32_t x, int32_t y, uint8_t* dest)
{
    const size_t bytes = static_cast<size_t>(bits / 8);
    std::memcpy(dest, src.rows[y] + static_cast<size_t>(x) * bytes, bytes);
}

// Samples the target pixel at dest from (sx, sy); iy is the caller's whole row of sy and (nx, ny)
// the source pixel that nearest sampling copies, also when a 32- or 64-bit bicubic sample declines
// next to transparency.
inline void SampleRemapPixel(int bits, const RemapSource& src, const RemapBackground& bg,
                             const RemapSampling& sampling, uint8_t* dest, double sx, double sy, int32_t iy,
                             int32_t nx, int32_t ny)
{
    const int32_t w = src.width, h = src.height;
    if (sampling.interpolation == 0) {
        CopySourcePixel(bits, src, nx, ny, dest);
        return;
    }
    if (sampling.interpolation == 1) {
        if (bits == 8) {
            InterpolateQuarterPixel8(src.bits, src.stride, dest, w, h, sx, sy);
        } else if (bits == 24) {
            InterpolateQuarterPixel24(src.bits, src.stride, dest, w, h, sx, sy);
        } else {
            const int32_t below = iy + 1 < h ? iy + 1 : iy;
            if (bits == 32)
                InterpolateBilinearRows32(src.rows[iy], src.rows[below], w, dest, sx, sy, iy);
            else
                InterpolateBilinearRows64(reinterpret_cast<const uint16_t*>(src.rows[iy]),
                                          reinterpret_cast<const uint16_t*>(src.rows[below]), w,
                                          reinterpret_cast<uint16_t*>(dest), sx, sy, iy);
        }
        return;
    }
    if (bits == 8) {
        InterpolateBicubic8(src.bits, static_cast<int32_t>(src.stride), dest, w, h, sx, sy, sampling.useBackground,
                            bg.grey);
        return;
    }
    if (bits == 24) {
        if (sampling.vector)
            InterpolateBicubic24Avx2(src.bits, static_cast<int32_t>(src.stride), dest, w, h, sx, sy,
                                     sampling.useBackground, bg.colour);
        else
            InterpolateBicubic24(src.bits, static_cast<int32_t>(src.stride), dest, w, h, sx, sy,
                                 sampling.useBackground, bg.colour);
        return;
    }
    const uint8_t* four[4];
    const bool inside = iy - 1 >= 0 && iy - 1 < h - 4;
    for (int k = 0; k < 4; ++k) {
        int32_t r = iy - 1 + k;
        if (!inside)
            r = r < 0 ? 0 : (r > h - 1 ? h - 1 : r);
        four[k] = src.rows[r];
    }
    bool written;
    if (bits == 32 && sampling.vector)
        written = InterpolateBicubic32Avx2(four, dest, w, h, sx, sy, iy, sampling.useBackground, bg.pixel32,
                                           sampling.nearestAtTransparency);
    else if (bits == 32)
        written = InterpolateBicubic32(four, dest, w, h, sx, sy, iy, sampling.useBackground, bg.pixel32,
                                       sampling.nearestAtTransparency);
    else
        written = InterpolateBicubic64(reinterpret_cast<const uint16_t* const*>(four),
                                       reinterpret_cast<uint16_t*>(dest), w, h, sx, sy, iy, sampling.useBackground,
                                       bg.pixel64, sampling.nearestAtTransparency);
    if (!written)
        CopySourcePixel(bits, src, nx, ny, dest);
}

// Runs row(j) for j = 0 .. height - 1 on the row runner in equal contiguous blocks. The calling
// thread calls report(finished rows) before the first row, after each of its rows and after the
// last; a false answer stops the rows not yet started. True when every row ran and no report
// stopped the loop.
template <class Row, class Report>
bool RunRemapRows(int32_t height, Row row, Report report)
{
    const auto ask = [&](const RowsReport& r) { return report(r.done); };
    RowsOptions options;
    options.progress = RowsProgress(ask);
    return ParallelRows(0, height, options, row) == RowsEnd::Done;
}

// The band height and span length of RunRemapBands: a span of a band turned by 45 degrees reads
// about 230 source rows of 230 pixels, which stays within a core's second-level cache.
constexpr int32_t kRemapBandRows = 64;
constexpr int32_t kRemapSpanPixels = 256;

// Runs span(j, i0, count) over a target of height rows and width pixels in bands of bandRows rows:
// a band is walked in spans of spanPixels pixels, each span down every row of the band before the
// next span starts, so that the source region a span reads is still in the cache for the band's
// next row (a turned row crosses a source row every few pixels, and a whole row's lines are gone
// from the cache before the next row comes back to them). The threads take the bands one at a time
// as they become free, so that a thread held up by other work on the machine leaves its bands to
// the others. When a band ends its rows count as finished one by one; the calling thread calls
// report(finished) for each of its own, before the first band and after the last, and a false
// answer stops the bands not yet started. True when every band ran and no report stopped the loop.
template <class Span, class Report>
bool RunRemapBands(int32_t height, int32_t width, int32_t bandRows, int32_t spanPixels, Span span, Report report)
{
    std::atomic<int32_t> finished{0};
    const int32_t bands = height > 0 && width > 0 ? (height - 1) / bandRows + 1 : 0;
    const auto ask = [&](const RowsReport&) { return report(finished.load()); };
    RowsOptions options;
    options.chunk = 1;
    options.progress = RowsProgress(ask);
    return ParallelRows(0, bands, options, [&](int32_t b, int32_t, RowsControl& control) {
               const int32_t j0 = b * bandRows;
               const int32_t j1 = height - j0 < bandRows ? height : j0 + bandRows;
               for (int32_t i0 = 0; i0 < width; i0 += spanPixels) {
                   const int32_t count = width - i0 < spanPixels ? width - i0 : spanPixels;
                   for (int32_t j = j0; j < j1; ++j)
                       span(j, i0, count);
               }
               for (int32_t j = j0; j < j1; ++j) {
                   const int32_t done = finished.fetch_add(1) + 1;
                   control.RowDone(done, done, height);
               }
           }) == RowsEnd::Done;
}
