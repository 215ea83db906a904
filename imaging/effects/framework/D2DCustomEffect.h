// What every custom Direct2D effect of the imaging library shares: the property bindings (clamping
// float setters, size-checked getters), the registration description, registration itself, the
// two ways of loading a compiled pixel shader, and the three object shapes: CD2DSinglePassEffect
// (an effect that is its own draw transform), CD2DGraphEffect (an effect that only builds a graph)
// and CD2DTransformNode (a free-standing draw or compute transform of such a graph).
//
// An effect registers (Register) on the factory of a device context immediately before every
// CreateEffect with its CLSID; registering a CLSID again succeeds. Its CPU kernel is registered
// under the shader id from CreateEffect, never from a static initialiser.
#pragma once

#include <windows.h>

#include "platform/HResult.h"
#include "platform/d2d/D2DCompat.h"
#include "imaging/filters/gpu/Direct2DUtils.h"

#include <d2d1_1.h>
#include <d2d1effectauthor.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

// ---- Property bindings ----------------------------------------------------------------------

// The stored form of a clamped float: a value that is not at least low (NaN included) stores low,
// any other value the smaller of it and high.
inline float ClampEffectFloat(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    return std::min(value, high);
}

// A getter's answer: the size through actual (when given); S_OK without writing for a null buffer
// or a zero count; 0x8007007A (insufficient buffer) without writing for a short buffer; else the
// value's bytes and S_OK.
HRESULT CopyEffectPropertyOut(const void* value, UINT32 valueSize, BYTE* data, UINT32 dataSize, UINT32* actualSize);

// The effect object behind the IUnknown a binding receives: the ID2D1EffectImpl face that
// CreateEffect handed out.
template <class Effect>
Effect* EffectFromBinding(IUnknown* unknown)
{
    return static_cast<Effect*>(static_cast<ID2D1EffectImpl*>(unknown));
}
template <class Effect>
const Effect* EffectFromBinding(const IUnknown* unknown)
{
    return static_cast<const Effect*>(static_cast<const ID2D1EffectImpl*>(unknown));
}

// Setter of a float property clamped to [Low, High]; any byte count other than 4 gives
// E_INVALIDARG and leaves the value as it was.
template <class Effect, float Effect::*Field, float Low, float High>
HRESULT CALLBACK SetClampedFloatProperty(IUnknown* effect, const BYTE* data, UINT32 dataSize)
{
    if (effect == nullptr || data == nullptr || dataSize != sizeof(float))
        return E_INVALIDARG;
    float value;
    std::memcpy(&value, data, sizeof value);
    EffectFromBinding<Effect>(effect)->*Field = ClampEffectFloat(value, Low, High);
    return S_OK;
}

// Getter of any fixed-size property field.
template <class Effect, auto Field>
HRESULT CALLBACK GetEffectProperty(const IUnknown* effect, BYTE* data, UINT32 dataSize, UINT32* actualSize)
{
    if (effect == nullptr)
        return E_INVALIDARG;
    const auto& value = EffectFromBinding<Effect>(effect)->*Field;
    return CopyEffectPropertyOut(&value, static_cast<UINT32>(sizeof value), data, dataSize, actualSize);
}

// ---- Description and registration ------------------------------------------------------------

// One custom property of a description: its name and type, the text of its DisplayName and, where
// given (non-null), of its Min, Max and Default values.
struct EffectPropertyText {
    const wchar_t* name;
    const wchar_t* type;
    const wchar_t* displayName;
    const wchar_t* minimum;
    const wchar_t* maximum;
    const wchar_t* defaultValue;
};

// Texts that many registration descriptions share as they stand.
inline constexpr const wchar_t* kEffectAuthorMicrosoft = L"Microsoft Corporation";
inline constexpr const wchar_t* kEffectCategoryStylize = L"Stylize";
inline constexpr const wchar_t* kEffectRippleName = L"Ripple";
inline constexpr const wchar_t* kEffectRippleDescription = L"Adds a ripple effect that can be animated";

struct EffectDescriptionText {
    const wchar_t* displayName;
    const wchar_t* author;
    const wchar_t* category;
    const wchar_t* description;
    std::initializer_list<const wchar_t*> inputs;
    std::initializer_list<EffectPropertyText> properties;
};

// The XML registration text: the declaration, the four system properties, the inputs and the
// custom properties with their nested values, texts as given.
std::wstring BuildEffectDescription(const EffectDescriptionText& text);

// RegisterEffectFromString with the description and bindings. When logFunction is given, a failure
// is reported under the effect's source name, line and function: the error line, and the GPU
// warning for E_NOINTERFACE unless showWarning is false (for a caller that reports the failure
// once more itself and shows the warning then).
// Returns the result of the registration.
HRESULT RegisterCustomEffect(ID2D1Factory1* factory, REFCLSID clsid, const EffectDescriptionText& text,
                             const D2D1_PROPERTY_BINDING* bindings, UINT32 bindingCount, PD2D1_EFFECT_FACTORY create,
                             const char* logFile = nullptr, int logLine = 0, const char* logFunction = nullptr,
                             bool showWarning = true);

