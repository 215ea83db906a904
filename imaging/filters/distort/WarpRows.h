// What the warp filters (swirl, bulge, ripple, radial waves, shear) share: the rule for a remapped
// coordinate that leaves the source, the background pixel, and sampling at a source position.
#pragma once


#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/DIBLock.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/sample/PixelSamplers.h"

// A remapped coordinate below 0 or not below its limit: with keep it becomes the pixel's own
// coordinate, otherwise the pixel takes the background (false).
inline bool ResolveCoordinate(double& value, int32_t own, int32_t limit, bool keep)
{
    if (value < 0.0 || value >= limit) {
        if (!keep)
            return false;
        value = own;
    }
    return true;
}

// The background colour: blue, green and red from a COLORREF; alpha 255 on 32-bit pixels.
inline void PaintBackground(uint8_t* d, const uint8_t bgr[3], int32_t step)
{
    d[0] = bgr[0];
    d[1] = bgr[1];
    d[2] = bgr[2];
    if (step == 4)
        d[3] = 255;
}

// The columns of a row in pairs mirrored about a centre: right0 + d on the right, left0 - d on the
// left, for d = 0 .. span; right0 == left0 when the centre is a column, which then counts on the
// right only. Tiles of the distances d0 .. d0 + count - 1 keep the entries whose columns are in
// 0 .. W - 1: i < rightEnd on the right, leftBegin <= i < leftEnd on the left.
struct MirrorColumns {
    int32_t W, right0, left0, span;

    MirrorColumns(int32_t width, int32_t right, int32_t left)
        : W(width), right0(right), left0(left), span(std::max(width - 1 - right, left))
    {
    }
    void TileRange(int32_t d0, int32_t count, int32_t& rightEnd, int32_t& leftBegin, int32_t& leftEnd) const
    {
        rightEnd = std::clamp(W - right0 - d0, 0, count);
        leftBegin = std::max(d0 == 0 && right0 == left0 && right0 < W ? 1 : 0, left0 - d0 - (W - 1));
        leftEnd = std::clamp(left0 - d0 + 1, 0, count);
    }
};

inline void CopyPixel(uint8_t* d, const uint8_t* s, int32_t step)
{
    for (int32_t c = 0; c < step; ++c)
        d[c] = s[c];
}

// One 24-bit target pixel from the source at (x, y), inside the source: 0 the nearest pixel by
// truncation, 1 bilinear, any other value bicubic with clamped edges.
inline void Sample24(const CDIBLockedBitsPointerAccess& source, uint8_t* d, double x, double y, int32_t interpolation)
{
    if (interpolation == 0) {
        const uint8_t* s = source.bits + static_cast<size_t>(static_cast<int32_t>(y)) * source.stride +
                           3 * static_cast<size_t>(static_cast<int32_t>(x));
        CopyPixel(d, s, 3);
    } else if (interpolation == 1) {
        InterpolateBilinear24(source.bits, source.stride, d, source.width, source.height, x, y);
    } else {
        InterpolateBicubic24(source.bits, static_cast<int32_t>(source.stride), d, source.width, source.height, x, y, 0,
                             0);
    }
}

// One target pixel of a shaded warp from the remapped source position (xs, ys): blue, green and
// red of the source pixel there plus delta, held to 0..255, and its alpha; or the background when
// the position leaves the source and keep is off.
inline void ShadeFrom(uint8_t* d, const std::vector<uint8_t*>& in, double xs, double ys, int32_t x, int32_t y,
                      int32_t W, int32_t H, bool keep, const uint8_t background[3], int32_t step, int32_t delta)
{
    if (!ResolveCoordinate(xs, x, W, keep) || !ResolveCoordinate(ys, y, H, keep)) {
        PaintBackground(d, background, step);
        return;
    }
    const uint8_t* p = in[static_cast<int32_t>(ys)] + static_cast<size_t>(step) * static_cast<int32_t>(xs);
    for (int32_t c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(std::clamp(p[c] + delta, 0, 255));
    if (step == 4)
        d[3] = p[3];
}

// The rows of a warp that moves every pixel and shades it (ripple, radial waves) on 24- and 32-bit
// pixels, in parallel over all rows. position(x, y, xs, ys) sets the remapped source position
// (left alone for a coordinate that is not remapped, which arrives as the pixel's own) and
// returns the shading added to blue, green and red of the source pixel there; alpha is that
// pixel's. Only the calling thread reports progress (row, height); a cancel makes every thread skip
// its remaining rows. The record R has the map flags, the keep flag and the background colour.
template <class R, class Position>
bool ShadedWarpRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                    const R& params, Position position)
{
    const int32_t bits = source.bitCount;
    std::vector<uint8_t*> in, out;
    if ((bits != 24 && bits != 32) || !CollectBodyRows(destination, source, out, in, static_cast<uint16_t>(bits)))
        return false;
    const int32_t W = source.width;
    const int32_t H = source.height;
    const int32_t step = bits / 8;
    const bool keep = params.m_bKeepUnmappedOutside != 0;
    uint8_t background[3];
    ColourBytes(params.m_clrBackground, background);
    const RecordRowsProgress ask{params, ReportedRow::Index};
    return ParallelRows(0, H, RecordRows(ask), [&](int32_t y) {
               uint8_t* d = out[y];
               for (int32_t x = 0; x < W; ++x, d += step) {
                   double xs = x, ys = y;
                   const int32_t delta = position(x, y, xs, ys);
                   ShadeFrom(d, in, xs, ys, x, y, W, H, keep, background, step, delta);
               }
           }) == RowsEnd::Done;
}
