// The AVX2 members of CBandScaler's row work (BandScaler.cpp chooses them): the same sums as the
// scalar members, which stay the reference. Every sum is an exact integer, so the order in which
// the vector members add them changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// All three run only where ActiveIsa() == Isa::Avx2 (FilterMath.h).

// sums[i] += values[i] x weight, i = 0 .. n - 1, for a weight of at most 32767.
void BandAccumulateAvx2(uint32_t* sums, const uint8_t* values, uint32_t weight, size_t n);

// sums[i] += (rows[0][i] + ... + rows[count - 1][i]) x weight, i = 0 .. n - 1: count rows that
// all add with the same weight, for 1 <= count <= 8 and a weight of at most 4096.
void BandAccumulateRowsAvx2(uint32_t* sums, const uint8_t* const* rows, int32_t count, uint32_t weight, size_t n);

// The row that completes a target row: out[i] = (values[i] x distance + sums[i]) >> shift, then
// the sum starts again from 2048 + values[i] x rest. Weights of at most 32767.
void BandFinishAvx2(uint32_t* sums, const uint8_t* values, uint32_t distance, uint32_t rest, int32_t shift,
                    uint8_t* out, size_t n);

// The horizontal reduction of one finished row of B, G, R pixels. Target pixel k sums source
// pixels first[k], first[k] + 1, ... with the weights offset[k] .. offset[k + 1] - 1 (a multiple
// of four entries, the spare ones 0), starting from 0 and shifted right by 11 for k = 0, from
// 2048 and shifted by 12 after it. row must be readable 32 bytes past the last pixel any span
// reaches with its spare entries.
void BandReduceRowBGRAvx2(const uint8_t* row, const int32_t* first, const int32_t* offset, const int16_t* weights,
                          int32_t targets, uint8_t* out);
