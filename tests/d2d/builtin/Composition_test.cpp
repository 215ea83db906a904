// Composite and Blend against the published tables, computed here: the 13 Porter-Duff modes on
// premultiplied pixels (two inputs and three composed in turn, with their output bounds), and
// the 26 blend modes on straight colours put together with the basic formula, over colours of
// alpha 1 and 0.5; dissolve's choice between the source and the destination; both drawn in
// pieces giving the bits of the whole.
#include "d2d/support/AdversarialValues.h"
#include "d2d/support/EffectFixture.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/D2DCompat.h"

#include <algorithm>
#include <cmath>

using namespace d2dtest;

namespace {

class CompositionTest : public EffectTest {};

constexpr double kTolerance = 1e-5;

// The composite table: out = S fs + D fd per channel, or the mask inversion.
void CompositeOf(UINT32 mode, const float* s, const float* d, bool sourceHere, double* out) {
  const double sa = s[3], da = d[3];
  for (int k = 0; k < 4; ++k) {
    const double S = s[k], D = d[k];
    switch (mode) {
      case D2D1_COMPOSITE_MODE_SOURCE_OVER:
        out[k] = S + (1 - sa) * D;
        break;
      case D2D1_COMPOSITE_MODE_DESTINATION_OVER:
        out[k] = (1 - da) * S + D;
        break;
      case D2D1_COMPOSITE_MODE_SOURCE_IN:
        out[k] = da * S;
        break;
      case D2D1_COMPOSITE_MODE_DESTINATION_IN:
        out[k] = sa * D;
        break;
      case D2D1_COMPOSITE_MODE_SOURCE_OUT:
        out[k] = (1 - da) * S;
        break;
      case D2D1_COMPOSITE_MODE_DESTINATION_OUT:
        out[k] = (1 - sa) * D;
        break;
      case D2D1_COMPOSITE_MODE_SOURCE_ATOP:
        out[k] = da * S + (1 - sa) * D;
        break;
      case D2D1_COMPOSITE_MODE_DESTINATION_ATOP:
        out[k] = (1 - da) * S + sa * D;
        break;
      case D2D1_COMPOSITE_MODE_XOR:
        out[k] = (1 - da) * S + (1 - sa) * D;
        break;
      case D2D1_COMPOSITE_MODE_PLUS:
        out[k] = S + D;
        break;
      case D2D1_COMPOSITE_MODE_SOURCE_COPY:
        out[k] = S;
        break;
      case D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY:
        out[k] = sourceHere ? S : D;
        break;
      case D2D1_COMPOSITE_MODE_MASK_INVERT:
        out[k] = (1 - D) * sa + (1 - sa) * D;
        break;
    }
  }
}

TEST_F(CompositionTest, CompositeFollowsTheTableForEveryMode) {
  // The destination covers (0, 0, 8, 8), the source (2, 1, 10, 9): pixels of either alone and
  // of both.
  const std::vector<float> dst = VariedPixels(8, 8, 5), src = VariedPixels(8, 8, 9);
  ComPtr<ID2D1Bitmap1> dBitmap = Floats(8, 8, dst), sBitmap = Floats(8, 8, src);
  ComPtr<ID2D1Effect> shift = Effect(CLSID_D2D12DAffineTransform);
  shift->SetInput(0, sBitmap.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(shift.Get(), D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 2, 1}));
  ComPtr<ID2D1Image> shifted;
  shift->GetOutput(shifted.GetAddressOf());
  ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Composite);
  e->SetInput(0, dBitmap.Get(), TRUE);
  e->SetInput(1, shifted.Get(), TRUE);
  EXPECT_EQ(UINT32(D2D1_COMPOSITE_MODE_SOURCE_OVER), Get<UINT32>(e.Get(), D2D1_COMPOSITE_PROP_MODE));
  const D2D1_RECT_F both{2, 1, 8, 8}, all{0, 0, 10, 9}, source{2, 1, 10, 9}, dest{0, 0, 8, 8};
  const D2D1_RECT_F bounds[13] = {all, all, both, both, source, dest, dest, source, all, all, all, all, all};
  for (UINT32 mode = 0; mode <= D2D1_COMPOSITE_MODE_MASK_INVERT; ++mode) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(S_OK, Set(e.Get(), D2D1_COMPOSITE_PROP_MODE, mode));
    const D2D1_RECT_F b = bounds[mode];
    ExpectBounds(e.Get(), b.left, b.top, b.right, b.bottom);
    const std::vector<float> out = Render(e.Get(), 0, 0, 10, 9);
    for (LONG y = 0; y < 9; ++y)
      for (LONG x = 0; x < 10; ++x) {
        const float zero[4] = {0, 0, 0, 0};
        const bool inD = x < 8 && y < 8, inS = x >= 2 && y >= 1;
        const float* d = inD ? PixelAt(dst, 8, x, y) : zero;
        const float* s = inS ? PixelAt(src, 8, x - 2, y - 1) : zero;
        double expected[4];
        CompositeOf(mode, s, d, inS, expected);
        const bool inBounds = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        for (int k = 0; k < 4; ++k) {
          const double v = inBounds ? std::min(1.0, std::max(0.0, expected[k])) : 0.0;
          ASSERT_NEAR(v, PixelAt(out, 10, x, y)[k], kTolerance) << x << "," << y << " channel " << k;
        }
      }
  }
}

