// Path geometries of the CPU layer: figures of straight lines and cubic Bezier segments (quadratic
// ones are raised to cubics, which is exact), written once through a geometry sink and then
// measured: bounds, length, the point and unit tangent at a length, and the flattening into
// polygons within a tolerance that fills, strokes and glyph runs draw from.
//
// A geometry goes through three states: empty (Open hands out its one sink), open (the sink
// writes; the geometry answers D2DERR_WRONG_STATE) and closed (the sink's Close succeeded; the
// geometry is read-only). A sink used out of order (a figure begun inside a figure, a segment or
// an end outside one, a figure left open at Close) fails its Close with D2DERR_WRONG_STATE, and the
// geometry stays unusable. Arcs are not built: a sink given one fails its Close with E_NOTIMPL.
// Segment flags are accepted and not kept. Of the measurements, area, containment, comparison,
// combination, outlining, simplification, tessellation and widening answer E_NOTIMPL.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d2d/ComBase.h"
#include "platform/d2d/D2DCompat.h"

namespace d2d {

// {6b1f3a20-5c0e-4a7d-9e1b-2d4c7a9e0b10}: the path geometries of this layer.
inline constexpr GUID IID_LayerPathGeometry = {
    0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x10}};

// One segment: a line to end, or a cubic through c1 and c2 to end.
struct PathSegment {
  bool cubic = false;
  D2D1_POINT_2F c1{0, 0}, c2{0, 0}, end{0, 0};
};

struct PathFigure {
  D2D1_POINT_2F start{0, 0};
  bool filled = true;   // D2D1_FIGURE_BEGIN_FILLED
  bool closed = false;  // D2D1_FIGURE_END_CLOSED: a line joins the end to the start
  std::vector<PathSegment> segments;
};

struct FlatPoint {
  double x, y;
};

// A figure flattened under a transform: its points in order (the closing line of a closed figure
// is not repeated: the last point joins the first).
struct FlatFigure {
  std::vector<FlatPoint> points;
  bool filled = true;
  bool closed = false;
};

// The default flattening tolerance, and what a tolerance that is not positive stands for.
inline constexpr float kDefaultFlatteningTolerance = 0.25f;

// The figures of a closed path geometry flattened under transform (identity when null), each curve
// within tolerance of its polygon. E_INVALIDARG for a geometry that is not one of this layer's,
// D2DERR_WRONG_STATE for one that is not closed, E_OUTOFMEMORY.
HRESULT FlattenPathGeometry(ID2D1Geometry* geometry, const D2D1_MATRIX_3X2_F* transform, float tolerance,
                         std::vector<FlatFigure>& figures, D2D1_FILL_MODE* fillMode);

// A new, empty path geometry of the factory. E_POINTER without an output, E_OUTOFMEMORY.
HRESULT CreatePathGeometry(ID2D1Factory* factory, ID2D1PathGeometry1** geometry);

}  // namespace d2d
