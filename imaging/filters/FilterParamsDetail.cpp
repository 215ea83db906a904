#include "imaging/filters/FilterParamsDetail.h"

using FilterParamsCompare::Same;

bool CGaussianBlurParams::HasSameFields(const CGaussianBlurParams& o) const
{
    return Same(m_fRadius, o.m_fRadius) && Same(m_bIntegerWidth, o.m_bIntegerWidth) &&
           Same(m_bRenormalizeEdges, o.m_bRenormalizeEdges) && Same(m_bGpuFor64Bit, o.m_bGpuFor64Bit) &&
           Same(m_bForceGpu, o.m_bForceGpu);
}

bool CUnsharpMaskParams::HasSameFields(const CUnsharpMaskParams& o) const
{
    return Same(m_nAmount, o.m_nAmount) && Same(m_fRadius, o.m_fRadius) && Same(m_nThreshold, o.m_nThreshold) &&
           Same(m_nLimitPercent, o.m_nLimitPercent) && Same(m_bAllowFastPath, o.m_bAllowFastPath) &&
           Same(m_bMaskFromSource, o.m_bMaskFromSource) && Same(m_nMaskMode, o.m_nMaskMode) &&
           Same(m_pMaskDIB, o.m_pMaskDIB) && Same(m_bCropMask, o.m_bCropMask) && Same(m_nMaskWidth, o.m_nMaskWidth) &&
           Same(m_nMaskHeight, o.m_nMaskHeight) && Same(m_nFullWidth, o.m_nFullWidth) &&
           Same(m_nFullHeight, o.m_nFullHeight) && Same(m_rcMask, o.m_rcMask) &&
           m_pDevelopParams == o.m_pDevelopParams && Same(m_bUseDetailMask, o.m_bUseDetailMask);
}

bool CConvolveParams::HasSameFields(const CConvolveParams& o) const
{
    return Same(m_vecKernel, o.m_vecKernel) && Same(m_nDivisor, o.m_nDivisor) && Same(m_nBias, o.m_nBias) &&
           Same(m_bCopyBorder, o.m_bCopyBorder);
}

bool CMorphologyParams::HasSameFields(const CMorphologyParams& o) const
{
    return Same(m_nSize, o.m_nSize);
}

bool CEmbossParams::HasSameFields(const CEmbossParams& o) const
{
    return Same(m_nAzimuth, o.m_nAzimuth) && Same(m_nElevation, o.m_nElevation) && Same(m_nDepth, o.m_nDepth) &&
           Same(m_nRestoreFormat, o.m_nRestoreFormat);
}

bool CMedianParams::HasSameFields(const CMedianParams& o) const
{
    return Same(m_nShape, o.m_nShape);
}

bool CHybridNoiseRemovalParams::HasSameFields(const CHybridNoiseRemovalParams& o) const
{
    return Same(m_nRadius, o.m_nRadius) && Same(m_dLumaThreshold, o.m_dLumaThreshold) &&
           Same(m_dColorThreshold, o.m_dColorThreshold);
}

static bool SameLevel(const DenoiseLevelParams& a, const DenoiseLevelParams& b)
{
    return Same(a.Weight, b.Weight) && Same(a.DetailThreshold, b.DetailThreshold) &&
           Same(a.MedianWeight, b.MedianWeight) && Same(a.Spare, b.Spare) && Same(a.RangeScale, b.RangeScale) &&
           Same(a.Radius, b.Radius) && Same(a.Iterations, b.Iterations);
}

bool CPyramidNoiseRemovalParams::HasSameFields(const CPyramidNoiseRemovalParams& o) const
{
    if (!Same(m_dScale, o.m_dScale) || !Same(m_dLumaStrength, o.m_dLumaStrength) ||
        !Same(m_dColorStrength, o.m_dColorStrength) || !Same(m_dLumaWeight, o.m_dLumaWeight))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!SameLevel(m_LumaLevels[i], o.m_LumaLevels[i]) || !SameLevel(m_ColorLevels[i], o.m_ColorLevels[i]))
            return false;
    return true;
}

bool CAddNoiseParams::HasSameFields(const CAddNoiseParams& o) const
{
    return Same(m_nDensity, o.m_nDensity) && Same(m_nLevel, o.m_nLevel) && Same(m_bColorNoise, o.m_bColorNoise) &&
           Same(m_bSelectiveColor, o.m_bSelectiveColor) && Same(m_bMonochrome, o.m_bMonochrome) &&
           Same(m_clrColorNoise, o.m_clrColorNoise) && Same(m_clrReference, o.m_clrReference) &&
           Same(m_nSeed, o.m_nSeed) && Same(m_bSingleSequence, o.m_bSingleSequence);
}

bool CGammaParams::HasSameFields(const CGammaParams& o) const
{
    return Same(m_dGamma, o.m_dGamma) && Same(m_vecPalette, o.m_vecPalette);
}
