// The layer's COM methods never let an exception reach their caller: an escaping std::bad_alloc
// becomes E_OUTOFMEMORY and anything else E_FAIL, from the guard itself, from an effect whose own
// code throws, and from every allocation of a whole register, create, wire and draw that fails in
// turn (a void draw call's failure comes back from EndDraw).
#include "d2d/support/LayerFixture.h"

#include "core/support/FailingAllocator.h"
#include "core/support/HeapProbe.h"
#include "platform/d2d/ComBase.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

using namespace d2dtest;

namespace {

const BYTE kTag[] = "tag";

TEST(ComGuardTest, AnEscapingExceptionBecomesTheMethodsFailure) {
  EXPECT_EQ(S_FALSE, d2d::ComGuard([]() -> HRESULT { return S_FALSE; }));
  EXPECT_EQ(E_INVALIDARG, d2d::ComGuard([]() -> HRESULT { return E_INVALIDARG; }));
  EXPECT_EQ(S_OK, d2d::ComGuard([] {}));
  EXPECT_EQ(E_OUTOFMEMORY, d2d::ComGuard([]() -> HRESULT { throw std::bad_alloc(); }));
  EXPECT_EQ(E_OUTOFMEMORY, d2d::ComGuard([] { std::vector<char> v; v.reserve(v.max_size()); }));
  EXPECT_EQ(E_FAIL, d2d::ComGuard([]() -> HRESULT { throw std::runtime_error("no"); }));
  EXPECT_EQ(E_FAIL, d2d::ComGuard([] { throw 7; }));
}

class ComGuardLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    ProbeEffect::Next() = ProbeBehaviour{};
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(90), 1));
  }
  void TearDown() override { layer_.factory->UnregisterEffect(ProbeClsid(90)); }

  ComPtr<ID2D1Bitmap1> Source() {
    std::vector<BYTE> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = BYTE(i % 4 == 3 ? 255 : i * 7 % 256);
    return MakeBitmap(layer_.dc.Get(), 8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), 32);
  }
  HRESULT Draw(ID2D1Effect* effect, ID2D1Bitmap1* target) {
    ComPtr<ID2D1Image> image;
    effect->GetOutput(image.GetAddressOf());
    layer_.dc->SetTarget(target);
    layer_.dc->BeginDraw();
    layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                         D2D1_COMPOSITE_MODE_SOURCE_COPY);
    return layer_.dc->EndDraw(nullptr, nullptr);
  }
  // A probe that copies its input through one draw transform.
  ProbeBehaviour Copying() {
    ProbeBehaviour b;
    b.initialize = [this](ID2D1EffectContext* context, ID2D1TransformGraph* graph) {
      HRESULT hr = context->LoadPixelShader(kCopyShader, kTag, sizeof kTag);
      if (FAILED(hr)) return hr;
      ComPtr<ProbeTransform> node;
      node = d2d::Adopt(new ProbeTransform("t", 1, kCopyShader));
      return graph->SetSingleTransformNode(node.Get());
    };
    return b;
  }

  Layer layer_;
};

