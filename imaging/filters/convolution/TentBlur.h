// The two-pass tent blur behind CGaussianBlur: first down every column, then along every row, each
// pass a tent-shaped kernel evaluated with running sums of its second differences, so the cost per
// sample does not depend on the radius.
//
// Layouts: 8- and 16-bit planes (one sample per pixel), 24-bit B, G, R, 32-bit B, G, R, A (the
// colour bytes filtered, the fourth byte copied from the source) and 64-bit R, G, B, A words (the
// first three filtered, the fourth copied). Rows are addressed through row-pointer tables, so
// contiguous and chunked storage take the same code.
#pragma once

#include <cstdint>
#include <vector>

#include "core/PixelFormat.h"

// The tent of one radius under one width rule.
struct TentKernel {
    int32_t n = 1;     // whole half-width; taps at |j| <= n
    float f = 0.0f;    // fractional part of the half-width (0 under the integer rule)
    bool integerRule = false;
    int64_t integerDivisor = 1;  // n * n under the integer rule
    float divisor = 1.0f;        // (2n + 1) f + n * n under the fractional rule
};

// Integer rule: n = trunc(0.75 r + 0.5) + 1 in single precision, divisor n * n.
// Fractional rule: s = sqrt(0.5625 r * r + 1) in single precision, n = floor(s), f = s - n,
// divisor float(2n + 1) * f + float(n * n).
TentKernel MakeTentKernel(float radius, bool integerRule);

// How the fractional rule turns a sum into a sample: the direct 24-, 32- and 64-bit drivers round
// to nearest (times the reciprocal, plus one half, truncated); the row-pointer drivers and the
// plane drivers truncate the quotient.
enum class ETentRounding { Nearest, Truncate };

// Which AVX2 members the passes run where ActiveIsa() is AVX2 and the sums fit in 32 bits: the
// fastest (the default; without a progress function short tents under the integer rule over 8-bit
// samples then take both passes at once in the direct form of TentBlurVector.h, and the fractional
// rule takes both passes in one sweep down bands of rows), or the AVX2 passes one after the other
// at every radius. Otherwise the scalar member runs, the reference the vector members must match
// bit for bit.
enum class ETentMembers { Best, Passes };

struct TentBlurJob {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;                  // 8, 16, 24, 32 or 64
    std::vector<const uint8_t*> sourceRows;  // storage rows, height entries
    std::vector<uint8_t*> targetRows;        // storage rows, height entries (may equal the source's)
    TentKernel kernel;
    bool renormalizeEdges = true;
    ETentRounding rounding = ETentRounding::Truncate;
    ProgressCallback progress = nullptr;
    void* progressContext = nullptr;
    double progressStart = 0.0;
    double progressEnd = 1.0;
    int32_t threads = 0;  // 0: the OpenMP maximum
    // Pixels per block of adjacent columns in the vertical pass (0: chosen by the layout). Any block
    // size gives the same result.
    int32_t columnBlock = 0;
    ETentMembers members = ETentMembers::Best;
};

// 1 when both passes ran to the end, 0 when the progress callback cancelled, -1 when a buffer could
// not be allocated or the job is malformed.
int32_t RunTentBlur(const TentBlurJob& job);
