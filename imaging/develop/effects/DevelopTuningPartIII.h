// CDevelopTuningPartIII (filter 52): the extra pass of the develop tone and colour stages. In one
// walk over the rows it applies the global clarity together with the clarity of the painted Tuning
// adjustments, the soft-focus glow and the post-crop vignette; on colour images also a 3 x 3 colour
// matrix in linear light, the clipping display and the coloured overlay of the active Tuning mask.
//
// Formats 72 and 80 (grey) and 40 and 48 (colour); the filter is one strip on the calling thread
// and spreads its rows over the OpenMP threads itself. Clarity and soft focus read a Gaussian blur
// of the input from the filter's blur cache, so a second run at the same radius blurs nothing.
// The clarity weight tables (a Gaussian over the blurred level and a sine over the difference)
// stay with the object while the channel depth stays the same; the transfer tables around the
// matrix live from a run's set-up to the start of the next run.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/develop/effects/DevelopTuningPartIIIParams.h"
#include "imaging/develop/effects/PostCropVignetteShape.h"
#include "imaging/filters/framework/ImageFilter.h"

class CDevelopTuningPartIII : public CImageFilter {
public:
    CDevelopTuningPartIII();
    ~CDevelopTuningPartIII() override;

    // The processed image: the source itself with the record's in-place flag, else a copy. Empty
    // for an empty source, a bit count other than 8, 16, 24 or 64, a copy or a blur that cannot be
    // made, and a cancel (in place, the source is then partly processed).
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 52; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 0; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // One run over the result bitmap in place, for 8 (grey 8, colour 24) or 16 bits per channel
    // (grey 16, colour 64); the stored input is what the blur is made of. 1 on success, 0 on
    // failure or cancel.
    int32_t Apply8(CDIBPtr result, const CDevelopTuningPartIIIParams& params);
    int32_t Apply16(CDIBPtr result, const CDevelopTuningPartIIIParams& params);

    // The tables as the last run left them (null before a run that needed them).
    const double* GaussianTable() const { return m_pGaussian.get(); }
    uint32_t GaussianCount() const { return m_nGaussianCount; }
    const double* SineTable() const { return m_pSine.get(); }
    uint32_t SineCount() const { return m_nSineCount; }
    const int32_t* InputTransferTable() const { return m_pInputTransfer.get(); }
    const int32_t* OutputTransferTable() const { return m_pOutputTransfer.get(); }
    // Start, start + 0.1 span, start + 0.7 span and end of the last run's progress range.
    const double* ProgressPoints() const { return m_dProgress; }

private:
    template <bool Sixteen>
    int32_t Apply(const CDIBPtr& result, const CDevelopTuningPartIIIParams& params);
    // Rebuilds the Gaussian and sine tables for n entries unless they have n already.
    void PrepareClarityTables(uint32_t n, uint32_t sineCutOff, double sineStep);

    std::unique_ptr<double[]> m_pGaussian;
    uint32_t m_nGaussianCount = 0;
    std::unique_ptr<double[]> m_pSine;
    uint32_t m_nSineCount = 0;
    double m_dProgress[4] = {0.0, 0.0, 0.0, 1.0};
    std::unique_ptr<int32_t[]> m_pInputTransfer;
    std::unique_ptr<int32_t[]> m_pOutputTransfer;
};
