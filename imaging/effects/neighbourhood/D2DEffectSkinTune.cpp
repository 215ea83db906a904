// The skin tune effect: registration, its graph, the colour table and the CPU kernel.
#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"

#include <cmath>
#include <vector>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/effects/neighbourhood/D2DTransformHybridSmooth.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/d2d/ResourceTexture.h"

#include <d2d1effects.h>

using Microsoft::WRL::ComPtr;

// A failed call of the graph build: reported under SetGraph at the line of the check, then returned.
#define FAILED_BUILD(hr) ReportGraphFailure((hr), __FILE__, __LINE__, "CD2DEffectSkinTune::SetGraph")

namespace {

constexpr float kE = 2.7182817f;

// With c the straight colour of t0 (the source), s that of t1 (its smoothed copy) and the table
// t2 read at c (red step r 15 and green step g 15 bilinear within a blue tile, linear between the
// two blue tiles around b 15), giving (wS, wG, f) in its red, green and blue:
//   c1 = c + (s - c) wS f                 smoothing towards the smoothed copy
//   c2 = c1 + (1 - c1) 0.5 wG f           glow towards white
//   colour = clamp(c2), alpha of t0.
HRESULT SkinTuneKernel(const d2d::KernelCall& call)
{
    if (call.inputs.size() != 2 || call.textures.size() <= CD2DEffectSkinTune::kTableTextureIndex ||
        call.textures[CD2DEffectSkinTune::kTableTextureIndex] == nullptr)
        return E_INVALIDARG;
    const d2d::ResourceTexture& table = *call.textures[CD2DEffectSkinTune::kTableTextureIndex];
    const d2d::KernelInput& source = call.inputs[0];
    const d2d::KernelInput& smoothed = call.inputs[1];
    const float width = static_cast<float>(CD2DEffectSkinTune::kTableWidth);
    const float height = static_cast<float>(CD2DEffectSkinTune::kTableHeight);
    return effectkernel::ForEachOutputPixelOver(call, source, [&](const d2d::Pixel& own, LONG x, LONG y) {
        const effectkernel::Straight c = effectkernel::Unpremultiply(own);
        const effectkernel::Straight s = effectkernel::Unpremultiply(smoothed.Get(x, y));
        const float red = effectkernel::Clamp01(c.r) * 15.0f;
        const float green = effectkernel::Clamp01(c.g) * 15.0f;
        const float blue = effectkernel::Clamp01(c.b) * 15.0f;
        const float tile = std::floor(blue);
        const float next = std::min(tile + 1.0f, 15.0f);
        const float between = blue - tile;
        const float v = (green + 0.5f) / height;
        const d2d::Pixel lower = table.Sample((tile * 16.0f + red + 0.5f) / width, v);
        const d2d::Pixel upper = table.Sample((next * 16.0f + red + 0.5f) / width, v);
        const float smoothing = lower.r + (upper.r - lower.r) * between;
        const float glow = lower.g + (upper.g - lower.g) * between;
        const float falloff = lower.b + (upper.b - lower.b) * between;
        const auto channel = [&](float own, float soft) {
            const float c1 = own + (soft - own) * smoothing * falloff;
            return effectkernel::Clamp01(c1 + (1.0f - c1) * 0.5f * glow * falloff);
        };
        return effectkernel::Premultiply(channel(c.r, s.r), channel(c.g, s.g), channel(c.b, s.b), c.a);
    });
}

// Hue in [0, 1) and saturation of a colour as the table's cells weigh them; a grey gives hue -1
// and saturation 0. Ties of the largest channel go to red first, then green.
void HueSaturation(float r, float g, float b, float& hue, float& saturation)
{
    const float high = std::fmax(r, std::fmax(g, b));
    const float low = std::fmin(r, std::fmin(g, b));
    if (high == low) {
        hue = -1.0f;
        saturation = 0.0f;
        return;
    }
    float sum = high + low;
    if (sum * 0.5f > 0.5f)
        sum = 2.0f - sum;
    saturation = (high - low) / sum;
    const float k = 0.16666667f / (high - low);
    if (r == high)
        hue = g != low ? 0.16666667f - (high - g) * k : 0.8333333f + (high - b) * k;
    else if (g != high)
        hue = r != low ? 0.8333333f - (high - r) * k : 0.5f + (high - g) * k;
    else
        hue = b != low ? 0.5f - (high - b) * k : 0.16666667f + (high - r) * k;
}

}  // namespace

void CD2DEffectSkinTune::FillColorTable(float smoothing, float glow, float* texels)
{
    const float step = 0.06666667f;
    for (UINT32 gi = 0; gi < 16; ++gi) {
        for (UINT32 bi = 0; bi < 16; ++bi) {
            for (UINT32 ri = 0; ri < 16; ++ri) {
                float hue, saturation;
                HueSaturation(static_cast<float>(ri) * step, static_cast<float>(gi) * step,
                              static_cast<float>(bi) * step, hue, saturation);
                const float toHue = 0.999f - hue;
                const float hueWeight = std::min(
                    1.0f, std::pow(kE, -49.999996f * (hue * hue)) + std::pow(kE, -49.999996f * (toHue * toHue)));
                const float saturationWeight = 1.0f - std::pow(kE, -49.999996f * (saturation * saturation));
                const float weight = hueWeight * saturationWeight;
                const UINT32 column = 16 * bi + ri;
                const float x = static_cast<float>(column);
                float* texel = texels + (static_cast<size_t>(gi) * kTableWidth + column) * 4;
                texel[0] = weight * smoothing;
                texel[1] = std::sqrt(weight) * glow;
                texel[2] = std::pow(kE, -0.00012302962f * (x * x));
                texel[3] = 1.0f;
            }
        }
    }
}

