/*
 * Smooths one image plane by averaging pixels whose surroundings look alike, a non-local means
 * filter. A first parallel pass condenses the 5 x 5 patch around every position into six DCT
 * features and stores them in a grid that reaches past the borders. A second pass compares each
 * pixel's features with those in a disc around it and blends the pixel toward the weighted mean of
 * the matching samples. The second pass reads grid cells of neighbouring rows, so the grid has to
 * be complete before it starts.
 */
#include "imaging/develop/DenoiseNLMPlane.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/filters/FilterMath.h"

// The first three vectors of the orthonormal 5-point DCT. Rows 1 and 2 sum to zero, so a flat
// patch contributes to row 0 alone.
const float kDenoiseDctBasis[3][5] = {
    {0.4472136f, 0.4472136f, 0.4472136f, 0.4472136f, 0.4472136f},
    {0.601501f, 0.37174803f, 0.0f, -0.37174803f, -0.601501f},
    {0.5116673f, -0.1954395f, -0.6324555f, -0.1954395f, 0.5116673f},
};

namespace {

constexpr int32_t kFeatures = 6;
// Equal to the search radius. The index margin adds the patch radius: 4 + 2 = 6. A larger disc or
// patch needs larger margins, or the lookups leave the tables.
constexpr int32_t kGridMargin = 4;   // the feature grid reaches 4 cells beyond the plane
constexpr int32_t kIndexMargin = 6;  // the index tables 6 samples
// Distances 0 to 4 in steps of 1/64 with both ends included: 4 * 64 + 1 entries.
constexpr int32_t kWeights = 257;

// Mirror about the edge sample (which is not repeated), then clamp into the axis.
int32_t MirrorIndex(int32_t i, int32_t n)
{
    // With n = 13, -2 becomes 2 and 14 becomes 2 * 13 - 14 - 2 = 10.
    if (i < 0)
        i = -i;
    else if (i >= n)
        i = 2 * n - i - 2;
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

// The (horizontal, vertical) basis pairs of the six features, in their stored order.
constexpr int32_t kFeatureBasis[kFeatures][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}};

}  // namespace

