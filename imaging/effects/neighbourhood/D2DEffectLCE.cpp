// The LCE effect: registration, its graph, the correction table and CPU kernel.
#include "imaging/effects/neighbourhood/D2DEffectLCE.h"

#include <cmath>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "platform/d2d/ResourceTexture.h"

using Microsoft::WRL::ComPtr;

// A failed call of the graph build: reported under SetGraph at the line of the check, then returned.
#define FAILED_BUILD(hr) ReportGraphFailure((hr), __FILE__, __LINE__, "CD2DEffectLCE::SetGraph")

namespace {

using namespace effectkernel;

// With the straight colour c of t0 (the source), its Rec. 709 luma Y, the luma n of t1 (the local
// tone map), and the table t2 read at column Y 255 and row n 15 (bilinear):
//   Y' = t2(Y, n)
//   colour = clamp(c Y' / Y), or the grey Y' where Y is 0; alpha of c.
HRESULT LCEKernel(const d2d::KernelCall& call)
{
    const UINT32 index = CD2DEffectLCE::kTableTextureIndex;
    if (call.inputs.size() != 2 || call.textures.size() <= index || call.textures[index] == nullptr)
        return E_INVALIDARG;
    const TableSampler table(*call.textures[index]);
    const d2d::KernelInput& source = call.inputs[0];
    const d2d::KernelInput& toneMapped = call.inputs[1];
    const float rows = static_cast<float>(CD2DEffectLCE::kTableRows - 1);
    return ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const Straight c = Unpremultiply(source.Get(x, y));
        const Straight t = Unpremultiply(toneMapped.Get(x, y));
        const float level = Luma709(c.r, c.g, c.b);
        const float neighbourhood = Clamp01(Luma709(t.r, t.g, t.b));
        const float corrected =
            table.Sample(LevelColumn(level), TableCoordinate(neighbourhood * rows, CD2DEffectLCE::kTableRows)).r;
        if (!(level > 0.0f))
            return Premultiply(corrected, corrected, corrected, c.a);
        const float gain = corrected / level;
        return Premultiply(Clamp01(c.r * gain), Clamp01(c.g * gain), Clamp01(c.b * gain), c.a);
    });
}

}  // namespace

float CD2DEffectLCE::Correction(float brightening, float darkening, float x, float t)
{
    const float y = x + (1.0f - std::sqrt(t)) * brightening * 4.0f * (1.0f - (1.0f - x) * (1.0f - x) - x);
    const float z = y + t * t * (darkening * 3.0f) * (y * y - y);
    if (std::isnan(z))
        return 0.0f;
    return Clamp01(z);
}

void CD2DEffectLCE::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &LCEKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectLCE::Register(ID2D1Factory1* factory)
{
    return Register(factory, "CD2DEffectLCE::Register");
}

HRESULT CD2DEffectLCE::RegisterSilently(ID2D1Factory1* factory)
{
    return Register(factory, nullptr);
}

