#include "imaging/layers/stack/LiquifyRenderer.h"

#include <d3dcompiler.h>
#include <dxgi.h>

#include <cstring>
#include <optional>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/Handles.h"

using Microsoft::WRL::ComPtr;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr const char* kSource = "LiquifyRenderer";
constexpr const char* kReadBackFunction = "CLiquifyRenderer::GetDisplacedImageDIB";
constexpr const char* kHandleFunction = "CLiquifyRenderer::GetSharedTargetHandle";
constexpr const char* kSharedFunction = "CLiquifyRenderer::GetSharedDisplacedImageBitmap";
constexpr const char* kCopyFunction = "CLiquifyRenderer::CopyDisplacementImageToBitmap";

void Report(HRESULT hr, int line, const char* function)
{
    ReportD2DFailure(hr, kSource, line, function);
}

// The vertex stage: each vertex moves by the displacement map read at its texture position. The
// map is read with Load and interpolated here (the compilers of some systems cannot sample a
// texture in a vertex shader); positions are pixels with y down, turned into clip space.
constexpr char kVertexShader[] = R"(
Texture2D<float2> displacement : register(t0);
SamplerState linearClamp : register(s0);
cbuffer Geometry : register(b0)
{
    float2 targetSize;
    float2 displacementLast;
};
struct VertexIn
{
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
};
struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
VertexOut main(VertexIn input)
{
    float2 p = clamp(input.uv, 0.0, 1.0) * displacementLast;
    int2 a = int2(floor(p));
    float2 f = p - float2(a);
    int2 b = min(a + int2(1, 1), int2(displacementLast));
    float2 d00 = displacement.Load(int3(a.x, a.y, 0));
    float2 d10 = displacement.Load(int3(b.x, a.y, 0));
    float2 d01 = displacement.Load(int3(a.x, b.y, 0));
    float2 d11 = displacement.Load(int3(b.x, b.y, 0));
    float2 d = lerp(lerp(d00, d10, f.x), lerp(d01, d11, f.x), f.y);
    float2 q = input.position + d;
    VertexOut output;
    output.position = float4(q.x / targetSize.x * 2.0 - 1.0, 1.0 - q.y / targetSize.y * 2.0, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}
)";

// The pixel stage: the layer's image at the vertex's original position.
constexpr char kPixelShader[] = R"(
Texture2D source : register(t0);
SamplerState linearClamp : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return source.Sample(linearClamp, uv);
}
)";

struct GeometryConstants {
    float targetSize[2];
    float displacementLast[2];
};
static_assert(sizeof(GeometryConstants) == 16);

// The run-time compiler from the system folder, loaded for one build. The blobs it makes must be
// released while the module is still loaded.
class ShaderCompiler {
public:
    ShaderCompiler() : m_module(LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        if (m_module)
            m_compile = reinterpret_cast<pD3DCompile>(
                reinterpret_cast<void*>(GetProcAddress(m_module.get(), "D3DCompile")));
    }

    HRESULT Compile(const char* text, size_t length, const char* target, ComPtr<ID3DBlob>& code) const
    {
        if (m_compile == nullptr)
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        ComPtr<ID3DBlob> errors;
        const HRESULT hr = m_compile(text, length, "LiquifyRenderer", nullptr, nullptr, "main", target,
                                     D3DCOMPILE_OPTIMIZATION_LEVEL1, 0, code.ReleaseAndGetAddressOf(),
                                     errors.GetAddressOf());
        return SUCCEEDED(hr) && code ? S_OK : (FAILED(hr) ? hr : E_FAIL);
    }

private:
    CUniqueModule m_module;
    pD3DCompile m_compile = nullptr;
};

int32_t DIBFormatFor(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: return kPixelFormatBGRA32;
    case DXGI_FORMAT_R16G16B16A16_UNORM: return kPixelFormatRGBA64;
    default: return 0;
    }
}

bool IsUsableMesh(const LiquifyMesh& mesh)
{
    if (mesh.vertices.empty())
        return mesh.indices.empty();
    if (mesh.indices.empty() || mesh.indices.size() % 3 != 0 || mesh.displacementWidth == 0 ||
        mesh.displacementHeight == 0 ||
        mesh.displacement.size() != size_t(2) * mesh.displacementWidth * mesh.displacementHeight)
        return false;
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size())
            return false;
    }
    return true;
}

