// The hybrid smooth transform: construction, rectangle mapping, draw info and its two CPU kernels.
#include "imaging/effects/neighbourhood/D2DTransformHybridSmooth.h"

#include <cmath>

#include <emmintrin.h>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/filters/gpu/Direct2DUtils.h"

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
HRESULT HybridSmoothLuminanceReference(const d2d::KernelCall& call)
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
HRESULT HybridSmoothRgbReference(const d2d::KernelCall& call)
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

// The fast form of both kernels gives the reference's bits. A bilinear tap is formed with the
// same double arithmetic, four channels at once in two pairs of double lanes; straight colour is
// one division of the four lanes by alpha; the medians of five are stable sorting networks
// (adjacent compare-exchanges that swap only on "less", so equal values such as 0 and -0 keep
// their order, as the reference's insertion sort keeps them). A pixel whose values hold a NaN
// (where the order of comparisons decides the answer) is worked by the reference path.
struct FastTaps {
    __m128 plus[5];
    __m128 cross[5];
};

// Straight colour of a premultiplied pixel as effectkernel::Unpremultiply gives it.
inline __m128 StraightLanes(__m128 p)
{
    const float a = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
    if (!(a > 0.0f))
        return _mm_setzero_ps();
    const __m128 q = _mm_div_ps(p, _mm_set1_ps(a));
    // (r/a, g/a, b/a, a)
    const __m128 ba = _mm_shuffle_ps(q, p, _MM_SHUFFLE(3, 3, 2, 2));
    return _mm_shuffle_ps(q, ba, _MM_SHUFFLE(2, 0, 1, 0));
}

inline __m128 LoadPixel(const d2d::Pixel& p)
{
    return _mm_setr_ps(p.r, p.g, p.b, p.a);
}

// d2d::Surface::SampleLinear at (x, y); the reference's own call where a corner lies outside the
// surface.
inline __m128 SampleLinearLanes(const d2d::Surface& s, double x, double y)
{
    const double fx = x - 0.5, fy = y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    const LONG ix = LONG(x0), iy = LONG(y0);
    if (!(ix >= s.rect.left && ix < s.rect.right - 1 && iy >= s.rect.top && iy < s.rect.bottom - 1))
        return LoadPixel(s.SampleLinear(x, y));
    const float* p00 = s.Row(iy) + size_t(ix - s.rect.left) * 4;
    const float* p01 = p00 + size_t(s.Width()) * 4;
    const __m128 a = _mm_loadu_ps(p00), b = _mm_loadu_ps(p00 + 4), c = _mm_loadu_ps(p01), d = _mm_loadu_ps(p01 + 4);
    const __m128d ux = _mm_set1_pd(1 - tx), vx = _mm_set1_pd(tx), uy = _mm_set1_pd(1 - ty), vy = _mm_set1_pd(ty);
    const auto mix = [&](__m128d pa, __m128d pb, __m128d pc, __m128d pd) {
        const __m128d top = _mm_add_pd(_mm_mul_pd(pa, ux), _mm_mul_pd(pb, vx));
        const __m128d bottom = _mm_add_pd(_mm_mul_pd(pc, ux), _mm_mul_pd(pd, vx));
        return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(top, uy), _mm_mul_pd(bottom, vy)));
    };
    const __m128 low = mix(_mm_cvtps_pd(a), _mm_cvtps_pd(b), _mm_cvtps_pd(c), _mm_cvtps_pd(d));
    const __m128 high = mix(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)),
                            _mm_cvtps_pd(_mm_movehl_ps(c, c)), _mm_cvtps_pd(_mm_movehl_ps(d, d)));
    return _mm_movelh_ps(low, high);
}

