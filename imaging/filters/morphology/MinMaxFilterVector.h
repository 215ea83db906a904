// Erosion and dilation over small squares in one go: every target row is the extreme over the
// source rows y - s .. y + s (clipped to the image) gathered into a line buffer, then the extreme
// over the pixels x - s .. x + s of that line, both with AVX2 byte or word extremes 32 bytes at a
// time. The image's edges are met by repeating the first and last pixel of the line s times and by
// clipping the row range: a repeated edge pixel is in the clipped square already, so the extreme
// is the one over the clipped square. The work per sample grows with s (2s + 1 rows and pixels),
// so it is used only up to kDirectWindowMaxRadius, where it is still less than the block-wise
// passes' (which do not depend on s).
//
// Runs only where ActiveIsa() == Isa::Avx2 (FilterMath.h).
#pragma once

#include <cstdint>

constexpr int32_t kDirectWindowMaxRadius = 3;

// The line buffer the rows need: (width + 2s) pixels.
inline uint64_t DirectWindowBufferBytes(int32_t width, int32_t elements, int32_t sampleBytes, int32_t s)
{
    return (static_cast<uint64_t>(width) + 2 * static_cast<uint64_t>(s)) * elements * sampleBytes;
}

// Target rows y0 .. y1 - 1 of a W x H image of `elements` samples of `sampleBytes` (1 or 2) bytes
// per pixel. The source and target rows must not share memory; buffer holds
// DirectWindowBufferBytes bytes.
void MinMaxDirectRowsAvx2(const uint8_t* const* sourceRows, uint8_t* const* targetRows, int32_t W, int32_t H,
                          int32_t elements, int32_t sampleBytes, int32_t s, bool dilate, int32_t y0, int32_t y1,
                          uint8_t* buffer);
