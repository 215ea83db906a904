#include "imaging/develop/denoise/PyramidNLMDenoise.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/denoise/PyramidNLMColor.h"
#include "imaging/develop/denoise/PyramidNLMPlane.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "platform/ParallelRows.h"

using FilterParamsCompare::Same;

bool CPyramidNLMDenoiseParams::HasSameFields(const CPyramidNLMDenoiseParams& o) const
{
    return Same(m_fDenoiseScale, o.m_fDenoiseScale) && Same(m_fLumaSigma, o.m_fLumaSigma) &&
           Same(m_fLumaStrength, o.m_fLumaStrength) && Same(m_fColorSigma, o.m_fColorSigma) &&
           Same(m_fColorStrength, o.m_fColorStrength) && Same(m_bLumaDetailView, o.m_bLumaDetailView) &&
           Same(m_bColorDetailView, o.m_bColorDetailView) && Same(m_bDetailMaskView, o.m_bDetailMaskView) &&
           Same(m_fPreserveDetail, o.m_fPreserveDetail) &&
           Same(m_fPreserveDetailThreshold, o.m_fPreserveDetailThreshold) &&
           Same(m_bUseResultCache, o.m_bUseResultCache);
}

namespace {

CDIBPtr DeepCopy(const CDIBPtr& source)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr copy;
    if (factory && !source.IsNull())
        factory->CopyDIB(copy, source);
    return copy;
}

bool NoView(const CPyramidNLMDenoiseParams& p)
{
    return p.m_bLumaDetailView == 0 && p.m_bColorDetailView == 0;
}

bool Preserving(const CPyramidNLMDenoiseParams& p)
{
    return p.m_fPreserveDetail > 0.0f && NoView(p);
}

// A grey bitmap blurred by the Gaussian blur at the radius, without progress.
CDIBPtr Blur(CDIBPtr grey, float radius)
{
    CGaussianBlur blur;
    CGaussianBlurParams params;
    params.m_fRadius = radius;
    return blur.RunInStrips(grey, &params);
}

}  // namespace

void CCachedDIBWithParams::Store(CDIBPtr image, const CPyramidNLMDenoiseParams* params, const CDIBPtr& source)
{
    if (params == nullptr)
        return;
    m_image = image;
    ReadKeys(*params, m_keys);
    m_width = source.IsNull() ? 0 : source->GetWidth();
    m_height = source.IsNull() ? 0 : source->GetHeight();
    m_format = source.IsNull() ? -1 : source->GetFormat();
}

CDIBPtr CCachedDIBWithParams::Lookup(const CPyramidNLMDenoiseParams* params, const CDIBPtr& source) const
{
    if (params == nullptr || m_image.IsNull() || source.IsNull())
        return CDIBPtr();
    if (source->GetWidth() != m_width || source->GetHeight() != m_height || source->GetFormat() != m_format)
        return CDIBPtr();
    double keys[kMaxKeys];
    const int32_t n = ReadKeys(*params, keys);
    for (int32_t i = 0; i < n; ++i)
        if (keys[i] < m_keys[i] || m_keys[i] < keys[i])
            return CDIBPtr();
    return CopiesOnLookup() ? DeepCopy(m_image) : m_image;
}

void CCachedDIBWithParams::Reset()
{
    std::fill(m_keys, m_keys + kMaxKeys, 0.0);
    m_image.Reset();
    m_width = m_height = 0;
    m_format = -1;
}

int32_t CCachedDIBWithParamsDetailPreserve::ReadKeys(const CPyramidNLMDenoiseParams& p, double keys[kMaxKeys]) const
{
    keys[0] = p.m_fLumaStrength;
    keys[1] = p.m_fColorSigma;
    keys[2] = p.m_fColorStrength;
    keys[3] = p.m_fDenoiseScale;
    return 4;
}

