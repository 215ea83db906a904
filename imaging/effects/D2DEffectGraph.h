// Pieces of the graph-building effects: setting a property of an effect they create by its
// index, and wrapping a created effect as a node of their transform graph.
#pragma once

#include "imaging/effects/D2DCustomEffect.h"

// Sets property index of the effect to the bytes of value (type checked by the property).
template <class Value>
HRESULT SetEffectValue(ID2D1Effect* effect, UINT32 index, const Value& value)
{
    return effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value),
                            static_cast<UINT32>(sizeof value));
}

// Creates the effect of the CLSID on the context.
HRESULT CreateGraphEffect(ID2D1EffectContext* context, REFCLSID clsid, Microsoft::WRL::ComPtr<ID2D1Effect>& effect);

// Wraps the effect as a transform node of the context and adds it to the graph.
HRESULT AddEffectNode(ID2D1EffectContext* context, ID2D1TransformGraph* graph, ID2D1Effect* effect,
                      Microsoft::WRL::ComPtr<ID2D1TransformNode>& node);
