// The recorder: a transcript of what an effect asks of the layer, with every call's HRESULT,
// compared with a table written out here; record-only mode runs every callback but no kernel
// and leaves the target as it was.
#include "d2d/support/LayerFixture.h"

#include "platform/d2d/DeviceContext.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace d2dtest;

namespace {

// Four bytes with the terminating zero, which is why the transcript shows size=4.
const BYTE kTag[] = "tag";

// Registers the probe effect but creates none, so that each test decides whether creation falls
// inside or outside the recording.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(80), 1));
    recorder_ = d2d::RecorderOf(layer_.dc.Get());
    ASSERT_NE(nullptr, recorder_);
  }
  Layer layer_;
  // A plain pointer that the tests never delete; it comes from the device context that layer_
  // holds for the whole test.
  d2d::Recorder* recorder_ = nullptr;
};

TEST_F(RecorderTest, TranscriptHoldsEveryRequestWithItsResult) {
  ComPtr<ID2D1BorderTransform> border;
  ComPtr<ID2D1ResourceTexture> texture;
  ComPtr<ID2D1Effect> crop;
  ComPtr<ID2D1TransformNode> cropNode;
  ComPtr<ProbeTransform> t;
  t = d2d::Adopt(new ProbeTransform("t", 1, kCopyShader));
  ProbeBehaviour b;
  // Captures by reference, which holds because CreateEffect runs the callback while these locals
  // are in scope. The results before the last are dropped on purpose: the ConnectNode that fails
  // must not end the callback, and only SetSingleTransformNode decides what Initialize returns.
  b.initialize = [&](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) -> HRESULT {
    ctx->LoadPixelShader(kCopyShader, kTag, 4);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL best;
    ctx->GetMaximumSupportedFeatureLevel(levels, 1, &best);
    ctx->CreateBorderTransform(D2D1_EXTEND_MODE_MIRROR, D2D1_EXTEND_MODE_CLAMP, border.GetAddressOf());
    const UINT32 extents[2] = {2, 1};
    const D2D1_EXTEND_MODE extend[2] = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP};
    // The enum values appear as numbers in the transcript: 32BPC_FLOAT as 5, the linear filter as
    // 21 and CLAMP as 0.
    D2D1_RESOURCE_TEXTURE_PROPERTIES p{extents, 2, D2D1_BUFFER_PRECISION_32BPC_FLOAT, D2D1_CHANNEL_DEPTH_1,
                                       D2D1_FILTER_MIN_MAG_MIP_LINEAR, extend};
    const float data[2] = {0.0f, 1.0f};
    // One row is two 4-byte floats, 8 bytes. Two dimensions need only one stride, since the
    // innermost has none.
    const UINT32 strides[1] = {8};
    ctx->CreateResourceTexture(nullptr, &p, reinterpret_cast<const BYTE*>(data), strides, 8, texture.GetAddressOf());
    const float half = 0.5f;
    // The upper corner is exclusive, so [1,2) by [0,1) is the single second texel and 4 bytes of
    // data are enough.
    const UINT32 lo[2] = {1, 0}, hi[2] = {2, 1};
    texture->Update(lo, hi, strides, 2, reinterpret_cast<const BYTE*>(&half), 4);
    // A built-in effect created inside the callback: its own LoadPixelShader, SetDrawInfo and
    // Initialize lines land in the middle of the outer effect's.
    ctx->CreateEffect(CLSID_D2D1Crop, crop.GetAddressOf());
    ctx->CreateTransformNodeFromEffect(crop.Get(), cropNode.GetAddressOf());
    g->AddNode(cropNode.Get());
    g->ConnectNode(border.Get(), cropNode.Get(), 0);  // the border transform is not in the graph
    g->RemoveNode(cropNode.Get());
    return g->SetSingleTransformNode(t.Get());
  };
  // Recording has to start before CreateEffect, or the requests made in Initialize would be
  // missing. False lets the kernels run, which the pixel comparison at the end needs.
  recorder_->Start(false);
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> effect;
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(80), effect.GetAddressOf()));
  const float v = 0.5f;
  effect->SetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&v), 4);
  // Alpha is 255 in each pixel, so drawing source-over replaces the target and the result must
  // equal these bytes exactly.
  const BYTE px[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px, 8);
  effect->SetInput(0, source.Get(), TRUE);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  ComPtr<ID2D1Image> image;
  effect->GetOutput(image.GetAddressOf());
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
  ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  // A line is written once its call has a result, so nested calls come before the call that made
  // them: the crop's Initialize before its CreateEffect, and both before the probe's. Ids come
  // from one counter for all kinds of object and are given at first mention, so the probe's graph
  // is graph#8 although its callback began earlier. Data is in memory order: 1.0f is 0x3F800000
  // and shows as 0000803f. 0x80070490 is the HRESULT form of ERROR_NOT_FOUND, and the 50 ending
  // the probe's class id is 80 in hex.
  const std::vector<std::string> expected = {
      "LoadPixelShader {C0DE0001-1111-4222-8333-444455556601} size=4 -> 0x00000000",
      "GetMaximumSupportedFeatureLevel 0xB000 = 0xB000 -> 0x00000000",
      "CreateBorderTransform node#1 x=2 y=0 -> 0x00000000",
      "CreateResourceTexture texture#2 dims=2 extents=2x1 precision=5 depth=1 filter=21 extend=0,0 strides=8 "
      "data=000000000000803f -> 0x00000000",
      "Update texture#2 dims=2 [1,2) [0,1) strides=8 data=0000003f -> 0x00000000",
      "LoadPixelShader {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F03} size=16 -> 0x00000000",
      "SetPixelShader info#3 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F03} -> 0x00000000",
      "SetDrawInfo graph#4 node#5 info#3 -> 0x00000000",
      "SetSingleTransformNode graph#4 node#5 -> 0x00000000",
      "Initialize effect#6 -> 0x00000000",
      "CreateEffect {E23F7110-0E9A-4324-AF47-6A2C0C46F35B} effect#6 -> 0x00000000",
      "CreateTransformNodeFromEffect effect#6 node#7 -> 0x00000000",
      "AddNode graph#8 node#7 -> 0x00000000",
      "ConnectNode graph#8 node#1 node#7 0 -> 0x80070490",
      "RemoveNode graph#8 node#7 -> 0x00000000",
      "SetPixelShader info#9 {C0DE0001-1111-4222-8333-444455556601} -> 0x00000000",
      "SetDrawInfo graph#8 node#10 info#9 -> 0x00000000",
      "SetSingleTransformNode graph#8 node#10 -> 0x00000000",
      "Initialize effect#11 -> 0x00000000",
      "CreateEffect {B1A2C3D4-0000-4000-8000-000000000050} effect#11 -> 0x00000000",
      "SetValue effect#11 0 0000003f -> 0x00000000",
      "SetInput effect#11 0 image#12 -> 0x00000000",
      "PrepareForRender effect#11 0 -> 0x00000000",
      "Run info#9 {C0DE0001-1111-4222-8333-444455556601} (0,0,2,2)",
      "DrawImage effect#11 at (0,0) (0,0,2,2) -> 0x00000000",
  };
  EXPECT_EQ(expected, recorder_->Stop());
  EXPECT_EQ(std::vector<BYTE>(px, px + 16), ReadBack(layer_.dc.Get(), target.Get()));
}

