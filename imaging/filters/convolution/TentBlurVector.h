// The AVX2 member of the tent blur's line filter: eight lanes at a time in 32-bit integer or
// single-precision vectors, every operation the one the scalar pass performs on that lane, so a
// lane's result is bit for bit the scalar one. Lanes left over after the last group of eight, and
// the outputs whose edge taps are renormalised, take the same steps one lane at a time.
//
// Short tents under the fractional rule (half-widths up to 3) run over blocks of eight outputs
// with each lane's running sums in registers, every sample of a block converted once.
//
// Runs only where ActiveIsa() == Isa::Avx2 (FilterMath.h), and under the integer rule only where
// TentSumsFitIn32Bits() says the running sums cannot leave 32 bits.
#pragma once

#include <cstdint>

#include "imaging/filters/convolution/TentBlur.h"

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
    // Bytes added to every entry of in and out, so that a strip of columns can be addressed
    // through the tables of whole rows.
    size_t offset = 0;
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

// Under the fractional rule a set's lines may also be filtered in spans of outputs, one after the
// other from output 0 (which sets the sums) to the last, each going on from the sums the one
// before left; together they give what FilterTentLanesAvx2 gives. A span's outputs read the
// positions up to n past them (clamped to the line). The outputs that run in blocks of eight (none
// where the tent is too long or the lanes fewer than eight) are found once per set:
struct TentWindowBlocks {
    int32_t first = 0;
    int32_t end = 0;  // first + a multiple of eight
};
TentWindowBlocks FindWindowBlocks(const TentLaneSet& set, const TentKernel& kernel);
void FilterFractionalSpanAvx2(const TentLaneSet& set, const TentKernel& kernel, ETentRounding rounding,
                              const TentLaneSums& sums, const TentWindowBlocks& windows, int32_t from, int32_t to);

// The integer rule's direct form for short tents over 8-bit samples: each output is
// (sum of (n - |j|) x[k + j] over |j| < n, plus W / 2) / W, the same integer the running sums give;
// outputs whose taps leave the line take the renormalised formula (the taps inside the line only,
// divided by W less the weight left out, plus half of that). Both passes run at once over bands of
// rows: the column sums of a target row go into a line buffer, the row sums of that line into the
// target, sixteen 16-bit sums at a time, the quotient by a multiply-high and shift that the plan
// has checked against the division for every sum that can occur.
constexpr int32_t kTentDirectMaxHalfWidth = 4;

struct TentDirectPlan {
    int32_t n = 0;
    int32_t elements = 1;
    bool renormalize = true;
    uint16_t magic = 0;
    int32_t shift = 0;
    // Weights of the repeated first and last samples of each output (0 without renormalisation):
    // rows first (height entries), then pixels along a row (width entries).
    const int64_t* rowStart = nullptr;
    const int64_t* rowEnd = nullptr;
    const int64_t* pixelStart = nullptr;
    const int64_t* pixelEnd = nullptr;
};

// Fills n, elements, renormalize, magic and shift; false when the tent is too long for the direct
// form or no multiply-high and shift divides exactly.
bool MakeTentDirectPlan(const TentKernel& kernel, bool renormalize, int32_t elements, TentDirectPlan& plan);

// Bytes of the line buffer a thread needs for rows of `width` pixels.
uint64_t TentDirectBufferBytes(int32_t width, const TentDirectPlan& plan);

// Target rows y0 .. y1 - 1 of a W x H image; the source and target rows must not share memory.
void FilterTentDirectRowsAvx2(const uint8_t* const* sourceRows, uint8_t* const* targetRows, int32_t W, int32_t H,
                              const TentDirectPlan& plan, int32_t y0, int32_t y1, uint8_t* buffer);
