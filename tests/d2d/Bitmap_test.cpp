// Bitmaps of the layer: the four formats round-trip byte for byte through creation, copies and
// Map; sizes, formats and options read back; only CPU_READ bitmaps map.
#include "d2d/support/LayerFixture.h"
#include "core/CpuFeatures.h"
#include "platform/d2d/Bitmap.h"
#include "platform/d2d/BitmapRowsVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace d2dtest;

namespace {

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
  }
  Layer layer_;
};

struct FormatRow {
  DXGI_FORMAT format;
  UINT32 bytesPerPixel;
  D2D1_ALPHA_MODE alpha;
};

const FormatRow kFormats[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_ALPHA_MODE_IGNORE},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_A8_UNORM, 1, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, D2D1_ALPHA_MODE_PREMULTIPLIED},
};

std::vector<BYTE> Pattern(size_t n, unsigned seed) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = BYTE((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
  return v;
}

TEST_F(BitmapTest, EveryFormatRoundTripsThroughCreateCopyAndMap) {
  const UINT32 w = 7, h = 5;
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(row.format);
    const UINT32 pitch = w * row.bytesPerPixel + 3;  // a source pitch wider than the rows
    std::vector<BYTE> source = Pattern(size_t(pitch) * h, row.format);
    if (row.format == DXGI_FORMAT_R32G32B32A32_FLOAT)  // keep the floats ordinary numbers
      for (size_t i = 3; i < source.size(); i += 4) source[i] = 0x3F;
    ComPtr<ID2D1Bitmap1> bitmap = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE,
                                             source.data(), pitch, row.alpha);
    ASSERT_NE(nullptr, bitmap.Get());
    D2D1_SIZE_U size;
    bitmap->GetPixelSize(&size);
    EXPECT_EQ(w, size.width);
    EXPECT_EQ(h, size.height);
    D2D1_PIXEL_FORMAT format;
    bitmap->GetPixelFormat(&format);
    EXPECT_EQ(row.format, format.format);
    EXPECT_EQ(row.alpha, format.alphaMode);
    std::vector<BYTE> expected;
    for (UINT32 y = 0; y < h; ++y)
      expected.insert(expected.end(), source.begin() + y * pitch, source.begin() + y * pitch + w * row.bytesPerPixel);
    EXPECT_EQ(expected, ReadBack(layer_.dc.Get(), bitmap.Get()));

    // CopyFromMemory into a sub-rectangle, CopyFromBitmap with a point and a source rectangle.
    std::vector<BYTE> patch = Pattern(2 * row.bytesPerPixel * 2, 99);
    D2D1_RECT_U r{3, 1, 5, 3};
    ASSERT_EQ(S_OK, bitmap->CopyFromMemory(&r, patch.data(), 2 * row.bytesPerPixel));
    for (UINT32 y = 0; y < 2; ++y)
      std::memcpy(&expected[((1 + y) * w + 3) * row.bytesPerPixel], &patch[y * 2 * row.bytesPerPixel],
                  2 * row.bytesPerPixel);
    EXPECT_EQ(expected, ReadBack(layer_.dc.Get(), bitmap.Get()));
    ComPtr<ID2D1Bitmap1> other = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0,
                                            row.alpha);
    D2D1_POINT_2U at{1, 2};
    D2D1_RECT_U from{3, 1, 5, 3};
    ASSERT_EQ(S_OK, other->CopyFromBitmap(&at, bitmap.Get(), &from));
    std::vector<BYTE> copied = ReadBack(layer_.dc.Get(), other.Get());
    for (UINT32 y = 0; y < 2; ++y)
      EXPECT_EQ(0, std::memcmp(&copied[((2 + y) * w + 1) * row.bytesPerPixel], &patch[y * 2 * row.bytesPerPixel],
                               2 * row.bytesPerPixel));
  }
}

TEST_F(BitmapTest, MapNeedsCpuRead) {
  ComPtr<ID2D1Bitmap1> plain = MakeBitmap(layer_.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  D2D1_MAPPED_RECT mapped{1, reinterpret_cast<BYTE*>(1)};
  EXPECT_TRUE(FAILED(plain->Map(D2D1_MAP_OPTIONS_READ, &mapped)));
  EXPECT_EQ(nullptr, mapped.bits);
  EXPECT_TRUE(FAILED(target->Map(D2D1_MAP_OPTIONS_READ, &mapped)));
  ComPtr<ID2D1Bitmap1> readable = MakeBitmap(
      layer_.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM,
      D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
  EXPECT_EQ(S_OK, readable->Map(D2D1_MAP_OPTIONS_READ, &mapped));
  EXPECT_EQ(16u, mapped.pitch);
  EXPECT_TRUE(FAILED(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped)));  // already mapped
  EXPECT_EQ(S_OK, readable->Unmap());
  EXPECT_TRUE(FAILED(readable->Unmap()));
  EXPECT_EQ(D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), readable->GetOptions());
}

