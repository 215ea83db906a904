// The vector members of CResample's row passes (ResampleRows.cpp chooses them): the same outputs
// as the scalar members, bit for bit, with the channels or the columns of a block in vector lanes.
// Integer sums are exact in any order; single-precision sums keep the scalar members' order per
// channel (one lane per channel, the contributors in list order), so no result changes.
#pragma once

#include <cstdint>

#include "imaging/filters/resample/Resample.h"

// Both run only where ActiveIsa() == Isa::Avx2 (FilterMath.h).

// The horizontal pass at 24 and 32 bits and on the 64-bit float path; false (nothing written) for
// any other bit count, which the scalar members serve.
// planFirst, planOffset and planWeights are a ResampleColumnPlan's arrays from these lists on, or
// null (every list summed from itself).
bool ResampleColumnsHorizontalVector(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                                     const ResampleContributorList* lists, int32_t columns, int32_t firstSourceRow,
                                     int32_t lastSourceRow, bool floatPath, const int32_t* planFirst,
                                     const int32_t* planOffset, const int16_t* planWeights);

// The vertical pass at 8, 24 and 32 bits and on the 64-bit float path, all columns of the block
// in the lanes at once; false (nothing written) for any other bit count.
bool ResampleColumnsVerticalVector(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                                   int32_t columns, const ResampleContributorList* rowLists, int32_t firstTargetRow,
                                   int32_t lastTargetRow, bool floatPath);
