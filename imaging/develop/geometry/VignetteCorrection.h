// CVignetteCorrection brightens or darkens an image towards its corners along a radial Gaussian
// falloff (the develop settings' Vignette.Radius and Vignette.Strength), for 24-bit B,G,R and
// 64-bit R,G,B,A images, on the processor.
//
// A mask of the image's size (or of the full image when the source is a rectangle of it) holds per
// pixel the index of a tone table: 0 at the centre, up to the strength index S at the corners.
// Only the upper half (and the middle row) is stored, mirrored on both axes. A pixel's channels
// then go through table m of the brighten or the darken set (a perceptual curve in log-500 space
// with factor k), or, for linear 16-bit data, through the gain 1 + m / 28160 up to the maximum
// value. The mask is kept between runs while the radius half, the strength index and the size stay
// the same; the 8-bit mask is dithered between its steps with the C runtime's generator, started at
// 1 for every build, so the same settings always give the same mask.
//
// Beyond the written rules: the strength is held to -100 .. 100 (beyond, the strength index runs
// past the 256 tables); a strength of 0 leaves the pixels as they are; the profile has at least
// one entry and mask indices are held to it; a maximum value below 1 counts as 65535.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DIBPtr.h"
#include "imaging/develop/geometry/VignetteCorrectionParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CVignetteCorrection : public CImageFilter {
public:
    CVignetteCorrection();
    ~CVignetteCorrection() override;

    // The corrected image (the source itself with the record's in-place flag), or empty for a
    // source that is neither 24- nor 64-bit, a rectangle that fails its checks, an allocation that
    // fails or a cancel.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 0; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // A mask for radius half r2, size W x H and strength index S (16-bit in linear mode); true when
    // one is there, built or kept.
    bool BuildMask(int32_t radiusHalf, int32_t width, int32_t height, int32_t strengthIndex, int32_t linear);
    // The pass over 24-bit and 64-bit images; result may be the source itself.
    bool ApplyVignette8(const CDIBPtr& result, const CDIBPtr& source, const CVignetteCorrectionParams& params);
    bool ApplyVignette16(const CDIBPtr& result, const CDIBPtr& source, const CVignetteCorrectionParams& params);

    CDIBPtr m_pMask;
    int32_t m_nMaskRadiusHalf = 0;
    int32_t m_nMaskStrength = 0;
    int32_t m_nMaskWidth = 0;
    int32_t m_nMaskHeight = 0;

private:
    template <class T>
    bool ApplyVignette(const CDIBPtr& result, const CDIBPtr& source, const CVignetteCorrectionParams& params);
};

// The tone tables of the vignette: two sets of 256 tables of 257 entries, brighten and darken.
// Only one set is filled: the brighten set for a positive strength, the darken set for a negative
// one. Table i has the factor k = 1 + i / 128 (brighten) or 1 - i / 256 (darken); entry x is
// min(M, trunc(cbrt(ln((500^(u^3) - 1) 0.9999999999999999 k^3 + 1) / ln 500) M + 0.5)) with
// u = x s / M, s = 256 and M = the maximum value for 16-bit tables, s = 1 and M = 255 for 8-bit
// ones; entry 256 repeats entry 255. False when a set cannot be allocated.
bool BuildVignetteTables8(std::vector<uint8_t>& brighten, std::vector<uint8_t>& darken, int32_t maximum,
                          int32_t strength);
bool BuildVignetteTables16(std::vector<uint16_t>& brighten, std::vector<uint16_t>& darken, int32_t maximum,
                           int32_t strength);
