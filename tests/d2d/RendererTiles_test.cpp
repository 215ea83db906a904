// Drawing in tiles: every byte of the target equals the drawing as one tile (nodes reading
// around their pixels, two inputs of different bounds, a node read twice, translucent pixels on
// a translucent target, clamping and float precision, 8- and 16-bit targets, tiles of rows and of
// columns, one and several threads); the nodes that the tiles share are computed once (a node
// every tile reads whole, a small branch, a compute node's input) and the others per tile, never
// taller than the tile needs; the transcript, a kernel's failure on a later tile, the tile size of
// the rendering controls, the heap a large drawing holds and the thread count outside the draw.
// The kernels' 8-bit forms and the byte pairs of channel kernels write the bytes of the float
// tiles.
#include "d2d/support/LayerFixture.h"

#include "core/support/HeapProbe.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Renderer.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>

using namespace d2dtest;

namespace {

const BYTE kTag[] = "tag";

std::mutex g_callsLock;
// The rectangles the kernels were called with, each with its kernel's name, in call order.
std::vector<std::pair<std::string, D2D1_RECT_L>>& KernelCalls() {
  static std::vector<std::pair<std::string, D2D1_RECT_L>> calls;
  return calls;
}

void Note(const char* kernel, const D2D1_RECT_L& rect) {
  std::lock_guard<std::mutex> guard(g_callsLock);
  KernelCalls().emplace_back(kernel, rect);
}

// Expects the calls to cover the rectangle once: together all of it, no pixel twice.
void ExpectCoveredOnce(const std::vector<D2D1_RECT_L>& calls, const D2D1_RECT_L& rect) {
  D2D1_RECT_L all{0, 0, 0, 0};
  LONG pixels = 0;
  for (const D2D1_RECT_L& r : calls) {
    all = d2d::Union(all, r);
    pixels += (r.right - r.left) * (r.bottom - r.top);
  }
  EXPECT_EQ(RectText(rect), RectText(all));
  EXPECT_EQ((rect.right - rect.left) * (rect.bottom - rect.top), pixels);
}

// The rectangles of one kernel's calls.
std::vector<D2D1_RECT_L> CallsOf(const std::string& kernel) {
  std::vector<D2D1_RECT_L> out;
  for (const auto& call : KernelCalls())
    if (call.first == kernel) out.push_back(call.second);
  return out;
}

// out = a·mean of input 0 over the (2m + 1)² pixels around (x, y) + b·input 1 at (x, y) +
// c·(x + 2y) / 64 on every channel, constants (m, a, b, c): values leave [0, 1] for the clamp to
// matter, and depend on the pixel's own coordinates. Its transform asks for m more on every side.
const GUID kBoxShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
// The same kernel under another name (for the calls of one node of a graph).
const GUID kOtherBoxShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
// The box kernel failing on any call whose rectangle starts below row 10.
const GUID kFailLowShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};

HRESULT Box(const d2d::KernelCall& call, const char* name) {
  float k[4];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  Note(name, call.outputRect);
  const LONG m = LONG(k[0]);
  const float area = float((2 * m + 1) * (2 * m + 1));
  const D2D1_RECT_L r = call.outputRect;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (LONG j = -m; j <= m; ++j)
        for (LONG i = -m; i <= m; ++i) {
          const d2d::Pixel p = call.inputs[0].Get(x + i, y + j);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      const d2d::Pixel q = call.inputs.size() > 1 ? call.inputs[1].Get(x, y) : d2d::Pixel{};
      const float second[4] = {q.r, q.g, q.b, q.a};
      const float ramp = k[3] * float(x + 2 * y) / 64.0f;
      float* o = call.output->At(x, y);
      for (int c = 0; c < 4; ++c) o[c] = k[1] * sum[c] / area + k[2] * second[c] + ramp;
    }
  return S_OK;
}

HRESULT BoxKernel(const d2d::KernelCall& call) { return Box(call, "box"); }
HRESULT OtherBoxKernel(const d2d::KernelCall& call) { return Box(call, "other"); }
HRESULT FailLowKernel(const d2d::KernelCall& call) { return call.outputRect.top >= 10 ? E_ABORT : Box(call, "fail"); }

const d2d::KernelRegistrar g_box(kBoxShader, d2d::KernelKind::Pixel, &BoxKernel);
const d2d::KernelRegistrar g_otherBox(kOtherBoxShader, d2d::KernelKind::Pixel, &OtherBoxKernel);
const d2d::KernelRegistrar g_failLow(kFailLowShader, d2d::KernelKind::Pixel, &FailLowKernel);

// out = a·in0 + b·in1 read at a place far from (x, y) that depends on it, + c: a kernel reading
// its second input as a table (its transform asks for all of it).
const GUID kTableShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

HRESULT TableKernel(const d2d::KernelCall& call) {
  float k[4];
  if (!call.constants.Read(k) || call.inputs.size() != 2) return E_INVALIDARG;
  Note("table", call.outputRect);
  const D2D1_RECT_L r = call.outputRect, b = call.inputs[1].bounds;
  const LONG w = std::max<LONG>(1, b.right - b.left), h = std::max<LONG>(1, b.bottom - b.top);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      const d2d::Pixel p = call.inputs[0].Get(x, y);
      const LONG u = ((x * 7 + y * 3) % w + w) % w, v = ((x * 5 + y * 11 + 13) % h + h) % h;
      const d2d::Pixel q = call.inputs[1].Get(b.left + u, b.top + v);
      float* o = call.output->At(x, y);
      o[0] = k[1] * p.r + k[2] * q.r + k[3];
      o[1] = k[1] * p.g + k[2] * q.b + k[3];
      o[2] = k[1] * p.b + k[2] * q.g + k[3];
      o[3] = k[1] * p.a + k[2] * q.a;
    }
  return S_OK;
}

