// Row estimates of the swirl's and the ripple's source positions (WarpMath.h): every pixel of a row
// is marked with the integers its estimates decide, or left to the runtime functions. The scalar
// member is the reference; the AVX2 member computes the same estimates four pixels at a time (the
// same series, the same margins), and either member's decisions are the runtime functions' integers.
// Each entry point runs the member ActiveIsa() names (core/CpuFeatures.h).
#pragma once

#include <cstdint>

// What an estimate left for a pixel.
enum WarpEstimateState : uint8_t {
    kWarpOwnPixel = 0,     // outside the swirl's circle: the pixel keeps its own colour
    kWarpDecided = 1,      // column, row (and shading) decided; the edge rule still applies
    kWarpRuntimeNeeded = 2 // near a boundary: the runtime functions decide
};

// The swirl's constants: d / R times kSwirlFade is the fading angle, whose cosine to the exponent
// times |angle| times kSwirlTurn is the twist.
constexpr double kSwirlFade = 1.5707963249999999;
constexpr double kSwirlTurn = 0.015707963705062868;

// The swirl: integer centre (cx, cy), radius R, exponent e, |angle| turn, sense +1 or -1 for the
// angle's sign (angle not 0).
struct SwirlRowGeometry {
    int32_t W, cx, cy;
    double R;
    int32_t e, turn;
    double sense;
    bool mapX, mapY;
};

// One side of the centre column in a row's estimates: entry i of each array for the pixel whose
// column lies d0 + i from the centre column on that side.
struct WarpSide {
    uint8_t* state;
    int32_t* column;
    int32_t* row;
};

// The largest distance from the centre column of a pixel of row y inside the circle, where the
// distance sqrt(dx^2 + dy^2) is below R as the runtime computes it; -1 when none is, and W when
// every column of the row is.
int32_t SwirlReach(const SwirlRowGeometry& g, int32_t y);

// Row y, the pixels whose columns lie d0 .. d0 + count - 1 (d0 >= 0) from the centre column: right
// for columns cx + d0 + i, left for cx - d0 - i. A pixel and its mirror image across the centre
// column have the same distance and so the same twist, which each pair shares. state[i] of each
// side, and for kWarpDecided its column and row before the edge rule (the pixel's own for a
// coordinate that is not remapped). Entries are written for columns outside 0 .. W - 1 too; the
// caller ignores them.
void EstimateSwirlPairs(const SwirlRowGeometry& g, int32_t y, int32_t d0, int32_t count, const WarpSide& right,
                        const WarpSide& left);

// The ripple: centre (cx, cy), amplitude A, wavelength L, shading 0 .. 100.
struct RippleRowGeometry {
    int32_t W;
    double cx, cy, A, L;
    int32_t shading;
    bool mapX, mapY;
};

// Row y, pixels x0 .. x0 + count - 1: state[i] of pixel x0 + i (kWarpDecided or
// kWarpRuntimeNeeded), and for kWarpDecided its column, row and shading step
// trunc(-shading x sin(d / L)).
void EstimateRippleRow(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                       int32_t* column, int32_t* row, int32_t* shade);

// Row y, the pixels paired about the centre column, whose offset from the centre of one is exactly
// the negated offset of the other: right columns right0 + d0 + i, left columns left0 - d0 - i with
// right0 + left0 = 2 cx (so the pair has one distance, wave and shading step). state, column and
// row of each side as EstimateRippleRow; shade[i] is the pair's step (written when either side is
// decided). Entries are written for columns outside 0 .. W - 1 too; the caller ignores them.
void EstimateRipplePairs(const RippleRowGeometry& g, int32_t y, int32_t right0, int32_t left0, int32_t d0,
                         int32_t count, const WarpSide& right, const WarpSide& left, int32_t* shade);

// The mirror image of row y across the centre row, mirrorY with mirrorY + y = 2 cy, for
// EstimateRipplePairRows: its pixels share the distance, wave, shading step and decided column of
// the pixel of row y in their column, so only the states and the row are its own.
struct RippleMirrorRow {
    int32_t y;
    uint8_t* rightState;
    uint8_t* leftState;
    int32_t* row;  // the pair's row, one for both sides
};

// EstimateRipplePairs for row y and, in the same pass, its mirror row: the mirror row's right
// side is {mirror.rightState, right.column, mirror.row} and its left side {mirror.leftState,
// left.column, mirror.row}, each entry what EstimateRipplePairs gives that row.
void EstimateRipplePairRows(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow& mirror, int32_t right0,
                            int32_t left0, int32_t d0, int32_t count, const WarpSide& right, const WarpSide& left,
                            int32_t* shade);

// The AVX2 members; only where ActiveIsa() == Isa::Avx2 (FilterMath.h).
void EstimateSwirlPairsVector(const SwirlRowGeometry& g, int32_t y, int32_t reach, int32_t d0, int32_t count,
                              const WarpSide& right, const WarpSide& left);
void EstimateRipplePairsVector(const RippleRowGeometry& g, int32_t y, int32_t right0, int32_t left0, int32_t d0,
                               int32_t count, const WarpSide& right, const WarpSide& left, int32_t* shade);
void EstimateRipplePairRowsVector(const RippleRowGeometry& g, int32_t y, const RippleMirrorRow& mirror, int32_t right0,
                                  int32_t left0, int32_t d0, int32_t count, const WarpSide& right,
                                  const WarpSide& left, int32_t* shade);
void EstimateRippleRowVector(const RippleRowGeometry& g, int32_t y, int32_t x0, int32_t count, uint8_t* state,
                             int32_t* column, int32_t* row, int32_t* shade);

// The pixel pass of a shaded warp over entries begin .. end - 1 of one side of a row's estimates
// on 24-bit pixels, four entries at a time: the target pixel of entry i, at column x0 + direction
// x i of targetRow, takes blue, green and red of source pixel (column[i], row[i]) of sourceRows,
// each plus shade[i] and held to 0 .. 255. Stops at the first block of four that has an entry not
// kWarpDecided or a source outside columns 0 .. W - 2 and rows 0 .. H - 1 (a source pixel is read
// as four bytes, so the last column, whose fourth byte may lie past the image, is the caller's),
// or where fewer than four entries are left, and returns the index of that block. AVX2 only.
int32_t ShadeDecidedRun24Vector(const WarpSide& side, const int32_t* shade, int32_t begin, int32_t end,
                                uint8_t* targetRow, int32_t x0, int32_t direction, const uint8_t* const* sourceRows,
                                int32_t W, int32_t H);

// The same pass for a warp without shading (the swirl): the target pixel of entry i takes blue,
// green and red of its source pixel unchanged; the same stopping rules. AVX2 only.
int32_t CopyDecidedRun24Vector(const WarpSide& side, int32_t begin, int32_t end, uint8_t* targetRow, int32_t x0,
                               int32_t direction, const uint8_t* const* sourceRows, int32_t W, int32_t H);
