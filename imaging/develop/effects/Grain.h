// CGrain (filter 71): film grain. A grey noise texture smaller than the image (by the grain size)
// is softened, scaled up to the image's size and laid over the image in Overlay mode at the
// grain amount. The filter keeps the last texture, so runs on images of one size make it once.
// Formats 48, 296 and 40.
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/filters/framework/FilterParamsBase.h"
#include "imaging/filters/framework/ImageFilter.h"

class CGrainParams : public CFilterParamsOf<CGrainParams> {
public:
    bool HasSameFields(const CGrainParams& o) const;

    int32_t m_nAmount = 0;    // opacity of the grain in percent
    int32_t m_nSoftness = 0;  // the texture is blurred with radius softness / 15 unless 0
    int32_t m_nSize = 1;      // 1 .. 100: the texture is (size - 1) x 0.02020202 + 1 times smaller
};

class CGrain : public CImageFilter {
public:
    CGrain();

    // The grained image, or empty when a texture, blur, resize or blend gives nothing.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 71; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    uint32_t GetNameStringId() override { return 8888; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // Fills bitmap with grey 128 and runs the noise filter over it (density 500, level 200,
    // monochrome, seed 97, one random sequence): texture is the noise filter's result, empty when
    // bitmap holds no image or the noise filter gives nothing. A texture of a given size is always
    // the same.
    static void GenerateNoise(CDIBPtr& texture, const CDIBPtr& bitmap);

    // The texture of the last run (24-bit, unblurred), empty before the first.
    CDIBPtr m_pNoiseTexture;
};
