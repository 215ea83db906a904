// Fills onto a bitmap target: a shape's coverage (CoverageRasteriser) times a brush's colour at
// each pixel centre, composed source-over in float and quantised once as the target stores it.
// FillRectangle fills a rectangle under the drawing transform; FillOpacityMask fills a
// rectangle's pixels (aliased) with the brush times a mask's alpha, sampled linearly from a
// rectangle of the mask stretched over it. Rows run on the OpenMP threads; the results do not
// depend on their number.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/draw/Coverage.h"

#include <cstdint>
#include <vector>

namespace d2d {

// The clip of a pushed layer: its content bounds under the drawing transform of its push, in
// device pixels, with the antialias mode of its mask.
struct LayerClip {
  CoverageRasteriser shape;
  bool aliased = false;
};

// Where and how a fill draws.
struct FillTarget {
  Bitmap* target = nullptr;
  D2D1_MATRIX_3X2_F world{1, 0, 0, 1, 0, 0};  // the drawing transform, for the brush
  bool aliased = false;
  DeviceState* state = nullptr;
  bool skipPixels = false;  // the recorder's record-only mode: everything but the pixels
  // The clips of the pushed layers, innermost last: a fill's coverage is multiplied by each one's.
  const std::vector<LayerClip>* clips = nullptr;
};

// The shape's coverage (device pixels) filled with brush. E_INVALIDARG for a brush of another
// layer, E_NOTIMPL for its modes not built, E_OUTOFMEMORY; the target is untouched on failure.
HRESULT FillShape(const FillTarget& t, const CoverageRasteriser& shape, D2D1_FILL_MODE rule, ID2D1Brush* brush);
// The shapes filled with brush one after another, the pixels as count calls of FillShape give them.
// Under a solid brush each row is composed with every shape that reaches it, in their order, so
// that the rows of all of them together, not of each alone, are spread over the threads. The
// first failure is the result; the shapes before a brush that fails are drawn, and E_OUTOFMEMORY
// may leave any of them drawn in part.
HRESULT FillShapes(const FillTarget& t, const CoverageRasteriser* shapes, size_t count, D2D1_FILL_MODE rule,
                   ID2D1Brush* brush);
// The rectangle (in the drawing transform's space) filled with brush.
HRESULT FillRectangle(const FillTarget& t, const D2D1_RECT_F& rect, ID2D1Brush* brush);
// The pixels whose centres lie in destination (under the drawing transform; default the mask's
// size at the origin) filled with brush times the mask's alpha at the matching point of source
// (default the whole mask), sampled linearly with the points held to source's pixel centres.
HRESULT FillOpacityMask(const FillTarget& t, Bitmap* mask, ID2D1Brush* brush, const D2D1_RECT_F* destination,
                        const D2D1_RECT_F* source);
// Test seam: true makes FillOpacityMask sample the mask pixel by pixel even where the mapping is
// free of rotation and skew (it then works each column's and each row's sampling out once).
void SetPerPixelMaskSamplingForTesting(bool perPixel);
// Test seam: true makes every fill compose in floats, also where a brush reading an 8-bit bitmap row
// by row meets a target row of that format holding no bytes (the byte road); and the rows the byte
// road has written so far.
void SetFloatFillsOnlyForTesting(bool floatsOnly);
uint64_t ByteFillRowsForTesting();

}  // namespace d2d
