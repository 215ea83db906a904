#include "core/ToneCurveSpline.h"

#include <cmath>

namespace {
// pi rounded to single precision (3.1415927410125732 as a double).
constexpr double kSinglePrecisionPi = static_cast<double>(3.14159265358979323846f);
}  // namespace

double Lerp(double a, double b, double t)
{
    return (1.0 - t) * a + t * b;
}

double CosineInterpolate(double a, double b, double t)
{
    const double w = (1.0 - std::cos(t * kSinglePrecisionPi)) / 2.0;
    return (1.0 - w) * a + w * b;
}

void CToneCurveSpline::SetPoints(const int32_t* points, int32_t n)
{
    if (n < 0)
        n = 0;
    if (n > kMaxPoints)
        n = kMaxPoints;
    for (int32_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(points[2 * i]);
        y[i] = static_cast<double>(points[2 * i + 1]);
    }
    count = n;
}

void CToneCurveSpline::Prepare()
{
    if (mode == kCosine)
        return;
    const int32_t n = count;
    if (n < 2)
        return;

    for (int32_t i = 0; i <= n - 2; ++i)
        h[i] = x[i + 1] - x[i];

    l[0] = 1.0;
    mu[0] = 0.0;
    z[0] = 0.0;
    for (int32_t i = 1; i <= n - 2; ++i) {
        alpha[i] = 3.0 * (y[i + 1] - y[i]) / h[i] - 3.0 * (y[i] - y[i - 1]) / h[i - 1];
        l[i] = 2.0 * (x[i + 1] - x[i - 1]) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
    }
    l[n - 1] = 1.0;
    z[n - 1] = 0.0;
    c[n - 1] = 0.0;

    for (int32_t j = n - 2; j >= 0; --j) {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (y[j + 1] - y[j]) / h[j] - h[j] * (c[j + 1] + 2.0 * c[j]) / 3.0;
        d[j] = (c[j + 1] - c[j]) / (3.0 * h[j]);
    }
}

double CToneCurveSpline::Evaluate(double v) const
{
    const int32_t n = count;
    if (n < 2)
        return 0.0;

    // An interior point belongs to the segment that starts there, the last point to the last
    // segment.
    int32_t segment = -1;
    if (v == x[0]) {
        segment = 0;
    } else {
        for (int32_t i = 0; i <= n - 2; ++i) {
            if ((x[i] <= v && v < x[i + 1]) || v == x[i + 1])
                segment = i;
        }
    }
    if (segment < 0)
        return 0.0;

    const int32_t i = segment;
    if (mode == kLinear)
        return Lerp(y[i], y[i + 1], (v - x[i]) / (x[i + 1] - x[i]));
    if (mode == kCosine)
        return CosineInterpolate(y[i], y[i + 1], (v - x[i]) / (x[i + 1] - x[i]));
    const double dx = v - x[i];
    return y[i] + b[i] * dx + c[i] * (dx * dx) + d[i] * (dx * dx * dx);
}

void CToneCurveSpline::BuildTable(int32_t* table, double scale, double xFrom, double xTo, double offset,
                                  int32_t n) const
{
    BuildTableRange(table, scale, xFrom, xTo, offset, n, 0, n);
}

void CToneCurveSpline::BuildTableRange(int32_t* table, double scale, double xFrom, double xTo, double offset,
                                       int32_t n, int32_t first, int32_t last) const
{
    if (n < 1)
        return;
    if (first < 0)
        first = 0;
    if (last > n)
        last = n;
    const double step = (xTo - xFrom) / n;
    for (int32_t k = first; k < last; ++k) {
        double v = xFrom + k * step;
        if (count > 0) {
            if (v < x[0])
                v = x[0];
            else if (v > x[count - 1])
                v = x[count - 1];
        }
        const double e = n - (Evaluate(v) - offset) / scale * n;
        table[k] = static_cast<int32_t>(e + 0.5);
    }
}