// Registers, in order, the effects an effect places in its graph; the first failure is reported
// under the effect's source name, line and function and returned. S_OK when all are registered.
HRESULT RegisterEffectsBuiltOn(ID2D1Factory1* factory, std::initializer_list<HRESULT (*)(ID2D1Factory1*)> registrations,
                               const char* logFile, int logLine, const char* logFunction);

// ---- Shader loading ------------------------------------------------------------------------

// Path form: reads <executable's folder>\D2DCustomEffects\<fileName> (or, when the file is not
// there, the shader's tag resource in this module) and loads it as the pixel shader under
// shaderId. S_FALSE when the shader cannot be read and E_OUTOFMEMORY when its bytes cannot be
// held, without asking the context; otherwise the result of LoadPixelShader, not reported.
HRESULT LoadPixelShaderBesideExecutable(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName);

// Folder form: LoadPixelShaderFromCustomEffectsFolder, with a failure reported once more under the
// effect's own source name, line and function. Returns the loader's result.
HRESULT LoadPixelShaderFolderForm(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName,
                                  const char* logFile, int logLine, const char* logFunction);
// The same for a compute shader (LoadComputeShaderFromCustomEffectsFolder).
HRESULT LoadComputeShaderFolderForm(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName,
                                    const char* logFile, int logLine, const char* logFunction);

// The draw info of an effect whose constants travel with it: selects the shader (a failure is
// reported under the effect's source name, line and function and returned), then hands the draw
// info the constants, whose result is not passed on. S_OK once the shader is selected.
HRESULT SelectShaderWithConstants(ID2D1DrawInfo* drawInfo, REFGUID shaderId, const void* constants, UINT32 size,
                                  const char* logFile, int logLine, const char* logFunction);

// ---- Lookup textures -------------------------------------------------------------------------

// Before a render of an effect with a lookup texture: selects the shader on the draw info, lets
// update create or refresh the texture (HRESULT update()) and binds it, when there is one, at the
// texture index. Each failure is reported under the effect's source name, line and function and
// returned; no draw info gives D2DERR_NOT_INITIALIZED (the shader could not be read, so no
// transform was set).
template <class Update>
HRESULT SelectShaderAndBindTable(ID2D1DrawInfo* drawInfo, REFGUID shaderId, Update update,
                                 const Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture, UINT32 textureIndex, const char* file,
                                 int line, const char* function)
{
    if (drawInfo == nullptr)
        return D2DERR_NOT_INITIALIZED;
    HRESULT hr = drawInfo->SetPixelShader(shaderId, D2D1_PIXEL_OPTIONS_NONE);
    if (SUCCEEDED(hr)) {
        try {
            hr = update();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr) && texture)
        hr = drawInfo->SetResourceTexture(textureIndex, texture.Get());
    if (FAILED(hr))
        ReportD2DFailure(hr, file, line, function);
    return hr;
}

// ---- Object shapes ---------------------------------------------------------------------------

// The factory of every effect class: its kernels registered, a new object with its constructor
// values handed out as its ID2D1EffectImpl face; E_OUTOFMEMORY (and null) when it cannot be made.
template <class Effect>
HRESULT CreateCustomEffect(IUnknown** effect)
{
    if (effect == nullptr)
        return E_POINTER;
    *effect = nullptr;
    // Direct2D calls the factory: neither the kernel's registration nor the constructor's members
    // may throw into it.
    return ComGuard([&]() -> HRESULT {
        Effect::RegisterKernel();
        Effect* created = new (std::nothrow) Effect();
        if (created == nullptr)
            return E_OUTOFMEMORY;
        *effect = static_cast<ID2D1EffectImpl*>(created);
        return S_OK;
    });
}

// Lowers a plain reference count and deletes the object at zero; the new count.
template <class Object>
ULONG ReleaseCounted(ULONG& count, Object* object)
{
    const ULONG left = --count;
    if (left == 0)
        delete object;
    return left;
}


