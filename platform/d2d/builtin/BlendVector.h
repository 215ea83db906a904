// The AVX2 form of the Blend kernel's per-pixel formula for the separable modes whose channel
// function is a few plain operations (multiply, screen, darken, lighten, linear burn, linear dodge,
// difference, exclusion, subtract). Four pixels a step, each channel of the four in one vector of
// doubles; every operation is the one the per-pixel form performs, on the same values in the
// same order and precision, so every float written is bit for bit the same. (Only a NaN's payload
// could differ, and every output goes through the clamp to [0, 1], which turns NaN into 0.)
//
// Run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace d2d {

// count pixels of back (the destination) and front (the source), float premultiplied R, G, B, A,
// blended into out: the whole groups of four pixels; returns how many pixels it did (0 for a mode
// without a row form). out may be back or front.
uint32_t BlendRowAvx2(uint32_t mode, const float* back, const float* front, float* out, uint32_t count);

}  // namespace d2d
