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

// out[i] = the greater (dilate) or the lesser of a[i] and b[i], for count bytes. out may be a,
// and b may lie after a in the same buffer (b = a + d, d > 0): each out[i] is then written after
// a[i] and b[i] are read and before any a[j], j > i, is, so that the extremes can be taken in place.
void ExtremeBytes(const unsigned char* a, const unsigned char* b, std::size_t count, bool dilate, unsigned char* out);
void ExtremeBytesAvx2(const unsigned char* a, const unsigned char* b, std::size_t count, bool dilate,
                      unsigned char* out);

}  // namespace d2d