TEST_F(BitmapTest, UnsupportedFormatsOptionsAndCopiesAreRefused) {
  D2D1_BITMAP_PROPERTIES1 p{{DXGI_FORMAT_R10G10B10A2_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96,
                            D2D1_BITMAP_OPTIONS_NONE, nullptr};
  ComPtr<ID2D1Bitmap1> b;
  EXPECT_TRUE(FAILED(layer_.dc->CreateBitmap(D2D1_SIZE_U{2, 2}, nullptr, 0, &p, b.GetAddressOf())));
  p.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_STRAIGHT};
  EXPECT_TRUE(FAILED(layer_.dc->CreateBitmap(D2D1_SIZE_U{2, 2}, nullptr, 0, &p, b.GetAddressOf())));
  p.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  p.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ;  // CPU_READ needs CANNOT_DRAW
  EXPECT_TRUE(FAILED(layer_.dc->CreateBitmap(D2D1_SIZE_U{2, 2}, nullptr, 0, &p, b.GetAddressOf())));
  ComPtr<ID2D1Bitmap1> a8 = MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ComPtr<ID2D1Bitmap1> bgra = MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  EXPECT_TRUE(FAILED(bgra->CopyFromBitmap(nullptr, a8.Get(), nullptr)));
  D2D1_RECT_U outside{1, 1, 3, 2};
  BYTE data[16] = {};
  EXPECT_EQ(E_INVALIDARG, bgra->CopyFromMemory(&outside, data, 8));
}

}  // namespace

namespace {

TEST_F(BitmapTest, ANewBitmapHasOneReferenceAndTheTargetHoldsOneMore) {
  ComPtr<ID2D1Bitmap1> b = MakeBitmap(layer_.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  ID2D1Bitmap1* raw = b.Get();
  raw->AddRef();
  EXPECT_EQ(1u, raw->Release());
  layer_.dc->SetTarget(raw);
  raw->AddRef();
  EXPECT_EQ(2u, raw->Release());
  layer_.dc->SetTarget(nullptr);
  raw->AddRef();
  EXPECT_EQ(1u, raw->Release());
}

}  // namespace

namespace {

// Every format and alpha mode the row forms serve.
const FormatRow kRowFormats[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, D2D1_ALPHA_MODE_IGNORE},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, D2D1_ALPHA_MODE_IGNORE},
    {DXGI_FORMAT_A8_UNORM, 1, D2D1_ALPHA_MODE_PREMULTIPLIED},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, D2D1_ALPHA_MODE_PREMULTIPLIED},
};

// The row forms the renderer and the composition use give exactly the per-pixel reads and writes.
TEST_F(BitmapTest, RowReadsAndWritesMatchThePixelForms) {
  const UINT32 w = 9, h = 3;
  // Values below, inside and above the range, NaN, and the halves where rounding turns.
  const float values[] = {-0.25f, 0.0f, 0.1f, 0.5f / 255.0f, 0.49f, 0.5f, 1.0f / 3.0f, 0.999f, 1.0f, 1.5f,
                          std::nanf(""), 0.75f, 2.5f / 65535.0f, 0.2f, 0.6f, 0.9f, 0.05f, 0.3f, 0.7f, 0.4f};
  for (const FormatRow& row : kRowFormats) {
    SCOPED_TRACE(row.format);
    SCOPED_TRACE(row.alpha);
    std::vector<BYTE> source = Pattern(size_t(w) * h * row.bytesPerPixel, 7);
    if (row.format == DXGI_FORMAT_R32G32B32A32_FLOAT)
      for (size_t i = 3; i < source.size(); i += 4) source[i] = 0x3F;
    ComPtr<ID2D1Bitmap1> created = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE,
                                              source.data(), w * row.bytesPerPixel, row.alpha);
    ComPtr<d2d::Bitmap> bitmap = d2d::LayerCast<d2d::Bitmap>(created.Get());
    ASSERT_NE(nullptr, bitmap.Get());
    float read[4 * 5];
    bitmap->ReadRow(3, 1, 5, read);
    for (UINT32 i = 0; i < 5; ++i) {
      const d2d::Pixel p = bitmap->ReadPixel(3 + i, 1);
      EXPECT_EQ(0, std::memcmp(&p, read + 4 * i, sizeof p)) << "pixel " << i;
    }

    ComPtr<ID2D1Bitmap1> byPixel = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0,
                                              row.alpha);
    ComPtr<ID2D1Bitmap1> byRow = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0,
                                            row.alpha);
    ComPtr<d2d::Bitmap> pixels = d2d::LayerCast<d2d::Bitmap>(byPixel.Get());
    ComPtr<d2d::Bitmap> rows = d2d::LayerCast<d2d::Bitmap>(byRow.Get());
    ASSERT_NE(nullptr, pixels.Get());
    ASSERT_NE(nullptr, rows.Get());
    for (UINT32 i = 0; i < 5; ++i)
      pixels->WritePixel(2 + i, 2, d2d::Pixel{values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]});
    rows->WriteRow(2, 2, 5, values);
    EXPECT_EQ(ReadBack(layer_.dc.Get(), byPixel.Get()), ReadBack(layer_.dc.Get(), byRow.Get()));

    const d2d::Pixel fill{0.2f, 0.4f, 0.6f, 0.8f};
    for (UINT32 y = 0; y < h; ++y)
      for (UINT32 x = 0; x < w; ++x) pixels->WritePixel(x, y, fill);
    rows->Fill(fill);
    EXPECT_EQ(ReadBack(layer_.dc.Get(), byPixel.Get()), ReadBack(layer_.dc.Get(), byRow.Get()));
  }
}

