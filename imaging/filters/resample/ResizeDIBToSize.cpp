#include "imaging/filters/resample/ResizeDIBToSize.h"

#include <emmintrin.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/sample/PixelSamplers.h"
#include "imaging/filters/resample/ResizeImage.h"

namespace {

// The share of each of D target pixels in S source pixels: floor((b + 1) S / D) - floor(b S / D).
// For reductions and equal sizes these are the counts a counter gives that adds D per source pixel
// and moves to the next target pixel whenever the sum passes S.
std::vector<int32_t> ShareTable(int32_t S, int32_t D)
{
    std::vector<int32_t> table(static_cast<size_t>(D) + 1, 1);
    for (int32_t b = 0; b < D; ++b)
        table[b] = static_cast<int32_t>((static_cast<int64_t>(b + 1) * S) / D - (static_cast<int64_t>(b) * S) / D);
    return table;
}

// Reads blue, green and red of source pixels by depth.
struct PixelReader {
    const std::vector<uint8_t*>* rows;
    int bits;
    bool grey16;
    int32_t width;
    const RGBQUAD* palette;
    uint32_t paletteEntries;

    void FromPalette(uint32_t index, uint32_t* bgr) const
    {
        if (index < paletteEntries) {
            bgr[0] = palette[index].rgbBlue;
            bgr[1] = palette[index].rgbGreen;
            bgr[2] = palette[index].rgbRed;
        } else {
            bgr[0] = bgr[1] = bgr[2] = 0;  // no such entry
        }
    }

    // Blue, green and red of pixel (x, y); x may be one past the last column only for 1-bit
    // blocks, where it is held to the last column.
    void Read(int32_t x, int32_t y, uint32_t* bgr) const
    {
        const uint8_t* row = (*rows)[y];
        switch (bits) {
        case 1: {
            if (x > width - 1)
                x = width - 1;
            FromPalette((row[x / 8] & (0x80 >> (x % 8))) != 0 ? 1 : 0, bgr);
            return;
        }
        case 4: {
            const uint8_t byte = row[x / 2];
            FromPalette(x % 2 == 0 ? byte >> 4 : byte & 0x0F, bgr);
            return;
        }
        case 8: FromPalette(row[x], bgr); return;
        case 15:
        case 16: {
            const uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
            if (grey16) {
                bgr[0] = bgr[1] = bgr[2] = v >> 8;
            } else {
                bgr[0] = (v & 0x1F) * 8;
                bgr[1] = ((v >> 5) & 0x1F) * 8;
                bgr[2] = ((v >> 10) & 0x1F) * 8;
            }
            return;
        }
        case 24:
        case 32: {
            const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
            bgr[0] = p[0];
            bgr[1] = p[1];
            bgr[2] = p[2];
            return;
        }
        default: {  // 64-bit R, G, B, A: the high bytes
            const uint8_t* p = row + static_cast<size_t>(x) * 8;
            bgr[0] = p[5];
            bgr[1] = p[3];
            bgr[2] = p[1];
            return;
        }
        }
    }
};

// The sums of k source rows from row first on, for each of the bytes bytes of a row (k <= 8, so
// that a sum fits 16 bits).
void ColumnSums(const std::vector<uint8_t*>& rows, int32_t first, int32_t k, size_t bytes, uint16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i lo = zero, hi = zero;
        for (int32_t r = first; r < first + k; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), hi);
    }
    for (; i < bytes; ++i) {
        uint16_t sum = 0;
        for (int32_t r = first; r < first + k; ++r)
            sum = static_cast<uint16_t>(sum + rows[r][i]);
        out[i] = sum;
    }
}

// The mean of a k x k block (k 2, 4 or 8) from its channel sums.
inline void StoreMean(const uint32_t* sum, int32_t k, uint8_t* dest)
{
    const int shift = k == 8 ? 6 : (k == 4 ? 4 : 2);
    dest[0] = static_cast<uint8_t>(sum[0] >> shift);
    dest[1] = static_cast<uint8_t>(sum[1] >> shift);
    dest[2] = static_cast<uint8_t>(sum[2] >> shift);
}

