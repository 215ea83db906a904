// The AVX2 member of CFloatYCbCrConverter's rows back to 8-bit pixels at gamma 1
// (FloatYCbCrConverter.cpp runs it where ActiveIsa() == Isa::Avx2); the same bytes as the one-pixel
// formula.
#pragma once

#include <cstdint>

// Eight pixels from y, cb and cr: dither holds their dither entries, three per pixel in order;
// coefficients are crToR, cbToG, crToG and cbToB; out receives 8 x channels bytes (channels 3 or 4,
// alpha 255), and room is the number of bytes writable from out.
void PlanesToPixels8Avx2(const float* y, const float* cb, const float* cr, const float* dither,
                         const float coefficients[4], int32_t channels, uint8_t* out, int32_t room);
