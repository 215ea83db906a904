// The kernels' power function over rows of floats in AVX2 lanes; only behind ActiveIsa() == Isa::Avx2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace effectkernel {

// Raises v[i] to y in place for the first n - n % 4 values, four at a time, with a logarithm and
// an exponential in double as accurate as Pow's (KernelPow.h) and its guard: a value whose float
// the guard settles gets it, +0 gets zeroPower (the library's power of +0 to y); the others
// are left as they are and their indices written to unsettled (room for n), their count
// returned in unsettledCount, for the caller to give to Pow. y is finite and not 1. Answers how
// many values were seen.
size_t PowRowAvx2(float* v, size_t n, float y, float zeroPower, uint32_t* unsettled, size_t& unsettledCount);

}  // namespace effectkernel
