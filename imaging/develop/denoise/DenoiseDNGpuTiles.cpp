#include "imaging/develop/denoise/DenoiseDNGpuTiles.h"

#include <algorithm>
#include <cstring>

#include "core/PixelFormat.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

std::vector<DenoiseTile> MakeDenoiseTiles(int32_t width, int32_t height)
{
    std::vector<DenoiseTile> tiles;
    for (int32_t y = 0; y < height; y += kDenoiseTileSize)
        for (int32_t x = 0; x < width; x += kDenoiseTileSize)
            tiles.push_back({x, y, std::min(x + kDenoiseTileSize, width), std::min(y + kDenoiseTileSize, height)});
    return tiles;
}

DenoisePaddedTile PadDenoiseTile(const DenoiseTile& tile, int32_t width, int32_t height)
{
    DenoisePaddedTile p;
    p.x0 = std::max(tile.x0 - kDenoiseTileMargin, 0);
    p.y0 = std::max(tile.y0 - kDenoiseTileMargin, 0);
    p.x1 = std::min(tile.x1 + kDenoiseTileMargin, width);
    p.y1 = std::min(tile.y1 + kDenoiseTileMargin, height);
    p.offsetX = std::min(tile.x0, kDenoiseTileMargin);
    p.offsetY = std::min(tile.y0, kDenoiseTileMargin);
    return p;
}

bool PackDenoiseTile(const std::vector<uint8_t*>& rows, int32_t format, const DenoisePaddedTile& padded,
                     std::vector<uint8_t>& buffer)
{
    int32_t in, out;
    switch (format) {
    case kPixelFormatRGBA64:
        in = out = 8;
        break;
    case kPixelFormatBGRA32:
        in = out = 4;
        break;
    case kPixelFormatBGR24:
        in = 3;
        out = 4;
        break;
    case kPixelFormatGray8:
        in = out = 1;
        break;
    default:
        return false;
    }
    const int32_t w = padded.Width(), h = padded.Height();
    const int32_t height = static_cast<int32_t>(rows.size());
    buffer.assign(static_cast<size_t>(w) * h * out, 0);
    if (ParallelRows(0, h, RowsOptions{}, [&](int32_t r) {
        const uint8_t* src = rows[height - 1 - (padded.y0 + r)] + static_cast<size_t>(padded.x0) * in;
        uint8_t* dst = buffer.data() + static_cast<size_t>(r) * w * out;
        if (in == out && format != kPixelFormatBGRA32) {
            std::memcpy(dst, src, static_cast<size_t>(w) * in);
            // The upload is read as premultiplied: colour above a translucent alpha would not
            // survive it, and the source's alpha comes back on read-back anyway.
            if (format == kPixelFormatRGBA64)
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t opaque = 0xFFFF;
                    std::memcpy(dst + 8 * x + 6, &opaque, 2);
                }
            return;
        }
        for (int32_t x = 0; x < w; ++x) {
            dst[4 * x] = src[in * x];
            dst[4 * x + 1] = src[in * x + 1];
            dst[4 * x + 2] = src[in * x + 2];
            dst[4 * x + 3] = 255;
        }
        }) != RowsEnd::Done)
        return false;
    return true;
}

bool UnpackDenoiseTile(const uint8_t* mapped, uint32_t pitch, const DenoiseTile& tile, int32_t format,
                       const std::vector<uint8_t*>& sourceRows, const std::vector<uint8_t*>& outputRows)
{
    if (format != kPixelFormatRGBA64 && format != kPixelFormatBGRA32 && format != kPixelFormatBGR24)
        return false;
    const int32_t w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
    const int32_t height = static_cast<int32_t>(outputRows.size());
    if (ParallelRows(0, h, RowsOptions{}, [&](int32_t r) {
        const int32_t row = height - 1 - (tile.y0 + r);
        const uint8_t* src = mapped + static_cast<size_t>(r) * pitch;
        const uint8_t* original = sourceRows[row];
        uint8_t* dst = outputRows[row];
        if (format == kPixelFormatRGBA64) {
            uint16_t* d = reinterpret_cast<uint16_t*>(dst) + static_cast<size_t>(tile.x0) * 4;
            const uint16_t* o = reinterpret_cast<const uint16_t*>(original) + static_cast<size_t>(tile.x0) * 4;
            std::memcpy(d, src, static_cast<size_t>(w) * 8);
            for (int32_t x = 0; x < w; ++x)
                d[4 * x + 3] = o[4 * x + 3];
        } else if (format == kPixelFormatBGRA32) {
            uint8_t* d = dst + static_cast<size_t>(tile.x0) * 4;
            const uint8_t* o = original + static_cast<size_t>(tile.x0) * 4;
            std::memcpy(d, src, static_cast<size_t>(w) * 4);
            for (int32_t x = 0; x < w; ++x)
                d[4 * x + 3] = o[4 * x + 3];
        } else {
            uint8_t* d = dst + static_cast<size_t>(tile.x0) * 3;
            for (int32_t x = 0; x < w; ++x) {
                d[3 * x] = src[4 * x];
                d[3 * x + 1] = src[4 * x + 1];
                d[3 * x + 2] = src[4 * x + 2];
            }
        }
        }) != RowsEnd::Done)
        return false;
    return true;
}

int32_t DenoiseTileProgress(double start, double end, int32_t done, int32_t count)
{
    return RoundHalfEven(((end - start) * done / count + start) * 1000.0);
}
