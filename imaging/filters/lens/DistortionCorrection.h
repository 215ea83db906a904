// CDistortionCorrection (filter 22): lens distortion, lateral chromatic aberration and fringes
// corrected in one pass over the output. Per output pixel: the lens modifier's position (optional),
// the radial model (barrel, pincushion or fisheye, with a zoom) through a table of the inverted
// polynomial, separate radius factors for red and blue, sampling (nearest, bilinear, bicubic),
// background for uncovered pixels, then desaturation of fringe-coloured pixels near edges. Rows run
// in parallel, each under round-toward-minus-infinity. Never split into strips.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "imaging/filters/framework/FilterParamsBase.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "imaging/filters/lens/LensProfile.h"

// Holds the record's lens modifier. A copy holds none: the modifier has one owner only.
class CLensModifierSlot {
public:
    CLensModifierSlot() = default;
    CLensModifierSlot(const CLensModifierSlot&) {}
    CLensModifierSlot& operator=(const CLensModifierSlot&) = delete;

    CLensFunModWrapper* Get() const { return m_pModifier.get(); }
    // Stores a new modifier; the one held before is destroyed.
    void Reset(CLensFunModWrapper* modifier = nullptr) { m_pModifier.reset(modifier); }
    explicit operator bool() const { return m_pModifier != nullptr; }
    CLensFunModWrapper* operator->() const { return m_pModifier.get(); }

private:
    LensModifierPtr m_pModifier;
};

class CDistortionCorrectionParams : public CFilterParamsOf<CDistortionCorrectionParams> {
public:
    // Every field but the lens modifier.
    bool HasSameFields(const CDistortionCorrectionParams& o) const;

    int32_t m_nCenterX = 500;  // thousandths of the (full) width
    int32_t m_nCenterY = 500;  // thousandths of the (full) height, in storage row order
    int32_t m_nAmount = 0;
    int32_t m_nModel = 0;  // 0 barrel, 1 pincushion, 2 fisheye
    int32_t m_bKeepUnmappedOutside = 0;
    int32_t m_bTransparentBackground = 0;
    int32_t m_bSmoothEdges = 0;
    COLORREF m_clrBackground = 0;
    int32_t m_nInterpolation = 2;
    int32_t m_nScale = 100;  // output magnification in percent
    int32_t m_bUseFullImage = 0;
    int32_t m_nFullWidth = 0;
    int32_t m_nFullHeight = 0;
    RECT m_rcSource = {};  // place of the source in the full image (top-down)
    int32_t m_bUseLensProfile = 0;
    int32_t m_bLensProfileTCA = 0;
    int32_t m_nCARed = 0;   // red radius factor 1 - value x 0.00008
    int32_t m_nCABlue = 0;  // blue radius factor 1 + value x 0.00008
    int32_t m_nDefringeAmount = 0;
    int32_t m_nDefringeRadius = 1;
    int32_t m_nDefringeHue = 50;  // hue 0.8 + (value - 50) x 0.005
    int32_t m_bUseChannelScale = 0;
    std::vector<double> m_vecChannelScale;  // red, green, blue factors of m_bUseChannelScale
    CLensProfileDesc m_LensProfile;
    CLensModifierSlot m_pLensModifier;
};

class CDistortionCorrection : public CImageFilter {
public:
    CDistortionCorrection();
    ~CDistortionCorrection() override;

    // The corrected image of the source's size and format (a copy when nothing is to be done), or
    // empty on failure or cancel.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 22; }
    uint32_t GetNameStringId() override { return 8149; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }

    // The blurred edge mask of the source into m_pEdgeMask: reused when the full size, the
    // rectangle, the radius and the source's size and format match the last one. 1 when a mask is
    // there.
    int32_t BuildEdgeMask(const CDIBPtr& source, SIZE fullSize, const RECT& rect, float radius);
    // Every output row; 0 for an unsupported bit count, a source whose rows are not one block
    // where a sampler needs one, or a cancel. With writePadding the bytes of each row past its
    // pixels are zeroed too (an output made for overwriting, whose memory may hold stale bytes).
    int32_t RemapRows(const CDIBPtr& output, const CDIBPtr& source, const CDistortionCorrectionParams& params,
                      bool writePadding = false);

    CDIBPtr m_pEdgeMask;
    SIZE m_EdgeMaskFullSize = {-1, -1};
    RECT m_rcEdgeMask = {0, 0, 0, 0};
    float m_fEdgeMaskRadius = 1.0f;
    // The source the mask was made from: its width, height and pixel format.
    SIZE m_EdgeMaskSourceSize = {-1, -1};
    int32_t m_nEdgeMaskSourceFormat = -1;
    float m_afHueWeights[256];
};
