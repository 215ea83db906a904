// The neighbourhood built-ins' other forms against their references, bit for bit: the AVX2 passes of
// the shadow, the morphology and the convolve matrix against their baseline passes (adversarial
// values included), and the kernels that read a bitmap where it stands (the shadow, the morphology,
// the convolve matrix, the 2D affine transform, the composite, the Gaussian blur) against the same
// draws from surfaces of the bitmap's pixels, over 8-bit and float bitmaps, in tiles of the
// renderer's own choice and as one tile.
#include "d2d/support/AdversarialValues.h"
#include "d2d/support/EffectFixture.h"
#include "d2d/support/LayerFixture.h"

#include "core/CpuFeatures.h"

#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace d2dtest;

namespace {

class FilterFormsTest : public EffectTest {
 protected:
  // Renders e over the rectangle after inForce() (which puts a reference form in force), then after
  // lifted(), and expects every float to have the same bits.
  void ExpectSameBits(const std::function<void()>& inForce, const std::function<void()>& lifted, ID2D1Effect* e,
                      const D2D1_RECT_L& r) {
    inForce();
    const std::vector<float> reference = Render(e, r.left, r.top, UINT32(r.right - r.left), UINT32(r.bottom - r.top));
    lifted();
    const std::vector<float> drawn = Render(e, r.left, r.top, UINT32(r.right - r.left), UINT32(r.bottom - r.top));
    ASSERT_EQ(reference.size(), drawn.size());
    size_t nonZero = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      nonZero += reference[i] != 0.0f;
      ASSERT_EQ(BitsOf(reference[i]), BitsOf(drawn[i])) << "pixel " << i / 4 << ", channel " << i % 4;
    }
    EXPECT_GT(nonZero, 0u);
  }
  // An 8-bit premultiplied bitmap of VariedPixels(w, h, seed), each colour byte at most its alpha's.
  ComPtr<ID2D1Bitmap1> VariedBytes(UINT32 w, UINT32 h, int seed) {
    const std::vector<float> varied = VariedPixels(w, h, seed);
    std::vector<BYTE> bytes(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      // B, G, R, A of the premultiplied picture.
      const float* p = &varied[i * 4];
      const BYTE a = BYTE(std::lround(p[3] * 255));
      for (int k = 0; k < 3; ++k) bytes[i * 4 + size_t(2 - k)] = std::min(a, BYTE(std::lround(p[k] * 255)));
      bytes[i * 4 + 3] = a;
    }
    return MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, bytes.data(), w * 4);
  }
  // Renders e over r with its bitmaps read where they stand and expects the bits of the draws from
  // surfaces of their pixels, in the renderer's tiles and as one tile.
  void ExpectBitsOfSurfaces(ID2D1Effect* e, const D2D1_RECT_L& r);
};

std::vector<BYTE> Bytes(const void* v, size_t size) {
  const BYTE* b = static_cast<const BYTE*>(v);
  return std::vector<BYTE>(b, b + size);
}
template <class T>
std::vector<BYTE> Bytes(const T& v) {
  return Bytes(&v, sizeof v);
}

struct Setting {
  UINT32 index;
  std::vector<BYTE> value;
};
struct Filter {
  std::string name;
  const GUID* clsid;
  std::vector<Setting> settings;
};

const std::vector<float> kEdge = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
const std::vector<float> kFiveByThree = {0.5f, -0.25f, 1, 0.125f, -2, 3, 0.75f, -1, 0.5f, 0.25f, 1, -0.5f, 2, 0.375f, -0.75f};

