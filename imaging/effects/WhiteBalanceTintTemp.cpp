// The temperature-tint gains.
#include "imaging/effects/WhiteBalanceTintTemp.h"

#include <cstdint>
#include <cstdlib>

#include "imaging/develop/ColorTemperature.h"

namespace {

// Offsets beyond [-1, 1] would push the tint below 155 and the Kelvin curve past its table.
float HoldOffset(float v)
{
    if (!(v >= -1.0f))
        return -1.0f;
    return v > 1.0f ? 1.0f : v;
}

// (306 R + 601 G + 117 B) >> 10 of 8-bit channels; 1 instead of 0 so that it can divide.
int32_t IntegerLuma(int32_t r, int32_t g, int32_t b)
{
    const int32_t y = (306 * r + 601 * g + 117 * b) >> 10;
    return y == 0 ? 1 : y;
}

}  // namespace

WhiteBalanceGains CWhiteBalanceTintTemp::TempTintToChannelGains(float temperatureOffset, float tintOffset)
{
    if (temperatureOffset == 0.0f && tintOffset == 0.0f)
        return WhiteBalanceGains{1.0f, 1.0f, 1.0f};
    const float t = HoldOffset(temperatureOffset);
    const float n = HoldOffset(tintOffset);

    // Quadratic above the neutral 4990 K (up to 50000 K), linear below it (down to 1920 K).
    const int32_t kelvin =
        t > 0.0f ? 4990 - static_cast<int32_t>(-45010.0f * (t * t)) : 4990 - static_cast<int32_t>(-3070.0f * t);
    const uint32_t packed = CColorTemperature().TemperatureToRGB(kelvin);
    const int32_t tr = static_cast<int32_t>(packed & 0xFF);
    const int32_t tg = static_cast<int32_t>((packed >> 8) & 0xFF);
    const int32_t tb = static_cast<int32_t>((packed >> 16) & 0xFF);
    const int32_t yt = IntegerLuma(tr, tg, tb);

    // Positive tints take red and blue away (green cast), negative ones green (magenta cast).
    const int32_t m = static_cast<int32_t>(100.0f * n);
    const int32_t k = std::abs(m);
    int32_t nr = 255, ng = 255, nb = 255;
    if (m > 0) {
        nr = 255 - k;
        nb = 255 - k;
    } else if (m < 0) {
        nr = 255 - k / 2;
        ng = 255 - k;
    }
    const int32_t yn = IntegerLuma(nr, ng, nb);

    const double invN = 1.0 / yn;
    const double invT = 1.0 / yt;
    return WhiteBalanceGains{static_cast<float>((nr * invN) * (tr * invT)),
                             static_cast<float>((ng * invN) * (tg * invT)),
                             static_cast<float>((nb * invN) * (tb * invT))};
}