HRESULT MakeTexture(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format, const void* data, UINT pitch,
                    ComPtr<ID3D11ShaderResourceView>& view)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA initial{data, pitch, 0};
    ComPtr<ID3D11Texture2D> texture;
    HRESULT hr = device->CreateTexture2D(&desc, &initial, texture.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = device->CreateShaderResourceView(texture.Get(), nullptr, view.ReleaseAndGetAddressOf());
    return hr;
}

HRESULT MakeBuffer(ID3D11Device* device, UINT bytes, UINT bind, const void* data, ComPtr<ID3D11Buffer>& buffer)
{
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = bind;
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    return device->CreateBuffer(&desc, &initial, buffer.ReleaseAndGetAddressOf());
}

// The first stored byte of a region of a contiguous bitmap (rows in memory order).
const uint8_t* RegionBits(const CDIBLockedBitsPointerAccess& access, const RECT& region)
{
    return access.bits + size_t(region.top) * access.stride + size_t(region.left) * (access.bitCount / 8);
}

}  // namespace

HRESULT CLiquifyRenderer::Initialize(const LiquifySetup& setup)
{
    Lock guard(m_lock);
    const HRESULT hr = Build(setup);
    if (FAILED(hr)) {
        m_device.Reset();
        m_context.Reset();
        m_query.Reset();
        m_vertexShader.Reset();
        m_pixelShader.Reset();
        m_rasterizerState.Reset();
        m_sampler.Reset();
        m_renderTarget.Reset();
        m_renderTargetView.Reset();
        m_displacementView.Reset();
        m_sourceView.Reset();
        m_inputLayout.Reset();
        m_vertexBuffer.Reset();
        m_indexBuffer.Reset();
        m_constants.Reset();
        m_indexCount = 0;
        m_width = 0;
        m_height = 0;
        m_deviceValid = 0;
    }
    return hr;
}

