#include "imaging/develop/local/HueWeightTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBoundaries[8] = {0.0f, 47.0f, 80.0f, 143.0f, 195.0f, 235.0f, 280.0f, 327.0f};
constexpr float kE = 2.7182817f;

}  // namespace

void BuildHueWeightTable(const float* weights, float* out)
{
    // Nine plateaus: sector 0 below 0 degrees, sectors 1 to 7, sector 0 again up to 360. Each is
    // flat 10 degrees inside its sector's boundaries and falls off outside as e^(-0.005 d^2).
    float low[9];
    float high[9];
    low[0] = -33.0f;
    high[0] = -10.0f;
    for (int k = 1; k < 8; ++k) {
        low[k] = kBoundaries[k - 1] + 10.0f;
        high[k] = kBoundaries[k] - 10.0f;
    }
    low[8] = 337.0f;
    high[8] = 360.0f;
    for (int plateau = 0; plateau < 9; ++plateau) {
        const float w = weights[plateau % 8];
        for (int i = 0; i < 256; ++i) {
            const float h = static_cast<float>(i) * 1.40625f;
            float g = 1.0f;
            if (h < low[plateau] || h > high[plateau]) {
                const float d = h < low[plateau] ? low[plateau] - h : h - high[plateau];
                g = std::pow(kE, -0.005f * (d * d));
            }
            const float value = w * g;
            out[i] = plateau == 0 ? value : out[i] + value;
        }
    }
    // Between the two weights that meet at the nearest boundary (no wrap at 360 degrees; a tie
    // keeps the earlier boundary).
    for (int i = 0; i < 256; ++i) {
        const float h = static_cast<float>(i) * 1.40625f;
        int nearest = 0;
        float best = h;
        for (int j = 1; j < 8; ++j) {
            const float d = std::fabs(h - kBoundaries[j]);
            if (d < best) {
                best = d;
                nearest = j;
            }
        }
        const float a = weights[nearest];
        const float b = weights[(nearest + 1) % 8];
        out[i] = std::clamp(out[i], std::min(a, b), std::max(a, b));
    }
}