std::vector<Filter> NeighbourhoodFilters() {
  return {
      {"shadow 1.3", &CLSID_D2D1Shadow, {{0, Bytes(1.3f)}, {1, Bytes(D2D1_VECTOR_4F{1, 0.5f, 0, 0.75f})}}},
      {"shadow 6", &CLSID_D2D1Shadow, {{0, Bytes(6.0f)}}},
      {"shadow 0", &CLSID_D2D1Shadow, {{0, Bytes(0.0f)}}},
      {"dilate 31 x 31", &CLSID_D2D1Morphology, {{0, Bytes(UINT32(1))}, {1, Bytes(UINT32(31))}, {2, Bytes(UINT32(31))}}},
      {"dilate 4 x 5", &CLSID_D2D1Morphology, {{0, Bytes(UINT32(1))}, {1, Bytes(UINT32(4))}, {2, Bytes(UINT32(5))}}},
      {"erode 3 x 2", &CLSID_D2D1Morphology, {{1, Bytes(UINT32(3))}, {2, Bytes(UINT32(2))}}},
      {"convolve edge clamped",
       &CLSID_D2D1ConvolveMatrix,
       {{4, Bytes(kEdge.data(), kEdge.size() * 4)}, {10, Bytes(BOOL(TRUE))}}},
      {"convolve 5 x 3",
       &CLSID_D2D1ConvolveMatrix,
       {{2, Bytes(UINT32(5))}, {3, Bytes(UINT32(3))}, {4, Bytes(kFiveByThree.data(), kFiveByThree.size() * 4)},
        {5, Bytes(1.5f)}, {6, Bytes(0.125f)}}},
      {"convolve 5 x 3 hard",
       &CLSID_D2D1ConvolveMatrix,
       {{2, Bytes(UINT32(5))}, {3, Bytes(UINT32(3))}, {4, Bytes(kFiveByThree.data(), kFiveByThree.size() * 4)},
        {9, Bytes(UINT32(D2D1_BORDER_MODE_HARD))}}},
      {"convolve straight", &CLSID_D2D1ConvolveMatrix, {{4, Bytes(kEdge.data(), kEdge.size() * 4)}, {8, Bytes(BOOL(TRUE))}}},
  };
}

ComPtr<ID2D1Effect> Configure(ComPtr<ID2D1Effect> e, ID2D1Image* input, const Filter& f) {
  e->SetInput(0, input, TRUE);
  for (const Setting& s : f.settings)
    EXPECT_EQ(S_OK, e->SetValue(s.index, D2D1_PROPERTY_TYPE_UNKNOWN, s.value.data(), UINT32(s.value.size())));
  return e;
}

// The renderer's tiling seam while it lives.
struct TilingSeam {
  explicit TilingSeam(const d2d::TilingForTesting& t) { d2d::SetTilingForTesting(t); }
  ~TilingSeam() { d2d::SetTilingForTesting(d2d::TilingForTesting{}); }
  TilingSeam(const TilingSeam&) = delete;
  TilingSeam& operator=(const TilingSeam&) = delete;
};

void FilterFormsTest::ExpectBitsOfSurfaces(ID2D1Effect* e, const D2D1_RECT_L& r) {
  std::unique_ptr<TilingSeam> seam;
  d2d::TilingForTesting surfaces;
  surfaces.bitmapSurfaces = true;
  d2d::TilingForTesting oneTile = surfaces;
  oneTile.rows = d2d::TilingForTesting::kWholeDrawing;
  ExpectSameBits([&] { seam = std::make_unique<TilingSeam>(surfaces); }, [&] { seam.reset(); }, e, r);
  ExpectSameBits([&] { seam = std::make_unique<TilingSeam>(oneTile); }, [&] { seam.reset(); }, e, r);
}

TEST_F(FilterFormsTest, VectorPassesAreTheBaselinePassesToTheBit) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the baseline passes run";
  // Widths over the vector blocks (32 columns, 8 pixels) and the morphology's chunks (128), with
  // every tail.
  const struct {
    UINT32 w, h;
    bool adversarial;
  } images[] = {{37, 23, false}, {37, 23, true}, {150, 41, false}, {150, 41, true}, {5, 9, false}};
  for (const auto& image : images) {
    Values values(image.w * 7 + image.h, image.adversarial, 11);
    std::vector<float> px(size_t(image.w) * image.h * 4);
    for (float& v : px) v = float(values.Next());
    ComPtr<ID2D1Bitmap1> source = Floats(image.w, image.h, px);
    for (const Filter& f : NeighbourhoodFilters()) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << image.w << " x " << image.h
                                      << (image.adversarial ? ", adversarial" : ""));
      ComPtr<ID2D1Effect> e = Configure(Effect(*f.clsid), source.Get(), f);
      std::unique_ptr<ScopedIsa> isa;
      ExpectSameBits([&] { isa = std::make_unique<ScopedIsa>(Isa::Baseline); },
                     [&] {
                       isa.reset();
                       isa = std::make_unique<ScopedIsa>(Isa::Avx2);
                     },
                     e.Get(), D2D1_RECT_L{-20, -20, LONG(image.w) + 20, LONG(image.h) + 20});
      isa.reset();
    }
  }
}

