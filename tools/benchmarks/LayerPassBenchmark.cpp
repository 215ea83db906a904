// Benchmark of the layer render pass (RenderLayerEffects) on the CPU Direct2D layer with the
// shared 24-megapixel image: the background is the picture mirrored left to right and made opaque,
// the layer the picture with its alpha (uploaded premultiplied), the mask the picture's alpha as an
// A8 bitmap. Every pass draws the layer at opacity 0.7 through the mask feathered by 4:
//   layerpass-over         blend mode 0 (source over)
//   layerpass-multiply     blend mode 2 (multiply)
//   layerpass-dropshadow   blend mode 0 with a drop shadow of radius 15 (distance 35 at 45 degrees)
//   layerpass-outline      blend mode 0 with the default outline (thickness 15, blur 5)
//   layerpass-exposure     an Exposure adjustment chain (+50) over the background instead of a layer
// One run is a BeginDraw, the pass and the wrapper's EndDraw. Not a test: it prints "time <operation>
// ours <median ms>" and "peak <operation> ours <MB>" (the process's peak working set so far) per
// operation, for peers.sh to set beside vips and OpenCV, after "peak setup ours <MB>", the peak
// once the inputs are made.
//
//   layerpass_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// With OPERATION only that operation runs (so that its peak is its own).
#include <windows.h>

#include <d3d11.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/styles/LayerRenderPasses.h"
#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/Factory.h"
#include "tools/benchmarks/BenchmarkImages.h"

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;
using namespace BenchmarkImages;

