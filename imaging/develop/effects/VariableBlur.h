// CVariableBlur (filter 49): blurs every pixel with a radius of its own. The radius comes from an
// 8-bit mask scaled by a maximum radius (mask mode) or from the negative Sharpness of the Detail
// adjustments of a develop parameter set (adjustment mode, which the develop detail stage runs).
// Each pass is a horizontal step and a vertical step of box means over running sums, so a pass
// costs the same for every radius; the first pass reads the source, later passes work in place on
// the output. Formats 40, 48, 72 and 80 (grey sources are widened to colour in adjustment mode, a
// 16-bit grey source to 64 bits in both modes, and the result is turned back).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/DIBPtr.h"
#include "imaging/develop/effects/VariableBlurParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CVariableBlur : public CImageFilter {
public:
    CVariableBlur();

    // A new bitmap, or empty: an empty source or a format conversion that gives nothing, neither a
    // mask nor develop settings, fewer than one pass, a mask that is not 8-bit or (mask mode) not of
    // the source's size, an output that cannot be made, (adjustment mode) a Detail group without a
    // mask, a region that does not lie in the source, a scale field that is not a positive number,
    // or a cancel. In adjustment mode the output has the size of the Detail group's render
    // rectangle when that is not empty.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 49; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    uint32_t GetNameStringId() override { return 8152; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // One pass of mask mode over 8-bit grey, 16-bit grey, 24-bit or 64-bit bitmaps of one size
    // (chunked storage included): 1 to go on, 0 on failure or cancel. output may be input.
    int32_t MaskPass(const CDIBPtr& output, const CDIBPtr& input, const CDIBPtr& mask,
                     const CVariableBlurParams& params);
    // One pass of adjustment mode over 24-bit or 64-bit bitmaps; output may be input.
    int32_t AdjustmentPass(const CDIBPtr& output, const CDIBPtr& input, const CVariableBlurParams& params);

    // Rows (horizontal steps) and columns (vertical steps) finished in this run, and the run's
    // total: (source width + source height) x passes.
    std::atomic<int32_t> m_nProgressCounter{0};
    int32_t m_nProgressTotal = 0;

    // The blur radius of every pixel of an adjustment pass (row by row over the region): made by
    // the horizontal step, read by the vertical one, and kept for the later passes of one run
    // (keep), whose settings and region are the same.
    struct RadiusMap {
        // Per row the radii of its pixels, or null for a row whose pixels share one radius, which
        // uniform holds (a painted area of one level then costs no memory per pixel).
        std::vector<std::unique_ptr<float[]>> rows;
        std::vector<float> uniform;
        int32_t width = 0;
        bool keep = false;
        bool ready = false;
        void Release()
        {
            rows.clear();
            uniform.clear();
            width = 0;
            ready = false;
        }
    };
    RadiusMap m_radiusMap;
};