const d2d::KernelRegistrar g_table(kTableShader, d2d::KernelKind::Pixel, &TableKernel,
                                   d2d::KernelReach::SamePixelWithTables);

// out = the mean of input 0 over the 5 x 5 pixels around (x, y), those outside the node's rectangle
// of the whole draw counting as transparent, + b·input 1 at (x, y), constants (a, b): a kernel
// registered to read 2 pixels past what its transform asks for (it asks for the output rectangle).
const GUID kReachShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x09}};

std::vector<D2D1_RECT_L> g_reachDrawRects;

HRESULT ReachKernel(const d2d::KernelCall& call) {
  float k[2];
  if (!call.constants.Read(k) || call.inputs.size() != 2) return E_INVALIDARG;
  Note("reach", call.outputRect);
  {
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_reachDrawRects.push_back(call.drawRect);
  }
  const D2D1_RECT_L r = call.outputRect, d = call.drawRect;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (LONG j = y - 2; j <= y + 2; ++j)
        for (LONG i = x - 2; i <= x + 2; ++i) {
          if (i < d.left || i >= d.right || j < d.top || j >= d.bottom) continue;
          const d2d::Pixel p = call.inputs[0].Get(i, j);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      const d2d::Pixel q = call.inputs[1].Get(x, y);
      const float second[4] = {q.r, q.g, q.b, q.a};
      float* o = call.output->At(x, y);
      for (int c = 0; c < 4; ++c) o[c] = k[0] * sum[c] / 25.0f + k[1] * second[c];
    }
  return S_OK;
}

const d2d::KernelRegistrar g_reach(kReachShader, d2d::KernelKind::Pixel, &ReachKernel, d2d::KernelReach::Region, 2);

// The shader of the kernel of one channel at a time (ChannelKernel, below).
const GUID kChannelShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05}};

// The box kernel with no margin, registered as reading its inputs at its own pixel.
const GUID kPixelBoxShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x0a}};
HRESULT PixelBoxKernel(const d2d::KernelCall& call) { return Box(call, "pixelbox"); }
const d2d::KernelRegistrar g_pixelBox(kPixelBoxShader, d2d::KernelKind::Pixel, &PixelBoxKernel,
                                      d2d::KernelReach::SamePixel);

// A transform of the box kernels: asks for margin more on every side of every input, or for the
// whole of input 1 (a table) when table is set.
class BoxTransform final : public ID2D1DrawTransform {
 public:
  BoxTransform(UINT32 inputs, GUID shader, LONG margin, std::vector<float> constants, bool table = false)
      : inputs_(inputs), shader_(shader), margin_(margin), constants_(std::move(constants)), table_(table) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformNode) || riid == __uuidof(ID2D1Transform) ||
        riid == __uuidof(ID2D1DrawTransform)) {
      *out = static_cast<ID2D1DrawTransform*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return inputs_; }
  HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* out, D2D1_RECT_L* in,
                                                      UINT32 count) const override {
    for (UINT32 k = 0; k < count; ++k)
      in[k] = table_ && k == 1 ? bounds_[1]
                               : D2D1_RECT_L{out->left - margin_, out->top - margin_, out->right + margin_,
                                             out->bottom + margin_};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* in, const D2D1_RECT_L*, UINT32 count,
                                                      D2D1_RECT_L* out, D2D1_RECT_L* opaque) override {
    for (UINT32 k = 0; k < count && k < 2; ++k) bounds_[k] = in[k];
    *out = in[0];
    if (!table_)
      for (UINT32 k = 1; k < count; ++k)
        *out = D2D1_RECT_L{std::min(out->left, in[k].left), std::min(out->top, in[k].top),
                           std::max(out->right, in[k].right), std::max(out->bottom, in[k].bottom)};
    *opaque = D2D1_RECT_L{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* out) const override {
    *out = D2D1_RECT_L{LONG_MIN / 2, LONG_MIN / 2, LONG_MAX / 2, LONG_MAX / 2};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDrawInfo(ID2D1DrawInfo* info) override {
    HRESULT hr = info->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(constants_.data()),
                                                    UINT32(constants_.size() * sizeof(float)));
    return SUCCEEDED(hr) ? info->SetPixelShader(shader_) : hr;
  }

 private:
  UINT32 inputs_;
  GUID shader_;
  LONG margin_;
  std::vector<float> constants_;
  bool table_;
  D2D1_RECT_L bounds_[2]{};
  ULONG refs_ = 1;
};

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

constexpr LONG kOneTile = d2d::TilingForTesting::kWholeDrawing;

class RendererTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(61), 2));
    KernelCalls().clear();
  }

  // An effect of the probe whose graph is made by build from its nodes, with the precision.
  ComPtr<ID2D1Effect> Graph(const std::vector<ComPtr<BoxTransform>>& nodes,
                            std::function<HRESULT(ID2D1TransformGraph*)> build, UINT32 precision) {
    nodes_ = nodes;
    ProbeBehaviour b;
    b.initialize = [build](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
      for (const GUID& shader : {kBoxShader, kOtherBoxShader, kFailLowShader, kTableShader, kReachShader, kChannelShader,
                                 kPixelBoxShader})
        ctx->LoadPixelShader(shader, kTag, sizeof kTag);
      return build(g);
    };
    ProbeEffect::Next() = b;
    ComPtr<ID2D1Effect> effect;
    EXPECT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(61), effect.GetAddressOf()));
    if (!effect) return effect;
    EXPECT_EQ(S_OK, effect->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                     reinterpret_cast<const BYTE*>(&precision), 4));
    return effect;
  }

  // A graph of two nodes: first reads input 1, second (the output) reads input 0 and first.
  ComPtr<ID2D1Effect> Pair(const ComPtr<BoxTransform>& first, const ComPtr<BoxTransform>& second) {
    return Graph(
        {first, second},
        [f = first.Get(), s = second.Get()](ID2D1TransformGraph* g) {
          g->AddNode(f);
          g->AddNode(s);
          g->ConnectToEffectInput(1, f, 0);
          g->ConnectToEffectInput(0, s, 0);
          g->ConnectNode(f, s, 1);
          return g->SetOutputNode(s);
        },
        D2D1_BUFFER_PRECISION_8BPC_UNORM);
  }

  // first = box(input 0, margin 2), second = box(first, input 1; margin 1) under another name,
  // third = box(second, first; margin 3): the output. Input 0 is 37 x 23 at 8 bits, input 1 29 x
  // 31 at 16 bits, so that the bounds differ.
  ComPtr<ID2D1Effect> Chain(UINT32 precision, const GUID& thirdShader = kBoxShader) {
    ComPtr<BoxTransform> first = d2d::Adopt(new BoxTransform(1, kBoxShader, 2, {2, 1.25f, 0.0f, 0.02f}));
    ComPtr<BoxTransform> second = d2d::Adopt(new BoxTransform(2, kOtherBoxShader, 1, {1, 1.5f, -0.75f, -0.01f}));
    ComPtr<BoxTransform> third = d2d::Adopt(new BoxTransform(2, thirdShader, 3, {3, 0.5f, 0.625f, 0.0f}));
    ComPtr<ID2D1Effect> effect = Graph(
        {first, second, third},
        [f = first.Get(), s = second.Get(), t = third.Get()](ID2D1TransformGraph* g) {
          g->AddNode(f);
          g->AddNode(s);
          g->AddNode(t);
          g->ConnectToEffectInput(0, f, 0);
          g->ConnectNode(f, s, 0);
          g->ConnectToEffectInput(1, s, 1);
          g->ConnectNode(s, t, 0);
          g->ConnectNode(f, t, 1);
          return g->SetOutputNode(t);
        },
        precision);
    SetInputs(effect.Get(), 37, 23, 29, 31);
    return effect;
  }

  void SetInputs(ID2D1Effect* effect, UINT32 w0, UINT32 h0, UINT32 w1, UINT32 h1) {
    if (!effect) return;
    const std::vector<BYTE> a = Pixels<BYTE>(w0, h0, 11);
    const std::vector<uint16_t> b = Pixels<uint16_t>(w1, h1, 23);
    input0_ = MakeBitmap(layer_.dc.Get(), w0, h0, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, a.data(), w0 * 4);
    input1_ = MakeBitmap(layer_.dc.Get(), w1, h1, DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BITMAP_OPTIONS_NONE, b.data(),
                         w1 * 8);
    effect->SetInput(0, input0_.Get(), TRUE);
    effect->SetInput(1, input1_.Get(), TRUE);
  }

  // A w x h target of the format holding translucent pixels (transparent with clear), the effect
  // drawn over it source-over at (2, 1); the bytes afterwards (empty when the drawing failed).
  std::vector<BYTE> DrawOnto(ID2D1Effect* effect, DXGI_FORMAT format, HRESULT* result = nullptr, UINT32 w = 41,
                             UINT32 h = 35, bool clear = false) {
    ComPtr<ID2D1Bitmap1> target;
    if (format == DXGI_FORMAT_R16G16B16A16_UNORM) {
      const std::vector<uint16_t> under = Pixels<uint16_t>(w, h, 5);
      target = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 8);
    } else if (format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
      const std::vector<BYTE> bytes = Pixels<BYTE>(w, h, 5);
      std::vector<float> under(bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i) under[i] = bytes[i] / 255.0f;
      target = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 16);
    } else {
      const std::vector<BYTE> under = Pixels<BYTE>(w, h, 5);
      target = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 4);
    }
    EXPECT_TRUE(target);
    if (!target) return {};
    ComPtr<ID2D1Image> image;
    effect->GetOutput(image.GetAddressOf());
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    if (clear) layer_.dc->Clear(nullptr);
    const D2D1_POINT_2F at{2, 1};
    layer_.dc->DrawImage(image.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    const HRESULT hr = layer_.dc->EndDraw(nullptr, nullptr);
    layer_.dc->SetTarget(nullptr);
    if (result) *result = hr;
    if (FAILED(hr)) return {};
    return ReadBack(layer_.dc.Get(), target.Get());
  }

  Layer layer_;
  std::vector<ComPtr<BoxTransform>> nodes_;
  ComPtr<ID2D1Bitmap1> input0_, input1_;
};

// One target format, buffer precision and start (cleared or not) of the tiling sweep below, with
// the sweep's recompute mode and thread count; each is a test of its own, so that the sweep's draws
// spread over the suite's processes and none of them runs long on a loaded machine.
struct TilingCase {
  DXGI_FORMAT target;
  UINT32 precision;
  bool clear;
};
void PrintTo(const TilingCase& c, std::ostream* os) {
  *os << "target " << c.target << " precision " << c.precision << (c.clear ? ", cleared" : "");
}

class RendererTilesEveryCase : public RendererTilesTest,
                               public ::testing::WithParamInterface<std::tuple<TilingCase, bool, int>> {};