TEST_F(CompositionTest, CompositeOfThreeInputsComposesThemInTurn) {
  const std::vector<float> a = VariedPixels(4, 4, 1), b = VariedPixels(4, 4, 2), c = VariedPixels(4, 4, 3);
  ComPtr<ID2D1Bitmap1> ba = Floats(4, 4, a), bb = Floats(4, 4, b), bc = Floats(4, 4, c);
  ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Composite);
  EXPECT_EQ(2u, e->GetInputCount());
  ASSERT_EQ(S_OK, e->SetInputCount(3));
  EXPECT_EQ(3u, e->GetInputCount());
  EXPECT_EQ(E_INVALIDARG, e->SetInputCount(0));
  EXPECT_EQ(E_INVALIDARG, e->SetInputCount(65));
  e->SetInput(0, ba.Get(), TRUE);
  e->SetInput(1, bb.Get(), TRUE);
  e->SetInput(2, bc.Get(), TRUE);
  for (UINT32 mode : {UINT32(D2D1_COMPOSITE_MODE_SOURCE_OVER), UINT32(D2D1_COMPOSITE_MODE_XOR)}) {
    ASSERT_EQ(S_OK, Set(e.Get(), 0, mode));
    const std::vector<float> out = Render(e.Get(), 0, 0, 4, 4);
    for (size_t i = 0; i < 16; ++i) {
      double first[4], second[4];
      CompositeOf(mode, &b[i * 4], &a[i * 4], true, first);
      const float running[4] = {float(first[0]), float(first[1]), float(first[2]), float(first[3])};
      CompositeOf(mode, &c[i * 4], running, true, second);
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(std::min(1.0, second[k]), out[i * 4 + k], kTolerance);
    }
  }
  // Back to one input: the destination itself.
  ASSERT_EQ(S_OK, e->SetInputCount(1));
  const std::vector<float> alone = Render(e.Get(), 0, 0, 4, 4);
  EXPECT_EQ(a, alone);
}

