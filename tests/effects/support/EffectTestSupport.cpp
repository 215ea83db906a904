#include "EffectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <omp.h>

#include "filters/support/FilterTestImages.h"
#include "platform/d2d/Renderer.h"

namespace effecttest {

std::vector<Bgra> Pattern8x8(uint32_t seed)
{
    std::vector<Bgra> pixels(64);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t alpha = y == 3 ? 0 : (x * 37 + y * 53 + seed * 11) % 256;
            auto channel = [&](uint32_t k) {
                return alpha == 0 ? 0u : (x * 29 + y * 17 + k * 71 + seed * 5) % (alpha + 1);
            };
            pixels[y * 8 + x] = Bgra{static_cast<uint8_t>(channel(0)), static_cast<uint8_t>(channel(1)),
                                     static_cast<uint8_t>(channel(2)), static_cast<uint8_t>(alpha)};
        }
    }
    // The corners: opaque white and opaque black.
    pixels[0] = Bgra{255, 255, 255, 255};
    pixels[63] = Bgra{0, 0, 0, 255};
    return pixels;
}

std::array<double, 3> HexconeRgb(double hue, double saturation, double lightness)
{
    const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
    const double h6 = hue * 6.0;
    const double x = chroma * (1.0 - std::fabs(std::fmod(h6, 2.0) - 1.0));
    std::array<double, 3> rgb;
    switch (static_cast<int>(h6) % 6) {
    case 0: rgb = {chroma, x, 0.0}; break;
    case 1: rgb = {x, chroma, 0.0}; break;
    case 2: rgb = {0.0, chroma, x}; break;
    case 3: rgb = {0.0, x, chroma}; break;
    case 4: rgb = {x, 0.0, chroma}; break;
    default: rgb = {chroma, 0.0, x}; break;
    }
    const double m = lightness - chroma / 2.0;
    for (double& v : rgb)
        v += m;
    return rgb;
}

std::array<double, 3> HexconeHsl(double r, double g, double b)
{
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const double l = (hi + lo) / 2.0;
    if (hi == lo)
        return {0.0, 0.0, l};
    const double d = hi - lo;
    const double s = l > 0.5 ? d / (2.0 - hi - lo) : d / (hi + lo);
    double h = hi == r ? (g - b) / d : hi == g ? (b - r) / d + 2.0 : (r - g) / d + 4.0;
    h /= 6.0;
    if (h < 0.0)
        h += 1.0;
    return {h, s, l};
}

std::function<std::array<double, 4>(size_t)> StraightMapped(
    const std::vector<Bgra>& pixels, const std::function<std::array<double, 3>(const Rgba&)>& colour)
{
    return [&pixels, colour](size_t i) {
        const Rgba in = ToRgba(pixels[i]);
        if (in.a <= 0.0)
            return std::array<double, 4>{0.0, 0.0, 0.0, 0.0};
        const std::array<double, 3> c = colour(Straight(in));
        return std::array<double, 4>{c[0] * in.a, c[1] * in.a, c[2] * in.a, in.a};
    };
}

OpaquePicture MakeOpaquePicture(int side, int bits, const std::function<int(int, int, int)>& colour)
{
    OpaquePicture picture;
    picture.dib = filtertest::Blank(side, side, bits);
    if (picture.dib.IsNull()) {
        ADD_FAILURE() << "no " << bits << "-bit bitmap of " << side << " x " << side;
        return picture;
    }
    filtertest::Fill(picture.dib, [&](int x, int y, int c) { return c == 3 ? 255 : colour(x, y, c); });
    picture.pixels.resize(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.pixels[static_cast<size_t>(y) * side + x] =
                Bgra{static_cast<uint8_t>(colour(x, y, 0)), static_cast<uint8_t>(colour(x, y, 1)),
                     static_cast<uint8_t>(colour(x, y, 2)), 255};
    return picture;
}

void ExpectWithinOneStep(const CDIBPtr& reference, const std::vector<float>& rendered, int side,
                         const std::function<double(double)>& toLevel)
{
    ASSERT_EQ(static_cast<size_t>(side) * side * 4, rendered.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float* p = &rendered[(static_cast<size_t>(y) * side + x) * 4];
            const double bgr[3] = {p[2], p[1], p[0]};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(filtertest::Get(reference, x, y, k), toLevel(bgr[k] * 255.0), 1.0)
                    << "pixel " << x << ", " << y << " channel " << k;
        }
}

void ExpectPixels(const std::vector<float>& out, size_t count, const std::function<std::array<double, 4>(size_t)>& expected,
                  double tolerance)
{
    ASSERT_EQ(count * 4, out.size());
    for (size_t i = 0; i < count; ++i) {
        const std::array<double, 4> e = expected(i);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(e[k], out[i * 4 + k], tolerance) << "pixel " << i << " channel " << k;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_LE(out[i * 4 + k], out[i * 4 + 3] + 1e-6f) << "pixel " << i << " channel " << k;
    }
}

void EffectTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(d2dtest::MakeLayer(layer, error)) << error;
}

