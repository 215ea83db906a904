// CSkinTune (filter 63): smooths and brightens skin through the Skin Tune Direct2D effect, drawn by
// an effect runner the filter keeps from its first run. Formats 48 and 296.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/develop/effects/SkinTuneParams.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "imaging/filters/framework/ImageFilter.h"

class CSkinTune : public CImageFilter {
public:
    CSkinTune();
    ~CSkinTune() override;

    // Properties: Smoothing, Glow, Radius = (radius^2 x 0.02 + 0.0005) x s and ImageSize = the
    // source's size, where s = |reference size| / |source size| (1 without a reference width;
    // squares in 64 bits, roots in single precision). Empty when Direct2D cannot draw.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 63; }
    uint32_t GetNameStringId() override { return 8238; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }

    std::unique_ptr<CD2DEffectRunner> m_pRunner;
};

// The Radius property of a run: (radius^2 x 0.02 + 0.0005) x s in single precision.
float SkinTuneRadius(float radius, int32_t referenceWidth, int32_t referenceHeight, int32_t width, int32_t height);