// Straight colour channel f of the published blend modes; F the source, B the destination.
double Clamp(double v) { return std::min(1.0, std::max(0.0, v)); }
double ChannelOf(UINT32 mode, double F, double B) {
  switch (mode) {
    case D2D1_BLEND_MODE_MULTIPLY:
      return F * B;
    case D2D1_BLEND_MODE_SCREEN:
      return F + B - F * B;
    case D2D1_BLEND_MODE_DARKEN:
      return F < B ? F : B;
    case D2D1_BLEND_MODE_LIGHTEN:
      return F > B ? F : B;
    case D2D1_BLEND_MODE_COLOR_BURN:
      return F == 0 ? (B == 1 ? 1 : 0) : Clamp(1 - (1 - B) / F);
    case D2D1_BLEND_MODE_LINEAR_BURN:
      return F + B - 1 > 0 ? F + B - 1 : 0;
    case D2D1_BLEND_MODE_COLOR_DODGE:
      return F == 1 ? (B == 0 ? 0 : 1) : Clamp(B / (1 - F));
    case D2D1_BLEND_MODE_LINEAR_DODGE:
      return F + B < 1 ? F + B : 1;
    case D2D1_BLEND_MODE_OVERLAY:
      return B < 0.5 ? 2 * F * B : 1 - 2 * (1 - F) * (1 - B);
    case D2D1_BLEND_MODE_HARD_LIGHT:
      return F < 0.5 ? 2 * F * B : 1 - 2 * (1 - F) * (1 - B);
    case D2D1_BLEND_MODE_SOFT_LIGHT:
      return F < 0.5        ? B * (1 + (1 - B) * (2 * F - 1))
             : B < 9.0 / 64 ? ((9 - 18 * F) * B + 5.76 * F - 1.88) * B
                            : B + (std::sqrt(B) - B) * (2 * F - 1);
    case D2D1_BLEND_MODE_VIVID_LIGHT:
      return F == 0 ? 0 : F < 0.5 ? Clamp((2 * F + B - 1) / (2 * F)) : F < 1 ? Clamp(B / (2 * (1 - F))) : 1;
    case D2D1_BLEND_MODE_LINEAR_LIGHT:
      return Clamp(B + 2 * F - 1);
    case D2D1_BLEND_MODE_PIN_LIGHT:
      return F > 0.5 ? std::max(B, 2 * F - 1) : std::min(B, 2 * F);
    case D2D1_BLEND_MODE_HARD_MIX:
      return F + B < 0.999 ? 0 : F + B > 1.001 ? 1 : (B >= F ? 1 : 0);
    case D2D1_BLEND_MODE_DIFFERENCE:
      return std::fabs(F - B);
    case D2D1_BLEND_MODE_EXCLUSION:
      return F + B - 2 * F * B;
    case D2D1_BLEND_MODE_SUBTRACT:
      return B - F;
    case D2D1_BLEND_MODE_DIVISION:
      return F == 0 ? (B == 0 ? 0 : 1) : B / F;
  }
  return -1;
}

