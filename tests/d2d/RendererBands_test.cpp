// Drawing a graph of same-pixel kernels a band of rows at a time: every byte of the target equals
// the drawing over whole surfaces (odd sizes, two inputs of different bounds, a node read twice,
// translucent pixels on a translucent target, clamping and float precision, 8- and 16-bit
// targets, one and several threads); a graph with any other kernel is drawn whole, but for an
// output node of same-pixel kernel, drawn in bands over the whole surfaces before it; the
// transcript, a kernel's failure and the thread count outside the draw stay as they were. Drawing
// onto a transparent target straight into rows (DrawImageToRows) hands on the bytes the target
// would hold, every pixel once, and leaves the target transparent.
#include "d2d/support/LayerFixture.h"

#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Renderer.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

using namespace d2dtest;

namespace {

const BYTE kTag[] = "tag";

// out = a·in0 + b·in1 + c·(x + 2y) / 64 on every channel, constants (a, b, c): values leave
// [0, 1] for the clamp to matter, and depend on the pixel's own coordinates.
const GUID kMixShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
// The same kernel registered as reading anything its transform asked for.
const GUID kMixRegionShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
// The mixing kernel failing on any call whose rectangle starts below row 10 (which a same-pixel
// kernel must not do; it stands for a failure inside one band).
const GUID kFailLowShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};

std::mutex g_rectsLock;
std::vector<D2D1_RECT_L>& Rects() {
  static std::vector<D2D1_RECT_L> rects;
  return rects;
}

// Notes a rectangle a kernel was called with (kernels run on several threads at once).
void NoteRect(const D2D1_RECT_L& rect) {
  std::lock_guard<std::mutex> guard(g_rectsLock);
  Rects().push_back(rect);
}

HRESULT MixKernel(const d2d::KernelCall& call) {
  float k[3];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  NoteRect(call.outputRect);
  const D2D1_RECT_L r = call.outputRect;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      const d2d::Pixel p = call.inputs[0].Get(x, y);
      const d2d::Pixel q = call.inputs.size() > 1 ? call.inputs[1].Get(x, y) : d2d::Pixel{};
      const float ramp = k[2] * float(x + 2 * y) / 64.0f;
      float* o = call.output->At(x, y);
      o[0] = k[0] * p.r + k[1] * q.r + ramp;
      o[1] = k[0] * p.g + k[1] * q.g + ramp;
      o[2] = k[0] * p.b + k[1] * q.b + ramp;
      o[3] = k[0] * p.a + k[1] * q.a + ramp;
    }
  return S_OK;
}

// out = a·in0 + b·in1 read at a place far from (x, y) that depends on it (rows well outside any
// band), + c: a kernel reading its second input as a table.
const GUID kTableShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

HRESULT TableKernel(const d2d::KernelCall& call) {
  float k[3];
  if (!call.constants.Read(k) || call.inputs.size() != 2) return E_INVALIDARG;
  NoteRect(call.outputRect);
  const D2D1_RECT_L r = call.outputRect, b = call.inputs[1].bounds;
  const LONG w = std::max<LONG>(1, b.right - b.left), h = std::max<LONG>(1, b.bottom - b.top);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      const d2d::Pixel p = call.inputs[0].Get(x, y);
      const LONG u = ((x * 7 + y * 3) % w + w) % w, v = ((x * 5 + y * 11 + 13) % h + h) % h;
      const d2d::Pixel q = call.inputs[1].Get(b.left + u, b.top + v);
      float* o = call.output->At(x, y);
      o[0] = k[0] * p.r + k[1] * q.r + k[2];
      o[1] = k[0] * p.g + k[1] * q.b + k[2];
      o[2] = k[0] * p.b + k[1] * q.g + k[2];
      o[3] = k[0] * p.a + k[1] * q.a;
    }
  return S_OK;
}

const d2d::KernelRegistrar g_table(kTableShader, d2d::KernelKind::Pixel, &TableKernel,
                                   d2d::KernelReach::SamePixelWithTables);

HRESULT FailLowKernel(const d2d::KernelCall& call) {
  if (call.outputRect.top >= 10) return E_ABORT;
  return MixKernel(call);
}

const d2d::KernelRegistrar g_mix(kMixShader, d2d::KernelKind::Pixel, &MixKernel, d2d::KernelReach::SamePixel);
const d2d::KernelRegistrar g_mixRegion(kMixRegionShader, d2d::KernelKind::Pixel, &MixKernel);
const d2d::KernelRegistrar g_failLow(kFailLowShader, d2d::KernelKind::Pixel, &FailLowKernel,
                                     d2d::KernelReach::SamePixel);

// Each colour channel k a function of its own value and alpha, a different one per channel and
// some leaving [0, 1]; alpha a function of alpha alone, NaN for alpha byte 128. Constants (s, t):
// out_k = (k + 1) s c_k - t a + c_k / (a - 0.5) + 1/4; out_a = 1.1 a + 0.05 (so that a pixel of
// zero bytes does not stay zero).
const GUID kChannelShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05}};
// The same failing on every call.
const GUID kChannelFailShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x06}};

HRESULT ChannelKernel(const d2d::KernelCall& call) {
  float k[2];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  NoteRect(call.outputRect);
  const D2D1_RECT_L r = call.outputRect;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      const d2d::Pixel p = call.inputs[0].Get(x, y);
      const float c[3] = {p.r, p.g, p.b};
      float* o = call.output->At(x, y);
      for (int i = 0; i < 3; ++i) o[i] = float(i + 1) * k[0] * c[i] - k[1] * p.a + c[i] / (p.a - 0.5f) + 0.25f;
      o[3] = p.a > 0.5f && p.a < 0.503f ? std::numeric_limits<float>::quiet_NaN() : 1.1f * p.a + 0.05f;
    }
  return S_OK;
}

HRESULT ChannelFailKernel(const d2d::KernelCall&) { return E_ABORT; }

const d2d::KernelRegistrar g_channel(kChannelShader, d2d::KernelKind::Pixel, &ChannelKernel,
                                     d2d::KernelReach::SameChannel);
const d2d::KernelRegistrar g_channelFail(kChannelFailShader, d2d::KernelKind::Pixel, &ChannelFailKernel,
                                         d2d::KernelReach::SameChannel);

// A same-pixel kernel with an 8-bit form: out_k = (k + 1) s c_k - t a + 1/5 - 0.3 (k - 1), out_a =
// 1.1 a + 0.05 - t a on the premultiplied pixel, constants (s, t); values leave [0, 1] both ways.
// The 8-bit form works the same formula out from the bytes as the bitmap reads them and encodes it
// as the target stores it, counting the pixels it makes.
const GUID kBytePixelShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x07}};
// The same, its 8-bit form failing on every call.
const GUID kBytePixelFailShader = {0xc0de0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x08}};

d2d::Pixel BytePixelFormula(const float (&k)[2], const d2d::Pixel& p) {
  const float c[3] = {p.r, p.g, p.b};
  float o[3];
  for (int i = 0; i < 3; ++i) o[i] = float(i + 1) * k[0] * c[i] - k[1] * p.a + 0.2f - 0.3f * float(i - 1);
  return d2d::Pixel{o[0], o[1], o[2], 1.1f * p.a + 0.05f - k[1] * p.a};
}

