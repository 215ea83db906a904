// Size questions about the develop geometry, answered without touching pixels and with the corner
// model of the geometry stage (GeometryCorners.h), so that they agree with what a develop run
// produces: how large the developed image of a source is, and how far a source must shrink so that
// its developed image fits a box (the image source asks this when it decodes for a requested size).
//
// Both read the develop input (the RAW flag and orientation) and the develop predicates, which sit
// above this family; they are defined beside them, in pipeline/GeometryFit.cpp.
#pragma once

#include <windows.h>

class CDevelopParams;
struct DevelopInput;

// The size of the developed image of a source of this size: the source itself without geometry;
// otherwise turned by the quarter turn (the settings' and a RAW source's), then the perspective
// frame (the straightening angle included) or the straightened bounding box, then the crop.
SIZE GetGeometryOutputSize(SIZE source, const CDevelopParams& params, const DevelopInput& input);

// Without geometry the box itself (its caller relies on that); a source that fits the box as it
// is, itself. Otherwise the candidates S, 99 %, 98 %, ... 2 % of the source (each side
// trunc(side x (101 - k) / 100), k = 2 .. 99) are tried in turn, and the answer is the candidate
// tried just before the first whose developed size fits the box: one percent step larger than
// that fitting candidate (the source itself when it fits). When none fits, 3 % of the source.
SIZE FitSourceSizeToGeometry(SIZE box, SIZE source, const CDevelopParams& params, const DevelopInput& input);