// The taps of GatherTaps, at the same coordinates, as straight colours.
inline FastTaps GatherTapLanes(const d2d::KernelInput& blurred, LONG x, LONG y, float radius)
{
    const d2d::Surface& s = *blurred.surface;
    const double cx = x + 0.5, cy = y + 0.5;
    const double r = radius;
    const double d = radius / std::sqrt(2.0);
    FastTaps t;
    t.plus[0] = t.cross[0] = StraightLanes(SampleLinearLanes(s, cx, cy));
    t.plus[1] = StraightLanes(SampleLinearLanes(s, cx + r, cy));
    t.plus[2] = StraightLanes(SampleLinearLanes(s, cx - r, cy));
    t.plus[3] = StraightLanes(SampleLinearLanes(s, cx, cy + r));
    t.plus[4] = StraightLanes(SampleLinearLanes(s, cx, cy - r));
    t.cross[1] = StraightLanes(SampleLinearLanes(s, cx + d, cy + d));
    t.cross[2] = StraightLanes(SampleLinearLanes(s, cx + d, cy - d));
    t.cross[3] = StraightLanes(SampleLinearLanes(s, cx - d, cy + d));
    t.cross[4] = StraightLanes(SampleLinearLanes(s, cx - d, cy - d));
    return t;
}

// True when a colour lane (r, g or b) of any of the vectors is NaN (the luminance kernel looks
// at the lumas instead, which are NaN also where infinities of both signs meet).
inline bool AnyNaNColour(__m128 v, const FastTaps& t)
{
    __m128 nan = _mm_cmpunord_ps(v, v);
    for (int i = 0; i < 5; ++i) {
        nan = _mm_or_ps(nan, _mm_cmpunord_ps(t.plus[i], t.plus[i]));
        nan = _mm_or_ps(nan, _mm_cmpunord_ps(t.cross[i], t.cross[i]));
    }
    return (_mm_movemask_ps(nan) & 7) != 0;
}

// Compare-exchange of positions i < j: the later value moves first only when it is less.
inline void Order(__m128& vi, __m128& vj)
{
    const __m128 lo = _mm_min_ps(vj, vi);  // vj < vi ? vj : vi
    const __m128 hi = _mm_max_ps(vi, vj);  // vi > vj ? vi : vj
    vi = lo;
    vj = hi;
}

inline void Order(float& vi, float& vj)
{
    const float lo = vj < vi ? vj : vi;
    const float hi = vi > vj ? vi : vj;
    vi = lo;
    vj = hi;
}

// The middle one of five (no NaN), as std::sort leaves it: odd-even transposition over five rounds.
template <class T>
inline T StableMedian5(T v0, T v1, T v2, T v3, T v4)
{
    for (int round = 0; round < 5; ++round) {
        if (round % 2 == 0) {
            Order(v0, v1);
            Order(v2, v3);
        } else {
            Order(v1, v2);
            Order(v3, v4);
        }
    }
    return v2;
}

// Median3 lane by lane: max(min(a, b), min(max(a, b), c)) with std::min and std::max's choices.
inline __m128 Median3Lanes(__m128 a, __m128 b, __m128 c)
{
    const __m128 minAB = _mm_min_ps(b, a);          // b < a ? b : a
    const __m128 maxAB = _mm_max_ps(b, a);          // b > a ? b : a, i.e. a < b ? b : a
    const __m128 inner = _mm_min_ps(c, maxAB);      // c < maxAB ? c : maxAB
    return _mm_max_ps(inner, minAB);                // inner > minAB ? inner : minAB
}

inline float Luma(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return effectkernel::Luma709(f[0], f[1], f[2]);
}

inline d2d::Pixel StorePixel(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return d2d::Pixel{f[0], f[1], f[2], f[3]};
}

// Both fast kernels need a linearly sampled blurred copy (point sampling is the reference's).
bool FastPathApplies(const d2d::KernelCall& call)
{
    return !effectkernel::ReferenceKernelsOnly() && call.inputs.size() == 2 && call.inputs[1].surface != nullptr &&
           call.inputs[1].filter != D2D1_FILTER_MIN_MAG_MIP_POINT;
}

