// The gradient map's rows in AVX2 (call only when ActiveIsa() is Isa::Avx2): the same bits as the
// scalar rows of GradientMap.cpp, four pixels at a time in double lanes with the scalar rows'
// order of operations. Each answers how many leading pixels of the row it wrote; the caller maps
// the rest.
#pragma once

#include <cstdint>

// Rows of B, G, R (step 3) or B, G, R, A (step 4) bytes; dark and light are red, green, blue.
int32_t GradientMapRow8Avx2(const uint8_t* in, uint8_t* out, int32_t width, int32_t step, const int32_t dark[3],
                            const int32_t light[3]);
// Rows of R, G, B, A words; the colours already scaled to 16 bits.
int32_t GradientMapRow16Avx2(const uint16_t* in, uint16_t* out, int32_t width, const int32_t dark[3],
                             const int32_t light[3]);