// The whole-colour modes, written the way the compositing specifications build them: the colour
// whose saturation is set keeps its channels' order with the least at 0 (SetSat), then every
// channel moves by the luminosity's difference (SetLum), and a result out of gamut is pulled
// towards its grey by the larger of the two corrections.
double LumOf(const double* c) { return 0.30 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
void SetSat(const double* c, double s, double* out) {
  const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
  for (int k = 0; k < 3; ++k) out[k] = hi > lo ? (c[k] - lo) * s / (hi - lo) : 0;
}
void SetLum(const double* c, double l, double* out) {
  const double d = l - LumOf(c);
  double v[3] = {c[0] + d, c[1] + d, c[2] + d};
  const double lo = std::min({v[0], v[1], v[2]}), hi = std::max({v[0], v[1], v[2]});
  double t = 0;
  if (lo < 0) t = std::max(t, -lo / (l - lo));
  if (hi > 1) t = std::max(t, (hi - 1) / (hi - l));
  for (int k = 0; k < 3; ++k) out[k] = v[k] + t * (l - v[k]);
}
double SatOf(const double* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
bool Grey(const double* c) { return SatOf(c) == 0; }

void BlendOf(UINT32 mode, const double* F, const double* B, double* out) {
  double t[3];
  switch (mode) {
    case D2D1_BLEND_MODE_DARKER_COLOR:
      for (int k = 0; k < 3; ++k) out[k] = LumOf(F) < LumOf(B) ? F[k] : B[k];
      return;
    case D2D1_BLEND_MODE_LIGHTER_COLOR:
      for (int k = 0; k < 3; ++k) out[k] = LumOf(F) > LumOf(B) ? F[k] : B[k];
      return;
    case D2D1_BLEND_MODE_HUE:
      if (Grey(F)) {
        out[0] = out[1] = out[2] = LumOf(B);
        return;
      }
      SetSat(F, SatOf(B), t);
      SetLum(t, LumOf(B), out);
      return;
    case D2D1_BLEND_MODE_SATURATION:
      if (Grey(B)) {
        out[0] = out[1] = out[2] = LumOf(B);
        return;
      }
      SetSat(B, SatOf(F), t);
      SetLum(t, LumOf(B), out);
      return;
    case D2D1_BLEND_MODE_COLOR:
      SetLum(F, LumOf(B), out);
      return;
    case D2D1_BLEND_MODE_LUMINOSITY:
      if (Grey(B)) {
        out[0] = out[1] = out[2] = LumOf(F);
        return;
      }
      SetLum(B, LumOf(F), out);
      return;
  }
  for (int k = 0; k < 3; ++k) out[k] = ChannelOf(mode, F[k], B[k]);
}

TEST_F(CompositionTest, BlendFollowsThePublishedModesOverStraightColour) {
  // Straight colours that reach each branch (0, 1/2, 1, below and above 9/64, sums near 1): the
  // channels in turn take every pair of the levels for the source and the destination. The
  // destination is opaque in rows 0-3 and of alpha 0.5 in rows 4-7, the source likewise in
  // columns.
  const float levels[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.625f, 0.75f, 1.0f, 0.375f, 0.0625f, 0.875f};
  std::vector<float> back, front;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float ba = y < 4 ? 1.0f : 0.5f, fa = x < 4 ? 1.0f : 0.5f;
      for (int k = 0; k < 3; ++k) {
        const int pair = (y * 8 + x) * 3 + k;
        front.push_back(levels[pair % 10] * fa);
        back.push_back(levels[(pair / 10) % 10] * ba);
      }
      back.push_back(ba);
      front.push_back(fa);
    }
  ComPtr<ID2D1Bitmap1> bb = Floats(8, 8, back), fb = Floats(8, 8, front);
  ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Blend);
  e->SetInput(0, bb.Get(), TRUE);
  e->SetInput(1, fb.Get(), TRUE);
  EXPECT_EQ(UINT32(D2D1_BLEND_MODE_MULTIPLY), Get<UINT32>(e.Get(), D2D1_BLEND_PROP_MODE));
  EXPECT_EQ(E_INVALIDARG, Set(e.Get(), D2D1_BLEND_PROP_MODE, UINT32(26)));
  for (UINT32 mode = 0; mode <= D2D1_BLEND_MODE_DIVISION; ++mode) {
    if (mode == D2D1_BLEND_MODE_DISSOLVE) continue;
    SCOPED_TRACE(mode);
    ASSERT_EQ(S_OK, Set(e.Get(), D2D1_BLEND_PROP_MODE, mode));
    const std::vector<float> out = Render(e.Get(), 0, 0, 8, 8);
    for (size_t i = 0; i < 64; ++i) {
      const double fa = front[i * 4 + 3], ba = back[i * 4 + 3];
      double F[3], B[3], f[3];
      for (int k = 0; k < 3; ++k) F[k] = front[i * 4 + k] / fa, B[k] = back[i * 4 + k] / ba;
      BlendOf(mode, F, B, f);
      for (int k = 0; k < 3; ++k) {
        const double o = f[k] * fa * ba + F[k] * fa * (1 - ba) + B[k] * ba * (1 - fa);
        ASSERT_NEAR(Clamp(o), out[i * 4 + k], kTolerance) << "pixel " << i << " channel " << k;
      }
      ASSERT_NEAR(fa * (1 - ba) + ba, out[i * 4 + 3], kTolerance);
    }
  }
}

