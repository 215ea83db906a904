// The solid-colour effect: its registration, constant buffer and CPU kernel.
#include "imaging/effects/point/D2DEffectAddSolidColor.h"

#include "imaging/effects/framework/D2DEffectKernels.h"
#include "platform/d2d/RowLoops.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

// With the source's straight colour c and alpha a, and the constants (R, G, B, A):
//   out = (c + ((R, G, B) - c) * A) * a, alpha a.
// All four constants are clamped to [0, 1] by the setters, so the colour stays within [0, 1] and
// never exceeds alpha; a transparent pixel stays transparent.
d2d::Pixel AddSolidColorPixel(const d2d::Pixel& p, const float (&c)[4])
{
    const effectkernel::Straight s = effectkernel::Unpremultiply(p);
    return effectkernel::Premultiply(s.r + (c[0] - s.r) * c[3], s.g + (c[1] - s.g) * c[3], s.b + (c[2] - s.b) * c[3],
                                     s.a);
}

// The same for n pixels of the input's surface, a pixel a vector: each lane takes the scalar
// form's steps in its order (the quotient, the difference, the product, the sum, the product).
void AddSolidColorRun(const float* in, float* out, LONG n, const float (&c)[4])
{
    const __m128 colour = _mm_setr_ps(c[0], c[1], c[2], 0.0f);
    const __m128 amount = _mm_set1_ps(c[3]);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    for (LONG i = 0; i < 4 * n; i += 4) {
        const __m128 p = _mm_loadu_ps(in + i);
        const __m128 a = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
        // Straight colour and alpha where alpha > 0 (false for NaN), all zero elsewhere.
        const __m128 straight = _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_div_ps(p, a)), _mm_and_ps(alphaLane, p));
        const __m128 s = _mm_and_ps(straight, _mm_cmpgt_ps(a, _mm_setzero_ps()));
        const __m128 sa = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 mixed = _mm_mul_ps(_mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(colour, s), amount)), sa);
        _mm_storeu_ps(out + i, _mm_or_ps(_mm_andnot_ps(alphaLane, mixed), _mm_and_ps(alphaLane, s)));
    }
}

HRESULT AddSolidColorKernel(const d2d::KernelCall& call)
{
    float c[4];
    if (call.inputs.size() != 1 || !call.constants.Read(c))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    if (effectkernel::ReferenceKernelsOnly() || source.surface == nullptr || call.output == nullptr)
        return effectkernel::ForEachOutputPixel(call, [&](LONG x, LONG y) { return AddSolidColorPixel(source.Get(x, y), c); });
    const d2d::Surface& in = *source.surface;
    const D2D1_RECT_L r = call.outputRect;
    const d2d::Pixel outside = AddSolidColorPixel(d2d::Pixel{}, c);
    return d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        // The columns of the row the input holds; the rest reads transparent.
        const bool held = y >= in.rect.top && y < in.rect.bottom;
        const LONG from = held ? std::min(r.right, std::max(r.left, in.rect.left)) : r.right;
        const LONG to = held ? std::max(from, std::min(r.right, in.rect.right)) : r.right;
        float* const row = call.output->At(r.left, y);
        auto fill = [&](LONG begin, LONG end) {
            for (float* o = row + 4 * (begin - r.left); o < row + 4 * (end - r.left); o += 4)
                o[0] = outside.r, o[1] = outside.g, o[2] = outside.b, o[3] = outside.a;
        };
        fill(r.left, from);
        if (to > from)
            AddSolidColorRun(in.At(from, y), row + 4 * (from - r.left), to - from, c);
        fill(to, r.right);
    });
}

}  // namespace

void CD2DEffectAddSolidColor::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &AddSolidColorKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectAddSolidColor::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectAddSolidColor;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Red", &SetClampedFloatProperty<Self, &Self::m_red, 0.0f, 1.0f>, &GetEffectProperty<Self, &Self::m_red>},
        {L"Green", &SetClampedFloatProperty<Self, &Self::m_green, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_green>},
        {L"Blue", &SetClampedFloatProperty<Self, &Self::m_blue, 0.0f, 1.0f>, &GetEffectProperty<Self, &Self::m_blue>},
        {L"Alpha", &SetClampedFloatProperty<Self, &Self::m_alpha, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_alpha>},
    };
    const EffectDescriptionText text{
        kEffectRippleName,
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
            {L"Red", L"float", L"Frequency", L"0.0", L"1000.0", L"0.0"},
            {L"Green", L"float", L"Phase", L"-100.0", L"100.0", L"0.0"},
            {L"Blue", L"float", L"Amplitude", L"0.0001", L"1000.0", L"0.0"},
            {L"Alpha", L"float", L"Spread", L"0.0001", L"1000.0", L"0.0"},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectAddSolidColor, text, kBindings, 4, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectAddSolidColor::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[4] = {m_red, m_green, m_blue, m_alpha};
    return SetConstants(constants, sizeof constants);
}
