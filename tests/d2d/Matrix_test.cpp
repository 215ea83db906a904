// The layer's own 3x2 matrix helpers, checked against products and points worked out here.
#include "platform/d2d/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MatrixTest, InverseUndoesTheMatrix) {
  D2D1_MATRIX_3X2_F m{2, 1, -1, 3, 5, -7};
  D2D1_MATRIX_3X2_F inv = m;
  // The determinant is 2*3 - 1*-1 = 7, so the inverse holds sevenths such as 3/7, which floats
  // round; the product is therefore compared with a tolerance.
  ASSERT_TRUE(d2d::Invert(inv));
  D2D1_MATRIX_3X2_F id = d2d::Multiply(m, inv);
  const float expected[6] = {1, 0, 0, 1, 0, 0};
  const float got[6] = {id._11, id._12, id._21, id._22, id._31, id._32};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], got[i], 1e-6) << i;
  D2D1_POINT_2F p = d2d::TransformPoint(m, D2D1_POINT_2F{1, 2});  // (1*2 + 2*-1 + 5, 1*1 + 2*3 - 7)
  EXPECT_EQ(5.0f, p.x);
  EXPECT_EQ(0.0f, p.y);
}

TEST(MatrixTest, SingularMatricesAreNotInvertedAndStayAsTheyAre) {
  // The determinant is 1*4 - 2*2 = 0: the second row is twice the first.
  D2D1_MATRIX_3X2_F m{1, 2, 2, 4, 3, 3};
  EXPECT_FALSE(d2d::IsInvertible(m));
  EXPECT_FALSE(d2d::Invert(m));
  EXPECT_EQ(4.0f, m._22);
  // The determinant is NaN here, and a bare comparison with zero would let it through, since NaN
  // != 0 holds.
  D2D1_MATRIX_3X2_F n{std::nanf(""), 0, 0, 1, 0, 0};
  EXPECT_FALSE(d2d::IsInvertible(n));
}

TEST(MatrixTest, SkewAndRotationAboutACentreKeepTheCentre) {
  D2D1_POINT_2F c{3, 4};
  D2D1_MATRIX_3X2_F s = d2d::Skew(45, 0, c);
  D2D1_POINT_2F at = d2d::TransformPoint(s, c);
  EXPECT_NEAR(3.0f, at.x, 1e-5);
  EXPECT_NEAR(4.0f, at.y, 1e-5);
  D2D1_POINT_2F below = d2d::TransformPoint(s, D2D1_POINT_2F{3, 5});  // x moves by tan 45 per unit of y
  EXPECT_NEAR(4.0f, below.x, 1e-5);
  // Seen from the centre, (4, 4) is (1, 0), which the quarter turn takes to (0, 1), hence (3, 5).
  D2D1_MATRIX_3X2_F r = d2d::Rotation(90, c);
  D2D1_POINT_2F right = d2d::TransformPoint(r, D2D1_POINT_2F{4, 4});  // clockwise on a y-down plane
  EXPECT_NEAR(3.0f, right.x, 1e-5);
  EXPECT_NEAR(5.0f, right.y, 1e-5);
}

}  // namespace
