// The AVX2 member of the tent blur's line filter: eight lanes at a time in 32-bit integer or
// single-precision vectors, every operation the one the scalar pass performs on that lane, so a
// lane's result is bit for bit the scalar one. Lanes left over after the last group of eight, and
// the outputs whose edge taps are renormalised, take the same steps one lane at a time.
//
// Runs only where CpuSupportsAvx2() (FilterMath.h), and under the integer rule only where
// TentSumsFitIn32Bits() says the running sums cannot leave 32 bits.
#pragma once

#include <cstdint>

#include "imaging/filters/TentBlur.h"

// A set of lines filtered together: position p (0 .. length - 1) of every lane starts at in[p]
// (samples of `sampleBytes` bytes, lanes of them side by side), output k goes to out[k]. Nothing
// is written before every position that a later output reads has been read, as long as in and out
// do not address the same memory.
struct TentLaneSet {
    int32_t lanes = 0;
    int32_t length = 0;
    int32_t sampleBytes = 1;  // 1 or 2
    const uint8_t* const* in = nullptr;
    uint8_t* const* out = nullptr;
    // Weights of the repeated first and last samples taken off output k (0 without
    // renormalisation), length entries each.
    const int64_t* edgeStart = nullptr;
    const int64_t* edgeEnd = nullptr;
};

// The running sums of every lane, lanes entries each: S and D as 32-bit integers under the
// integer rule, as floats under the fractional rule (one pair is used).
struct TentLaneSums {
    int32_t* integerS = nullptr;
    int32_t* integerD = nullptr;
    float* floatS = nullptr;
    float* floatD = nullptr;
};

// Whether S (at most the largest sample times W plus W / 2) and D stay inside 32 bits.
bool TentSumsFitIn32Bits(const TentKernel& kernel, int32_t sampleBytes);

void FilterTentLanesAvx2(const TentLaneSet& set, const TentKernel& kernel, ETentRounding rounding,
                         const TentLaneSums& sums);
