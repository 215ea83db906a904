// DenoiseNLMPlane: non-local means on one float plane. The similarity of two pixels is measured on
// six low-frequency coefficients of the orthonormal 5-point DCT of their 5 x 5 neighbourhoods
// (computed once per pixel into a feature grid), over a search disc of radius 4. Weights come from
// a 257-entry table of exp(-k / 64); pairs farther apart than 4 are dropped. Planes are row-major,
// width x height floats; edges are mirrored about the edge sample.
#pragma once

#include <cstdint>

#include "imaging/develop/kernels/DenoiseProgress.h"

// Filters input into output (both width x height). mask (optional, same size, 0 .. 1) scales the
// similarity scale sigma per pixel by its square; strength blends the weighted mean with the
// input; tonalRange > 0 fades the filter out as the local mean moves away from 0. Planes smaller
// than 13 in either direction are copied. The progress runs through two stages (0.2 for the
// features, 0.8 for the filter); false when the callback cancelled, and the output is then
// incomplete.
bool DenoiseNLMPlane(int32_t width, int32_t height, const float* input, const float* mask, float* output, float sigma,
                     float strength, float tonalRange, CDenoiseProgress& progress);

// The orthonormal 5-point DCT-II basis vectors 0, 1 and 2 the features are made of.
extern const float kDenoiseDctBasis[3][5];
