// CD2DEffectClarity: the clarity adjustment. One pass combines the source with a blurred copy of
// it under four amounts: "Clarity" (mid-tone local contrast, its reach over the tones set by
// "TonalWidth"), "Orton" (a screen glow) and "SoftLight". The copy comes from the local tone map
// effect when "EnhancedEdgeProcessing" is set, else from the built-in Gaussian blur; its radius is
// "Radius" times half the diagonal of "ImageSize". The graph is rebuilt before every render.
#pragma once

#include "imaging/effects/framework/D2DCustomEffect.h"

// {37FF32FE-921C-42E0-A669-55B9E5D175DC}
inline constexpr CLSID CLSID_D2DEffectClarity = {
    0x37ff32fe, 0x921c, 0x42e0, {0xa6, 0x69, 0x55, 0xb9, 0xe5, 0xd1, 0x75, 0xdc}};

class CD2DEffectClarity final : public CD2DSinglePassEffect<CD2DEffectClarity> {
public:
    enum : UINT32 {
        kClarity = 0,
        kOrton,
        kSoftLight,
        kTonalWidth,
        kEnhancedEdgeProcessing,
        kRadius,
        kImageSize,
    };

    // {B82C864B-778D-4C98-B94E-C6B6435AD79E}
    static constexpr GUID kShaderId = {0xb82c864b, 0x778d, 0x4c98, {0xb9, 0x4e, 0xc6, 0xb6, 0x43, 0x5a, 0xd7, 0x9e}};
    static constexpr const wchar_t* kShaderFile = L"D2DEffectClarity.cso";
    // The source and its blurred copy.
    static constexpr UINT32 kInputs = 2;

    // Registers the description, the seven bindings and CreateEffect, then the local tone map
    // effect; the first failure is reported under this function and returned.
    static HRESULT Register(ID2D1Factory1* factory);
    // Registers the description, the seven bindings and CreateEffect alone (not the local tone
    // map), reporting nothing.
    static HRESULT RegisterDescriptionSilently(ID2D1Factory1* factory);
    static void RegisterKernel();

    // Keeps the context and the graph and loads the shader from the custom-effects folder; a
    // failure is reported and returned (so the effect cannot be made). The graph is left alone.
    IFACEMETHODIMP Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override;
    // Rebuilds the graph (SetGraph with the kept graph); its result is not passed on.
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE changeType) override;
    // Empties the graph, then: this transform on effect input 0; the blurred copy of effect input 0
    // (local tone map or Gaussian blur, a new one each time) on its input 1; this transform the
    // output. S_OK or the first failure, reported.
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph* graph) override;
    // Selects the shader (a failure is reported and returned), keeps the draw info and uploads the
    // 16 constant bytes: Clarity (x 1.25 with the local tone map), Orton, SoftLight, TonalWidth^2.
    IFACEMETHODIMP SetDrawInfo(ID2D1DrawInfo* drawInfo) override;

private:
    static HRESULT RegisterDescription(ID2D1Factory1* factory, const char* logFunction);
    friend HRESULT CreateCustomEffect<CD2DEffectClarity>(IUnknown**);
    friend ULONG ReleaseCounted<CD2DEffectClarity>(ULONG&, CD2DEffectClarity*);
    CD2DEffectClarity() = default;
    ~CD2DEffectClarity() = default;

    HRESULT BuildGraph(ID2D1TransformGraph* graph);

    float m_clarity = 0.0f;
    float m_orton = 0.0f;
    float m_softLight = 0.0f;
    float m_tonalWidth = 0.5f;
    float m_radius = 0.01f;
    UINT32 m_enhancedEdgeProcessing = 1;
    D2D1_VECTOR_2F m_imageSize{1000.0f, 1000.0f};
    Microsoft::WRL::ComPtr<ID2D1TransformGraph> m_graph;
};
