// The post-crop vignette's rows in AVX2 (call only when ActiveIsa() is Isa::Avx2): a row's blend
// weights by distance from the centre column and the blend of 8-bit B, G, R and 16-bit R, G, B, A
// pixels with them, four lanes at a time with the order of operations of VignetteWeights::At and
// ApplyVignetteTo3 (VignetteWeight.h), so the same bits.
#pragma once

#include <cstdint>

// Entries are made four at a time: every array of entries (and the sources below) holds count
// rounded up to a multiple of 4; what the lanes past count hold is not used.
//
// A row's weights, one entry per distance from the centre column: c -> round(a c + b) at both ends
// (a0, b0) and (a1, b1) of the weight. An exact weight has equal ends, one that leaves the pixel
// as it is a = 1 and b = 0 at both; a bounded one keeps its exponent x, from which the library's
// e^x makes it exact where its ends do not decide a pixel.
struct VignetteLaneWeights {
    double* a0;
    double* b0;
    double* a1;
    double* b1;
    double* x;
};

// What every weight of a run shares (VignetteWeights' values).
struct VignetteLaneConstants {
    double magnitude;  // |s|
    double target;     // T
    double limit;      // x at or below it leaves the pixel as it is (with usable)
    double twoFF;      // 2 F^2
    double outsideA;   // the exact weight outside the shape: 1 - kappa ...
    double outsideB;   // ... and kappa T
    const double* powers;  // 2^(j / 32), j = 0 .. 31
    bool usable;           // a finite strength
};

// The weights of entries 0 .. count - 1 of a row of the ellipse, whose distance is
// sqrt(columnTerm[i] + rowTerm) - 1 (columnTerm[i] = d^2 / a^2, rowTerm = dy^2 / b^2). Entries
// whose weight needs the library's e^x (an exponent out of the estimate's range, or a strength
// that is not finite) get their x and their index in pending; the answer is how many.
int32_t VignetteEllipseWeightsAvx2(const double* columnTerm, double rowTerm, int32_t count,
                                   const VignetteLaneConstants& k, const VignetteLaneWeights& w, int32_t* pending);

// The same for entries whose shape distances are given.
int32_t VignetteWeightsOfDistancesAvx2(const double* distance, int32_t count, const VignetteLaneConstants& k,
                                       const VignetteLaneWeights& w, int32_t* pending);

// The vignette on up to count pixels, pixel i taking entry first + i * step of w (step 1 or -1),
// four at a time; it stops before four pixels of which one has a bounded weight that does not
// decide it, and before fewer than four. The answer is how many leading pixels it blended (a
// pixel whose weight leaves it is not written).
int32_t VignetteBlendRow8Avx2(uint8_t* pixels, int32_t count, const VignetteLaneWeights& w, int32_t first, int32_t step);
// 16-bit R, G, B, A pixels, one at a time, alpha kept; it stops at a pixel its weight does not
// decide.
int32_t VignetteBlendRow16Avx2(uint16_t* pixels, int32_t count, const VignetteLaneWeights& w, int32_t first,
                               int32_t step);
