// Textbook HSL in double precision for the tests' expected values: channels, saturation and
// lightness 0 .. 1, hue in turns, -1 for a grey.
#pragma once

#include <algorithm>

inline void HslOf(double r, double g, double b, double* h, double* s, double* l)
{
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    *l = (hi + lo) / 2;
    if (hi == lo) {
        *h = -1;
        *s = 0;
        return;
    }
    const double d = hi - lo;
    *s = *l <= 0.5 ? d / (hi + lo) : d / (2 - hi - lo);
    double hue;
    if (hi == r)
        hue = (g - b) / d;
    else if (hi == g)
        hue = 2 + (b - r) / d;
    else
        hue = 4 + (r - g) / d;
    hue /= 6;
    if (hue < 0)
        hue += 1;
    *h = hue;
}

inline double HueChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

inline void RgbOf(double h, double s, double l, double rgb[3])
{
    if (s == 0 || h == -1) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    rgb[0] = HueChannel(p, q, h + 1.0 / 3);
    rgb[1] = HueChannel(p, q, h);
    rgb[2] = HueChannel(p, q, h - 1.0 / 3);
}