HRESULT BytePixelKernel(const d2d::KernelCall& call) {
  float k[2];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  NoteRect(call.outputRect);
  const D2D1_RECT_L r = call.outputRect;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      const d2d::Pixel q = BytePixelFormula(k, call.inputs[0].Get(x, y));
      float* o = call.output->At(x, y);
      o[0] = q.r, o[1] = q.g, o[2] = q.b, o[3] = q.a;
    }
  return S_OK;
}

std::atomic<size_t> g_bytePixels{0};

HRESULT BytePixelForm(const d2d::KernelCall& call, const BYTE* const* in, BYTE* const* out, UINT32 rows,
                      UINT32 width) {
  float k[2];
  if (!call.constants.Read(k) || !call.inputs.empty() || call.output) return E_INVALIDARG;
  for (UINT32 r = 0; r < rows; ++r)
    for (UINT32 x = 0; x < width; ++x) {
      const BYTE* p = in[r] + size_t(x) * 4;
      const d2d::Pixel q = BytePixelFormula(k, d2d::Pixel{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f});
      // Held to [0, 1] and rounded to the nearest byte, B, G, R, A.
      const float v[4] = {q.b, q.g, q.r, q.a};
      for (int i = 0; i < 4; ++i) {
        const float h = v[i] > 0.0f ? std::min(v[i], 1.0f) : 0.0f;
        out[r][size_t(x) * 4 + size_t(i)] = BYTE(int(h * 255.0f + 0.5f));
      }
    }
  g_bytePixels += size_t(rows) * width;
  return S_OK;
}

HRESULT BytePixelFailForm(const d2d::KernelCall&, const BYTE* const*, BYTE* const*, UINT32, UINT32) { return E_ABORT; }

const bool g_bytePixel = [] {
  d2d::KernelRegistry::Register(kBytePixelShader, d2d::KernelKind::Pixel, &BytePixelKernel, d2d::KernelReach::SamePixel);
  d2d::KernelRegistry::Register(kBytePixelFailShader, d2d::KernelKind::Pixel, &BytePixelKernel,
                                d2d::KernelReach::SamePixel);
  return d2d::KernelRegistry::EnsureByteRowForm(kBytePixelShader, &BytePixelForm) &&
         d2d::KernelRegistry::EnsureByteRowForm(kBytePixelFailShader, &BytePixelFailForm);
}();

// The rectangles the kernels were called with, as text in call order.
std::vector<std::string> RectTexts() {
  std::vector<std::string> out;
  for (const D2D1_RECT_L& r : Rects()) out.push_back(RectText(r));
  return out;
}

std::vector<BYTE> Floats(std::initializer_list<float> values) {
  std::vector<BYTE> bytes(values.size() * sizeof(float));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Premultiplied pixels (8- or 16-bit channels) from a small generator: alpha anywhere from 0 to
// full, colour at most alpha.
template <class T>
std::vector<T> Pixels(UINT32 w, UINT32 h, uint32_t seed) {
  constexpr int kBits = 8 * sizeof(T);
  std::vector<T> px(size_t(w) * h * 4);
  uint32_t s = seed;
  for (size_t i = 0; i < px.size(); i += 4) {
    s = s * 1664525u + 1013904223u;
    const uint32_t a = s >> (32 - kBits);
    px[i + 3] = T(a);
    for (int c = 0; c < 3; ++c) px[i + size_t(c)] = T(((s >> (c * 5)) & ((1u << kBits) - 1)) % (a + 1));
  }
  return px;
}

class RendererBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(60), 2));
    Rects().clear();
  }
  void TearDown() override { d2d::SetBandRowsForTesting(0); }

  // first = mix(input 0), second = mix(first, input 1), third = mix(second, first): the output.
  ComPtr<ID2D1Effect> Chain(const GUID& firstShader, const GUID& otherShader, UINT32 precision) {
    first_ = d2d::Adopt(new ProbeTransform("first", 1, firstShader));
    second_ = d2d::Adopt(new ProbeTransform("second", 2, otherShader));
    third_ = d2d::Adopt(new ProbeTransform("third", 2, otherShader));
    first_->constants = Floats({1.25f, 0.0f, 0.02f});
    second_->constants = Floats({1.5f, -0.75f, -0.01f});
    third_->constants = Floats({0.5f, 0.625f, 0.0f});
    ProbeBehaviour b;
    b.initialize = [&, firstShader, otherShader](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
      ctx->LoadPixelShader(firstShader, kTag, sizeof kTag);
      ctx->LoadPixelShader(otherShader, kTag, sizeof kTag);
      g->AddNode(first_.Get());
      g->AddNode(second_.Get());
      g->AddNode(third_.Get());
      g->ConnectToEffectInput(0, first_.Get(), 0);
      g->ConnectNode(first_.Get(), second_.Get(), 0);
      g->ConnectToEffectInput(1, second_.Get(), 1);
      g->ConnectNode(second_.Get(), third_.Get(), 0);
      g->ConnectNode(first_.Get(), third_.Get(), 1);
      return g->SetOutputNode(third_.Get());
    };
    ProbeEffect::Next() = b;
    ComPtr<ID2D1Effect> effect;
    EXPECT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(60), effect.GetAddressOf()));
    if (!effect) return effect;
    EXPECT_EQ(S_OK, effect->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                     reinterpret_cast<const BYTE*>(&precision), 4));
    // Input 0: 37 x 23 at 8 bits; input 1: 29 x 31 at 16 bits, so that the bounds differ.
    const std::vector<BYTE> a = Pixels<BYTE>(37, 23, 11);
    const std::vector<uint16_t> b16 = Pixels<uint16_t>(29, 31, 23);
    input0_ = MakeBitmap(layer_.dc.Get(), 37, 23, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, a.data(), 37 * 4);
    input1_ = MakeBitmap(layer_.dc.Get(), 29, 31, DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BITMAP_OPTIONS_NONE,
                         b16.data(), 29 * 8);
    effect->SetInput(0, input0_.Get(), TRUE);
    effect->SetInput(1, input1_.Get(), TRUE);
    return effect;
  }

  // The inputs of the table graph's second node.
  enum class From { Input0, Input1, First };

  // first = mix(input 0); second = table(a, b) with a and b each input 0, input 1 or first: the
  // output.
  ComPtr<ID2D1Effect> TableGraph(From a, From b) {
    first_ = d2d::Adopt(new ProbeTransform("first", 1, kMixShader));
    second_ = d2d::Adopt(new ProbeTransform("second", 2, kTableShader));
    first_->constants = Floats({1.25f, 0.0f, 0.02f});
    second_->constants = Floats({0.75f, 0.5f, -0.05f});
    ProbeBehaviour behaviour;
    behaviour.initialize = [this, a, b](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
      ctx->LoadPixelShader(kMixShader, kTag, sizeof kTag);
      ctx->LoadPixelShader(kTableShader, kTag, sizeof kTag);
      g->AddNode(first_.Get());
      g->AddNode(second_.Get());
      g->ConnectToEffectInput(0, first_.Get(), 0);
      for (UINT32 k = 0; k < 2; ++k) {
        const From from = k == 0 ? a : b;
        if (from == From::First)
          g->ConnectNode(first_.Get(), second_.Get(), k);
        else
          g->ConnectToEffectInput(from == From::Input0 ? 0 : 1, second_.Get(), k);
      }
      return g->SetOutputNode(second_.Get());
    };
    ProbeEffect::Next() = behaviour;
    ComPtr<ID2D1Effect> effect;
    EXPECT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(60), effect.GetAddressOf()));
    if (!effect) return effect;
    const std::vector<BYTE> px0 = Pixels<BYTE>(37, 23, 11);
    const std::vector<uint16_t> px1 = Pixels<uint16_t>(29, 31, 23);
    input0_ = MakeBitmap(layer_.dc.Get(), 37, 23, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px0.data(),
                         37 * 4);
    input1_ = MakeBitmap(layer_.dc.Get(), 29, 31, DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BITMAP_OPTIONS_NONE,
                         px1.data(), 29 * 8);
    effect->SetInput(0, input0_.Get(), TRUE);
    effect->SetInput(1, input1_.Get(), TRUE);
    return effect;
  }

  // A 41 x 35 target of the format holding translucent pixels, the effect drawn over it source-over
  // at (2, 1); the bytes afterwards (empty when the drawing failed).
  std::vector<BYTE> DrawOnto(ID2D1Effect* effect, DXGI_FORMAT format, HRESULT* result = nullptr) {
    const UINT32 w = 41, h = 35;
    ComPtr<ID2D1Bitmap1> target;
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM) {
      const std::vector<BYTE> under = Pixels<BYTE>(w, h, 5);
      target = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 4);
    } else {
      const std::vector<uint16_t> under = Pixels<uint16_t>(w, h, 5);
      target = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 8);
    }
    EXPECT_TRUE(target);
    if (!target) return {};
    ComPtr<ID2D1Image> image;
    effect->GetOutput(image.GetAddressOf());
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    const D2D1_POINT_2F at{2, 1};
    layer_.dc->DrawImage(image.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    const HRESULT hr = layer_.dc->EndDraw(nullptr, nullptr);
    layer_.dc->SetTarget(nullptr);
    if (result) *result = hr;
    if (FAILED(hr)) return {};
    return ReadBack(layer_.dc.Get(), target.Get());
  }

  // The transcripts of drawing effect over whole surfaces and in bands of 3 rows.
  void Transcripts(ID2D1Effect* effect, std::vector<std::string>& whole, std::vector<std::string>& banded) {
    d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
    ASSERT_NE(nullptr, recorder);
    // A first drawing prepares the new effect, so that both transcripts start from the same state.
    DrawOnto(effect, DXGI_FORMAT_B8G8R8A8_UNORM);
    for (const bool bands : {false, true}) {
      d2d::SetBandRowsForTesting(bands ? 3 : -1);
      recorder->Start(false);
      DrawOnto(effect, DXGI_FORMAT_B8G8R8A8_UNORM);
      (bands ? banded : whole) = recorder->Stop();
    }
  }

  Layer layer_;
  ComPtr<ProbeTransform> first_, second_, third_;
  ComPtr<ID2D1Bitmap1> input0_, input1_;
};

