#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <atomic>
#include <new>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/filters/framework/AlphaChannel.h"

namespace {

// The demosaiced mark of a bitmap's creation flags.
constexpr uint32_t kDemosaicedFlag = 0x20;

std::atomic<DevelopDriverHook> g_driverHook{nullptr};

SIZE SizeOf(const CDIBPtr& dib)
{
    return dib.IsNull() ? SIZE{0, 0} : dib->GetSize();
}

bool SameSize(SIZE a, SIZE b)
{
    return a.cx == b.cx && a.cy == b.cy;
}

bool SameHeader(const CDevelopParamBase& a, const CDevelopParamBase& b)
{
    return a.Active == b.Active && a.Version == b.Version;
}

double ActiveExposure(const CDevelopParams& p)
{
    return p.Exposure->Active != 0 ? p.Exposure->Exposure : 0.0;
}

// The white-balance fields that the caches depend on; Temperature and Tint only while the last
// set's AsShot is 0.
bool WhiteBalanceDiffers(const CDevelopWhiteBalanceParams& l, const CDevelopWhiteBalanceParams& p)
{
    if (!SameHeader(l, p) || l.AsShot != p.AsShot || l.Strength != p.Strength ||
        l.NeutralPixelPreview != p.NeutralPixelPreview)
        return true;
    return l.AsShot == 0 && (l.Temperature != p.Temperature || l.Tint != p.Tint);
}

bool ToneDiffers(const CDevelopParams& l, const CDevelopParams& p)
{
    return !l.Exposure->IsEqual(*p.Exposure) || !SameHeader(*l.ColorProfile, *p.ColorProfile) ||
           lstrcmpW(l.ColorProfile->ProfileName, p.ColorProfile->ProfileName) != 0 ||
           WhiteBalanceDiffers(*l.WhiteBalance, *p.WhiteBalance) || !l.ToneCurves->IsEqual(*p.ToneCurves) ||
           !l.Lighting->IsEqual(*p.Lighting) || !l.AdvancedHSL->IsEqual(*p.AdvancedHSL) ||
           !l.ColorWheel->IsEqual(*p.ColorWheel) || !l.AdvancedBlackAndWhite->IsEqual(*p.AdvancedBlackAndWhite) ||
           !l.SplitTone->IsEqual(*p.SplitTone) || !l.PostCropVignette->IsEqual(*p.PostCropVignette) ||
           !l.CrossProcess->IsEqual(*p.CrossProcess) || !l.SoftFocus->IsEqual(*p.SoftFocus) ||
           l.Tuning.Active != p.Tuning.Active;
}

bool DetailDiffers(const CDevelopParams& l, const CDevelopParams& p)
{
    const CDevelopSharpeningParams& a = *l.Sharpening;
    const CDevelopSharpeningParams& b = *p.Sharpening;
    return !SameHeader(a, b) || a.Amount != b.Amount || a.Radius != b.Radius || a.Threshold != b.Threshold ||
           a.MaskAmount != b.MaskAmount || a.Detail != b.Detail || !l.NoiseReduction->IsEqual(*p.NoiseReduction);
}

uint8_t LensProfileByte(const CDevelopParams& p)
{
    const CDevelopLensDistortionParams& d = *p.LensDistortion;
    return d.AutoLensCorrectionParams ? d.AutoLensCorrectionParams->m_bPrimaryFlag : 0;
}

bool IsSixteenBit(const CDIBPtr& dib)
{
    return !dib.IsNull() && (dib->GetFormat() == kPixelFormatRGBA64 || dib->GetFormat() == kPixelFormatGray16);
}

}  // namespace

DevelopDriverHook SetDevelopDriverHookForTesting(DevelopDriverHook hook)
{
    return g_driverHook.exchange(hook);
}

CDevelopProcessor::CDevelopProcessor()
    : m_pLastParams(new CDevelopParams(false)),
      m_CloneHealCache(new (std::nothrow) CCloneHealCacheMgr),
      m_pToneTableParams(new CDevelopParams(false)),
      m_pColorProcessor(new (std::nothrow) CAdvancedColorProcessor),
      m_pDemosaic(new CDemosaik),
      m_pNeutralPreview(std::make_shared<CNeutralPixelPreview>())
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64, kPixelFormatGray8, kPixelFormatGray16};
    m_nAlphaMode = 3;
    for (std::unique_ptr<uint32_t[]>& histogram : m_pLevelHistograms)
        histogram.reset(new uint32_t[kLevelHistogramEntries]());
    m_LightCurve.SetToneSpace(1);
    m_DNGLensCorrection.m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64};
    m_DNGLensCorrection.m_nAlphaMode = 1;
    m_DNGLensCorrection.EnableCache(1);
}

