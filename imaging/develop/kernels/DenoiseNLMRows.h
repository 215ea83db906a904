// The row members of DenoiseNLMPlane (DenoiseNLMPlane.cpp runs them): the feature rows and the
// filter rows one sample at a time, and eight samples at a time with AVX2 over the columns whose
// reads need no mirroring. The vector members repeat the one-sample operations in the same order
// and precision, so they give the same bits; the one-sample members are the reference.
#pragma once

#include <cstdint>

constexpr int32_t kNLMFeatures = 6;
constexpr int32_t kNLMGridMargin = 4;  // the feature grid reaches 4 cells beyond the plane
constexpr int32_t kNLMWeights = 257;
constexpr int32_t kNLMMaxOffsets = 49;
// The (horizontal, vertical) DCT basis pairs of the six features, in their stored order.
constexpr int32_t kNLMFeatureBasis[kNLMFeatures][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}};

// One plane being filtered and its feature grid. The grid holds one plane per feature, each
// gridWidth x (height + 8) cells; cell (x, y), for x and y from -4, is at (y + 4) gridWidth + x + 4.
struct NLMPlaneView {
    int32_t width = 0;
    int32_t height = 0;
    const float* const* rows = nullptr;  // rows[-6 .. height + 5]: starts of the mirrored rows
    const int32_t* columns = nullptr;    // columns[-6 .. width + 5]: the mirrored columns
    int32_t gridWidth = 0;
    float* features[kNLMFeatures] = {};

    float sigma = 0.0f;
    float strength = 0.0f;
    float tonalRange = 0.0f;
    float invT = 0.0f;  // 1 / (2 tonalRange^2)
    float weights[kNLMWeights] = {};
    // The search disc (radius 4, centre included) in scan order; its cells as index steps too.
    int32_t offsetCount = 0;
    int32_t offsetX[kNLMMaxOffsets] = {};
    int32_t offsetY[kNLMMaxOffsets] = {};
    int32_t offsetCell[kNLMMaxOffsets] = {};
};

// Cells x0 <= x < x1 (within -4 .. width + 3) of grid row y (within -4 .. height + 3).
void NLMFeatureCells(const NLMPlaneView& view, int32_t y, int32_t x0, int32_t x1);
// Pixels x0 <= x < x1 of row y into out[x]; mask is the row's mask or null.
void NLMFilterPixels(const NLMPlaneView& view, const float* mask, int32_t y, int32_t x0, int32_t x1, float* out);
// The per-pixel part of the filter for pixels x0 .. x0 + 7 of row y: the strength st, the distance
// scale q and whether the pixel is filtered at all (all ones) or copied (zero). True when any is
// filtered.
bool NLMPixelScales(const NLMPlaneView& view, const float* mask, int32_t y, int32_t x0, float st[8], float q[8],
                    int32_t filtered[8]);

// Whole rows with AVX2; only where ActiveIsa() == Isa::Avx2 (FilterMath.h).
void NLMFeatureRowAvx2(const NLMPlaneView& view, int32_t y);
void NLMFilterRowAvx2(const NLMPlaneView& view, const float* mask, int32_t y, float* out);