// Without NaN the morphology compares once a pick: its zeros still come out as +0, and every value
// is the window's extreme (values -0, +0, below and above zero; dilate reads +0 outside the picture).
TEST_F(FilterFormsTest, MorphologyWithoutNaNGivesTheExtremesAndPositiveZeros) {
  const UINT32 w = 9, h = 7;
  std::vector<float> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = i % 3 == 0 ? -0.0f : i % 5 == 0 ? 0.0f : float(int(i % 7) - 3) / 8;
  ComPtr<ID2D1Bitmap1> source = Floats(w, h, px);
  for (const UINT32 dilate : {0u, 1u}) {
    SCOPED_TRACE(dilate ? "dilate" : "erode");
    ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Morphology);
    e->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(e.Get(), 0, dilate));
    ASSERT_EQ(S_OK, Set(e.Get(), 1, UINT32(3)));
    ASSERT_EQ(S_OK, Set(e.Get(), 2, UINT32(3)));
    // At float precision, so that no clamp to [0, 1] comes after.
    const UINT32 precision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
    ASSERT_EQ(S_OK, e->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                reinterpret_cast<const BYTE*>(&precision), 4));
    const std::vector<float> out = Render(e.Get(), 0, 0, w, h);
    ASSERT_EQ(px.size(), out.size());
    for (LONG y = 0; y < LONG(h); ++y)
      for (LONG x = 0; x < LONG(w); ++x)
        for (int k = 0; k < 4; ++k) {
          double extreme = dilate ? -1e9 : 1e9;
          for (LONG j = y - 1; j <= y + 1; ++j)
            for (LONG i = x - 1; i <= x + 1; ++i) {
              const bool inside = i >= 0 && j >= 0 && i < LONG(w) && j < LONG(h);
              const double v = inside ? PixelAt(px, w, i, j)[k] : 0.0;
              extreme = dilate ? std::max(extreme, v) : std::min(extreme, v);
            }
          // Erode's bounds shrink by the reach: pixels whose window leaves the picture are transparent.
          const bool edge = x == 0 || y == 0 || x == LONG(w) - 1 || y == LONG(h) - 1;
          const float expected = !dilate && edge ? 0.0f : float(extreme);
          const float got = out[(size_t(y) * w + size_t(x)) * 4 + size_t(k)];
          ASSERT_EQ(BitsOf(expected + 0.0f), BitsOf(got)) << x << "," << y << " channel " << k;
        }
  }
}

