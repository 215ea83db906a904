// Stand-ins for the Direct2D and DXGI objects the bridge's tests cannot get from Wine: an effect
// context that records shader loads and resource-texture creation, a resource texture that
// records its updates, and adapters with a chosen description and memory.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d2d1effectauthor.h>
#include <dxgi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Reference counting of the stand-ins; heap objects delete themselves at zero.
template <class Interface>
class FakeUnknown : public Interface {
public:
    explicit FakeUnknown(bool heap) : m_heap(heap) {}
    virtual ~FakeUnknown() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0 && m_heap)
            delete this;
        return left;
    }
    ULONG References() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
    bool m_heap;
};

class FakeResourceTexture : public FakeUnknown<ID2D1ResourceTexture> {
public:
    struct UpdateCall {
        std::vector<UINT32> minimum;
        std::vector<UINT32> maximum;
        std::vector<UINT32> strides;
        UINT32 dimensions;
        std::vector<float> data;
        UINT32 dataCount;
    };
    FakeResourceTexture() : FakeUnknown(true) {}
    HRESULT STDMETHODCALLTYPE Update(const UINT32* minimumExtents, const UINT32* maximumExtents,
                                     const UINT32* strides, UINT32 dimensions, const BYTE* data,
                                     UINT32 dataCount) override;

    std::vector<UpdateCall> updates;
    HRESULT updateResult = S_OK;
};

class FakeEffectContext : public FakeUnknown<ID2D1EffectContext> {
public:
    struct ShaderLoad {
        bool compute;
        GUID id;
        std::vector<BYTE> bytes;
    };
    struct TextureCreation {
        bool withId;
        std::vector<UINT32> extents;
        UINT32 dimensions;
        D2D1_BUFFER_PRECISION precision;
        D2D1_CHANNEL_DEPTH channels;
        D2D1_FILTER filter;
        std::vector<D2D1_EXTEND_MODE> extendModes;
        std::vector<UINT32> strides;
        UINT32 dataSize;
        std::vector<float> data;
    };

    FakeEffectContext() : FakeUnknown(false) {}

    std::vector<ShaderLoad> loads;
    std::vector<TextureCreation> creations;
    HRESULT loadResult = S_OK;
    HRESULT createResult = S_OK;
    FakeResourceTexture* lastTexture = nullptr;

    void STDMETHODCALLTYPE GetDpi(FLOAT* dpiX, FLOAT* dpiY) const override;
    HRESULT STDMETHODCALLTYPE CreateEffect(REFCLSID, ID2D1Effect**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaximumSupportedFeatureLevel(const D3D_FEATURE_LEVEL*, UINT32,
                                                              D3D_FEATURE_LEVEL*) const override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateTransformNodeFromEffect(ID2D1Effect*, ID2D1TransformNode**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBlendTransform(UINT32, const D2D1_BLEND_DESCRIPTION*, ID2D1BlendTransform**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBorderTransform(D2D1_EXTEND_MODE, D2D1_EXTEND_MODE, ID2D1BorderTransform**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateOffsetTransform(D2D1_POINT_2L, ID2D1OffsetTransform**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBoundsAdjustmentTransform(const D2D1_RECT_L*,
                                                              ID2D1BoundsAdjustmentTransform**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE LoadPixelShader(REFGUID shaderId, const BYTE* buffer, UINT32 count) override;
    HRESULT STDMETHODCALLTYPE LoadVertexShader(REFGUID, const BYTE*, UINT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadComputeShader(REFGUID shaderId, const BYTE* buffer, UINT32 count) override;
    BOOL STDMETHODCALLTYPE IsShaderLoaded(REFGUID) override { return FALSE; }
    HRESULT STDMETHODCALLTYPE CreateResourceTexture(const GUID* resourceId,
                                                    const D2D1_RESOURCE_TEXTURE_PROPERTIES* properties,
                                                    const BYTE* data, const UINT32* strides, UINT32 dataSize,
                                                    ID2D1ResourceTexture** texture) override;
    HRESULT STDMETHODCALLTYPE FindResourceTexture(const GUID*, ID2D1ResourceTexture**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(const D2D1_VERTEX_BUFFER_PROPERTIES*, const GUID*,
                                                 const D2D1_CUSTOM_VERTEX_BUFFER_PROPERTIES*,
                                                 ID2D1VertexBuffer**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindVertexBuffer(const GUID*, ID2D1VertexBuffer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32, ID2D1ColorContext**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateColorContextFromFilename(PCWSTR, ID2D1ColorContext**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateColorContextFromWicColorContext(IWICColorContext*, ID2D1ColorContext**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D2D1_FEATURE, void*, UINT32) const override { return E_NOTIMPL; }
    BOOL STDMETHODCALLTYPE IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION) const override { return TRUE; }
};

// An adapter with a description and an amount of dedicated memory; GetDesc fails when asked to.
class FakeAdapter : public FakeUnknown<IDXGIAdapter1> {
public:
    FakeAdapter(const std::wstring& description, uint64_t dedicatedBytes, bool descriptionFails = false)
        : FakeUnknown(true), m_description(description), m_memory(dedicatedBytes), m_fails(descriptionFails)
    {
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT, IDXGIOutput** output) override
    {
        *output = nullptr;
        return DXGI_ERROR_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override;

private:
    std::wstring m_description;
    uint64_t m_memory;
    bool m_fails;
};