int32_t Downscale(const CDIBPtr& source, const CDIBPtr& target, int32_t keepRowOrder, bool wide)
{
    if (source.IsNull() || target.IsNull() || target->GetBitCount() != 24)
        return 0;
    const int bits = source->GetBitCount();
    if (wide ? bits != 64 : (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 &&
                             bits != 32))
        return 0;
    try {
        auto from = source->Lock(source);
        auto to = target->Lock(target);
        std::vector<uint8_t*> sourceRows, targetRows;
        if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, targetRows))
            return 0;
        const int32_t W = from->width, H = from->height, w = to->width, h = to->height;
        if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
            return 0;
        const std::vector<int32_t> columns = ShareTable(W, w);
        const std::vector<int32_t> rowShares = ShareTable(H, h);
        const double Rx = static_cast<double>(W) / w, Ry = static_cast<double>(H) / h;
        const PixelReader reader = {&sourceRows,   bits, source->GetFormat() == kPixelFormatGray16, W, from->palette,
                                    from->paletteEntries};
        const uint32_t stride = from->stride;
        // 24- and 32-bit blocks are summed from the column sums of their rows, made once a target
        // row for each block size it takes (the same integer sums in another order).
        const bool byteColumns = bits == 24 || bits == 32;
        const size_t step = static_cast<size_t>(bits / 8), rowBytes = static_cast<size_t>(W) * step;
        const RowsOptions options;
        PerThreadScratch<std::vector<uint16_t>> columnSums;
        if (!columnSums.Make(options, [&] { return std::vector<uint16_t>(byteColumns ? 3 * rowBytes : 0); }))
            return 0;

        const RowsEnd end = ParallelRowsWith(0, h, options, columnSums, [&](int32_t y, std::vector<uint16_t>& own) {
            const double py = keepRowOrder != 0 ? y * Ry : (H - 1) - y * Ry;
            const int32_t sy = static_cast<int32_t>(py);
            const int32_t qy = static_cast<int32_t>((py - sy) * 4.0);
            uint8_t* dest = targetRows[y];
            int32_t sx = 0;
            double px = 0.0;
            uint16_t* const sums = byteColumns ? own.data() : nullptr;
            bool made[3] = {false, false, false};  // the sums of 2, 4 and 8 rows
            for (int32_t x = 0; x < w; ++x, dest += 3) {
                const int32_t n = std::min(columns[x], rowShares[y]);
                int32_t k = 0;
                for (int32_t size : {8, 4, 2})
                    if (size <= n && sy + size - 1 <= H - 1) {
                        k = size;
                        break;
                    }
                if (k == 0 && bits == 1 && sy + 1 <= H - 1)
                    k = 2;
                if (k != 0 && byteColumns) {
                    const int which = k == 2 ? 0 : (k == 4 ? 1 : 2);
                    uint16_t* const rowSums = sums + static_cast<size_t>(which) * rowBytes;
                    if (!made[which]) {
                        ColumnSums(sourceRows, sy, k, rowBytes, rowSums);
                        made[which] = true;
                    }
                    const uint16_t* c = rowSums + static_cast<size_t>(sx) * step;
                    uint32_t sum[3] = {};
                    for (int32_t i = 0; i < k; ++i, c += step) {
                        sum[0] += c[0];
                        sum[1] += c[1];
                        sum[2] += c[2];
                    }
                    StoreMean(sum, k, dest);
                } else if (k != 0) {
                    uint32_t sum[3] = {};
                    for (int32_t r = sy; r < sy + k; ++r)
                        for (int32_t c = sx; c < sx + k; ++c) {
                            uint32_t bgr[3];
                            reader.Read(c, r, bgr);
                            sum[0] += bgr[0];
                            sum[1] += bgr[1];
                            sum[2] += bgr[2];
                        }
                    StoreMean(sum, k, dest);
                } else if (bits == 24) {
                    InterpolateQuarterPixel24Row(sourceRows[sy], stride, dest, W, H, px, py, 4 * qy);
                } else {
                    uint32_t bgr[3];
                    reader.Read(sx, sy, bgr);
                    dest[0] = static_cast<uint8_t>(bgr[0]);
                    dest[1] = static_cast<uint8_t>(bgr[1]);
                    dest[2] = static_cast<uint8_t>(bgr[2]);
                }
                sx += columns[x];
                px += Rx;
            }
        });
        return end == RowsEnd::Done ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace

int32_t DownscaleDIB24(const CDIBPtr& source, const CDIBPtr& target, int32_t keepRowOrder)
{
    return Downscale(source, target, keepRowOrder, false);
}

int32_t DownscaleDIB64(const CDIBPtr& source, const CDIBPtr& target, int32_t keepRowOrder)
{
    return Downscale(source, target, keepRowOrder, true);
}

namespace {

// The box reducer for the source's format.
int32_t Reduce(const CDIBPtr& source, const CDIBPtr& target)
{
    return source->GetFormat() == kPixelFormatRGBA64 ? DownscaleDIB64(source, target, 1)
                                                     : DownscaleDIB24(source, target, 1);
}

}  // namespace

int32_t UpscaleDIBLanczos(const CDIBPtr& source, CDIBPtr& target)
{
    if (source.IsNull() || target.IsNull())
        return 0;
    target = ResampleToSize(source, target->GetSize());
    return target.IsNull() ? 0 : 1;
}

int32_t ResizeDIBInto(const CDIBPtr& source, CDIBPtr& target)
{
    if (source.IsNull() || target.IsNull())
        return 0;
    const int32_t W = source->GetWidth(), H = source->GetHeight();
    const int32_t w = target->GetWidth(), h = target->GetHeight();
    if (W < w && H < h)
        return UpscaleDIBLanczos(source, target);
    if (W >= w && H >= h)
        return Reduce(source, target);
    // One side grows and the other does not: enlarge to the larger size of each side, then reduce.
    CDIBPtr enlarged = MakeBitmap(std::max(W, w), std::max(H, h), source->GetBitCount());
    if (enlarged.IsNull() || UpscaleDIBLanczos(source, enlarged) == 0)
        return 0;
    return Reduce(enlarged, target);
}

int32_t ResizeDIBToSize(const CDIBPtr& source, CDIBPtr& target, SIZE size)
{
    if (source.IsNull())
        return 0;
    try {
        if (source->GetFormat() == kPixelFormatBGRA32) {
            // Method 9 is the graphics processor's cubic; the resampler falls back to Lanczos3.
            target = ResizeImage(source, size, 2, nullptr, nullptr, 9, 1);
            return target.IsNull() ? 0 : 1;
        }
        target = MakeBitmap(size.cx, size.cy, 24);
        if (target.IsNull())
            return 0;
        return ResizeDIBInto(source, target);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
