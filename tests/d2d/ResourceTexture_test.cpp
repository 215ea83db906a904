// Resource textures made through the effect context: a 256 x 1 one-channel float table read at
// texel centres, between them and past its edges, refreshed with Update; the recorder logs both.
#include "d2d/support/LayerFixture.h"

#include "platform/d2d/ResourceTexture.h"

#include <gtest/gtest.h>

using namespace d2dtest;

namespace {

// Drives resource textures through an effect context and reads them back on the CPU. SetUp
// registers a probe effect whose initialize callback hands out the context that both tests create
// textures with. Each test then casts the texture to the layer's own class, because the public
// interface can be updated but not sampled.
class ResourceTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(70), 1));
    ProbeBehaviour b;
    // The callback has to be in place before CreateEffect, which runs it. Keeping the context in a
    // ComPtr holds a reference after the callback returns.
    b.initialize = [this](ID2D1EffectContext* ctx, ID2D1TransformGraph*) {
      context_ = ctx;
      return S_OK;
    };
    ProbeEffect::Next() = b;
    ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(70), effect_.GetAddressOf()));
    ASSERT_NE(nullptr, context_.Get());
  }
  // Declared first, so destroyed last: the context and the effect are released while the layer
  // still exists.
  Layer layer_;
  ComPtr<ID2D1Effect> effect_;
  ComPtr<ID2D1EffectContext> context_;
};

TEST_F(ResourceTextureTest, OneChannelFloatTableReadsAtCentresInterpolatesClampsAndFollowsUpdate) {
  std::vector<float> table(256);
  // The ends are exactly 0 and 1, which lets the clamped reads below compare without a tolerance.
  for (int i = 0; i < 256; ++i) table[i] = float(i) / 255.0f;
  const UINT32 extents[2] = {256, 1};
  const D2D1_EXTEND_MODE extend[2] = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP};
  D2D1_RESOURCE_TEXTURE_PROPERTIES p{extents, 2, D2D1_BUFFER_PRECISION_32BPC_FLOAT, D2D1_CHANNEL_DEPTH_1,
                                     D2D1_FILTER_MIN_MAG_MIP_LINEAR, extend};
  // One stride is enough for two dimensions: 256 floats of 4 bytes make a 1024-byte row.
  const UINT32 strides[1] = {1024};
  ComPtr<ID2D1ResourceTexture> texture;
  ASSERT_EQ(S_OK, context_->CreateResourceTexture(nullptr, &p, reinterpret_cast<const BYTE*>(table.data()), strides,
                                                  1024, texture.GetAddressOf()));
  ComPtr<d2d::ResourceTexture> ours = d2d::LayerCast<d2d::ResourceTexture>(texture.Get());
  ASSERT_NE(nullptr, ours.Get());
  // Texel i has its centre at (i + 0.5) / 256, where linear filtering gives its value unmixed.
  // Steps of 17 end exactly on texel 255.
  for (int i = 0; i < 256; i += 17) EXPECT_NEAR(i / 255.0, ours->Sample((i + 0.5f) / 256.0f).r, 1e-6) << i;
  EXPECT_NEAR(10.5 / 255.0, ours->Sample(11.0f / 256.0f).r, 1e-6);     // half way from texel 10 to 11
  // 10.75 less the half-texel offset is 10.25, a quarter of the way from texel 10 to 11.
  EXPECT_NEAR(10.25 / 255.0, ours->Sample(10.75f / 256.0f).r, 1e-6);
  EXPECT_EQ(0.0f, ours->Sample(0.0f).r);                               // clamped at both edges
  EXPECT_EQ(0.0f, ours->Sample(-3.0f).r);
  EXPECT_EQ(1.0f, ours->Sample(1.0f).r);
  EXPECT_EQ(1.0f, ours->Sample(7.0f).r);

  std::vector<float> flipped(256);
  for (int i = 0; i < 256; ++i) flipped[i] = 1.0f - table[i];
  // The upper corner is exclusive, so these bounds cover the whole table.
  const UINT32 lo[2] = {0, 0}, hi[2] = {256, 1};
  ASSERT_EQ(S_OK, texture->Update(lo, hi, strides, 2, reinterpret_cast<const BYTE*>(flipped.data()), 1024));
  EXPECT_NEAR(1.0 - 40 / 255.0, ours->Sample(40.5f / 256.0f).r, 1e-6);
  // A region update touches only its texels.
  const float one = 0.5f;
  const UINT32 lo2[2] = {3, 0}, hi2[2] = {4, 1};
  ASSERT_EQ(S_OK, texture->Update(lo2, hi2, strides, 2, reinterpret_cast<const BYTE*>(&one), 4));
  EXPECT_EQ(0.5f, ours->Texel(3).r);
  EXPECT_EQ(flipped[4], ours->Texel(4).r);
  // 1000 bytes cannot fill the 1024-byte row, so the call is refused.
  EXPECT_EQ(E_INVALIDARG, texture->Update(lo, hi, strides, 2, reinterpret_cast<const BYTE*>(flipped.data()), 1000));
}

TEST_F(ResourceTextureTest, EightBitFourChannelTexturesWrapAndPointSample) {
  const BYTE texels[8] = {255, 0, 0, 255, 0, 51, 102, 153};
  const UINT32 extents[1] = {2};
  const D2D1_EXTEND_MODE extend[1] = {D2D1_EXTEND_MODE_WRAP};
  D2D1_RESOURCE_TEXTURE_PROPERTIES p{extents, 1, D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_CHANNEL_DEPTH_4,
                                     D2D1_FILTER_MIN_MAG_MIP_POINT, extend};
  const GUID id = {0xfeed0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
  ComPtr<ID2D1ResourceTexture> texture;
  ASSERT_EQ(S_OK, context_->CreateResourceTexture(&id, &p, texels, nullptr, 8, texture.GetAddressOf()));
  ComPtr<d2d::ResourceTexture> ours = d2d::LayerCast<d2d::ResourceTexture>(texture.Get());
  // 0.75 of two texels is 1.5, inside texel 1, whose bytes 51 and 153 over 255 give 0.2 and 0.6.
  d2d::Pixel second = ours->Sample(0.75f);
  EXPECT_EQ(0.0f, second.r);
  EXPECT_FLOAT_EQ(0.2f, second.g);
  EXPECT_FLOAT_EQ(0.6f, second.a);
  EXPECT_EQ(1.0f, ours->Sample(1.25f).r);  // wraps to texel 0
  ComPtr<ID2D1ResourceTexture> found;
  ASSERT_EQ(S_OK, context_->FindResourceTexture(&id, found.GetAddressOf()));
  EXPECT_EQ(texture.Get(), found.Get());
  // Two four-channel texels at 16 bits need 16 bytes, but 8 are passed.
  p.bufferPrecision = D2D1_BUFFER_PRECISION_16BPC_UNORM;
  ComPtr<ID2D1ResourceTexture> refused;
  EXPECT_EQ(E_INVALIDARG, context_->CreateResourceTexture(nullptr, &p, texels, nullptr, 8, refused.GetAddressOf()));
}

}  // namespace