// Long rows at odd starts and lengths, so that the four-pixel steps and the single-pixel ends both
// meet every byte level on reading and, on writing, every level's rounding edges, values out of
// range, infinities, NaN, negative zero and denormals: the row forms give the pixel forms' bits.
TEST_F(BitmapTest, LongRowsMatchThePixelFormsForEveryLevelAndEdge) {
  // The values to write: each 8-bit level's centre and its rounding edge with the floats on both
  // sides, the same for a spread of 16-bit levels, and the awkward ones.
  std::vector<float> values;
  for (int k = 0; k <= 255; ++k) {
    const float edge = (k + 0.5f) / 255.0f;
    values.insert(values.end(), {k / 255.0f, std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f)});
  }
  for (int k = 0; k <= 65535; k += 257 * 3 + 1) {
    const float edge = float((k + 0.5) / 65535.0);
    values.insert(values.end(), {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f), k / 65535.0f});
  }
  values.insert(values.end(), {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 1e-40f, -1e-40f,
                               std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.5f, -0.5f,
                               std::nextafter(0.0f, 1.0f)});
  while (values.size() % 4) values.push_back(0.25f);
  const UINT32 pixels = UINT32(values.size() / 4);
  const UINT32 w = pixels + 9, h = 2;
  for (const FormatRow& row : kRowFormats) {
    SCOPED_TRACE(row.format);
    SCOPED_TRACE(row.alpha);
    // Reading: every byte value appears in every position of a pixel.
    std::vector<BYTE> source(size_t(w) * h * row.bytesPerPixel);
    for (size_t i = 0; i < source.size(); ++i) source[i] = BYTE(i * 7 + i / 1024);
    ComPtr<ID2D1Bitmap1> created = MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE,
                                              source.data(), w * row.bytesPerPixel, row.alpha);
    ComPtr<d2d::Bitmap> bitmap = d2d::LayerCast<d2d::Bitmap>(created.Get());
    ASSERT_NE(nullptr, bitmap.Get());
    // With and without the vector member of the 8-bit reads; starts and lengths leave a pair, a
    // group and single pixels past the vectors' steps.
    for (const bool vector : {true, false}) {
      const ScopedIsa form(vector ? Isa::Avx2 : Isa::Baseline);
      for (const UINT32 start : {0u, 3u, 6u}) {
        const UINT32 count = w - start - (start ? start - 1 : 0);
        std::vector<float> read(size_t(count) * 4);
        bitmap->ReadRow(start, 1, count, read.data());
        for (UINT32 i = 0; i < count; ++i) {
          const d2d::Pixel p = bitmap->ReadPixel(start + i, 1);
          ASSERT_EQ(0, std::memcmp(&p, &read[size_t(i) * 4], sizeof p))
              << "pixel " << start + i << (vector ? " vector" : " plain");
        }
      }
    }
    // Writing: every value through both forms, at two starts and lengths.
    for (const UINT32 start : {0u, 5u}) {
      const UINT32 count = pixels - (start ? 3 : 0);
      ComPtr<ID2D1Bitmap1> byPixel =
          MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0, row.alpha);
      ComPtr<ID2D1Bitmap1> byRow =
          MakeBitmap(layer_.dc.Get(), w, h, row.format, D2D1_BITMAP_OPTIONS_NONE, nullptr, 0, row.alpha);
      ComPtr<d2d::Bitmap> one = d2d::LayerCast<d2d::Bitmap>(byPixel.Get());
      ComPtr<d2d::Bitmap> many = d2d::LayerCast<d2d::Bitmap>(byRow.Get());
      ASSERT_NE(nullptr, one.Get());
      ASSERT_NE(nullptr, many.Get());
      const float* v = values.data() + size_t(start ? 3 : 0) * 4;
      for (UINT32 i = 0; i < count; ++i)
        one->WritePixel(start + i, 0, d2d::Pixel{v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]});
      many->WriteRow(start, 0, count, v);
      EXPECT_EQ(ReadBack(layer_.dc.Get(), byPixel.Get()), ReadBack(layer_.dc.Get(), byRow.Get())) << "start " << start;
    }
  }
}