CDevelopProcessor::~CDevelopProcessor()
{
    // The demosaic filter, the colour processor and the tone-curve table go first; the other
    // members follow in the reverse order of the record.
    m_pDemosaic.reset();
    m_pColorProcessor.reset();
    m_pToneCurveCache.reset();
}

void CDevelopProcessor::ReleaseInput()
{
    CImageFilter::ReleaseInput();
    m_LocalContrast.ReleaseInput();
}

void CDevelopProcessor::ReleaseLocalContrastMaps()
{
    m_LocalContrast.ClearCache();
    const CLocalContrastEnhancement fresh;
    m_LocalContrast.m_nWhiteRadiusKey = fresh.m_nWhiteRadiusKey;
    m_LocalContrast.m_nBlackRadiusKey = fresh.m_nBlackRadiusKey;
    m_LocalContrast.m_nTwoPlaneKey = fresh.m_nTwoPlaneKey;
    m_LocalContrast.m_nKernelKey = fresh.m_nKernelKey;
}

void CDevelopProcessor::ReleaseAllCaches()
{
    m_pPreGeometryCache.Reset();
    m_pLensCorrectedCache.Reset();
    m_pRegionCache.Reset();
    m_pOutputCache.Reset();
    m_pDefringeMaskCache.Reset();
    ReleaseLocalContrastMaps();
    m_UnsharpMask.ReleaseCachedImages();
}

void CDevelopProcessor::SetInput(const DevelopInput& input)
{
    const int32_t mode = input.Mode;
    const int32_t oldMode = m_Input.Mode;
    if (mode != 2) {
        m_pRegionCache.Reset();
        m_UnsharpMask.ReleaseCachedImages();
    }
    if (mode != 3) {
        m_pPreGeometryCache.Reset();
        m_pLensCorrectedCache.Reset();
    }
    if (mode != 4)
        m_pOutputCache.Reset();
    if (mode == 0 || mode == 3 || mode > 4)
        m_pDefringeMaskCache.Reset();
    if ((mode == 3 || oldMode == 3) && mode != oldMode)
        m_LocalContrast.ClearCache();
    const SIZE displaySize = SizeOf(input.DisplayImage);
    if (!SameSize(displaySize, m_DisplayImageSize)) {
        m_LocalContrast.ClearCache();
        m_DisplayImageSize = displaySize;
    }
    if (!EqualRect(&input.RegionRect, &m_Input.RegionRect)) {
        m_pRegionCache.Reset();
        m_pDefringeMaskCache.Reset();
        m_pOutputCache.Reset();
        m_UnsharpMask.ReleaseCachedImages();
    }
    if (input.EightBitsPerChannel == 0 && m_Input.EightBitsPerChannel != 0 && IsSixteenBit(input.FullImage)) {
        ReleaseAllCaches();
        m_LastWorkingSize = SIZE{0, 0};
        m_DisplayImageSize = SIZE{0, 0};
        m_SecondImageSize = SIZE{0, 0};
        m_pLastParams->Reset(m_Input.IsRaw != 0);
        m_bTablesValid = 0;
        m_pToneCurveCache.reset();
    }
    m_Input = input;
}