// An effect that is at the same time its own draw transform: ID2D1EffectImpl first, then
// ID2D1DrawTransform, whose IUnknown methods forward to the object. The reference count is a plain
// integer starting at 1; the last Release deletes the object, whose counted members go with it.
//
// Effect (final) provides:
//   static constexpr GUID kShaderId;              the shader selected in SetDrawInfo
//   static constexpr const wchar_t* kShaderFile;  its file in the shader folder, with ".cso"
//   static constexpr UINT32 kInputs;              transform inputs, 1 or 2
//   static void RegisterKernel();                 registers the CPU kernel under kShaderId
//   PrepareForRender                              usually SetConstants over its property fields
// and overrides SetDrawInfo or the rectangle mapping where it needs more. An effect keeps its
// constructor and destructor private by befriending CreateCustomEffect<Effect> and
// ReleaseCounted<Effect>, which make and delete it.
template <class Effect>
class CD2DSinglePassEffect : public ID2D1EffectImpl, public ID2D1DrawTransform {
public:
    CD2DSinglePassEffect(const CD2DSinglePassEffect&) = delete;
    CD2DSinglePassEffect& operator=(const CD2DSinglePassEffect&) = delete;

    // The factory handed to RegisterEffectFromString: the kernel registered, a new object with its
    // constructor values, handed out as its ID2D1EffectImpl face.
    static HRESULT CALLBACK CreateEffect(IUnknown** effect) { return CreateCustomEffect<Effect>(effect); }

    // IUnknown, shared by both faces.
    IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1EffectImpl))
            *object = static_cast<ID2D1EffectImpl*>(this);
        else if (riid == __uuidof(ID2D1DrawTransform) || riid == __uuidof(ID2D1Transform) ||
                 riid == __uuidof(ID2D1TransformNode))
            *object = static_cast<ID2D1DrawTransform*>(this);
        else
            return E_NOINTERFACE;
        ++m_refCount;
        return S_OK;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    IFACEMETHODIMP_(ULONG) Release() override { return ReleaseCounted(m_refCount, static_cast<Effect*>(this)); }

    // ID2D1EffectImpl. Path form: keep the context, load the shader (S_FALSE when it cannot be
    // read: no shader, no graph), then make this transform the graph: the single node for one
    // input; for two, a node wired to both effect inputs that becomes the output (only the result
    // of that last call counts).
    IFACEMETHODIMP Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override
    {
        return InitializeWired(context, graph, Effect::kInputs);
    }
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }

    // ID2D1DrawTransform.
    IFACEMETHODIMP_(UINT32) GetInputCount() const override { return Effect::kInputs; }
    IFACEMETHODIMP MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                             UINT32 inputRectCount) const override
    {
        if (inputRectCount != Effect::kInputs || outputRect == nullptr || inputRects == nullptr)
            return E_INVALIDARG;
        for (UINT32 i = 0; i < inputRectCount; ++i)
            inputRects[i] = *outputRect;
        return S_OK;
    }
    IFACEMETHODIMP MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L* inputOpaqueSubRects,
                                             UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                             D2D1_RECT_L* outputOpaqueSubRect) override
    {
        if (inputRectCount != Effect::kInputs || inputRects == nullptr || outputRect == nullptr ||
            outputOpaqueSubRect == nullptr)
            return E_INVALIDARG;
        *outputRect = inputRects[0];
        m_inputRect = inputRects[0];
        *outputOpaqueSubRect = D2D1_RECT_L{0, 0, 0, 0};
        return S_OK;
    }
    IFACEMETHODIMP MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* invalidOutputRect) const override
    {
        if (invalidOutputRect == nullptr)
            return E_INVALIDARG;
        *invalidOutputRect = m_inputRect;
        return S_OK;
    }
    // Keeps the draw info and selects the shader.
    IFACEMETHODIMP SetDrawInfo(ID2D1DrawInfo* drawInfo) override
    {
        m_drawInfo = drawInfo;
        if (drawInfo == nullptr)
            return E_INVALIDARG;
        return drawInfo->SetPixelShader(Effect::kShaderId, D2D1_PIXEL_OPTIONS_NONE);
    }

protected:
    CD2DSinglePassEffect() = default;
    ~CD2DSinglePassEffect() = default;

    // Initialize of the path form for a description of effectInputs inputs (1 or 2): keep the
    // context, load the shader (S_FALSE when it cannot be read: no shader, no graph), then the
    // single node for one input, or for two a node wired to both effect inputs that becomes the
    // output, only the result of that last call counting. A transform of fewer inputs than its
    // description takes only the connections it has inputs for. A node the graph had no memory
    // to add is that failure (the output node would only be reported as not found).
    HRESULT InitializeWired(ID2D1EffectContext* context, ID2D1TransformGraph* graph, UINT32 effectInputs)
    {
        m_effectContext = context;
        if (context == nullptr || graph == nullptr)
            return E_INVALIDARG;
        const HRESULT hr = LoadPixelShaderBesideExecutable(context, Effect::kShaderId, Effect::kShaderFile);
        if (hr != S_OK)
            return hr;
        ID2D1DrawTransform* node = static_cast<ID2D1DrawTransform*>(this);
        if (effectInputs == 1)
            return graph->SetSingleTransformNode(node);
        if (graph->AddNode(node) == E_OUTOFMEMORY)
            return E_OUTOFMEMORY;
        for (UINT32 i = 0; i < effectInputs; ++i)
            graph->ConnectToEffectInput(i, node, i);
        return graph->SetOutputNode(node);
    }

    // Hands the bytes to the kept draw info as the pixel shader's constant buffer. Without a draw
    // info (the shader could not be read, so no transform was set) there is nothing to render
    // with: D2DERR_NOT_INITIALIZED.
    HRESULT SetConstants(const void* data, UINT32 size)
    {
        if (!m_drawInfo)
            return D2DERR_NOT_INITIALIZED;
        return m_drawInfo->SetPixelShaderConstantBuffer(static_cast<const BYTE*>(data), size);
    }

    // Released in the opposite order: the effect context, then the draw info.
    Microsoft::WRL::ComPtr<ID2D1DrawInfo> m_drawInfo;
    Microsoft::WRL::ComPtr<ID2D1EffectContext> m_effectContext;
    ULONG m_refCount = 1;
    D2D1_RECT_L m_inputRect{0, 0, 0, 0};
};

