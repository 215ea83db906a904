// The AVX2 forms of the direct Gaussian blur's two passes (builtin/GaussianBlur.cpp), in double:
//
//   across: row[x] = sum over k = -r .. r of w[k + r] line[x + r - k], for pixels of four values
//           (4 x + c) or single values;
//   down:   out[i] = sum over t = 0 .. taps - 1 of w[t] first[t step + i].
//
// Every sum is formed from 0 in the order of the taps, each product w times the value, with no fused
// operation, exactly as the blur's SSE2 passes (their reference) form it: the same bits. They run
// only where ActiveIsa() == Isa::Avx2.
#pragma once

#include <cstddef>

namespace d2d {

// The horizontal pass over n pixels of 4 values (line holds n + 2r pixels, from x - r on), into row.
void DirectAcrossPixelsAvx2(const double* line, const double* w, long r, long n, double* row);

// The horizontal pass over n single values (line holds n + 2r values), into row.
void DirectAcrossValuesAvx2(const double* line, const double* w, long r, long n, double* row);

// The vertical pass: count sums of taps values each, tap t read at first + t step, each stored
// rounded to float; with alphas, sum i is stored as the alpha of pixel i (out[4 i + 3]) and the
// pixel's colour as +0.
void DirectDownAvx2(const double* first, std::ptrdiff_t step, const double* w, long taps, long count, float* out,
                    bool alphas);

}  // namespace d2d
