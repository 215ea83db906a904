// CD2DEffectLCE: local contrast enhancement, a lighting correction that brightens shadows and
// darkens highlights by each pixel's own level and the level of its neighbourhood. A local tone
// map of the source (made anew before every render, radius 5 % of the image diagonal) is the
// neighbourhood; a 256 x 16 table worked out from Brightening and Darkening is the correction,
// so the pass has no constant buffer. Whoever creates it registers the local tone map as well.
#pragma once

#include "imaging/effects/framework/D2DCustomEffect.h"

// {D94E824E-3608-4B21-AA22-B640A3119DA5}
inline constexpr CLSID CLSID_D2DEffectLCE = {
    0xd94e824e, 0x3608, 0x4b21, {0xaa, 0x22, 0xb6, 0x40, 0xa3, 0x11, 0x9d, 0xa5}};

class CD2DEffectLCE final : public CD2DSinglePassEffect<CD2DEffectLCE> {
public:
    enum : UINT32 { kBrightening = 0, kDarkening = 1, kEqualizerValue0 = 2, kImageSize = 7 };

    // {1B30E2E3-FEB2-483A-8DC0-09C763B00C9B}
    static constexpr GUID kShaderId = {0x1b30e2e3, 0xfeb2, 0x483a, {0x8d, 0xc0, 0x09, 0xc7, 0x63, 0xb0, 0x0c, 0x9b}};
    static constexpr const wchar_t* kShaderFile = L"D2DEffectLCE.cso";
    static constexpr UINT32 kInputs = 2;
    static constexpr UINT32 kTableRows = 16;
    static constexpr UINT32 kTableTextureIndex = 2;

    // Registers the description, the eight bindings and CreateEffect; a failure is reported under
    // this function and returned. The local tone map is not registered here.
    static HRESULT Register(ID2D1Factory1* factory);
    // The same registration, reporting nothing (for a caller that reports in its own way).
    static HRESULT RegisterSilently(ID2D1Factory1* factory);
    static void RegisterKernel();

    // The table at level x (column) and neighbourhood level t (row), in float:
    //   y = x + (1 - sqrt(t)) Brightening 4 (1 - (1 - x)^2 - x)
    //   z = y + t^2 (Darkening 3) (y^2 - y)
    // clamped to [0, 1], 0 when not a number.
    static float Correction(float brightening, float darkening, float x, float t);

    // Keeps the context and the graph, then loads the shader from the custom-effects folder; a
    // failure is reported and returned.
    IFACEMETHODIMP Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override;
    // Rebuilds the graph (its result not passed on), then selects the shader on the kept draw info
    // and refreshes the table, bound as texture 2; those failures are reported and returned.
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE changeType) override;
    // Empties the graph, then a new local tone map of radius |ImageSize| 0.05 from the source and
    // this pass of the source and the tone map, made the output. S_OK or the first failure,
    // reported.
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph* graph) override;
    // Only keeps the draw info.
    IFACEMETHODIMP SetDrawInfo(ID2D1DrawInfo* drawInfo) override;

private:
    static HRESULT Register(ID2D1Factory1* factory, const char* logFunction);
    friend HRESULT CreateCustomEffect<CD2DEffectLCE>(IUnknown**);
    friend ULONG ReleaseCounted<CD2DEffectLCE>(ULONG&, CD2DEffectLCE*);
    CD2DEffectLCE() = default;
    ~CD2DEffectLCE() = default;

    HRESULT BuildGraph(ID2D1TransformGraph* graph);
    // Creates the table on the first call and updates it afterwards.
    HRESULT UpdateLUTResourceTexture();

    float m_brightening = 0.0f;
    float m_darkening = 0.0f;
    // Stored and reported back; nothing reads them.
    float m_equalizer0 = 0.0f;
    float m_equalizer1 = 0.0f;
    float m_equalizer2 = 0.0f;
    float m_equalizer3 = 0.0f;
    float m_equalizer4 = 0.0f;
    D2D1_VECTOR_2F m_imageSize{1000.0f, 1000.0f};
    // Released in the opposite order: table, tone-map effect and node, graph.
    Microsoft::WRL::ComPtr<ID2D1TransformGraph> m_graph;
    Microsoft::WRL::ComPtr<ID2D1ResourceTexture> m_table;
    Microsoft::WRL::ComPtr<ID2D1Effect> m_toneMap;
    Microsoft::WRL::ComPtr<ID2D1TransformNode> m_toneMapNode;
};
