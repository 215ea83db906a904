#include "imaging/develop/tone/WhiteBalanceMultipliers.h"

#include "imaging/develop/colour/ColorTemperature.h"

namespace {

// 255 - v on the low byte of v.
int32_t Complement(int32_t v)
{
    return 255 - (v & 0xFF);
}

int32_t Luminance(const int32_t c[3])
{
    const int32_t l = (306 * c[0] + 601 * c[1] + 117 * c[2]) >> 10;
    return l == 0 ? 1 : l;
}

}  // namespace

void ComputeWhiteBalanceMultipliers(int32_t temperature, int32_t tint, double& r, double& g, double& b,
                                    double strength)
{
    if (temperature == 0 && tint == 0) {
        r = g = b = 1.0;
        return;
    }
    int32_t colour[3] = {255, 255, 255};
    if (temperature > 0) {
        const uint32_t packed = CColorTemperature().TemperatureToRGB(temperature);
        for (int i = 0; i < 3; ++i)
            colour[i] = static_cast<int32_t>((packed >> (8 * i)) & 0xFF);
    }
    // |tint| in 32-bit integers (only its low byte and that of its half are used).
    const int32_t u = tint < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(tint)) : tint;
    int32_t tinted[3] = {255, 255, 255};
    if (tint > 0) {
        tinted[0] = Complement(u);
        tinted[2] = Complement(u);
    } else if (tint < 0) {
        tinted[0] = Complement(u / 2);
        tinted[1] = Complement(u);
    }
    const double lc = Luminance(colour);
    const double lt = Luminance(tinted);
    double* out[3] = {&r, &g, &b};
    for (int i = 0; i < 3; ++i)
        *out[i] = 1.0 / ((tinted[i] / lt * colour[i] / lc - 1.0) * strength + 1.0);
}