namespace {

// The raw file's bytes, top row first.
std::vector<BYTE> ReadRaw(const std::string& path, size_t bytes)
{
    std::vector<BYTE> data(bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    const bool ok = std::fread(data.data(), 1, bytes, file) == bytes;
    std::fclose(file);
    return ok ? data : std::vector<BYTE>();
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "layerpass_bench.exe", args))
        return 2;
    // Every pass within 2x of the fastest peer, vips.
    for (const char* operation :
         {"layerpass-over", "layerpass-multiply", "layerpass-dropshadow", "layerpass-outline", "layerpass-exposure"})
        Goal(args, operation, "vips", 2.0);
    Headline(args, "layerpass-over");
    const std::string only = argc > 4 ? argv[4] : "";
    const UINT32 w = UINT32(args.width), h = UINT32(args.height);
    std::vector<BYTE> pixels = ReadRaw(args.folder + "/bgra8.raw", size_t(w) * h * 4);
    if (pixels.empty()) {
        std::fprintf(stderr, "layerpass_bench: cannot read the images of %s\n", args.folder.c_str());
        return 1;
    }
    // The background: the picture mirrored and opaque. The layer: premultiplied. The mask: alpha.
    std::vector<BYTE> background(pixels.size()), mask(size_t(w) * h);
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x) {
            const BYTE* from = &pixels[(size_t(y) * w + (w - 1 - x)) * 4];
            BYTE* to = &background[(size_t(y) * w + x) * 4];
            std::memcpy(to, from, 3);
            to[3] = 255;
        }
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        BYTE* p = &pixels[i * 4];
        for (int k = 0; k < 3; ++k)
            p[k] = BYTE(p[k] * p[3] / 255);
        mask[i] = p[3];
    }

    ComPtr<ID2D1Factory1> factory;
    ComPtr<ID3D11Device> d3d;
    ComPtr<IDXGIDevice> dxgi;
    ComPtr<ID2D1Device> device;
    ComPtr<ID2D1DeviceContext> dc;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    if (FAILED(d2d::CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                  reinterpret_cast<void**>(factory.GetAddressOf()))) ||
        FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 1,
                                 D3D11_SDK_VERSION, d3d.GetAddressOf(), nullptr, nullptr)) ||
        FAILED(d3d.As(&dxgi)) || FAILED(factory->CreateDevice(dxgi.Get(), device.GetAddressOf())) ||
        FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, dc.GetAddressOf()))) {
        std::fprintf(stderr, "layerpass_bench: no device context\n");
        return 1;
    }
    auto wrapper = std::make_shared<CDirect2DContextWrapper>(factory.Get(), dc.Get(), nullptr);
    const auto bitmap = [&](const std::vector<BYTE>& data, DXGI_FORMAT format, UINT32 pitch,
                            D2D1_BITMAP_OPTIONS options) {
        D2D1_BITMAP_PROPERTIES1 p{{format, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96, options, nullptr};
        ComPtr<ID2D1Bitmap1> b;
        dc->CreateBitmap(D2D1_SIZE_U{w, h}, data.empty() ? nullptr : data.data(), pitch, &p, b.GetAddressOf());
        return b;
    };
    const ComPtr<ID2D1Bitmap1> base = bitmap(background, DXGI_FORMAT_B8G8R8A8_UNORM, w * 4, D2D1_BITMAP_OPTIONS_NONE);
    const ComPtr<ID2D1Bitmap1> layer = bitmap(pixels, DXGI_FORMAT_B8G8R8A8_UNORM, w * 4, D2D1_BITMAP_OPTIONS_NONE);
    const ComPtr<ID2D1Bitmap1> alpha = bitmap(mask, DXGI_FORMAT_A8_UNORM, w, D2D1_BITMAP_OPTIONS_NONE);
    const ComPtr<ID2D1Bitmap1> frame = bitmap({}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, D2D1_BITMAP_OPTIONS_TARGET);
    pixels = std::vector<BYTE>();
    background = std::vector<BYTE>();
    mask = std::vector<BYTE>();
    if (!base || !layer || !alpha || !frame) {
        std::fprintf(stderr, "layerpass_bench: cannot make the bitmaps\n");
        return 1;
    }
    dc->SetTarget(frame.Get());
    // What the inputs and their loading hold before any pass: the passes' own peaks lie above it.
    std::printf("peak setup ours %.0f\n", ReadPeakMemory().workingSetMB);

    const auto request = [&] {
        LayerRenderRequest r;
        r.context = wrapper;
        r.opacity = 0.7f;
        r.background = base;
        r.layerBitmap = layer;
        r.mask = alpha;
        r.maskFeather = 4;
        r.fullSize = r.storedSize = LayerPixelSize{args.width, args.height};
        return r;
    };
    const auto withStyle = [&](int type) {
        LayerRenderRequest r = request();
        r.styles = std::make_shared<CLayerEffectStack>();
        r.styles->effects[size_t(type)]->active = 1;
        return r;
    };
    struct Operation {
        const char* name;
        std::function<LayerRenderRequest()> request;
    };
    const Operation operations[] = {
        {"layerpass-over", request},
        {"layerpass-multiply",
         [&] {
             LayerRenderRequest r = request();
             r.blendMode = 2;
             return r;
         }},
        {"layerpass-dropshadow", [&] { return withStyle(LAYER_EFFECT_DROP_SHADOW); }},
        {"layerpass-outline", [&] { return withStyle(LAYER_EFFECT_OUTLINE); }},
        {"layerpass-exposure",
         [&] {
             LayerRenderRequest r = request();
             CAdjustmentLayerExposureSettings exposure;
             exposure.m_nBrightness = 50;
             const AdjustmentRenderScale scale{1.0f, args.width, args.height};
             r.layerBitmap = nullptr;
             r.adjustmentChain = exposure.GetAdjustmentEffect(wrapper, &scale);
             return r;
         }},
    };
    int failures = 0;
    for (const Operation& op : operations) {
        if (!only.empty() && only != op.name)
            continue;
        const LayerRenderRequest r = op.request();
        if (r.layerBitmap == nullptr && r.adjustmentChain == nullptr) {
            std::fprintf(stderr, "layerpass_bench: %s cannot be made\n", op.name);
            ++failures;
            continue;
        }
        HRESULT drawn = S_OK;
        bool made = true;
        const double ms = Median(args.runs, [&] {
            dc->BeginDraw();
            const ComPtr<ID2D1Bitmap1> result = RenderLayerEffects(r);
            drawn = wrapper->EndDraw();
            made = result != nullptr;
            return SUCCEEDED(drawn) && made;
        });
        if (ms < 0.0) {
            std::fprintf(stderr, "layerpass_bench: %s failed (%s, drawing 0x%08lX)\n", op.name,
                         made ? "a result" : "no result", static_cast<unsigned long>(drawn));
            ++failures;
            continue;
        }
        Report(op.name, ms);
        std::printf("peak %s ours %.0f\n", op.name, ReadPeakMemory().workingSetMB);
    }
    return failures == 0 ? 0 : 1;
}
