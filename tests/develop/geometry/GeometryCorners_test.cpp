// The corner model: the four perspective quadrilaterals, their composition and the straightening
// turn, against values worked out here from the written rules (a square-to-quadrilateral map of
// this test's own where two corrections compose).
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/settings/DevelopParams.h"

namespace {

// The projective map taking (0, 0), (w, 0), (w, h), (0, h) to the quadrilateral (Heckbert's
// square-to-quadrilateral form on the unit square, scaled by the frame).
struct Homography {
    double a, b, c, d, e, f, g, h;
    Homography(double w, double hgt, const double qx[4], const double qy[4]) : W(w), H(hgt)
    {
        const double sx = qx[0] - qx[1] + qx[2] - qx[3], sy = qy[0] - qy[1] + qy[2] - qy[3];
        const double dx1 = qx[1] - qx[2], dx2 = qx[3] - qx[2], dy1 = qy[1] - qy[2], dy2 = qy[3] - qy[2];
        const double den = dx1 * dy2 - dx2 * dy1;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
        a = qx[1] - qx[0] + g * qx[1];
        b = qx[3] - qx[0] + h * qx[3];
        c = qx[0];
        d = qy[1] - qy[0] + g * qy[1];
        e = qy[3] - qy[0] + h * qy[3];
        f = qy[0];
    }
    void Map(double& x, double& y) const
    {
        const double u = x / W, v = y / H, s = g * u + h * v + 1.0;
        const double X = (a * u + b * v + c) / s, Y = (d * u + e * v + f) / s;
        x = X;
        y = Y;
    }
    double W, H;
};

CDevelopParams Params(int horizontal, int vertical, int trapH, int trapV)
{
    CDevelopParams p(false);
    p.Perspective->Active = 1;
    p.Perspective->Horizontal = horizontal;
    p.Perspective->Vertical = vertical;
    p.Perspective->TrapezoidH = trapH;
    p.Perspective->TrapezoidV = trapV;
    return p;
}

void ExpectCorners(const POINT got[4], const long want[4][2])
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].x, want[i][0]) << "corner " << i;
        EXPECT_EQ(got[i].y, want[i][1]) << "corner " << i;
    }
}

TEST(GeometryCornersTest, WithoutPerspectiveOrRotationTheCornersAreTheFrame)
{
    CDevelopParams p(false);
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{640, 480}, p, corners, size);
    const long want[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    ExpectCorners(corners, want);
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
}

TEST(GeometryCornersTest, AQuarterStraighteningTurnSwapsTheFrame)
{
    CDevelopParams p(false);
    p.Rotation->Active = 1;
    p.Rotation->StraightenAngle = 90.0;
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{100, 50}, p, corners, size);
    const long want[4][2] = {{50, 0}, {50, 100}, {0, 100}, {0, 0}};
    ExpectCorners(corners, want);
    EXPECT_EQ(size.cx, 50);
    EXPECT_EQ(size.cy, 100);
}

// One correction alone takes the frame's corners exactly to its quadrilateral.
TEST(GeometryCornersTest, EachCorrectionAloneGivesItsQuadrilateral)
{
    const double W = 400, H = 300;
    struct Case {
        int hz, vt, th, tv;
        double x[4], y[4];
    };
    // b = 300 x 10 x 0.004 = 12, cb = 1; a = 400 x -5 x 0.004 = -8, ca = 8 / 12;
    // th = 400 x 7 x 0.002 = 5.6; tv = 300 x -3 x 0.002 = -1.8.
    const double ca = 8.0 / 12.0;
    const Case cases[] = {
        {10, 0, 0, 0, {0, W, W, 0}, {-1, 11, H - 12 + 1, H + 1}},
        {-10, 0, 0, 0, {0, W, W, 0}, {12 - 1, -1, H + 1, H - 12 + 1}},
        {0, -5, 0, 0, {8 - ca, W - 8 + ca, W + ca, -ca}, {0, 0, H, H}},
        {0, 0, 7, 0, {5.6, W + 5.6, W - 5.6, -5.6}, {0, 0, H, H}},
        {0, 0, 0, -3, {0, W, W, 0}, {1.8, -1.8, H - 1.8, H + 1.8}},
    };
    for (const Case& c : cases) {
        double x[4] = {0, W, W, 0}, y[4] = {0, 0, H, H};
        ApplyPerspectiveToCorners(x, y, SIZE{400, 300}, c.hz, c.vt, c.th, c.tv);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(x[i], c.x[i], 1e-9) << c.hz << c.vt << c.th << c.tv << " corner " << i;
            EXPECT_NEAR(y[i], c.y[i], 1e-9) << c.hz << c.vt << c.th << c.tv << " corner " << i;
        }
    }
}

