// CAddColor (filter 68): lays a solid colour over the image through the add-solid-colour Direct2D
// effect, drawn on a context of its own for every run. Formats 48 and 296.
#pragma once

#include <cstdint>

#include "imaging/develop/effects/AddSolidColorParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CAddColor : public CImageFilter {
public:
    CAddColor();

    // Properties: Red, Green, Blue = the colour's bytes / 256 (so 255 gives 0.99609375), Alpha 0.3.
    // Empty when Direct2D cannot draw.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 68; }
    uint32_t GetNameStringId() override { return 8226; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
};