TEST_F(RendererBandsTest, EveryByteEqualsTheDrawingOverWholeSurfaces) {
  struct Case {
    DXGI_FORMAT target;
    UINT32 precision;
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM},
      {DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM},
      {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT},
      {DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT},
  };
  // Band heights of one row, of a few rows that do not divide the height, beyond the height and
  // the layer's own choice; one thread and several.
  const int bandRows[] = {1, 2, 7, 1000, 0};
  const int threads[] = {1, 3};
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target) + " precision " + std::to_string(c.precision));
    ComPtr<ID2D1Effect> effect = Chain(kMixShader, kMixShader, c.precision);
    ASSERT_TRUE(effect);
    d2d::SetBandRowsForTesting(-1);
    Rects().clear();
    const std::vector<BYTE> whole = DrawOnto(effect.Get(), c.target);
    ASSERT_FALSE(whole.empty());
    // Over whole surfaces each node runs once over its whole request: the target's (-2, -1, 39,
    // 34) cut to the first node's bounds (input 0's) and to the others' (both inputs' union).
    ASSERT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)", "(0,0,37,31)"}), RectTexts());
    for (int rows : bandRows) {
      for (int n : threads) {
        SCOPED_TRACE("band rows " + std::to_string(rows) + ", threads " + std::to_string(n));
        d2d::SetBandRowsForTesting(rows);
        omp_set_num_threads(n);
        Rects().clear();
        const std::vector<BYTE> banded = DrawOnto(effect.Get(), c.target);
        omp_set_num_threads(before);
        EXPECT_EQ(whole, banded);
        // The bands: no call taller than asked for, together every row of every node once.
        LONG pixels = 0;
        for (const D2D1_RECT_L& r : Rects()) {
          if (rows > 0) {
            EXPECT_LE(r.bottom - r.top, rows);
          }
          EXPECT_EQ(0, r.left);
          EXPECT_EQ(37, r.right);
          pixels += (r.right - r.left) * (r.bottom - r.top);
        }
        EXPECT_EQ(37 * 23 + 2 * 37 * 31, pixels);
        if (rows == 1) {
          EXPECT_EQ(23u + 2u * 31u, Rects().size());
        }
      }
    }
  }
  EXPECT_EQ(before, omp_get_max_threads());
}

// The built-in crop (soft edges at fractional places, and hard ones) and arithmetic composite (with
// and without its clamp, over two inputs of different bounds) read their inputs at their own pixel
// only and are drawn in bands: every byte equals the drawing over whole surfaces.
TEST_F(RendererBandsTest, BuiltInCropAndArithmeticCompositeInBandsEqualTheWholeDrawing) {
  const std::vector<BYTE> a = Pixels<BYTE>(37, 23, 11);
  const std::vector<uint16_t> b16 = Pixels<uint16_t>(29, 31, 23);
  input0_ = MakeBitmap(layer_.dc.Get(), 37, 23, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, a.data(), 37 * 4);
  input1_ =
      MakeBitmap(layer_.dc.Get(), 29, 31, DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BITMAP_OPTIONS_NONE, b16.data(), 29 * 8);
  ComPtr<ID2D1Effect> crop, composite;
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(CLSID_D2D1Crop, crop.GetAddressOf()));
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(CLSID_D2D1ArithmeticComposite, composite.GetAddressOf()));
  crop->SetInput(0, input0_.Get(), TRUE);
  composite->SetInputEffect(0, crop.Get(), TRUE);
  composite->SetInput(1, input1_.Get(), TRUE);
  const float coefficients[4] = {0.5f, 1.75f, -0.25f, 0.1f};
  ASSERT_EQ(S_OK, composite->SetValue(D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, D2D1_PROPERTY_TYPE_VECTOR4,
                                      reinterpret_cast<const BYTE*>(coefficients), sizeof coefficients));
  const float rect[4] = {2.3f, 1.7f, 30.6f, 19.25f};
  ASSERT_EQ(S_OK, crop->SetValue(D2D1_CROP_PROP_RECT, D2D1_PROPERTY_TYPE_VECTOR4, reinterpret_cast<const BYTE*>(rect),
                                 sizeof rect));
  const int before = omp_get_max_threads();
  for (const UINT32 border : {UINT32(D2D1_BORDER_MODE_SOFT), UINT32(D2D1_BORDER_MODE_HARD)}) {
    for (const BOOL clamp : {FALSE, TRUE}) {
      for (const DXGI_FORMAT format : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}) {
        SCOPED_TRACE(testing::Message() << "border " << border << " clamp " << clamp << " format " << format);
        ASSERT_EQ(S_OK, crop->SetValue(D2D1_CROP_PROP_BORDER_MODE, D2D1_PROPERTY_TYPE_ENUM,
                                       reinterpret_cast<const BYTE*>(&border), sizeof border));
        ASSERT_EQ(S_OK, composite->SetValue(D2D1_ARITHMETICCOMPOSITE_PROP_CLAMP_OUTPUT, D2D1_PROPERTY_TYPE_BOOL,
                                            reinterpret_cast<const BYTE*>(&clamp), sizeof clamp));
        d2d::SetBandRowsForTesting(-1);
        const std::vector<BYTE> whole = DrawOnto(composite.Get(), format);
        ASSERT_FALSE(whole.empty());
        for (const int rows : {1, 3, 0}) {
          for (const int threads : {1, 3}) {
            d2d::SetBandRowsForTesting(rows);
            omp_set_num_threads(threads);
            EXPECT_EQ(whole, DrawOnto(composite.Get(), format)) << rows << " rows, " << threads << " threads";
          }
        }
        omp_set_num_threads(before);
      }
    }
  }
}

