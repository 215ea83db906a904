// Pixel colour-model conversions of the filter framework. Hue is a fraction of the full circle in
// [0, 1]; -1 marks a pixel without hue (grey).
#pragma once

#include <cstdint>

// HSL to 8-bit R, G, B: each channel is truncated (x * 255 + 0.5).
void HSLToRGB8(float hue, float saturation, float lightness, uint8_t* red, uint8_t* green, uint8_t* blue);
