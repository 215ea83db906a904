// The grain: its texture, softened and scaled, overlaid on the image.
#include "imaging/develop/effects/Grain.h"

#include <cmath>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/PixelFormat.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/noise/AddNoise.h"
#include "imaging/filters/resample/Resample.h"

using FilterParamsCompare::Same;

bool CGrainParams::HasSameFields(const CGrainParams& o) const
{
    return Same(m_nAmount, o.m_nAmount) && Same(m_nSoftness, o.m_nSoftness) && Same(m_nSize, o.m_nSize);
}

CGrain::CGrain()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32, kPixelFormatBGR24};
}

void CGrain::GenerateNoise(CDIBPtr& texture, const CDIBPtr& bitmap)
{
    texture.Reset();
    if (bitmap.IsNull() || !FillDIB(bitmap, RGB(128, 128, 128), 0))
        return;
    CAddNoiseParams noise;
    noise.m_nDensity = 500;
    noise.m_nLevel = 200;
    noise.m_bMonochrome = 1;
    noise.m_nSeed = 97;
    noise.m_bSingleSequence = 1;
    CAddNoise filter;
    CDIBPtr grey = bitmap;
    texture = filter.RunInStrips(grey, &noise);
}

CDIBPtr CGrain::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CGrainParams* params = dynamic_cast<const CGrainParams*>(filterParams);
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (params == nullptr || source.IsNull() || !factory)
        return CDIBPtr();

    // 1. The texture's size.
    const float f = 1.0f / (static_cast<float>(params->m_nSize - 1) * 0.02020202f + 1.0f);
    if (!(f > 0.0f) || !std::isfinite(f))
        return CDIBPtr();
    const float scaledWidth = static_cast<float>(source->GetWidth()) * f;
    const float scaledHeight = static_cast<float>(source->GetHeight()) * f;
    // A texture many times the image's size is not grain but a request no image needs.
    if (scaledWidth > 4.0f * static_cast<float>(source->GetWidth()) + 4.0f ||
        scaledHeight > 4.0f * static_cast<float>(source->GetHeight()) + 4.0f)
        return CDIBPtr();
    const int32_t width = static_cast<int32_t>(scaledWidth);
    const int32_t height = static_cast<int32_t>(scaledHeight);

    // 2. The cached texture, or a new one.
    CDIBPtr texture = m_pNoiseTexture;
    if (texture.IsNull() || texture->GetWidth() != width || texture->GetHeight() != height) {
        CDIBPtr blank;
        if (width > 0 && height > 0)
            factory->GetDIB(blank, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24);
        GenerateNoise(texture, blank);
        if (texture.IsNull())
            return CDIBPtr();
        m_pNoiseTexture = texture;
    }

    // 3. Softened (the cache keeps the texture as made).
    if (params->m_nSoftness != 0) {
        CGaussianBlurParams blur;
        blur.m_fRadius = static_cast<float>(params->m_nSoftness) * 0.06666667f;
        blur.m_bRenormalizeEdges = 1;
        blur.m_bGpuFor64Bit = 1;
        blur.m_bForceGpu = 0;
        blur.m_pfnProgress = params->m_pfnProgress;
        blur.m_pProgressContext = params->m_pProgressContext;
        CGaussianBlur blurFilter;
        texture = blurFilter.RunInStrips(texture, &blur);
        if (texture.IsNull())
            return CDIBPtr();
    }

    // 4. Scaled to the image (Lanczos3).
    CResampleParams resize;
    resize.m_nWidth = source->GetWidth();
    resize.m_nHeight = source->GetHeight();
    CResample resample;
    CDIBPtr scaled = resample.RunInStrips(texture, &resize);
    if (scaled.IsNull())
        return CDIBPtr();

    // 5. Overlay at the amount.
    const CompositeParams blend{0, 0, 0, kBlendOverlay, params->m_nAmount, 100, nullptr, nullptr};
    CDIBPtr result;
    BlendImages(result, source, CDIBPtr(), scaled, CDIBPtr(), &blend, params->m_pfnProgress,
                params->m_pProgressContext);
    return result;
}
