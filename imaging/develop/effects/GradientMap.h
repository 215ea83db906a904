// CGradientMap (filter 60): replaces every pixel's colour by the point of the straight gradient
// between a dark and a light colour that its luminance picks. Formats 40, 296 and 48; alpha is
// copied. The develop effects stage blends the result with the image afterwards.
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/develop/effects/GradientMapParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CGradientMap : public CImageFilter {
public:
    CGradientMap();

    // The mapped image: the record's target bitmap when it holds one (of the source's size and
    // bit count, else the result is empty), otherwise a new bitmap of the source's size, bit count
    // and palette. Empty when no bitmap can be had. A cancel through the progress callback keeps
    // the rows already written and still answers the bitmap.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 60; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    uint32_t GetNameStringId() override { return 8236; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }
};

// Fills result (of the source's size and bit count) from source, rows on the OpenMP threads. Per
// pixel the luminance L in 0..1 is G x 0.002313725490196078 + R x 0.001176470588235294 + B x
// 0.00043137254901960784 for 8-bit channels, R x 4.577706569008927e-6 + G x 9.002822919050888e-6
// + B x 1.6784924086366063e-6 for 16-bit ones (0.59 G + 0.30 R + 0.11 B over the channel range),
// and each channel becomes trunc(dark x (1 - L) + light x L); 16-bit channels take the colours x
// 255. Formats other than 40, 296 and 48 write nothing. Only the calling thread reports progress
// (context, rows done, height) after each of its rows; a 0 answer leaves the rows not begun
// unwritten. Always true.
bool ApplyGradientMap(const CDIBPtr& result, const CDIBPtr& source, const CGradientMapParams& params);