// A kernel reading its second input anywhere, where that input is a bitmap (another than its
// first input's, the one its first input reads through a node, or the very same), is drawn in
// bands; every byte equals the drawing over whole surfaces.
TEST_F(RendererBandsTest, TablesThatAreBitmapsAreSharedByTheBands) {
  struct Case {
    const char* name;
    From a, b;
  } cases[] = {
      {"another bitmap", From::First, From::Input1},
      {"the first node's bitmap", From::First, From::Input0},
      {"its own first input", From::Input1, From::Input1},
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ID2D1Effect> effect = TableGraph(c.a, c.b);
    ASSERT_TRUE(effect);
    d2d::SetBandRowsForTesting(-1);
    Rects().clear();
    const std::vector<BYTE> whole = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
    ASSERT_FALSE(whole.empty());
    const size_t wholeCalls = Rects().size();
    for (int rows : {1, 3, 0}) {
      for (int n : {1, 3}) {
        SCOPED_TRACE("band rows " + std::to_string(rows) + ", threads " + std::to_string(n));
        d2d::SetBandRowsForTesting(rows);
        omp_set_num_threads(n);
        Rects().clear();
        EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
        omp_set_num_threads(before);
        if (rows == 1) {
          EXPECT_GT(Rects().size(), wholeCalls + 20);
        }
        for (const D2D1_RECT_L& r : Rects()) {
          if (rows > 0) {
            EXPECT_LE(r.bottom - r.top, rows);
          }
        }
      }
    }
  }
}

// Where such a kernel's table is drawn by a node of the graph, the graph is drawn whole.
TEST_F(RendererBandsTest, ATableDrawnByANodeKeepsTheGraphWhole) {
  ComPtr<ID2D1Effect> effect = TableGraph(From::Input1, From::First);
  ASSERT_TRUE(effect);
  d2d::SetBandRowsForTesting(1);
  Rects().clear();
  const std::vector<BYTE> drawn = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)"}), RectTexts());
  d2d::SetBandRowsForTesting(-1);
  EXPECT_EQ(drawn, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
}

