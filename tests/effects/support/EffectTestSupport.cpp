#include "EffectTestSupport.h"

#include <algorithm>
#include <cmath>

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

void EffectTest::ExpectBandsGiveTheWholeDrawing(ID2D1Effect* effect, UINT32 width, UINT32 height)
{
    d2d::SetBandRowsForTesting(-1);
    const std::vector<float> whole = Render(effect, width, height);
    EXPECT_EQ(whole.size(), size_t(width) * height * 4);
    for (int rows : {1, 3}) {
        d2d::SetBandRowsForTesting(rows);
        EXPECT_EQ(whole, Render(effect, width, height)) << rows << " rows a band";
    }
    d2d::SetBandRowsForTesting(0);
}

std::vector<float> EffectTest::Render(ID2D1Effect* effect, UINT32 width, UINT32 height, HRESULT* endDraw)
{
    ComPtr<ID2D1Bitmap1> target = d2dtest::MakeBitmap(layer.dc.Get(), width, height, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                      D2D1_BITMAP_OPTIONS_TARGET);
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
    return d2dtest::ReadFloats(layer.dc.Get(), target.Get());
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