ComPtr<ID2D1Bitmap1> EffectTest::Source(const std::vector<Bgra>& pixels, UINT32 width, UINT32 height)
{
    return d2dtest::MakeBitmap(layer.dc.Get(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE,
                               pixels.data(), width * 4);
}

std::vector<BYTE> EffectTest::RenderBytes(ID2D1Effect* effect, UINT32 width, UINT32 height, DXGI_FORMAT format,
                                          HRESULT* endDraw)
{
    ComPtr<ID2D1Bitmap1> target = d2dtest::MakeBitmap(layer.dc.Get(), width, height, format, D2D1_BITMAP_OPTIONS_TARGET);
    if (!target)
        return {};
    ComPtr<ID2D1Image> output;
    effect->GetOutput(output.GetAddressOf());
    layer.dc->SetTarget(target.Get());
    layer.dc->BeginDraw();
    layer.dc->Clear(nullptr);
    layer.dc->DrawImage(output.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                        D2D1_COMPOSITE_MODE_SOURCE_OVER);
    const HRESULT hr = layer.dc->EndDraw(nullptr, nullptr);
    layer.dc->SetTarget(nullptr);
    if (endDraw != nullptr)
        *endDraw = hr;
    if (FAILED(hr))
        return {};
    return d2dtest::ReadBack(layer.dc.Get(), target.Get());
}

void EffectTest::ExpectTilesGiveTheWholeDrawing(ID2D1Effect* effect, UINT32 width, UINT32 height)
{
    // The sweep of tilings runs on one thread: a tile of one pixel is far cheaper than the team of
    // a parallel loop under Wine, and the threads' share of the work changes no bit (tested on
    // its own). The renderer's own tiling below runs on every thread.
    struct Restore {
        ID2D1DeviceContext* dc;
        int threads = omp_get_max_threads();
        ~Restore()
        {
            omp_set_num_threads(threads);
            d2d::SetTilingForTesting(d2d::TilingForTesting{});
            const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{1024, 1024}};
            dc->SetRenderingControls(&controls);
        }
    } restore{layer.dc.Get()};
    const auto tiling = [](LONG rows, LONG columns, bool recomputeAll, bool floatsOnly) {
        d2d::SetTilingForTesting(d2d::TilingForTesting{rows, columns, recomputeAll, floatsOnly});
    };
    const struct {
        D2D1_BUFFER_PRECISION precision;
        const char* name;
    } precisions[] = {{D2D1_BUFFER_PRECISION_8BPC_UNORM, "8-bit"},
                      {D2D1_BUFFER_PRECISION_16BPC_UNORM, "16-bit"},
                      {D2D1_BUFFER_PRECISION_32BPC_FLOAT, "float"}};
    omp_set_num_threads(1);
    for (const auto& p : precisions) {
        SCOPED_TRACE(p.name);
        const D2D1_RENDERING_CONTROLS controls{p.precision, D2D1_SIZE_U{1024, 1024}};
        layer.dc->SetRenderingControls(&controls);
        tiling(d2d::TilingForTesting::kWholeDrawing, 0, false, true);
        const std::vector<BYTE> whole = RenderBytes(effect, width, height, DXGI_FORMAT_R32G32B32A32_FLOAT);
        ASSERT_EQ(whole.size(), size_t(width) * height * 16);
        for (const LONG size : {1, 3, 17, 64})
            for (const bool square : {false, true})
                for (const bool recomputeAll : {false, true}) {
                    tiling(size, square ? size : 0, recomputeAll, true);
                    EXPECT_TRUE(whole == RenderBytes(effect, width, height, DXGI_FORMAT_R32G32B32A32_FLOAT))
                        << "tiles of " << size << " rows" << (square ? " and columns" : "")
                        << (recomputeAll ? ", every node recomputed" : "");
                }
    }
    omp_set_num_threads(restore.threads);
    const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{1024, 1024}};
    layer.dc->SetRenderingControls(&controls);
    tiling(d2d::TilingForTesting::kWholeDrawing, 0, false, true);
    const std::vector<BYTE> floats = RenderBytes(effect, width, height, DXGI_FORMAT_B8G8R8A8_UNORM);
    ASSERT_EQ(floats.size(), size_t(width) * height * 4);
    for (const LONG rows : {0, 1})
        for (const bool floatsOnly : {false, true}) {
            tiling(rows, 0, false, floatsOnly);
            EXPECT_TRUE(floats == RenderBytes(effect, width, height, DXGI_FORMAT_B8G8R8A8_UNORM))
                << "into an 8-bit target, " << (rows ? "tiles of one row" : "the renderer's tiles")
                << (floatsOnly ? "" : ", 8-bit forms where they apply");
        }
}