TEST_F(RendererBandsTest, AGraphWithAKernelOfAnyOtherReachIsDrawnWhole) {
  ComPtr<ID2D1Effect> effect = Chain(kMixShader, kMixRegionShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  d2d::SetBandRowsForTesting(1);
  const std::vector<BYTE> drawn = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)", "(0,0,37,31)"}), RectTexts());
  d2d::SetBandRowsForTesting(-1);
  EXPECT_EQ(drawn, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
}

// Where only the output node reads its inputs at its own pixel, the nodes before it run over whole
// surfaces and the output node in bands over them: every byte equals the drawing over whole
// surfaces (8- and 16-bit targets, clamped and float precision, bands of one row, of a few, beyond
// the height and the layer's own choice, one thread and several), each node before the output
// runs once over its whole request and the output node's bands cover its request once; the
// transcript is the one over whole surfaces, and a failure in a later band fails the drawing.
TEST_F(RendererBandsTest, AnOutputNodeOfSamePixelRunsInBandsOverTheWholeSurfacesBeforeIt) {
  const struct {
    DXGI_FORMAT target;
    UINT32 precision;
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM},
      {DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM},
      {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT},
  };
  const int before = omp_get_max_threads();
  for (const auto& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target) + " precision " + std::to_string(c.precision));
    // first reads anywhere; second and third (the output) at their own pixel.
    ComPtr<ID2D1Effect> effect = Chain(kMixRegionShader, kMixShader, c.precision);
    ASSERT_TRUE(effect);
    d2d::SetBandRowsForTesting(-1);
    const std::vector<BYTE> whole = DrawOnto(effect.Get(), c.target);
    ASSERT_FALSE(whole.empty());
    for (int rows : {1, 2, 7, 1000, 0}) {
      for (int n : {1, 3}) {
        SCOPED_TRACE("band rows " + std::to_string(rows) + ", threads " + std::to_string(n));
        d2d::SetBandRowsForTesting(rows);
        omp_set_num_threads(n);
        Rects().clear();
        const std::vector<BYTE> banded = DrawOnto(effect.Get(), c.target);
        omp_set_num_threads(before);
        EXPECT_EQ(whole, banded);
        const std::vector<std::string> texts = RectTexts();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)"}),
                  std::vector<std::string>(texts.begin(), texts.begin() + 2));
        LONG pixels = 0;
        for (size_t i = 2; i < Rects().size(); ++i) {
          const D2D1_RECT_L& r = Rects()[i];
          if (rows > 0) {
            EXPECT_LE(r.bottom - r.top, rows);
          }
          EXPECT_EQ(0, r.left);
          EXPECT_EQ(37, r.right);
          pixels += (r.right - r.left) * (r.bottom - r.top);
        }
        EXPECT_EQ(37 * 31, pixels);
        if (rows == 1) {
          EXPECT_EQ(2u + 31u, Rects().size());
        }
      }
    }
  }
  EXPECT_EQ(before, omp_get_max_threads());

  ComPtr<ID2D1Effect> effect = Chain(kMixRegionShader, kMixShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  std::vector<std::string> whole, banded;
  ASSERT_NO_FATAL_FAILURE(Transcripts(effect.Get(), whole, banded));
  EXPECT_EQ(whole, banded);

  // The failing kernel as second and output node: the second runs whole from row 0 and succeeds,
  // the output's bands from row 10 on fail.
  ComPtr<ID2D1Effect> failing = Chain(kMixRegionShader, kFailLowShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(failing);
  d2d::SetBandRowsForTesting(-1);
  HRESULT hr = E_FAIL;
  EXPECT_FALSE(DrawOnto(failing.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, &hr).empty());
  EXPECT_EQ(S_OK, hr);
  d2d::SetBandRowsForTesting(4);
  EXPECT_TRUE(DrawOnto(failing.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, &hr).empty());
  EXPECT_EQ(E_ABORT, hr);
}

TEST_F(RendererBandsTest, TheTranscriptNamesEachNodesWholeRequestAsOverWholeSurfaces) {
  ComPtr<ID2D1Effect> effect = Chain(kMixShader, kMixShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  std::vector<std::string> whole, banded;
  ASSERT_NO_FATAL_FAILURE(Transcripts(effect.Get(), whole, banded));
  EXPECT_EQ(whole, banded);
  std::vector<std::string> runs;
  for (const std::string& line : banded)
    if (line.rfind("Run ", 0) == 0) runs.push_back(line.substr(line.find(" (") + 1, 11));
  EXPECT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)", "(0,0,37,31)"}), runs);
}

TEST_F(RendererBandsTest, AKernelFailingOnALaterBandFailsTheDrawing) {
  ComPtr<ID2D1Effect> effect = Chain(kMixShader, kFailLowShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  d2d::SetBandRowsForTesting(4);
  HRESULT hr = S_OK;
  EXPECT_TRUE(DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, &hr).empty());
  EXPECT_EQ(E_ABORT, hr);
}

// Packed target bytes from DrawImageToRows' runs, and how often each pixel came.
struct RowsCollector {
  RowsCollector(UINT32 width, UINT32 height, UINT32 bpp)
      : width(width), bpp(bpp), bytes(size_t(width) * height * bpp, 0xA5), counts(size_t(width) * height, 0) {}
  d2d::TargetRowSink Sink() {
    return [this](UINT32 y, UINT32 x, UINT32 count, const BYTE* pixels) {
      std::lock_guard<std::mutex> guard(lock);
      std::memcpy(bytes.data() + (size_t(y) * width + x) * bpp, pixels, size_t(count) * bpp);
      for (UINT32 i = 0; i < count; ++i) ++counts[size_t(y) * width + x + i];
    };
  }
  // A place for the odd rows in a buffer of their own (one byte off 16-byte alignment, so that
  // the stores past the caches have a head and a tail), none for the even ones.
  d2d::TargetRowPlace Place() {
    placed.assign(bytes.size() + 1, 0x5A);
    return [this](UINT32 y) -> BYTE* { return y % 2 ? placed.data() + 1 + size_t(y) * width * bpp : nullptr; };
  }
  // The odd rows taken from the places into bytes, each counted once more.
  void TakePlacedRows() {
    for (size_t y = 1; y < counts.size() / width; y += 2) {
      std::memcpy(bytes.data() + y * width * bpp, placed.data() + 1 + y * width * bpp, size_t(width) * bpp);
      for (UINT32 x = 0; x < width; ++x) ++counts[y * width + x];
    }
  }
  UINT32 width, bpp;
  std::vector<BYTE> bytes, placed;
  std::vector<int> counts;
  std::mutex lock;
};

TEST_F(RendererBandsTest, RowsDrawnOntoATransparentTargetAreTheBytesTheTargetWouldHold) {
  struct Case {
    DXGI_FORMAT target;
    UINT32 bpp;
    UINT32 precision;
    bool overflow;  // the first node's constants push colour and alpha to infinity and NaN
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_BUFFER_PRECISION_8BPC_UNORM, false},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, D2D1_BUFFER_PRECISION_8BPC_UNORM, false},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_BUFFER_PRECISION_16BPC_UNORM, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_BUFFER_PRECISION_32BPC_FLOAT, false},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_BUFFER_PRECISION_32BPC_FLOAT, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_BUFFER_PRECISION_32BPC_FLOAT, true},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_BUFFER_PRECISION_32BPC_FLOAT, true},
  };
  // 41 x 35: the effect's 37 x 31 leaves blank columns and rows.
  const UINT32 w = 41, h = 35;
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    // Same-pixel kernels only (drawn in bands) and one of another reach (drawn whole).
    for (const bool banded : {true, false}) {
      SCOPED_TRACE(testing::Message() << "target " << c.target << " precision " << c.precision << " overflow "
                                      << c.overflow << (banded ? " banded" : " whole"));
      ComPtr<ID2D1Effect> effect = Chain(kMixShader, banded ? kMixShader : kMixRegionShader, c.precision);
      ASSERT_TRUE(effect);
      if (c.overflow) {
        const std::vector<BYTE> huge = Floats({3.0e38f, 0.0f, 0.0f});
        ASSERT_EQ(S_OK, first_->info->SetPixelShaderConstantBuffer(huge.data(), UINT32(huge.size())));
      }
      ComPtr<ID2D1Image> image;
      effect->GetOutput(image.GetAddressOf());
      // What the target holds after DrawImage over a clear to transparent.
      ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, c.target, D2D1_BITMAP_OPTIONS_TARGET);
      ASSERT_TRUE(target);
      layer_.dc->SetTarget(target.Get());
      layer_.dc->BeginDraw();
      layer_.dc->Clear(nullptr);
      layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                           D2D1_COMPOSITE_MODE_SOURCE_OVER);
      ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
      layer_.dc->SetTarget(nullptr);
      const std::vector<BYTE> expected = ReadBack(layer_.dc.Get(), target.Get());
      ASSERT_EQ(size_t(w) * h * c.bpp, expected.size());
      for (const int rows : {1, 3, 0}) {
        for (const int threads : {1, 3}) {
          SCOPED_TRACE(testing::Message() << rows << " band rows, " << threads << " threads");
          d2d::SetBandRowsForTesting(rows);
          omp_set_num_threads(threads);
          ComPtr<ID2D1Bitmap1> other = MakeBitmap(layer_.dc.Get(), w, h, c.target, D2D1_BITMAP_OPTIONS_TARGET);
          ASSERT_TRUE(other);
          RowsCollector collected(w, h, c.bpp);
          layer_.dc->SetTarget(other.Get());
          layer_.dc->BeginDraw();
          layer_.dc->Clear(nullptr);
          EXPECT_EQ(S_OK, d2d::DrawImageToRows(layer_.dc.Get(), image.Get(), collected.Sink()));
          EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
          layer_.dc->SetTarget(nullptr);
          omp_set_num_threads(before);
          EXPECT_EQ(expected, collected.bytes);
          EXPECT_EQ(std::vector<int>(size_t(w) * h, 1), collected.counts);
          EXPECT_EQ(std::vector<BYTE>(expected.size(), 0), ReadBack(layer_.dc.Get(), other.Get()));
        }
      }
      d2d::SetBandRowsForTesting(0);
    }
  }
}

