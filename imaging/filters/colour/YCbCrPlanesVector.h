// The AVX2 member of BGRToYCbCrRow8 (YCbCrPlanes.h) for 3-byte pixels: sixteen pixels at a time
// with the arithmetic of the tables (each entry is its index times a weight, plus a constant), so
// the same bytes. Handles the whole blocks of the row and returns how many pixels it did; the
// caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h).
#pragma once

#include <cstdint>

int32_t BGRToYCbCrBlocks8Avx2(const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t count);
