// Geometries and glyph runs drawn onto a bitmap target: a path geometry's filled figures filled
// by its fill mode, its figures stroked (miter joins clipped at 10, flat ends), and a glyph run's
// outline filled by the non-zero rule. Curves are flattened within a tenth of a device pixel;
// strokes are widened in the geometry's own space and then transformed, as Direct2D does.
#pragma once

#include "platform/d2d/draw/Fill.h"

#include <dwrite.h>

namespace d2d {

// E_INVALIDARG for a geometry that is not one of this layer's path geometries, D2DERR_WRONG_STATE
// for one that is not closed, and the fill's failures.
HRESULT FillGeometry(const FillTarget& t, ID2D1Geometry* geometry, ID2D1Brush* brush);
HRESULT DrawGeometry(const FillTarget& t, ID2D1Geometry* geometry, ID2D1Brush* brush, float width);
// The run's outline with its baseline origin at origin (in the drawing transform's space).
HRESULT FillGlyphRun(const FillTarget& t, ID2D1Factory* factory, D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN& run,
                     ID2D1Brush* brush);

}  // namespace d2d
