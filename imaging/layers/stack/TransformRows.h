// The pixel loop of the matrix transform, shared by its CPU path and by the kernel of its Direct2D
// effect, so that both give the same bits.
#pragma once

#include <windows.h>

#include <d2d1.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/CpuFeatures.h"
#include "imaging/filters/sample/PixelSamplers.h"

namespace transformrows {

// What one output row needs: the inverse matrix, the source's size, the background in pixel
// memory order (32-bit pixels: the low 32 bits), the interpolation (0 nearest, 1 bilinear,
// 2 bicubic) and whether a bicubic sample touching a fully transparent pixel takes the nearest one.
struct Sampling {
    D2D1_MATRIX_3X2_F inverse;
    int32_t width;
    int32_t height;
    uint64_t background;
    int32_t interpolation;
    int32_t transparentEdgeFallback;
    // When the source's rows lie evenly in one block: row 0 and the distance between rows (else
    // null and 0). Lets the vector rows fetch nearest pixels by offset.
    const void* base = nullptr;
    ptrdiff_t pitch = 0;
};

// Fills base and pitch when every row lies pitch bytes after the one before it.
template <class T>
void NoteEvenRows(Sampling& s, const T* const* rows)
{
    s.base = nullptr;
    s.pitch = 0;
    if (s.height <= 0)
        return;
    const ptrdiff_t pitch = s.height > 1 ? reinterpret_cast<const uint8_t*>(rows[1]) -
                                               reinterpret_cast<const uint8_t*>(rows[0])
                                         : 0;
    for (int32_t r = 1; r < s.height; ++r)
        if (reinterpret_cast<const uint8_t*>(rows[r]) - reinterpret_cast<const uint8_t*>(rows[r - 1]) != pitch)
            return;
    s.base = rows[0];
    s.pitch = pitch;
}

// The background of the record's colour (a COLORREF, red in the low byte) in pixel memory order:
// B, G, R, A bytes, or R, G, B, A words with each colour byte times 257; alpha full or 0.
inline uint64_t Background32(uint32_t colour, bool transparent)
{
    const uint64_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return b | (g << 8) | (r << 16) | (uint64_t(transparent ? 0 : 255) << 24);
}
inline uint64_t Background64(uint32_t colour, bool transparent)
{
    const uint64_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return r * 257 | (g * 257 << 16) | (b * 257 << 32) | (uint64_t(transparent ? 0 : 65535) << 48);
}

// One output pixel whose source point (sx, sy) lies inside the source, by the interpolation.
template <class T>
inline void SamplePixel(const Sampling& s, const T* const* rows, float sx, float sy, T* out)
{
    const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
    const T* nearest = rows[iy] + size_t(ix) * 4;
    if (s.interpolation == 0) {
        std::memcpy(out, nearest, 4 * sizeof(T));
    } else if (s.interpolation == 1) {
        const T* below = rows[iy + 1 < s.height ? iy + 1 : iy];
        if constexpr (sizeof(T) == 1)
            InterpolateBilinearRows32(rows[iy], below, s.width, out, sx, sy, iy);
        else
            InterpolateBilinearRows64(rows[iy], below, s.width, out, sx, sy, iy);
    } else {
        const T* four[4];
        for (int i = 0; i < 4; ++i) {
            int32_t r = iy - 1 + i;
            r = r < 0 ? 0 : (r > s.height - 1 ? s.height - 1 : r);
            four[i] = rows[r];
        }
        bool sampled;
        if constexpr (sizeof(T) == 1)
            sampled = InterpolateBicubic32(four, out, s.width, s.height, sx, sy, iy, 0,
                                           static_cast<uint32_t>(s.background), s.transparentEdgeFallback);
        else
            sampled = InterpolateBicubic64(four, out, s.width, s.height, sx, sy, iy, 0, s.background,
                                           s.transparentEdgeFallback);
        if (!sampled)
            std::memcpy(out, nearest, 4 * sizeof(T));
    }
}

template <class T>
inline void WriteBackground(const Sampling& s, T* out)
{
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<T>(s.background >> (c * 8 * sizeof(T)));
}

// Output pixels x0 .. x1 - 1 of memory row y into out (four channels of T each); rows holds the
// address of every source row. The reference loop: TransformRowFast gives the same bits.
template <class T>
void TransformRow(const Sampling& s, const T* const* rows, int32_t y, int32_t x0, int32_t x1, T* out)
{
    const D2D1_MATRIX_3X2_F& m = s.inverse;
    const float fy = static_cast<float>(y);
    const float width = static_cast<float>(s.width), height = static_cast<float>(s.height);
    for (int32_t x = x0; x < x1; ++x, out += 4) {
        const float fx = static_cast<float>(x);
        // x m11' + y m21' + dx', the sum in that order.
        const float sx = fx * m._11 + fy * m._21 + m._31;
        const float sy = fx * m._12 + fy * m._22 + m._32;
        if (sx >= 0.0f && sx < width && sy >= 0.0f && sy < height)
            SamplePixel(s, rows, sx, sy, out);
        else
            WriteBackground(s, out);
    }
}

// The AVX2 members of TransformRow, eight output pixels at a time with the same bits. False,
// with nothing written, for a source of 2^24 pixels or more on a side (its positions would not
// leave the weights' distances exact in single precision).
bool TransformRowAvx2(const Sampling& s, const uint8_t* const* rows, int32_t y, int32_t x0, int32_t x1,
                      uint8_t* out);
bool TransformRowAvx2(const Sampling& s, const uint16_t* const* rows, int32_t y, int32_t x0, int32_t x1,
                      uint16_t* out);

// TransformRow through its AVX2 member where the processor has AVX2.
template <class T>
void TransformRowFast(const Sampling& s, const T* const* rows, int32_t y, int32_t x0, int32_t x1, T* out)
{
    if (!(ActiveIsa() == Isa::Avx2 && TransformRowAvx2(s, rows, y, x0, x1, out)))
        TransformRow(s, rows, y, x0, x1, out);
}

}  // namespace transformrows