TEST_F(RendererBandsTest, RowsAreDrawnIntoTheTargetWhereTheyCannotBeHandedOn) {
  ComPtr<ID2D1Effect> effect = Chain(kMixShader, kMixShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  ComPtr<ID2D1Image> image;
  effect->GetOutput(image.GetAddressOf());
  const UINT32 w = 41, h = 35;
  const std::vector<BYTE> under = Pixels<BYTE>(w, h, 5);
  // The bytes DrawImage leaves on a target made with the given bytes (none: transparent), after a
  // clear to transparent when asked.
  auto drawImage = [&](const std::vector<BYTE>* content, bool clear) {
    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM,
                                             D2D1_BITMAP_OPTIONS_TARGET, content ? content->data() : nullptr, w * 4);
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    if (clear) layer_.dc->Clear(nullptr);
    layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
    return ReadBack(layer_.dc.Get(), target.Get());
  };
  // The same through DrawImageToRows, which must answer S_FALSE and hand nothing on.
  auto drawRows = [&](const std::vector<BYTE>* content, bool clear) {
    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM,
                                             D2D1_BITMAP_OPTIONS_TARGET, content ? content->data() : nullptr, w * 4);
    RowsCollector collected(w, h, 4);
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    if (clear) layer_.dc->Clear(nullptr);
    EXPECT_EQ(S_FALSE, d2d::DrawImageToRows(layer_.dc.Get(), image.Get(), collected.Sink()));
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
    EXPECT_EQ(std::vector<int>(size_t(w) * h, 0), collected.counts);
    return ReadBack(layer_.dc.Get(), target.Get());
  };
  // A target holding pixels: they are composed with.
  const std::vector<BYTE> over = drawImage(&under, false);
  EXPECT_NE(drawImage(nullptr, true), over);
  EXPECT_EQ(over, drawRows(&under, false));
  // The recorder on, or the seam off: drawn as DrawImage draws.
  const std::vector<BYTE> cleared = drawImage(nullptr, true);
  d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
  ASSERT_NE(nullptr, recorder);
  recorder->Start(false);
  EXPECT_EQ(cleared, drawRows(nullptr, true));
  recorder->Stop();
  d2d::SetRowsOnlyDrawingForTesting(false);
  EXPECT_EQ(cleared, drawRows(nullptr, true));
  d2d::SetRowsOnlyDrawingForTesting(true);
  // Outside BeginDraw nothing is handed on.
  RowsCollector collected(w, h, 4);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  layer_.dc->SetTarget(target.Get());
  EXPECT_EQ(S_FALSE, d2d::DrawImageToRows(layer_.dc.Get(), image.Get(), collected.Sink()));
  layer_.dc->SetTarget(nullptr);
  EXPECT_EQ(std::vector<int>(size_t(w) * h, 0), collected.counts);
}

TEST_F(RendererBandsTest, AFailingBandFailsTheRowsDrawing) {
  ComPtr<ID2D1Effect> effect = Chain(kMixShader, kFailLowShader, D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  ComPtr<ID2D1Image> image;
  effect->GetOutput(image.GetAddressOf());
  d2d::SetBandRowsForTesting(4);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 41, 35, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  RowsCollector collected(41, 35, 4);
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  layer_.dc->Clear(nullptr);
  EXPECT_EQ(E_ABORT, d2d::DrawImageToRows(layer_.dc.Get(), image.Get(), collected.Sink()));
  EXPECT_EQ(E_ABORT, layer_.dc->EndDraw(nullptr, nullptr));
  layer_.dc->SetTarget(nullptr);
}

// An effect of one channel kernel (shader) over an 8-bit bitmap; its output covers the bitmap.
struct ChannelGraph {
  ComPtr<ID2D1Effect> effect;
  ComPtr<ProbeTransform> node;
};

ChannelGraph MakeChannelGraph(Layer& layer, const GUID& shader, UINT32 precision, ID2D1Bitmap1* input) {
  ChannelGraph g;
  g.node = d2d::Adopt(new ProbeTransform("channel", 1, shader));
  g.node->constants = Floats({1.25f, 0.375f});
  ProbeBehaviour b;
  ProbeTransform* node = g.node.Get();
  b.initialize = [node, shader](ID2D1EffectContext* ctx, ID2D1TransformGraph* graph) {
    ctx->LoadPixelShader(shader, kTag, sizeof kTag);
    return graph->SetSingleTransformNode(node);
  };
  ProbeEffect::Next() = b;
  EXPECT_EQ(S_OK, layer.dc->CreateEffect(ProbeClsid(60), g.effect.GetAddressOf()));
  if (!g.effect) return g;
  EXPECT_EQ(S_OK, g.effect->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                     reinterpret_cast<const BYTE*>(&precision), 4));
  g.effect->SetInput(0, input, TRUE);
  return g;
}

// The rows DrawImageToRows hands on for the image over a transparent target of the format, through
// finish when given.
// With places, the odd rows are stored in places of the caller's.
std::vector<BYTE> DrawRows(Layer& layer, ID2D1Image* image, UINT32 w, UINT32 h, DXGI_FORMAT format, HRESULT* result,
                           std::vector<int>* counts = nullptr, const d2d::TargetRowFinish* finish = nullptr,
                           bool places = false) {
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET);
  EXPECT_TRUE(target);
  if (!target) return {};
  RowsCollector collected(w, h, 4);
  layer.dc->SetTarget(target.Get());
  layer.dc->BeginDraw();
  layer.dc->Clear(nullptr);
  const d2d::TargetRowPlace place = places ? collected.Place() : d2d::TargetRowPlace();
  *result = d2d::DrawImageToRows(layer.dc.Get(), image, collected.Sink(), finish, places ? &place : nullptr);
  if (places) collected.TakePlacedRows();
  layer.dc->EndDraw(nullptr, nullptr);
  layer.dc->SetTarget(nullptr);
  EXPECT_EQ(std::vector<BYTE>(size_t(w) * h * 4, 0), ReadBack(layer.dc.Get(), target.Get()));
  if (counts) *counts = collected.counts;
  return collected.bytes;
}

// Pixels of the generator with every pair of colour and alpha byte (colour above alpha too) in
// the first 65,536, the three channels apart.
std::vector<BYTE> EveryPairPixels(UINT32 w, UINT32 h, uint32_t seed) {
  std::vector<BYTE> px = Pixels<BYTE>(w, h, seed);
  for (UINT32 i = 0; i < 65536; ++i) {
    BYTE* p = &px[size_t(i) * 4];
    p[0] = BYTE(i);
    p[1] = BYTE(i * 7 + 3);
    p[2] = BYTE(255 - i);
    p[3] = BYTE(i >> 8);
  }
  return px;
}

// A bitmap of px (w x h, w x 4 bytes a row) whose rows 300-302 are never written (they read as
// zero bytes).
ComPtr<ID2D1Bitmap1> BitmapWithUnwrittenRows(Layer& layer, UINT32 w, UINT32 h, DXGI_FORMAT format,
                                             const std::vector<BYTE>& px,
                                             D2D1_ALPHA_MODE alpha = D2D1_ALPHA_MODE_PREMULTIPLIED) {
  ComPtr<ID2D1Bitmap1> input = MakeBitmap(layer.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0, alpha);
  EXPECT_TRUE(input);
  if (!input) return input;
  const D2D1_RECT_U top{0, 0, w, 300}, bottom{0, 303, w, h};
  EXPECT_EQ(S_OK, input->CopyFromMemory(&top, px.data(), w * 4));
  EXPECT_EQ(S_OK, input->CopyFromMemory(&bottom, px.data() + size_t(303) * w * 4, w * 4));
  return input;
}

// What drawing the one-node graph of shader over a B8G8R8A8 bitmap of px (sw x sh) into rows of
// a w x h target answers.
HRESULT DrawOneNode(Layer& layer, const GUID& shader, const std::vector<BYTE>& px, UINT32 sw, UINT32 sh, UINT32 w,
                    UINT32 h) {
  ComPtr<ID2D1Bitmap1> input =
      MakeBitmap(layer.dc.Get(), sw, sh, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), sw * 4);
  ChannelGraph g = MakeChannelGraph(layer, shader, D2D1_BUFFER_PRECISION_8BPC_UNORM, input.Get());
  if (!g.effect) return E_UNEXPECTED;
  ComPtr<ID2D1Image> image;
  g.effect->GetOutput(image.GetAddressOf());
  HRESULT hr = S_OK;
  DrawRows(layer, image.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, &hr);
  return hr;
}

