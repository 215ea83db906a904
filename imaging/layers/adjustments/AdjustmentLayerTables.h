// The tables the adjustment kinds hand to their effects, built from the settings' values in
// single precision: the curves' identity ramp, the posterize steps and the layout of a colour
// look-up table's bitmap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/effects/looks/D2DEffect3DLUT.h"

inline constexpr size_t kCurveTableSize = 256;
inline constexpr size_t kPosterizeTableSize = 100;

// 256 entries, entry i = float(i) x 0.003921568859368563f (the float nearest 1/255), the last
// exactly 1.0.
std::vector<float> MakeIdentityCurveTable();

// The discrete-transfer table of a posterize with levels output levels: s = 1 / (levels - 1),
// t = s x s x 100; entry 0 is 0; for i = 1 to 98 a counter k steps up by one when i x s exceeds
// (k + 1) x t, and entry i is k x s; entry 99 is 1.0. Fewer than 2 levels count as 2 (the
// formula would divide by zero or run backwards).
std::array<float, kPosterizeTableSize> BuildPosterizeTable(int32_t levels);

// Where a colour table of the edge given by the settings' first extent lies in its bitmap.
struct ColorLUTLayout {
    UINT32 edge;       // lattice points per axis
    LUTTileGrid grid;  // tiles across and down, one tile per blue level
    bool identity;     // the settings hold no table: the identity table of edge 16 is rendered
};

inline constexpr int32_t kColorLUTIdentityEdge = 16;
inline constexpr int32_t kColorLUTMaxEdge = 256;

// The table the settings render, given the first extent and the number of floats their data
// holds: an edge from 2 to 256 with at least 3 x edge^3 floats renders that table; anything else
// (0 for no table, 1, a negative or a larger edge, or data too short for its edge) renders the
// identity table of edge 16.
ColorLUTLayout GetColorLUTLayout(int32_t extent, size_t dataFloats);
