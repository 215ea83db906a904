// Rectangles and crop boxes in the region tests of the develop geometry.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/geometry/Crop.h"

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

// A geometry of the region tests: the quarter turn (Rotate90), perspective, lens distortion and
// straightening values, and optionally the crop box (0.1, 0.08)-(0.85, 0.9), on fresh settings.
struct RegionGeometryCase {
    const char* name;
    int quarter, horizontal, vertical, lens;
    double straighten;
    bool crop;
};

inline void SetRegionGeometry(CDevelopParams& params, const RegionGeometryCase& c)
{
    params = CDevelopParams(false);
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = c.quarter;
    params.Rotation->StraightenAngle = c.straighten;
    params.Perspective->Active = c.horizontal != 0 || c.vertical != 0;
    params.Perspective->Horizontal = c.horizontal;
    params.Perspective->Vertical = c.vertical;
    params.LensDistortion->Active = c.lens != 0;
    params.LensDistortion->nCorrection = c.lens;
    if (c.crop)
        SetCropBox(params, 0.1, 0.08, 0.85, 0.9);
}

// The largest difference of two same-sized bitmaps' bytes, margin pixels away from every edge
// (256 for bitmaps of different sizes).
inline int MaxDifference(const CDIBPtr& a, const CDIBPtr& b, int margin)
{
    EXPECT_EQ(a->GetWidth(), b->GetWidth());
    EXPECT_EQ(a->GetHeight(), b->GetHeight());
    if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight())
        return 256;
    const int bytes = a->GetBitCount() / 8;
    int worst = 0;
    for (int y = margin; y < a->GetHeight() - margin; ++y) {
        const uint8_t* ra = RowOf(a, y);
        const uint8_t* rb = RowOf(b, y);
        for (int x = margin * bytes; x < (a->GetWidth() - margin) * bytes; ++x)
            worst = std::max(worst, std::abs(ra[x] - rb[x]));
    }
    return worst;
}

// The rectangle of a bitmap, cut out by CCrop (empty when it does not lie inside).
inline CDIBPtr Cut(const CDIBPtr& source, RECT rect)
{
    CCropParams c;
    c.m_rcCrop = rect;
    CCrop filter;
    CDIBPtr s = source;
    return filter.RunInStrips(s, &c);
}
