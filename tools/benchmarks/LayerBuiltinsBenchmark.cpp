// Benchmark of the layer built-ins of our CPU Direct2D layer on the shared 24-megapixel image
// (bgra8.raw uploaded as a premultiplied B8G8R8A8 bitmap, its mirror image as the second input):
// Blend (multiply, overlay, soft light, hue), Composite source over, Shadow at a deviation of 15,
// a 31 x 31 dilate, a 3 x 3 convolution, a 256-entry table transfer, the directional blur of
// deviation 10 at 30 degrees, the 2D affine transform (a translation, a 10 degree turn), and
// FillOpacityMask of an image brush through the image's alpha. Each run draws into a B8G8R8A8
// target of the image's size. Not a test: it prints "time <operation> ours <median ms>" and
// "peak <operation> ours <MB>" (the process's peak working set so far) per operation, for
// peers.sh to set beside vips and OpenCV.
//
//   layerbuiltins_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// With OPERATION only that operation runs (so that its peak is its own).
#include <windows.h>

#include <d3d11.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
    // A short read gives an empty vector, just as a file that cannot be opened does, so the caller
    // needs only one empty() check. Bytes beyond the requested count are left unread.
    std::vector<BYTE> data(bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    const bool ok = std::fread(data.data(), 1, bytes, file) == bytes;
    std::fclose(file);
    return ok ? data : std::vector<BYTE>();
}

// Hands over the raw bytes of value with sizeof(T) as the length, so the argument's type must
// match the property's width. That is why callers write 15.0f and UINT32(31): a plain 15.0 would
// pass eight bytes for a four-byte float.
template <class T>
void SetValue(ID2D1Effect* e, UINT32 index, const T& value)
{
    e->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof(T));
}

}  // namespace

