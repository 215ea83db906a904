// The AVX2 members of CHSL's row (HSL.cpp): eight table entries at a time turned, clamped and
// converted back to colour, every lane doing the single-precision operations of the SSE2 road (the
// shift's selects, then HSLToRGBBlock's four-lane conversion) in the same order, so the same bytes
// and words. Each handles the whole groups of eight of the row and returns how many pixels it did;
// the caller finishes the rest.
//
// Run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h).
#pragma once

#include <cstdint>

// The hue, saturation and lightness shifts of a run.
struct HSLShift {
    float hue, saturation, lightness;
};

// entries: the row's hue, saturation, lightness triplets; out: B, G, R bytes.
int32_t ShiftRowToBGR8Avx2(const float* entries, int32_t width, const HSLShift& shift, uint8_t* out);

// out: R, G, B, A words, alpha copied from the same pixel of source (which may be out).
int32_t ShiftRowToRGBA16Avx2(const float* entries, int32_t width, const HSLShift& shift, const uint16_t* source,
                             uint16_t* out);
