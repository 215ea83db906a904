/*
 * Derives a format code, a colour-table size and a row stride from a BITMAPINFOHEADER and the
 * colour table behind it. The palette entry count bounds the test that separates grey from colour
 * palette codes. A null header gives 0 or kPixelFormatNone.
 */
#include "core/PixelFormat.h"

#include <cstdlib>

uint32_t GetDIBPaletteEntryCount(const BITMAPINFOHEADER* header)
{
    if (header == nullptr)
        return 0;
    if (header->biClrUsed != 0)
        return header->biClrUsed > 256 ? 256 : header->biClrUsed;
    if (header->biBitCount <= 8)
        return 1u << header->biBitCount;
    return 0;
}

int32_t PixelFormatFromHeader(const BITMAPINFOHEADER* header)
{
    if (header == nullptr)
        return kPixelFormatNone;
    // Tested before the bit count, since a 16-bit grey header would otherwise come out as 5-5-5.
    if (header->biCompression == kCompressionGray16)
        return kPixelFormatGray16;
    switch (header->biBitCount) {
    case 64: return kPixelFormatRGBA64;
    case 32: return kPixelFormatBGRA32;
    case 24: return kPixelFormatBGR24;
    case 16: return kPixelFormatRGB555;
    case 1:
    case 4:
    case 8: {
        // The colour table follows the 40-byte header.
        const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + 40);
        uint32_t count = GetDIBPaletteEntryCount(header);
        bool grey = true;
        for (uint32_t i = 0; i < count && grey; ++i)
            grey = table[i].rgbBlue == table[i].rgbGreen && table[i].rgbGreen == table[i].rgbRed;
        // An 8-bit bitmap gives 72 when every entry is grey and 136 otherwise.
        return (grey ? 64 : 128) + header->biBitCount;
    }
    default: return kPixelFormatNone;
    }
}

uint64_t GetHeaderRowStride(const BITMAPINFOHEADER* header)
{
    if (header == nullptr)
        return 0;
    uint64_t width = static_cast<uint64_t>(std::llabs(header->biWidth));
    if (header->biBitCount == 32)
        return RoundUpTo16(width * 4);
    // Width 5 at 24 bits: (120 + 31) / 32 x 4 = 16 bytes.
    return AlignedRowBytes(width, header->biBitCount);
}
