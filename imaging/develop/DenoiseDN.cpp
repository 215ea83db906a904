#include "imaging/develop/DenoiseDN.h"

#include <cmath>
#include <new>

#include "core/DIB.h"
#include "core/WinUtils.h"
#include "imaging/develop/DenoiseDetailView.h"
#include "imaging/develop/DenoisePyramid.h"
#include "imaging/develop/DevelopDetailGroups.h"
#include "imaging/filters/Direct2DManager.h"

namespace {

CDenoiseDN::GpuPath& TestGpuPath()
{
    static CDenoiseDN::GpuPath path;
    return path;
}

// A mask the CPU path can use: an 8-bit grey bitmap of the source's size.
bool IsValidMask(const CDIBPtr& mask, const CDIBPtr& source)
{
    return mask->GetFormat() == kPixelFormatGray8 && mask->GetWidth() == source->GetWidth() &&
           mask->GetHeight() == source->GetHeight();
}

bool IsDeep(int32_t format)
{
    return format == kPixelFormatRGBA64 || format == kPixelFormatGray16;
}

}  // namespace

float DenoiseScaleFactor(float frequencyRange, float scale)
{
    const float base = frequencyRange * 0.5f + 0.25f;
    return std::pow(base, std::log2(1.0f / scale));
}

CDenoiseDN::CDenoiseDN()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64, kPixelFormatGray8,
                           kPixelFormatGray16};
    if (GetMaxFeatureLevel() < 11.0f)
        gpuFeatureLevelOk = 0;
    if (ReportedMajorWindowsVersion() < 10)
        windowsVersionOk = 0;
}

void CDenoiseDN::SetGpuPathForTesting(GpuPath path)
{
    TestGpuPath() = std::move(path);
}

CDIBPtr CDenoiseDN::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CDenoiseDNParams* record = dynamic_cast<const CDenoiseDNParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    try {
        const bool useGpu =
            record->m_bUseGpu != 0 && !source->IsGrayscale() && gpuFeatureLevelOk != 0 && windowsVersionOk != 0;
        CDirect2DManagerPtr manager;
        GetDirect2DManager(manager);
        const GpuPath& standIn = TestGpuPath();
        CDIBPtr result;
        if (useGpu && standIn)
            result = standIn(source, *record);
        else if (useGpu && manager)
            result = RunGPUVersion(source, *record);
        else
            result = RunCPUVersion(source, *record);
        if (!result.IsNull())
            result = RenderDetailView(result, *record);
        return result;
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

CDIBPtr CDenoiseDN::RunCPUVersion(const CDIBPtr& source, const CDenoiseDNParams& params)
{
    if (source.IsNull())
        return CDIBPtr();
    const float tonal = params.m_fNoiseRange + 0.25f;
    const float base = params.m_fNoiseScale * 0.5f + 0.25f;
    const float f = DenoiseScaleFactor(params.m_fNoiseScale, params.m_fDenoiseScale);
    const float lumaSigma = params.m_fLumaSigma * params.m_fLumaSigma * 0.03f * f;
    const float colorSigma = params.m_fColorSigma * params.m_fColorSigma * 0.06f * f;
    CDenoiseProgress progress(params.m_pfnProgress, params.m_pProgressContext, params.m_dProgressStart,
                              params.m_dProgressEnd);
    // Masks must match the source in format and size; a mask of another size would be read out
    // of its bounds.
    if (!params.m_pLumaMask.IsNull() && !IsValidMask(params.m_pLumaMask, source)) {
        DebugTrace(L"CDenoiseDN: Invalid luma mask");
        return CDIBPtr();
    }
    if (!params.m_pColorMask.IsNull() && !IsValidMask(params.m_pColorMask, source)) {
        DebugTrace(L"CDenoiseDN: Invalid color mask");
        return CDIBPtr();
    }
    const bool deep = IsDeep(source->GetFormat());
    if (source->IsGrayscale())
        return deep ? DenoisePyramidGrey16(source, params.m_pLumaMask, lumaSigma, params.m_fLumaStrength, tonal, base,
                                           progress)
                    : DenoisePyramidGrey8(source, params.m_pLumaMask, lumaSigma, params.m_fLumaStrength, tonal, base,
                                          progress);
    return deep ? DenoisePyramidColor16(source, params.m_pLumaMask, params.m_pColorMask, lumaSigma,
                                        params.m_fLumaStrength, tonal, colorSigma, params.m_fColorStrength, base,
                                        progress)
                : DenoisePyramidColor8(source, params.m_pLumaMask, params.m_pColorMask, lumaSigma,
                                       params.m_fLumaStrength, tonal, colorSigma, params.m_fColorStrength, base,
                                       progress);
}

CDIBPtr CDenoiseDN::RunGPUVersion(const CDIBPtr& source, const CDenoiseDNParams& params)
{
    (void)params;
    CDirect2DManagerPtr manager;
    GetDirect2DManager(manager);
    if (!manager || source.IsNull())
        return CDIBPtr();
    // The Denoise effect this path renders (its DN method) is not part of the module yet; without
    // it there is nothing to draw, and the path has no result.
    return CDIBPtr();
}

CDIBPtr CDenoiseDN::RenderDetailView(const CDIBPtr& image, const CDenoiseDNParams& params)
{
    if (params.m_bLumaDetailView == 0 && params.m_bColorDetailView == 0)
        return image;
    CDenoiseProgress progress(params.m_pfnProgress, params.m_pProgressContext, params.m_dProgressStart,
                              params.m_dProgressEnd);
    CDIBPtr view = image;
    const int32_t lumaFactor = params.m_bLumaDetailView != 0 ? 5 : 0;
    const int32_t colorFactor = params.m_bColorDetailView != 0 ? 5 : 0;
    switch (image->GetFormat()) {
    case kPixelFormatGray8:
        if (params.m_bLumaDetailView != 0)
            AmplifyDetailPlane8(view, 5, progress);
        break;
    case kPixelFormatGray16:
        if (params.m_bLumaDetailView != 0)
            AmplifyDetailPlane16(view, 5, progress);
        break;
    case kPixelFormatBGR24:
    case kPixelFormatBGRA32:
        RenderColorDetailView8(view, lumaFactor, colorFactor, progress);
        break;
    case kPixelFormatRGBA64:
        RenderColorDetailView16(view, lumaFactor, colorFactor, progress);
        break;
    default:
        break;
    }
    if (progress.IsCancelled())
        return CDIBPtr();
    return image;
}