TEST_P(RendererTilesEveryCase, EveryByteEqualsTheDrawingAsOneTile) {
  const TilingCase& c = std::get<0>(GetParam());
  const bool recomputeAll = std::get<1>(GetParam());
  const int threads = std::get<2>(GetParam());
  const int before = omp_get_max_threads();
  {
    ComPtr<ID2D1Effect> effect = Chain(c.precision);
    ASSERT_TRUE(effect);
    std::vector<BYTE> whole;
    {
      Tiling one(kOneTile);
      KernelCalls().clear();
      whole = DrawOnto(effect.Get(), c.target, nullptr, 41, 35, c.clear);
    }
    ASSERT_FALSE(whole.empty());
    // As one tile each node runs once over its whole request: the target's (-2, -1, 39, 34) cut
    // to the output's bounds (the union of both inputs'), grown by each node's margin and cut to
    // its inputs' bounds.
    ASSERT_EQ(3u, KernelCalls().size());
    EXPECT_EQ("(0,0,37,23)", RectText(CallsOf("box")[0]));
    EXPECT_EQ("(0,0,37,31)", RectText(CallsOf("other")[0]));
    EXPECT_EQ("(0,0,37,31)", RectText(CallsOf("box")[1]));
    for (const LONG rows : {1, 2, 7, 17, 1000, 0})
      for (const LONG columns : {0, 1, 5}) {
        if (columns != 0 && (rows == 0 || rows == 1000)) continue;
        SCOPED_TRACE(testing::Message() << "tiles of " << rows << " rows, " << columns << " columns, "
                                        << (recomputeAll ? "recomputing all, " : "") << threads << " threads");
        Tiling tiling(rows, columns, recomputeAll);
        omp_set_num_threads(threads);
        KernelCalls().clear();
        const std::vector<BYTE> tiled = DrawOnto(effect.Get(), c.target, nullptr, 41, 35, c.clear);
        omp_set_num_threads(before);
        EXPECT_EQ(whole, tiled);
        // Each call no taller than a tile and its margins: three at most below the output
        // node, and 3 + 1 below the second, 3 + 2 below the first.
        if (rows > 0 && rows < 1000) {
          for (const auto& call : KernelCalls())
            EXPECT_LE(call.second.bottom - call.second.top, rows + 2 * (3 + 1 + 2)) << call.first;
        }
      }
    // Drawn once more as one tile on the default team, the bytes are the first drawing's again;
    // the process's last team is then its largest (docs/robustness.md, section 6).
    Tiling one(kOneTile);
    EXPECT_EQ(whole, DrawOnto(effect.Get(), c.target, nullptr, 41, 35, c.clear));
  }
  EXPECT_EQ(before, omp_get_max_threads());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RendererTilesEveryCase,
    ::testing::Combine(
        ::testing::Values(TilingCase{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, false},
                          TilingCase{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, true},
                          TilingCase{DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM, false},
                          TilingCase{DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM, true},
                          TilingCase{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT, true},
                          TilingCase{DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT, false},
                          TilingCase{DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BUFFER_PRECISION_32BPC_FLOAT, true},
                          TilingCase{DXGI_FORMAT_A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, false}),
        ::testing::Bool(), ::testing::Values(1, 3)));

// A kernel registered to read past what its transform asks for finds those pixels in every tile,
// within the node's rectangle of the whole draw (the same rectangle in every call): tiles of rows
// and of columns give the bytes of one tile.
TEST_F(RendererTilesTest, AKernelReadingPastItsRequestFindsItsMarginInEveryTile) {
  ComPtr<BoxTransform> first = d2d::Adopt(new BoxTransform(1, kOtherBoxShader, 1, {1, 1.25f, 0.0f, 0.02f}));
  ComPtr<BoxTransform> second = d2d::Adopt(new BoxTransform(2, kReachShader, 0, {1.5f, 0.5f}));
  ComPtr<ID2D1Effect> effect = Pair(first, second);
  SetInputs(effect.Get(), 37, 23, 29, 31);
  std::vector<BYTE> whole;
  g_reachDrawRects.clear();
  {
    Tiling one(kOneTile);
    KernelCalls().clear();
    whole = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  }
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(1u, CallsOf("reach").size());
  const D2D1_RECT_L drawn = CallsOf("reach")[0];
  ASSERT_EQ(1u, g_reachDrawRects.size());
  EXPECT_EQ(RectText(drawn), RectText(g_reachDrawRects[0]));
  // On one thread: a tile of one pixel costs far less than a parallel loop's team under Wine.
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  for (const LONG rows : {1, 3, 17})
    for (const LONG columns : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "tiles of " << rows << " rows, " << columns << " columns");
      Tiling tiling(rows, columns);
      KernelCalls().clear();
      g_reachDrawRects.clear();
      const std::vector<BYTE> tiled = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
      EXPECT_EQ(whole, tiled);
      EXPECT_GT(CallsOf("reach").size(), 1u);
      ExpectCoveredOnce(CallsOf("reach"), drawn);
      for (const D2D1_RECT_L& r : g_reachDrawRects) EXPECT_EQ(RectText(drawn), RectText(r));
    }
  omp_set_num_threads(before);
}

// A node that every tile reads whole (a table drawn by a node) is computed once over its whole
// request, and the node reading it runs per tile; the bytes are those of one tile.
TEST_F(RendererTilesTest, ANodeEveryTileReadsWholeIsComputedOnce) {
  ComPtr<BoxTransform> first = d2d::Adopt(new BoxTransform(1, kOtherBoxShader, 1, {1, 1.25f, 0.0f, 0.02f}));
  ComPtr<BoxTransform> second = d2d::Adopt(new BoxTransform(2, kTableShader, 0, {0, 0.75f, 0.5f, -0.05f}, true));
  ComPtr<ID2D1Effect> effect = Pair(first, second);
  SetInputs(effect.Get(), 37, 23, 29, 31);
  std::vector<BYTE> whole;
  {
    Tiling one(kOneTile);
    whole = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  }
  for (const LONG rows : {1, 4}) {
    SCOPED_TRACE(rows);
    Tiling tiling(rows);
    KernelCalls().clear();
    EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
    ExpectCoveredOnce(CallsOf("other"), D2D1_RECT_L{0, 0, 29, 31});
    EXPECT_EQ(size_t((23 + rows - 1) / rows), CallsOf("table").size());
  }
  // The renderer's own tiles: the table in one call.
  {
    Tiling own(0);
    KernelCalls().clear();
    EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
    EXPECT_EQ(1u, CallsOf("other").size());
  }
  // Recomputing every node, the table is drawn for each tile.
  Tiling recompute(4, 0, true);
  KernelCalls().clear();
  EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
  EXPECT_EQ(6u, CallsOf("other").size());
}

