// CDNGLensCorrection resamples an image through the rectilinear lens warp of a DNG opcode
// (dng_warp_params_rectilinear): per colour plane a radial polynomial and two tangential terms
// about an optical centre, correcting barrel and pincushion distortion and, with separate planes
// for red, green and blue, lateral chromatic aberration. 24-bit B,G,R and 64-bit R,G,B,A images.
//
// Every result pixel samples the source bicubically, each channel at its own plane's position,
// with the floors of the positions taken under round toward minus infinity: each row runs in that
// mode and goes back to round to nearest when it ends (also when the run is cancelled). A pixel
// whose position falls outside the source for any plane (or is not a number) is 0 in every
// channel, alpha included. Rows are storage rows (the first is the bottom row of the image) and
// the centre is taken in them as given: cy = trunc(H x centre vertical).
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/develop/geometry/DNGLensCorrectionParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CDNGLensCorrection : public CImageFilter {
public:
    // The owner sets the formats and the alpha handling (the develop processor: 40 and 48, 1).
    CDNGLensCorrection() = default;

    // An identity warp gives a deep copy of the source. Otherwise the warped image, written into
    // the record's target when it has one; empty when no target can be had, for a source that is
    // neither 24- nor 64-bit (or a 24-bit source whose rows are not one block), or on a cancel.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 0; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 0; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // Fills result (of the source's size and depth) from the source; false on a bad bitmap or a
    // cancel.
    bool ApplyWarp(const CDIBPtr& result, const CDIBPtr& source, const CDNGLensCorrectionParams& params);

    // The rectangle of the full image (the record's full size) that the warp reads to fill the
    // destination rectangle: plane 0's radial ratio at three rows and three columns of it, taken
    // into the rectangle, grown by 5 pixels and clamped to the image. A record without a full
    // size counts the destination's right and bottom as the image's size.
    static void CalcSourceRect(const RECT& destination, RECT& source, const CDNGLensCorrectionParams& params);
};