TEST_F(RecorderTest, RecordOnlyRunsEveryCallbackButNoKernelAndLeavesTheTarget) {
  ComPtr<ProbeTransform> t;
  t = d2d::Adopt(new ProbeTransform("t", 1, kCopyShader));
  ProbeBehaviour b;
  b.initialize = [&](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
    ctx->LoadPixelShader(kCopyShader, kTag, sizeof kTag);
    return g->SetSingleTransformNode(t.Get());
  };
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> effect;
  // Created before recording starts, so none of its Initialize requests enter the transcript.
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(80), effect.GetAddressOf()));
  const BYTE white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, white, 8);
  effect->SetInput(0, source.Get(), TRUE);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  // The target is grey and the source white, so a kernel that ran, or a Clear that was carried
  // out, would change the bytes compared below.
  D2D1_COLOR_F grey{0.25f, 0.25f, 0.25f, 1.0f};
  layer_.dc->Clear(&grey);
  ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  const std::vector<BYTE> before = ReadBack(layer_.dc.Get(), target.Get());

  recorder_->Start(true);
  // The call log is shared and may hold entries from before the draw; emptying it leaves just the
  // callbacks of the recorded draw.
  Calls().clear();
  ComPtr<ID2D1Image> image;
  effect->GetOutput(image.GetAddressOf());
  layer_.dc->BeginDraw();
  // A null colour means transparent black, so this would wipe the grey if it were carried out; in
  // record-only mode it only leaves a line in the transcript.
  layer_.dc->Clear(nullptr);
  layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
  ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  std::vector<std::string> transcript = recorder_->Stop();
  EXPECT_EQ(before, ReadBack(layer_.dc.Get(), target.Get()));
  // The order counts too: the effect is prepared first, then the output rectangle is worked out
  // from the input, then the input needed for that output.
  const std::vector<std::string> callbacks = {"probe.PrepareForRender 0", "t.MapInputRectsToOutputRect (0,0,2,2)",
                                              "t.MapOutputRectToInputRects (0,0,2,2)"};
  EXPECT_EQ(callbacks, Calls());
  EXPECT_NE(transcript.end(), std::find(transcript.begin(), transcript.end(), "Clear -> 0x00000000"));
  ASSERT_FALSE(transcript.empty());
  // The effect is mentioned here for the first time in this recording, so it is effect#1 whatever
  // was created before.
  EXPECT_EQ("DrawImage effect#1 at (0,0) (0,0,2,2) -> 0x00000000", transcript.back());
  // Ids start again and nothing is kept once recording stops.
  layer_.dc->BeginDraw();
  // Drawn between Stop and the next Start, so it must not turn up in the recording that follows.
  layer_.dc->Clear(nullptr);
  layer_.dc->EndDraw(nullptr, nullptr);
  recorder_->Start(false);
  EXPECT_TRUE(recorder_->Stop().empty());
}