TEST_F(FilterFormsTest, BitmapsReadWhereTheyStandGiveTheBitsOfTheirSurfaces) {
  const UINT32 w = 70, h = 300;
  // Tiles of 128 x 128 pixels: the draws run in several tiles of the renderer's own choice.
  const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{128, 128}};
  layer_.dc->SetRenderingControls(&controls);
  const ComPtr<ID2D1Bitmap1> sources[] = {VariedBytes(w, h, 29), Floats(w, h, VariedPixels(w, h, 29))};
  std::vector<Filter> filters = NeighbourhoodFilters();
  const float turn = 10 * 3.14159265f / 180, c = std::cos(turn), s = std::sin(turn);
  const D2D1_MATRIX_3X2_F rotate{c, s, -s, c, 35 - 35 * c + 150 * s, 150 - 35 * s - 150 * c};
  const D2D1_MATRIX_3X2_F shift{1, 0, 0, 1, 25, -7}, scale{1.5f, 0, 0.25f, 0.75f, -3.5f, 2.25f};
  const std::pair<const char*, D2D1_MATRIX_3X2_F> matrices[] = {{"turn", rotate}, {"shift", shift}, {"skew", scale}};
  for (const UINT32 mode : {0u, 1u, 2u})
    for (const UINT32 border : {0u, 1u})
      for (const auto& m : matrices)
        filters.push_back(Filter{std::string("affine ") + m.first + " mode " + std::to_string(mode) +
                                     (border ? " hard" : " soft"),
                                 &CLSID_D2D12DAffineTransform,
                                 {{0, Bytes(mode)}, {1, Bytes(border)}, {2, Bytes(m.second)}}});
  // The blur's direct form and its recursive one (from deviation 6 on, cells of 38 rows and
  // columns here), reading transparent beyond the bitmap or mirroring it.
  const std::pair<const char*, float> deviations[] = {{"blur 2", 2.0f}, {"blur 7.5", 7.5f}};
  for (const auto& d : deviations)
    for (const UINT32 border : {0u, 1u})
      filters.push_back(Filter{std::string(d.first) + (border ? " hard" : " soft"), &CLSID_D2D1GaussianBlur,
                               {{0, Bytes(d.second)}, {2, Bytes(border)}}});
  for (size_t k = 0; k < 2; ++k)
    for (const Filter& f : filters) {
      SCOPED_TRACE(testing::Message() << f.name << (k == 0 ? ", 8-bit" : ", float") << " bitmap");
      ComPtr<ID2D1Effect> e = Configure(Effect(*f.clsid), sources[k].Get(), f);
      ExpectBitsOfSurfaces(e.Get(), D2D1_RECT_L{-30, -30, LONG(w) + 30, LONG(h) + 30});
    }
}

// The composite over bitmaps read where they stand (both inputs, of other bounds, one 8-bit and one
// float) against the same draws from surfaces of their pixels, in every mode (the bounded copy
// reads the source's bounds), in tiles of the renderer's own choice and as one tile, at float
// precision (no clamp) and at 8-bit precision (the kernel clamps as it writes).
TEST_F(FilterFormsTest, CompositeOfBitmapsReadWhereTheyStandGivesTheBitsOfTheirSurfaces) {
  const UINT32 w = 70, h = 300, sw = 45, sh = 260;
  const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{128, 128}};
  layer_.dc->SetRenderingControls(&controls);
  // Values beyond [0, 1] in the float source, so that the 8-bit draws have something to clamp.
  std::vector<float> over = VariedPixels(sw, sh, 37);
  for (size_t i = 0; i < over.size(); i += 7) over[i] = over[i] * 3 - 1;
  const ComPtr<ID2D1Bitmap1> destination = VariedBytes(w, h, 31);
  const ComPtr<ID2D1Bitmap1> source = Floats(sw, sh, over);
  for (const UINT32 precision : {UINT32(D2D1_BUFFER_PRECISION_32BPC_FLOAT), UINT32(D2D1_BUFFER_PRECISION_8BPC_UNORM)})
    for (UINT32 mode = 0; mode <= UINT32(D2D1_COMPOSITE_MODE_MASK_INVERT); ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (precision == 1 ? ", 8-bit" : ", float"));
      ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Composite);
      e->SetInput(0, destination.Get(), TRUE);
      e->SetInput(1, source.Get(), TRUE);
      ASSERT_EQ(S_OK, Set(e.Get(), 0, mode));
      ASSERT_EQ(S_OK, e->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                  reinterpret_cast<const BYTE*>(&precision), 4));
      ExpectBitsOfSurfaces(e.Get(), D2D1_RECT_L{-5, -5, LONG(w) + 5, LONG(h) + 5});
    }
}

