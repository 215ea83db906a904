// The DN pass of the Denoise effect: construction, rectangle mapping, thread groups and its CPU
// kernel.
#include "imaging/effects/denoise/D2DTransformDenoiseDN.h"

#include <new>
#include <vector>

#include "imaging/develop/kernels/DenoiseNLMPlane.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/HResult.h"

namespace {

constexpr const char* kConstructor = "CD2DTransformDenoiseDN::CD2DTransformDenoiseDN";

// The pass, with c the constant buffer and D the readable part of input 0 (the plane, w x h):
//   (Y, Cb, Cr) = rows 0-2 (slots 8-19) x the straight colour of every pixel of D;
//   Y'  = DenoiseNLMPlane(Y,  luma mask,   sigma 0.03 c.lumaSigma,  c.lumaStrength,  tonal 2 c.range - 1);
//   Cb' = DenoiseNLMPlane(Cb, colour mask, sigma 0.06 c.colorSigma, c.colorStrength, tonal c.colorRange);
//   Cr' likewise; a plane whose sigma is not above 0 is kept as it is (the filter would copy it);
//   out = rows 3-5 (slots 20-31) x (Y', Cb', Cr'), premultiplied by the pixel's own alpha, unclamped.
// The factors 0.03 and 0.06 are those the CPU path applies to its sigmas. The masks (inputs 1 and
// 2, with three inputs) are read as their alpha at the same pixel. Reads beyond D mirror about its
// edge samples, as the plane filter does. Pixels are written from the pass's origin over the kept
// rectangle's size (slots 0-1), within the thread groups and the output rectangle.
HRESULT DenoiseDNKernel(const d2d::KernelCall& call)
{
    DenoiseDNConstants c;
    if (call.output == nullptr || !call.constants.Read(c) || (call.inputs.size() != 1 && call.inputs.size() != 3))
        return E_INVALIDARG;
    const D2D1_RECT_L plane = DenoiseReadableRect(call.inputs[0]);
    if (d2d::IsEmpty(plane))
        return S_OK;
    const int32_t w = plane.right - plane.left, h = plane.bottom - plane.top;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const bool masked = call.inputs.size() == 3;
    try {
        std::vector<float> Y(count), Cb(count), Cr(count), lumaMask(masked ? count : 0),
            colorMask(masked ? count : 0);
        RETURN_IF_FAILED(d2d::ForEachRow(0, h, true, [&](LONG j) {
            const LONG y = plane.top + j;
            for (int32_t i = 0; i < w; ++i) {
                const LONG x = plane.left + i;
                const size_t k = static_cast<size_t>(j) * w + i;
                const effectkernel::Straight s = effectkernel::Unpremultiply(call.inputs[0].Get(x, y));
                const DenoiseYCbCr v = DenoiseToYCbCr(c.rows, s.r, s.g, s.b);
                Y[k] = v.y;
                Cb[k] = v.cb;
                Cr[k] = v.cr;
                if (masked) {
                    lumaMask[k] = call.inputs[1].Get(x, y).a;
                    colorMask[k] = call.inputs[2].Get(x, y).a;
                }
            }
        }));

        const auto filter = [&](std::vector<float>& values, const std::vector<float>& mask, float sigma,
                                float strength, float tonal) {
            if (!(sigma > 0.0f))
                return true;
            std::vector<float> filtered(count);
            CDenoiseProgress progress;
            if (!DenoiseNLMPlane(w, h, values.data(), masked ? mask.data() : nullptr, filtered.data(), sigma, strength,
                                 tonal, progress))
                return false;
            values.swap(filtered);
            return true;
        };
        const float lumaSigma = 0.03f * c.lumaSigma;
        const float colorSigma = 0.06f * c.colorSigma;
        if (!filter(Y, lumaMask, lumaSigma, c.lumaStrength, 2.0f * c.range - 1.0f) ||
            !filter(Cb, colorMask, colorSigma, c.colorStrength, c.colorRange) ||
            !filter(Cr, colorMask, colorSigma, c.colorStrength, c.colorRange))
            return E_FAIL;

        const LONGLONG groupWidth = static_cast<LONGLONG>(call.groups[0]) * CD2DTransformDenoiseDN::kGroupSize;
        const LONGLONG groupHeight = static_cast<LONGLONG>(call.groups[1]) * CD2DTransformDenoiseDN::kGroupSize;
        const LONG spanX = static_cast<LONG>(std::min<LONGLONG>(c.width, groupWidth));
        const LONG spanY = static_cast<LONG>(std::min<LONGLONG>(c.height, groupHeight));
        const D2D1_RECT_L written = d2d::Intersect(
            d2d::Intersect(D2D1_RECT_L{call.origin.x, call.origin.y, call.origin.x + spanX, call.origin.y + spanY},
                           call.outputRect),
            d2d::Intersect(plane, call.output->rect));
        if (d2d::IsEmpty(written))
            return S_OK;
        RETURN_IF_FAILED(d2d::ForEachRow(written.top, written.bottom, true, [&](LONG y) {
            float* o = call.output->At(written.left, y);
            for (LONG x = written.left; x < written.right; ++x, o += 4) {
                const size_t k = static_cast<size_t>(y - plane.top) * w + (x - plane.left);
                const float a = effectkernel::Unpremultiply(call.inputs[0].Get(x, y)).a;
                float r, g, b;
                DenoiseFromYCbCr(c.rows, DenoiseYCbCr{Y[k], Cb[k], Cr[k]}, r, g, b);
                const d2d::Pixel p = effectkernel::Premultiply(r, g, b, a);
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
                o[3] = p.a;
            }
        }));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ceil(extent / 32); 0 for an empty extent.
UINT32 GroupCount(LONG left, LONG right)
{
    const LONGLONG extent = static_cast<LONGLONG>(right) - left;
    if (extent <= 0)
        return 0;
    return static_cast<UINT32>((extent + CD2DTransformDenoiseDN::kGroupSize - 1) / CD2DTransformDenoiseDN::kGroupSize);
}

}  // namespace

D2D1_RECT_L DenoiseReadableRect(const d2d::KernelInput& input)
{
    if (input.surface == nullptr)
        return D2D1_RECT_L{0, 0, 0, 0};
    return d2d::Intersect(input.bounds, input.surface->rect);
}

void CD2DTransformDenoiseDN::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Compute, &DenoiseDNKernel);
    d2d::KernelRegistry::Ensure(kMaskedShaderId, d2d::KernelKind::Compute, &DenoiseDNKernel);
}

