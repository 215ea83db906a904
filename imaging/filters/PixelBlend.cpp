#include "imaging/filters/PixelBlend.h"

namespace {

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(static_cast<int>(value * 255.0f + 0.5f));
}

}  // namespace

void HSLToRGB8(float hue, float saturation, float lightness, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    if (saturation == 0.0f || hue == -1.0f) {
        *red = *green = *blue = ToByte(lightness);
        return;
    }
    float m2 = lightness <= 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    float m1 = 2.0f * lightness - m2;
    int sector = static_cast<int>(6.0f * hue);
    float f = (6.0f * hue - static_cast<float>(sector)) * (m2 - m1);
    float r, g, b;
    switch (sector) {
    case 1: r = m2 - f; g = m2; b = m1; break;
    case 2: r = m1; g = m2; b = m1 + f; break;
    case 3: r = m1; g = m2 - f; b = m2; break;
    case 4: r = m1 + f; g = m1; b = m2; break;
    case 5: r = m2; g = m1; b = m2 - f; break;
    default: r = m2; g = m1 + f; b = m1; break;
    }
    *red = ToByte(r);
    *green = ToByte(g);
    *blue = ToByte(b);
}