// A node whose request is small beside the output's (here an 8 x 8 input's, beside 64 x 64) is
// computed once and kept for the tiles.
TEST_F(RendererTilesTest, ASmallNodeIsComputedOnce) {
  ComPtr<BoxTransform> small = d2d::Adopt(new BoxTransform(1, kOtherBoxShader, 1, {1, 1.0f, 0.0f, 0.1f}));
  ComPtr<BoxTransform> output = d2d::Adopt(new BoxTransform(2, kBoxShader, 1, {1, 0.5f, 0.5f, 0.0f}));
  ComPtr<ID2D1Effect> effect = Pair(small, output);
  SetInputs(effect.Get(), 64, 64, 8, 8);
  std::vector<BYTE> whole;
  {
    Tiling one(kOneTile);
    whole = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, nullptr, 70, 70);
  }
  {
    Tiling tiles(2);
    KernelCalls().clear();
    EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, nullptr, 70, 70));
    ExpectCoveredOnce(CallsOf("other"), D2D1_RECT_L{0, 0, 8, 8});
  }
  Tiling recompute(2, 0, true);
  KernelCalls().clear();
  EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, nullptr, 70, 70));
  EXPECT_GT(CallsOf("other").size(), 1u);
}

// A compute node runs once over the whole rectangle its transform reports, its input drawn once
// before it, whatever the tiles of the node reading it.
TEST_F(RendererTilesTest, AComputeNodeAndItsInputRunOnceWhole) {
  ComPtr<BoxTransform> before = d2d::Adopt(new BoxTransform(1, kOtherBoxShader, 1, {1, 1.0f, 0.0f, 0.05f}));
  ComPtr<ProbeCompute> compute = d2d::Adopt(new ProbeCompute());
  ComPtr<BoxTransform> after = d2d::Adopt(new BoxTransform(1, kBoxShader, 2, {2, 0.9f, 0.0f, 0.0f}));
  nodes_ = {before, after};
  ProbeBehaviour b;
  b.initialize = [&](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
    ctx->LoadPixelShader(kBoxShader, kTag, sizeof kTag);
    ctx->LoadPixelShader(kOtherBoxShader, kTag, sizeof kTag);
    ctx->LoadComputeShader(kComputeShader, kTag, sizeof kTag);
    g->AddNode(before.Get());
    g->AddNode(compute.Get());
    g->AddNode(after.Get());
    g->ConnectToEffectInput(0, before.Get(), 0);
    g->ConnectNode(before.Get(), compute.Get(), 0);
    g->ConnectNode(compute.Get(), after.Get(), 0);
    return g->SetOutputNode(after.Get());
  };
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> effect;
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(61), effect.GetAddressOf()));
  SetInputs(effect.Get(), 37, 23, 29, 31);
  std::vector<BYTE> whole;
  {
    Tiling one(kOneTile);
    whole = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  }
  ASSERT_FALSE(whole.empty());
  for (const bool recomputeAll : {false, true}) {
    Tiling tiles(3, 0, recomputeAll);
    KernelCalls().clear();
    Calls().clear();
    EXPECT_EQ(whole, DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM));
    ExpectCoveredOnce(CallsOf("other"), D2D1_RECT_L{0, 0, 37, 23});
    EXPECT_EQ(size_t((23 + 2) / 3), CallsOf("box").size());
  }
}

// The transcript names each node once, with its whole request, whatever the tiles.
TEST_F(RendererTilesTest, TheTranscriptNamesEachNodesWholeRequestOnce) {
  ComPtr<ID2D1Effect> effect = Chain(D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
  ASSERT_NE(nullptr, recorder);
  // A first drawing prepares the new effect, so that both transcripts start from the same state.
  DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
  std::vector<std::string> transcripts[2];
  for (const bool tiled : {false, true}) {
    Tiling tiling(tiled ? 3 : kOneTile);
    recorder->Start(false);
    DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM);
    transcripts[tiled] = recorder->Stop();
  }
  EXPECT_EQ(transcripts[0], transcripts[1]);
  std::vector<std::string> runs;
  for (const std::string& line : transcripts[1])
    if (line.rfind("Run ", 0) == 0) runs.push_back(line.substr(line.find(" (") + 1, 11));
  EXPECT_EQ((std::vector<std::string>{"(0,0,37,23)", "(0,0,37,31)", "(0,0,37,31)"}), runs);
}

TEST_F(RendererTilesTest, AKernelFailingOnALaterTileFailsTheDrawing) {
  ComPtr<ID2D1Effect> effect = Chain(D2D1_BUFFER_PRECISION_8BPC_UNORM, kFailLowShader);
  ASSERT_TRUE(effect);
  HRESULT hr = E_FAIL;
  {
    Tiling one(kOneTile);
    DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, &hr);
    EXPECT_EQ(S_OK, hr);
  }
  for (const LONG columns : {0, 4}) {
    Tiling tiles(4, columns);
    DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, &hr);
    EXPECT_EQ(E_ABORT, hr) << columns;
  }
}

