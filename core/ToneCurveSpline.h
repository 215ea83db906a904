// CToneCurveSpline: a curve through up to 256 control points, sampled into integer lookup tables
// by the develop code's tone curves.
//
// Mode 0 joins the points with straight segments, mode 1 with cosine segments, any other mode
// (the develop code uses 2) with a natural cubic spline. The object is plain and lives on its
// user's stack.
#pragma once

#include <cstdint>

class CToneCurveSpline {
public:
    static constexpr int kMaxPoints = 256;

    enum Mode : int32_t { kLinear = 0, kCosine = 1, kCubic = 2 };

    // Starts without points, in cubic mode.
    CToneCurveSpline() : count(0), mode(kCubic) {}

    // Copies n points given as interleaved integers x0, y0, x1, y1 ...; x must increase strictly.
    // n is at most 256 (more are ignored).
    void SetPoints(const int32_t* points, int32_t n);
    // Computes the cubic coefficients (nothing in cosine mode). Call after SetPoints.
    void Prepare();
    // The curve's value at v; 0 with fewer than two points or outside [x[0], x[n - 1]].
    double Evaluate(double v) const;
    // Samples n positions xFrom + k (xTo - xFrom) / n, held to the first and last control x, and
    // stores trunc(n - (value - offset) / scale * n + 0.5): the curve turned upside down into
    // 0..n units.
    void BuildTable(int32_t* table, double scale, double xFrom, double xTo, double offset, int32_t n) const;
    // Entries first .. last - 1 of that table, each the same as BuildTable makes it, so that one
    // table can be sampled in parts on several threads.
    void BuildTableRange(int32_t* table, double scale, double xFrom, double xTo, double offset, int32_t n,
                         int32_t first, int32_t last) const;

    void SetMode(int32_t value) { mode = value; }
    int32_t GetMode() const { return mode; }
    int32_t GetCount() const { return count; }

    double x[kMaxPoints];
    double y[kMaxPoints];
    double d[kMaxPoints];      // cubic coefficient of each segment
    double l[kMaxPoints];      // work arrays of the tridiagonal solve
    double mu[kMaxPoints];
    double z[kMaxPoints];
    double alpha[kMaxPoints];
    double b[kMaxPoints];      // linear coefficient of each segment
    double h[kMaxPoints];      // segment widths
    double c[kMaxPoints];      // quadratic coefficient (half the second derivative at the segment start)
    int32_t count;
    int32_t mode;
};

// (1 - t) a + t b.
double Lerp(double a, double b, double t);

// Cosine interpolation between a and b: (1 - w) a + w b with w = (1 - cos(t pi)) / 2. pi is the
// single-precision constant widened to double, so results match the tables built elsewhere with
// that value.
double CosineInterpolate(double a, double b, double t);
