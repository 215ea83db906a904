// The local tone map effect: registration, property setters and the cascade it builds before
// every render.
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"

#include <cmath>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/filters/gpu/Direct2DUtils.h"

#include <d2d1effects.h>

using Microsoft::WRL::ComPtr;

// A failed call of the graph build: reported under SetGraph at the line of the check, then returned.
#define FAILED_BUILD(hr) ReportGraphFailure((hr), __FILE__, __LINE__, "CD2DEffectLocalToneMap::SetGraph")

HRESULT CD2DEffectLocalToneMap::Register(ID2D1Factory1* factory)
{
    return Register(factory, true);
}

HRESULT CD2DEffectLocalToneMap::RegisterWithoutWarning(ID2D1Factory1* factory)
{
    return Register(factory, false);
}

HRESULT CD2DEffectLocalToneMap::Register(ID2D1Factory1* factory, bool showWarning)
{
    using Self = CD2DEffectLocalToneMap;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Radius", &SetClampedFloatProperty<Self, &Self::m_radius, 1.0f, INFINITY>,
         &GetEffectProperty<Self, &Self::m_radius>},
        {L"LuminanceMode", &SetStoredProperty<Self, &Self::m_luminanceMode>,
         &GetEffectProperty<Self, &Self::m_luminanceMode>},
        {L"MultiscaleLevels", &SetLevelCountProperty<Self, &Self::m_multiscaleLevels>,
         &GetEffectProperty<Self, &Self::m_multiscaleLevels>},
    };
    const EffectDescriptionText text{
        L"Local Tone Map",
        L"Vantrel",
        L"Filter",
        L"Applies an edge-preserving smooth",
        {L"Source"},
        {{L"Radius", L"float", L"Radius", L"1.0", nullptr, nullptr},
         {L"LuminanceMode", L"bool", L"Luminance Mode", nullptr, nullptr, L"true"},
         {L"MultiscaleLevels", L"uint32", L"Multiscale Levels", L"1", nullptr, L"4"}},
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectLocalToneMap, text, kBindings, 3, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, "CD2DEffectLocalToneMap::Register", showWarning);
}

IFACEMETHODIMP CD2DEffectLocalToneMap::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    return S_OK;
}

IFACEMETHODIMP CD2DEffectLocalToneMap::PrepareForRender(D2D1_CHANGE_TYPE)
{
    SetGraph(m_graph.Get());
    return S_OK;
}

IFACEMETHODIMP CD2DEffectLocalToneMap::SetGraph(ID2D1TransformGraph* graph)
{
    try {
        return BuildGraph(graph);
    } catch (const std::bad_alloc&) {
        return FAILED_BUILD(E_OUTOFMEMORY);
    }
}

HRESULT CD2DEffectLocalToneMap::BuildGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr || !m_effectContext)
        return E_POINTER;
    ID2D1EffectContext* context = m_effectContext.Get();
    graph->Clear();
    m_steps.clear();

    // Working scale: no step runs with a radius above 100 pixels.
    float radius = m_radius;
    float scale = 1.0f;
    if (radius > 100.0f) {
        scale = 100.0f / radius;
        radius = 100.0f;
    }

    HRESULT hr;
    ComPtr<ID2D1Effect> effect;
    ComPtr<ID2D1TransformNode> preScale;
    if (FAILED(hr = CreateGraphEffect(context, CLSID_D2D1Scale, effect)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{scale, scale})))
        return FAILED_BUILD(hr);
    if (FAILED(hr = AddEffectNode(context, graph, effect.Get(), preScale)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, preScale.Get(), 0)))
        return FAILED_BUILD(hr);

    // The last level runs at the full radius; each level before it at 1 / 2.5 of the next.
    const UINT32 levels = m_multiscaleLevels;
    float r = radius * std::pow(2.5f, -static_cast<float>(levels - 1));
    ID2D1TransformNode* levelInput = preScale.Get();
    for (UINT32 level = 0; level < levels; ++level) {
        ComPtr<ID2D1TransformNode> blurNode, borderNode;
        if (FAILED(hr = CreateGraphEffect(context, CLSID_D2D1GaussianBlur, effect)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, r * 0.25f)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                                       static_cast<UINT32>(D2D1_BORDER_MODE_HARD))))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION,
                                       static_cast<UINT32>(D2D1_GAUSSIANBLUR_OPTIMIZATION_QUALITY))))
            return FAILED_BUILD(hr);
        if (FAILED(hr = AddEffectNode(context, graph, effect.Get(), blurNode)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = graph->ConnectNode(levelInput, blurNode.Get(), 0)))
            return FAILED_BUILD(hr);

        if (FAILED(hr = CreateGraphEffect(context, CLSID_D2D1Border, effect)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_BORDER_PROP_EDGE_MODE_X,
                                       static_cast<UINT32>(D2D1_BORDER_EDGE_MODE_CLAMP))))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_BORDER_PROP_EDGE_MODE_Y,
                                       static_cast<UINT32>(D2D1_BORDER_EDGE_MODE_CLAMP))))
            return FAILED_BUILD(hr);
        if (FAILED(hr = AddEffectNode(context, graph, effect.Get(), borderNode)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = graph->ConnectNode(blurNode.Get(), borderNode.Get(), 0)))
            return FAILED_BUILD(hr);

        ComPtr<CD2DTransformHybridSmooth> step = CD2DTransformHybridSmooth::Create(context);
        if (!step)
            return E_OUTOFMEMORY;
        m_steps.push_back(step);
        step->SetRadius(r);
        step->SetLuminance(m_luminanceMode);
        if (FAILED(hr = graph->AddNode(step.Get())))
            return FAILED_BUILD(hr);
        if (FAILED(hr = graph->ConnectNode(levelInput, step.Get(), 0)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = graph->ConnectNode(borderNode.Get(), step.Get(), 1)))
            return FAILED_BUILD(hr);
        levelInput = step.Get();
        r *= 2.5f;
    }

    ComPtr<ID2D1TransformNode> postScale;
    if (FAILED(hr = CreateGraphEffect(context, CLSID_D2D1Scale, effect)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{1.0f / scale, 1.0f / scale})))
        return FAILED_BUILD(hr);
    if (FAILED(hr = AddEffectNode(context, graph, effect.Get(), postScale)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectNode(levelInput, postScale.Get(), 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->SetOutputNode(postScale.Get())))
        return FAILED_BUILD(hr);
    return S_OK;
}