TEST_F(CompositionTest, BlendBoundsAreTheUnionAndOutsideTheSourceTheDestinationShows) {
  const std::vector<float> back = VariedPixels(4, 4, 8), front = VariedPixels(2, 2, 4);
  ComPtr<ID2D1Bitmap1> bb = Floats(4, 4, back), fb = Floats(2, 2, front);
  ComPtr<ID2D1Effect> shift = Effect(CLSID_D2D12DAffineTransform);
  shift->SetInput(0, fb.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(shift.Get(), 2, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 3, 3}));
  ComPtr<ID2D1Image> shifted;
  shift->GetOutput(shifted.GetAddressOf());
  ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Blend);
  e->SetInput(0, bb.Get(), TRUE);
  e->SetInput(1, shifted.Get(), TRUE);
  ExpectBounds(e.Get(), 0.0f, 0.0f, 5.0f, 5.0f);
  ASSERT_EQ(S_OK, Set(e.Get(), 0, UINT32(D2D1_BLEND_MODE_SCREEN)));
  const std::vector<float> out = Render(e.Get(), 0, 0, 5, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(PixelAt(back, 4, x, y)[k], PixelAt(out, 5, x, y)[k], kTolerance);
  // Outside the destination, the source over transparent: itself.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(PixelAt(front, 2, 1, 1)[k], PixelAt(out, 5, 4, 4)[k], kTolerance);
}

TEST_F(CompositionTest, DissolveShowsTheOpaqueSourceWhereItsAlphaWinsAndTheDestinationElsewhere) {
  const UINT32 n = 32;
  std::vector<float> back, front;
  for (UINT32 i = 0; i < n * n; ++i) {
    const UINT32 column = i % n;
    const float fa = column < 8 ? 1.0f : column < 16 ? 0.0f : 0.5f;
    back.insert(back.end(), {0.1f, 0.2f, 0.3f, 0.5f});
    front.insert(front.end(), {0.25f * fa, 0.5f * fa, 0.75f * fa, fa});
  }
  ComPtr<ID2D1Bitmap1> bb = Floats(n, n, back), fb = Floats(n, n, front);
  ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Blend);
  e->SetInput(0, bb.Get(), TRUE);
  e->SetInput(1, fb.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(e.Get(), 0, UINT32(D2D1_BLEND_MODE_DISSOLVE)));
  const std::vector<float> out = Render(e.Get(), 0, 0, n, n);
  int shown = 0;
  for (UINT32 i = 0; i < n * n; ++i) {
    const float* o = &out[i * 4];
    const bool isFront = o[0] == 0.25f && o[1] == 0.5f && o[2] == 0.75f && o[3] == 1.0f;
    const bool isBack = o[0] == 0.1f && o[1] == 0.2f && o[2] == 0.3f && o[3] == 0.5f;
    ASSERT_TRUE(isFront || isBack) << i;
    const UINT32 column = i % n;
    if (column < 8)
      ASSERT_TRUE(isFront) << i;
    else if (column < 16)
      ASSERT_TRUE(isBack) << i;
    else
      shown += isFront;
  }
  // Alpha 0.5 shows the source at about half of its 512 pixels.
  EXPECT_GT(shown, 200);
  EXPECT_LT(shown, 312);
  ExpectPiecesMatchWhole(e.Get(), D2D1_RECT_L{0, 0, LONG(n), LONG(n)}, {5, 19}, {3, 30});
}

TEST_F(CompositionTest, PiecesOfCompositeAndBlendHoldTheWholesBits) {
  const std::vector<float> a = VariedPixels(9, 7, 21), b = VariedPixels(9, 7, 22);
  ComPtr<ID2D1Bitmap1> ba = Floats(9, 7, a), bb = Floats(9, 7, b);
  for (const GUID* clsid : {&CLSID_D2D1Composite, &CLSID_D2D1Blend}) {
    ComPtr<ID2D1Effect> e = Effect(*clsid);
    e->SetInput(0, ba.Get(), TRUE);
    e->SetInput(1, bb.Get(), TRUE);
    for (UINT32 mode : {0u, 6u, 11u, 20u}) {
      if (*clsid == CLSID_D2D1Composite && mode > 12) continue;
      ASSERT_EQ(S_OK, Set(e.Get(), 0, mode));
      ExpectPiecesMatchWhole(e.Get(), D2D1_RECT_L{0, 0, 9, 7}, {1, 4, 8}, {2, 3});
    }
  }
}