HRESULT CLiquifyRenderer::Build(const LiquifySetup& setup)
{
    const int32_t sourceFormat = DIBFormatFor(setup.format);
    const bool drawsMesh = !setup.mesh.vertices.empty();
    if (!setup.device || !setup.context || setup.width == 0 || setup.height == 0 || sourceFormat == 0 ||
        !IsUsableMesh(setup.mesh) || (drawsMesh && (setup.source.IsNull() || setup.source->GetFormat() != sourceFormat)))
        return E_INVALIDARG;
    ID3D11Device* device = setup.device.Get();
    m_device = setup.device;
    m_context = setup.context;
    m_width = setup.width;
    m_height = setup.height;
    m_format = setup.format;
    std::memcpy(m_clearColour, setup.clearColour, sizeof m_clearColour);

    {
        const ShaderCompiler compiler;
        ComPtr<ID3DBlob> vertexCode;
        ComPtr<ID3DBlob> pixelCode;
        HRESULT hr = compiler.Compile(kVertexShader, sizeof kVertexShader - 1, "vs_4_0", vertexCode);
        if (SUCCEEDED(hr))
            hr = compiler.Compile(kPixelShader, sizeof kPixelShader - 1, "ps_4_0", pixelCode);
        if (SUCCEEDED(hr))
            hr = device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                            m_vertexShader.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                           m_pixelShader.ReleaseAndGetAddressOf());
        const D3D11_INPUT_ELEMENT_DESC layout[2] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        if (SUCCEEDED(hr))
            hr = device->CreateInputLayout(layout, 2, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                           m_inputLayout.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
    }

    // The render target is shared when the device allows it, so that Direct2D can draw from it.
    D3D11_TEXTURE2D_DESC target{};
    target.Width = m_width;
    target.Height = m_height;
    target.MipLevels = 1;
    target.ArraySize = 1;
    target.Format = m_format;
    target.SampleDesc.Count = 1;
    target.Usage = D3D11_USAGE_DEFAULT;
    target.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    target.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    HRESULT hr = device->CreateTexture2D(&target, nullptr, m_renderTarget.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        target.MiscFlags = 0;
        hr = device->CreateTexture2D(&target, nullptr, m_renderTarget.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr))
        hr = device->CreateRenderTargetView(m_renderTarget.Get(), nullptr, m_renderTargetView.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) {
        const D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
        hr = device->CreateQuery(&query, m_query.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr)) {
        D3D11_RASTERIZER_DESC rasterizer{};
        rasterizer.FillMode = D3D11_FILL_SOLID;
        rasterizer.CullMode = D3D11_CULL_NONE;
        rasterizer.DepthClipEnable = TRUE;
        hr = device->CreateRasterizerState(&rasterizer, m_rasterizerState.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr)) {
        D3D11_SAMPLER_DESC sampler{};
        sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        sampler.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
        sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
        sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
        sampler.MaxLOD = D3D11_FLOAT32_MAX;
        hr = device->CreateSamplerState(&sampler, m_sampler.ReleaseAndGetAddressOf());
    }
    if (FAILED(hr) || !drawsMesh) {
        m_indexCount = 0;
        m_deviceValid = SUCCEEDED(hr) ? 1 : 0;
        return hr;
    }

    const LiquifyMesh& mesh = setup.mesh;
    const CDIBPtr source = MakeContiguousDIB(setup.source);
    if (source.IsNull())
        return E_OUTOFMEMORY;
    {
        const auto access = source->Lock(source);
        if (!access || access->bits == nullptr)
            return E_OUTOFMEMORY;
        hr = MakeTexture(device, static_cast<UINT>(access->width), static_cast<UINT>(access->height), m_format,
                         access->bits, access->stride, m_sourceView);
    }
    if (SUCCEEDED(hr))
        hr = MakeTexture(device, mesh.displacementWidth, mesh.displacementHeight, DXGI_FORMAT_R32G32_FLOAT,
                         mesh.displacement.data(), mesh.displacementWidth * 2 * sizeof(float), m_displacementView);
    if (SUCCEEDED(hr))
        hr = MakeBuffer(device, static_cast<UINT>(mesh.vertices.size() * sizeof(LiquifyVertex)),
                        D3D11_BIND_VERTEX_BUFFER, mesh.vertices.data(), m_vertexBuffer);
    if (SUCCEEDED(hr))
        hr = MakeBuffer(device, static_cast<UINT>(mesh.indices.size() * sizeof(uint32_t)), D3D11_BIND_INDEX_BUFFER,
                        mesh.indices.data(), m_indexBuffer);
    const GeometryConstants constants{{static_cast<float>(m_width), static_cast<float>(m_height)},
                                      {static_cast<float>(mesh.displacementWidth - 1),
                                       static_cast<float>(mesh.displacementHeight - 1)}};
    if (SUCCEEDED(hr))
        hr = MakeBuffer(device, sizeof constants, D3D11_BIND_CONSTANT_BUFFER, &constants, m_constants);
    if (FAILED(hr))
        return hr;
    m_indexCount = static_cast<uint32_t>(mesh.indices.size());
    m_deviceValid = 1;
    return S_OK;
}

void CLiquifyRenderer::SetDeviceLostCallback(DeviceLostCallback callback, void* context)
{
    Lock guard(m_lock);
    m_deviceLostCallback = callback;
    m_deviceLostContext = context;
}

uint32_t CLiquifyRenderer::IsDeviceValid()
{
    Lock guard(m_lock);
    return m_deviceValid;
}

RECT CLiquifyRenderer::GetCopiedRegion()
{
    Lock guard(m_lock);
    return m_copiedRegion;
}

void CLiquifyRenderer::NoteDeviceLost()
{
    if (m_deviceValid == 0)
        return;
    m_deviceValid = 0;
    if (m_deviceLostCallback != nullptr)
        m_deviceLostCallback(m_deviceLostContext);
}

