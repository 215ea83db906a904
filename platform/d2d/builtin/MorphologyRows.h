// The morphology's pass down the columns of a chunk of rows already reduced across (the van Herk /
// Gil-Werman form of Morphology.cpp): total rows of stride floats in rows, each of the total - n + 1
// output rows the extreme (the greatest for dilate, else the least) of n rows, NaN winning either
// way round and zeros coming out as +0, written to out, outStride floats apart. after holds total
// rows, before one. plain: the rows hold no NaN, and one MAXPS (MINPS) takes each comparison; the
// values are the same but for the sign of a zero along the way, which the final + 0 makes +0.
#pragma once

#include <cstddef>

namespace d2d {

// The baseline form (SSE2, four floats a vector), the reference.
void MorphologyDown(const float* rows, float* after, float* before, long total, long n, std::size_t stride,
                    bool dilate, bool plain, float* out, std::size_t outStride);

// The AVX2 form (eight floats a vector, the same operations on each), run only where
// ActiveIsa() == Isa::Avx2.
void MorphologyDownAvx2(const float* rows, float* after, float* before, long total, long n, std::size_t stride,
                        bool dilate, bool plain, float* out, std::size_t outStride);

}  // namespace d2d
