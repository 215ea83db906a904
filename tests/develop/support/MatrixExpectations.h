// Element-wise comparison of DNG matrices for the colour tests.
#pragma once

#include <gtest/gtest.h>

#include "imaging/develop/raw/DngMatrix.h"

// Same size, and every element within tolerance of the expected one.
inline void ExpectNear(const dng_matrix& expected, const dng_matrix& m, double tolerance)
{
    ASSERT_EQ(expected.Rows(), m.Rows());
    ASSERT_EQ(expected.Cols(), m.Cols());
    for (uint32_t r = 0; r < m.Rows(); ++r)
        for (uint32_t c = 0; c < m.Cols(); ++c)
            EXPECT_NEAR(expected[r][c], m[r][c], tolerance) << r << ", " << c;
}
