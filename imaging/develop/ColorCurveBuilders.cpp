#include "imaging/develop/ColorCurveBuilders.h"

#include <cmath>

namespace {
// pi rounded to single precision (3.1415927410125732 as a double).
constexpr double kSinglePrecisionPi = static_cast<double>(3.14159265358979323846f);
}

double CosineInterpolate(double a, double b, double t)
{
    const double w = (1.0 - std::cos(t * kSinglePrecisionPi)) / 2.0;
    return (1.0 - w) * a + w * b;
}