void CLiquifyRenderer::Render()
{
    Lock guard(m_lock);
    if (!m_context || !m_renderTargetView)
        return;
    ID3D11DeviceContext* context = m_context.Get();
    context->ClearRenderTargetView(m_renderTargetView.Get(), m_clearColour);
    if (m_rasterizerState)
        context->RSSetState(m_rasterizerState.Get());
    if (m_indexCount == 0)
        return;

    ID3D11RenderTargetView* target = m_renderTargetView.Get();
    context->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    const UINT stride = sizeof(LiquifyVertex);
    const UINT offset = 0;
    ID3D11Buffer* vertices = m_vertexBuffer.Get();
    context->IASetInputLayout(m_inputLayout.Get());
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetIndexBuffer(m_indexBuffer.Get(), DXGI_FORMAT_R32_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    ID3D11SamplerState* sampler = m_sampler.Get();
    ID3D11ShaderResourceView* displacement = m_displacementView.Get();
    ID3D11ShaderResourceView* source = m_sourceView.Get();
    ID3D11Buffer* constants = m_constants.Get();
    context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
    context->VSSetShaderResources(0, 1, &displacement);
    context->VSSetSamplers(0, 1, &sampler);
    context->VSSetConstantBuffers(0, 1, &constants);
    context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, &source);
    context->PSSetSamplers(0, 1, &sampler);
    context->DrawIndexed(m_indexCount, 0, 0);
    // The target and the textures are let go: the target can be read or shared, and the context
    // holds nothing of the renderer once it is gone.
    ID3D11ShaderResourceView* none = nullptr;
    context->VSSetShaderResources(0, 1, &none);
    context->PSSetShaderResources(0, 1, &none);
    context->OMSetRenderTargets(0, nullptr, nullptr);
}

HRESULT CLiquifyRenderer::WaitForGpu()
{
    Lock guard(m_lock);
    if (!m_context || !m_query)
        return E_POINTER;
    m_context->Flush();
    m_context->End(m_query.Get());
    while (m_context->GetData(m_query.Get(), nullptr, 0, 0) == S_FALSE)
        SwitchToThread();
    return S_OK;
}

CDIBPtr CLiquifyRenderer::GetDisplacedImageDIB()
{
    Lock guard(m_lock);
    if (!m_device || !m_context || !m_renderTarget)
        return CDIBPtr();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = m_width;
    desc.Height = m_height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = m_format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    HRESULT hr = m_device->CreateTexture2D(&desc, nullptr, staging.GetAddressOf());
    if (FAILED(hr)) {
        Report(hr, __LINE__, kReadBackFunction);
        return CDIBPtr();
    }
    const uint32_t bitCount = BitsPerPixel(m_format);
    const std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr bitmap;
    if (factory && bitCount != 0)
        factory->GetDIB(bitmap, m_width, m_height, static_cast<uint16_t>(bitCount));
    if (bitmap.IsNull())
        return CDIBPtr();

    m_context->CopyResource(staging.Get(), m_renderTarget.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    hr = m_context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        Report(hr, __LINE__, kReadBackFunction);
        NoteDeviceLost();
        return CDIBPtr();
    }
    bool copied = false;
    if (const auto access = bitmap->Lock(bitmap)) {
        const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
        const size_t rowBytes = size_t(m_width) * (bitCount / 8);
        for (uint32_t y = 0; y < m_height; ++y)
            std::memcpy(rows(static_cast<int32_t>(y)), static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        rowBytes);
        copied = true;
    }
    m_context->Unmap(staging.Get(), 0);
    return copied ? bitmap : CDIBPtr();
}

HANDLE CLiquifyRenderer::GetSharedTargetHandle()
{
    Lock guard(m_lock);
    if (!m_renderTarget)
        return nullptr;
    ComPtr<IDXGIResource> resource;
    HRESULT hr = m_renderTarget.As(&resource);
    HANDLE handle = nullptr;
    if (SUCCEEDED(hr))
        hr = resource->GetSharedHandle(&handle);
    if (FAILED(hr)) {
        Report(hr, __LINE__, kHandleFunction);
        return nullptr;
    }
    return handle;
}