// The kernels that clamp as they write (the shadow, the composite): at 8-bit precision, read by a
// float crop after them (so that their own output is clamped, not the draw's), they give their
// float-precision values held to [0, 1] (NaN and -0 to +0), in the renderer's tiles and as one tile.
TEST_F(FilterFormsTest, KernelsClampingAsTheyWriteGiveTheFloatDrawsClamped) {
  const UINT32 w = 40, h = 150;
  const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{64, 64}};
  layer_.dc->SetRenderingControls(&controls);
  std::vector<float> over = VariedPixels(w, h, 41);
  for (size_t i = 0; i < over.size(); i += 5) over[i] = over[i] * 3 - 1;
  const ComPtr<ID2D1Bitmap1> source = Floats(w, h, over);
  const ComPtr<ID2D1Bitmap1> below = Floats(w, h, VariedPixels(w, h, 43));
  ComPtr<ID2D1Effect> shadow = Effect(CLSID_D2D1Shadow);
  shadow->SetInput(0, source.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(shadow.Get(), 0, 2.5f));
  ASSERT_EQ(S_OK, Set(shadow.Get(), 1, D2D1_VECTOR_4F{2.0f, -1.0f, 0.5f, 1.5f}));
  ComPtr<ID2D1Effect> composite = Effect(CLSID_D2D1Composite);
  composite->SetInput(0, below.Get(), TRUE);
  composite->SetInput(1, source.Get(), TRUE);
  const D2D1_RECT_L r{-8, -8, LONG(w) + 8, LONG(h) + 8};
  const UINT32 rw = UINT32(r.right - r.left), rh = UINT32(r.bottom - r.top);
  const UINT32 floatPrecision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
  for (ID2D1Effect* e : {shadow.Get(), composite.Get()})
    for (const LONG rows : {0L, d2d::TilingForTesting::kWholeDrawing}) {
      SCOPED_TRACE(testing::Message() << (e == shadow.Get() ? "shadow" : "composite") << (rows ? ", one tile" : ""));
      d2d::TilingForTesting tiling;
      tiling.rows = rows;
      TilingSeam seam(tiling);
      UINT32 precision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
      ASSERT_EQ(S_OK, e->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                  reinterpret_cast<const BYTE*>(&precision), 4));
      ComPtr<ID2D1Effect> crop = Effect(CLSID_D2D1Crop);
      ComPtr<ID2D1Image> output;
      e->GetOutput(output.GetAddressOf());
      crop->SetInput(0, output.Get(), TRUE);
      ASSERT_EQ(S_OK, Set(crop.Get(), 0, D2D1_VECTOR_4F{-100.0f, -100.0f, 1000.0f, 1000.0f}));
      ASSERT_EQ(S_OK, crop->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                     reinterpret_cast<const BYTE*>(&floatPrecision), 4));
      const std::vector<float> floats = Render(crop.Get(), r.left, r.top, rw, rh);
      precision = D2D1_BUFFER_PRECISION_8BPC_UNORM;
      ASSERT_EQ(S_OK, e->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                  reinterpret_cast<const BYTE*>(&precision), 4));
      const std::vector<float> clamped = Render(crop.Get(), r.left, r.top, rw, rh);
      ASSERT_EQ(floats.size(), clamped.size());
      size_t outside = 0;
      for (size_t i = 0; i < floats.size(); ++i) {
        const float v = floats[i];
        outside += !(v >= 0.0f && v <= 1.0f);
        const float expected = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        ASSERT_EQ(BitsOf(expected), BitsOf(clamped[i])) << "pixel " << i / 4 << ", channel " << i % 4;
      }
      EXPECT_GT(outside, 0u) << "nothing to clamp";
    }
}