void CD2DEffectSkinTune::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &SkinTuneKernel, d2d::KernelReach::SamePixel);
    // The kernel reads its inputs' rows through KernelInput::Row: a bitmap where it stands.
    d2d::KernelRegistry::EnsureBitmapReads(kShaderId);
}

HRESULT CD2DEffectSkinTune::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectSkinTune;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Smoothing", &SetClampedFloatProperty<Self, &Self::m_smoothing, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_smoothing>},
        {L"Glow", &SetClampedFloatProperty<Self, &Self::m_glow, 0.0f, 1.0f>, &GetEffectProperty<Self, &Self::m_glow>},
        {L"Radius", &SetClampedFloatProperty<Self, &Self::m_radius, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_radius>},
        {L"ImageSize", &SetStoredProperty<Self, &Self::m_imageSize>, &GetEffectProperty<Self, &Self::m_imageSize>},
    };
    const EffectDescriptionText text{
        L"Skin Tune",
        L"Vantrel",
        L"Photo",
        L"Makes skintones smoother and brighter",
        {L"Source"},
        {{L"Smoothing", L"float", L"Smoothing", L"0.0", L"1.0", L"0.0"},
         {L"Glow", L"float", L"Glow", L"0.0", L"1.0", L"0.0"},
         {L"Radius", L"float", L"Radius", L"0.0", L"1.0", L"0.01"},
         {L"ImageSize", L"vector2", L"Image Size", L"(1.0, 1.0)", nullptr, L"(1000.0, 1000.0)"}},
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectSkinTune, text, kBindings, 4, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, "CD2DEffectSkinTune::Register");
}

IFACEMETHODIMP CD2DEffectSkinTune::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    const HRESULT hr = LoadPixelShaderBesideExecutable(context, kShaderId, kShaderFile);
    if (FAILED(hr))
        TRELMO_REPORT_D2D(hr, "CD2DEffectSkinTune::Initialize");
    return hr;
}

IFACEMETHODIMP CD2DEffectSkinTune::PrepareForRender(D2D1_CHANGE_TYPE)
{
    SetGraph(m_graph.Get());
    return S_OK;
}

IFACEMETHODIMP CD2DEffectSkinTune::SetGraph(ID2D1TransformGraph* graph)
{
    try {
        return BuildGraph(graph);
    } catch (const std::bad_alloc&) {
        return FAILED_BUILD(E_OUTOFMEMORY);
    }
}

HRESULT CD2DEffectSkinTune::BuildGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr || !m_effectContext)
        return E_POINTER;
    ID2D1EffectContext* context = m_effectContext.Get();
    graph->Clear();

    const float sigma = std::sqrt(m_imageSize.x * m_imageSize.x + m_imageSize.y * m_imageSize.y) * 0.5f * m_radius;
    HRESULT hr;
    if (!m_blur && FAILED(hr = CreateGraphEffect(context, CLSID_D2D1GaussianBlur, m_blur)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = SetEffectValue(m_blur.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = SetEffectValue(m_blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                                   static_cast<UINT32>(D2D1_BORDER_MODE_HARD))))
        return FAILED_BUILD(hr);
    ComPtr<ID2D1TransformNode> blurNode;
    if (FAILED(hr = context->CreateTransformNodeFromEffect(m_blur.Get(), blurNode.GetAddressOf())))
        return FAILED_BUILD(hr);
    graph->AddNode(blurNode.Get());

    ComPtr<CD2DTransformHybridSmooth> smooth = CD2DTransformHybridSmooth::Create(context);
    if (!smooth)
        return FAILED_BUILD(E_OUTOFMEMORY);
    smooth->SetLuminance(0);
    smooth->SetRadius(4.0f * sigma);
    graph->AddNode(smooth.Get());

    // The own pass leaves the graph and joins it again, so that it is the newest node.
    ID2D1DrawTransform* self = this;
    graph->RemoveNode(self);
    if (FAILED(hr = graph->AddNode(self)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, self, 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, blurNode.Get(), 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, smooth.Get(), 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectNode(blurNode.Get(), smooth.Get(), 1)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectNode(smooth.Get(), self, 1)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->SetOutputNode(self)))
        return FAILED_BUILD(hr);
    return S_OK;
}

HRESULT CD2DEffectSkinTune::UpdateLUTResourceTexture()
{
    HRESULT hr;
    try {
        std::vector<float> texels(static_cast<size_t>(kTableWidth) * kTableHeight * 4);
        FillColorTable(m_smoothing, m_glow, texels.data());
        hr = CreateOrUpdateResourceTextureLUT2D4(m_effectContext.Get(), kTableWidth, kTableHeight,
                                                 D2D1_BUFFER_PRECISION_32BPC_FLOAT, texels.data(), kTableStride,
                                                 m_colorTable);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        TRELMO_REPORT_D2D(hr, "CD2DEffectSkinTune::UpdateLUTResourceTexture");
    return hr;
}

IFACEMETHODIMP CD2DEffectSkinTune::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    static constexpr const char* kFunction = "CD2DEffectSkinTune::SetDrawInfo";
    if (drawInfo == nullptr)
        return E_INVALIDARG;
    HRESULT hr = drawInfo->SetPixelShader(kShaderId, D2D1_PIXEL_OPTIONS_NONE);
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kFunction);
        return hr;
    }
    if (FAILED(hr = UpdateLUTResourceTexture())) {
        TRELMO_REPORT_D2D(hr, kFunction);
        return hr;
    }
    if (FAILED(hr = drawInfo->SetResourceTexture(kTableTextureIndex, m_colorTable.Get()))) {
        TRELMO_REPORT_D2D(hr, kFunction);
        return hr;
    }
    m_drawInfo = drawInfo;
    return S_OK;
}
