#include "imaging/develop/kernels/DenoiseNLMPlane.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/develop/kernels/DenoiseNLMRows.h"
#include "imaging/filters/framework/FilterMath.h"

const float kDenoiseDctBasis[3][5] = {
    {0.4472136f, 0.4472136f, 0.4472136f, 0.4472136f, 0.4472136f},
    {0.601501f, 0.37174803f, 0.0f, -0.37174803f, -0.601501f},
    {0.5116673f, -0.1954395f, -0.6324555f, -0.1954395f, 0.5116673f},
};

namespace {

constexpr int32_t kIndexMargin = 6;  // the index tables reach 6 samples beyond the plane

// Mirror about the edge sample (which is not repeated), then clamp into the axis.
int32_t MirrorIndex(int32_t i, int32_t n)
{
    if (i < 0)
        i = -i;
    else if (i >= n)
        i = 2 * n - i - 2;
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

size_t CellIndex(const NLMPlaneView& view, int32_t x, int32_t y)
{
    return static_cast<size_t>(y + kNLMGridMargin) * view.gridWidth + static_cast<size_t>(x + kNLMGridMargin);
}

// The similarity scale s and strength st of the pixel with first feature f0 and mask value m (1
// without a mask) after the tonal fade and the mask.
void PixelScale(const NLMPlaneView& view, float f0, const float* mask, int32_t x, float& s, float& st)
{
    s = view.sigma;
    st = view.strength;
    if (view.tonalRange > 0.0f) {
        const float kf = f0 * f0 * view.invT * 64.0f;
        if (kf > 256.5f) {
            s = 0.0f;
            st = 0.0f;
        } else if (kf >= 0.5f) {
            const int32_t k = RoundHalfEven(kf);
            if (k > 0) {
                s *= view.weights[k];
                st *= view.weights[k];
            }
        }
    }
    if (mask != nullptr && s > 0.0f) {
        const float m = mask[x];
        s *= m * m;
    }
}

// The distance scale for s > 0. A scale so small that its square underflows keeps only exact
// matches.
float DistanceScale(float s)
{
    float q = (1.0f / 6.0f) / (s * s);
    if (q > FLT_MAX)
        q = FLT_MAX;
    return q;
}

}  // namespace

void NLMFeatureCells(const NLMPlaneView& view, int32_t y, int32_t x0, int32_t x1)
{
    const float* patchRows[5];
    for (int32_t j = 0; j < 5; ++j)
        patchRows[j] = view.rows[y - 2 + j];
    for (int32_t x = x0; x < x1; ++x) {
        int32_t patchColumns[5];
        for (int32_t i = 0; i < 5; ++i)
            patchColumns[i] = view.columns[x - 2 + i];
        // Horizontal transforms of the five rows, then the vertical ones.
        float horizontal[3][5];
        for (int32_t h = 0; h < 3; ++h)
            for (int32_t j = 0; j < 5; ++j) {
                float s = 0.0f;
                for (int32_t i = 0; i < 5; ++i)
                    s += kDenoiseDctBasis[h][i] * patchRows[j][patchColumns[i]];
                horizontal[h][j] = s;
            }
        const size_t at = CellIndex(view, x, y);
        for (int32_t k = 0; k < kNLMFeatures; ++k) {
            const int32_t h = kNLMFeatureBasis[k][0], v = kNLMFeatureBasis[k][1];
            float c = 0.0f;
            for (int32_t j = 0; j < 5; ++j)
                c += kDenoiseDctBasis[v][j] * horizontal[h][j];
            view.features[k][at] = 0.1f * c;
        }
    }
}

void NLMFilterPixels(const NLMPlaneView& view, const float* mask, int32_t y, int32_t x0, int32_t x1, float* out)
{
    const float* in = view.rows[y];
    for (int32_t x = x0; x < x1; ++x) {
        const float v = in[x];
        const size_t own = CellIndex(view, x, y);
        float s, st;
        PixelScale(view, view.features[0][own], mask, x, s, st);
        if (!(s > 0.0f)) {
            out[x] = v;
            continue;
        }
        const float q = DistanceScale(s);
        float W = 0.0f, S = 0.0f;
        for (int32_t o = 0; o < view.offsetCount; ++o) {
            const size_t other = own + view.offsetCell[o];
            float sum = 0.0f;
            for (int32_t k = 0; k < kNLMFeatures; ++k) {
                const float diff = view.features[k][own] - view.features[k][other];
                sum += diff * diff;
            }
            const float d = q * sum;
            if (!(d <= 4.0f))
                continue;
            const float w = view.weights[RoundHalfEven(64.0f * d)];
            W += w;
            S += w * view.rows[y + view.offsetY[o]][view.columns[x + view.offsetX[o]]];
        }
        out[x] = v + st * (S / W - v);
    }
}

bool NLMPixelScales(const NLMPlaneView& view, const float* mask, int32_t y, int32_t x0, float st[8], float q[8],
                    int32_t filtered[8])
{
    bool any = false;
    const size_t own = CellIndex(view, x0, y);
    for (int32_t i = 0; i < 8; ++i) {
        float s;
        PixelScale(view, view.features[0][own + i], mask, x0 + i, s, st[i]);
        filtered[i] = s > 0.0f ? -1 : 0;
        q[i] = s > 0.0f ? DistanceScale(s) : 0.0f;
        any = any || s > 0.0f;
    }
    return any;
}

bool DenoiseNLMPlane(int32_t width, int32_t height, const float* input, const float* mask, float* output, float sigma,
                     float strength, float tonalRange, CDenoiseProgress& progress)
{
    if (width < 13 || height < 13) {
        std::memcpy(output, input, sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(height));
        return true;
    }
    const bool vectorRows = ActiveIsa() == Isa::Avx2;

    NLMPlaneView view;
    view.width = width;
    view.height = height;
    std::vector<int32_t> columnTable(static_cast<size_t>(width) + 2 * kIndexMargin);
    std::vector<const float*> rowTable(static_cast<size_t>(height) + 2 * kIndexMargin);
    for (int32_t i = -kIndexMargin; i < width + kIndexMargin; ++i)
        columnTable[i + kIndexMargin] = MirrorIndex(i, width);
    for (int32_t i = -kIndexMargin; i < height + kIndexMargin; ++i)
        rowTable[i + kIndexMargin] = input + static_cast<size_t>(MirrorIndex(i, height)) * width;
    view.columns = columnTable.data() + kIndexMargin;
    view.rows = rowTable.data() + kIndexMargin;

    // Feature grid: cells (x, y) for x, y from -4 to size + 3, one plane per feature.
    view.gridWidth = width + 2 * kNLMGridMargin;
    const int32_t gridHeight = height + 2 * kNLMGridMargin;
    const size_t gridCells = static_cast<size_t>(view.gridWidth) * gridHeight;
    std::vector<float> grid(gridCells * kNLMFeatures);
    for (int32_t k = 0; k < kNLMFeatures; ++k)
        view.features[k] = grid.data() + gridCells * k;

    progress.NextStage(0.2);
    {
        RunDenoiseRows(progress, gridHeight, [&](int32_t gy) {
            const int32_t y = gy - kNLMGridMargin;
            if (vectorRows)
                NLMFeatureRowAvx2(view, y);
            else
                NLMFeatureCells(view, y, -kNLMGridMargin, width + kNLMGridMargin);
        });
    }

    for (int32_t k = 0; k < kNLMWeights; ++k)
        view.weights[k] = static_cast<float>(std::exp(-k / 64.0));
    view.sigma = sigma;
    view.strength = strength;
    view.tonalRange = tonalRange;
    view.invT = 1.0f / (2.0f * tonalRange * tonalRange);

    // The search disc: offsets within radius 4, centre included.
    for (int32_t dy = -4; dy <= 4; ++dy)
        for (int32_t dx = -4; dx <= 4; ++dx)
            if (dx * dx + dy * dy <= 16) {
                view.offsetX[view.offsetCount] = dx;
                view.offsetY[view.offsetCount] = dy;
                view.offsetCell[view.offsetCount] = dy * view.gridWidth + dx;
                ++view.offsetCount;
            }

    progress.NextStage(0.8);
    {
        RunDenoiseRows(progress, height, [&](int32_t y) {
            float* out = output + static_cast<size_t>(y) * width;
            const float* maskRow = mask != nullptr ? mask + static_cast<size_t>(y) * width : nullptr;
            if (vectorRows)
                NLMFilterRowAvx2(view, maskRow, y, out);
            else
                NLMFilterPixels(view, maskRow, y, 0, width, out);
        });
    }
    return !progress.IsCancelled();
}
