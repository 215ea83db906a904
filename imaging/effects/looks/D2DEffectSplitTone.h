// CD2DEffectSplitTone: the split-tone adjustment. The shadows and the highlights are tinted with
// two hues (in turns) at their saturations (0 to 1), blended by lightness around a pivot that
// "Balance" (-50 to 50) moves; the values are stored as given. The constants reach the shader only
// when the draw info is handed over, which happens each time the graph is set anew.
#pragma once

#include "imaging/effects/framework/D2DCustomEffect.h"

// {1DF1EE61-79D5-4B8E-80D8-AD57D8A6EA38}
inline constexpr CLSID CLSID_D2DEffectSplitTone = {
    0x1df1ee61, 0x79d5, 0x4b8e, {0x80, 0xd8, 0xad, 0x57, 0xd8, 0xa6, 0xea, 0x38}};

class CD2DEffectSplitTone final : public CD2DSinglePassEffect<CD2DEffectSplitTone> {
public:
    enum : UINT32 { kShadowsHue = 0, kShadowsSaturation, kHighlightsHue, kHighlightsSaturation, kBalance };

    // {577DC3DB-6445-46FF-BAB6-CCCE5EAAE5F8}
    static constexpr GUID kShaderId = {0x577dc3db, 0x6445, 0x46ff, {0xba, 0xb6, 0xcc, 0xce, 0x5e, 0xaa, 0xe5, 0xf8}};
    static constexpr const wchar_t* kShaderFile = L"D2DEffectSplitTone.cso";
    static constexpr UINT32 kInputs = 1;

    // Registers the description, the five bindings and CreateEffect; a failure is reported under
    // this function and returned.
    static HRESULT Register(ID2D1Factory1* factory);
    // The same registration, reporting nothing (for a caller that reports in its own way).
    static HRESULT RegisterSilently(ID2D1Factory1* factory);
    static void RegisterKernel();

    // Keeps the context and the graph and loads the shader from the custom-effects folder (a
    // failure is reported); this transform then becomes the graph's only node in every case. S_OK.
    IFACEMETHODIMP Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override;
    // Sets the graph anew (SetGraph with the kept graph), so that the draw info, and with it the
    // constants, is handed over again; S_OK whatever that gives.
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE changeType) override;
    // This transform as the graph's only node; the graph's answer.
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph* graph) override;
    // Selects the shader (a failure is reported and returned), keeps the draw info and uploads the
    // 20 constant bytes, highlights first: HighlightsHue, HighlightsSaturation, ShadowsHue,
    // ShadowsSaturation, Balance.
    IFACEMETHODIMP SetDrawInfo(ID2D1DrawInfo* drawInfo) override;

private:
    static HRESULT Register(ID2D1Factory1* factory, const char* logFunction);
    friend HRESULT CreateCustomEffect<CD2DEffectSplitTone>(IUnknown**);
    friend ULONG ReleaseCounted<CD2DEffectSplitTone>(ULONG&, CD2DEffectSplitTone*);
    CD2DEffectSplitTone() = default;
    ~CD2DEffectSplitTone() = default;

    // The constant buffer, in upload order.
    float m_highlightsHue = 0.0f;
    float m_highlightsSaturation = 0.0f;
    float m_shadowsHue = 0.0f;
    float m_shadowsSaturation = 0.0f;
    float m_balance = 0.0f;
    Microsoft::WRL::ComPtr<ID2D1TransformGraph> m_graph;
};
