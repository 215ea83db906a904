// The 2D affine transform's bilinear rows written straight into an 8-bit target's bytes by
// single-precision sums whose byte is certain (the AVX2 byte road), against the same draws through
// float tiles, which make the floats in double and encode them: every byte the same, over turns,
// skews, enlargements, reductions and sub-pixel shifts, both byte orders of source and target,
// pictures of random bytes and of flat areas with hard edges. And the certification is needed:
// without its margin some bytes come out one step off.
#include "d2d/support/EffectFixture.h"
#include "d2d/support/LayerFixture.h"

#include "core/CpuFeatures.h"

#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/Renderer.h"
#include "platform/d2d/builtin/AffineBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace d2dtest;

namespace {

// The byte road's margin while it lives; the road's own again after.
class MarginSeam {
 public:
  explicit MarginSeam(float margin) { d2d::SetAffineByteMarginForTesting(margin); }
  ~MarginSeam() { d2d::SetAffineByteMarginForTesting(d2d::kAffineByteMargin); }
  MarginSeam(const MarginSeam&) = delete;
  MarginSeam& operator=(const MarginSeam&) = delete;
};

// Premultiplied pixels of random bytes (each colour byte at most its alpha, one pixel in five
// opaque), bytes in memory order whatever the format.
std::vector<BYTE> RandomPicture(UINT32 w, UINT32 h, uint32_t state) {
  std::vector<BYTE> bytes(size_t(w) * h * 4);
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    BYTE* px = &bytes[p * 4];
    for (int k = 0; k < 4; ++k) {
      state = state * 1664525u + 1013904223u;
      px[k] = BYTE(state >> 24);
    }
    if (p % 5 == 2) px[3] = 255;
    for (int k = 0; k < 3; ++k) px[k] = std::min(px[k], px[3]);
  }
  return bytes;
}

// Flat blocks of 13 x 9 pixels with hard edges between them: opaque colours, translucent ones
// and transparent holes, each channel of a block one of a few levels (0, 1, 127, 128, 254, 255
// among them).
std::vector<BYTE> BlockPicture(UINT32 w, UINT32 h) {
  static const BYTE kLevels[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255};
  std::vector<BYTE> bytes(size_t(w) * h * 4);
  for (UINT32 y = 0; y < h; ++y)
    for (UINT32 x = 0; x < w; ++x) {
      const UINT32 block = (x / 13) * 7 + (y / 9) * 3;
      BYTE* px = &bytes[(size_t(y) * w + x) * 4];
      const BYTE alpha = block % 4 == 0 ? 0 : block % 4 == 1 ? 255 : kLevels[(block * 3) % 10];
      for (int k = 0; k < 3; ++k) px[k] = std::min(alpha, kLevels[(block + 5 * k) % 10]);
      px[3] = alpha;
    }
  return bytes;
}

class AffineByteRoadTest : public EffectTest {
 protected:
  static constexpr UINT32 kTarget = 420;
  // The image drawn over a cleared kTarget x kTarget target of format (through float tiles only
  // when floatsOnly), read back.
  std::vector<BYTE> Draw(ID2D1Image* image, DXGI_FORMAT format, bool floatsOnly) {
    Tiling tiling(0, 0, false, floatsOnly);
    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), kTarget, kTarget, format, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    layer_.dc->Clear(nullptr);
    layer_.dc->DrawImage(image, nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
    return ReadBack(layer_.dc.Get(), target.Get());
  }
  ComPtr<ID2D1Image> Transformed(ID2D1Bitmap1* source, const D2D1_MATRIX_3X2_F& m) {
    ComPtr<ID2D1Effect> e = Effect(CLSID_D2D12DAffineTransform);
    e->SetInput(0, source, TRUE);
    EXPECT_EQ(S_OK, Set(e.Get(), 2, m));
    ComPtr<ID2D1Image> image;
    e->GetOutput(image.GetAddressOf());
    return image;
  }
};

// Index of the first byte where a and b differ, or -1.
long FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.size() != b.size()) return 0;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  return at.first == a.end() ? -1 : long(at.first - a.begin());
}

constexpr UINT32 kWidth = 193, kHeight = 131;

// A turn by degrees about the source's centre, the centre put at the target's.
D2D1_MATRIX_3X2_F Turn(float degrees) {
  const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, t = 210;
  return D2D1_MATRIX_3X2_F{float(c), float(s), float(-s), float(c), float(t - (cx * c - cy * s)),
                           float(t - (cx * s + cy * c))};
}

