// The outline of a stroke along flattened figures, as polygons whose union, filled by the
// non-zero rule, is the stroke: one rectangle per edge, reaching half the width to each side,
// and at each corner the wedge of a miter join on the outer side, clipped where the miter would
// reach beyond limit x half the width from the corner. Ends are flat (nothing past an open
// figure's first and last points); a closed figure is joined at its start too. Every polygon runs
// the same way round, so that their overlaps do not cancel.
#pragma once

#include "platform/d2d/draw/PathGeometry.h"

#include <vector>

namespace d2d {

// Direct2D's default miter limit.
inline constexpr double kDefaultMiterLimit = 10.0;

void StrokePolygons(const std::vector<FlatFigure>& figures, double width, double miterLimit,
                    std::vector<std::vector<FlatPoint>>& polygons);

}  // namespace d2d