CD2DTransformDenoiseDN* CD2DTransformDenoiseDN::Create(ID2D1EffectContext* context)
{
    return new (std::nothrow) CD2DTransformDenoiseDN(context);
}

CD2DTransformDenoiseDN::CD2DTransformDenoiseDN(ID2D1EffectContext* context) : m_effectContext(context)
{
    if (context == nullptr)
        return;
    const D3D_FEATURE_LEVEL levels[1] = {D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL supported = D3D_FEATURE_LEVEL_9_1;
    HRESULT hr = context->GetMaximumSupportedFeatureLevel(levels, 1, &supported);
    if (FAILED(hr))
        TRELMO_REPORT_D2D(hr, kConstructor);
    LoadComputeShaderFolderForm(context, kShaderId, kShaderFile, D2DSourceName(__FILE__), __LINE__, kConstructor);
    LoadComputeShaderFolderForm(context, kMaskedShaderId, kMaskedShaderFile, D2DSourceName(__FILE__), __LINE__,
                                kConstructor);
}

IFACEMETHODIMP CD2DTransformDenoiseDN::MapOutputRectToInputRects(const D2D1_RECT_L* outputRect,
                                                                 D2D1_RECT_L* inputRects, UINT32 inputRectCount) const
{
    if (inputRectCount != GetInputCount() || outputRect == nullptr || inputRects == nullptr)
        return E_INVALIDARG;
    inputRects[0] = D2D1_RECT_L{outputRect->left - kMargin, outputRect->top - kMargin, outputRect->right + kMargin,
                                outputRect->bottom + kMargin};
    for (UINT32 i = 1; i < inputRectCount; ++i)
        inputRects[i] = *outputRect;
    return S_OK;
}

IFACEMETHODIMP CD2DTransformDenoiseDN::MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L*,
                                                                 UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                                                 D2D1_RECT_L* outputOpaqueSubRect)
{
    if (inputRectCount != GetInputCount() || inputRects == nullptr || outputRect == nullptr ||
        outputOpaqueSubRect == nullptr)
        return E_INVALIDARG;
    m_inputRect = inputRects[0];
    *outputRect = m_inputRect;
    *outputOpaqueSubRect = m_inputRect;
    m_constants.width = static_cast<UINT32>(m_inputRect.right - m_inputRect.left);
    m_constants.height = static_cast<UINT32>(m_inputRect.bottom - m_inputRect.top);
    if (!m_computeInfo)
        return D2DERR_NOT_INITIALIZED;
    return m_computeInfo->SetComputeShaderConstantBuffer(reinterpret_cast<const BYTE*>(&m_constants),
                                                         sizeof m_constants);
}

IFACEMETHODIMP CD2DTransformDenoiseDN::MapInvalidRect(UINT32, D2D1_RECT_L invalidInputRect,
                                                      D2D1_RECT_L* invalidOutputRect) const
{
    if (invalidOutputRect == nullptr)
        return E_INVALIDARG;
    *invalidOutputRect = invalidInputRect;
    return S_OK;
}

IFACEMETHODIMP CD2DTransformDenoiseDN::SetComputeInfo(ID2D1ComputeInfo* computeInfo)
{
    m_computeInfo = computeInfo;
    if (computeInfo == nullptr)
        return E_INVALIDARG;
    return computeInfo->SetComputeShader(m_withMasks != 0 ? kMaskedShaderId : kShaderId);
}

IFACEMETHODIMP CD2DTransformDenoiseDN::CalculateThreadgroups(const D2D1_RECT_L*, UINT32* dimensionX,
                                                             UINT32* dimensionY, UINT32* dimensionZ)
{
    if (dimensionX == nullptr || dimensionY == nullptr || dimensionZ == nullptr)
        return E_INVALIDARG;
    *dimensionX = GroupCount(m_inputRect.left, m_inputRect.right);
    *dimensionY = GroupCount(m_inputRect.top, m_inputRect.bottom);
    *dimensionZ = 1;
    return S_OK;
}
