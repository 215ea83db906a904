#include "imaging/filters/FilterParamsGeometry.h"

using FilterParamsCompare::Same;
using FilterParamsCompare::SameBits;

bool CResampleParams::HasSameFields(const CResampleParams& o) const
{
    return Same(m_nWidth, o.m_nWidth) && Same(m_nHeight, o.m_nHeight) && Same(m_nMethod, o.m_nMethod) &&
           Same(m_fSharpness, o.m_fSharpness) && Same(m_bProtectSkinTones, o.m_bProtectSkinTones) &&
           Same(m_bAllowFloatPath, o.m_bAllowFloatPath);
}

bool CFreeAngleRotateParams::HasSameFields(const CFreeAngleRotateParams& o) const
{
    return Same(m_dAngle, o.m_dAngle) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bUseFullImage, o.m_bUseFullImage) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_nFullWidth, o.m_nFullWidth) &&
           Same(m_nFullHeight, o.m_nFullHeight) && Same(m_bUseOutputRect, o.m_bUseOutputRect) &&
           Same(m_rcOutput, o.m_rcOutput) && Same(m_bNearestAtTransparency, o.m_bNearestAtTransparency);
}

bool CPerspectiveCorrectionParams::HasSameFields(const CPerspectiveCorrectionParams& o) const
{
    return Same(m_vecCorners, o.m_vecCorners) && Same(m_bKeepUnmappedOutside, o.m_bKeepUnmappedOutside) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_rcReference, o.m_rcReference) && Same(m_nOutputWidth, o.m_nOutputWidth) &&
           Same(m_nOutputHeight, o.m_nOutputHeight) && Same(m_bUseOutputRect, o.m_bUseOutputRect) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_rcOutput, o.m_rcOutput) &&
           Same(m_bSkipConvexityTest, o.m_bSkipConvexityTest) &&
           Same(m_bNearestAtTransparency, o.m_bNearestAtTransparency);
}

bool CDistortionCorrectionParams::HasSameFields(const CDistortionCorrectionParams& o) const
{
    return Same(m_nCenterX, o.m_nCenterX) && Same(m_nCenterY, o.m_nCenterY) && Same(m_nAmount, o.m_nAmount) &&
           Same(m_nModel, o.m_nModel) && Same(m_bKeepUnmappedOutside, o.m_bKeepUnmappedOutside) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_nScale, o.m_nScale) && Same(m_bUseFullImage, o.m_bUseFullImage) &&
           Same(m_nFullWidth, o.m_nFullWidth) && Same(m_nFullHeight, o.m_nFullHeight) &&
           Same(m_bUseLensProfile, o.m_bUseLensProfile) && Same(m_bLensProfileTCA, o.m_bLensProfileTCA) &&
           Same(m_nCARed, o.m_nCARed) && Same(m_nCABlue, o.m_nCABlue) &&
           Same(m_nDefringeAmount, o.m_nDefringeAmount) && Same(m_nDefringeRadius, o.m_nDefringeRadius) &&
           Same(m_nDefringeHue, o.m_nDefringeHue) && Same(m_bUseChannelScale, o.m_bUseChannelScale) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_vecChannelScale, o.m_vecChannelScale) &&
           m_LensProfile.IsEqual(o.m_LensProfile);
}

bool CTransformParams::HasSameFields(const CTransformParams& o) const
{
    return Same(m_clrBackground, o.m_clrBackground) && Same(m_bTransparentBackground, o.m_bTransparentBackground) &&
           Same(m_nOutputWidth, o.m_nOutputWidth) && Same(m_nOutputHeight, o.m_nOutputHeight) &&
           Same(m_nGpuMode, o.m_nGpuMode) && SameBits(m_Matrix, o.m_Matrix);
}
