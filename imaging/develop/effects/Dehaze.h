// CDehaze (filter 64): removes haze through the Dehaze Direct2D effect, drawn by an effect runner
// the filter keeps from its first run. Formats 48 and 296.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/develop/effects/DehazeParams.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "imaging/filters/framework/ImageFilter.h"

class CDehaze : public CImageFilter {
public:
    CDehaze();
    ~CDehaze() override;

    // Properties: Amount and ImageSize = the source's size (QualityLevel keeps its default).
    // Empty when Direct2D cannot draw.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 64; }
    uint32_t GetNameStringId() override { return 8244; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }

    std::unique_ptr<CD2DEffectRunner> m_pRunner;
};