// The vector lookup of 8-bit pixels in a table of the bytes of each pair of colour and alpha byte
// (the renderer's 8-bit drawings of kernels of one channel at a time), stored in place at an
// address off the vectors' boundary and past the caches at one on it: every pair in each colour
// channel, each output byte the table entry's byte of its channel, alpha that of the first
// channel's entry; the pixels past the last whole group of eight are left as they were.
TEST_F(BitmapTest, PairLookupsTakeEachChannelsByteOfItsPairsEntry) {
  const ScopedIsa form(Isa::Avx2);
  if (ActiveIsa() != Isa::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<uint32_t> table(65536);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint32_t(i * 2654435761u) ^ uint32_t(i >> 5);
  const uint32_t count = 65536 + 13;
  std::vector<BYTE> in(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i) {
    BYTE* p = &in[size_t(i) * 4];
    p[0] = BYTE(i), p[1] = BYTE(i * 7 + 3), p[2] = BYTE(255 - i), p[3] = BYTE(i >> 8);
  }
  const auto byteOf = [&](BYTE colour, BYTE alpha, int k) {
    return BYTE(table[size_t(alpha) * 256 + colour] >> (8 * k));
  };
  std::vector<BYTE> room(size_t(count) * 4 + 64);
  BYTE* aligned = room.data() + (32 - reinterpret_cast<uintptr_t>(room.data()) % 32) % 32;
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in place");
    BYTE* out = streamed ? aligned : aligned + 4;
    std::fill(room.begin(), room.end(), BYTE(0xA5));
    ASSERT_EQ(count - count % 8, d2d::LookUpPairs8Avx2(table.data(), in.data(), count, out, streamed));
    for (uint32_t i = 0; i < count; ++i) {
      const BYTE* p = &in[size_t(i) * 4];
      const BYTE* o = out + size_t(i) * 4;
      const bool done = i < count - count % 8;
      const BYTE want[4] = {done ? byteOf(p[0], p[3], 0) : BYTE(0xA5), done ? byteOf(p[1], p[3], 1) : BYTE(0xA5),
                            done ? byteOf(p[2], p[3], 2) : BYTE(0xA5), done ? byteOf(p[0], p[3], 3) : BYTE(0xA5)};
      ASSERT_EQ(0, std::memcmp(want, o, 4)) << "pixel " << i;
    }
  }
}

// The 16-bit rows against their formulas written out here: every word in every channel position
// reads as v / 65535.0f; every level's rounding edge, with the floats on both sides, and the
// awkward values are written as v held to [0, 1], times 65535 plus 0.5 in double, truncated.
// Odd starts and lengths, so that the four-pixel steps and the ends both meet every value.
TEST_F(BitmapTest, SixteenBitRowsGiveEveryWordAndEveryRoundingEdgeTheirFormula) {
  const UINT32 w = 16400, h = 5;
  std::vector<uint16_t> words(size_t(w) * h * 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i + i / (size_t(w) * 4));
  std::vector<float> values;
  for (int k = 0; k <= 65535; ++k) {
    const float edge = float((k + 0.5) / 65535.0);
    values.insert(values.end(), {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f), k / 65535.0f});
  }
  values.insert(values.end(), {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 1e-40f, -1e-40f,
                               std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.5f, -0.5f, 3e38f});
  while (values.size() % 4) values.push_back(0.25f);
  const auto quantised = [](float v) {
    const float held = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint16_t(int(double(held) * 65535.0 + 0.5));
  };
  for (const D2D1_ALPHA_MODE alpha : {D2D1_ALPHA_MODE_PREMULTIPLIED, D2D1_ALPHA_MODE_IGNORE}) {
    SCOPED_TRACE(alpha);
    const bool opaque = alpha == D2D1_ALPHA_MODE_IGNORE;
    ComPtr<ID2D1Bitmap1> created = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R16G16B16A16_UNORM,
                                              D2D1_BITMAP_OPTIONS_NONE, words.data(), w * 8, alpha);
    ComPtr<d2d::Bitmap> source = d2d::LayerCast<d2d::Bitmap>(created.Get());
    ASSERT_NE(nullptr, source.Get());
    for (UINT32 y = 0; y < h; ++y) {
      const UINT32 start = y % 3, count = w - start - y;
      std::vector<float> read(size_t(count) * 4);
      source->ReadRow(start, y, count, read.data());
      for (size_t i = 0; i < read.size(); ++i) {
        const float expected = opaque && i % 4 == 3 ? 1.0f : words[(size_t(y) * w + start) * 4 + i] / 65535.0f;
        ASSERT_EQ(0, std::memcmp(&expected, &read[i], sizeof expected)) << "row " << y << " value " << i;
      }
    }

    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R16G16B16A16_UNORM,
                                             D2D1_BITMAP_OPTIONS_NONE, nullptr, 0, alpha);
    ComPtr<d2d::Bitmap> rows = d2d::LayerCast<d2d::Bitmap>(target.Get());
    ASSERT_NE(nullptr, rows.Get());
    // Chunks of the values, one a row, each at its own start; where each value went.
    std::vector<std::pair<size_t, size_t>> placed;  // (word index in the bitmap, value index)
    size_t next = 0;
    for (UINT32 y = 0; y < h && next < values.size(); ++y) {
      const UINT32 start = (y * 3) % 7;
      const UINT32 count = UINT32(std::min<size_t>(w - start - y % 2, (values.size() - next) / 4));
      rows->WriteRow(start, y, count, values.data() + next);
      for (size_t i = 0; i < size_t(count) * 4; ++i) placed.emplace_back((size_t(y) * w + start) * 4 + i, next + i);
      next += size_t(count) * 4;
    }
    ASSERT_EQ(values.size(), next);
    const std::vector<BYTE> bytes = ReadBack(layer_.dc.Get(), target.Get());
    ASSERT_EQ(size_t(w) * h * 8, bytes.size());
    for (const auto& at : placed) {
      uint16_t got;
      std::memcpy(&got, &bytes[at.first * 2], 2);
      const uint16_t expected = opaque && at.second % 4 == 3 ? 65535 : quantised(values[at.second]);
      ASSERT_EQ(expected, got) << "value " << at.second << " = " << values[at.second];
    }
  }
}