// The rendering controls keep the tile size they are given (one of no pixels is refused), and
// tiles of 256 x 256 and 4096 x 4096 pixels give the same bytes, of a picture of many tiles.
TEST_F(RendererTilesTest, TileSizesOfTheRenderingControlsGiveTheSameBytes) {
  D2D1_RENDERING_CONTROLS controls{};
  layer_.dc->GetRenderingControls(&controls);
  EXPECT_EQ(1024u, controls.tileSize.width);
  EXPECT_EQ(1024u, controls.tileSize.height);
  ComPtr<ID2D1Effect> effect = Chain(D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  SetInputs(effect.Get(), 600, 700, 500, 300);
  std::vector<BYTE> drawn[2];
  for (const UINT32 size : {256u, 4096u}) {
    SCOPED_TRACE(size);
    const D2D1_RENDERING_CONTROLS set{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{size, size}};
    layer_.dc->SetRenderingControls(&set);
    layer_.dc->GetRenderingControls(&controls);
    EXPECT_EQ(size, controls.tileSize.width);
    EXPECT_EQ(size, controls.tileSize.height);
    KernelCalls().clear();
    drawn[size == 4096u] = DrawOnto(effect.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, nullptr, 610, 705);
    ASSERT_FALSE(drawn[size == 4096u].empty());
    // 256 x 256 pixels are 109 rows of 600: the output node runs in several tiles.
    if (size == 256u) EXPECT_GT(CallsOf("box").size(), 4u);
  }
  EXPECT_EQ(drawn[0], drawn[1]);
  // A tile of no pixels is refused, the size set before stays.
  layer_.dc->BeginDraw();
  const D2D1_RENDERING_CONTROLS none{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{0, 64}};
  layer_.dc->SetRenderingControls(&none);
  EXPECT_EQ(E_INVALIDARG, layer_.dc->EndDraw(nullptr, nullptr));
  layer_.dc->GetRenderingControls(&controls);
  EXPECT_EQ(4096u, controls.tileSize.width);
}

// A large drawing holds tiles, not whole surfaces: a 1024 x 512 float picture through the chain
// of three nodes, in tiles of 128 x 128 pixels, holds less at its worst than one float surface
// of the picture (8 MB) on the drawing thread.
TEST_F(RendererTilesTest, ALargeDrawingHoldsLessThanOneWholeSurface) {
  ComPtr<ID2D1Effect> effect = Chain(D2D1_BUFFER_PRECISION_8BPC_UNORM);
  ASSERT_TRUE(effect);
  const UINT32 w = 1024, h = 512;
  std::vector<float> px(size_t(w) * h * 4, 0.25f);
  input0_ = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_NONE, px.data(), w * 16);
  input1_ = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_NONE, px.data(), w * 16);
  effect->SetInput(0, input0_.Get(), TRUE);
  effect->SetInput(1, input1_.Get(), TRUE);
  ComPtr<ID2D1Bitmap1> target =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_TARGET);
  ASSERT_TRUE(target);
  const D2D1_RENDERING_CONTROLS set{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{128, 128}};
  layer_.dc->SetRenderingControls(&set);
  ComPtr<ID2D1Image> image;
  effect->GetOutput(image.GetAddressOf());
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  // The first drawing prepares the effect; the second, over the cleared target, is measured.
  layer_.dc->DrawImage(image.Get());
  layer_.dc->Clear(nullptr);
  size_t peak = 0;
  {
    testsupport::HeapProbe probe;
    layer_.dc->DrawImage(image.Get());
    peak = probe.Peak();
  }
  EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  layer_.dc->SetTarget(nullptr);
  EXPECT_LT(peak, size_t(w) * h * 16);
  // The drawing did draw: the output's middle pixel is the formula's over a flat picture.
  const std::vector<float> out = ReadFloats(layer_.dc.Get(), target.Get());
  const size_t middle = (size_t(h / 2) * w + w / 2) * 4;
  // first: 1.25 · 0.25 + 0.02 (x + 2y) / 64; second: 1.5 · first - 0.75 · 0.25 - 0.01 (x + 2y)
  // / 64 (first's mean over 3 x 3 equals it at the centre less its ramp's mean, which is its
  // ramp); third: 0.5 · mean of second + 0.625 · first, every value clamped to [0, 1].
  const double ramp = double(w / 2 + 2 * (h / 2)) / 64.0;
  const double firstValue = std::min(1.0, 1.25 * 0.25 + 0.02 * ramp);
  const double secondValue = std::max(0.0, std::min(1.0, 1.5 * firstValue - 0.75 * 0.25 - 0.01 * ramp));
  EXPECT_NEAR(std::min(1.0, 0.5 * secondValue + 0.625 * firstValue), out[middle], 1e-4);
}

// A one-node graph of the shader over the bitmap, at the precision.
ComPtr<ID2D1Effect> OneNode(Layer& layer, const GUID& shader, UINT32 precision, ID2D1Bitmap1* input,
                            ComPtr<ProbeTransform>& node) {
  node = d2d::Adopt(new ProbeTransform("node", 1, shader));
  const float constants[2] = {1.25f, 0.375f};
  node->constants.assign(reinterpret_cast<const BYTE*>(constants), reinterpret_cast<const BYTE*>(constants) + 8);
  ProbeBehaviour b;
  ProbeTransform* n = node.Get();
  b.initialize = [n, shader](ID2D1EffectContext* ctx, ID2D1TransformGraph* graph) {
    ctx->LoadPixelShader(shader, kTag, sizeof kTag);
    return graph->SetSingleTransformNode(n);
  };
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> effect;
  EXPECT_EQ(S_OK, layer.dc->CreateEffect(ProbeClsid(61), effect.GetAddressOf()));
  if (!effect) return effect;
  EXPECT_EQ(S_OK, effect->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                   reinterpret_cast<const BYTE*>(&precision), 4));
  effect->SetInput(0, input, TRUE);
  return effect;
}

