// The matrix and vector arithmetic of colour set-up against products and inverses worked out by
// hand and against the identities they must satisfy.
#include "imaging/develop/raw/DngMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "develop/support/MatrixExpectations.h"
#include "imaging/develop/raw/DngVector.h"

namespace {

dng_matrix FromRows(uint32_t rows, uint32_t cols, std::initializer_list<double> values)
{
    dng_matrix m(rows, cols);
    uint32_t i = 0;
    for (double v : values) {
        m[i / cols][i % cols] = v;
        ++i;
    }
    return m;
}

void ExpectIdentity(const dng_matrix& m, uint32_t n, double tolerance)
{
    ASSERT_EQ(n, m.Rows());
    ASSERT_EQ(n, m.Cols());
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c)
            EXPECT_NEAR(r == c ? 1.0 : 0.0, m[r][c], tolerance) << r << ", " << c;
}

TEST(DngMatrix, ProductTransposeAndSum)
{
    const dng_matrix a = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    const dng_matrix b = FromRows(3, 2, {7, 8, 9, 10, 11, 12});
    // Worked by hand: row 0 = (1*7 + 2*9 + 3*11, 1*8 + 2*10 + 3*12) = (58, 64); row 1 = (139, 154).
    EXPECT_EQ(FromRows(2, 2, {58, 64, 139, 154}), a * b);
    EXPECT_EQ(FromRows(3, 2, {1, 4, 2, 5, 3, 6}), Transpose(a));
    EXPECT_EQ(FromRows(2, 3, {2, 4, 6, 8, 10, 12}), a + a);
    EXPECT_EQ(FromRows(2, 3, {0.5, 1, 1.5, 2, 2.5, 3}), 0.5 * a);
    // Shapes that do not fit give an empty matrix.
    EXPECT_TRUE((a * a).IsEmpty());
    EXPECT_TRUE((a + b).IsEmpty());
    EXPECT_TRUE((dng_matrix() * a).IsEmpty());
}

TEST(DngMatrix, ExtremesScaleAndIdentity)
{
    dng_matrix m = FromRows(2, 2, {-3, 7, 0.5, 2});
    EXPECT_EQ(7.0, m.MaxEntry());
    EXPECT_EQ(-3.0, m.MinEntry());
    m.Scale(-2.0);
    EXPECT_EQ(FromRows(2, 2, {6, -14, -1, -4}), m);
    EXPECT_EQ(0.0, dng_matrix().MaxEntry());
    dng_matrix id;
    id.SetIdentity(3);
    ExpectIdentity(id, 3, 0.0);
    id.SetIdentity(5);
    EXPECT_TRUE(id.IsEmpty());
}

TEST(DngMatrix, InverseOfThreeByThree)
{
    // det = 1 * (1*0 - 4*6) - 2 * (0*0 - 4*5) + 3 * (0*6 - 1*5) = -24 + 40 - 15 = 1.
    const dng_matrix m = FromRows(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0});
    const dng_matrix inv = Invert(m);
    ExpectNear(FromRows(3, 3, {-24, 18, 5, 20, -15, -4, -5, 4, 1}), inv, 1e-13);
    ExpectIdentity(m * inv, 3, 1e-12);
}

TEST(DngMatrix, InverseOfOtherSquareSizes)
{
    const dng_matrix two = FromRows(2, 2, {4, 7, 2, 6});  // det 10
    ExpectNear(FromRows(2, 2, {0.6, -0.7, -0.2, 0.4}), Invert(two), 1e-15);
    const dng_matrix four = FromRows(4, 4, {2, 0, 1, 3, 1, 4, 0, 2, 0, 3, 5, 1, 7, 1, 2, 6});
    ExpectIdentity(four * Invert(four), 4, 1e-12);
    ExpectIdentity(Invert(four) * four, 4, 1e-12);
}

TEST(DngMatrix, PseudoInverseOfAFourByThreeMatrix)
{
    // A four-plane camera's colour matrix: (A^T A)^-1 A^T is a left inverse.
    const dng_matrix a = FromRows(4, 3, {0.9, 0.1, 0.05, 0.2, 0.8, 0.1, 0.05, 0.15, 0.9, 0.3, 0.6, 0.2});
    const dng_matrix p = Invert(a);
    ASSERT_EQ(3u, p.Rows());
    ASSERT_EQ(4u, p.Cols());
    ExpectIdentity(p * a, 3, 1e-12);
    // A wide matrix has the right inverse A^T (A A^T)^-1.
    const dng_matrix w = Transpose(a);
    ExpectIdentity(w * Invert(w), 3, 1e-12);
}

TEST(DngMatrix, SingularAndNonFiniteMatricesHaveNoInverse)
{
    EXPECT_TRUE(Invert(FromRows(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1})).IsEmpty());
    EXPECT_TRUE(Invert(FromRows(2, 2, {1, 2, 2, 4})).IsEmpty());
    EXPECT_TRUE(Invert(FromRows(4, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9, 4, 8, 12})).IsEmpty());
    EXPECT_TRUE(Invert(FromRows(3, 3, {1, 0, 0, 0, std::numeric_limits<double>::infinity(), 0, 0, 0, 1})).IsEmpty());
    EXPECT_TRUE(Invert(dng_matrix()).IsEmpty());
}

TEST(DngVector, ProductsDiagonalAndExtremes)
{
    const dng_matrix m = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    const dng_vector v = MakeVector3(1, -1, 2);
    const dng_vector mv = m * v;
    ASSERT_EQ(2u, mv.Count());
    EXPECT_EQ(5.0, mv[0]);  // 1 - 2 + 6
    EXPECT_EQ(11.0, mv[1]);  // 4 - 5 + 12
    EXPECT_TRUE((m * mv).IsEmpty());
    EXPECT_EQ(2.0, v.MaxEntry());
    EXPECT_EQ(-1.0, v.MinEntry());
    EXPECT_EQ(MakeVector3(3, -3, 6), 3.0 * v);
    EXPECT_EQ(FromRows(3, 3, {1, 0, 0, 0, -1, 0, 0, 0, 2}), v.AsDiagonal());
    EXPECT_TRUE(dng_vector(5).IsEmpty());
}

}  // namespace
