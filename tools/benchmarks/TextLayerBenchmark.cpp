// Text layers rendered onto the CPU Direct2D layer: a 400-character paragraph in "Arial" (Liberation
// Sans on the bench) at 132 px, box type 3000 x 2000, into a 4000 x 3000 rectangle; the same text
// along a 3000-unit Bezier path; and 1000 renders of a 20-character label. Not a test.
//
//   textlayer_bench IMAGE-FOLDER THREADS RUNS
//
// The peer (peers/vips_peer.c) sets the same text with libvips' text operation (Pango, one band)
// in Liberation Sans at 132 px and the same width. Prints "time <operation> ours <ms>" and the peak
// working set after each operation.
#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <string>

#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "platform/d2d/Factory.h"
#include "tools/benchmarks/BenchmarkImages.h"

using Microsoft::WRL::ComPtr;
using namespace BenchmarkImages;

namespace {

std::wstring Paragraph()
{
    const std::wstring sentence = L"The quick brown fox jumps over the lazy dog. ";
    std::wstring text;
    while (text.size() < 400)
        text += sentence;
    text.resize(400);
    return text;
}

CStringWithFormating Model(const std::wstring& text, TextRenderType type, float width, float height)
{
    CStringWithFormating model;
    model.Text = text;
    model.RenderType = type;
    model.LayoutWidth = width;
    model.LayoutHeight = height;
    model.Transform = {1.0f, 0.0f, 0.0f, -1.0f, width / 2.0f, height / 2.0f};
    RangeProps range;
    range.RangeLength = static_cast<uint32_t>(text.size());
    range.FontFamilyName = L"Arial";
    range.LocaleName = L"en-us";
    range.FontSize = 132.0f;
    model.Ranges.push_back(range);
    return model;
}

// One render as the compositor makes it, between a begin and an end of drawing.
bool Render(CTextLayerSettings& settings, const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
            ID2D1DeviceContext* dc, const RECT& rect)
{
    dc->BeginDraw();
    ComPtr<ID2D1Bitmap1> out;
    const int result = settings.RenderLayerText(wrapper, out, 1.0f, rect);
    return SUCCEEDED(dc->EndDraw(nullptr, nullptr)) && result == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "textlayer_bench.exe", args))
        return 2;
    // Within 2x of libvips setting the same text with Pango.
    for (const char* operation : {"textlayer-paragraph", "textlayer-path", "textlayer-labels"})
        Goal(args, operation, "vips", 2.0);
    Headline(args, "textlayer-paragraph");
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
        std::fprintf(stderr, "textlayer_bench: no Direct2D layer context\n");
        return 1;
    }
    auto wrapper = std::make_shared<CDirect2DContextWrapper>(factory.Get(), dc.Get(), nullptr);

    CStringWithFormating boxModel = Model(Paragraph(), TEXT_RENDER_TYPE_BOX, 3000.0f, 2000.0f);
    CTextLayerSettings box(L"x");
    box.SetStringWithFormating(boxModel);
    // Centred in the 4000 x 3000 rectangle (document y up).
    box.TextTransform = {1.0f, 0.0f, 0.0f, -1.0f, 2000.0f, 1500.0f};
    Measure(args, "textlayer-paragraph", [&] { return Render(box, wrapper, dc.Get(), RECT{0, 0, 4000, 3000}); });
    std::printf("peak textlayer-paragraph ours %.0f\n", ReadPeakMemory().workingSetMB);

    // A gentle S of 3000 units across the rectangle.
    CStringWithFormating pathModel = Model(Paragraph(), TEXT_RENDER_TYPE_PATH, 3000.0f, 200.0f);
    pathModel.PathPoints = {{-1400, 0}, {-500, 700}, {500, -700}, {1400, 0}};
    CTextLayerSettings path(L"x");
    path.SetStringWithFormating(pathModel);
    path.TextTransform = {1.0f, 0.0f, 0.0f, -1.0f, 2000.0f, 1500.0f};
    Measure(args, "textlayer-path", [&] { return Render(path, wrapper, dc.Get(), RECT{0, 0, 4000, 3000}); });
    std::printf("peak textlayer-path ours %.0f\n", ReadPeakMemory().workingSetMB);

    CTextLayerSettings label(L"Twenty letters label");
    label.TextTransform = {1.0f, 0.0f, 0.0f, -1.0f, label.LayoutWidth / 2.0f, label.LayoutHeight / 2.0f};
    const RECT labelRect = {0, 0, LONG(label.LayoutWidth) + 1, LONG(label.LayoutHeight) + 1};
    Measure(args, "textlayer-labels", [&] {
        for (int i = 0; i < 1000; ++i)
            if (!Render(label, wrapper, dc.Get(), labelRect))
                return false;
        return true;
    });
    std::printf("peak textlayer-labels ours %.0f\n", ReadPeakMemory().workingSetMB);
    return 0;
}