// Bitmaps large enough for their row copies to be shared among threads keep every byte.
TEST_F(BitmapTest, LargeCopiesKeepEveryByte) {
  const UINT32 w = 640, h = 480, pitch = w * 4;
  std::vector<BYTE> source = Pattern(size_t(pitch) * h, 3);
  ComPtr<ID2D1Bitmap1> bitmap =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, source.data(), pitch);
  ASSERT_NE(nullptr, bitmap.Get());
  EXPECT_EQ(source, ReadBack(layer_.dc.Get(), bitmap.Get()));
  ComPtr<ID2D1Bitmap1> copy = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ASSERT_EQ(S_OK, copy->CopyFromBitmap(nullptr, bitmap.Get(), nullptr));
  EXPECT_EQ(source, ReadBack(layer_.dc.Get(), copy.Get()));
}

// Blocks of rows copied in from several threads at once, once a first copy has made the pixels
// the bitmap's own, give every row its bytes: small and large bitmaps (blocks of a large one are
// stored past the caches), each format's row width, blocks of one row and of many, a bitmap that
// shared its pixels with another until the first block (which then keeps its own bytes).
TEST_F(BitmapTest, BlocksOfRowsCopiedFromSeveralThreadsKeepEveryByte) {
  struct Case {
    UINT32 width, height;
    DXGI_FORMAT format;
    UINT32 bytesPerPixel;
    UINT32 blockRows;
    bool shared;
  };
  const Case cases[] = {
      {7, 5, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 1, false},       {640, 480, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 25, false},
      {640, 480, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 7, true},    {500, 300, DXGI_FORMAT_R16G16B16A16_UNORM, 8, 16, false},
      {1500, 800, DXGI_FORMAT_A8_UNORM, 1, 1, true},         {8, 40000, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 333, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format << " blocks of "
                                    << c.blockRows);
    const size_t pitch = size_t(c.width) * c.bytesPerPixel;
    const std::vector<BYTE> before = Pattern(pitch * c.height, 8);
    const std::vector<BYTE> wanted = Pattern(pitch * c.height, 9);
    ID2D1DeviceContext* dc = layer_.dc.Get();
    ComPtr<ID2D1Bitmap1> other =
        MakeBitmap(dc, c.width, c.height, c.format, D2D1_BITMAP_OPTIONS_NONE, before.data(), UINT32(pitch));
    ComPtr<ID2D1Bitmap1> bitmap = MakeBitmap(dc, c.width, c.height, c.format, D2D1_BITMAP_OPTIONS_NONE,
                                             c.shared ? nullptr : before.data(), UINT32(pitch));
    ASSERT_NE(nullptr, other.Get());
    ASSERT_NE(nullptr, bitmap.Get());
    if (c.shared) ASSERT_EQ(S_OK, bitmap->CopyFromBitmap(nullptr, other.Get(), nullptr));
    const UINT32 blocks = (c.height + c.blockRows - 1) / c.blockRows;
    const auto copy = [&](UINT32 block) {
      const UINT32 top = block * c.blockRows, bottom = std::min(c.height, top + c.blockRows);
      const D2D1_RECT_U rows{0, top, c.width, bottom};
      return bitmap->CopyFromMemory(&rows, wanted.data() + size_t(top) * pitch, UINT32(pitch));
    };
    ASSERT_EQ(S_OK, copy(0));
    std::atomic<UINT32> next{1};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (UINT32 block; (block = next.fetch_add(1)) < blocks;)
          if (FAILED(copy(block))) failures.fetch_add(1);
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_TRUE(wanted == ReadBack(dc, bitmap.Get()));
    EXPECT_TRUE(before == ReadBack(dc, other.Get()));
  }
}

}  // namespace

