// Curve helpers of the develop restoration filters.
#pragma once

// Cosine interpolation between a and b: (1 - w) a + w b with w = (1 - cos(t pi)) / 2. pi is the
// single-precision constant widened to double, so results match the tables built elsewhere with
// that value.
double CosineInterpolate(double a, double b, double t);
