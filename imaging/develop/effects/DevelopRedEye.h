// CDevelopRedEye removes red eyes at the positions of the develop settings' RedEye group. A
// position and a size are fractions of the image as the user marked it; when the image has gone
// through the develop geometry, each position is carried through it by a point mapper. Inside each
// eye circle red, saturated pixels lose saturation and, near the centre, lightness. 24-bit B,G,R
// and 64-bit R,G,B,A images (alpha stays as it is).
//
// The owner fills the develop parameters, the source rectangle, the base and target sizes, the
// orientation of the run (extra rotation and mirror, from the RAW description) and the geometry
// flag before the run. Storage row j of the source, a rectangle [top, bottom) of the full image,
// is image row bottom - 1 - j.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DIBPtr.h"
#include "imaging/develop/effects/RedEyeParams.h"
#include "imaging/develop/geometry/DevelopPointMapper.h"
#include "imaging/filters/framework/ImageFilter.h"

class CDevelopParams;

class CDevelopRedEye : public CImageFilter {
public:
    CDevelopRedEye();
    ~CDevelopRedEye() override;

    // The corrected image (the source itself with the record's in-place flag, else a copy), or
    // empty when the numbers of eye positions and sizes differ, the source's size is not the
    // source rectangle's, or on a cancel.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 0; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // The eye rectangles from the current record, then the pass over the source into result.
    bool RemoveRedEye(const CDIBPtr& source, const CDIBPtr& result);
    // The hue, identity and lightness weights for the largest channel value M (kept while M stays).
    void BuildTables();
    // Whether (x, y) (full-image pixels, y from the top) lies in an eye; weightA and weightB grow by
    // each eye it lies in, up to 1.
    bool GetEyeWeights(int32_t x, int32_t y, double& weightA, double& weightB) const;
    // One pixel in place by the eye weights (8-bit or 16-bit channels).
    void RepairPixel8(uint8_t& red, uint8_t& green, uint8_t& blue, double weightB, double weightA) const;
    void RepairPixel16(uint16_t& red, uint16_t& green, uint16_t& blue, double weightB, double weightA) const;

    const CDevelopParams* m_pDevelopParams = nullptr;  // not owned
    RECT m_rcSource = {0, 0, 0, 0};
    SIZE m_BaseSize = {0, 0};
    SIZE m_TargetSize = {0, 0};
    std::unique_ptr<CDevelopPointMapper> m_pPointMapper;
    std::vector<RECT> m_vecEyeRects;
    std::vector<double> m_vecHueWeight;
    std::vector<double> m_vecIdentity;
    std::vector<double> m_vecLightnessWeight;
    int32_t m_nMaxValue = 255;
    int32_t m_nTablesMaxValue = 255;
    int32_t m_nExtraRotation = 0;  // the RAW description's orientation turn
    int32_t m_bMirror = 0;         // and its mirror flag
    const CRedEyeParams* m_pParams = nullptr;
    uint32_t m_bUseGeometry = 0;

private:
    template <class T>
    void RepairPixel(T& red, T& green, T& blue, double weightB, double weightA) const;
};