// The morphology over an 8-bit bitmap read where it stands, on both forms, against the extremes of
// the bytes' values v / 255 taken here (transparent outside the picture): a picture wider than the
// kernel's chunks of columns, bytes of any order (colour above alpha too), and rows that hold no
// bytes (never written) at the top and bottom.
TEST_F(FilterFormsTest, MorphologyOverBytesTakesTheExtremesOfTheirValues) {
  const UINT32 w = 300, h = 23, first = 2, last = 20;
  std::vector<BYTE> bytes(size_t(w) * h * 4, 0);
  uint32_t state = 7;
  for (size_t i = size_t(first) * w * 4; i < size_t(last) * w * 4; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = BYTE(state >> 24);
  }
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  const D2D1_RECT_U written{0, first, w, last};
  ASSERT_EQ(S_OK, source->CopyFromMemory(&written, bytes.data() + size_t(first) * w * 4, w * 4));
  const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{128, 128}};
  layer_.dc->SetRenderingControls(&controls);
  const struct {
    UINT32 dilate, width, height;
  } cases[] = {{1, 1, 1}, {1, 2, 3}, {0, 2, 3}, {1, 31, 7}, {0, 31, 7}, {1, 100, 1}, {0, 5, 9}, {1, 3, 100}, {1, 1, 17}};
  const D2D1_RECT_L r{-60, -9, LONG(w) + 60, LONG(h) + 9};
  const UINT32 rw = UINT32(r.right - r.left), rh = UINT32(r.bottom - r.top);
  std::vector<Isa> forms{Isa::Baseline};
  if (CpuSupportsAvx2()) forms.push_back(Isa::Avx2);
  for (const auto& c : cases) {
    ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Morphology);
    e->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(e.Get(), 0, c.dilate));
    ASSERT_EQ(S_OK, Set(e.Get(), 1, c.width));
    ASSERT_EQ(S_OK, Set(e.Get(), 2, c.height));
    const LONG before = LONG((c.width - 1) / 2), above = LONG((c.height - 1) / 2);
    for (const Isa form : forms) {
      SCOPED_TRACE(testing::Message() << (c.dilate ? "dilate " : "erode ") << c.width << " x " << c.height
                                      << (form == Isa::Avx2 ? ", AVX2" : ", baseline"));
      ScopedIsa isa(form);
      const std::vector<float> out = Render(e.Get(), r.left, r.top, rw, rh);
      ASSERT_EQ(size_t(rw) * rh * 4, out.size());
      size_t nonZero = 0;
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
          for (int k = 0; k < 4; ++k) {
            // Channel k (red first) is byte 2 - k of B, G, R, A; alpha byte 3.
            const size_t byte = k == 3 ? 3 : size_t(2 - k);
            float extreme = c.dilate ? -1.0f : 2.0f;
            for (LONG j = y - above; j < y - above + LONG(c.height); ++j)
              for (LONG i = x - before; i < x - before + LONG(c.width); ++i) {
                const bool inside = i >= 0 && j >= 0 && i < LONG(w) && j < LONG(h);
                const float v = inside ? float(bytes[(size_t(j) * w + size_t(i)) * 4 + byte]) / 255.0f : 0.0f;
                extreme = c.dilate ? std::max(extreme, v) : std::min(extreme, v);
              }
            const float got = out[(size_t(y - r.top) * rw + size_t(x - r.left)) * 4 + size_t(k)];
            nonZero += got != 0.0f;
            ASSERT_EQ(BitsOf(extreme), BitsOf(got)) << x << "," << y << " channel " << k;
          }
      EXPECT_GT(nonZero, 0u);
    }
  }
}