// Returns false after a cancel, and output may then hold rows that were not written. The averages
// read neighbours from input while output is being filled, so the two must not overlap. A null
// mask means full effect everywhere.
bool DenoiseNLMPlane(int32_t width, int32_t height, const float* input, const float* mask, float* output, float sigma,
                     float strength, float tonalRange, CDenoiseProgress& progress)
{
    // Smaller planes are copied and count as success. From 13 samples up, an index 6 beyond either
    // edge mirrors to a place inside the axis.
    if (width < 13 || height < 13) {
        std::memcpy(output, input, sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(height));
        return true;
    }

    std::vector<int32_t> columnTable(static_cast<size_t>(width) + 2 * kIndexMargin);
    std::vector<const float*> rowTable(static_cast<size_t>(height) + 2 * kIndexMargin);
    for (int32_t i = -kIndexMargin; i < width + kIndexMargin; ++i)
        columnTable[i + kIndexMargin] = MirrorIndex(i, width);
    for (int32_t i = -kIndexMargin; i < height + kIndexMargin; ++i)
        rowTable[i + kIndexMargin] = input + static_cast<size_t>(MirrorIndex(i, height)) * width;
    // Shifted past the margin so that indices from -6 to size + 5 can be used directly.
    const int32_t* columns = columnTable.data() + kIndexMargin;
    const float* const* rows = rowTable.data() + kIndexMargin;

    // Feature grid: cell (x, y) for x, y from -4 to size + 3.
    const int32_t gridWidth = width + 2 * kGridMargin;
    const int32_t gridHeight = height + 2 * kGridMargin;
    std::vector<float> grid(static_cast<size_t>(gridWidth) * gridHeight * kFeatures);
    auto cell = [&](int32_t x, int32_t y) -> float* {
        return grid.data() + (static_cast<size_t>(y + kGridMargin) * gridWidth + (x + kGridMargin)) * kFeatures;
    };

    progress.NextStage(0.2);
    {
        CDenoiseRowCounter counter(progress, gridHeight);
#pragma omp parallel for schedule(static)
        for (int32_t gy = 0; gy < gridHeight; ++gy) {
            // An OpenMP loop cannot be left with break, so the remaining rows are skipped one by
            // one.
            if (progress.IsCancelled())
                continue;
            const int32_t y = gy - kGridMargin;
            const float* patchRows[5];
            for (int32_t j = 0; j < 5; ++j)
                patchRows[j] = rows[y - 2 + j];
            for (int32_t x = -kGridMargin; x < width + kGridMargin; ++x) {
                int32_t patchColumns[5];
                for (int32_t i = 0; i < 5; ++i)
                    patchColumns[i] = columns[x - 2 + i];
                // Horizontal transforms of the five rows, then the vertical ones.
                float horizontal[3][5];
                for (int32_t h = 0; h < 3; ++h)
                    for (int32_t j = 0; j < 5; ++j) {
                        float s = 0.0f;
                        for (int32_t i = 0; i < 5; ++i)
                            s += kDenoiseDctBasis[h][i] * patchRows[j][patchColumns[i]];
                        horizontal[h][j] = s;
                    }
                float* f = cell(x, y);
                for (int32_t k = 0; k < kFeatures; ++k) {
                    const int32_t h = kFeatureBasis[k][0], v = kFeatureBasis[k][1];
                    float c = 0.0f;
                    for (int32_t j = 0; j < 5; ++j)
                        c += kDenoiseDctBasis[v][j] * horizontal[h][j];
                    // Feature 0 becomes half the patch mean: a flat patch of 100 gives 500 after
                    // both transforms and 50 here. The tonal damping below relies on this feature
                    // being first.
                    f[k] = 0.1f * c;
                }
            }
            counter.RowDone();
        }
    }

    float weights[kWeights];
    for (int32_t k = 0; k < kWeights; ++k)
        weights[k] = static_cast<float>(std::exp(-k / 64.0));
    // Infinite for a tonalRange of 0, but it is used only behind the test for a positive range.
    const float invT = 1.0f / (2.0f * tonalRange * tonalRange);

    // The search disc: offsets within radius 4, centre included.
    int32_t offsetCount = 0;
    // Sized for the full 9 x 9 square; the disc fills 49 entries.
    int32_t offsetX[81], offsetY[81];
    for (int32_t dy = -4; dy <= 4; ++dy)
        for (int32_t dx = -4; dx <= 4; ++dx)
            if (dx * dx + dy * dy <= 16) {
                offsetX[offsetCount] = dx;
                offsetY[offsetCount] = dy;
                ++offsetCount;
            }

    progress.NextStage(0.8);
    {
        CDenoiseRowCounter counter(progress, height);
#pragma omp parallel for schedule(static)
        for (int32_t y = 0; y < height; ++y) {
            if (progress.IsCancelled())
                continue;
            const float* in = input + static_cast<size_t>(y) * width;
            float* out = output + static_cast<size_t>(y) * width;
            const float* maskRow = mask != nullptr ? mask + static_cast<size_t>(y) * width : nullptr;
            for (int32_t x = 0; x < width; ++x) {
                const float v = in[x];
                const float* own = cell(x, y);
                float s = sigma, st = strength;
                if (tonalRange > 0.0f) {
                    // Brighter patches are filtered less, by exp(-f * f / (2 * tonalRange *
                    // tonalRange)) for feature 0 = f. With tonalRange 10 and a flat patch of 20, f
                    // is 10, kf is 32 and both sigma and strength shrink to 0.61 of their value.
                    const float kf = own[0] * own[0] * invT * 64.0f;
                    // 256.5 itself still rounds to the even 256, the last table entry; anything
                    // above would index past it.
                    if (kf > 256.5f) {
                        s = 0.0f;
                        st = 0.0f;
                    } else if (kf >= 0.5f) {
                        const int32_t k = RoundHalfEven(kf);
                        if (k > 0) {
                            s *= weights[k];
                            st *= weights[k];
                        }
                    }
                }
                if (maskRow != nullptr && s > 0.0f) {
                    const float m = maskRow[x];
                    s *= m * m;
                }
                if (!(s > 0.0f)) {
                    out[x] = v;
                    continue;
                }
                // A scale so small that its square underflows keeps only exact matches.
                float q = (1.0f / 6.0f) / (s * s);
                // An infinite q times the zero distance of the centre would be NaN and drop the
                // centre itself.
                if (q > FLT_MAX)
                    q = FLT_MAX;
                float W = 0.0f, S = 0.0f;
                for (int32_t o = 0; o < offsetCount; ++o) {
                    const int32_t dx = offsetX[o], dy = offsetY[o];
                    const float* other = cell(x + dx, y + dy);
                    float sum = 0.0f;
                    for (int32_t k = 0; k < kFeatures; ++k) {
                        const float diff = own[k] - other[k];
                        sum += diff * diff;
                    }
                    const float d = q * sum;
                    // Beyond 4 the weight would be under exp(-4) = 0.018 and the table ends. The
                    // negated test also rejects NaN.
                    if (!(d <= 4.0f))
                        continue;
                    const float w = weights[RoundHalfEven(64.0f * d)];
                    W += w;
                    S += w * rows[y + dy][columns[x + dx]];
                }
                // For finite features the centre has distance 0 and weight 1, so W is at least 1.
                // Strength 0 keeps the pixel and 1 replaces it with the mean.
                out[x] = v + st * (S / W - v);
            }
            counter.RowDone();
        }
    }
    return !progress.IsCancelled();
}
