// The 3D LUT effect: registration, its graph, draw info, rectangle mapping, the table bitmaps and
// CPU kernel.
#include "imaging/effects/looks/D2DEffect3DLUT.h"

#include <cmath>
#include <vector>

#include "core/WinUtils.h"
#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"

namespace {

using namespace effectkernel;

// With the straight colour c of t0, the constants C (tiles per row), R (tile rows) and N (edge
// length), and t1 the table bitmap read texel by texel from its own origin, where the entry of
// red level i, green level j and blue level k lies at column (k mod C) N + i and row (k div C) N + j:
//   p = clamp(c) (N - 1) per channel, each between levels floor(p) and the next (the last
//   level stays);
//   colour = clamp(the eight entries around p weighed trilinearly: red, then green, then blue),
//   alpha of c.
// A grid without tiles or a table smaller than one level cannot be read: E_INVALIDARG.
HRESULT Table3DKernel(const d2d::KernelCall& call)
{
    float k[3];
    if (call.inputs.size() != 2 || !call.constants.Read(k))
        return E_INVALIDARG;
    if (!(k[0] >= 1.0f && k[0] < 65536.0f && k[2] >= 1.0f && k[2] < 65536.0f))
        return E_INVALIDARG;
    const LONG columns = static_cast<LONG>(k[0]);
    const LONG n = static_cast<LONG>(k[2]);
    const d2d::KernelInput& source = call.inputs[0];
    const d2d::KernelInput& table = call.inputs[1];
    const LONG left = table.bounds.left, top = table.bounds.top;
    const auto entry = [&](LONG r, LONG g, LONG b) {
        return table.Get(left + (b % columns) * n + r, top + (b / columns) * n + g);
    };
    const float last = static_cast<float>(n - 1);
    return ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const Straight c = Unpremultiply(source.Get(x, y));
        LONG lo[3], hi[3];
        float f[3];
        const float channels[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i) {
            const float p = Clamp01(channels[i]) * last;
            const float base = std::floor(p);
            lo[i] = static_cast<LONG>(base);
            hi[i] = std::min(lo[i] + 1, n - 1);
            f[i] = p - base;
        }
        const auto mix = [](const d2d::Pixel& a, const d2d::Pixel& b, float t) {
            return d2d::Pixel{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
        };
        const auto alongRed = [&](LONG g, LONG b) { return mix(entry(lo[0], g, b), entry(hi[0], g, b), f[0]); };
        const auto alongGreen = [&](LONG b) { return mix(alongRed(lo[1], b), alongRed(hi[1], b), f[1]); };
        const d2d::Pixel v = mix(alongGreen(lo[2]), alongGreen(hi[2]), f[2]);
        return Premultiply(Clamp01(v.r), Clamp01(v.g), Clamp01(v.b), c.a);
    });
}

// Texels of the table bitmap in row order, each from texel(red, green, blue level) or spare for
// tiles past the n-th; E_INVALIDARG for n below 2, a grid of fewer than n tiles or sizes the
// bitmap cannot describe.
template <class Texel>
HRESULT BuildTableTexels(UINT32 n, LUTTileGrid grid, float spareAlpha, Texel texel, std::vector<float>& texels)
{
    if (n < 2 || grid.columns == 0 || grid.rows == 0 ||
        static_cast<uint64_t>(grid.columns) * grid.rows < n)
        return E_INVALIDARG;
    const uint64_t width = static_cast<uint64_t>(grid.columns) * n;
    const uint64_t height = static_cast<uint64_t>(grid.rows) * n;
    // By division, so that no product of the sizes can wrap.
    if (width > UINT32_MAX / 16 || height > UINT32_MAX || height > SIZE_MAX / 2 / 16 / width)
        return E_INVALIDARG;
    try {
        texels.assign(static_cast<size_t>(width * height * 4), 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    float* out = texels.data();
    for (UINT32 r = 0; r < grid.rows; ++r) {
        for (UINT32 y = 0; y < n; ++y) {
            for (UINT32 c = 0; c < grid.columns; ++c) {
                const uint64_t tile = static_cast<uint64_t>(r) * grid.columns + c;
                for (UINT32 x = 0; x < n; ++x, out += 4) {
                    if (tile >= n) {
                        out[3] = spareAlpha;
                        continue;
                    }
                    texel(x, y, static_cast<UINT32>(tile), out);
                    out[3] = 1.0f;
                }
            }
        }
    }
    return S_OK;
}

// Makes the bitmap of the texels on the wrapper's context, or reports the failure and leaves it
// null.
void CreateTableBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                       const std::shared_ptr<CDirect2DContextWrapper>& wrapper, UINT32 n, LUTTileGrid grid,
                       HRESULT hr, const std::vector<float>& texels)
{
    bitmap.Reset();
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context;
    if (SUCCEEDED(hr)) {
        if (wrapper)
            wrapper->GetDeviceContext(context);
        if (!context)
            hr = E_POINTER;
    }
    if (SUCCEEDED(hr)) {
        const D2D1_BITMAP_PROPERTIES1 properties{{DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_ALPHA_MODE_IGNORE},
                                                 0.0f,
                                                 0.0f,
                                                 D2D1_BITMAP_OPTIONS_NONE,
                                                 nullptr};
        const UINT32 width = grid.columns * n;
        hr = context->CreateBitmap(D2D1_SIZE_U{width, grid.rows * n}, texels.data(), width * 4 * sizeof(float),
                                   &properties, bitmap.ReleaseAndGetAddressOf());
    }
    if (FAILED(hr)) {
        bitmap.Reset();
        DebugTrace(L"HRESULT: %d\n", static_cast<int>(hr));
    }
}

}  // namespace