// The 2D affine transform's bilinear sampling four pixels a vector against its baseline loop, bit
// for bit: over an 8-bit bitmap read where it stands (bytes of any order) and over a surface of
// adversarial floats (NaN, infinities, -0: a tap of zero weight must be skipped, not multiplied),
// with matrices that turn, skew, enlarge, and shift by half a pixel (every tap's weight across is
// then 0 or 1), drawn beyond the picture so that pixels with some or none of their taps inside come.
TEST_F(FilterFormsTest, AffineSamplingAVectorIsTheBaselineToTheBit) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the baseline loop runs";
  const UINT32 w = 53, h = 37;
  std::vector<BYTE> bytes(size_t(w) * h * 4);
  uint32_t state = 3;
  for (BYTE& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = BYTE(state >> 24);
  }
  Values values(w * 5 + h, true, 5);
  std::vector<float> px(size_t(w) * h * 4);
  for (float& v : px) v = float(values.Next());
  const float turn = 10 * 3.14159265f / 180, c = std::cos(turn), s = std::sin(turn);
  const std::pair<const char*, D2D1_MATRIX_3X2_F> matrices[] = {
      {"turn", D2D1_MATRIX_3X2_F{c, s, -s, c, 26 - 26 * c + 18 * s, 18 - 26 * s - 18 * c}},
      {"skew", D2D1_MATRIX_3X2_F{1.5f, 0, 0.25f, 0.75f, -3.5f, 2.25f}},
      {"enlarge", D2D1_MATRIX_3X2_F{3.75f, 0, 0, 2.5f, 0.25f, -1.0f}},
      {"half pixel", D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0.5f, -3}},
      {"quarter turn", D2D1_MATRIX_3X2_F{0, 1, -1, 0, 40, 2}}};
  // Both byte orders of an 8-bit bitmap (the vector puts each byte in its channel's place), and a surface.
  const std::pair<const char*, DXGI_FORMAT> sources[] = {{", B8G8R8A8 bitmap", DXGI_FORMAT_B8G8R8A8_UNORM},
                                                         {", R8G8B8A8 bitmap", DXGI_FORMAT_R8G8B8A8_UNORM},
                                                         {", surface", DXGI_FORMAT_UNKNOWN}};
  for (const auto& from : sources) {
    const bool surface = from.second == DXGI_FORMAT_UNKNOWN;
    ComPtr<ID2D1Bitmap1> source =
        surface ? Floats(w, h, px)
                : MakeBitmap(layer_.dc.Get(), w, h, from.second, D2D1_BITMAP_OPTIONS_NONE, bytes.data(), w * 4);
    // Surfaces of the bitmap's pixels, or the bitmap's bytes where they stand.
    d2d::TilingForTesting tiling;
    tiling.bitmapSurfaces = surface;
    TilingSeam seam(tiling);
    for (const auto& m : matrices) {
      SCOPED_TRACE(testing::Message() << m.first << from.first);
      ComPtr<ID2D1Effect> e = Effect(CLSID_D2D12DAffineTransform);
      e->SetInput(0, source.Get(), TRUE);
      ASSERT_EQ(S_OK, Set(e.Get(), 2, m.second));
      // At float precision, so that no clamp hides a value.
      const UINT32 precision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
      ASSERT_EQ(S_OK, e->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                  reinterpret_cast<const BYTE*>(&precision), 4));
      std::unique_ptr<ScopedIsa> isa;
      ExpectSameBits([&] { isa = std::make_unique<ScopedIsa>(Isa::Baseline); },
                     [&] {
                       isa.reset();
                       isa = std::make_unique<ScopedIsa>(Isa::Avx2);
                     },
                     e.Get(), D2D1_RECT_L{-15, -15, 3 * LONG(w) + 15, 2 * LONG(h) + 15});
      isa.reset();
    }
  }
}

