// The AVX2 member of CImagePyramid's reduction of 8-bit rows under a separable kernel a x a
// (ImagePyramid.cpp runs it where ActiveIsa() == Isa::Avx2). It gives the one-sample road's integer sums
// and its rounded quotient, so the same bits.
#pragma once

#include <cstdint>

// floor((s + half) / D) for every sum 0 <= s <= 255 D in 16-bit lanes: x = (s + half) >> shift
// fits 16 bits, and the quotient is (x multiplier) >> (16 + post), or x itself when multiplier is 0.
// D = 2^shift d with d odd, and multiplier = ceil(2^(16 + post) / d) has the error e = multiplier d
// - 2^(16 + post) small enough that x e < 2^(16 + post) for the largest x, which makes the product
// exact.
struct ReduceDivision {
    uint32_t half = 0;
    int32_t shift = 0;
    uint32_t multiplier = 0;
    int32_t post = 0;
};

// The division by D (rounding half up) in that form; false when it has none (the largest x does not
// fit 16 bits, or no multiplier below 2^16 is exact over it).
bool PlanReduceDivision(uint32_t D, ReduceDivision& division);

// One coarse row from the five fine rows it reads, in blocks of the row so that the column sums are
// still in the first-level cache when the coarse samples read them: the column sums a[r] x sample of
// all n = w x channels samples into sums (16-bit lanes; exact while the factors sum to at most 128),
// then the coarse samples innerFirst <= x < innerLast, whose five columns lie inside the row, into
// out. The caller writes the other coarse samples from sums. scratch holds n bytes.
void ReduceRow8Avx2(const uint8_t* const* rows, const int32_t* a, int32_t w, int32_t channels, int32_t innerFirst,
                    int32_t innerLast, const ReduceDivision& division, uint16_t* sums, uint8_t* scratch,
                    uint8_t* out);