// An effect's own code that throws, in Initialize or PrepareForRender, fails the call that ran it.
TEST_F(ComGuardLayerTest, AnEffectThatThrowsFailsTheCallThatRanIt) {
  struct Case {
    bool inInitialize;
    bool badAlloc;
    HRESULT expected;
  };
  const Case cases[] = {{true, true, E_OUTOFMEMORY}, {true, false, E_FAIL}, {false, true, E_OUTOFMEMORY},
                        {false, false, E_FAIL}};
  for (const Case& c : cases) {
    ProbeBehaviour b = Copying();
    const auto thrower = [bad = c.badAlloc]() -> HRESULT {
      if (bad) throw std::bad_alloc();
      throw std::runtime_error("effect fault");
    };
    if (c.inInitialize)
      b.initialize = [thrower](ID2D1EffectContext*, ID2D1TransformGraph*) { return thrower(); };
    else
      b.prepare = [thrower](D2D1_CHANGE_TYPE) { return thrower(); };
    ProbeEffect::Next() = b;
    ComPtr<ID2D1Effect> effect;
    const HRESULT created = layer_.dc->CreateEffect(ProbeClsid(90), effect.GetAddressOf());
    if (c.inInitialize) {
      EXPECT_EQ(c.expected, created);
      EXPECT_EQ(nullptr, effect.Get());
      continue;
    }
    ASSERT_EQ(S_OK, created);
    ComPtr<ID2D1Bitmap1> source = Source();
    effect->SetInput(0, source.Get(), TRUE);
    ComPtr<ID2D1Bitmap1> target =
        MakeBitmap(layer_.dc.Get(), 8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    EXPECT_EQ(c.expected, Draw(effect.Get(), target.Get())) << "latched by DrawImage, reported by EndDraw";
    // The context is usable again after the failed draw.
    layer_.dc->BeginDraw();
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  }
}

// Every allocation of the calling thread from registering an effect to reading its drawing fails
// in turn: each step answers S_OK or a failure, a failed step leaves nothing half made (a draw that
// fails is reported, one that succeeds wrote the whole copy), and nothing the steps made is left
// held once they are released.
TEST_F(ComGuardLayerTest, EveryAllocationOfRegisterCreateWireAndDrawMayFail) {
  ComPtr<ID2D1Bitmap1> source = Source();
  const std::vector<BYTE> expected = ReadBack(layer_.dc.Get(), source.Get());
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 8, 8, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           D2D1_BITMAP_OPTIONS_TARGET);
  // A first draw outside the sweep, so that what the layer keeps for later draws is made already.
  {
    ProbeEffect::Next() = Copying();
    ComPtr<ID2D1Effect> effect;
    ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(90), effect.GetAddressOf()));
    effect->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Draw(effect.Get(), target.Get()));
  }
  Calls().clear();
  Calls().reserve(64);
  struct Run {
    HRESULT registered = E_PENDING, created = E_PENDING, valued = E_PENDING, drawn = E_PENDING;
    long long held = 0;
  };
  const float value = 0.5f;
  const std::wstring xml = ProbeEffect::Xml(1);
  const long refused = SweepAllocationFailures(
      [&] {
        Calls().clear();
        ProbeEffect::Next() = Copying();
        layer_.dc->SetTarget(nullptr);
        return Run{};
      },
      [&](Run& run) {
        testsupport::HeapProbe probe;
        {
          run.registered = ProbeEffect::RegisterXml(layer_.factory.Get(), ProbeClsid(91), xml.c_str());
          ComPtr<ID2D1Effect> effect;
          if (SUCCEEDED(run.registered)) run.created = layer_.dc->CreateEffect(ProbeClsid(91), effect.GetAddressOf());
          if (SUCCEEDED(run.created)) {
            effect->SetInput(0, source.Get(), TRUE);
            run.valued = effect->SetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&value), 4);
          }
          if (SUCCEEDED(run.valued)) run.drawn = Draw(effect.Get(), target.Get());
          layer_.dc->SetTarget(nullptr);
          effect.Reset();
          if (SUCCEEDED(run.registered)) layer_.factory->UnregisterEffect(ProbeClsid(91));
          Calls().clear();
        }
        run.held = probe.Held();
      },
      [&](const Run& run, bool refusedOne, long allowed) {
        for (HRESULT hr : {run.registered, run.created, run.valued, run.drawn})
          EXPECT_TRUE(hr == E_PENDING || hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr << " at " << allowed;
        EXPECT_LE(run.held, 0) << "bytes left held at " << allowed;
        if (!refusedOne) {
          EXPECT_EQ(S_OK, run.drawn) << "the run refused nothing";
          EXPECT_EQ(expected, ReadBack(layer_.dc.Get(), target.Get()));
        } else if (run.drawn == S_OK) {
          EXPECT_EQ(expected, ReadBack(layer_.dc.Get(), target.Get())) << "a draw that succeeded at " << allowed;
        }
      });
  EXPECT_GT(refused, 0);
}

}  // namespace
