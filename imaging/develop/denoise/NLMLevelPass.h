// One non-local-means pass over one grey image (8 or 16 bits per sample), in place: the pass of
// the pyramid noise reducer at every scale. For every offset of a half-disc search window it
// measures the patch distance (sum of squared differences over the (2r + 1)^2 patch clipped to the
// image, the partner sample clamped to the image), accepts the pairs whose distance is below the
// threshold, and lets both partners of an accepted pair add the other's value to their estimates,
// pixel by pixel or, for r > 1 in block mode, for every pixel of the (2r - 1)^2 block around the
// accepted centre. Each pixel then moves from its value toward the rounded mean of its estimates
// and itself by a factor read from a tone table.
//
// The work is split into tiles of own pixels, each of which runs every offset over its own
// distances, flags and estimates (a thread's cache holds them) before its estimates are added into
// the image-wide sums; the result depends neither on the tiles nor on the thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"

struct NLMOffset {
    int32_t dx;
    int32_t dy;
};

// The offsets (dx, dy) with dy < 0, or dy = 0 and dx < 0, whose length (in float) does not exceed
// s, for dy ascending and then dx ascending.
std::vector<NLMOffset> NLMSearchOffsets(float s);

// Entry i of the move factors: toneCurve 0 falls from 1.5 x detail at black to 0.6 x detail at
// white; any other value peaks in the middle of the range; both capped at 1.
void FillNLMToneTable(float detail, int32_t toneCurve, float table[256]);

// The acceptance threshold: trunc(h x K x (2r + 1)^2 + 0.5) with K 2040 for 8-bit samples and
// 524280 for 16-bit ones (whose squared differences are shifted right by 8).
uint32_t NLMThreshold(float h, int32_t r, bool sixteenBit);

// The tile size of the passes that follow (0 for the built-in 128 x 64), for tests that make
// tiles smaller than the search window.
void SetNLMTileSizeForTesting(int32_t width, int32_t height);

// The pass on an 8-bit (16-bit) grey image. centreStep spaces the block centres in block mode.
// False when the callback cancelled (the image then holds partial results), when the image has
// another bit count or cannot be read, or when the working storage cannot be had.
bool NLMLevelPass8(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
                   int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                   void* context, double start, double end);
bool NLMLevelPass16(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
                    int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                    void* context, double start, double end);
