// Pixel-format codes of the imaging library's bitmaps, the rule that derives a code from a
// BITMAPINFOHEADER, the contiguous row stride of a header, and the progress callback of imaging
// operations.
#pragma once

#include <windows.h>

#include <cstdint>

// Pixel-format codes. Palette codes are 64 plus the bit count (every entry grey) or 128 plus the
// bit count (some entry coloured).
enum PixelFormatCode : int32_t {
    kPixelFormatNone = 0,        // any other layout; no conversion accepts it
    kPixelFormatGray1 = 65,      // 1-bit palette, all entries grey
    kPixelFormatGray4 = 68,
    kPixelFormatGray8 = 72,
    kPixelFormatPalette1 = 129,  // 1-bit palette with colour
    kPixelFormatPalette4 = 132,
    kPixelFormatPalette8 = 136,
    kPixelFormatRGB555 = 37,     // 16-bit word: blue bits 0-4, green 5-9, red 10-14
    kPixelFormatBGR24 = 40,      // bytes blue, green, red
    kPixelFormatBGRA32 = 296,    // bytes blue, green, red, alpha (255 opaque)
    kPixelFormatRGBA64 = 48,     // 16-bit words red, green, blue, alpha (65535 opaque)
    kPixelFormatGray16 = 80,     // one 16-bit grey word
};

// The library's own biCompression values for layouts GDI does not know.
constexpr DWORD kCompressionGray16 = 1000;  // 16-bit grey
constexpr DWORD kCompressionRGBA64 = 1001;  // 16 bits per channel (48- and 64-bit headers)
constexpr DWORD kCompressionBGRA32 = 1002;  // 32-bit blue, green, red, alpha

inline bool IsPrivateCompression(DWORD compression)
{
    return compression >= kCompressionGray16 && compression <= kCompressionBGRA32;
}

// Progress of imaging operations: (context passed through, rows done, total); returning 0 asks the
// running operation to stop. A null callback means no reports.
using ProgressCallback = int32_t (*)(void* context, int32_t done, int32_t total);

// Colour-table entries of a header: biClrUsed capped at 256 when it is not 0, otherwise 2 to the
// power biBitCount for bit counts up to 8, otherwise 0.
uint32_t GetDIBPaletteEntryCount(const BITMAPINFOHEADER* header);

// The format code of a header and the colour table that follows it.
int32_t PixelFormatFromHeader(const BITMAPINFOHEADER* header);

// Bytes per row of a contiguous bitmap of this header: 32-bit rows are 4 x width raised to a
// multiple of 16, every other row is a whole number of 32-bit words.
uint64_t GetHeaderRowStride(const BITMAPINFOHEADER* header);

// Bytes per row when rows are packed at 4-byte alignment: (width x bit count + 31) / 32 x 4.
inline uint64_t AlignedRowBytes(uint64_t width, uint32_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

inline uint64_t RoundUpTo16(uint64_t bytes)
{
    return (bytes + 15) & ~uint64_t(15);
}
