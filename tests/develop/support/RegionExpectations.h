// Rectangles and crop boxes in the region tests of the develop geometry.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "imaging/develop/settings/DevelopParams.h"

inline void ExpectRect(const RECT& r, long left, long top, long right, long bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

// Crop on with the box (fractions of the frame).
inline void SetCropBox(CDevelopParams& params, double left, double top, double right, double bottom)
{
    params.Crop->Active = 1;
    params.Crop->Left = left;
    params.Crop->Top = top;
    params.Crop->Right = right;
    params.Crop->Bottom = bottom;
}
