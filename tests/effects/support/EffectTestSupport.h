// Helpers of the custom-effect tests: a Direct2D layer context, source bitmaps of premultiplied
// 8-bit pixels, drawing an effect into a float target and reading it back, and the straight colour
// of a premultiplied pixel in double precision for the expected values.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/DIBPtr.h"
#include "d2d/support/LayerFixture.h"
#include "imaging/effects/framework/D2DEffectKernels.h"

namespace effecttest {

using Microsoft::WRL::ComPtr;

// A premultiplied 8-bit pixel in the order of a B8G8R8A8 bitmap.
struct Bgra {
    uint8_t b, g, r, a;
};

// Channel values as the layer reads them from such a bitmap (v / 255), premultiplied.
struct Rgba {
    double r, g, b, a;
};

inline Rgba ToRgba(const Bgra& p)
{
    return Rgba{p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0};
}

// Straight colour of a premultiplied pixel, 0 where alpha is 0.
inline Rgba Straight(const Rgba& p)
{
    if (p.a <= 0.0)
        return Rgba{0.0, 0.0, 0.0, 0.0};
    return Rgba{p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

inline double Luma709(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

inline double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// RGB of an HSL colour (hue in turns, [0, 1)) by the hexcone: chroma (1 - |2l - 1|) s, the hue's
// sector, and the lightness offset l - chroma / 2.
std::array<double, 3> HexconeRgb(double hue, double saturation, double lightness);
// The HSL colour (hue in turns, [0, 1); saturation; lightness) of an RGB colour by the hexcone,
// hue and saturation 0 for greys.
std::array<double, 3> HexconeHsl(double r, double g, double b);

// An 8 x 8 picture of premultiplied pixels: alphas from transparent to opaque, colours varying
// within each alpha, one fully transparent row.
std::vector<Bgra> Pattern8x8(uint32_t seed = 0);

// Checks each of the count pixels of a rendered float image (premultiplied RGBA) against
// expected(i) within the tolerance, and that no colour exceeds its alpha.
void ExpectPixels(const std::vector<float>& out, size_t count, const std::function<std::array<double, 4>(size_t)>& expected,
                  double tolerance = 1e-5);

// The expected pixels of a per-pixel effect over the premultiplied pixels: transparent stays
// transparent; otherwise colour(straight colour of the pixel) premultiplied by its alpha again.
std::function<std::array<double, 4>(size_t)> StraightMapped(
    const std::vector<Bgra>& pixels, const std::function<std::array<double, 3>(const Rgba&)>& colour);

// A side x side opaque picture of colour(x, y, channel) (channels blue, green, red), both as a
// bitmap of the process-wide factory with the bit count (24, or 32 with alpha 255) and as the
// pixels of a layer bitmap; rows in the same order in both.
struct OpaquePicture {
    CDIBPtr dib;
    std::vector<Bgra> pixels;
};
OpaquePicture MakeOpaquePicture(int side, int bits, const std::function<int(int, int, int)>& colour);

// Expects every colour channel of a rendered side x side float picture, times 255 and passed
// through toLevel, within one step of the matching sample of the reference bitmap.
void ExpectWithinOneStep(const CDIBPtr& reference, const std::vector<float>& rendered, int side,
                         const std::function<double(double)>& toLevel);

// The same premultiplied pixels as an 8-bit (B8G8R8A8) and a 16-bit (R16G16B16A16) bitmap: pixel
// i's straight red, green and blue and its alpha are pixel(i), rounded to each depth; bytes holds
// the 8-bit bitmap's (B, G, R, A).
struct TwoDepthSources {
    std::vector<BYTE> bytes;
    ComPtr<ID2D1Bitmap1> eight, sixteen;
};
TwoDepthSources MakeTwoDepthSources(d2dtest::Layer& layer, UINT32 width, UINT32 height,
                                    const std::function<std::array<double, 4>(size_t)>& pixel);

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override;

    ComPtr<ID2D1Bitmap1> Source(const std::vector<Bgra>& pixels, UINT32 width, UINT32 height);
    // Draws the effect's output at the origin into a transparent R32G32B32A32 float target and
    // returns its floats (premultiplied RGBA, row by row); empty when EndDraw fails.
    std::vector<float> Render(ID2D1Effect* effect, UINT32 width, UINT32 height, HRESULT* endDraw = nullptr);
    // Draws the effect's output at the origin into a transparent target of the format and returns
    // its bytes (rows packed); empty when EndDraw fails.
    std::vector<BYTE> RenderBytes(ID2D1Effect* effect, UINT32 width, UINT32 height, DXGI_FORMAT format,
                                  HRESULT* endDraw = nullptr);
    // Expects the effect drawn in tiles of 1, 3, 17 and 64 rows (whole rows, and tiles of as many
    // columns), with the renderer's own choice of the nodes it keeps and with every node it may
    // recompute recomputed in each tile, to give every byte of the drawing as one tile, at 8-bit,
    // 16-bit and float precision, into a float target; and its drawing into an 8-bit target (the
    // kernels' 8-bit forms where they apply) to give the bytes of its float tiles there.
    void ExpectTilesGiveTheWholeDrawing(ID2D1Effect* effect, UINT32 width, UINT32 height);
    // Draws the effect as Render does in tiles of rows rows (0: the renderer's own tiles) twice,
    // every input bitmap made a surface first and then read where it stands by the kernels that
    // can, and expects every float of the two the same bits (the first three differences named);
    // returns the drawing from surfaces. The tiling for testing is the default one afterwards.
    std::vector<float> ExpectBitmapReadsGiveTheBitsOfSurfaces(ID2D1Effect* effect, UINT32 width, UINT32 height,
                                                              LONG rows);
    void SetFloat(ID2D1Effect* effect, UINT32 index, float value);
    // Registers with the function and creates the effect on the layer's context.
    ComPtr<ID2D1Effect> Create(HRESULT (*registerEffect)(ID2D1Factory1*), REFCLSID clsid);

    d2dtest::Layer layer;
};

// While it lives, every kernel with a fast form runs its plain reference instead.
class ReferenceKernelsOnly {
public:
    ReferenceKernelsOnly() { effectkernel::SetReferenceKernelsOnlyForTesting(true); }
    ~ReferenceKernelsOnly() { effectkernel::SetReferenceKernelsOnlyForTesting(false); }
    ReferenceKernelsOnly(const ReferenceKernelsOnly&) = delete;
    ReferenceKernelsOnly& operator=(const ReferenceKernelsOnly&) = delete;
};

}  // namespace effecttest