HRESULT HybridSmoothLuminanceKernel(const d2d::KernelCall& call)
{
    float radius;
    if (!FastPathApplies(call) || !call.constants.Read(radius))
        return HybridSmoothLuminanceReference(call);
    const d2d::KernelInput& image = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    const auto luma = [](const effectkernel::Straight& s) { return effectkernel::Luma709(s.r, s.g, s.b); };
    return effectkernel::ForEachOutputPixelOver(call, image, [&](const d2d::Pixel& pixel, LONG x, LONG y) {
        const __m128 v = StraightLanes(LoadPixel(pixel));
        const FastTaps t = GatherTapLanes(blurred, x, y, radius);
        const float own = Luma(v);
        float plus[5], cross[5];
        bool nan = std::isnan(own);
        for (int i = 0; i < 5; ++i) {
            plus[i] = Luma(t.plus[i]);
            cross[i] = Luma(t.cross[i]);
            nan = nan || std::isnan(plus[i]) || std::isnan(cross[i]);
        }
        float shift;
        if (nan) {
            const Taps rt = GatherTaps(blurred, x, y, radius);
            shift = Median3(own, MedianOf(rt.plus, luma), MedianOf(rt.cross, luma)) - own;
        } else {
            shift = Median3(own, StableMedian5(plus[0], plus[1], plus[2], plus[3], plus[4]),
                            StableMedian5(cross[0], cross[1], cross[2], cross[3], cross[4])) -
                    own;
        }
        const d2d::Pixel sv = StorePixel(v);
        return effectkernel::Premultiply(effectkernel::Clamp01(sv.r + shift), effectkernel::Clamp01(sv.g + shift),
                                         effectkernel::Clamp01(sv.b + shift), sv.a);
    });
}

HRESULT HybridSmoothRgbKernel(const d2d::KernelCall& call)
{
    float radius;
    if (!FastPathApplies(call) || !call.constants.Read(radius))
        return HybridSmoothRgbReference(call);
    const d2d::KernelInput& image = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    return effectkernel::ForEachOutputPixelOver(call, image, [&](const d2d::Pixel& pixel, LONG x, LONG y) {
        const __m128 v = StraightLanes(LoadPixel(pixel));
        const FastTaps t = GatherTapLanes(blurred, x, y, radius);
        const float alpha = StorePixel(v).a;
        __m128 median;
        if (AnyNaNColour(v, t)) {
            const effectkernel::Straight sv = effectkernel::Unpremultiply(pixel);
            const Taps rt = GatherTaps(blurred, x, y, radius);
            const auto channel = [&](float own, float effectkernel::Straight::*c) {
                const auto value = [c](const effectkernel::Straight& s) { return s.*c; };
                return Median3(own, MedianOf(rt.plus, value), MedianOf(rt.cross, value));
            };
            median = _mm_setr_ps(channel(sv.r, &effectkernel::Straight::r), channel(sv.g, &effectkernel::Straight::g),
                                 channel(sv.b, &effectkernel::Straight::b), 0.0f);
        } else {
            const __m128 plus = StableMedian5(t.plus[0], t.plus[1], t.plus[2], t.plus[3], t.plus[4]);
            const __m128 cross = StableMedian5(t.cross[0], t.cross[1], t.cross[2], t.cross[3], t.cross[4]);
            median = Median3Lanes(v, plus, cross);
        }
        const d2d::Pixel m = StorePixel(median);
        return effectkernel::Premultiply(m.r, m.g, m.b, alpha);
    });
}

}  // namespace

void CD2DTransformHybridSmooth::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kLuminanceShaderId, d2d::KernelKind::Pixel, &HybridSmoothLuminanceKernel);
    d2d::KernelRegistry::Ensure(kRgbShaderId, d2d::KernelKind::Pixel, &HybridSmoothRgbKernel);
    // Both read the image's rows through KernelInput::Row and sample the blurred copy through
    // KernelInput::Sample: either may be a bitmap where it stands.
    d2d::KernelRegistry::EnsureBitmapReads(kLuminanceShaderId);
    d2d::KernelRegistry::EnsureBitmapReads(kRgbShaderId);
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
