// The AVX2 member of the 8-bit Normal run (BlendNormalRun8, PixelBlend.h) for B, G, R, A pixels
// composited source-over (alpha mode 1) at an opacity below full: eight pixels a step, every byte
// what BlendPixelNormal8 makes of it. Handles the whole steps of the run and returns how many
// pixels it did; the caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (FilterMath.h), with opacity in [0, 254].
#pragma once

#include <cstdint>

int32_t BlendNormalOverRun8Avx2(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t opacity);