std::vector<float> EffectTest::Render(ID2D1Effect* effect, UINT32 width, UINT32 height, HRESULT* endDraw)
{
    const std::vector<BYTE> bytes = RenderBytes(effect, width, height, DXGI_FORMAT_R32G32B32A32_FLOAT, endDraw);
    std::vector<float> floats(bytes.size() / sizeof(float));
    if (!bytes.empty())
        std::memcpy(floats.data(), bytes.data(), bytes.size());
    return floats;
}

TwoDepthSources MakeTwoDepthSources(d2dtest::Layer& layer, UINT32 width, UINT32 height,
                                    const std::function<std::array<double, 4>(size_t)>& pixel)
{
    TwoDepthSources made;
    made.bytes.resize(size_t(width) * height * 4);
    std::vector<uint16_t> words(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const std::array<double, 4> p = pixel(i);
        for (int k = 0; k < 3; ++k) {
            made.bytes[i * 4 + size_t(2 - k)] = BYTE(std::lround(p[size_t(k)] * p[3] * 255));
            words[i * 4 + size_t(k)] = uint16_t(std::lround(p[size_t(k)] * p[3] * 65535));
        }
        made.bytes[i * 4 + 3] = BYTE(std::lround(p[3] * 255));
        words[i * 4 + 3] = uint16_t(std::lround(p[3] * 65535));
    }
    made.eight = d2dtest::MakeBitmap(layer.dc.Get(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                     D2D1_BITMAP_OPTIONS_NONE, made.bytes.data(), width * 4);
    made.sixteen = d2dtest::MakeBitmap(layer.dc.Get(), width, height, DXGI_FORMAT_R16G16B16A16_UNORM,
                                       D2D1_BITMAP_OPTIONS_NONE, words.data(), width * 8);
    return made;
}

std::vector<float> EffectTest::ExpectBitmapReadsGiveTheBitsOfSurfaces(ID2D1Effect* effect, UINT32 width,
                                                                      UINT32 height, LONG rows)
{
    struct Restore {
        ~Restore() { d2d::SetTilingForTesting(d2d::TilingForTesting{}); }
    } restore;
    d2d::TilingForTesting tiling;
    tiling.rows = rows;
    tiling.bitmapSurfaces = true;
    d2d::SetTilingForTesting(tiling);
    const std::vector<float> surfaces = Render(effect, width, height);
    tiling.bitmapSurfaces = false;
    d2d::SetTilingForTesting(tiling);
    const std::vector<float> direct = Render(effect, width, height);
    EXPECT_EQ(size_t(width) * height * 4, surfaces.size());
    EXPECT_EQ(surfaces.size(), direct.size());
    size_t differ = 0;
    for (size_t i = 0; i < surfaces.size() && i < direct.size(); ++i)
        if (std::memcmp(&surfaces[i], &direct[i], sizeof(float)) != 0 && ++differ <= 3)
            ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << direct[i]
                          << " read where it stands, " << surfaces[i] << " from surfaces";
    EXPECT_EQ(0u, differ);
    return surfaces;
}

void EffectTest::SetFloat(ID2D1Effect* effect, UINT32 index, float value)
{
    ASSERT_EQ(S_OK, effect->SetValue(index, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&value),
                                     sizeof value));
}

ComPtr<ID2D1Effect> EffectTest::Create(HRESULT (*registerEffect)(ID2D1Factory1*), REFCLSID clsid)
{
    ComPtr<ID2D1Effect> effect;
    EXPECT_EQ(S_OK, registerEffect(layer.factory.Get()));
    EXPECT_EQ(S_OK, layer.dc->CreateEffect(clsid, effect.GetAddressOf()));
    return effect;
}

}  // namespace effecttest