// The blend's four-pixel row form gives the bits of its per-pixel form, in every mode (those
// without a row form run per pixel either way): premultiplied and unpremultiplied colours,
// alphas of 0, NaN, infinities, signed zeros and denormals, rows of opaque background or
// foreground, rows of 1 to 11 pixels (whole groups of four and the rest), drawn inside the inputs
// and across their edges (rows the inputs do not hold whole go per pixel).
TEST_F(CompositionTest, BlendRowFormGivesThePerPixelBits) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the per-pixel form runs";
  for (const UINT32 w : {1u, 4u, 7u, 11u}) {
    const UINT32 h = 5;
    Values backValues(w * 7 + 1, true, 5), frontValues(w * 13 + 2, true, 7), plain(w, false);
    std::vector<float> back, front;
    for (UINT32 i = 0; i < w * h; ++i) {
      for (int k = 0; k < 4; ++k) {
        back.push_back(float(i % 3 == 0 ? plain.Next() : backValues.Next()));
        front.push_back(float(i % 4 == 1 ? plain.Next() : frontValues.Next()));
      }
      // Some pixels with a colour within an alpha of 0 to 1, as an 8-bit bitmap holds them.
      if (i % 5 == 2) {
        float* f = &front[front.size() - 4];
        f[3] = float(i % 7) / 6.0f;
        for (int k = 0; k < 3; ++k) f[k] = f[3] * float(k + 1) / 4.0f;
      }
    }
    // A row whose background is opaque throughout, and one whose foreground is (whole groups of
    // alphas of 1, whatever their colours).
    for (UINT32 x = 0; x < w; ++x) back[(size_t(3) * w + x) * 4 + 3] = 1.0f, front[(size_t(4) * w + x) * 4 + 3] = 1.0f;
    ComPtr<ID2D1Bitmap1> bb = Floats(w, h, back), fb = Floats(w, h, front);
    ComPtr<ID2D1Effect> e = Effect(CLSID_D2D1Blend);
    e->SetInput(0, bb.Get(), TRUE);
    e->SetInput(1, fb.Get(), TRUE);
    for (UINT32 mode = 0; mode <= D2D1_BLEND_MODE_DIVISION; ++mode) {
      ASSERT_EQ(S_OK, Set(e.Get(), D2D1_BLEND_PROP_MODE, mode));
      for (const D2D1_RECT_L& r : {D2D1_RECT_L{0, 0, LONG(w), LONG(h)}, D2D1_RECT_L{-2, -1, LONG(w) + 3, LONG(h)}}) {
        SCOPED_TRACE(testing::Message() << w << " pixels a row, mode " << mode << ", drawn from " << r.left);
        std::vector<float> perPixel;
        {
          const ScopedIsa baseline(Isa::Baseline);
          perPixel = Render(e.Get(), r.left, r.top, UINT32(r.right - r.left), UINT32(r.bottom - r.top));
        }
        const ScopedIsa rows(Isa::Avx2);
        const std::vector<float> rowForm = Render(e.Get(), r.left, r.top, UINT32(r.right - r.left),
                                                  UINT32(r.bottom - r.top));
        ASSERT_EQ(perPixel.size(), rowForm.size());
        for (size_t i = 0; i < perPixel.size(); ++i)
          ASSERT_EQ(BitsOf(perPixel[i]), BitsOf(rowForm[i])) << "pixel " << i / 4 << ", channel " << i % 4;
      }
    }
  }
}