int32_t CCachedDIBWithParamsNoiseRemoved::ReadKeys(const CPyramidNLMDenoiseParams& p, double keys[kMaxKeys]) const
{
    keys[0] = p.m_fLumaStrength;
    keys[1] = p.m_fLumaSigma;
    keys[2] = p.m_fColorSigma;
    keys[3] = p.m_fColorStrength;
    keys[4] = p.m_fDenoiseScale;
    return 5;
}

int32_t CCachedDIBWithParamsPreserveDetailMask::ReadKeys(const CPyramidNLMDenoiseParams& p,
                                                         double keys[kMaxKeys]) const
{
    keys[0] = p.m_fPreserveDetail;
    keys[1] = p.m_fPreserveDetailThreshold;
    keys[2] = p.m_fDenoiseScale;
    return 3;
}

PyramidNLMStrengths DerivePyramidNLMStrengths(const CPyramidNLMDenoiseParams& p)
{
    float k = std::sqrt(p.m_fDenoiseScale);
    if (k > 1.0f)
        k = 1.0f;
    PyramidNLMStrengths s;
    s.luma = static_cast<float>(static_cast<double>(p.m_fLumaSigma) * p.m_fLumaSigma) * k;
    s.chroma = static_cast<float>(static_cast<double>(p.m_fColorSigma) * p.m_fColorSigma) * k;
    s.lumaBlend = p.m_fLumaStrength * 0.65f + 0.1f;
    s.chromaBlend = p.m_fColorStrength * 0.65f + 0.35f;
    s.lumaPre = std::min(2.0f * s.luma, 1.0f);
    return s;
}

int32_t PreserveDetailOpacity(float preserveDetail)
{
    const float percent = preserveDetail * 200.0f;
    return percent > 0.0f ? static_cast<int32_t>(std::min(100.0f, percent)) : 0;
}

CPyramidNLMDenoise::CPyramidNLMDenoise()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64, kPixelFormatGray8,
                           kPixelFormatGray16};
}

CPyramidNLMDenoise::~CPyramidNLMDenoise()
{
    keptCrPlane.Reset();
    keptCbPlane.Reset();
}

void CPyramidNLMDenoise::EnableCache(int32_t enable)
{
    if (enable != 0)
        return;
    detailPreserveCache.Reset();
    noiseRemovedCache.Reset();
    detailMaskCache.Reset();
    ResetCaches();
}

