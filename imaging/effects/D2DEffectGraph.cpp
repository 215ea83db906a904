// Effect creation and wrapping for the graph-building effects.
#include "imaging/effects/D2DEffectGraph.h"

// Creates an effect on the context, then wraps it as a graph node; a null context or graph returns
// E_POINTER before the caller's ComPtr is released.
HRESULT CreateGraphEffect(ID2D1EffectContext* context, REFCLSID clsid, Microsoft::WRL::ComPtr<ID2D1Effect>& effect)
{
    if (context == nullptr)
        return E_POINTER;
    return context->CreateEffect(clsid, effect.ReleaseAndGetAddressOf());
}

HRESULT AddEffectNode(ID2D1EffectContext* context, ID2D1TransformGraph* graph, ID2D1Effect* effect,
                      Microsoft::WRL::ComPtr<ID2D1TransformNode>& node)
{
    if (context == nullptr || graph == nullptr)
        return E_POINTER;
    HRESULT hr = context->CreateTransformNodeFromEffect(effect, node.ReleaseAndGetAddressOf());
    // If AddNode fails, node still holds the new wrapper, so only the HRESULT tells whether the
    // graph took it.
    if (SUCCEEDED(hr))
        hr = graph->AddNode(node.Get());
    return hr;
}
