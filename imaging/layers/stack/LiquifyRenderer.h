// CLiquifyRenderer: the Direct3D 11 preview of a liquify (mesh displacement) of one layer.
//
// A vertex shader moves the vertices of a mesh by a displacement map and a pixel shader samples
// the layer's image at each vertex's original texture position; the result is drawn into a
// render-target texture over a clear colour. The compositor's Direct2D side gets it either shared
// through a DXGI surface (the preview stays on the GPU) or read back to the CPU and uploaded.
//
// Initialize builds the renderer from a device, its immediate context, the target size and format,
// the clear colour, the layer's image and the mesh; the shaders are compiled at run time from the
// HLSL kept in this module with D3DCompile of d3dcompiler_47.dll (loaded from the system folder
// only). Without a device or a compiler the renderer stays unusable and answers with empty results.
// Every operation takes the renderer's lock; the immediate context is used only under it.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/DIBPtr.h"

class CDirect2DContextWrapper;

// One vertex of the mesh: its position in render-target pixels (x to the right, y down from the
// top-left corner) and the position it samples in the layer's image (0..1 over the image).
struct LiquifyVertex {
    float x;
    float y;
    float u;
    float v;
};

struct LiquifyMesh {
    std::vector<LiquifyVertex> vertices;
    // Triangles, three indices each.
    std::vector<uint32_t> indices;
    // The displacement map: width x height pairs (dx, dy) in pixels, row by row from the top. A
    // vertex reads it bilinearly at (u (width - 1), v (height - 1)) and moves by the result.
    uint32_t displacementWidth = 0;
    uint32_t displacementHeight = 0;
    std::vector<float> displacement;
};

struct LiquifySetup {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    uint32_t width = 0;
    uint32_t height = 0;
    // DXGI_FORMAT_B8G8R8A8_UNORM (source format 296) or DXGI_FORMAT_R16G16B16A16_UNORM (48).
    DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The layer's image in the format's pixel layout, its first stored row at the top; may be
    // empty when the mesh is.
    CDIBPtr source;
    // Without vertices only the clear colour is drawn.
    LiquifyMesh mesh;
};

class CLiquifyRenderer {
public:
    using DeviceLostCallback = void (*)(void* context);

    CLiquifyRenderer() = default;
    ~CLiquifyRenderer() = default;
    CLiquifyRenderer(const CLiquifyRenderer&) = delete;
    CLiquifyRenderer& operator=(const CLiquifyRenderer&) = delete;

    // Builds the render target, the two shaders and the mesh. S_OK when the renderer can draw;
    // otherwise the failing call's result (E_INVALIDARG for a setup it cannot use,
    // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) without the compiler), and the renderer stays empty.
    HRESULT Initialize(const LiquifySetup& setup);
    // Called once, when a read-back fails while the device still counted as working.
    void SetDeviceLostCallback(DeviceLostCallback callback, void* context);

    // Clears the render target to the clear colour and draws the mesh. Nothing without a context or
    // a render target.
    void Render();
    // Flushes the context and waits for the GPU through the event query; E_POINTER without a
    // context or a query.
    HRESULT WaitForGpu();
    // The render target read back into a new bitmap of its size (bit count of the format), its top
    // row as the first stored row. Empty on failure.
    CDIBPtr GetDisplacedImageDIB();
    // The shared handle of the render target; null when it has none.
    HANDLE GetSharedTargetHandle();
    // The render target opened on the wrapper's device and made a Direct2D bitmap. Empty on failure.
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> GetSharedDisplacedImageBitmap(
        const std::shared_ptr<CDirect2DContextWrapper>& wrapper);
    // Renders and hands the region of the render target (the whole target for an empty region) to
    // the wrapper's Direct2D world as output, a bitmap of the region's size with the region's
    // top-left at its origin, reused between calls. output is empty without a device context, for
    // a region outside the render target, or when neither the shared surface nor the read-back
    // works.
    void CopyDisplacementImageToBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& output,
                                       const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const RECT& region);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t IsDeviceValid();
    // The region the last copy took from the render target.
    RECT GetCopiedRegion();

private:
    HRESULT Build(const LiquifySetup& setup);
    void NoteDeviceLost();

    uint32_t m_deviceValid = 0;
    uint32_t m_height = 0;
    uint32_t m_width = 0;
    float m_clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DeviceLostCallback m_deviceLostCallback = nullptr;
    void* m_deviceLostContext = nullptr;
    DXGI_FORMAT m_format = DXGI_FORMAT_UNKNOWN;
    Microsoft::WRL::ComPtr<ID3D11Device> m_device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
    Microsoft::WRL::ComPtr<ID3D11Query> m_query;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> m_vertexShader;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> m_pixelShader;
    Microsoft::WRL::ComPtr<ID3D11RasterizerState> m_rasterizerState;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> m_sampler;
    uint32_t m_indexCount = 0;
    std::recursive_mutex m_lock;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_renderTarget;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> m_renderTargetView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_displacementView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_sourceView;
    Microsoft::WRL::ComPtr<ID2D1Factory1> m_lastFactory;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> m_sharedBitmap;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> m_outputBitmap;
    RECT m_copiedRegion{0, 0, 0, 0};
    // The drawing's own state: geometry, its layout and the constants of the vertex stage.
    Microsoft::WRL::ComPtr<ID3D11InputLayout> m_inputLayout;
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_vertexBuffer;
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_indexBuffer;
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_constants;
};
