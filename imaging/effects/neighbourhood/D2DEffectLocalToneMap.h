// CD2DEffectLocalToneMap: an edge-preserving smooth of its source, built as a cascade of hybrid
// smooth steps of growing radius (each a Gaussian blur, a clamping border and a
// CD2DTransformHybridSmooth), run on a copy scaled down so that no step's radius exceeds 100 pixels.
// It has no shader of its own; other effects place it inside their graphs.
#pragma once

#include "imaging/effects/framework/D2DCustomEffect.h"
#include "imaging/effects/neighbourhood/D2DTransformHybridSmooth.h"

#include <vector>

// {DA149F50-71C1-4DCA-9E14-6D821A5924E4}
inline constexpr CLSID CLSID_D2DEffectLocalToneMap = {
    0xda149f50, 0x71c1, 0x4dca, {0x9e, 0x14, 0x6d, 0x82, 0x1a, 0x59, 0x24, 0xe4}};

class CD2DEffectLocalToneMap final : public CD2DGraphEffect<CD2DEffectLocalToneMap> {
public:
    enum : UINT32 { kRadius = 0, kLuminanceMode = 1, kMultiscaleLevels = 2 };

    // Registers the description, the three bindings and CreateEffect; a failure is reported
    // under this function and returned.
    static HRESULT Register(ID2D1Factory1* factory);
    // The same, but a failure gives only the error line: the caller reports it once more and shows
    // the GPU warning itself.
    static HRESULT RegisterWithoutWarning(ID2D1Factory1* factory);
    static void RegisterKernel() {}

    // Keeps the context and the graph; S_OK.
    IFACEMETHODIMP Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override;
    // Rebuilds the graph (SetGraph with the kept graph); its result is not passed on.
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE changeType) override;
    // Empties the graph and the list of steps, then builds the cascade: pre-scale, per level a
    // blur, a border and a hybrid smooth step, post-scale. S_OK or the first failure, reported.
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph* graph) override;

private:
    friend HRESULT CreateCustomEffect<CD2DEffectLocalToneMap>(IUnknown**);
    friend ULONG ReleaseCounted<CD2DEffectLocalToneMap>(ULONG&, CD2DEffectLocalToneMap*);
    CD2DEffectLocalToneMap() = default;
    ~CD2DEffectLocalToneMap() = default;

    static HRESULT Register(ID2D1Factory1* factory, bool showWarning);
    HRESULT BuildGraph(ID2D1TransformGraph* graph);

    Microsoft::WRL::ComPtr<ID2D1EffectContext> m_effectContext;
    std::vector<Microsoft::WRL::ComPtr<CD2DTransformHybridSmooth>> m_steps;
    float m_radius = 64.0f;
    INT32 m_luminanceMode = 1;
    UINT32 m_multiscaleLevels = 4;
    Microsoft::WRL::ComPtr<ID2D1TransformGraph> m_graph;
};
