// CPhotoEffect (filter 67): one of the 21 ready-made photo looks through the photo Color Filter
// Direct2D effect, drawn on a context of its own for every run. Formats 48 and 296.
#pragma once

#include <cstdint>

#include "imaging/develop/effects/PhotoEffectParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CPhotoEffect : public CImageFilter {
public:
    static constexpr int32_t kLooks = 21;

    CPhotoEffect();

    // ColorLUTID = the second resource id of the look the index names. Empty for an index outside
    // 0 .. 20 and when Direct2D cannot draw.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 67; }
    uint32_t GetNameStringId() override { return 8240; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
};