TEST_F(RendererBandsTest, AChannelKernelOverAnEightBitBitmapGivesTheBytesOfTheBands) {
  // Every pair of colour and alpha byte (colour above alpha too) in the first 256 rows, the
  // three channels apart; then pixels of the generator; rows 300-302 never written (they read as
  // zero bytes). A 300 x 310 source on a 303 x 312 target leaves blank columns and rows.
  const UINT32 sw = 300, sh = 310, w = 303, h = 312;
  const std::vector<BYTE> px = EveryPairPixels(sw, sh, 29);
  struct Case {
    DXGI_FORMAT source, target;
    UINT32 precision;
    bool tables;  // whether the pairs can be looked up
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " target " << c.target << " precision "
                                    << c.precision);
    ComPtr<ID2D1Bitmap1> input = BitmapWithUnwrittenRows(layer_, sw, sh, c.source, px);
    ASSERT_TRUE(input);
    ChannelGraph g = MakeChannelGraph(layer_, kChannelShader, c.precision, input.Get());
    ASSERT_TRUE(g.effect);
    ComPtr<ID2D1Image> image;
    g.effect->GetOutput(image.GetAddressOf());
    HRESULT hr = E_FAIL;
    d2d::SetChannelDrawingForTesting(false);
    const std::vector<BYTE> banded = DrawRows(layer_, image.Get(), w, h, c.target, &hr);
    d2d::SetChannelDrawingForTesting(true);
    ASSERT_EQ(S_OK, hr);
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      Rects().clear();
      std::vector<int> counts;
      const std::vector<BYTE> looked = DrawRows(layer_, image.Get(), w, h, c.target, &hr, &counts);
      omp_set_num_threads(before);
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(banded, looked);
      EXPECT_EQ(std::vector<int>(size_t(w) * h, 1), counts);
      // Looked up: the kernel ran once, over the pairs alone.
      if (c.tables)
        EXPECT_EQ(RectTexts(), std::vector<std::string>{"(0,0,256,256)"});
      else
        EXPECT_NE(RectTexts(), std::vector<std::string>{"(0,0,256,256)"});
      // A finishing step of the caller's (each byte turned by its place in the pixel and the
      // pixel's alpha byte) is applied to every pixel handed on, blank ones included, looked up
      // or drawn in bands.
      const d2d::TargetRowFinish finish = [](const BYTE* in, BYTE* out, UINT32 count) {
        for (UINT32 i = 0; i < count; ++i) {
          const BYTE a = in[i * 4 + 3];
          for (int k = 0; k < 4; ++k) out[i * 4 + k] = BYTE(in[i * 4 + k] * (k + 3) + a + 1);
        }
      };
      std::vector<BYTE> finishedBytes(banded.size());
      finish(banded.data(), finishedBytes.data(), UINT32(banded.size() / 4));
      EXPECT_EQ(finishedBytes, DrawRows(layer_, image.Get(), w, h, c.target, &hr, nullptr, &finish));
      EXPECT_EQ(S_OK, hr);
      d2d::SetChannelDrawingForTesting(false);
      EXPECT_EQ(finishedBytes, DrawRows(layer_, image.Get(), w, h, c.target, &hr, nullptr, &finish));
      d2d::SetChannelDrawingForTesting(true);
      EXPECT_EQ(S_OK, hr);
    }
  }
  // The rows given places go there, every other row to the sink, looked up and drawn in bands.
  for (const bool channels : {true, false}) {
    SCOPED_TRACE(channels ? "looked up, in places" : "in bands, in places");
    ComPtr<ID2D1Bitmap1> input = MakeBitmap(layer_.dc.Get(), sw, sh, DXGI_FORMAT_B8G8R8A8_UNORM,
                                            D2D1_BITMAP_OPTIONS_NONE, px.data(), sw * 4);
    ChannelGraph g = MakeChannelGraph(layer_, kChannelShader, D2D1_BUFFER_PRECISION_8BPC_UNORM, input.Get());
    ASSERT_TRUE(g.effect);
    ComPtr<ID2D1Image> image;
    g.effect->GetOutput(image.GetAddressOf());
    HRESULT hr = E_FAIL;
    d2d::SetChannelDrawingForTesting(false);
    const std::vector<BYTE> banded = DrawRows(layer_, image.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, &hr);
    ASSERT_EQ(S_OK, hr);
    d2d::SetChannelDrawingForTesting(channels);
    std::vector<int> counts;
    const std::vector<BYTE> placed =
        DrawRows(layer_, image.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, &hr, &counts, nullptr, true);
    d2d::SetChannelDrawingForTesting(true);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(banded, placed);
    EXPECT_EQ(std::vector<int>(size_t(w) * h, 1), counts);
  }
  // A kernel that fails fails the drawing.
  EXPECT_EQ(E_ABORT, DrawOneNode(layer_, kChannelFailShader, px, sw, sh, w, h));
}