LUTTileGrid Choose3DLUTTileGrid(UINT32 n)
{
    UINT32 columns = 1;
    while (static_cast<uint64_t>(columns) * columns < n)
        ++columns;
    return LUTTileGrid{columns, (n + columns - 1) / columns};
}

void Create3DLUTIdentityBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                               const std::shared_ptr<CDirect2DContextWrapper>& wrapper, UINT32 n, LUTTileGrid grid)
{
    std::vector<float> texels;
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    const HRESULT hr = BuildTableTexels(n, grid, 1.0f, [&](UINT32 red, UINT32 green, UINT32 blue, float* out) {
        out[0] = static_cast<float>(red) * step;
        out[1] = static_cast<float>(green) * step;
        out[2] = static_cast<float>(blue) * step;
    }, texels);
    CreateTableBitmap(bitmap, wrapper, n, grid, hr, texels);
}

void Create3DLUTBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                       const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const float* table, size_t tableFloats,
                       UINT32 n, LUTTileGrid grid)
{
    std::vector<float> texels;
    HRESULT hr = E_INVALIDARG;
    const uint64_t entries = static_cast<uint64_t>(n) * n * n;
    if (table != nullptr && n >= 2 && entries <= SIZE_MAX / 3 && tableFloats >= entries * 3) {
        hr = BuildTableTexels(n, grid, 0.0f, [&](UINT32 red, UINT32 green, UINT32 blue, float* out) {
            const float* rgb = table + ((static_cast<size_t>(red) * n + green) * n + blue) * 3;
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
        }, texels);
    }
    CreateTableBitmap(bitmap, wrapper, n, grid, hr, texels);
}

void CD2DEffect3DLUT::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &Table3DKernel,
                                d2d::KernelReach::SamePixelWithTables);
}

HRESULT CD2DEffect3DLUT::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffect3DLUT;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Dims", &SetStoredProperty<Self, &Self::m_dims>, &GetEffectProperty<Self, &Self::m_dims>},
        {L"TileSize", &SetStoredProperty<Self, &Self::m_tileSize>, &GetEffectProperty<Self, &Self::m_tileSize>},
    };
    const EffectDescriptionText text{
        L"Color Filter",
        L"Vantrel",
        L"Photo",
        L"Changes the look and feel of a photograph by applying a color filter",
        {L"Source", L"LUTTexture"},
        {{L"Dims", L"vector2", L"LUT Texture Dimensions", L"(0.0, 0.0)", nullptr, L"(8.0, 8.0)"},
         {L"TileSize", L"float", L"LUT Tile Size", nullptr, nullptr, nullptr}},
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffect3DLUT, text, kBindings, 2, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, "CD2DEffect3DLUT::Register");
}

IFACEMETHODIMP CD2DEffect3DLUT::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    LoadPixelShaderFolderForm(context, kShaderId, kShaderFile, D2DSourceName(__FILE__), __LINE__,
                              "CD2DEffect3DLUT::Initialize");
    return S_OK;
}

IFACEMETHODIMP CD2DEffect3DLUT::PrepareForRender(D2D1_CHANGE_TYPE)
{
    SetGraph(m_graph.Get());
    return S_OK;
}

IFACEMETHODIMP CD2DEffect3DLUT::SetGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr)
        return E_POINTER;
    // Cleared first, so that the graph holds this one node however many renders there are.
    graph->Clear();
    ID2D1DrawTransform* node = this;
    graph->AddNode(node);
    graph->ConnectToEffectInput(0, node, 0);
    graph->ConnectToEffectInput(1, node, 1);
    return graph->SetOutputNode(node);
}

IFACEMETHODIMP CD2DEffect3DLUT::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    const float constants[3] = {m_dims.x, m_dims.y, m_tileSize};
    const HRESULT hr = SelectShaderWithConstants(drawInfo, kShaderId, constants, sizeof constants,
                                                 D2DSourceName(__FILE__), __LINE__, "CD2DEffect3DLUT::SetDrawInfo");
    if (SUCCEEDED(hr))
        m_drawInfo = drawInfo;
    return hr;
}
