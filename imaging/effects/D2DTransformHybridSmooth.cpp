// The hybrid smooth transform: construction, rectangle mapping, draw info and its two CPU kernels.
#include "imaging/effects/D2DTransformHybridSmooth.h"

#include <cmath>

#include "imaging/effects/D2DEffectGraph.h"
#include "imaging/effects/D2DEffectKernels.h"
#include "imaging/filters/Direct2DUtils.h"

namespace {

// The middle one of three values.
inline float Median3(float a, float b, float c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The middle one of five values.
inline float Median5(float v0, float v1, float v2, float v3, float v4)
{
    float v[5] = {v0, v1, v2, v3, v4};
    std::sort(v, v + 5);
    return v[2];
}

// The two neighbourhoods of input 1 (b, the blurred copy) around the pixel centre p, r the radius
// of the constant buffer, every tap bilinear:
//   plus  = { b(p), b(p + (r, 0)), b(p - (r, 0)), b(p + (0, r)), b(p - (0, r)) }
//   cross = { b(p), b(p + (d, d)), b(p + (d, -d)), b(p + (-d, d)), b(p + (-d, -d)) }, d = r / sqrt 2
struct Taps {
    effectkernel::Straight plus[5];
    effectkernel::Straight cross[5];
};

Taps GatherTaps(const d2d::KernelInput& blurred, LONG x, LONG y, float radius)
{
    const double cx = x + 0.5, cy = y + 0.5;
    const double r = radius;
    const double d = radius / std::sqrt(2.0);
    Taps t;
    const effectkernel::Straight centre = effectkernel::Unpremultiply(blurred.Sample(cx, cy));
    t.plus[0] = centre;
    t.plus[1] = effectkernel::Unpremultiply(blurred.Sample(cx + r, cy));
    t.plus[2] = effectkernel::Unpremultiply(blurred.Sample(cx - r, cy));
    t.plus[3] = effectkernel::Unpremultiply(blurred.Sample(cx, cy + r));
    t.plus[4] = effectkernel::Unpremultiply(blurred.Sample(cx, cy - r));
    t.cross[0] = centre;
    t.cross[1] = effectkernel::Unpremultiply(blurred.Sample(cx + d, cy + d));
    t.cross[2] = effectkernel::Unpremultiply(blurred.Sample(cx + d, cy - d));
    t.cross[3] = effectkernel::Unpremultiply(blurred.Sample(cx - d, cy + d));
    t.cross[4] = effectkernel::Unpremultiply(blurred.Sample(cx - d, cy - d));
    return t;
}

template <class Value>
float MedianOf(const effectkernel::Straight (&s)[5], Value value)
{
    return Median5(value(s[0]), value(s[1]), value(s[2]), value(s[3]), value(s[4]));
}

// Luminance shader, with v the straight colour of input 0, Y the Rec. 709 luma of a straight
// colour and plus, cross the neighbourhoods above:
//   y' = median(Y(v), median Y(plus), median Y(cross))
//   colour = clamp(v + (y' - Y(v))), alpha of input 0.
HRESULT HybridSmoothLuminanceKernel(const d2d::KernelCall& call)
{
    float radius;
    if (call.inputs.size() != 2 || !call.constants.Read(radius))
        return E_INVALIDARG;
    const d2d::KernelInput& image = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    const auto luma = [](const effectkernel::Straight& s) { return effectkernel::Luma709(s.r, s.g, s.b); };
    return effectkernel::ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const effectkernel::Straight v = effectkernel::Unpremultiply(image.Get(x, y));
        const Taps t = GatherTaps(blurred, x, y, radius);
        const float own = luma(v);
        const float shift = Median3(own, MedianOf(t.plus, luma), MedianOf(t.cross, luma)) - own;
        return effectkernel::Premultiply(effectkernel::Clamp01(v.r + shift), effectkernel::Clamp01(v.g + shift),
                                         effectkernel::Clamp01(v.b + shift), v.a);
    });
}