TEST_F(AffineByteRoadTest, BytesAreThoseOfTheFloatTiles) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: the byte road does not run";
  ScopedIsa isa(Isa::Avx2);
  const struct {
    const char* name;
    D2D1_MATRIX_3X2_F matrix;
  } matrices[] = {
      {"turn 10", Turn(10)},
      {"turn 33", Turn(33)},
      {"turn -71", Turn(-71)},
      {"turn 163", Turn(163)},
      {"skew", D2D1_MATRIX_3X2_F{1.25f, 0.3f, -0.45f, 0.9f, 80.5f, 10.25f}},
      {"enlarge", D2D1_MATRIX_3X2_F{1.9f, 0, 0, 2.3f, 0.3f, -0.2f}},
      {"enlarge and turn", D2D1_MATRIX_3X2_F{1.7f, 0.4f, -0.35f, 1.6f, 60, 5}},
      {"reduce", D2D1_MATRIX_3X2_F{0.45f, 0, 0, 0.6f, 3.25f, 7.5f}},
      {"sub-pixel shift", D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0.37f, -0.61f}},
      {"half-pixel shift", D2D1_MATRIX_3X2_F{1, 0, 0, 1, 10.5f, 20.5f}},
  };
  // The third picture is the first with rows 60 .. 79 never written (rows that hold no bytes read
  // as zeros, and the bitmap's rows are then not one fixed pitch apart).
  const std::vector<BYTE> pictures[] = {RandomPicture(kWidth, kHeight, 29), BlockPicture(kWidth, kHeight),
                                        RandomPicture(kWidth, kHeight, 29)};
  const char* names[] = {"random bytes", "blocks", "random bytes with rows never written"};
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};
  const d2d::AffineByteCounts before = d2d::AffineByteCountsForTesting();
  for (size_t p = 0; p < 3; ++p)
    for (const DXGI_FORMAT sourceFormat : formats) {
      ComPtr<ID2D1Bitmap1> source =
          p < 2 ? MakeBitmap(layer_.dc.Get(), kWidth, kHeight, sourceFormat, D2D1_BITMAP_OPTIONS_NONE,
                             pictures[p].data(), kWidth * 4)
                : MakeBitmap(layer_.dc.Get(), kWidth, kHeight, sourceFormat, D2D1_BITMAP_OPTIONS_NONE);
      ASSERT_TRUE(source);
      if (p == 2) {
        for (const D2D1_RECT_U rows : {D2D1_RECT_U{0, 0, kWidth, 60}, D2D1_RECT_U{0, 80, kWidth, kHeight}})
          ASSERT_EQ(S_OK, source->CopyFromMemory(&rows, &pictures[p][size_t(rows.top) * kWidth * 4], kWidth * 4));
      }
      for (const auto& m : matrices) {
        const ComPtr<ID2D1Image> image = Transformed(source.Get(), m.matrix);
        for (const DXGI_FORMAT targetFormat : formats) {
          SCOPED_TRACE(testing::Message() << m.name << ", " << names[p] << ", source "
                                          << (sourceFormat == DXGI_FORMAT_B8G8R8A8_UNORM ? "B8G8R8A8" : "R8G8B8A8")
                                          << ", target "
                                          << (targetFormat == DXGI_FORMAT_B8G8R8A8_UNORM ? "B8G8R8A8" : "R8G8B8A8"));
          const std::vector<BYTE> tiles = Draw(image.Get(), targetFormat, true);
          const uint64_t certified = d2d::AffineByteCountsForTesting().certified;
          const std::vector<BYTE> road = Draw(image.Get(), targetFormat, false);
          // The road made most of the picture's pixels.
          EXPECT_GT(d2d::AffineByteCountsForTesting().certified - certified, 5000u);
          EXPECT_NE(tiles.end(), std::find_if(tiles.begin(), tiles.end(), [](BYTE b) { return b != 0; }));
          const long at = FirstDifference(tiles, road);
          ASSERT_EQ(-1, at) << "pixel (" << at / 4 % kTarget << ", " << at / 4 / kTarget << "), byte " << at % 4
                            << ": " << int(tiles[size_t(at)]) << " from the tiles, " << int(road[size_t(at)])
                            << " from the road";
        }
      }
    }
  // Some sums lay within the margin of a half step and went through the exact row.
  const d2d::AffineByteCounts after = d2d::AffineByteCountsForTesting();
  EXPECT_GT(after.uncertain - before.uncertain, 0u);
  EXPECT_GT(after.certified - before.certified, 500000u);
}

// With the margin 0 every sum is taken as it comes, and its byte is floor(S + 1/2). A shift by half
// a pixel across and a third down (weights 1/2 times 1/3 and 2/3, which no float holds) puts many
// sums within a few ulps of a half step, where the exact arithmetic (each byte's v / 255.0f, the
// sum in double, then in float times 255 plus 1/2) may land on the step's other side: some bytes
// then differ from the tiles' by one step (about one pixel in thirty of random bytes, found by
// working both through natively). With the margin none do, and those pixels go the exact way.
TEST_F(AffineByteRoadTest, WithoutTheMarginSomeBytesAreOneStepOff) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: the byte road does not run";
  ScopedIsa isa(Isa::Avx2);
  const std::vector<BYTE> picture = RandomPicture(kWidth, kHeight, 41);
  ComPtr<ID2D1Bitmap1> source = MakeBitmap(layer_.dc.Get(), kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           D2D1_BITMAP_OPTIONS_NONE, picture.data(), kWidth * 4);
  ASSERT_TRUE(source);
  const ComPtr<ID2D1Image> image = Transformed(source.Get(), D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0.5f, 1.0f / 3});
  const std::vector<BYTE> tiles = Draw(image.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, true);
  std::vector<BYTE> unchecked;
  {
    MarginSeam seam(0.0f);
    const uint64_t uncertain = d2d::AffineByteCountsForTesting().uncertain;
    unchecked = Draw(image.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, false);
    EXPECT_EQ(uncertain, d2d::AffineByteCountsForTesting().uncertain);
  }
  size_t off = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const int step = int(unchecked[i]) - int(tiles[i]);
    EXPECT_LE(std::abs(step), 1) << "byte " << i;
    off += step != 0;
  }
  EXPECT_GT(off, 0u);
  const uint64_t uncertain = d2d::AffineByteCountsForTesting().uncertain;
  EXPECT_EQ(tiles, Draw(image.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, false));
  EXPECT_GE(d2d::AffineByteCountsForTesting().uncertain - uncertain, (off + 3) / 4);
}

}  // namespace