// Composite and Blend over 8-bit bitmaps drawn into a cleared 8-bit target take their 8-bit
// forms, which write the bytes of the float drawing: every mode, bytes of every kind (colour
// above alpha, alpha 0 and 255, zero rows), rows of 1 to 11 pixels, drawn at an offset. Modes
// that read a pixel's place or a bounds (dissolve, bounded copy) and a target that holds pixels
// keep to the floats, with the same bytes.
TEST_F(CompositionTest, BitmapInputsDrawnAsBytesGiveTheFloatDrawingsBytes) {
  struct Case {
    const GUID* clsid;
    UINT32 modes;
    UINT32 inputs;
  } cases[] = {{&CLSID_D2D1Composite, D2D1_COMPOSITE_MODE_MASK_INVERT + 1, 2},
               {&CLSID_D2D1Composite, D2D1_COMPOSITE_MODE_MASK_INVERT + 1, 3},
               {&CLSID_D2D1Blend, D2D1_BLEND_MODE_DIVISION + 1, 2}};
  for (const UINT32 w : {1u, 7u, 11u}) {
    const UINT32 h = 6;
    std::vector<ComPtr<ID2D1Bitmap1>> inputs;
    for (uint32_t k = 0; k < 3; ++k) {
      std::vector<BYTE> bytes(size_t(w) * h * 4);
      uint32_t state = 977u * (k + 1) + w;
      for (size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = BYTE(state >> 24);
      }
      for (size_t p = 0; p < size_t(w) * h; ++p) {
        BYTE* px = &bytes[p * 4];
        if (p % 5 == 1) px[3] = 0;
        if (p % 7 == 2) px[3] = 255;
        if (p % 3 == 0) px[0] = std::min(px[0], px[3]), px[1] = std::min(px[1], px[3]), px[2] = std::min(px[2], px[3]);
      }
      // Input k's row k left as zero bytes.
      std::fill(bytes.begin() + std::ptrdiff_t(k * w * 4), bytes.begin() + std::ptrdiff_t((k + 1) * w * 4), BYTE(0));
      inputs.push_back(MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE,
                                  bytes.data(), w * 4));
      ASSERT_TRUE(inputs.back());
    }
    for (const Case& c : cases) {
      ComPtr<ID2D1Effect> e = Effect(*c.clsid);
      if (c.inputs != 2) {
        ASSERT_EQ(S_OK, e->SetInputCount(c.inputs));
      }
      for (UINT32 k = 0; k < c.inputs; ++k) e->SetInput(k, inputs[k].Get(), TRUE);
      ComPtr<ID2D1Image> image;
      e->GetOutput(image.GetAddressOf());
      for (UINT32 mode = 0; mode < c.modes; ++mode) {
        ASSERT_EQ(S_OK, Set(e.Get(), 0, mode));
        const bool place = (*c.clsid == CLSID_D2D1Blend && mode == D2D1_BLEND_MODE_DISSOLVE) ||
                           (*c.clsid == CLSID_D2D1Composite && mode == D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY);
        for (const bool cleared : {true, false}) {
          {
            SCOPED_TRACE(testing::Message() << (*c.clsid == CLSID_D2D1Blend ? "blend" : "composite") << " of "
                                            << c.inputs << ", mode " << mode << ", " << w << " pixels a row"
                                            << (cleared ? ", cleared" : ", over pixels"));
            const auto draw = [&](bool floatsOnly, uint64_t& byteDraws) {
              Tiling tiling(0, 0, false, floatsOnly);
              const std::vector<BYTE> under(size_t(w + 3) * (h + 2) * 4, 0x40);
              ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w + 3, h + 2, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                       D2D1_BITMAP_OPTIONS_TARGET, under.data(), (w + 3) * 4);
              layer_.dc->SetTarget(target.Get());
              layer_.dc->BeginDraw();
              if (cleared) layer_.dc->Clear(nullptr);
              const D2D1_POINT_2F at{2, 1};
              const uint64_t before = d2d::BitmapByteDrawsForTesting();
              layer_.dc->DrawImage(image.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                                   D2D1_COMPOSITE_MODE_SOURCE_OVER);
              byteDraws = d2d::BitmapByteDrawsForTesting() - before;
              EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
              layer_.dc->SetTarget(nullptr);
              return ReadBack(layer_.dc.Get(), target.Get());
            };
            uint64_t floatDraws = 0, byteDraws = 0;
            const std::vector<BYTE> floats = draw(true, floatDraws);
            const std::vector<BYTE> bytes = draw(false, byteDraws);
            EXPECT_EQ(0u, floatDraws);
            EXPECT_EQ(cleared && !place ? 1u : 0u, byteDraws);
            ASSERT_EQ(floats, bytes);
          }
        }
      }
    }
  }
}

}  // namespace