void CDevelopProcessor::ReleaseStaleCaches(const CDevelopParams& p, const CDIBPtr& working)
{
    const CDevelopParams& l = *m_pLastParams;
    const SIZE workingSize = SizeOf(working);
    const SIZE secondSize = m_Input.LocalLevelsImage.IsNull() ? workingSize : SizeOf(m_Input.LocalLevelsImage);
    const uint32_t mark = working.IsNull() ? 0 : (working->GetCreateFlags() & kDemosaicedFlag);

    const bool sizeChanged = !SameSize(workingSize, m_LastWorkingSize);
    const bool secondSizeChanged = !SameSize(secondSize, m_SecondImageSize);
    const bool toneChanged = ToneDiffers(l, p);
    const bool detailChanged = DetailDiffers(l, p);
    const bool lensGeometryChanged = IsLensGeometryEqual(l, p) == 0;
    const bool redEyeChanged = !l.RedEye->IsEqual(*p.RedEye);
    const bool geometryChanged = !SameGeometrySettings(l, p);
    const CDevelopChromaticAberrationParams& ca = *l.ChromaticAberration;
    const CDevelopChromaticAberrationParams& cb = *p.ChromaticAberration;
    const bool defringeChanged = ca.nDefringeStrength != cb.nDefringeStrength ||
                                 ca.nDefringeRadius != cb.nDefringeRadius || ca.nDefringeColor != cb.nDefringeColor ||
                                 ca.Active != cb.Active;
    const bool defringeRadiusChanged = ca.nDefringeRadius != cb.nDefringeRadius;
    const bool noiseEqual = l.NoiseReduction->IsEqual(*p.NoiseReduction);
    const bool cloneChanged =
        l.CloneHeal->Active != p.CloneHeal->Active || l.CloneHeal->Strokes != p.CloneHeal->Strokes;
    const bool markChanged = mark != m_nDemosaicedMark;
    const bool lastDetailAdjustment = l.HasEnabledDetailAdjustment();
    const bool nextDetailAdjustment = p.HasEnabledDetailAdjustment();
    const uint8_t lastLensByte = LensProfileByte(l);
    const uint8_t nextLensByte = LensProfileByte(p);
    const bool lensProfileChanged = (l.LensDistortion->Active != p.LensDistortion->Active ||
                                     l.LensDistortion->bIsAutoCorrectionEnabled !=
                                         p.LensDistortion->bIsAutoCorrectionEnabled) &&
                                    nextLensByte != 0;
    const bool vignetteChanged = l.Vignette->Active != p.Vignette->Active || l.Vignette->Radius != p.Vignette->Radius ||
                                 l.Vignette->Strength != p.Vignette->Strength;

    // 1.
    if (sizeChanged || defringeRadiusChanged || lensGeometryChanged || secondSizeChanged) {
        m_pDefringeMaskCache.Reset();
        if ((sizeChanged || lensGeometryChanged || secondSizeChanged) && m_CloneHealCache)
            m_CloneHealCache->Clear();
    }
    // 2.
    if (m_CloneHealCache)
        m_CloneHealCache->Update(&p);
    if (m_Input.CloneHealCache)
        m_Input.CloneHealCache->Update(&p);
    // 3.
    const CDevelopExposureParams& ea = *l.Exposure;
    const CDevelopExposureParams& eb = *p.Exposure;
    if (ea.Active != eb.Active || ea.Exposure != eb.Exposure || ea.FillLight != eb.FillLight ||
        ea.HighlightRecovery != eb.HighlightRecovery || WhiteBalanceDiffers(*l.WhiteBalance, *p.WhiteBalance) ||
        !l.CameraCurves->IsEqual(*p.CameraCurves))
        m_pDefringeMaskCache.Reset();
    // 4.
    if (toneChanged || lensGeometryChanged || redEyeChanged || cloneChanged) {
        m_pRegionCache.Reset();
        m_UnsharpMask.ReleaseCachedImages();
    }
    // 5.
    if (!noiseEqual || lastDetailAdjustment != nextDetailAdjustment || nextDetailAdjustment)
        m_UnsharpMask.ReleaseCachedImages();
    // 6.
    if (sizeChanged || markChanged || secondSizeChanged) {
        m_pRegionCache.Reset();
        m_UnsharpMask.ReleaseCachedImages();
    }
    // 7.
    if (sizeChanged || toneChanged || detailChanged || (defringeChanged && m_Input.IsRaw != 0) || vignetteChanged ||
        cloneChanged || lastLensByte != nextLensByte || lensProfileChanged) {
        m_pPreGeometryCache.Reset();
        m_pLensCorrectedCache.Reset();
    }
    // 8.
    if (!l.LensDistortion->IsEqual(*p.LensDistortion) || l.Rotation->Active != p.Rotation->Active ||
        l.Rotation->Rotate90 != p.Rotation->Rotate90)
        m_pLensCorrectedCache.Reset();
    // 9.
    if (sizeChanged || toneChanged || lensGeometryChanged || cloneChanged || secondSizeChanged)
        m_pOutputCache.Reset();
    if (secondSizeChanged || geometryChanged || cloneChanged) {
        ReleaseLocalContrastMaps();
        m_bTablesValid = 0;
    }
    // 10.
    m_LastWorkingSize = workingSize;
    m_SecondImageSize = secondSize;
    m_nDemosaicedMark = mark;
}