// Each colour channel k a function of its own value and alpha, a different one per channel and
// some leaving [0, 1]; alpha a function of alpha alone, NaN for alpha byte 128. Constants (s, t):
// out_k = (k + 1) s c_k - t a + c_k / (a - 0.5) + 1/4; out_a = 1.1 a + 0.05 (so that a pixel of
// zero bytes does not stay zero).
// The same failing on every call.
const GUID kChannelFailShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x06}};

HRESULT ChannelKernel(const d2d::KernelCall& call) {
  float k[2];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  Note("channel", call.outputRect);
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
const GUID kBytePixelShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x07}};
// The same, its 8-bit form failing on every call.
const GUID kBytePixelFailShader = {0xc0de0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x08}};

d2d::Pixel BytePixelFormula(const float (&k)[2], const d2d::Pixel& p) {
  const float c[3] = {p.r, p.g, p.b};
  float o[3];
  for (int i = 0; i < 3; ++i) o[i] = float(i + 1) * k[0] * c[i] - k[1] * p.a + 0.2f - 0.3f * float(i - 1);
  return d2d::Pixel{o[0], o[1], o[2], 1.1f * p.a + 0.05f - k[1] * p.a};
}

HRESULT BytePixelKernel(const d2d::KernelCall& call) {
  float k[2];
  if (!call.constants.Read(k)) return E_INVALIDARG;
  Note("pixel", call.outputRect);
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

// Pixels of the generator with every pair of colour and alpha byte (colour above alpha too) in
// the first 65,536, the three channels apart; rows 300-302 never written (they read as zero
// bytes).
ComPtr<ID2D1Bitmap1> EveryPairBitmap(Layer& layer, UINT32 w, UINT32 h, DXGI_FORMAT format) {
  std::vector<BYTE> px = Pixels<BYTE>(w, h, 29);
  for (UINT32 i = 0; i < 65536 && i < w * h; ++i) {
    BYTE* p = &px[size_t(i) * 4];
    p[0] = BYTE(i);
    p[1] = BYTE(i * 7 + 3);
    p[2] = BYTE(255 - i);
    p[3] = BYTE(i >> 8);
  }
  ComPtr<ID2D1Bitmap1> input = MakeBitmap(layer.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_NONE);
  EXPECT_TRUE(input);
  if (!input) return input;
  const D2D1_RECT_U top{0, 0, w, 300}, bottom{0, 303, w, h};
  EXPECT_EQ(S_OK, input->CopyFromMemory(&top, px.data(), w * 4));
  EXPECT_EQ(S_OK, input->CopyFromMemory(&bottom, px.data() + size_t(303) * w * 4, w * 4));
  return input;
}

// The 8-bit drawings of a kernel of one channel at a time (its pairs of colour and alpha byte
// looked up) and of a same-pixel kernel with an 8-bit form: the bytes of the float tiles, onto
// a cleared target and with the copy mode onto one holding pixels, for the formats the pairs can
// be looked up in and one they cannot, 8-bit and float precision, 1 and 3 threads; the kernels
// ran over the pairs alone or not at all; failures fail the drawing.
TEST_F(RendererTilesTest, EightBitFormsDrawTheBytesOfTheFloatTiles) {
  const UINT32 sw = 300, sh = 310, w = 303, h = 312;
  struct Case {
    const GUID* shader;
    DXGI_FORMAT source, target;
    UINT32 precision;
    const char* fast;  // the kernel calls of the 8-bit drawing: "pairs", "none" or "tiles"
  } cases[] = {
      {&kChannelShader, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, "pairs"},
      {&kChannelShader, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, "pairs"},
      {&kChannelShader, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT, "pairs"},
      {&kChannelShader, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, "tiles"},
      {&kBytePixelShader, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, "none"},
      {&kBytePixelShader, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_32BPC_FLOAT, "tiles"},
      {&kBytePixelShader, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM, "tiles"},
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.shader == &kChannelShader ? "channel" : "pixel") << " source " << c.source
                                    << " target " << c.target << " precision " << c.precision);
    ComPtr<ID2D1Bitmap1> input = EveryPairBitmap(layer_, sw, sh, c.source);
    ASSERT_TRUE(input);
    ComPtr<ProbeTransform> node;
    ComPtr<ID2D1Effect> effect = OneNode(layer_, *c.shader, c.precision, input.Get(), node);
    ASSERT_TRUE(effect);
    for (const bool cleared : {true, false}) {
      SCOPED_TRACE(cleared ? "cleared, source-over" : "copied");
      const auto draw = [&](HRESULT* hr) {
        ComPtr<ID2D1Bitmap1> target;
        const std::vector<BYTE> under = Pixels<BYTE>(w, h, 5);
        target = MakeBitmap(layer_.dc.Get(), w, h, c.target, D2D1_BITMAP_OPTIONS_TARGET, under.data(), w * 4);
        ComPtr<ID2D1Image> image;
        effect->GetOutput(image.GetAddressOf());
        layer_.dc->SetTarget(target.Get());
        layer_.dc->BeginDraw();
        if (cleared) layer_.dc->Clear(nullptr);
        const D2D1_POINT_2F at{1, 2};
        layer_.dc->DrawImage(image.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                             cleared ? D2D1_COMPOSITE_MODE_SOURCE_OVER : D2D1_COMPOSITE_MODE_SOURCE_COPY);
        *hr = layer_.dc->EndDraw(nullptr, nullptr);
        layer_.dc->SetTarget(nullptr);
        return ReadBack(layer_.dc.Get(), target.Get());
      };
      HRESULT hr = E_FAIL;
      std::vector<BYTE> floats;
      {
        Tiling floatsOnly(0, 0, false, true);
        floats = draw(&hr);
      }
      ASSERT_EQ(S_OK, hr);
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        omp_set_num_threads(threads);
        KernelCalls().clear();
        g_bytePixels = 0;
        const std::vector<BYTE> fast = draw(&hr);
        omp_set_num_threads(before);
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(floats, fast);
        const std::vector<D2D1_RECT_L> calls = CallsOf(c.shader == &kChannelShader ? "channel" : "pixel");
        if (std::string(c.fast) == "pairs") {
          ASSERT_EQ(1u, calls.size());
          EXPECT_EQ("(0,0,256,256)", RectText(calls[0]));
        } else if (std::string(c.fast) == "none") {
          EXPECT_TRUE(calls.empty());
          EXPECT_EQ(size_t(sw) * sh, g_bytePixels.load());
        } else {
          EXPECT_FALSE(calls.empty());
          EXPECT_EQ(0u, g_bytePixels.load());
        }
      }
    }
  }
  // Failures of the kernel or its 8-bit form fail the drawing.
  for (const GUID* shader : {&kChannelFailShader, &kBytePixelFailShader}) {
    ComPtr<ID2D1Bitmap1> input = EveryPairBitmap(layer_, sw, sh, DXGI_FORMAT_B8G8R8A8_UNORM);
    ComPtr<ProbeTransform> node;
    ComPtr<ID2D1Effect> effect = OneNode(layer_, *shader, D2D1_BUFFER_PRECISION_8BPC_UNORM, input.Get(), node);
    ASSERT_TRUE(effect);
    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Image> image;
    effect->GetOutput(image.GetAddressOf());
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    layer_.dc->Clear(nullptr);
    layer_.dc->DrawImage(image.Get());
    EXPECT_EQ(E_ABORT, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
  }
}