// Prepares the pixels, the device and the bitmaps once, then makes and times one operation after
// another on the same context and target. Returns 2 for bad arguments, 1 when the setup or an
// operation fails, otherwise 0.
int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "layerbuiltins_bench.exe", args))
        return 2;
    // Blend, Composite, Shadow and FillOpacityMask within 1.5x of the peer doing the same pixel
    // work on the same premultiplied picture (vips composite2 where it has the mode, else NumPy),
    // the rest within 2x.
    for (const char* operation : {"layer-blend-multiply", "layer-blend-overlay", "layer-blend-softlight",
                                  "layer-composite-over"})
        Goal(args, operation, "vips", 1.5);
    Goal(args, "layer-blend-hue", "numpy", 1.5);
    Goal(args, "layer-opacitymask", "numpy", 1.5);
    Goal(args, "layer-shadow15", "opencv-GaussianBlur", 1.5);
    Goal(args, "layer-dilate31", "opencv-dilate", 2.0);
    Goal(args, "layer-convolve3", "opencv-filter2D", 2.0);
    Goal(args, "layer-table256", "opencv-LUT", 2.0);
    Goal(args, "layer-directional10", "opencv-filter2D", 2.0);
    Goal(args, "layer-affine-translate", "opencv-warpAffine", 2.0);
    Goal(args, "layer-affine-rotate10", "opencv-warpAffine", 2.0);
    Headline(args, "layer-blend-multiply");
    const std::string only = argc > 4 ? argv[4] : "";
    const UINT32 w = UINT32(args.width), h = UINT32(args.height);
    std::vector<BYTE> pixels = ReadRaw(args.folder + "/bgra8.raw", size_t(w) * h * 4);
    if (pixels.empty()) {
        std::fprintf(stderr, "layerbuiltins_bench: cannot read the images of %s\n", args.folder.c_str());
        return 1;
    }
    // Premultiplied: colour held to alpha. The mirror image is the second input.
    std::vector<BYTE> mirrored(pixels.size()), mask(size_t(w) * h);
    // The division rounds down and cannot lift a colour above its alpha: 200 at alpha 128 becomes
    // 25600 / 255 = 100. The inner loop stops before byte 3, so alpha stays as read and is copied
    // to the mask.
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x) {
            BYTE* p = &pixels[(size_t(y) * w + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = BYTE(p[k] * p[3] / 255);
            mask[size_t(y) * w + x] = p[3];
        }
    // Runs after the loop above so that the mirror copies colours that are already premultiplied.
    // Column 0 takes column w - 1, and rows keep their place.
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x)
            std::memcpy(&mirrored[(size_t(y) * w + x) * 4], &pixels[(size_t(y) * w + (w - 1 - x)) * 4], 4);

    ComPtr<ID2D1Factory1> factory;
    ComPtr<ID3D11Device> d3d;
    ComPtr<IDXGIDevice> dxgi;
    ComPtr<ID2D1Device> device;
    ComPtr<ID2D1DeviceContext> dc;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    // The order matters, as each step uses what an earlier one made: the Direct3D device gives its
    // DXGI interface, from which the factory makes the Direct2D device and that the context. The
    // || chain stops at the first failure. WARP renders on the CPU, and BGRA support is needed for
    // Direct2D to work on the device.
    if (FAILED(d2d::CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                  reinterpret_cast<void**>(factory.GetAddressOf()))) ||
        FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 1,
                                 D3D11_SDK_VERSION, d3d.GetAddressOf(), nullptr, nullptr)) ||
        FAILED(d3d.As(&dxgi)) || FAILED(factory->CreateDevice(dxgi.Get(), device.GetAddressOf())) ||
        FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, dc.GetAddressOf()))) {
        std::fprintf(stderr, "layerbuiltins_bench: no device context\n");
        return 1;
    }
    // Makes a bitmap of the image's size; empty data gives one without initial content, as the
    // target needs. At 96 DPI one Direct2D unit is one pixel, so offsets, deviations and
    // rectangles below are in pixels. A failed creation leaves the pointer null, which the caller
    // checks for all four bitmaps together.
    const auto bitmap = [&](const std::vector<BYTE>& data, DXGI_FORMAT format, UINT32 pitch,
                            D2D1_BITMAP_OPTIONS options) {
        D2D1_BITMAP_PROPERTIES1 p{{format, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96, options, nullptr};
        ComPtr<ID2D1Bitmap1> b;
        dc->CreateBitmap(D2D1_SIZE_U{w, h}, data.empty() ? nullptr : data.data(), pitch, &p, b.GetAddressOf());
        return b;
    };
    ComPtr<ID2D1Bitmap1> layer = bitmap(pixels, DXGI_FORMAT_B8G8R8A8_UNORM, w * 4, D2D1_BITMAP_OPTIONS_NONE);
    ComPtr<ID2D1Bitmap1> base = bitmap(mirrored, DXGI_FORMAT_B8G8R8A8_UNORM, w * 4, D2D1_BITMAP_OPTIONS_NONE);
    ComPtr<ID2D1Bitmap1> alpha = bitmap(mask, DXGI_FORMAT_A8_UNORM, w, D2D1_BITMAP_OPTIONS_NONE);
    ComPtr<ID2D1Bitmap1> target = bitmap({}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, D2D1_BITMAP_OPTIONS_TARGET);
    // Assigning a new vector frees the storage, which clear() would keep. The three hold 4 + 4 + 1
    // bytes per pixel, about 216 MB for 24 megapixels, that would otherwise stay allocated during
    // the measurements.
    pixels = std::vector<BYTE>();
    mirrored = std::vector<BYTE>();
    mask = std::vector<BYTE>();
    if (!layer || !base || !alpha || !target) {
        std::fprintf(stderr, "layerbuiltins_bench: cannot make the bitmaps\n");
        return 1;
    }
    dc->SetTarget(target.Get());
    // The second input is set only when given, so the same helper serves one-input and two-input
    // effects. For the composite, input 0 is the picture beneath and input 1 the one laid over it.
    const auto make = [&](REFCLSID id, ID2D1Image* input0, ID2D1Image* input1 = nullptr) {
        ComPtr<ID2D1Effect> e;
        if (SUCCEEDED(dc->CreateEffect(id, e.GetAddressOf()))) {
            e->SetInput(0, input0, TRUE);
            if (input1)
                e->SetInput(1, input1, TRUE);
        }
        return e;
    };
    const auto blend = [&](D2D1_BLEND_MODE mode) {
        auto e = make(CLSID_D2D1Blend, base.Get(), layer.Get());
        SetValue(e.Get(), 0, UINT32(mode));
        return e;
    };
    const auto draw = [&](ID2D1Effect* e) {
        // The effect pointer is captured by value because the parameter e is gone once draw
        // returns. It holds no reference, so the caller must keep the effect alive as long as the
        // callable is used.
        return [&dc, e] {
            ComPtr<ID2D1Image> out;
            e->GetOutput(out.GetAddressOf());
            dc->BeginDraw();
            // A null colour clears to transparent black, so each run starts from the same empty
            // target and source over leaves just the effect's output.
            dc->Clear(nullptr);
            dc->DrawImage(out.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
            // Drawing calls return no result of their own; their errors surface at EndDraw, which
            // therefore decides whether the run counts.
            return SUCCEEDED(dc->EndDraw(nullptr, nullptr));
        };
    };
    // Holds a function rather than a finished effect, so an effect is made only when its operation
    // is about to run and a skipped one costs nothing.
    struct Operation {
        const char* name;
        std::function<ComPtr<ID2D1Effect>()> effect;  // null for a fill
    };
    const Operation operations[] = {
        {"layer-blend-multiply", [&] { return blend(D2D1_BLEND_MODE_MULTIPLY); }},
        {"layer-blend-overlay", [&] { return blend(D2D1_BLEND_MODE_OVERLAY); }},
        {"layer-blend-softlight", [&] { return blend(D2D1_BLEND_MODE_SOFT_LIGHT); }},
        {"layer-blend-hue", [&] { return blend(D2D1_BLEND_MODE_HUE); }},
        {"layer-composite-over", [&] { return make(CLSID_D2D1Composite, base.Get(), layer.Get()); }},
        {"layer-shadow15", [&] {
             auto e = make(CLSID_D2D1Shadow, layer.Get());
             SetValue(e.Get(), 0, 15.0f);
             return e;
         }},
        {"layer-dilate31", [&] {
             auto e = make(CLSID_D2D1Morphology, layer.Get());
             SetValue(e.Get(), 0, UINT32(D2D1_MORPHOLOGY_MODE_DILATE));
             SetValue(e.Get(), 1, UINT32(31));
             SetValue(e.Get(), 2, UINT32(31));
             return e;
         }},
        {"layer-convolve3", [&] {
             auto e = make(CLSID_D2D1ConvolveMatrix, layer.Get());
             // The weights add up to 0, so a flat area gives 0 and only edges remain. The sums can
             // fall below 0 or exceed 1, hence the clamp switched on through property 10. The
             // kernel size stays at its default of 3 x 3.
             const float edge[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
             e->SetValue(4, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(edge), sizeof edge);
             SetValue(e.Get(), 10, TRUE);
             return e;
         }},
        {"layer-table256", [&] {
             auto e = make(CLSID_D2D1TableTransfer, layer.Get());
             std::vector<float> table(256);
             for (int i = 0; i < 256; ++i)
                 table[size_t(i)] = float(std::pow(i / 255.0, 0.6));
             // Properties 0, 2 and 4 are the red, green and blue tables, each 256 floats of 4
             // bytes = 1024 bytes; alpha keeps its identity default. The curve holds 0 and 1 and
             // lifts the middle: entry 128 becomes about 0.66.
             for (UINT32 k : {0u, 2u, 4u})
                 e->SetValue(k, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(table.data()), 1024);
             return e;
         }},
        {"layer-directional10", [&] {
             auto e = make(CLSID_D2D1DirectionalBlur, layer.Get());
             SetValue(e.Get(), 0, 10.0f);
             SetValue(e.Get(), 1, 30.0f);
             return e;
         }},
        {"layer-affine-translate", [&] {
             auto e = make(CLSID_D2D12DAffineTransform, layer.Get());
             SetValue(e.Get(), 2, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 25, 25});
             return e;
         }},
        {"layer-affine-rotate10", [&] {
             auto e = make(CLSID_D2D12DAffineTransform, layer.Get());
             const float a = 10 * 3.14159265f / 180, cx = w / 2.0f, cy = h / 2.0f;
             const float c = std::cos(a), s = std::sin(a);
             // The last two terms move the turn's centre from the origin to the middle of the
             // image, so (cx, cy) maps to itself. For a 200 x 100 image they are about 10.2 and
             // -16.6.
             SetValue(e.Get(), 2, D2D1_MATRIX_3X2_F{c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c});
             return e;
         }},
        {"layer-opacitymask", nullptr},
    };
    int failures = 0;
    for (const Operation& op : operations) {
        if (!only.empty() && only != op.name)
            continue;
        std::function<bool()> work;
        // Effect and brush are declared outside the branches because work refers to them without
        // owning them; they must last until Median has finished.
        ComPtr<ID2D1Effect> effect;
        ComPtr<ID2D1ImageBrush> brush;
        if (op.effect) {
            // Made once before the timing, so the median covers fetching the output and drawing,
            // not creating the effect or setting its properties.
            effect = op.effect();
            if (!effect) {
                std::fprintf(stderr, "layerbuiltins_bench: %s cannot be made\n", op.name);
                ++failures;
                continue;
            }
            work = draw(effect.Get());
        } else {
            // An image brush needs a source rectangle; this one spans the whole picture.
            const D2D1_IMAGE_BRUSH_PROPERTIES p{D2D1_RECT_F{0, 0, float(w), float(h)}, D2D1_EXTEND_MODE_CLAMP,
                                                D2D1_EXTEND_MODE_CLAMP, D2D1_INTERPOLATION_MODE_LINEAR};
            dc->CreateImageBrush(base.Get(), &p, nullptr, brush.GetAddressOf());
            work = [&] {
                dc->BeginDraw();
                dc->Clear(nullptr);
                // FillOpacityMask fails unless antialiasing is off. The mode belongs to the shared
                // context, so it is put back afterwards.
                dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
                dc->FillOpacityMask(alpha.Get(), brush.Get(), nullptr, nullptr);
                dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                return SUCCEEDED(dc->EndDraw(nullptr, nullptr));
            };
        }
        const double ms = Median(args.runs, work);
        // A negative median marks a failed run. The operation then prints no time, is counted for
        // the exit code, and the remaining ones still run.
        if (ms < 0.0) {
            std::fprintf(stderr, "layerbuiltins_bench: %s failed\n", op.name);
            ++failures;
            continue;
        }
        Report(op.name, ms);
        std::printf("peak %s ours %.0f\n", op.name, ReadPeakMemory().workingSetMB);
        // Output to a pipe is buffered, so flushing here hands over the finished lines even if a
        // later operation ends the process.
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