namespace {

// A whole-bitmap copy shares its source's pixels until either side is written: every writer,
// applied to the source or to the copy, changes that side exactly as it changes a bitmap of the
// same bytes that shares nothing, and leaves the other side as it was.
TEST_F(BitmapTest, WholeCopiesStayIndependentOfLaterWrites) {
  const UINT32 w = 6, h = 5, pitch = w * 4;
  ID2D1DeviceContext* dc = layer_.dc.Get();
  const std::vector<BYTE> original = Pattern(size_t(pitch) * h, 1);
  const std::vector<BYTE> other = Pattern(size_t(pitch) * h, 2);
  ComPtr<ID2D1Bitmap1> third = MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, other.data(), pitch);
  ASSERT_NE(nullptr, third.Get());
  struct Writer {
    const char* name;
    std::function<HRESULT(ID2D1Bitmap1*)> write;
  };
  const D2D1_RECT_U part{1, 2, 4, 4};
  const float row[8] = {0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  const Writer writers[] = {
      {"CopyFromMemory whole", [&](ID2D1Bitmap1* b) { return b->CopyFromMemory(nullptr, other.data(), pitch); }},
      {"CopyFromMemory part", [&](ID2D1Bitmap1* b) { return b->CopyFromMemory(&part, other.data(), pitch); }},
      {"CopyFromBitmap part", [&](ID2D1Bitmap1* b) {
         const D2D1_POINT_2U at{2, 1};
         return b->CopyFromBitmap(&at, third.Get(), &part);
       }},
      {"CopyFromBitmap whole", [&](ID2D1Bitmap1* b) { return b->CopyFromBitmap(nullptr, third.Get(), nullptr); }},
      {"CopyFromBitmap from itself", [&](ID2D1Bitmap1* b) {
         const D2D1_POINT_2U at{0, 0};
         return b->CopyFromBitmap(&at, b, &part);
       }},
      {"WritePixel", [&](ID2D1Bitmap1* b) {
         d2d::LayerCast<d2d::Bitmap>(b)->WritePixel(3, 4, d2d::Pixel{0.5f, 0.25f, 0.125f, 0.75f});
         return S_OK;
       }},
      {"WriteRow", [&](ID2D1Bitmap1* b) {
         d2d::LayerCast<d2d::Bitmap>(b)->WriteRow(4, 1, 2, row);
         return S_OK;
       }},
      {"Clear", [&](ID2D1Bitmap1* b) {
         dc->SetTarget(b);
         dc->BeginDraw();
         const D2D1_COLOR_F colour{0.2f, 0.4f, 0.6f, 0.5f};
         dc->Clear(&colour);
         const HRESULT hr = dc->EndDraw(nullptr, nullptr);
         dc->SetTarget(nullptr);
         return hr;
       }},
      {"DrawImage", [&](ID2D1Bitmap1* b) {
         dc->SetTarget(b);
         dc->BeginDraw();
         const D2D1_POINT_2F offset{1, 2};
         dc->DrawImage(third.Get(), &offset, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
         const HRESULT hr = dc->EndDraw(nullptr, nullptr);
         dc->SetTarget(nullptr);
         return hr;
       }},
  };
  for (const Writer& writer : writers) {
    for (const bool writeCopy : {false, true}) {
      SCOPED_TRACE(std::string(writer.name) + (writeCopy ? " on the copy" : " on the source"));
      ComPtr<ID2D1Bitmap1> alone = MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET,
                                              original.data(), pitch);
      ASSERT_EQ(S_OK, writer.write(alone.Get()));
      const std::vector<BYTE> written = ReadBack(dc, alone.Get());
      ASSERT_NE(original, written);

      ComPtr<ID2D1Bitmap1> source =
          MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET, original.data(), pitch);
      ComPtr<ID2D1Bitmap1> copy = MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
      ASSERT_EQ(S_OK, copy->CopyFromBitmap(nullptr, source.Get(), nullptr));
      ASSERT_EQ(S_OK, writer.write(writeCopy ? copy.Get() : source.Get()));
      EXPECT_EQ(written, ReadBack(dc, writeCopy ? copy.Get() : source.Get()));
      EXPECT_EQ(original, ReadBack(dc, writeCopy ? source.Get() : copy.Get()));
    }
  }
}

// A mapped copy keeps showing what was copied while its source is written and after the source is
// gone; once it is the only holder, a copy into it while mapped shows through the mapping.
TEST_F(BitmapTest, AMappedCopyOutlivesItsSource) {
  const UINT32 w = 4, h = 3, pitch = w * 4;
  ID2D1DeviceContext* dc = layer_.dc.Get();
  const std::vector<BYTE> original = Pattern(size_t(pitch) * h, 5);
  const std::vector<BYTE> other = Pattern(size_t(pitch) * h, 6);
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET, original.data(), pitch);
  ComPtr<ID2D1Bitmap1> readable = MakeBitmap(
      dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
  ASSERT_EQ(S_OK, readable->CopyFromBitmap(nullptr, source.Get(), nullptr));
  D2D1_MAPPED_RECT mapped{};
  ASSERT_EQ(S_OK, readable->Map(D2D1_MAP_OPTIONS_READ, &mapped));
  ASSERT_EQ(pitch, mapped.pitch);
  ASSERT_EQ(S_OK, source->CopyFromMemory(nullptr, other.data(), pitch));
  EXPECT_EQ(other, ReadBack(dc, source.Get()));
  source.Reset();
  EXPECT_EQ(original, std::vector<BYTE>(mapped.bits, mapped.bits + original.size()));
  ASSERT_EQ(S_OK, readable->CopyFromMemory(nullptr, other.data(), pitch));
  EXPECT_EQ(other, std::vector<BYTE>(mapped.bits, mapped.bits + other.size()));
  EXPECT_EQ(S_OK, readable->Unmap());
}

}  // namespace