ComPtr<ID2D1Bitmap1> CLiquifyRenderer::GetSharedDisplacedImageBitmap(const std::shared_ptr<CDirect2DContextWrapper>& wrapper)
{
    Lock guard(m_lock);
    const HANDLE handle = GetSharedTargetHandle();
    if (handle == nullptr || !wrapper)
        return nullptr;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    ComPtr<ID3D11Device1> device;
    wrapper->GetD3DDevice(device);
    if (!context || !device)
        return nullptr;
    ComPtr<ID3D11Resource> resource;
    HRESULT hr = device->OpenSharedResource(handle, __uuidof(ID3D11Resource),
                                            reinterpret_cast<void**>(resource.GetAddressOf()));
    ComPtr<ID3D11Texture2D> texture;
    if (SUCCEEDED(hr))
        hr = resource.As(&texture);
    ComPtr<IDXGISurface> surface;
    if (SUCCEEDED(hr))
        hr = texture.As(&surface);
    ComPtr<ID2D1Bitmap1> bitmap;
    if (SUCCEEDED(hr)) {
        const D2D1_BITMAP_PROPERTIES1 properties{{m_format, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f,
                                                 D2D1_BITMAP_OPTIONS_NONE, nullptr};
        hr = context->CreateBitmapFromDxgiSurface(surface.Get(), &properties, bitmap.GetAddressOf());
    }
    if (FAILED(hr)) {
        Report(hr, __LINE__, kSharedFunction);
        return nullptr;
    }
    return bitmap;
}

void CLiquifyRenderer::CopyDisplacementImageToBitmap(ComPtr<ID2D1Bitmap1>& output,
                                                     const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                     const RECT& region)
{
    Lock guard(m_lock);
    output.Reset();
    if (!wrapper)
        return;
    ComPtr<ID2D1Factory1> factory;
    wrapper->GetFactory(factory);
    const bool factoryChanged = factory.Get() != m_lastFactory.Get();
    if (factoryChanged) {
        m_lastFactory = factory;
        m_sharedBitmap.Reset();
        m_outputBitmap.Reset();
    }
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    if (!context)
        return;
    // The region to copy must lie in the render target; an empty one stands for all of it.
    const RECT whole{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    const bool emptyRegion = IsRectEmpty(&region) != 0;
    if (!emptyRegion && (region.left < 0 || region.top < 0 || region.right > whole.right || region.bottom > whole.bottom))
        return;

    Render();

    if (!m_sharedBitmap)
        m_sharedBitmap = GetSharedDisplacedImageBitmap(wrapper);
    CDIBPtr readBack;
    if (!m_sharedBitmap) {
        WaitForGpu();
        readBack = MakeContiguousDIB(GetDisplacedImageDIB());
        if (readBack.IsNull()) {
            NoteDeviceLost();
            return;
        }
    }

    const RECT copied = emptyRegion ? whole : region;
    const D2D1_SIZE_U size{static_cast<UINT32>(copied.right - copied.left), static_cast<UINT32>(copied.bottom - copied.top)};
    m_copiedRegion = copied;

    if (m_outputBitmap) {
        const D2D1_SIZE_U current = m_outputBitmap->GetPixelSize();
        float dpiX = 0.0f;
        float dpiY = 0.0f;
        m_outputBitmap->GetDpi(&dpiX, &dpiY);
        if (current.width != size.width || current.height != size.height || dpiX != 96.0f || dpiY != 96.0f)
            m_outputBitmap.Reset();
    }

    const D2D1_BITMAP_PROPERTIES1 properties{{m_format, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f,
                                             D2D1_BITMAP_OPTIONS_TARGET, nullptr};
    std::optional<CDIBLockedBitsPointerAccess> access;
    if (!readBack.IsNull()) {
        access = readBack->Lock(readBack);
        if (!access || access->bits == nullptr)
            return;
    }
    bool filled = false;
    if (!m_outputBitmap) {
        const void* bits = access ? RegionBits(*access, copied) : nullptr;
        const UINT32 pitch = access ? access->stride : 0;
        const HRESULT hr = context->CreateBitmap(size, bits, pitch, &properties, m_outputBitmap.GetAddressOf());
        if (FAILED(hr)) {
            Report(hr, __LINE__, kCopyFunction);
            return;
        }
        filled = access.has_value();
    }
    if (!filled) {
        HRESULT hr = S_OK;
        if (access) {
            const D2D1_RECT_U target{0, 0, size.width, size.height};
            hr = m_outputBitmap->CopyFromMemory(&target, RegionBits(*access, copied), access->stride);
        } else {
            WaitForGpu();
            const D2D1_POINT_2U origin{0, 0};
            const D2D1_RECT_U from{static_cast<UINT32>(copied.left), static_cast<UINT32>(copied.top),
                                   static_cast<UINT32>(copied.right), static_cast<UINT32>(copied.bottom)};
            hr = m_outputBitmap->CopyFromBitmap(&origin, m_sharedBitmap.Get(), &from);
        }
        if (FAILED(hr)) {
            Report(hr, __LINE__, kCopyFunction);
            return;
        }
    }
    output = m_outputBitmap;
}
