// Colour arithmetic that the develop tests work their expected values out with, independently of
// the DNG colour subset: 3 x 3 products and inverses, and the Bradford adaptation between whites.
#pragma once

#include <array>

using Mat3 = std::array<std::array<double, 3>, 3>;

inline Mat3 Multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

inline std::array<double, 3> Apply(const Mat3& m, const std::array<double, 3>& v)
{
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

inline Mat3 Inverse(const Mat3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// The Bradford adaptation from the white (x1, y1) to the white (x2, y2).
inline Mat3 Bradford(double x1, double y1, double x2, double y2)
{
    const Mat3 cone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const std::array<double, 3> from = {x1 / y1, 1.0, (1.0 - x1 - y1) / y1};
    const std::array<double, 3> to = {x2 / y2, 1.0, (1.0 - x2 - y2) / y2};
    const std::array<double, 3> a = Apply(cone, from);
    const std::array<double, 3> b = Apply(cone, to);
    Mat3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[i][i] = b[i] / a[i];
    return Multiply(Inverse(cone), Multiply(scale, cone));
}

// The same to the D50 white of the profile connection space.
inline Mat3 BradfordToD50(double x, double y)
{
    return Bradford(x, y, 0.3457, 0.3585);
}
