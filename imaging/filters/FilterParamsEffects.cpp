#include "imaging/filters/FilterParamsEffects.h"

#include <cmath>

using FilterParamsCompare::Same;

bool ArePointListsEqual(const std::vector<DPOINT>& a, const std::vector<DPOINT>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(std::fabs(a[i].x - b[i].x) < 0.001) || !(std::fabs(a[i].y - b[i].y) < 0.001))
            return false;
    }
    return true;
}

bool CSkinTuneParams::HasSameFields(const CSkinTuneParams& o) const
{
    return Same(m_fSmoothing, o.m_fSmoothing) && Same(m_fGlow, o.m_fGlow) && Same(m_fRadius, o.m_fRadius) &&
           Same(m_nFullWidth, o.m_nFullWidth) && Same(m_nFullHeight, o.m_nFullHeight);
}

bool CDehazeParams::HasSameFields(const CDehazeParams& o) const
{
    return Same(m_fAmount, o.m_fAmount);
}

bool CPhotoEffectParams::HasSameFields(const CPhotoEffectParams& o) const
{
    return Same(m_nEffect, o.m_nEffect);
}

bool CAddSolidColorParams::HasSameFields(const CAddSolidColorParams& o) const
{
    return Same(m_clrColor, o.m_clrColor);
}

bool CGradientMapParams::HasSameFields(const CGradientMapParams& o) const
{
    return Same(m_clrDark, o.m_clrDark) && Same(m_clrLight, o.m_clrLight);
}

bool CColorLUTParams::HasSameFields(const CColorLUTParams& o) const
{
    return Same(m_nExtentX, o.m_nExtentX) && Same(m_nExtentY, o.m_nExtentY) && Same(m_nExtentZ, o.m_nExtentZ) &&
           Same(m_vecData, o.m_vecData) && m_strTitle == o.m_strTitle;
}

bool CRedEyeParams::HasSameFields(const CRedEyeParams& o) const
{
    return ArePointListsEqual(m_vecEyePositions, o.m_vecEyePositions) && Same(m_vecEyeSizes, o.m_vecEyeSizes) &&
           Same(m_vecDarkeningAmounts, o.m_vecDarkeningAmounts);
}

bool CExtractTextureParams::HasSameFields(const CExtractTextureParams& o) const
{
    return Same(m_nLevel, o.m_nLevel);
}

bool COutsideInParams::HasSameFields(const COutsideInParams& o) const
{
    return Same(m_nBlendWidth, o.m_nBlendWidth) && Same(m_bBorderBlend, o.m_bBorderBlend) &&
           Same(m_rcRegion, o.m_rcRegion) && Same(m_vecPoints, o.m_vecPoints);
}

bool CRepairParams::HasSameFields(const CRepairParams& o) const
{
    return Same(m_pTextureDIB, o.m_pTextureDIB) && Same(m_pBaseDIB, o.m_pBaseDIB);
}

bool CRepairBrushParams::HasSameFields(const CRepairBrushParams& o) const
{
    return Same(m_nFeather, o.m_nFeather) && Same(m_nBlendWidth, o.m_nBlendWidth) &&
           Same(m_pSourceDIB, o.m_pSourceDIB) && Same(m_rcTarget, o.m_rcTarget) &&
           Same(m_ptSourceOffset, o.m_ptSourceOffset) && Same(m_vecPoints, o.m_vecPoints) &&
           Same(m_pSecondDIB, o.m_pSecondDIB);
}
