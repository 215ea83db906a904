// CFreeAngleRotate (filter 21): turns a bitmap by any angle in degrees about the picture's centre
// (positive angles clockwise as displayed). The output is the bounding box of the turned picture,
// or a chosen rectangle of it; target pixels the turned picture does not cover take the
// background. The source may be a tile of a larger picture, turned with the geometry of the
// whole. Accepts 8-bit grey, 24-, 32- and 64-bit pixels.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/filters/FilterParamsGeometry.h"
#include "imaging/filters/ImageFilter.h"

// The bounding size of a w x h rectangle turned by the angle: |trunc(c w + s h)| x
// |trunc(c h + s w)| with the angle folded into 0 .. 90 or 180 .. 270 degrees first.
SIZE GetRotatedBoundingSize(SIZE size, double degrees);

// Moves four points of a picture of this size (y downward) the way the image turn by the same
// angle moves the picture, about whole-pixel centres.
void RotatePointsFreeAngle(SIZE size, double degrees, POINT* points);

class CFreeAngleRotate : public CImageFilter {
public:
    CFreeAngleRotate();

    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 21; }
    // The bounding size of the source turned by the record's angle (the frame fields are not read).
    SIZE GetOutputSize(const CDIBPtr& source, CFilterParams* params) override;
    uint32_t GetNameStringId() override { return 8151; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }

    // The remap drivers, for 64-bit and for other sources: fill the whole target from the source;
    // false for a depth other than 8, 24, 32 or 64 bits, a target of another bit count, or a
    // cancel by the progress callback.
    static bool RotateRows(CDIBPtr target, CDIBPtr source, const CFreeAngleRotateParams& params);
    static bool RotateRows64(CDIBPtr target, CDIBPtr source, const CFreeAngleRotateParams& params);
};