TEST_F(RecorderTest, AFailedCallShowsInTheTranscript) {
  ComPtr<ProbeTransform> t;
  t = d2d::Adopt(new ProbeTransform("t", 1, kCopyShader));
  ProbeBehaviour b;
  b.initialize = [&](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
    // No shader loaded: SetDrawInfo's SetPixelShader fails and so does the addition.
    return g->SetSingleTransformNode(t.Get());
  };
  recorder_->Start(false);
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> effect;
  EXPECT_EQ(E_INVALIDARG, layer_.dc->CreateEffect(ProbeClsid(80), effect.GetAddressOf()));
  // One E_INVALIDARG (0x80070057) travels outwards through five calls, innermost first.
  // CreateEffect shows null in place of an id because no effect is handed out, although Initialize
  // had already named it effect#4.
  const std::vector<std::string> expected = {
      "SetPixelShader info#1 {C0DE0001-1111-4222-8333-444455556601} -> 0x80070057",
      "SetDrawInfo graph#2 node#3 info#1 -> 0x80070057",
      "SetSingleTransformNode graph#2 node#3 -> 0x80070057",
      "Initialize effect#4 -> 0x80070057",
      "CreateEffect {B1A2C3D4-0000-4000-8000-000000000050} null -> 0x80070057",
  };
  EXPECT_EQ(expected, recorder_->Stop());
}

}  // namespace