// A tall tile runs the nodes at its end that read each other at their own pixels band by band:
// box (margin 2) over input 0, box (margin 1) over it under another name, the channel kernel over
// that, then the margin-free box over that and input 1. In tiles of 17 rows and of the whole
// drawing, with bands of 1, 3 and 5 rows, every byte is the drawing's as one tile, at every target
// format and on 1 and 3 threads; the last three nodes ran in calls no taller than a band, the
// first (read with a margin) once a tile.
TEST_F(RendererTilesTest, ATailOfOwnPixelNodesRunsBandByBandWithTheSameBytes) {
  ComPtr<BoxTransform> zeroth = d2d::Adopt(new BoxTransform(1, kBoxShader, 2, {2, 1.25f, 0.0f, 0.02f}));
  ComPtr<BoxTransform> first = d2d::Adopt(new BoxTransform(1, kOtherBoxShader, 1, {1, 1.5f, 0.0f, -0.01f}));
  ComPtr<BoxTransform> second = d2d::Adopt(new BoxTransform(1, kChannelShader, 0, {0.75f, 0.25f}));
  ComPtr<BoxTransform> third = d2d::Adopt(new BoxTransform(2, kPixelBoxShader, 0, {0, 0.5f, 0.625f, -0.01f}));
  const int before = omp_get_max_threads();
  for (const auto& target : {std::make_pair(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BUFFER_PRECISION_8BPC_UNORM),
                             std::make_pair(DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BUFFER_PRECISION_16BPC_UNORM),
                             std::make_pair(DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BUFFER_PRECISION_32BPC_FLOAT)}) {
    SCOPED_TRACE(testing::Message() << "target " << target.first);
    ComPtr<ID2D1Effect> effect = Graph(
        {zeroth, first, second, third},
        [z = zeroth.Get(), f = first.Get(), s = second.Get(), t = third.Get()](ID2D1TransformGraph* g) {
          g->AddNode(z);
          g->AddNode(f);
          g->AddNode(s);
          g->AddNode(t);
          g->ConnectToEffectInput(0, z, 0);
          g->ConnectNode(z, f, 0);
          g->ConnectNode(f, s, 0);
          g->ConnectNode(s, t, 0);
          g->ConnectToEffectInput(1, t, 1);
          return g->SetOutputNode(t);
        },
        target.second);
    ASSERT_TRUE(effect);
    SetInputs(effect.Get(), 37, 23, 29, 31);
    std::vector<BYTE> whole;
    {
      Tiling one(kOneTile);
      whole = DrawOnto(effect.Get(), target.first);
    }
    ASSERT_FALSE(whole.empty());
    for (const LONG rows : {LONG(17), kOneTile})
      for (const LONG band : {1, 3, 5})
        for (const int threads : {1, 3}) {
          SCOPED_TRACE(testing::Message() << "tiles of " << rows << " rows, bands of " << band << ", " << threads
                                          << " threads");
          d2d::TilingForTesting tiling{rows, 0, false, false};
          tiling.tailBandRows = band;
          d2d::SetTilingForTesting(tiling);
          omp_set_num_threads(threads);
          KernelCalls().clear();
          const std::vector<BYTE> banded = DrawOnto(effect.Get(), target.first);
          omp_set_num_threads(before);
          d2d::SetTilingForTesting(d2d::TilingForTesting{});
          EXPECT_EQ(whole, banded);
          const std::vector<D2D1_RECT_L> firsts = CallsOf("box"), tails = CallsOf("pixelbox");
          ASSERT_FALSE(firsts.empty());
          ASSERT_FALSE(tails.empty());
          EXPECT_GT(tails.size(), firsts.size());
          for (const char* name : {"other", "channel", "pixelbox"})
            for (const D2D1_RECT_L& call : CallsOf(name)) EXPECT_LE(call.bottom - call.top, band) << name;
          // One call a tile: the output's 31 rows in tiles of 17, or one.
          EXPECT_EQ(rows == 17 ? 2u : 1u, firsts.size());
        }
  }
  EXPECT_EQ(before, omp_get_max_threads());
}

}  // namespace
