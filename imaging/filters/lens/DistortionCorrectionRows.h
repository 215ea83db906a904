// What the rows of the distortion correction (DistortionCorrection.cpp) share with their AVX2 members
// (DistortionCorrectionVector.cpp): the run's fixed values, the chunks of channel positions, the
// rows' radial ratios and their plan, and the members themselves. Private to those two units.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace lensrows {

// Everything a row needs, fixed for the run.
struct Run {
    int32_t W, H, bits;
    bool polynomial, fisheye, profile, perChannelProfile, lateral, defringe, perChannel, smooth, keepUnmapped;
    int32_t interpolation;
    double k, cx, cy, cxS, cyS, q, D, fR, fB;
    int32_t left, offY, Wf, Hf;
    std::vector<float> table;
    // Entries 0 .. tableEntries - 1 of the table are filled (all that the rows read).
    int32_t tableEntries = 0;
    int32_t N;
    float strength;
    double h0;
    bool channelScale;
    double scaleR, scaleG, scaleB;
    uint64_t background64;
    uint32_t background32;
    uint8_t background8;
    COLORREF colour;
    const uint8_t* bits0;
    uint32_t stride;
    std::vector<const uint8_t*> rows;
    const uint8_t* mask;
    uint32_t maskStride;
    const float* weights;
    // AVX2 members for the radial positions and the 8-bit per-channel samplers.
    bool vector;
    // Indexed by HueSixth of an 8-bit colour: 1 where the defringe may change a pixel of that
    // sixth, 0 where its hue lies outside every weight the run can give (HueSixths).
    uint8_t sixthMayChange[7];
};

// The channel positions of up to kChunk consecutive pixels of a row and whether each is outside.
constexpr int32_t kChunk = 64;
struct PositionChunk {
    alignas(32) double gx[kChunk];
    alignas(32) double gy[kChunk];
    alignas(32) double rx[kChunk];
    alignas(32) double ry[kChunk];
    alignas(32) double bx[kChunk];
    alignas(32) double by[kChunk];
    uint8_t outside[kChunk];
};

// The radial model's channel ratios of one row's pixels (without a lens modifier). They depend on
// X² + Y² alone, so a pixel whose X is the exact opposite of an earlier pixel's takes that pixel's
// ratios, and a row whose Y² equals the one held keeps them all.
struct RowRatios {
    std::vector<double> g, r, b;
    // All ones where the pixel is outside for want of a root.
    std::vector<uint64_t> noRoot;
    double heldYY = 0.0;
    bool held = false;
    // Groups of four pixels from mirroredBegin to mirroredEnd (multiples of four) hold no ratios of
    // their own: pixel x reads those of pixel mirrorSum - x (RatioPlan).
    int32_t mirroredBegin = 0, mirroredEnd = 0, mirrorSum = 0;
};

// Which pixels of a row compute their ratios (runs of pixels from, to) and which copy them from
// the earlier pixel of the opposite X, fixed for the run.
struct RatioPlan {
    // Pixels to .. to + count - 1 take the ratios of pixels from, from - 1 .. from - count + 1.
    struct Mirror {
        int32_t to, from, count;
    };
    std::vector<std::pair<int32_t, int32_t>> computed;
    std::vector<Mirror> copied;
    // The whole groups of four pixels (from x = 0) inside the longest run of copied, which read
    // their ratios from the pixels they mirror instead of copies (RowRatios).
    int32_t mirroredBegin = 0, mirroredEnd = 0, mirrorSum = 0;
};

// The AVX2 members: each runs only where ActiveIsa() == Isa::Avx2, with the operations of the
// scalar rows in their order, so it gives their bits.

// The ratios of row y's pixels into held (kept when its Y² is the row's), four pixels at a time in
// AVX2 lanes with the operations of MapPixel in its order.
void RadialRatiosAvx2(const Run& r, const RatioPlan& plan, int32_t y, RowRatios& held);

// The positions of pixels x0 .. x0 + count - 1 of row y (count at most kChunk) without a lens
// modifier, for the radial model (from the row's ratios) or none, four at a time in AVX2 lanes.
void MapRadialPositionsAvx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                            PositionChunk& out);

// MapRadialPositionsAvx2 and SampleBilinearChunk without defringe at once for 32-bit rows: groups
// of four whose positions are all interior are sampled as they are computed, without storing their
// positions (none of their pixels is outside); the others go through the chunk and the row members
// with the outside rules.
void SampleRadialBilinearChunk32Avx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                                     PositionChunk& chunk, uint8_t* dest);

// The same for whole 24-bit rows: row y and, when other is not -1, row other too, which must have
// the same Y² (and so the same ratios): their x positions and what the samples take from them are
// computed once for both.
void SampleRadialBilinearRows24Avx2(const Run& r, const RowRatios* ratios, int32_t y, int32_t other,
                                    PositionChunk& chunk, uint8_t* dest, uint8_t* otherDest);

// DefringeSaturation of n pixels given as planes (n at most kChunk, the planes readable up to n
// rounded up to four), four at a time in AVX2 lanes: the pixels that change are moved to the front
// of hue, sat (their new saturation), light and at, in their order; returns how many.
int32_t DefringeSaturationsAvx2(const Run& r, const int32_t* mask, float* hue, float* sat, float* light, int32_t* at,
                                int32_t n);

// Of pixels 0 .. count - 1 of a chunk (bit k for pixel k): in inside, those not outside whose
// green position lies inside the source; in rest, the others not outside.
void InsideBitsAvx2(const Run& r, const PositionChunk& chunk, int32_t count, uint64_t& inside, uint64_t& rest);

// Bit k set where pixel k of count 8-bit colour pixels at dest is of a sixth the defringe may
// change (r.sixthMayChange), sixteen pixels at a time.
uint64_t SixthBitsAvx2(const Run& r, const uint8_t* dest, int32_t count);

namespace {

// Helpers both units inline (internal linkage: each unit has its own copy, compiled for its own
// instruction set).

// The Y of row y, as the row computes it: (offY + y - cy) q in the row's rounding.
inline double RowY(const Run& r, int32_t y)
{
    return (r.offY + static_cast<double>(y) - r.cy) * r.q;
}

// The sixth of the hue circle RGBToHSL8 puts a colour in, by which channels are highest and lowest
// (it picks the formula of the hue by them, and each formula gives hues in one sixth): 0 to 5 for
// hues from k / 6 to (k + 1) / 6, 6 for grey (hue -1).
inline int32_t HueSixth(int32_t red, int32_t green, int32_t blue)
{
    const int32_t high = std::max(red, std::max(green, blue)), low = std::min(red, std::min(green, blue));
    if (high == low)
        return 6;
    if (high == red)
        return green == low ? 5 : 0;
    if (high == green)
        return blue == low ? 1 : 2;
    return red == low ? 3 : 4;
}

// The background of one output pixel.
inline void WriteBackground(const Run& r, uint8_t* out)
{
    switch (r.bits) {
    case 8: out[0] = r.background8; break;
    case 24: std::memcpy(out, &r.background32, 3); break;
    case 32: std::memcpy(out, &r.background32, 4); break;
    default: std::memcpy(out, &r.background64, 8); break;
    }
}

}  // namespace

}  // namespace lensrows