// The strength's product is formed in 32 bits: 70000 x 40000 wraps to -1494967296.
TEST(GeometryCornersTest, TheStrengthProductWrapsIn32Bits)
{
    const double H = 70000, b = -1494967296.0 * 0.004, cb = std::fabs(b) / 12.0;
    double x[4] = {0, 10, 10, 0}, y[4] = {0, 0, H, H};
    ApplyPerspectiveToCorners(x, y, SIZE{10, 70000}, 40000, 0, 0, 0);
    const double want[4] = {-b - cb, -cb, H + cb, H + b + cb};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(y[i], want[i], std::fabs(want[i]) * 1e-9 + 1e-6) << i;
}

// Horizontal then vertical: the second map moves the first quadrilateral's corners; the
// quadrilaterals themselves are both built from the frame's corners.
TEST(GeometryCornersTest, CorrectionsComposeInTheirOrder)
{
    const double W = 400, H = 300;
    const CDevelopParams p = Params(10, -5, 0, 0);
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{400, 300}, p, corners, size);

    double x[4] = {0, W, W, 0}, y[4] = {-1, 11, H - 11, H + 1};
    const double ca = 8.0 / 12.0;
    const double vx[4] = {8 - ca, W - 8 + ca, W + ca, -ca}, vy[4] = {0, 0, H, H};
    const Homography vertical(W, H, vx, vy);
    long want[4][2];
    double minX = 1e9, minY = 1e9;
    for (int i = 0; i < 4; ++i) {
        vertical.Map(x[i], y[i]);
        ASSERT_GT(std::fabs(std::fabs(x[i] - std::trunc(x[i])) - 0.5), 1e-6) << "a half: rounding undecided";
        ASSERT_GT(std::fabs(std::fabs(y[i] - std::trunc(y[i])) - 0.5), 1e-6);
        minX = std::min(minX, std::round(x[i]));
        minY = std::min(minY, std::round(y[i]));
    }
    long maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        want[i][0] = static_cast<long>(std::round(x[i]) - minX);
        want[i][1] = static_cast<long>(std::round(y[i]) - minY);
        maxX = std::max(maxX, want[i][0]);
        maxY = std::max(maxY, want[i][1]);
    }
    ExpectCorners(corners, want);
    EXPECT_EQ(size.cx, maxX);
    EXPECT_EQ(size.cy, maxY);
}

// Perspective.Active is not consulted by the corner model; the straightening angle is, with
// Rotation.Active, about the centre of the quadrilateral's bounding box.
TEST(GeometryCornersTest, ValuesWithoutActiveStillMoveTheCornersAndTheTurnFollows)
{
    CDevelopParams p = Params(-10, 0, 0, 0);
    p.Perspective->Active = 0;
    p.Rotation->Active = 1;
    p.Rotation->StraightenAngle = -3.0;
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{400, 300}, p, corners, size);

    double x[4] = {0, 400, 400, 0}, y[4] = {11, -1, 301, 289};
    const double cx = 200, cy = 150, t = -3.0 * 0.017453292519943295;
    long want[4][2];
    double minX = 1e9, minY = 1e9, rx[4], ry[4];
    for (int i = 0; i < 4; ++i) {
        rx[i] = std::round(std::cos(t) * (x[i] - cx) - std::sin(t) * (y[i] - cy) + cx);
        ry[i] = std::round(std::sin(t) * (x[i] - cx) + std::cos(t) * (y[i] - cy) + cy);
        minX = std::min(minX, rx[i]);
        minY = std::min(minY, ry[i]);
    }
    for (int i = 0; i < 4; ++i) {
        want[i][0] = static_cast<long>(rx[i] - minX);
        want[i][1] = static_cast<long>(ry[i] - minY);
    }
    ExpectCorners(corners, want);
}

// Halves round away from zero: a trapezoid of 0.5 pixel moves the left corners to -0.5, which
// rounds to -1 (not 0, as halves to even or floor-plus-half would give), so the shift is 1.
TEST(GeometryCornersTest, HalvesRoundAwayFromZero)
{
    // th = (w x trapezoidH) x 0.002 = 0.5 for w = 250, trapezoidH = 1.
    CDevelopParams p = Params(0, 0, 1, 0);
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{250, 100}, p, corners, size);
    // x before rounding: 0.5, 250.5, 249.5, -0.5 -> 1, 251, 250, -1 -> shifted 2, 252, 251, 0.
    const long want[4][2] = {{2, 0}, {252, 0}, {251, 100}, {0, 100}};
    ExpectCorners(corners, want);
    EXPECT_EQ(size.cx, 252);
}

}  // namespace