namespace {

// Rows a bitmap holds no bytes for (made without pixels, or filled with transparent black) read
// as zero bytes everywhere: pixel and row reads, Map, copies out of them; writing part of such a
// row leaves the rest of it zero. Each check compares with a twin bitmap given explicit zero bytes.
TEST_F(BitmapTest, RowsWithoutBytesBehaveAsZeroBytes) {
  const UINT32 w = 9, h = 4;
  ID2D1DeviceContext* dc = layer_.dc.Get();
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(row.format);
    const UINT32 pitch = w * row.bytesPerPixel;
    const std::vector<BYTE> zeros(size_t(pitch) * h, 0);
    std::vector<BYTE> pattern = Pattern(size_t(pitch) * h, 7);
    if (row.format == DXGI_FORMAT_R32G32B32A32_FLOAT)
      for (size_t i = 3; i < pattern.size(); i += 4) pattern[i] = 0x3F;
    auto make = [&](const void* data) {
      return MakeBitmap(dc, w, h, row.format, D2D1_BITMAP_OPTIONS_TARGET, data, data ? pitch : 0, row.alpha);
    };
    // Without bytes: made without pixels, or made with a pattern and filled with transparent black.
    ComPtr<ID2D1Bitmap1> fresh = make(nullptr);
    ComPtr<ID2D1Bitmap1> filled = make(pattern.data());
    d2d::LayerCast<d2d::Bitmap>(filled.Get())->Fill(d2d::Pixel{});
    ComPtr<ID2D1Bitmap1> explicitZeros = make(zeros.data());
    ASSERT_TRUE(fresh && filled && explicitZeros);
    const bool transparentFills = row.alpha != D2D1_ALPHA_MODE_IGNORE;
    for (ID2D1Bitmap1* b : {fresh.Get(), filled.Get()}) {
      d2d::Bitmap* bitmap = d2d::LayerCast<d2d::Bitmap>(b).Get();
      d2d::Bitmap* twin = d2d::LayerCast<d2d::Bitmap>(explicitZeros.Get()).Get();
      std::vector<float> got(size_t(w) * 4), want(size_t(w) * 4);
      bitmap->ReadRow(0, 2, w, got.data());
      twin->ReadRow(0, 2, w, want.data());
      EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)));
      const d2d::Pixel p = bitmap->ReadPixel(4, 1), q = twin->ReadPixel(4, 1);
      EXPECT_EQ(0, std::memcmp(&p, &q, sizeof p));
      if (b == filled.Get() && !transparentFills) {
        // Alpha ignored: the fill stores opaque black, whose bytes are not zero.
        EXPECT_NE(zeros, ReadBack(dc, b));
        continue;
      }
      EXPECT_EQ(zeros, ReadBack(dc, b));
    }

    // Part of a row written: a pixel, a run of a row, a patch from memory, a patch copied from a
    // bitmap without bytes into a patterned one.
    const float run[8] = {0.5f, 0.25f, 0.75f, 1.0f, 0.2f, 0.4f, 0.6f, 0.8f};
    const D2D1_RECT_U patch{2, 1, 5, 3};
    auto writeParts = [&](ID2D1Bitmap1* b) {
      d2d::Bitmap* bitmap = d2d::LayerCast<d2d::Bitmap>(b).Get();
      bitmap->WritePixel(3, 0, d2d::Pixel{0.5f, 0.5f, 0.25f, 0.5f});
      bitmap->WriteRow(5, 3, 2, run);
      ASSERT_EQ(S_OK, b->CopyFromMemory(&patch, pattern.data(), pitch));
    };
    ComPtr<ID2D1Bitmap1> stored = make(zeros.data());
    writeParts(stored.Get());
    const std::vector<BYTE> expected = ReadBack(dc, stored.Get());
    for (ID2D1Bitmap1* b : {fresh.Get(), filled.Get()}) {
      if (b == filled.Get() && !transparentFills) continue;
      writeParts(b);
      EXPECT_EQ(expected, ReadBack(dc, b));
    }

    ComPtr<ID2D1Bitmap1> into = make(pattern.data());
    ComPtr<ID2D1Bitmap1> intoTwin = make(pattern.data());
    const D2D1_POINT_2U at{1, 0};
    ASSERT_EQ(S_OK, into->CopyFromBitmap(&at, make(nullptr).Get(), &patch));
    ASSERT_EQ(S_OK, intoTwin->CopyFromBitmap(&at, explicitZeros.Get(), &patch));
    EXPECT_EQ(ReadBack(dc, intoTwin.Get()), ReadBack(dc, into.Get()));
  }
}

}  // namespace

namespace {

// The pixel bytes of the bitmap freed last are kept (8 to 256 MB) for the next bitmap of exactly
// that size, which still reads as zero bytes everywhere; a large bitmap of another size frees them
// first, and small bitmaps are never kept.
TEST_F(BitmapTest, KeptPixelBytesServeTheNextBitmapOfTheirSizeReadingAsZero) {
  d2d::ReleaseKeptPixelBytes();
  const UINT32 w = 1024, h = 2048;  // 8 MB at 4 bytes a pixel, the smallest kept size
  const size_t bytes = size_t(w) * h * 4;
  ASSERT_EQ(0u, d2d::KeptPixelBytes());
  const std::vector<BYTE> filled = Pattern(bytes, 3);
  ComPtr<ID2D1Bitmap1> first =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, filled.data(), w * 4);
  ASSERT_TRUE(first);
  EXPECT_EQ(filled, ReadBack(layer_.dc.Get(), first.Get()));
  first.Reset();
  EXPECT_EQ(bytes, d2d::KeptPixelBytes());

