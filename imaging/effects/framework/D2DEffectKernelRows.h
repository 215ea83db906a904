// The AVX2 row members of the per-pixel colour kernels (HSL, vibrance, advanced colour, colour
// balance, low light, unsharp mask, exposure, threshold, the byte pairs of levels): eight pixels
// of a row in the lanes, every float and double operation of the kernel's plain form in the same
// order, so that each lane gives that form's bits. The plain forms stay the reference; a kernel
// takes its row member only behind ActiveIsa() == Isa::Avx2 and unless ReferenceKernelsOnly() is on.
//
// A row is count premultiplied RGBA pixels (4 floats each) in and out. Eight pixels whose straight
// colour is not finite or beyond kRowLaneLimit in size, or whose table column is not an ordinary
// number, and the last count % 8 pixels, are handed to the caller's rest instead, which writes
// them with the plain form; everything else is written here. With such colours in range, every
// value a lane makes is finite or an infinity or NaN made by the operation itself, the same in
// either form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace effectkernel {

// The largest straight channel the row members take: far below where the colour model's sums
// and differences could overflow.
constexpr float kRowLaneLimit = 18446744073709551616.0f;  // 2^64

// What a row member could not take: run(context, first, count) writes pixels first .. first +
// count - 1 of the row with the plain form.
struct RowRest {
    void (*run)(void* context, size_t first, size_t count);
    void* context;
};

// The widest table the row members read (the kernels' tables have 256 columns).
constexpr int32_t kRowTableColumns = 256;

// Reading one row position of a table texture at many columns, as TableSampler::Sample reads
// it: channel 0 of the texels of rows top and bottom (width texels of channels floats each), the
// row weight ry, whether the table has a second dimension at all (else ry is 0 and bottom unused),
// every channel-0 texel of both rows finite; at most kRowTableColumns texels wide.
struct TableRowLanes {
    const float* top;
    const float* bottom;
    double ry;
    bool twoDimensional;
    int32_t width;
    int32_t channels;
};

// HSL: hue turned by hue / 2 (wrapped), saturation by 1 + saturation, lightness toward white or
// black (as AdjustHsl), then, when vivid, s + vibrance s (1 - s) clamped.
struct HslShiftLanes {
    float hue, saturation, lightness, vibrance;
    bool vivid;
};
void HslShiftRowAvx2(const float* in, float* out, size_t count, const HslShiftLanes& k, const RowRest& rest);

// Advanced colour: the hue, lightness and saturation rows of its table read at the hue's column.
void AdvancedColorRowAvx2(const float* in, float* out, size_t count, float vibrance, const TableRowLanes& hue,
                          const TableRowLanes& lightness, const TableRowLanes& saturation, const RowRest& rest);

// Colour balance: weights[i] is the weight of lightness column i (2 x the lookup's green there).
void ColorBalanceRowAvx2(const float* in, float* out, size_t count, float hue, float saturation, float lightness,
                         const float (&weights)[256], const RowRest& rest);

// Low light: white is the scotopic white at luma 1, a and b the level's scale and offset.
void LowLightRowAvx2(const float* in, float* out, size_t count, const float (&white)[3], float a, float b,
                     const TableRowLanes& curve, const RowRest& rest);
// The same over count premultiplied B8G8R8A8 pixels of bytes, read as the bitmap reads them and
// stored as it encodes them; false, with nothing written, for a curve other than one row of 256
// columns.
bool LowLightBytesRowAvx2(const uint8_t* in, uint8_t* out, size_t count, const float (&white)[3], float a, float b,
                          const TableRowLanes& curve, const RowRest& rest);

// Unsharp mask: source and blurred are rows of the effect's two inputs; each straight colour c
// becomes c + amount (c - t) clamped to [0, 1] where |Y709(c - t)| > threshold, t the blurred
// copy's straight colour, else stays c; the source's alpha is kept.
void UnsharpMaskRowAvx2(const float* source, const float* blurred, float* out, size_t count, float amount,
                        float threshold, const RowRest& rest);

// Exposure: each straight channel c becomes clamp((c gain - 1/2) slope + 1/2) to [0, 1]; alpha
// kept. Two pixels to a vector, every pixel taken (the clamp leaves no NaN for the premultiplying
// to carry), the last when count is odd handed to rest.
void ExposureRowAvx2(const float* in, float* out, size_t count, float gain, float slope, const RowRest& rest);

// Threshold: white where the Rec. 709 luma of the straight colour is at least threshold, else
// black; alpha kept.
void ThresholdRowAvx2(const float* in, float* out, size_t count, float threshold, const RowRest& rest);

// Alpha threshold: each straight colour c of alpha a becomes c a' with a' = opacity where a >
// threshold, else +0; the alpha becomes a'. For a finite opacity only (the caller keeps any other
// to the plain form): then no product of a taken lane is a NaN, whatever order of operands made it.
void AlphaThresholdRowAvx2(const float* in, float* out, size_t count, float threshold, float opacity,
                           const RowRest& rest);

// Threshold over count premultiplied B8G8R8A8 pixels of bytes: a pixel of alpha byte a whose answer
// the bytes settle without the division by alpha becomes white (a, a, a, a) or black (0, 0, 0, a),
// the bytes the plain form encodes for them; a transparent pixel all zero bytes. Every other pixel
// (first, 1), and the last count % 8, are handed to rest.
void ThresholdBytesRowAvx2(const uint8_t* in, uint8_t* out, size_t count, float threshold, const RowRest& rest);

// A per-channel curve's outputs for 8-bit pictures: pairs holds, for channel c (0 to 2) at
// pairs[c * perChannel + a (a + 1) / 2 + p], the premultiplied output of colour byte p under alpha
// byte a (p <= a), for every alpha byte a whose rowReady[a] is not 0.
struct BytePairTables {
    const uint32_t* pairs;
    size_t perChannel;
    const uint8_t* rowReady;
};

// The byte level i / 255.0f as the row members make it: i kByteLevelHigh (exact) + i
// kByteLevelLow in float, the two parts of 1 / 255; ByteLevelParts(i) in plain code, which the
// caller checks to give i / 255.0f for every i before taking BytePairRowAvx2.
constexpr float kByteLevelHigh = 257.0f / 65536.0f;
constexpr float kByteLevelLow = static_cast<float>(1.0 / 255.0 - 257.0 / 65536.0);
inline float ByteLevelParts(int i)
{
    const float v = static_cast<float>(i);
    return v * kByteLevelHigh + v * kByteLevelLow;
}

// Writes each pixel whose four channels are byte levels i / 255 to the bit (i = (int)(v 255 +
// 1/2) in [0, 255], the level made as ByteLevelParts(i)) with each colour byte at most alpha's,
// from the tables: the three outputs and the alpha as read. Every other pixel, each group of
// eight with an alpha whose row is not ready and the last count % 8 pixels go to rest,
// neighbouring ones in one call. Answers how many pixels came from the tables.
size_t BytePairRowAvx2(const float* in, float* out, size_t count, const BytePairTables& tables, const RowRest& rest);

}  // namespace effectkernel
