// The post-crop vignette's shape and distance: the values of the shape for the three kinds of
// roundness, and distances at the centre, on the edge and outside, worked out by hand.
#include "imaging/develop/effects/PostCropVignetteShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(PostCropVignetteShape, DefaultsGiveTwoThirdsOfTheFrame)
{
    // Radius and feathering 0.5, roundness 0: F = 0.3 x 0.5 + 0.001, S = 0.125 + 0.4 + F.
    const PostCropVignetteShape s = MakePostCropVignetteShape(1000, 600, 0.5, 0.5, 0.0);
    EXPECT_NEAR(0.151, s.feather, 1e-12);
    EXPECT_NEAR(0.676 * 1000, s.a, 1e-9);
    EXPECT_NEAR(0.676 * 600, s.b, 1e-9);
    EXPECT_EQ(0.0, s.ac);
    EXPECT_EQ(0.0, s.bc);
    EXPECT_DOUBLE_EQ(1.0, s.cornerRatio);
    EXPECT_DOUBLE_EQ((0.151 + 0.151) * 0.151, s.twoFF);
    // A rectangle with corners of radius 0 is the ellipse: -1 at the centre, 0 on the axes' ends.
    EXPECT_DOUBLE_EQ(-1.0, PostCropVignetteDistance(0, 0, s));
    EXPECT_NEAR(0.0, PostCropVignetteDistance(676, 0, s), 1e-12);
    // Outside, on the diagonal of a square frame: sqrt(2) - 1 at (a, a).
    EXPECT_NEAR(std::sqrt(2.0) - 1.0, PostCropVignetteDistance(676, 676, MakePostCropVignetteShape(1000, 1000, 0.5, 0.5, 0.0)),
                1e-12);
}

TEST(PostCropVignetteShape, RoundnessAboveZeroDrawsTheEllipseTowardsACircle)
{
    // Roundness 0.5: r+ 0.5, r- 0, k 0; the axes mix the frame's sides with their mean.
    const double w = 800, h = 400, f = 0.4, rho = 0.2;
    const PostCropVignetteShape s = MakePostCropVignetteShape(w, h, rho, f, 0.5);
    const double F = 0.3 * f + 0.001;
    const double S = rho * 0.25 + 0.4 + F;
    const double m = (w + h) * 0.5 * 0.5;
    EXPECT_DOUBLE_EQ(F, s.feather);
    EXPECT_DOUBLE_EQ((w * 0.5 + m) * S, s.a);
    EXPECT_DOUBLE_EQ((h * 0.5 + m) * S, s.b);
    EXPECT_EQ(0.0, s.ac);
    // The ellipse: sqrt(dx^2 / a^2 + dy^2 / b^2) - 1.
    const int32_t dx = 300, dy = -200;
    EXPECT_DOUBLE_EQ(std::sqrt(dx * dx / (s.a * s.a) + dy * dy / (s.b * s.b)) - 1.0, PostCropVignetteDistance(dx, dy, s));
}

TEST(PostCropVignetteShape, RoundnessMinusOneIsARectangleWithRoundedCorners)
{
    // Roundness -1: F = 0.1 f + 0.001, k = 1 - 3F, S = rho x 0.25 x 0.4 + 0.4 + F.
    const double w = 1000, h = 500, f = 0.5, rho = 0.5;
    const PostCropVignetteShape s = MakePostCropVignetteShape(w, h, rho, f, -1.0);
    const double F = 0.1 * f + 0.001;
    const double S = rho * 0.25 * 0.4 + 0.4 + F;
    const double k = 1.0 - 3.0 * F;
    EXPECT_DOUBLE_EQ(F, s.feather);
    EXPECT_DOUBLE_EQ(w * S, s.a);
    EXPECT_DOUBLE_EQ(h * S, s.b);
    EXPECT_NEAR(s.a * k, s.ac, 1e-9);
    EXPECT_NEAR(s.b * k, s.bc, 1e-9);
    // Inside the straight part both straight distances count, the larger wins: at (0, 0) -1.
    EXPECT_DOUBLE_EQ(-1.0, PostCropVignetteDistance(0, 0, s));
    // On the straight right edge (|dy| within the corner centres): |dx / a| - 1.
    const int32_t edge = static_cast<int32_t>(s.a);
    EXPECT_NEAR(std::fabs(edge / s.a) - 1.0, PostCropVignetteDistance(edge, 0, s), 1e-12);
    // Beyond a corner centre in both directions only the corner's ellipse counts.
    const int32_t cx = static_cast<int32_t>(s.ac) + 40, cy = static_cast<int32_t>(s.bc) + 30;
    const double corner = (std::sqrt((s.bc - cy) * (s.bc - cy) / s.edgeB + (s.ac - cx) * (s.ac - cx) / s.edgeA) - 1.0) *
                          s.cornerRatio;
    EXPECT_DOUBLE_EQ(std::min(1.0, corner), PostCropVignetteDistance(cx, cy, s));
    EXPECT_DOUBLE_EQ(PostCropVignetteDistance(cx, cy, s), PostCropVignetteDistance(-cx, -cy, s));
}

}  // namespace