HRESULT CD2DEffectLCE::Register(ID2D1Factory1* factory, const char* logFunction)
{
    using Self = CD2DEffectLCE;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Brightening", &SetClampedFloatProperty<Self, &Self::m_brightening, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_brightening>},
        {L"Darkening", &SetClampedFloatProperty<Self, &Self::m_darkening, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_darkening>},
        {L"EqualizerValue0", &SetClampedFloatProperty<Self, &Self::m_equalizer0, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_equalizer0>},
        {L"EqualizerValue1", &SetClampedFloatProperty<Self, &Self::m_equalizer1, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_equalizer1>},
        {L"EqualizerValue2", &SetClampedFloatProperty<Self, &Self::m_equalizer2, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_equalizer2>},
        {L"EqualizerValue3", &SetClampedFloatProperty<Self, &Self::m_equalizer3, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_equalizer3>},
        {L"EqualizerValue4", &SetClampedFloatProperty<Self, &Self::m_equalizer4, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_equalizer4>},
        {L"ImageSize", &SetStoredProperty<Self, &Self::m_imageSize>, &GetEffectProperty<Self, &Self::m_imageSize>},
    };
    const EffectDescriptionText text{
        L"LCE",
        L"Vantrel",
        L"Photo",
        L"Adds a lighting correction",
        {L"Source"},
        {{L"Brightening", L"float", L"Brightening", L"0.0", L"1.0", nullptr},
         {L"Darkening", L"float", L"Darkening", L"0.0", L"1.0", nullptr},
         {L"EqualizerValue0", L"float", L"EQ 1", L"-1.0", L"1.0", nullptr},
         {L"EqualizerValue1", L"float", L"EQ 2", L"-1.0", L"1.0", nullptr},
         {L"EqualizerValue2", L"float", L"EQ 3", L"-1.0", L"1.0", nullptr},
         {L"EqualizerValue3", L"float", L"EQ 4", L"-1.0", L"1.0", nullptr},
         {L"EqualizerValue4", L"float", L"EQ 5", L"-1.0", L"1.0", nullptr},
         {L"ImageSize", L"vector2", L"Image Size", nullptr, nullptr, nullptr}},
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectLCE, text, kBindings, 8, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, logFunction);
}

IFACEMETHODIMP CD2DEffectLCE::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    const HRESULT hr = LoadPixelShaderFolderForm(context, kShaderId, kShaderFile, D2DSourceName(__FILE__), __LINE__,
                                                 "CD2DEffectLCE::Initialize");
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CD2DEffectLCE::UpdateLUTResourceTexture()
{
    return CreateOrUpdateResourceTextureLUT2D1(
        m_effectContext.Get(), kTableRows,
        [this](float row, float column) { return Correction(m_brightening, m_darkening, column, row); }, m_table);
}

IFACEMETHODIMP CD2DEffectLCE::PrepareForRender(D2D1_CHANGE_TYPE)
{
    // A graph that could not be built for want of memory fails the render with that; any other
    // failure of it is logged and left to the draw.
    if (SetGraph(m_graph.Get()) == E_OUTOFMEMORY)
        return E_OUTOFMEMORY;
    return SelectShaderAndBindTable(
        m_drawInfo.Get(), kShaderId, [this] { return UpdateLUTResourceTexture(); }, m_table, kTableTextureIndex,
        D2DSourceName(__FILE__), __LINE__, "CD2DEffectLCE::PrepareForRender");
}

IFACEMETHODIMP CD2DEffectLCE::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    m_drawInfo = drawInfo;
    return S_OK;
}

IFACEMETHODIMP CD2DEffectLCE::SetGraph(ID2D1TransformGraph* graph)
{
    try {
        return BuildGraph(graph);
    } catch (const std::bad_alloc&) {
        return FAILED_BUILD(E_OUTOFMEMORY);
    }
}

HRESULT CD2DEffectLCE::BuildGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr || !m_effectContext)
        return E_POINTER;
    ID2D1EffectContext* context = m_effectContext.Get();
    // Emptied first: the own pass would otherwise keep the previous tone map as its input.
    graph->Clear();

    const float radius = std::sqrt(m_imageSize.x * m_imageSize.x + m_imageSize.y * m_imageSize.y) * 0.05f;
    HRESULT hr;
    m_toneMap.Reset();
    if (FAILED(hr = CreateGraphEffect(context, CLSID_D2DEffectLocalToneMap, m_toneMap)))
        return FAILED_BUILD(hr);
    SetEffectValue(m_toneMap.Get(), CD2DEffectLocalToneMap::kRadius, radius);
    m_toneMapNode.Reset();
    if (FAILED(hr = AddEffectNode(context, graph, m_toneMap.Get(), m_toneMapNode)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, m_toneMapNode.Get(), 0)))
        return FAILED_BUILD(hr);

    ID2D1DrawTransform* self = this;
    if (FAILED(hr = graph->AddNode(self)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, self, 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectNode(m_toneMapNode.Get(), self, 1)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->SetOutputNode(self)))
        return FAILED_BUILD(hr);
    return S_OK;
}
