// The surfaces' kept blocks: a large surface's floats serve the next surface of about their size,
// a large surface that none fits gives every kept block back before allocating, small surfaces
// neither take nor disturb them, the count bound drops the oldest, the device's ClearResources
// and the last context give them back, and a drawing over blocks full of other values gives the
// bits it gives over fresh memory.
#include "d2d/support/AdversarialValues.h"
#include "d2d/support/LayerFixture.h"
#include "platform/d2d/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace d2dtest;

namespace {

constexpr size_t kMB = size_t(1) << 20;

// A surface over rect whose floats are all value, destroyed at once; answers its block's address.
const float* LeaveSurface(const D2D1_RECT_L& rect, float value) {
  d2d::Surface s;
  EXPECT_TRUE(s.AllocateUnset(rect));
  std::fill(s.px.begin(), s.px.end(), value);
  return s.px.data();
}

TEST(SurfaceKeptBlocks, ServeTheNextSurfaceOfAboutTheirSize) {
  d2d::ReleaseKeptSurfaceBlocks();
  // A small surface (under 8 MB) is not kept.
  LeaveSurface(D2D1_RECT_L{0, 0, 1024, 511}, 3.0f);
  EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
  const D2D1_RECT_L whole{0, 0, 1024, 1024};  // 2^22 floats, 16 MB
  const float* block = LeaveSurface(whole, 7.0f);
  ASSERT_EQ(16 * kMB, d2d::KeptSurfaceBytes());

  // A cleared surface of that size takes the block and reads transparent.
  {
    d2d::Surface s;
    ASSERT_TRUE(s.Allocate(whole));
    EXPECT_EQ(block, s.px.data());
    EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
    EXPECT_TRUE(std::all_of(s.px.begin(), s.px.end(), [](float v) { return BitsOf(v) == 0; }));
    s.Free();
    EXPECT_EQ(16 * kMB, d2d::KeptSurfaceBytes());
  }

  // A smaller surface takes it while the block's spare floats are at most a sixty-fourth of its
  // count (1024 x 1009: 61440 spare, a sixty-fourth is 64576); a small surface that it does not fit
  // leaves it kept.
  {
    d2d::Surface s;
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 1009}));
    EXPECT_EQ(block, s.px.data());
    EXPECT_EQ(size_t(1024) * 1009 * 4, s.px.size());
  }
  EXPECT_EQ(16 * kMB, d2d::KeptSurfaceBytes());
  {
    d2d::Surface s;
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 400}));
    EXPECT_EQ(16 * kMB, d2d::KeptSurfaceBytes());
  }
  EXPECT_EQ(16 * kMB, d2d::KeptSurfaceBytes());

  // 1024 x 1008 leaves 65536 spare, more than a sixty-fourth of 4128768: the block is freed, not
  // taken.
  {
    d2d::Surface s;
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 1008}));
    EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
  }
  // A larger surface than the block frees it too (that surface's own block is kept when it goes).
  LeaveSurface(whole, 1.0f);
  {
    d2d::Surface s;
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 1280}));
    EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
  }
  EXPECT_EQ(20 * kMB, d2d::KeptSurfaceBytes());
  d2d::ReleaseKeptSurfaceBlocks();
  EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
}

TEST(SurfaceKeptBlocks, HoldAtMostFourBlocksDroppingTheOldest) {
  d2d::ReleaseKeptSurfaceBlocks();
  // Five surfaces alive at once, of five sizes within a sixty-fourth of each other, then gone in order.
  std::vector<d2d::Surface> surfaces(5);
  size_t newestFour = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(surfaces[size_t(i)].AllocateUnset(D2D1_RECT_L{0, 0, 1024, 512 + i}));
    if (i > 0) newestFour += surfaces[size_t(i)].px.capacity() * sizeof(float);
  }
  const float* oldest = surfaces[0].px.data();
  for (d2d::Surface& s : surfaces) s.Free();
  EXPECT_EQ(newestFour, d2d::KeptSurfaceBytes());
  // The four kept serve four surfaces of the first size (each takes the smallest that fits), none
  // of them the oldest block.
  std::vector<d2d::Surface> again(4);
  for (d2d::Surface& s : again) {
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 512}));
    EXPECT_NE(oldest, s.px.data());
  }
  EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
  EXPECT_TRUE(again[0].px.capacity() < again[3].px.capacity());
}

class SurfaceKeptBlocksLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    d2d::ReleaseKeptSurfaceBlocks();
  }
  // The Gaussian blur (deviation 12, so the recursive passes, hard border) of an 8-bit
  // premultiplied picture of 1024 x 512, whose surfaces are 8 MB each, drawn into a float target.
  std::vector<float> Blur() {
    const UINT32 w = 1024, h = 512;
    std::vector<BYTE> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size() / 4; ++i) {
      const BYTE a = BYTE((i * 7 + i / w * 3) & 0xff);
      for (int c = 0; c < 3; ++c) px[i * 4 + c] = BYTE(a == 0 ? 0 : (i * (c + 5) + i / w) % (a + 1u));
      px[i * 4 + 3] = a;
    }
    ComPtr<ID2D1Bitmap1> source =
        MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), w * 4);
    ComPtr<ID2D1Effect> blur;
    EXPECT_EQ(S_OK, layer_.dc->CreateEffect(CLSID_D2D1GaussianBlur, blur.GetAddressOf()));
    const float deviation = 12.0f;
    const UINT32 hard = D2D1_BORDER_MODE_HARD;
    EXPECT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, D2D1_PROPERTY_TYPE_UNKNOWN,
                                   reinterpret_cast<const BYTE*>(&deviation), sizeof deviation));
    EXPECT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_PROPERTY_TYPE_UNKNOWN,
                                   reinterpret_cast<const BYTE*>(&hard), sizeof hard));
    blur->SetInput(0, source.Get());
    ComPtr<ID2D1Bitmap1> target =
        MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    ComPtr<ID2D1Image> image;
    blur->GetOutput(image.GetAddressOf());
    layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                         D2D1_COMPOSITE_MODE_SOURCE_COPY);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
    return ReadFloats(layer_.dc.Get(), target.Get());
  }
  Layer layer_;
};

TEST_F(SurfaceKeptBlocksLayer, ADrawingOverKeptBlocksOfOtherValuesGivesTheSameBits) {
  const std::vector<float> fresh = Blur();
  ASSERT_EQ(size_t(1024) * 512 * 4, fresh.size());
  // The drawing's own surfaces were large enough to be kept.
  EXPECT_GE(d2d::KeptSurfaceBytes(), 8 * kMB);
  // Four blocks of the surfaces' size full of NaN take their place, then the drawing again.
  d2d::ReleaseKeptSurfaceBlocks();
  std::vector<d2d::Surface> junk(4);
  for (d2d::Surface& s : junk) {
    ASSERT_TRUE(s.AllocateUnset(D2D1_RECT_L{0, 0, 1024, 512}));
    std::fill(s.px.begin(), s.px.end(), std::numeric_limits<float>::quiet_NaN());
  }
  junk.clear();
  ASSERT_EQ(32 * kMB, d2d::KeptSurfaceBytes());
  const std::vector<float> reused = Blur();
  ASSERT_EQ(fresh.size(), reused.size());
  for (size_t i = 0; i < fresh.size(); ++i)
    ASSERT_EQ(BitsOf(fresh[i]), BitsOf(reused[i])) << "pixel " << i / 4 << ", channel " << i % 4;
}

TEST_F(SurfaceKeptBlocksLayer, ClearResourcesAndTheLastContextGiveThemBack) {
  LeaveSurface(D2D1_RECT_L{0, 0, 1024, 512}, 2.0f);
  ASSERT_EQ(8 * kMB, d2d::KeptSurfaceBytes());
  layer_.device->ClearResources(0);
  EXPECT_EQ(0u, d2d::KeptSurfaceBytes());

  // A second context going leaves them while the first lives; the first going gives them back.
  ComPtr<ID2D1DeviceContext> second;
  ASSERT_EQ(S_OK, layer_.device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, second.GetAddressOf()));
  LeaveSurface(D2D1_RECT_L{0, 0, 1024, 512}, 2.0f);
  second.Reset();
  EXPECT_EQ(8 * kMB, d2d::KeptSurfaceBytes());
  layer_.dc.Reset();
  EXPECT_EQ(0u, d2d::KeptSurfaceBytes());
}

}  // namespace