// Over a bitmap written whole by runs, whose census of bytes is known, only the pairs of colour
// and alpha it can hold go through the kernel: the alphas from its least to its greatest, colour
// up to alpha where none lies above it; the bytes are still those of the drawing in
// bands, for opaque, partly transparent and transparent pixels, colour above alpha, odd widths, a
// finishing step, 1 and 3 threads, and a bitmap written again after the census (which forgets it).
TEST_F(RendererBandsTest, AChannelKernelOverABitmapOfKnownBytesWorksOutOnlyThePairsItHolds) {
  const UINT32 sw = 261, sh = 9, w = 263, h = 10;
  struct Case {
    const char* name;
    std::function<void(BYTE*, size_t)> paint;  // pixel i's B, G, R, A bytes
    bool rewrite;                              // one pixel copied in afterwards
  } cases[] = {
      {"opaque", [](BYTE* p, size_t i) { p[0] = BYTE(i), p[1] = BYTE(i * 3 + 1), p[2] = BYTE(i * 7 + 2), p[3] = 255; },
       false},
      {"premultiplied, every alpha",
       [](BYTE* p, size_t i) {
         const uint32_t a = (i * 29) % 256;
         p[0] = BYTE(i % (a + 1)), p[1] = BYTE((i * 5) % (a + 1)), p[2] = BYTE(a), p[3] = BYTE(a);
       },
       false},
      {"premultiplied, alphas 0 and 17-18",
       [](BYTE* p, size_t i) {
         const uint32_t a = i % 3 == 0 ? 0 : 16 + i % 3;
         p[0] = BYTE(i % (a + 1)), p[1] = BYTE(a), p[2] = BYTE((i / 3) % (a + 1)), p[3] = BYTE(a);
       },
       false},
      {"colour above alpha, alphas 40-60",
       [](BYTE* p, size_t i) { p[0] = BYTE(i * 11), p[1] = BYTE(i), p[2] = BYTE(255 - i), p[3] = BYTE(40 + i % 21); },
       false},
      {"opaque, then one pixel of colour above alpha",
       [](BYTE* p, size_t i) { p[0] = BYTE(i), p[1] = BYTE(i * 3 + 1), p[2] = BYTE(i * 7 + 2), p[3] = 255; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> px(size_t(sw) * sh * 4);
    for (size_t i = 0; i < size_t(sw) * sh; ++i) c.paint(&px[i * 4], i);
    ComPtr<ID2D1Bitmap1> input = MakeBitmap(layer_.dc.Get(), sw, sh, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
    ASSERT_TRUE(input);
    ASSERT_EQ(S_OK, d2d::WriteBitmapRuns(input.Get(), [&](UINT32 y, UINT32 x, UINT32 count, BYTE* to) {
                std::memcpy(to, &px[(size_t(y) * sw + x) * 4], size_t(count) * 4);
              }));
    if (c.rewrite) {
      const BYTE odd[4] = {200, 10, 30, 17};
      const D2D1_RECT_U at{5, 7, 6, 8};
      ASSERT_EQ(S_OK, input->CopyFromMemory(&at, odd, 4));
      std::memcpy(&px[(size_t(7) * sw + 5) * 4], odd, 4);
    }
    // The pairs expected, from the pixels' bytes.
    uint32_t least = 255, greatest = 0;
    bool within = true;
    for (size_t i = 0; i < px.size(); i += 4) {
      least = std::min<uint32_t>(least, px[i + 3]);
      greatest = std::max<uint32_t>(greatest, px[i + 3]);
      within = within && px[i] <= px[i + 3] && px[i + 1] <= px[i + 3] && px[i + 2] <= px[i + 3];
    }
    size_t pairs = 0;
    for (uint32_t a = least; a <= greatest; ++a) pairs += within ? a + 1 : 256;
    if (c.rewrite) pairs = 65536;
    const std::string pairRect = "(0,0,256," + std::to_string((pairs + 255) / 256) + ")";
    ChannelGraph g = MakeChannelGraph(layer_, kChannelShader, D2D1_BUFFER_PRECISION_8BPC_UNORM, input.Get());
    ASSERT_TRUE(g.effect);
    ComPtr<ID2D1Image> image;
    g.effect->GetOutput(image.GetAddressOf());
    const d2d::TargetRowFinish finish = [](const BYTE* in, BYTE* out, UINT32 count) {
      for (UINT32 i = 0; i < count; ++i) {
        const BYTE a = in[i * 4 + 3];
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = BYTE(in[i * 4 + k] * (k + 5) + a);
      }
    };
    for (const d2d::TargetRowFinish* f : {static_cast<const d2d::TargetRowFinish*>(nullptr), &finish}) {
      HRESULT hr = E_FAIL;
      d2d::SetChannelDrawingForTesting(false);
      const std::vector<BYTE> banded = DrawRows(layer_, image.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, &hr, nullptr, f);
      d2d::SetChannelDrawingForTesting(true);
      ASSERT_EQ(S_OK, hr);
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads" << (f ? ", finished" : ""));
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        Rects().clear();
        std::vector<int> counts;
        const std::vector<BYTE> looked = DrawRows(layer_, image.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, &hr, &counts, f);
        omp_set_num_threads(before);
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(banded, looked);
        EXPECT_EQ(std::vector<int>(size_t(w) * h, 1), counts);
        EXPECT_EQ(RectTexts(), std::vector<std::string>{pairRect});
      }
    }
  }
}

// A same-pixel kernel with an 8-bit form over a premultiplied B8G8R8A8 bitmap, drawn into a
// B8G8R8A8 target at a clamping precision, runs that form on the bitmap's bytes: the bytes are
// those of the drawing in bands (odd widths, blank columns and rows, rows that hold no bytes,
// opaque, partly transparent and transparent pixels and colour above alpha, a finishing step,
// places for rows, 1 and 3 threads), and the form made every pixel of the request. Any other
// source, target or precision keeps the bands; a failing form fails the drawing.
TEST_F(RendererBandsTest, ASamePixelKernelWithAnEightBitFormDrawsFromTheBitmapsBytes) {
  ASSERT_TRUE(g_bytePixel);
  const UINT32 sw = 301, sh = 310, w = 305, h = 312;
  std::vector<BYTE> px = EveryPairPixels(sw, sh, 41);
  for (size_t i = size_t(256) * sw * 4; i < size_t(270) * sw * 4; i += 4) px[i + 3] = 255;  // opaque rows
  for (size_t i = size_t(270) * sw * 4; i < size_t(280) * sw * 4; ++i) px[i] = 0;            // transparent
  const d2d::TargetRowFinish finish = [](const BYTE* in, BYTE* out, UINT32 count) {
    for (UINT32 i = 0; i < count; ++i) {
      const BYTE a = in[i * 4 + 3];
      for (int k = 0; k < 4; ++k) out[i * 4 + k] = BYTE(in[i * 4 + k] * (k + 3) + a + 1);
    }
  };
  struct Case {
    DXGI_FORMAT source, target;
    UINT32 precision;
    D2D1_ALPHA_MODE alpha;
    bool bytes;  // whether the 8-bit form draws it
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM,
       D2D1_ALPHA_MODE_PREMULTIPLIED, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM,
       D2D1_ALPHA_MODE_PREMULTIPLIED, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT,
       D2D1_ALPHA_MODE_PREMULTIPLIED, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM,
       D2D1_ALPHA_MODE_IGNORE, false},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM,
       D2D1_ALPHA_MODE_PREMULTIPLIED, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM,
       D2D1_ALPHA_MODE_PREMULTIPLIED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " target " << c.target << " precision "
                                    << c.precision << " alpha mode " << c.alpha);
    ComPtr<ID2D1Bitmap1> input = BitmapWithUnwrittenRows(layer_, sw, sh, c.source, px, c.alpha);
    ASSERT_TRUE(input);
    ChannelGraph g = MakeChannelGraph(layer_, kBytePixelShader, c.precision, input.Get());
    ASSERT_TRUE(g.effect);
    ComPtr<ID2D1Image> image;
    g.effect->GetOutput(image.GetAddressOf());
    for (const d2d::TargetRowFinish* f : {static_cast<const d2d::TargetRowFinish*>(nullptr), &finish}) {
      HRESULT hr = E_FAIL;
      d2d::SetByteRowDrawingForTesting(false);
      g_bytePixels = 0;
      const std::vector<BYTE> banded = DrawRows(layer_, image.Get(), w, h, c.target, &hr, nullptr, f);
      d2d::SetByteRowDrawingForTesting(true);
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(0u, g_bytePixels.load());
      for (const int threads : {1, 3}) {
        for (const bool places : {false, true}) {
          SCOPED_TRACE(testing::Message() << threads << " threads" << (f ? ", finished" : "")
                                          << (places ? ", in places" : ""));
          const int before = omp_get_max_threads();
          omp_set_num_threads(threads);
          g_bytePixels = 0;
          std::vector<int> counts;
          const std::vector<BYTE> drawn =
              DrawRows(layer_, image.Get(), w, h, c.target, &hr, &counts, f, places && c.target == DXGI_FORMAT_B8G8R8A8_UNORM);
          omp_set_num_threads(before);
          ASSERT_EQ(S_OK, hr);
          EXPECT_EQ(banded, drawn);
          EXPECT_EQ(std::vector<int>(size_t(w) * h, 1), counts);
          EXPECT_EQ(c.bytes ? size_t(sw) * sh : 0u, g_bytePixels.load());
        }
      }
    }
  }
  // A form that fails fails the drawing (which its float kernel alone does not).
  EXPECT_EQ(E_ABORT, DrawOneNode(layer_, kBytePixelFailShader, px, sw, sh, w, h));
  d2d::SetByteRowDrawingForTesting(false);
  EXPECT_EQ(S_OK, DrawOneNode(layer_, kBytePixelFailShader, px, sw, sh, w, h));
  d2d::SetByteRowDrawingForTesting(true);
}

}  // namespace
