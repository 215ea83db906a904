// The AVX2 member of CImagePyramid's reduction of 8-bit rows under a separable kernel a x a
// (ImagePyramid.cpp runs it where CpuSupportsAvx2()). It gives the one-sample road's integer sums
// and its multiply-and-shift division, so the same bits.
#pragma once

#include <cstdint>

// One coarse row from the five fine rows it reads: the column sums a[r] x sample of all
// n = w x channels samples into sums (16-bit lanes; exact while the factors sum to at most 128),
// then the coarse samples innerFirst <= x < innerLast, whose five columns lie inside the row, into
// out. The caller writes the other coarse samples from sums. scratch holds n bytes.
void ReduceRow8Avx2(const uint8_t* const* rows, const int32_t* a, int32_t w, int32_t channels, int32_t innerFirst,
                    int32_t innerLast, uint32_t half, uint64_t multiplier, int32_t shift, uint16_t* sums,
                    uint8_t* scratch, uint8_t* out);