  // The next one of that size takes them; its pixels read as zero, through a copy and a Map alike.
  for (const D2D1_BITMAP_OPTIONS options :
       {D2D1_BITMAP_OPTIONS_TARGET, D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW)}) {
    SCOPED_TRACE(options);
    ComPtr<ID2D1Bitmap1> again = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, options);
    ASSERT_TRUE(again);
    EXPECT_EQ(0u, d2d::KeptPixelBytes());
    if (options == D2D1_BITMAP_OPTIONS_TARGET) {
      EXPECT_EQ(std::vector<BYTE>(bytes, 0), ReadBack(layer_.dc.Get(), again.Get()));
    } else {
      D2D1_MAPPED_RECT mapped{};
      ASSERT_EQ(S_OK, again->Map(D2D1_MAP_OPTIONS_READ, &mapped));
      ASSERT_EQ(w * 4, mapped.pitch);
      EXPECT_TRUE(std::all_of(mapped.bits, mapped.bits + bytes, [](BYTE b) { return b == 0; }));
      again->Unmap();
    }
    // Written over again before it goes, so that the next round's bytes are not zero already.
    ASSERT_EQ(S_OK, again->CopyFromMemory(nullptr, filled.data(), w * 4));
    again.Reset();
    EXPECT_EQ(bytes, d2d::KeptPixelBytes());
  }

  // Another large size frees them before its own are made (and is kept itself when freed); small
  // bitmaps neither take nor replace them.
  ComPtr<ID2D1Bitmap1> small = MakeBitmap(layer_.dc.Get(), 64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ASSERT_TRUE(small);
  small.Reset();
  EXPECT_EQ(bytes, d2d::KeptPixelBytes());
  ComPtr<ID2D1Bitmap1> other =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R16G16B16A16_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ASSERT_TRUE(other);
  EXPECT_EQ(0u, d2d::KeptPixelBytes());
  other.Reset();
  EXPECT_EQ(2 * bytes, d2d::KeptPixelBytes());
  d2d::ReleaseKeptPixelBytes();
  EXPECT_EQ(0u, d2d::KeptPixelBytes());
}

// While a context draws, the bytes of several freed bitmaps are kept (at most four blocks, the
// oldest going first) and a bitmap of another size frees none of them; each serves the next
// bitmap of its size, which reads as zero. When the drawing ends, only the block freed last stays.
TEST_F(BitmapTest, WhileDrawingTheBytesOfSeveralFreedBitmapsAreKept) {
  d2d::ReleaseKeptPixelBytes();
  const UINT32 w = 1024;
  const auto rows = [](UINT32 k) { return 2048 + 64 * k; };  // 8 MB and a little more for each k
  const auto bytesOf = [&](UINT32 k) { return size_t(w) * rows(k) * 4; };
  const auto make = [&](UINT32 k, bool fill, D2D1_BITMAP_OPTIONS options = D2D1_BITMAP_OPTIONS_NONE) {
    const std::vector<BYTE> filled = fill ? Pattern(bytesOf(k), 5 + k) : std::vector<BYTE>();
    return MakeBitmap(layer_.dc.Get(), w, rows(k), DXGI_FORMAT_B8G8R8A8_UNORM, options, fill ? filled.data() : nullptr,
                      fill ? w * 4 : 0);
  };
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  {
    std::vector<ComPtr<ID2D1Bitmap1>> held;
    for (UINT32 k = 0; k < 3; ++k) held.push_back(make(k, true));
    for (ComPtr<ID2D1Bitmap1>& b : held) b.Reset();
  }
  EXPECT_EQ(bytesOf(0) + bytesOf(1) + bytesOf(2), d2d::KeptPixelBytes());
  // A size of its own takes nothing and frees nothing; a kept size takes its block, reading as zero.
  ComPtr<ID2D1Bitmap1> other = make(7, false);
  EXPECT_EQ(bytesOf(0) + bytesOf(1) + bytesOf(2), d2d::KeptPixelBytes());
  ComPtr<ID2D1Bitmap1> again =
      make(1, false, D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
  ASSERT_TRUE(again);
  EXPECT_EQ(bytesOf(0) + bytesOf(2), d2d::KeptPixelBytes());
  D2D1_MAPPED_RECT mapped{};
  ASSERT_EQ(S_OK, again->Map(D2D1_MAP_OPTIONS_READ, &mapped));
  EXPECT_TRUE(std::all_of(mapped.bits, mapped.bits + bytesOf(1), [](BYTE b) { return b == 0; }));
  again->Unmap();
  // Five blocks freed: the oldest one goes.
  other.Reset();
  again.Reset();
  {
    ComPtr<ID2D1Bitmap1> fifth = make(4, false);
    fifth.Reset();
  }
  EXPECT_EQ(bytesOf(2) + bytesOf(7) + bytesOf(1) + bytesOf(4), d2d::KeptPixelBytes());
  EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  layer_.dc->SetTarget(nullptr);
  EXPECT_EQ(bytesOf(4), d2d::KeptPixelBytes());
  d2d::ReleaseKeptPixelBytes();
  EXPECT_EQ(0u, d2d::KeptPixelBytes());
}

}  // namespace
