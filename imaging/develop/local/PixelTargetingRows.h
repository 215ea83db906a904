// The two row passes of CPixelTargetingMask: the first pass, which weighs every pixel by its
// colour, tone and skin and limits it by its luminance, and the edge refinement, which reshapes
// the soft edges of a luminance mask along the image's edges. Both read tables made before they
// start and write only their own mask rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/DIBLock.h"

class CAdvancedColorProcessor;

// True when the flag the caller handed over is set.
inline bool IsTargetingCancelled(const std::atomic<uint8_t>* const* cancel)
{
    return cancel != nullptr && *cancel != nullptr && (*cancel)->load(std::memory_order_relaxed) != 0;
}

struct TargetingFirstPass {
    DIBRowPointerFunctor source;
    int32_t format = 0;  // 40, 296, 72, 48 or 80
    int32_t width = 0;
    int32_t height = 0;
    DIBRowPointerFunctor mask;

    // Hue, saturation and lightness are worked out when a hue-sector table or a skin table is
    // there.
    const int32_t* hueSectors = nullptr;  // 256 entries, with colour sectors
    const CAdvancedColorProcessor* wheel = nullptr;  // with the colour wheel
    bool wheelByTable = false;                      // the processor has its colour table
    const float* skinTable = nullptr;               // 256 entries, with skin
    int32_t skin = 0;
    const uint8_t* lumaCurve = nullptr;  // with UseLuma the limit per luminance, else the tone table's
    const int32_t* toneTable = nullptr;

    // The tone attenuation's factors for 8-bit pixels, by the sum of the largest and the smallest
    // channel and by (largest x 256 + smallest); a saturation factor is NaN where the saturation is
    // at least 0.5. Empty for 16-bit sources, which compute them pixel by pixel.
    std::vector<double> lightnessFactor;
    std::vector<double> saturationFactor;

    const std::atomic<uint8_t>* const* cancel = nullptr;
};

// The attenuation factors of one lightness or saturation value: 1 - 0.2 x 4.8^(1.04 - 2.6 v).
double TargetingAttenuation(double v);
// Fills the 8-bit factor tables of the pass; false when they cannot be had.
bool MakeTargetingAttenuationTables(TargetingFirstPass& pass);

// The first pass over every row; false when it was cancelled (or a row could not be reached).
bool RunTargetingFirstPass(const TargetingFirstPass& pass);

struct TargetingRefinement {
    DIBRowPointerFunctor source;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    DIBRowPointerFunctor mask;     // the first pass's mask, refined in place
    DIBRowPointerFunctor blurred;  // the mask blurred by the luma radius (8-bit grey)
    DIBRowPointerFunctor edges;    // the edge image (8-bit grey)
    const uint8_t* curve = nullptr;  // the second luma curve
    const std::atomic<uint8_t>* const* cancel = nullptr;
};

// The refinement over every row; false when a row could not be reached.
bool RunTargetingRefinement(const TargetingRefinement& pass);