CDIBPtr CDevelopProcessor::RunDriver(DevelopDriver driver, CDIBPtr working, CDevelopParams& params)
{
    if (DevelopDriverHook hook = g_driverHook.load())
        return hook(*this, driver, working, params, 0, 0);
    switch (driver) {
    case DevelopDriver::kFullPipeline:
        return RunFullPipeline(working, params);
    case DevelopDriver::kToneOnly:
        return RunToneOnlyPipeline(working, params);
    case DevelopDriver::kRegion:
        return RunRegionPipeline(working, params);
    case DevelopDriver::kPreGeometryCached:
        return RunPreGeometryCachedPipeline(working, params);
    case DevelopDriver::kCloneHealPreview:
        return RunCloneHealPreviewPipeline(working, params);
    default:
        return CDIBPtr();
    }
}

CDIBPtr CDevelopProcessor::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    CDevelopParams* given = dynamic_cast<CDevelopParams*>(filterParams);
    if (given == nullptr)
        return CDIBPtr();
    CDevelopParams& p = *given;

    CDIBPtr working = source;
    const int32_t mode = m_Input.Mode;
    const bool fullFallback = m_Input.AllowFullPipeline != 0 && IsLensCorrectionActive(p) != 0;
    if (mode == 2 && fullFallback && IsLightCurveActive(p) != 0)
        working = m_Input.FullImage;
    if (mode == 4)
        working = m_Input.DisplayImage;

    CDIBPtr result;
    try {
        ReleaseStaleCaches(p, working);
        if (ActiveExposure(*m_pToneTableParams) != ActiveExposure(p))
            m_bTablesValid = 0;
        m_nRunStatus = kStatusRunning;

        if (!working.IsNull()) {
            switch (mode) {
            case 0:
                result = RunDriver(DevelopDriver::kFullPipeline, working, p);
                break;
            case 1:
                result = RunDriver(DevelopDriver::kToneOnly, working, p);
                break;
            case 2:
                if (fullFallback && IsLightCurveActive(p) != 0) {
                    m_Input.LocalLevelsImage.Reset();
                    result = RunDriver(DevelopDriver::kFullPipeline, working, p);
                } else {
                    result = RunDriver(DevelopDriver::kRegion, working, p);
                }
                break;
            case 3: {
                const bool full = m_Input.AllowFullPipeline != 0 &&
                                  (IsLensCorrectionActive(p) != 0 ||
                                   (p.PostCropVignette->Active != 0 && p.PostCropVignette->Strength != 0.0) ||
                                   (p.CloneHeal->Active != 0 && !p.CloneHeal->Strokes.empty()));
                if (full) {
                    m_Input.LocalLevelsImage.Reset();
                    result = RunDriver(DevelopDriver::kFullPipeline, working, p);
                } else {
                    result = RunDriver(DevelopDriver::kPreGeometryCached, working, p);
                }
                break;
            }
            case 4:
                result = RunDriver(DevelopDriver::kCloneHealPreview, working, p);
                break;
            default:
                break;
            }
        }

        if (!result.IsNull()) {
            const int32_t width = result->GetWidth();
            const int32_t height = result->GetHeight();
            if (DevelopDriverHook hook = g_driverHook.load())
                result = hook(*this, DevelopDriver::kEffectsStage, result, p, width, height);
            else
                result = ApplyEffectsStage(result, p, width, height);
        }

        if (!result.IsNull() &&
            (result->GetFormat() == kPixelFormatBGRA32 || result->GetFormat() == kPixelFormatRGBA64)) {
            // The caller's bitmaps keep their alpha unless the run was asked to work in place.
            if (p.m_bInPlace == 0 && (result.GetSafe() == source.GetSafe() || result.GetSafe() == working.GetSafe())) {
                CDIBPtr copy;
                if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
                    factory->CopyDIB(copy, result);
                result = copy;
            }
            if (!result.IsNull())
                SetAlphaOpaque(result);
        }
    } catch (const std::bad_alloc&) {
        // A table or bitmap that could not be allocated ends the run as a failure.
        result.Reset();
    }

    *m_pLastParams = p;
    return result;
}