// RGB shader, per channel c of the straight colours:
//   c' = median(v.c, median plus.c, median cross.c), alpha of input 0.
HRESULT HybridSmoothRgbKernel(const d2d::KernelCall& call)
{
    float radius;
    if (call.inputs.size() != 2 || !call.constants.Read(radius))
        return E_INVALIDARG;
    const d2d::KernelInput& image = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    return effectkernel::ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const effectkernel::Straight v = effectkernel::Unpremultiply(image.Get(x, y));
        const Taps t = GatherTaps(blurred, x, y, radius);
        const auto channel = [&](float own, float effectkernel::Straight::*c) {
            const auto value = [c](const effectkernel::Straight& s) { return s.*c; };
            return Median3(own, MedianOf(t.plus, value), MedianOf(t.cross, value));
        };
        return effectkernel::Premultiply(channel(v.r, &effectkernel::Straight::r),
                                         channel(v.g, &effectkernel::Straight::g),
                                         channel(v.b, &effectkernel::Straight::b), v.a);
    });
}

}  // namespace

void CD2DTransformHybridSmooth::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kLuminanceShaderId, d2d::KernelKind::Pixel, &HybridSmoothLuminanceKernel);
    d2d::KernelRegistry::Ensure(kRgbShaderId, d2d::KernelKind::Pixel, &HybridSmoothRgbKernel);
}

CD2DTransformHybridSmooth* CD2DTransformHybridSmooth::Create(ID2D1EffectContext* context)
{
    return new (std::nothrow) CD2DTransformHybridSmooth(context);
}

CD2DTransformHybridSmooth::CD2DTransformHybridSmooth(ID2D1EffectContext* context)
{
    static constexpr const char* kFunction = "CD2DTransformHybridSmooth::CD2DTransformHybridSmooth";
    LoadPixelShaderFolderForm(context, kLuminanceShaderId, kLuminanceShaderFile, D2DSourceName(__FILE__), __LINE__,
                              kFunction);
    LoadPixelShaderFolderForm(context, kRgbShaderId, kRgbShaderFile, D2DSourceName(__FILE__), __LINE__, kFunction);
}

void CD2DTransformHybridSmooth::SetRadius(float radius)
{
    m_radius = ClampEffectFloat(radius, 1.0f, INFINITY);
    if (m_drawInfo)
        m_drawInfo->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(&m_radius), sizeof m_radius);
}

IFACEMETHODIMP CD2DTransformHybridSmooth::MapOutputRectToInputRects(const D2D1_RECT_L* outputRect,
                                                                    D2D1_RECT_L* inputRects,
                                                                    UINT32 inputRectCount) const
{
    if (inputRectCount != 2 || outputRect == nullptr || inputRects == nullptr)
        return E_INVALIDARG;
    const LONG margin = static_cast<LONG>(std::ceil(m_radius));
    inputRects[0] = *outputRect;
    inputRects[1] = D2D1_RECT_L{outputRect->left - margin, outputRect->top - margin, outputRect->right + margin,
                                outputRect->bottom + margin};
    return S_OK;
}

IFACEMETHODIMP CD2DTransformHybridSmooth::MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects,
                                                                    const D2D1_RECT_L*, UINT32 inputRectCount,
                                                                    D2D1_RECT_L* outputRect,
                                                                    D2D1_RECT_L* outputOpaqueSubRect)
{
    return MapToFirstInputRect(inputRects, inputRectCount, 2, outputRect, outputOpaqueSubRect, m_inputRect);
}

IFACEMETHODIMP CD2DTransformHybridSmooth::MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* invalidOutputRect) const
{
    if (invalidOutputRect == nullptr)
        return E_INVALIDARG;
    *invalidOutputRect = m_inputRect;
    return S_OK;
}

IFACEMETHODIMP CD2DTransformHybridSmooth::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    m_drawInfo = drawInfo;
    if (drawInfo == nullptr)
        return E_INVALIDARG;
    drawInfo->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(&m_radius), sizeof m_radius);
    const HRESULT hr = drawInfo->SetPixelShader(m_luminance != 0 ? kLuminanceShaderId : kRgbShaderId,
                                                D2D1_PIXEL_OPTIONS_NONE);
    if (FAILED(hr))
        TRELMO_REPORT_D2D(hr, "CD2DTransformHybridSmooth::SetDrawInfo");
    return hr;
}