// A single-pass effect of two inputs whose second is a lookup image read anywhere, whatever pixel
// is being drawn: the first input gets the output rectangle and the lookup is asked for whole
// (its rectangle as last mapped); the output is the first input's rectangle, the lookup's size
// never compared with it.
template <class Effect>
class CD2DLookupInputEffect : public CD2DSinglePassEffect<Effect> {
public:
    IFACEMETHODIMP MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                             UINT32 inputRectCount) const override
    {
        if (inputRectCount != 2 || outputRect == nullptr || inputRects == nullptr)
            return E_INVALIDARG;
        inputRects[0] = *outputRect;
        inputRects[1] = m_lookupRect;
        return S_OK;
    }
    IFACEMETHODIMP MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L* inputOpaqueSubRects,
                                             UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                             D2D1_RECT_L* outputOpaqueSubRect) override
    {
        const HRESULT hr = CD2DSinglePassEffect<Effect>::MapInputRectsToOutputRect(
            inputRects, inputOpaqueSubRects, inputRectCount, outputRect, outputOpaqueSubRect);
        if (SUCCEEDED(hr))
            m_lookupRect = inputRects[1];
        return hr;
    }

protected:
    CD2DLookupInputEffect() = default;
    ~CD2DLookupInputEffect() = default;

    D2D1_RECT_L m_lookupRect{0, 0, 0, 0};
};

// An effect that only builds a transform graph: ID2D1EffectImpl alone, a plain reference count
// starting at 1, deleted by the last Release.
//
// Effect (final) provides static void RegisterKernel() (registering the kernels of its own passes,
// or nothing) and the ID2D1EffectImpl methods Initialize, PrepareForRender and SetGraph.
template <class Effect>
class CD2DGraphEffect : public ID2D1EffectImpl {
public:
    CD2DGraphEffect(const CD2DGraphEffect&) = delete;
    CD2DGraphEffect& operator=(const CD2DGraphEffect&) = delete;

    // The factory handed to RegisterEffectFromString, as for the single-pass effects.
    static HRESULT CALLBACK CreateEffect(IUnknown** effect) { return CreateCustomEffect<Effect>(effect); }

    IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(ID2D1EffectImpl))
            return E_NOINTERFACE;
        *object = static_cast<ID2D1EffectImpl*>(this);
        ++m_refCount;
        return S_OK;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    IFACEMETHODIMP_(ULONG) Release() override { return ReleaseCounted(m_refCount, static_cast<Effect*>(this)); }

protected:
    CD2DGraphEffect() = default;
    ~CD2DGraphEffect() = default;

    ULONG m_refCount = 1;
};

// A transform node made by an effect for its graph: Face is ID2D1DrawTransform or
// ID2D1ComputeTransform. The plain reference count starts at 0: the creator takes the first
// reference (a ComPtr from new, or AddRef); the last Release deletes the node. The node's kernels
// are registered when it is constructed.
//
// Transform (final) provides static void RegisterKernel() and the Face's own methods.
template <class Transform, class Face>
class CD2DTransformNode : public Face {
public:
    CD2DTransformNode(const CD2DTransformNode&) = delete;
    CD2DTransformNode& operator=(const CD2DTransformNode&) = delete;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(ID2D1TransformNode) && riid != __uuidof(ID2D1Transform) &&
            riid != __uuidof(Face))
            return E_NOINTERFACE;
        *object = static_cast<Face*>(this);
        ++m_refCount;
        return S_OK;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    IFACEMETHODIMP_(ULONG) Release() override { return ReleaseCounted(m_refCount, static_cast<Transform*>(this)); }

protected:
    CD2DTransformNode() { Transform::RegisterKernel(); }
    ~CD2DTransformNode() = default;

    ULONG m_refCount = 0;
};