CDIBPtr CPyramidNLMDenoise::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CPyramidNLMDenoiseParams* record = dynamic_cast<const CPyramidNLMDenoiseParams*>(params);
    if (record == nullptr || source.IsNull())
        return CDIBPtr();
    try {
        const CPyramidNLMDenoiseParams& p = *record;
        const bool noView = NoView(p);
        const bool useCache = p.m_bUseResultCache != 0 && noView;
        CDIBPtr reference = source;
        if (p.m_bInPlace != 0 && Preserving(p)) {
            // The denoise below overwrites the source; the detail pass needs it as it was.
            reference = DeepCopy(source);
            if (reference.IsNull())
                return CDIBPtr();
        }
        CDIBPtr working = source;
        CDIBPtr cached = useCache ? noiseRemovedCache.Lookup(&p, source) : CDIBPtr();
        if (!cached.IsNull()) {
            working = cached;
        } else {
            const double start = p.m_dProgressStart;
            double end = p.m_dProgressEnd;
            if (Preserving(p))
                end -= 0.25 * (end - start);
            const PyramidNLMStrengths s = DerivePyramidNLMStrengths(p);
            const ProgressCallback cb = p.m_pfnProgress;
            void* ctx = p.m_pProgressContext;
            switch (source->GetBitCount()) {
            case 8:
                working = DenoiseGreyPlane8(source, s.luma, s.lumaBlend, s.lumaPre, p.m_bLumaDetailView, cb, ctx, start,
                                            end, p.m_bInPlace);
                break;
            case 16:
                working = DenoiseGreyPlane16(source, s.luma, s.lumaBlend, s.lumaPre, 1, p.m_bLumaDetailView, cb, ctx,
                                             start, end, p.m_bInPlace);
                break;
            case 24:
            case 32:
                working = DenoiseColor8(source, s.luma, s.lumaBlend, s.lumaPre, s.chroma, s.chromaBlend, s.chroma,
                                        p.m_bLumaDetailView, p.m_bColorDetailView, cb, ctx, start, end, p.m_bInPlace,
                                        p.m_bUseResultCache == 0, keptCbPlane, keptCrPlane);
                break;
            case 64:
                working = DenoiseColor16(source, s.luma, s.lumaBlend, s.lumaPre, s.chroma, s.chromaBlend, s.chroma,
                                         p.m_bLumaDetailView, p.m_bColorDetailView, cb, ctx, start, end, p.m_bInPlace,
                                         p.m_bUseResultCache == 0, keptCbPlane, keptCrPlane);
                break;
            default:
                break;
            }
            if (!working.IsNull() && useCache)
                noiseRemovedCache.Store(working, &p, source);
        }
        return ApplyDetailPreservation(reference, working, p);
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

CDIBPtr CPyramidNLMDenoise::ApplyDetailPreservation(CDIBPtr reference, CDIBPtr working,
                                                    const CPyramidNLMDenoiseParams& params)
{
    if (working.IsNull() || !Preserving(params))
        return working;
    CDIBPtr mask = MakePreserveDetailMask(reference, params);
    if (mask.IsNull())
        return working;
    if (params.m_bDetailMaskView != 0)
        return ConvertDIBFormat(mask, reference->GetFormat(), nullptr, nullptr);
    CDIBPtr detail = MakeDetailPreserveImage(reference, params);
    if (detail.IsNull())
        return working;
    CompositeParams options{};
    options.opacity = PreserveDetailOpacity(params.m_fPreserveDetail);
    options.coverageLimit = 100;
    if (params.m_bUseResultCache != 0) {
        CDIBPtr blended;
        BlendImages(blended, working, CDIBPtr(), detail, mask, &options, nullptr, nullptr);
        return blended;
    }
    // Compositing takes a mask of the image's depth: a 16-bit grey image gets its 8-bit mask
    // widened, as blending does.
    const uint16_t bits = working->GetBitCount();
    if ((bits == 16 || bits == 64) && mask->GetFormat() == kPixelFormatGray8) {
        mask = ConvertToGray16(mask, nullptr, nullptr);
        if (mask.IsNull())
            return working;
    }
    CompositeImage(working, CDIBPtr(), detail, mask, &options, nullptr, nullptr, CDIBPtr(), CDIBPtr(), CDIBPtr());
    return working;
}

CDIBPtr CPyramidNLMDenoise::MakePreserveDetailMask(const CDIBPtr& reference, const CPyramidNLMDenoiseParams& params)
{
    if (reference.IsNull())
        return CDIBPtr();
    const bool useCache = params.m_bUseResultCache != 0;
    if (useCache) {
        CDIBPtr hit = detailMaskCache.Lookup(&params, reference);
        if (!hit.IsNull())
            return hit;
    }
    CDIBPtr rgb = ConvertDIBFormat(reference, kPixelFormatBGR24, nullptr, nullptr);
    if (rgb.IsNull())
        return CDIBPtr();
    CDIBPtr edges = ComputeEdgeMap(rgb, 5.0f * params.m_fPreserveDetail, 1.0f - params.m_fPreserveDetailThreshold);
    if (edges.IsNull())
        return CDIBPtr();
    const int32_t format = reference->GetBitCount() == 64 ? kPixelFormatGray16 : kPixelFormatGray8;
    CDIBPtr grey = ConvertDIBFormat(edges, format, nullptr, nullptr);
    if (grey.IsNull())
        return CDIBPtr();
    CDIBPtr mask = Blur(grey, 5.0f * params.m_fDenoiseScale);
    if (!mask.IsNull() && useCache)
        detailMaskCache.Store(mask, &params, reference);
    return mask;
}

CDIBPtr CPyramidNLMDenoise::MakeDetailPreserveImage(const CDIBPtr& reference, const CPyramidNLMDenoiseParams& params)
{
    if (reference.IsNull() || !Preserving(params) || !(params.m_fLumaSigma > 0.5f))
        return CDIBPtr();
    CDIBPtr hit = detailPreserveCache.Lookup(&params, reference);
    if (!hit.IsNull())
        return hit;
    CPyramidNLMDenoiseParams light;
    light.m_pfnProgress = params.m_pfnProgress;
    light.m_pProgressContext = params.m_pProgressContext;
    light.m_dProgressStart = params.m_dProgressStart + 0.75 * (params.m_dProgressEnd - params.m_dProgressStart);
    light.m_dProgressEnd = params.m_dProgressEnd;
    light.m_bInPlace = 0;
    light.m_fDenoiseScale = params.m_fDenoiseScale;
    light.m_fLumaSigma = 0.5f;
    light.m_fLumaStrength = std::min(params.m_fLumaStrength, 1.0f);
    light.m_fColorSigma = params.m_fColorSigma;
    light.m_fColorStrength = params.m_fColorStrength;

    CDIBPtr result;
    {
        CPyramidNLMDenoise second;
        second.keptCbPlane = keptCbPlane;
        second.keptCrPlane = keptCrPlane;
        CDIBPtr input = reference;
        result = second.RunInStrips(input, &light);
    }
    detailPreserveCache.Store(result, &params, reference);
    return result;
}

CDIBPtr ComputeEdgeMap(const CDIBPtr& image, float amount, float threshold)
{
    try {
        const float limit = threshold * 255.0f;
        const int32_t t = limit == limit ? static_cast<int32_t>(std::max(-1.0e9f, std::min(1.0e9f, limit))) : 0;
        CDIBPtr grey = ConvertDIBFormat(image, kPixelFormatGray8, nullptr, nullptr);
        if (grey.IsNull())
            return CDIBPtr();
        CDIBPtr out = MakeBitmapLike(grey);
        if (out.IsNull() || !out->Clear())
            return CDIBPtr();
        CDIBPtr blurred = Blur(grey, 1.0f);
        if (blurred.IsNull())
            return CDIBPtr();
        const int32_t W = blurred->GetWidth(), H = blurred->GetHeight();
        auto from = blurred->Lock(blurred);
        auto to = out->Lock(out);
        std::vector<uint8_t*> b, o;
        if (!from || !to || !CollectRows(*from, b) || !CollectRows(*to, o))
            return CDIBPtr();
        if (ParallelRows(1, H - 1, RowsOptions{}, [&](int32_t y) {
            const uint8_t* up = b[y - 1];
            const uint8_t* mid = b[y];
            const uint8_t* down = b[y + 1];
            uint8_t* row = o[y];
            for (int32_t x = 1; x < W - 1; ++x) {
                const int32_t gx = up[x - 1] + 2 * mid[x - 1] + down[x - 1] - up[x + 1] - 2 * mid[x + 1] - down[x + 1];
                const int32_t gy = up[x - 1] + 2 * up[x] + up[x + 1] - down[x - 1] - 2 * down[x] - down[x + 1];
                const float m = std::sqrt(static_cast<float>(gx * gx + gy * gy));
                if (m <= static_cast<float>(t))
                    continue;
                const float v = std::min(m * amount, 512.0f);
                row[x] = static_cast<uint8_t>(std::max(0, std::min(255, RoundHalfEven(v > -512.0f ? v : -512.0f))));
            }
            }) != RowsEnd::Done)
            return CDIBPtr();
        return out;
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}