// The 2D affine transform's bilinear rows drawn from an 8-bit bitmap straight into an 8-bit
// target's cleared rows (no surface between) against the same draws through float tiles: the same
// bytes for rows of more than one piece and a height of part bands, drawn whole and cut by the
// target's edges, for both byte orders and both forms; a matrix, mode or border the rows form does
// not make, and rows that already hold pixels, keep to the tiles.
TEST_F(FilterFormsTest, AffineRowsIntoTargetBytesAreTheTilesBytes) {
  const UINT32 w = 301, h = 37;
  std::vector<BYTE> bytes(size_t(w) * h * 4);
  uint32_t state = 11;
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    BYTE* px = &bytes[p * 4];
    for (int k = 0; k < 4; ++k) {
      state = state * 1664525u + 1013904223u;
      px[k] = BYTE(state >> 24);
    }
    if (p % 7 == 3) px[3] = 255;
    for (int k = 0; k < 3; ++k) px[k] = std::min(px[k], px[3]);
  }
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, bytes.data(), w * 4);
  ASSERT_TRUE(source);
  const float turn = 10 * 3.14159265f / 180, c = std::cos(turn), s = std::sin(turn);
  struct Case {
    const char* name;
    D2D1_MATRIX_3X2_F matrix;
    UINT32 mode, border;
    bool rows;  // whether the rows form makes it
  } cases[] = {
      {"turn", D2D1_MATRIX_3X2_F{c, s, -s, c, 150 - 150 * c + 18 * s, 18 - 150 * s - 18 * c}, 1, 0, true},
      {"skew", D2D1_MATRIX_3X2_F{1.5f, 0.125f, 0.25f, 0.75f, -3.5f, 2.25f}, 1, 0, true},
      {"enlarge", D2D1_MATRIX_3X2_F{1.75f, 0, 0, 2.5f, 0.25f, -1.0f}, 1, 0, true},
      {"whole shift", D2D1_MATRIX_3X2_F{1, 0, 0, 1, 3, -2}, 1, 0, false},
      {"turn, nearest", D2D1_MATRIX_3X2_F{c, s, -s, c, 4, -6}, 0, 0, false},
      {"turn, hard border", D2D1_MATRIX_3X2_F{c, s, -s, c, 4, -6}, 1, 1, false},
  };
  std::vector<Isa> forms{Isa::Baseline};
  if (CpuSupportsAvx2()) forms.push_back(Isa::Avx2);
  for (const Case& k : cases) {
    ComPtr<ID2D1Effect> e = Effect(CLSID_D2D12DAffineTransform);
    e->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(e.Get(), 0, k.mode));
    ASSERT_EQ(S_OK, Set(e.Get(), 1, k.border));
    ASSERT_EQ(S_OK, Set(e.Get(), 2, k.matrix));
    ComPtr<ID2D1Image> image;
    e->GetOutput(image.GetAddressOf());
    for (const Isa form : forms)
      for (const DXGI_FORMAT format : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM})
        for (const D2D1_POINT_2F at : {D2D1_POINT_2F{2, 1}, D2D1_POINT_2F{-40, -9}})
          for (const bool cleared : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.name << (form == Isa::Avx2 ? ", AVX2" : ", baseline")
                                            << (format == DXGI_FORMAT_B8G8R8A8_UNORM ? ", B8G8R8A8" : ", R8G8B8A8")
                                            << " at (" << at.x << ", " << at.y << ")"
                                            << (cleared ? ", cleared" : ", over pixels"));
            ScopedIsa isa(form);
            const auto draw = [&](bool floatsOnly, uint64_t& rowDraws) {
              Tiling tiling(0, 0, false, floatsOnly);
              const UINT32 tw = 2 * w + 9, th = 2 * h + 60;
              const std::vector<BYTE> under(size_t(tw) * th * 4, 0x40);
              ComPtr<ID2D1Bitmap1> target =
                  MakeBitmap(layer_.dc.Get(), tw, th, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), tw * 4);
              layer_.dc->SetTarget(target.Get());
              layer_.dc->BeginDraw();
              if (cleared) layer_.dc->Clear(nullptr);
              const uint64_t before = d2d::RowsFormDrawsForTesting();
              layer_.dc->DrawImage(image.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                                   D2D1_COMPOSITE_MODE_SOURCE_OVER);
              rowDraws = d2d::RowsFormDrawsForTesting() - before;
              EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
              layer_.dc->SetTarget(nullptr);
              return ReadBack(layer_.dc.Get(), target.Get());
            };
            uint64_t tileDraws = 0, rowDraws = 0;
            const std::vector<BYTE> tiles = draw(true, tileDraws);
            const std::vector<BYTE> rows = draw(false, rowDraws);
            EXPECT_EQ(0u, tileDraws);
            EXPECT_EQ(cleared && k.rows ? 1u : 0u, rowDraws);
            // The picture left its mark: some bytes neither the clear's nor those under it.
            EXPECT_NE(tiles.end(), std::find_if(tiles.begin(), tiles.end(), [](BYTE b) { return b != 0 && b != 0x40; }));
            ASSERT_EQ(tiles, rows);
          }
  }
}

}  // namespace
